// The socket side: one UDP socket on the wildcard address, IP_PKTINFO to see
// which unit a datagram was sent to and to answer from that unit's address.
#include "core.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace cnsim {

namespace {

using Clock = std::chrono::steady_clock;

// 127.255.255.255 and the limited broadcast always count; other broadcast
// addresses are those of the machine's interfaces (a test's namespace too).
bool isBroadcast(uint32_t dest) {
    if (dest == 0xFFFFFFFFu || dest == 0x7FFFFFFFu) return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr || i->ifa_broadaddr->sa_family != AF_INET)
            continue;
        auto* b = reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr);
        found = ntohl(b->sin_addr.s_addr) == dest;
    }
    freeifaddrs(list);
    return found;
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
    int sock = -1;
    int wake = -1;
    uint16_t boundPort = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::vector<Pending> pending;  // agent thread only

    void closeFds() {
        if (sock >= 0) close(sock);
        if (wake >= 0) close(wake);
        sock = wake = -1;
    }

    void send(uint32_t from, const sockaddr_in& to, const std::vector<uint8_t>& bytes) {
        iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
        alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr mh{};
        mh.msg_name = const_cast<sockaddr_in*>(&to);
        mh.msg_namelen = sizeof to;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = ctrl;
        mh.msg_controllen = sizeof ctrl;
        cmsghdr* c = CMSG_FIRSTHDR(&mh);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo pi{};
        pi.ipi_spec_dst.s_addr = htonl(from);  // answer from the unit's own address
        std::memcpy(CMSG_DATA(c), &pi, sizeof pi);
        // A lost answer is what a real unit's lost answer is; nothing to report.
        (void)sendmsg(sock, &mh, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    void receiveAll(std::vector<uint8_t>& buf) {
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
            bool bcast = core.unitAt(dest) == nullptr && isBroadcast(dest);
            auto replies = core.handleDatagram(buf.data(), static_cast<size_t>(n), dest, bcast);
            const auto now = Clock::now();
            for (auto& r : replies) {
                if (r.delay.count() == 0) send(r.fromHostOrder, peer, r.bytes);
                else pending.push_back({now + r.delay, r.fromHostOrder, peer, std::move(r.bytes)});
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

    void run() {
        std::vector<uint8_t> buf(65536);
        while (!stopping.load()) {
            int timeoutMs = -1;
            if (!pending.empty()) {
                auto next = pending.front().due;
                for (auto& p : pending) next = std::min(next, p.due);
                auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
                timeoutMs = ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60000));
            }
            pollfd fds[2] = {{sock, POLLIN, 0}, {wake, POLLIN, 0}};
            int r = poll(fds, 2, timeoutMs);
            if (r < 0 && errno != EINTR) break;
            if (stopping.load()) break;
            if (r > 0 && (fds[0].revents & POLLIN)) receiveAll(buf);
            sendDue();
        }
        pending.clear();
    }
};

Agent::Agent(Options o) : d(std::make_unique<Impl>(std::move(o))) {}

Agent::~Agent() { stop(); }

Unit& Agent::addUnit(const std::string& model, const std::string& address) {
    return d->core.addUnit(model, address);
}

Unit* Agent::unit(const std::string& address) { return d->core.unit(address); }

std::vector<std::string> Agent::models() const {
    std::vector<std::string> names;
    for (const auto& m : modelTable()) names.push_back(m.name);
    return names;
}

void Agent::start() {
    if (d->thread.joinable()) return;
    const Options& o = d->core.options();
    in_addr bindAddr{};
    if (inet_pton(AF_INET, o.bindAddress.c_str(), &bindAddr) != 1)
        throw std::runtime_error("cnsim: bad bind address \"" + o.bindAddress + "\"");
    d->sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    d->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->sock < 0 || d->wake < 0) {
        int e = errno;
        d->closeFds();
        throw std::runtime_error(std::string("cnsim: cannot create socket: ") + std::strerror(e));
    }
    int one = 1;
    setsockopt(d->sock, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    setsockopt(d->sock, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(o.port);
    sa.sin_addr = bindAddr;
    if (bind(d->sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        int e = errno;
        d->closeFds();
        throw std::runtime_error("cnsim: cannot bind UDP port " + std::to_string(o.port) + ": " + std::strerror(e));
    }
    socklen_t len = sizeof sa;
    getsockname(d->sock, reinterpret_cast<sockaddr*>(&sa), &len);
    d->boundPort = ntohs(sa.sin_port);
    d->stopping = false;
    d->thread = std::thread([impl = d.get()] { impl->run(); });
}

void Agent::stop() {
    if (!d || !d->thread.joinable()) return;
    d->stopping = true;
    uint64_t one = 1;
    (void)!write(d->wake, &one, sizeof one);
    d->thread.join();
    d->closeFds();
}

uint16_t Agent::port() const { return d->boundPort ? d->boundPort : d->core.options().port; }

std::vector<JournalEntry> Agent::journal() const { return d->core.journal(); }
void Agent::clearJournal() { d->core.clearJournal(); }
uint64_t Agent::datagramsReceived() const { return d->core.datagramsReceived(); }

bool Agent::waitForJournal(size_t n, std::chrono::milliseconds timeout) const {
    return d->core.waitForJournal(n, timeout);
}

}  // namespace cnsim
