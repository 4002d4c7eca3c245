/*
 * Runs a write-only TFTP server for simulated units. A listener thread polls one socket per unit
 * address (or one configured address) plus an eventfd. Each accepted request gets a worker thread
 * that talks to the peer from a fresh socket bound to the unit's address. Workers record progress
 * in a shared deque of TftpTransfer records guarded by m, and notify cv on each change so that
 * waitForFinished can wake. Per-unit fault switches set through the public methods are copied when
 * a transfer starts. A received image that passes checkImage takes the unit off the network, puts
 * the image's version into its objects, and brings it back.
 */
#include "tftp_server.h"
#include "tftp_packets.h"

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
#include <deque>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace cnsim {

using namespace tftp;

namespace {

// Object ids read and written on the unit: the hardware id goes to checkImage, major and minor
// take the accepted image's version, and the description (the standard sysDescr.0) has its version
// text replaced.
const char kHardwareIdOid[] = "1.3.6.1.4.1.2680.1.1.1.9.0";
const char kMajorOid[] = "1.3.6.1.4.1.2680.1.3.3.1.1.0";
const char kMinorOid[] = "1.3.6.1.4.1.2680.1.3.3.1.2.0";
const char kDescrOid[] = "1.3.6.1.2.1.1.1.0";

// Formats a peer as "a.b.c.d:port", the form stored in TftpTransfer::peer; the port is converted
// from network order.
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

// Builds an ERROR packet: two-byte opcode, two-byte big-endian code, then the text and its
// terminating zero, which the zero-filled extra byte supplies. For code 0 and "server busy" the
// packet is 4 + 11 + 1 = 16 bytes.
std::vector<uint8_t> errorPacket(uint16_t code, const std::string& text) {
    std::vector<uint8_t> p(4 + text.size() + 1, 0);
    p[1] = uint8_t(kError);
    p[2] = uint8_t(code >> 8);
    p[3] = uint8_t(code);
    std::copy(text.begin(), text.end(), p.begin() + 4);
    return p;
}

// An ACK is opcode 4 and the block number, both big-endian; block 0 answers a write request that
// had no acknowledged options.
std::vector<uint8_t> ackPacket(uint16_t block) {
    return {0, uint8_t(kAck), uint8_t(block >> 8), uint8_t(block)};
}

}  // namespace

struct TftpServer::Impl {
    // A unit's fault switches; failPercent -1 means no failure point, and an ackDelay of 0 means
    // no delay.
    struct Faults {
        int failPercent = -1;
        Fault how = Fault::None;
        bool stall = false;
        std::chrono::milliseconds ackDelay{0};
    };

    Impl(Agent& a, TftpOptions o) : agent(a), opt(std::move(o)) {}

    Agent& agent;
    TftpOptions opt;
    int wake = -1;   // written once on stop and never read: wakes every poll
    // The port the sockets actually got, 0 until the first bind; later unit sockets reuse it, so
    // every unit answers on the same port even when opt.port is 0.
    std::atomic<uint16_t> bound{0};
    std::thread listener;
    // Counted by receive for each datagram read; busy counts requests refused for the worker cap.
    std::atomic<uint64_t> requests{0};
    std::atomic<uint64_t> busy{0};

    // Listening sockets (listener thread only once it runs): one on the
    // configured address, or one per unit address.
    std::vector<int> socks;
    // Maps a unit address to its socket, or to -1 when binding failed, so the listener does not
    // try that address again on every pass.
    std::map<std::string, int> unitSocks;

    struct Worker {
        std::thread thread;
        // Set by the worker as its last step so that reapLocked can join it without blocking;
        // shared so the flag outlives the Worker entry.
        std::shared_ptr<std::atomic<bool>> done;
    };

    mutable std::mutex m;
    mutable std::condition_variable cv;
    std::map<std::string, Faults> faults;
    // Records by id; ids below firstId were dropped for the cap.
    std::deque<TftpTransfer> transfers;
    // The id of transfers.front(); a record's index in the deque is its id minus firstId.
    size_t firstId = 0;
    // Dropped records are always finished ones, so waitForFinished adds this count to the finished
    // records still held.
    uint64_t finishedDropped = 0;
    std::vector<Worker> workers;
    bool stopping = false;

    // Takes m, so it must not be called while m is held.
    bool stopped() const {
        std::lock_guard l(m);
        return stopping;
    }

    // Waits up to D; false when the server stops meanwhile.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock l(m);
        // wait_for with a predicate returns true when stopping became true, so the result is
        // negated: a full wait gives true, and a stop gives false.
        return !cv.wait_for(l, d, [this] { return stopping; });
    }

    // Applies FN to record ID under m and wakes every cv waiter. The index is id - firstId, so id
    // 1005 with firstId 1000 is element 5.
    void update(size_t id, const std::function<void(TftpTransfer&)>& fn) {
        std::lock_guard l(m);
        // A running transfer's record is never dropped (only finished ones are).
        fn(transfers[id - firstId]);
        cv.notify_all();
    }

    // Opens a UDP socket with IP_PKTINFO on, so receive can learn which local address a datagram
    // was sent to. On failure it sets *error and returns -1; port 0 lets the kernel choose.
    static int openListening(uint32_t addressHostOrder, uint16_t port, std::string* error) {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) {
            *error = std::strerror(errno);
            return -1;
        }
        int one = 1;
        setsockopt(s, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(addressHostOrder);
        if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            *error = ipText(addressHostOrder) + ":" + std::to_string(port) + ": " + std::strerror(errno);
            close(s);
            return -1;
        }
        socklen_t len = sizeof sa;
        getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
        return s;
    }

    // Binds the addresses of units that have none yet; throws only when
    // asked to (at start), later a unit that cannot be bound is skipped.
    void bindUnits(bool strict) {
        // With a configured bind address, start opens the only socket and no per-unit sockets are
        // made.
        if (!opt.bindAddress.empty()) return;
        for (const std::string& a : agent.unitAddresses()) {
            if (unitSocks.count(a)) continue;
            in_addr ia{};
            inet_pton(AF_INET, a.c_str(), &ia);
            std::string err;
            // The first successful bind fixes the port. With opt.port 0 the kernel picks one, and
            // every later unit binds that same port.
            const uint16_t port = bound.load() ? bound.load() : opt.port;
            const int s = openListening(ntohl(ia.s_addr), port, &err);
            if (s < 0) {
                if (strict) throw std::runtime_error("cnsim: cannot bind TFTP " + err);
                // Remembered as -1 so the address is skipped on later passes rather than tried
                // again every quarter second.
                unitSocks[a] = -1;
                continue;
            }
            if (!bound.load()) {
                sockaddr_in sa{};
                socklen_t len = sizeof sa;
                getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
                bound = ntohs(sa.sin_port);
            }
            socks.push_back(s);
            unitSocks[a] = s;
        }
    }

    // Closes only the sockets in socks; the -1 entries in unitSocks were never opened.
    void closeSockets() {
        for (int s : socks) close(s);
        socks.clear();
        unitSocks.clear();
    }

    void listen() {
        // Large enough for any UDP datagram, so a request is never truncated.
        std::vector<uint8_t> buf(65536);
        std::vector<pollfd> fds;
        for (;;) {
            // Called on every pass, so units added since the last pass get a socket before the
            // next poll.
            bindUnits(false);
            // Slot 0 is the eventfd written by stop. The loop below starts at 1 and never reads
            // it, so it only wakes poll.
            fds.assign(1, {wake, POLLIN, 0});
            for (int s : socks) fds.push_back({s, POLLIN, 0});
            // Units appear later (BOOTP): look for them a few times a second.
            if (poll(fds.data(), fds.size(), opt.bindAddress.empty() ? 250 : -1) < 0 && errno != EINTR) return;
            // Checked after poll however it returned, so the eventfd write from stop ends the
            // loop.
            if (stopped()) return;
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents & POLLIN) receive(fds[i].fd, buf);
        }
    }

    void receive(int sock, std::vector<uint8_t>& buf) {
        {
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
            // MSG_DONTWAIT keeps the listener from blocking if the datagram poll reported is no
            // longer there.
            const ssize_t n = recvmsg(sock, &mh, MSG_DONTWAIT);
            if (n < 0) return;
            ++requests;
            // The destination address comes from the IP_PKTINFO control message. It stays 0 when
            // none is present, and the datagram is then dropped.
            uint32_t dest = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo pi;
                    std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
                    dest = ntohl(pi.ipi_addr.s_addr);
                }
            const std::string unitAddr = ipText(dest);
            if (dest == 0 || !agent.unit(unitAddr) || peer.sin_family != AF_INET) return;
            request(std::string(reinterpret_cast<char*>(buf.data()), size_t(n)), unitAddr, peer, sock);
        }
    }

    // Joins the workers whose transfer is over. m held.
    void reapLocked(std::vector<std::thread>& finished) {
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->done->load()) {
                finished.push_back(std::move(it->thread));
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
    }

    void request(const std::string& p, const std::string& unitAddr, const sockaddr_in& peer, int sock) {
        // Parsed before taking m, so parsing outside input does not hold the lock.
        const Request req = parseRequest(reinterpret_cast<const uint8_t*>(p.data()), p.size());
        // Reaped threads are joined only after m is released, so the lock is not held while
        // waiting on a thread.
        std::vector<std::thread> finished;
        {
            std::lock_guard l(m);
            if (stopping) return;
            reapLocked(finished);
            // The cap counts the workers still running after the reap; a maxTransfers of 0 is
            // treated as 1.
            if (workers.size() >= std::max<size_t>(opt.maxTransfers, 1)) {
                // A flood of requests gets answers, not a thread each.
                ++busy;
                const auto e = errorPacket(0, "server busy");
                (void)sendto(sock, e.data(), e.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer),
                             sizeof peer);
            } else {
                // The record is added before the worker starts, so its updates find it; blockSize
                // stays 512 until negotiation.
                transfers.push_back({unitAddr, addrText(peer), req.fields.empty() ? "" : req.fields[0], 512, 0,
                                     false, false, ""});
                // The new record's id: with firstId 1000 and 5 records held, it is 1004.
                const size_t id = firstId + transfers.size() - 1;
                auto done = std::make_shared<std::atomic<bool>>(false);
                // The lambda copies req, unitAddr and peer because this call's arguments are gone
                // once it returns.
                workers.push_back({std::thread([this, id, req, unitAddr, peer, done] {
                                       transfer(id, req.op, req.fields, unitAddr, peer);
                                       done->store(true);
                                   }),
                                   done});
                // Keep the newest records; a running transfer's is kept
                // whatever its age, as its worker still writes to it.
                while (transfers.size() > std::max<size_t>(opt.transferRecordLimit, 1) &&
                       transfers.front().finished) {
                    transfers.pop_front();
                    ++firstId;
                    ++finishedDropped;
                }
            }
        }
        for (auto& t : finished) t.join();
    }

    // Binds to the unit's address on a free port, so transfer packets come from the unit's address
    // on a new port, apart from the listening socket.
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
        // Every return path calls finish, which marks the record finished so that it counts for
        // waitForFinished.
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
        // Closes the transfer socket on every return after this point.
        struct Closer { int fd; ~Closer() { close(fd); } } closer{s};

        // A read request gets error 2; anything other than a write request with at least a file
        // name and mode gets error 4.
        if (op == kRrq) { sendTo(errorPacket(2, "write requests only")); return finish("refused: read request"); }
        if (op != kWrq || fields.size() < 2) { sendTo(errorPacket(4, "illegal request")); return finish("refused: bad request"); }
        const Negotiation neg = negotiate(fields);
        // A refused negotiation sends its code and text and records the outcome that negotiate
        // chose.
        if (neg.errorCode >= 0) { sendTo(errorPacket(uint16_t(neg.errorCode), neg.errorText)); return finish(neg.outcome); }
        const unsigned blockSize = neg.blockSize;
        const std::optional<uint64_t> tsize = neg.tsize;
        const std::vector<uint8_t>& oack = neg.oack;
        update(idx, [&](TftpTransfer& t) { t.blockSize = blockSize; });

        // Faults are copied once under m, so switches changed during a transfer apply only to
        // later ones.
        Faults f;
        {
            std::lock_guard l(m);
            if (auto it = faults.find(unitAddr); it != faults.end()) f = it->second;
        }
        // An OACK is sent when options were acknowledged (more than its 2-byte opcode), otherwise
        // ACK 0. last holds what a timeout resends.
        std::vector<uint8_t> last = oack.size() > 2 ? oack : ackPacket(0);
        sendTo(last);
        // A stalled transfer answers the request, then ends without reading any data.
        if (f.stall) return finish("stalled");

        Unit* unit = agent.unit(unitAddr);
        std::string image;
        uint16_t expected = 1;
        // Reset on each accepted block, so the limit is on consecutive timeouts: with retries 5,
        // the sixth timeout in a row ends the transfer.
        int retriesLeft = opt.retries;
        // Room for the largest possible block plus its 4-byte header.
        std::vector<uint8_t> buf(65536 + 4);
        for (;;) {
            pollfd fds[2] = {{s, POLLIN, 0}, {wake, POLLIN, 0}};
            // The eventfd slot only wakes poll when the server stops; stopped() makes the
            // decision.
            const int r = poll(fds, 2, int(opt.packetTimeout.count()));
            if (stopped()) return finish("server stopped");
            if (r == 0) {
                if (retriesLeft-- <= 0) return finish("abandoned: no data");
                sendTo(last);
                continue;
            }
            // Poll errors and wakeups without data on the transfer socket loop again without using
            // a retry.
            if (r < 0 || !(fds[0].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = recvfrom(s, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            // Datagrams too short to hold an opcode and a block number are ignored.
            if (n < 4) continue;
            // A datagram from any other address or port gets error 5 and does not end the
            // transfer.
            if (from.sin_addr.s_addr != peer.sin_addr.s_addr || from.sin_port != peer.sin_port) {
                const auto e = errorPacket(5, "unknown transfer ID");
                (void)sendto(s, e.data(), e.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fromLen);
                continue;
            }
            const uint16_t pop = uint16_t((buf[0] << 8) | buf[1]);
            const uint16_t block = uint16_t((buf[2] << 8) | buf[3]);
            if (pop == kError) return finish("aborted by the sender");
            if (pop != kData) { sendTo(errorPacket(4, "illegal operation")); return finish("refused: illegal operation"); }
            // A repeat of the previous block is acknowledged again, and any other out-of-order
            // block number is ignored.
            if (block != expected) {
                if (block == uint16_t(expected - 1)) sendTo(last);   // our ACK was lost
                continue;
            }
            retriesLeft = opt.retries;
            const size_t len = size_t(n) - 4;
            image.append(reinterpret_cast<char*>(buf.data()) + 4, len);
            // Checked after appending, so the image may pass kMaxImage by up to one block before
            // it is refused.
            if (image.size() > kMaxImage) { sendTo(errorPacket(3, "image too large")); return finish("refused: too large"); }
            update(idx, [&](TftpTransfer& t) { t.bytes = image.size(); });

            // The expected size is the tsize option if given. Otherwise, once 128 bytes are in, it
            // is the header plus the length read at offset 84. Until one is known, failAt cannot
            // fire.
            uint64_t total = tsize.value_or(0);
            if (!total && image.size() >= kImageHeader) total = kImageHeader + rd(image, 84, 4);
            // Fires once the received bytes reach the percentage: with failPercent 50 and a total
            // of 1000, at 500 bytes or more. StopAcking ends without sending anything.
            if (f.failPercent >= 0 && total && image.size() * 100 >= uint64_t(f.failPercent) * total) {
                const std::string at = "at " + std::to_string(f.failPercent) + "%";
                if (f.how == Fault::ErrorPacket) {
                    sendTo(errorPacket(0, "flash write failed"));
                    return finish("failed " + at);
                }
                return finish("went silent " + at);
            }
            // The delay comes before the ACK, so the sender sees a slow unit; a stop during the
            // wait ends the transfer.
            if (f.ackDelay.count() > 0 && !pause(f.ackDelay)) return finish("server stopped");

            // A block shorter than the negotiated size is the last one. An image whose length is
            // an exact multiple of the block size ends with an empty block.
            if (len < blockSize) {
                std::string why;
                // Without a unit, or without its hardware-id object, -1 is passed to checkImage.
                const auto hw = unit ? unit->value(kHardwareIdOid) : std::nullopt;
                const auto img = checkImage(image, hw ? hw->integer : -1, &why);
                if (!img) {
                    sendTo(errorPacket(0, "image refused: " + why));
                    return finish("refused: " + why);
                }
                // The final ACK goes out before the restart, so the sender is not left waiting
                // through restartTime.
                sendTo(ackPacket(block));
                update(idx, [&](TftpTransfer& t) { t.accepted = true; });
                // restart runs in this worker, so finish, and with it waitForFinished, comes only
                // after the unit is back.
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
        // Unplugged first so the unit is silent during restartTime. pause returns early on stop,
        // and the version is still written.
        unit.unplug();
        pause(opt.restartTime);
        unit.setValue(kMajorOid, Value::makeInt(img.major));
        unit.setValue(kMinorOid, Value::makeInt(img.minor));
        // Only an OCTET STRING description containing the marker is changed: everything after the
        // marker is replaced with the image name.
        if (auto d = unit.value(kDescrOid); d && d->type == Value::OctetString) {
            const std::string marker = " CobraNet version ";
            const size_t at = d->octets.find(marker);
            if (at != std::string::npos)
                unit.setValue(kDescrOid, Value::makeString(d->octets.substr(0, at + marker.size()) + img.name));
        }
        unit.restart();  // an address set for now is forgotten
        unit.replug();
    }
};

TftpServer::TftpServer(Agent& agent, TftpOptions o) : d(std::make_unique<Impl>(agent, std::move(o))) {}

TftpServer::~TftpServer() { stop(); }

void TftpServer::start() {
    // A running server is left as it is; start after stop works again because stop joins the
    // listener.
    if (d->listener.joinable()) return;
    // Created before any socket, so the listener and the workers have their wake descriptor from
    // the start.
    d->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wake < 0) throw std::runtime_error(std::string("cnsim: cannot create TFTP socket: ") + std::strerror(errno));
    // Cleared so a restarted server binds afresh; with no bind address, bindUnits(true) throws if
    // any unit cannot be bound.
    d->bound = 0;
    try {
        if (d->opt.bindAddress.empty()) {
            d->bindUnits(true);
        } else {
            in_addr bindAddr{};
            if (inet_pton(AF_INET, d->opt.bindAddress.c_str(), &bindAddr) != 1)
                throw std::runtime_error("cnsim: bad TFTP bind address \"" + d->opt.bindAddress + "\"");
            std::string err;
            const int s = Impl::openListening(ntohl(bindAddr.s_addr), d->opt.port, &err);
            if (s < 0) throw std::runtime_error("cnsim: cannot bind TFTP port " + err);
            sockaddr_in sa{};
            socklen_t len = sizeof sa;
            getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
            d->bound = ntohs(sa.sin_port);
            d->socks.push_back(s);
        }
    } catch (...) {
        // Any failure closes what was opened so far and rethrows, leaving the server unstarted.
        d->closeSockets();
        close(d->wake);
        d->wake = -1;
        throw;
    }
    {
        std::lock_guard l(d->m);
        // Cleared only after binding succeeds, just before the listener runs.
        d->stopping = false;
    }
    // The thread gets the raw Impl pointer; d outlives it because the destructor calls stop, which
    // joins it.
    d->listener = std::thread([impl = d.get()] { impl->listen(); });
}

void TftpServer::stop() {
    if (!d->listener.joinable()) return;
    {
        std::lock_guard l(d->m);
        // Set under m and notified, so pause and every cv wait see it. The eventfd write then
        // wakes every poll, since it is never read.
        d->stopping = true;
        d->cv.notify_all();
    }
    const uint64_t one = 1;
    (void)!write(d->wake, &one, sizeof one);
    d->listener.join();
    // Workers are moved out under m and joined without it, because each worker takes m in its
    // updates.
    std::vector<Impl::Worker> workers;
    {
        std::lock_guard l(d->m);
        workers.swap(d->workers);
    }
    for (auto& w : workers) w.thread.join();
    // Sockets are closed only after every thread that uses them has been joined.
    d->closeSockets();
    close(d->wake);
    d->wake = -1;
}

// Before start, and until a socket is bound, this reports the configured port.
uint16_t TftpServer::port() const { return d->bound.load() ? d->bound.load() : d->opt.port; }

void TftpServer::failAt(const std::string& unit, int percent, Fault how) {
    std::lock_guard l(d->m);
    // Fault::None disables the failure point; other percentages are kept within 0..100, so 150
    // becomes 100.
    d->faults[unit].failPercent = how == Fault::None ? -1 : std::clamp(percent, 0, 100);
    d->faults[unit].how = how;
}

void TftpServer::stall(const std::string& unit, bool on) {
    std::lock_guard l(d->m);
    // Creates the unit's entry if it is missing; the change applies to transfers that start later.
    d->faults[unit].stall = on;
}

void TftpServer::ackDelay(const std::string& unit, std::chrono::milliseconds delay) {
    std::lock_guard l(d->m);
    d->faults[unit].ackDelay = delay;
}

void TftpServer::clearFaults(const std::string& unit) {
    std::lock_guard l(d->m);
    // Removes every switch for the unit; running transfers keep the copy they took.
    d->faults.erase(unit);
}

uint64_t TftpServer::requestsReceived() const { return d->requests.load(); }
uint64_t TftpServer::busyRefusals() const { return d->busy.load(); }

uint64_t TftpServer::recordsDropped() const {
    std::lock_guard l(d->m);
    return d->finishedDropped;
}

std::vector<TftpTransfer> TftpServer::transfers() const {
    std::lock_guard l(d->m);
    // Copies the records under m. Records with ids below firstId are gone, so the first element
    // need not be transfer 0.
    return {d->transfers.begin(), d->transfers.end()};
}

bool TftpServer::waitForFinished(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock l(d->m);
    // Counts dropped records plus the finished records still held; every dropped record was
    // finished, so none is missed.
    return d->cv.wait_for(l, timeout, [&] {
        return d->finishedDropped + size_t(std::count_if(d->transfers.begin(), d->transfers.end(),
                                                         [](const TftpTransfer& t) { return t.finished; })) >= n;
    });
}

}  // namespace cnsim
