// The socket side: each unit's address and its subnet's broadcast address
// bound (or one configured address), IP_PKTINFO to see which unit a datagram
// was sent to.
#include "core.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace cnsim {

namespace {

using Clock = std::chrono::steady_clock;

int openUdp(uint32_t addressHostOrder, uint16_t port, bool shared, std::string* error) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("cannot create socket: ") + std::strerror(errno);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Several simulators may listen on one subnet's broadcast address.
    if (shared) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(addressHostOrder);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        const int reason = errno;
        *error = "cannot bind UDP " + detail::ipv4ToString(addressHostOrder) + ":" + std::to_string(port) + ": " +
                 std::strerror(reason);
        close(fd);
        errno = reason;  // the caller tells a taken port from other failures
        return -1;
    }
    return fd;
}

// A unit's port is taken: with a port chosen by us, another one is tried.
struct PortTaken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

uint16_t boundPortOf(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// The range of ports the system hands out by itself (to a socket bound to
// port 0, or sending unbound): ip_local_port_range of this network namespace.
std::pair<unsigned, unsigned> systemPortRange() {
    unsigned low = 32768, high = 60999;  // the kernel's default
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
        unsigned a = 0, b = 0;
        if (std::fscanf(f, "%u %u", &a, &b) == 2 && a <= b && b <= 65535) {
            low = a;
            high = b;
        }
        std::fclose(f);
    }
    return {low, high};
}

// The ports for an agent asked for any free port, in the order to try them.
// None is one the system hands out by itself: such a port could go to a
// client that shares the wildcard address (SO_REUSEADDR, as a QUdpSocket
// binds) beside the agent's shared sockets, and a unit added later would
// then find its port taken. The ports above that range come first (tests
// bind fixed ports below it), from a random place, so that agents starting
// at once rarely try the same one.
std::vector<uint16_t> freePortCandidates(std::pair<unsigned, unsigned> range) {
    std::vector<uint16_t> above, below;
    for (unsigned p = range.second + 1; p <= 65535; ++p) above.push_back(uint16_t(p));
    for (unsigned p = 1024; p < range.first; ++p) below.push_back(uint16_t(p));
    std::random_device rd;
    auto rotate = [&](std::vector<uint16_t>& v) {
        if (!v.empty()) std::rotate(v.begin(), v.begin() + std::uniform_int_distribution<size_t>(0, v.size() - 1)(rd), v.end());
    };
    rotate(above);
    rotate(below);
    above.insert(above.end(), below.begin(), below.end());
    return above;
}

}  // namespace

struct Agent::Impl {
    explicit Impl(Options o) : core(std::move(o)) {}

    struct Pending {
        Clock::time_point due;
        uint32_t from;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
    };

    detail::Core core;
    int wake = -1;
    std::atomic<uint16_t> boundPort{0};
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> delayedDropped{0};
    std::thread thread;
    std::vector<Pending> pending;  // agent thread only

    // The sockets: one on the configured address, or one per unit plus one
    // per subnet broadcast address. Units may come later (BOOTP), so the
    // agent thread takes the list afresh after each wake.
    mutable std::mutex sockMu;
    std::vector<int> socks;
    std::map<uint32_t, int> unitSock;   // unit address -> its own socket
    std::map<uint32_t, int> bcastSock;  // broadcast address -> socket
    bool running = false;

    bool wildcard() const { return !core.options().bindAddress.empty(); }

    // sockMu held.
    void closeSocketsLocked() {
        for (int fd : socks) close(fd);
        socks.clear();
        unitSock.clear();
        bcastSock.clear();
    }

    void closeFds() {
        std::lock_guard lk(sockMu);
        closeSocketsLocked();
        if (wake >= 0) close(wake);
        wake = -1;
    }

    void poke() {
        uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
    }

    // Binds a unit's address and its subnet's broadcast address. sockMu held.
    void openUnitLocked(uint32_t unit) {
        if (unitSock.count(unit)) return;
        std::string err;
        const uint16_t port = boundPort.load() ? boundPort.load() : core.options().port;
        int fd = openUdp(unit, port, false, &err);
        if (fd < 0 && errno == EADDRINUSE) throw PortTaken("cnsim: " + err);
        if (fd < 0) throw std::runtime_error("cnsim: " + err);
        // Bound alone, so a second simulator of this unit still cannot
        // start; shared from now on, so a test's listener may hold the
        // wildcard at this port beside it (the unit keeps its own datagrams:
        // an exact address wins over the wildcard).
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (!boundPort.load()) boundPort = boundPortOf(fd);
        socks.push_back(fd);
        unitSock[unit] = fd;
        const uint32_t b = core.broadcastOf(unit);
        if (b && !bcastSock.count(b)) {
            int bfd = openUdp(b, boundPort.load(), true, &err);
            if (bfd < 0) throw std::runtime_error("cnsim: " + err);
            socks.push_back(bfd);
            bcastSock[b] = bfd;
        }
    }

    void send(uint32_t from, const sockaddr_in& to, const std::vector<uint8_t>& bytes) {
        int fd = -1;
        bool own = false;
        {
            std::lock_guard lk(sockMu);
            auto it = unitSock.find(from);
            if (it != unitSock.end()) {
                fd = it->second;
                own = true;
            } else if (!socks.empty()) {
                fd = socks.front();
            }
        }
        if (fd < 0) return;
        iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
        alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr mh{};
        mh.msg_name = const_cast<sockaddr_in*>(&to);
        mh.msg_namelen = sizeof to;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        if (!own) {
            mh.msg_control = ctrl;
            mh.msg_controllen = sizeof ctrl;
            cmsghdr* c = CMSG_FIRSTHDR(&mh);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo pi{};
            pi.ipi_spec_dst.s_addr = htonl(from);  // answer from the unit's own address
            std::memcpy(CMSG_DATA(c), &pi, sizeof pi);
        }
        // A lost answer is what a real unit's lost answer is; nothing to report.
        (void)sendmsg(fd, &mh, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    void receiveAll(int sock, std::vector<uint8_t>& buf) {
        for (;;) {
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
            ssize_t n = recvmsg(sock, &mh, MSG_DONTWAIT);
            if (n < 0) return;  // EAGAIN or a transient error: back to poll
            bool haveDest = false;
            uint32_t dest = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo pi;
                    std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
                    dest = ntohl(pi.ipi_addr.s_addr);
                    haveDest = true;
                }
            }
            const bool truncated = (mh.msg_flags & MSG_TRUNC) != 0;
            if (!haveDest || truncated || mh.msg_namelen < sizeof(sockaddr_in) || peer.sin_family != AF_INET) {
                core.handleDatagram(nullptr, 0, 0, false);  // counted, never answered
                continue;
            }
            // Not a unit's own address: a broadcast, which the core hands
            // only to the units of that subnet.
            const bool bcast = core.unitAt(dest) == nullptr;
            const uint64_t sender = uint64_t(ntohl(peer.sin_addr.s_addr)) << 16 | ntohs(peer.sin_port);
            auto replies = core.handleDatagram(buf.data(), static_cast<size_t>(n), dest, bcast, sender);
            // A unit moved by this request is on its new address before the
            // answer goes out (from the old address), so whoever reads the
            // answer finds it there.
            applyMoves();
            const auto now = Clock::now();
            for (auto& r : replies) {
                if (r.delay.count() == 0) {
                    send(r.fromHostOrder, peer, r.bytes);
                } else if (pending.size() < std::max<size_t>(core.options().delayedReplyLimit, 1)) {
                    pending.push_back({now + r.delay, r.fromHostOrder, peer, std::move(r.bytes)});
                } else {
                    ++delayedDropped;  // a flood of requests to a slow unit stays bounded
                }
            }
        }
    }

    void sendDue() {
        const auto now = Clock::now();
        // In order of due time, so a shorter delay set later can overtake.
        for (;;) {
            auto best = pending.end();
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (it->due <= now && (best == pending.end() || it->due < best->due)) best = it;
            if (best == pending.end()) return;
            send(best->from, best->to, best->bytes);
            pending.erase(best);
        }
    }

    // A unit that moved is served on its new address from now on, and no
    // longer on its old one.
    void applyMoves() {
        for (auto [from, to] : core.applyMoves()) {
            std::lock_guard lk(sockMu);
            if (wildcard() || !running) continue;
            if (auto it = unitSock.find(from); it != unitSock.end()) {
                std::erase(socks, it->second);
                close(it->second);
                unitSock.erase(it);
            }
            try {
                openUnitLocked(to);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
        }
    }

    void run() {
        std::vector<uint8_t> buf(65536);
        std::vector<pollfd> fds;
        while (!stopping.load()) {
            int timeoutMs = -1;
            if (!pending.empty()) {
                auto next = pending.front().due;
                for (auto& p : pending) next = std::min(next, p.due);
                auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
                timeoutMs = ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60000));
            }
            fds.clear();
            fds.push_back({wake, POLLIN, 0});
            {
                std::lock_guard lk(sockMu);
                for (int fd : socks) fds.push_back({fd, POLLIN, 0});
            }
            int r = poll(fds.data(), fds.size(), timeoutMs);
            if (r < 0 && errno != EINTR) break;
            if (stopping.load()) break;
            if (r > 0 && (fds[0].revents & POLLIN)) {
                uint64_t count;
                (void)!read(wake, &count, sizeof count);  // a new unit's sockets: take the list again
            }
            for (size_t i = 1; r > 0 && i < fds.size(); ++i)
                if (fds[i].revents & POLLIN) receiveAll(fds[i].fd, buf);
            sendDue();
            applyMoves();
        }
        pending.clear();
    }
};

Agent::Agent(Options o) : d(std::make_unique<Impl>(std::move(o))) {
    d->core.setMoveListener([impl = d.get()] {
        std::lock_guard lk(impl->sockMu);
        if (impl->running) impl->poke();
    });
}

Agent::~Agent() { stop(); }

Unit& Agent::addUnit(const std::string& model, const std::string& address,
                     const std::optional<std::array<uint8_t, 6>>& mac) {
    Unit& u = d->core.addUnit(model, address, mac);
    std::lock_guard lk(d->sockMu);
    if (d->running && !d->wildcard()) {
        d->openUnitLocked(*detail::parseIpv4(u.address()));
        d->poke();
    }
    return u;
}

Unit* Agent::unit(const std::string& address) { return d->core.unit(address); }

std::vector<std::string> Agent::unitAddresses() const {
    std::vector<std::string> out;
    for (uint32_t a : d->core.unitAddresses()) out.push_back(detail::ipv4ToString(a));
    return out;
}

std::vector<std::string> Agent::models() const {
    std::vector<std::string> names;
    for (const auto& m : modelTable()) names.push_back(m.name);
    return names;
}

void Agent::start() {
    if (d->thread.joinable()) return;
    const Options& o = d->core.options();
    d->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wake < 0) throw std::runtime_error(std::string("cnsim: cannot create socket: ") + std::strerror(errno));
    d->boundPort = 0;
    try {
        std::lock_guard lk(d->sockMu);
        if (d->wildcard()) {
            auto addr = detail::parseIpv4(o.bindAddress);
            if (!addr && o.bindAddress != "0.0.0.0")
                throw std::runtime_error("cnsim: bad bind address \"" + o.bindAddress + "\"");
            std::string err;
            int fd = openUdp(addr.value_or(0), o.port, false, &err);
            if (fd < 0) throw std::runtime_error("cnsim: " + err);
            d->socks.push_back(fd);
            d->boundPort = boundPortOf(fd);
        } else {
            if (o.port != 0) {
                for (uint32_t unit : d->core.unitAddresses()) d->openUnitLocked(unit);
            } else {
                // Any free port: claimed on the loopback broadcast address
                // (which loopback units share and which is harmless to any
                // other) before any unit is bound, so port() holds it from
                // now on. The claim is bound alone, then shared like the
                // units' sockets: another agent asked for any port cannot
                // take the same one, and it fails where something holds the
                // port on the wildcard address. A unit already added whose
                // address and port are taken sends us to the next port.
                const auto range = systemPortRange();
                const std::string rangeText =
                    "net.ipv4.ip_local_port_range = " + std::to_string(range.first) + " " + std::to_string(range.second);
                std::string err = "no port outside the system's own range";
                bool bound = false;
                auto claim = [&](uint16_t port) {
                    int fd = openUdp(0x7FFFFFFFu, port, false, &err);
                    if (fd < 0 && errno == EADDRINUSE) return;
                    if (fd < 0) throw std::runtime_error("cnsim: " + err);
                    int one = 1;
                    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
                    d->boundPort = boundPortOf(fd);
                    d->socks.push_back(fd);
                    d->bcastSock[0x7FFFFFFFu] = fd;
                    try {
                        for (uint32_t unit : d->core.unitAddresses()) d->openUnitLocked(unit);
                        bound = true;
                    } catch (const PortTaken& e) {
                        err = std::string(e.what()).substr(std::strlen("cnsim: "));
                        d->closeSocketsLocked();
                        d->boundPort = 0;
                    }
                };
                const std::vector<uint16_t> ports = freePortCandidates(range);
                for (size_t i = 0; i < ports.size() && i < 200 && !bound; ++i) claim(ports[i]);
                if (!bound) {
                    // A system whose range leaves no port outside it (or
                    // none free): its own choice, which a client sharing the
                    // wildcard address may be given too. Said once, so that
                    // a unit later found without its port is understood.
                    static std::atomic<bool> said{false};
                    if (!said.exchange(true))
                        std::fprintf(stderr,
                                     "cnsim: no free port outside the ports the system hands out (%s): "
                                     "taking one it hands out\n",
                                     rangeText.c_str());
                    for (int i = 0; i < 200 && !bound; ++i) claim(0);
                }
                if (!bound) throw std::runtime_error("cnsim: cannot find a free port (" + rangeText + "): " + err);
            }
        }
        d->running = true;
    } catch (...) {
        d->closeFds();
        throw;
    }
    d->stopping = false;
    d->thread = std::thread([impl = d.get(), ahead = o.ahead] {
        if (ahead) {
            const id_t self = static_cast<id_t>(gettid());
            errno = 0;
            const int nice = getpriority(PRIO_PROCESS, self);
            if (errno == 0) (void)setpriority(PRIO_PROCESS, self, std::max(-20, nice - 10));  // refused: as it was
        }
        impl->run();
    });
}

void Agent::stop() {
    if (!d || !d->thread.joinable()) return;
    d->stopping = true;
    d->poke();
    d->thread.join();
    {
        std::lock_guard lk(d->sockMu);
        d->running = false;
    }
    d->closeFds();
}

uint16_t Agent::port() const { return d->boundPort.load() ? d->boundPort.load() : d->core.options().port; }

std::vector<JournalEntry> Agent::journal() const { return d->core.journal(); }
void Agent::clearJournal() { d->core.clearJournal(); }
uint64_t Agent::datagramsReceived() const { return d->core.datagramsReceived(); }
uint64_t Agent::journalDropped() const { return d->core.journalDropped(); }
uint64_t Agent::delayedRepliesDropped() const { return d->delayedDropped.load(); }

bool Agent::waitForJournal(size_t n, std::chrono::milliseconds timeout) const {
    return d->core.waitForJournal(n, timeout);
}

}  // namespace cnsim
