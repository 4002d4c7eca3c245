#include "tftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace cnsim {

namespace {

constexpr uint16_t kRrq = 1, kWrq = 2, kData = 3, kAck = 4, kError = 5, kOack = 6;
constexpr size_t kImageHeader = 128;
constexpr uint64_t kMaxImage = kImageHeader + 8u * 1024 * 1024;
const char kHardwareIdOid[] = "1.3.6.1.4.1.2680.1.1.1.9.0";
const char kMajorOid[] = "1.3.6.1.4.1.2680.1.3.3.1.1.0";
const char kMinorOid[] = "1.3.6.1.4.1.2680.1.3.3.1.2.0";
const char kDescrOid[] = "1.3.6.1.2.1.1.1.0";

std::string addrText(const sockaddr_in& a) {
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(ntohs(a.sin_port));
}

std::string ipText(uint32_t hostOrder) {
    in_addr a{htonl(hostOrder)};
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::vector<uint8_t> errorPacket(uint16_t code, const std::string& text) {
    std::vector<uint8_t> p = {0, uint8_t(kError), uint8_t(code >> 8), uint8_t(code)};
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
    return p;
}

std::vector<uint8_t> ackPacket(uint16_t block) {
    return {0, uint8_t(kAck), uint8_t(block >> 8), uint8_t(block)};
}

uint32_t rd(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return v;
}

struct Image {
    uint16_t major = 0, minor = 0;
    std::string name;
};

// Our own reading of the image layout; the reason on refusal.
std::optional<Image> checkImage(const std::string& b, int64_t hardwareId, std::string* why) {
    if (b.size() < kImageHeader) { *why = "shorter than a header"; return std::nullopt; }
    if (b.compare(0, 8, std::string("QVFWIMG\0", 8)) != 0) { *why = "not an image"; return std::nullopt; }
    if (rd(b, 8, 2) != 1 || rd(b, 10, 2) != kImageHeader) { *why = "unknown format"; return std::nullopt; }
    Image img;
    img.major = uint16_t(rd(b, 12, 2));
    img.minor = uint16_t(rd(b, 14, 2));
    const std::string nameField = b.substr(16, 32);
    img.name = nameField.substr(0, nameField.find('\0'));
    if (img.name.empty() || img.name.size() == 32) { *why = "bad version name"; return std::nullopt; }
    for (char c : img.name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(" ._+-", c)) {
            *why = "bad version name";
            return std::nullopt;
        }
    const uint32_t count = rd(b, 48, 2);
    if (count < 1 || count > 8) { *why = "bad hardware list"; return std::nullopt; }
    if (rd(b, 84, 4) != b.size() - kImageHeader) { *why = "length does not match"; return std::nullopt; }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned mdLen = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool hashed = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                        EVP_DigestUpdate(ctx, b.data(), 88) == 1 &&
                        EVP_DigestUpdate(ctx, b.data() + kImageHeader, b.size() - kImageHeader) == 1 &&
                        EVP_DigestFinal_ex(ctx, md, &mdLen) == 1;
    EVP_MD_CTX_free(ctx);
    if (!hashed || mdLen != 32 || std::memcmp(md, b.data() + 88, 32) != 0) {
        *why = "checksum mismatch";
        return std::nullopt;
    }
    bool fits = false;
    for (uint32_t i = 0; i < count; ++i) fits = fits || int64_t(rd(b, 52 + 4 * i, 4)) == hardwareId;
    if (!fits) { *why = "not for hardware " + std::to_string(hardwareId); return std::nullopt; }
    return img;
}

}  // namespace

struct TftpServer::Impl {
    struct Faults {
        int failPercent = -1;
        Fault how = Fault::None;
        bool stall = false;
        std::chrono::milliseconds ackDelay{0};
    };

    Impl(Agent& a, TftpOptions o) : agent(a), opt(std::move(o)) {}

    Agent& agent;
    TftpOptions opt;
    int sock = -1;
    int wake = -1;   // written once on stop and never read: wakes every poll
    uint16_t bound = 0;
    std::thread listener;
    std::atomic<uint64_t> requests{0};

    mutable std::mutex m;
    mutable std::condition_variable cv;
    std::map<std::string, Faults> faults;
    std::vector<TftpTransfer> transfers;
    std::vector<std::thread> workers;
    bool stopping = false;

    bool stopped() const {
        std::lock_guard l(m);
        return stopping;
    }

    // Waits up to D; false when the server stops meanwhile.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock l(m);
        return !cv.wait_for(l, d, [this] { return stopping; });
    }

    void update(size_t idx, const std::function<void(TftpTransfer&)>& fn) {
        std::lock_guard l(m);
        fn(transfers[idx]);
        cv.notify_all();
    }

    void listen() {
        std::vector<uint8_t> buf(65536);
        for (;;) {
            pollfd fds[2] = {{sock, POLLIN, 0}, {wake, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (stopped()) return;
            if (!(fds[0].revents & POLLIN)) continue;
            sockaddr_in peer{};
            iovec iov{buf.data(), buf.size()};
            alignas(cmsghdr) char ctrl[256];
            msghdr mh{};
            mh.msg_name = &peer;
            mh.msg_namelen = sizeof peer;
            mh.msg_iov = &iov;
            mh.msg_iovlen = 1;
            mh.msg_control = ctrl;
            mh.msg_controllen = sizeof ctrl;
            const ssize_t n = recvmsg(sock, &mh, MSG_DONTWAIT);
            if (n < 0) continue;
            ++requests;
            uint32_t dest = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo pi;
                    std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
                    dest = ntohl(pi.ipi_addr.s_addr);
                }
            const std::string unitAddr = ipText(dest);
            if (dest == 0 || !agent.unit(unitAddr) || peer.sin_family != AF_INET) continue;
            request(std::string(reinterpret_cast<char*>(buf.data()), size_t(n)), unitAddr, peer);
        }
    }

    void request(const std::string& p, const std::string& unitAddr, const sockaddr_in& peer) {
        // opcode, file name, mode, then option name/value pairs, each text ended by a zero.
        std::vector<std::string> fields;
        size_t at = 2;
        while (at < p.size()) {
            const size_t end = p.find('\0', at);
            if (end == std::string::npos) { fields.clear(); break; }
            fields.push_back(p.substr(at, end - at));
            at = end + 1;
        }
        const uint16_t op = p.size() >= 2 ? uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1])) : 0;
        std::lock_guard l(m);
        if (stopping) return;
        transfers.push_back({unitAddr, addrText(peer), fields.empty() ? "" : fields[0], 512, 0, false, false, ""});
        const size_t idx = transfers.size() - 1;
        workers.emplace_back([this, idx, op, fields, unitAddr, peer] { transfer(idx, op, fields, unitAddr, peer); });
    }

    int openFrom(const std::string& unitAddr) {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) return -1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, unitAddr.c_str(), &a.sin_addr);
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(s);
            return -1;
        }
        return s;
    }

    void transfer(size_t idx, uint16_t op, const std::vector<std::string>& fields, const std::string& unitAddr,
                  const sockaddr_in& peer) {
        const int s = openFrom(unitAddr);
        auto finish = [&](const std::string& outcome) {
            update(idx, [&](TftpTransfer& t) {
                t.outcome = outcome;
                t.finished = true;
            });
        };
        if (s < 0) return finish("no socket");
        auto sendTo = [&](const std::vector<uint8_t>& pkt) {
            (void)sendto(s, pkt.data(), pkt.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer),
                         sizeof peer);
        };
        struct Closer { int fd; ~Closer() { close(fd); } } closer{s};

        if (op == kRrq) { sendTo(errorPacket(2, "write requests only")); return finish("refused: read request"); }
        if (op != kWrq || fields.size() < 2) { sendTo(errorPacket(4, "illegal request")); return finish("refused: bad request"); }
        std::string mode = fields[1];
        std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::tolower(c); });
        if (mode != "octet") { sendTo(errorPacket(0, "octet mode only")); return finish("refused: mode " + mode); }

        unsigned blockSize = 512;
        std::optional<uint64_t> tsize;
        std::vector<uint8_t> oack = {0, uint8_t(kOack)};
        auto addOption = [&](const std::string& name, const std::string& value) {
            oack.insert(oack.end(), name.begin(), name.end());
            oack.push_back(0);
            oack.insert(oack.end(), value.begin(), value.end());
            oack.push_back(0);
        };
        for (size_t i = 2; i + 1 < fields.size(); i += 2) {
            std::string name = fields[i];
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            char* end = nullptr;
            const unsigned long long v = std::strtoull(fields[i + 1].c_str(), &end, 10);
            if (fields[i + 1].empty() || *end) continue;   // an option we cannot read is ignored
            if (name == "blksize" && v >= 8) {
                blockSize = unsigned(std::min<unsigned long long>(v, 65464));
                addOption("blksize", std::to_string(blockSize));
            } else if (name == "tsize") {
                if (v > kMaxImage) { sendTo(errorPacket(3, "image too large")); return finish("refused: too large"); }
                tsize = v;
                addOption("tsize", std::to_string(v));
            }
        }
        update(idx, [&](TftpTransfer& t) { t.blockSize = blockSize; });

        Faults f;
        {
            std::lock_guard l(m);
            if (auto it = faults.find(unitAddr); it != faults.end()) f = it->second;
        }
        std::vector<uint8_t> last = oack.size() > 2 ? oack : ackPacket(0);
        sendTo(last);
        if (f.stall) return finish("stalled");

        Unit* unit = agent.unit(unitAddr);
        std::string image;
        uint16_t expected = 1;
        int retriesLeft = opt.retries;
        std::vector<uint8_t> buf(65536 + 4);
        for (;;) {
            pollfd fds[2] = {{s, POLLIN, 0}, {wake, POLLIN, 0}};
            const int r = poll(fds, 2, int(opt.packetTimeout.count()));
            if (stopped()) return finish("server stopped");
            if (r == 0) {
                if (retriesLeft-- <= 0) return finish("abandoned: no data");
                sendTo(last);
                continue;
            }
            if (r < 0 || !(fds[0].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = recvfrom(s, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 4) continue;
            if (from.sin_addr.s_addr != peer.sin_addr.s_addr || from.sin_port != peer.sin_port) {
                const auto e = errorPacket(5, "unknown transfer ID");
                (void)sendto(s, e.data(), e.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fromLen);
                continue;
            }
            const uint16_t pop = uint16_t((buf[0] << 8) | buf[1]);
            const uint16_t block = uint16_t((buf[2] << 8) | buf[3]);
            if (pop == kError) return finish("aborted by the sender");
            if (pop != kData) { sendTo(errorPacket(4, "illegal operation")); return finish("refused: illegal operation"); }
            if (block != expected) {
                if (block == uint16_t(expected - 1)) sendTo(last);   // our ACK was lost
                continue;
            }
            retriesLeft = opt.retries;
            const size_t len = size_t(n) - 4;
            image.append(reinterpret_cast<char*>(buf.data()) + 4, len);
            if (image.size() > kMaxImage) { sendTo(errorPacket(3, "image too large")); return finish("refused: too large"); }
            update(idx, [&](TftpTransfer& t) { t.bytes = image.size(); });

            uint64_t total = tsize.value_or(0);
            if (!total && image.size() >= kImageHeader) total = kImageHeader + rd(image, 84, 4);
            if (f.failPercent >= 0 && total && image.size() * 100 >= uint64_t(f.failPercent) * total) {
                const std::string at = "at " + std::to_string(f.failPercent) + "%";
                if (f.how == Fault::ErrorPacket) {
                    sendTo(errorPacket(0, "flash write failed"));
                    return finish("failed " + at);
                }
                return finish("went silent " + at);
            }
            if (f.ackDelay.count() > 0 && !pause(f.ackDelay)) return finish("server stopped");

            if (len < blockSize) {
                std::string why;
                const auto hw = unit ? unit->value(kHardwareIdOid) : std::nullopt;
                const auto img = checkImage(image, hw ? hw->integer : -1, &why);
                if (!img) {
                    sendTo(errorPacket(0, "image refused: " + why));
                    return finish("refused: " + why);
                }
                sendTo(ackPacket(block));
                update(idx, [&](TftpTransfer& t) { t.accepted = true; });
                restart(*unit, *img);
                return finish("accepted " + img->name);
            }
            last = ackPacket(block);
            sendTo(last);
            ++expected;
        }
    }

    // The unit goes quiet while it "flashes and reboots", then answers with
    // the new version.
    void restart(Unit& unit, const Image& img) {
        unit.unplug();
        pause(opt.restartTime);
        unit.setValue(kMajorOid, Value::makeInt(img.major));
        unit.setValue(kMinorOid, Value::makeInt(img.minor));
        if (auto d = unit.value(kDescrOid); d && d->type == Value::OctetString) {
            const std::string marker = " CobraNet version ";
            const size_t at = d->octets.find(marker);
            if (at != std::string::npos)
                unit.setValue(kDescrOid, Value::makeString(d->octets.substr(0, at + marker.size()) + img.name));
        }
        unit.replug();
    }
};

TftpServer::TftpServer(Agent& agent, TftpOptions o) : d(std::make_unique<Impl>(agent, std::move(o))) {}

TftpServer::~TftpServer() { stop(); }

void TftpServer::start() {
    if (d->listener.joinable()) return;
    in_addr bindAddr{};
    if (inet_pton(AF_INET, d->opt.bindAddress.c_str(), &bindAddr) != 1)
        throw std::runtime_error("cnsim: bad TFTP bind address \"" + d->opt.bindAddress + "\"");
    d->sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    d->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->sock < 0 || d->wake < 0) {
        const int e = errno;
        if (d->sock >= 0) close(d->sock);
        if (d->wake >= 0) close(d->wake);
        d->sock = d->wake = -1;
        throw std::runtime_error(std::string("cnsim: cannot create TFTP socket: ") + std::strerror(e));
    }
    int one = 1;
    setsockopt(d->sock, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(d->opt.port);
    sa.sin_addr = bindAddr;
    if (bind(d->sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        const int e = errno;
        close(d->sock);
        close(d->wake);
        d->sock = d->wake = -1;
        throw std::runtime_error("cnsim: cannot bind TFTP port " + std::to_string(d->opt.port) + ": " +
                                 std::strerror(e));
    }
    socklen_t len = sizeof sa;
    getsockname(d->sock, reinterpret_cast<sockaddr*>(&sa), &len);
    d->bound = ntohs(sa.sin_port);
    {
        std::lock_guard l(d->m);
        d->stopping = false;
    }
    d->listener = std::thread([impl = d.get()] { impl->listen(); });
}

void TftpServer::stop() {
    if (!d->listener.joinable()) return;
    {
        std::lock_guard l(d->m);
        d->stopping = true;
        d->cv.notify_all();
    }
    const uint64_t one = 1;
    (void)!write(d->wake, &one, sizeof one);
    d->listener.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard l(d->m);
        workers.swap(d->workers);
    }
    for (auto& t : workers) t.join();
    close(d->sock);
    close(d->wake);
    d->sock = d->wake = -1;
}

uint16_t TftpServer::port() const { return d->bound ? d->bound : d->opt.port; }

void TftpServer::failAt(const std::string& unit, int percent, Fault how) {
    std::lock_guard l(d->m);
    d->faults[unit].failPercent = how == Fault::None ? -1 : std::clamp(percent, 0, 100);
    d->faults[unit].how = how;
}

void TftpServer::stall(const std::string& unit, bool on) {
    std::lock_guard l(d->m);
    d->faults[unit].stall = on;
}

void TftpServer::ackDelay(const std::string& unit, std::chrono::milliseconds delay) {
    std::lock_guard l(d->m);
    d->faults[unit].ackDelay = delay;
}

void TftpServer::clearFaults(const std::string& unit) {
    std::lock_guard l(d->m);
    d->faults.erase(unit);
}

uint64_t TftpServer::requestsReceived() const { return d->requests.load(); }

std::vector<TftpTransfer> TftpServer::transfers() const {
    std::lock_guard l(d->m);
    return d->transfers;
}

bool TftpServer::waitForFinished(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock l(d->m);
    return d->cv.wait_for(l, timeout, [&] {
        return size_t(std::count_if(d->transfers.begin(), d->transfers.end(),
                                    [](const TftpTransfer& t) { return t.finished; })) >= n;
    });
}

}  // namespace cnsim
