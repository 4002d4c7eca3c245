#include "discovery.h"

#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace discovery {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string hresult_message(HRESULT hr)
{
    switch (hr) {
    case S_OK: return "The operation completed successfully.";
    case S_FALSE: return "Nothing to do.";
    case E_FAIL: return "Unspecified error";
    case E_POINTER: return "Invalid pointer";
    case E_INVALIDARG: return "The parameter is incorrect.";
    case E_UNEXPECTED: return "Catastrophic failure";
    case E_BOUNDS: return "The operation attempted to access data outside the valid range";
    default: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "Error 0x%08X", unsigned(hr));
        return buf;
    }
    }
}

// ------------------------------------------------------------------ interfaces

std::vector<InterfaceInfo> systemInterfaces()
{
    std::vector<InterfaceInfo> list;
    if (struct if_nameindex* names = if_nameindex()) {
        for (auto* n = names; n->if_index != 0 && n->if_name; ++n)
            list.push_back({n->if_name, n->if_index, 0, 0, 0});
        if_freenameindex(names);
    }
    struct ifaddrs* addrs = nullptr;
    if (getifaddrs(&addrs) == 0) {
        for (auto* a = addrs; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name)
                continue;
            auto it = std::find_if(list.begin(), list.end(),
                                   [&](const InterfaceInfo& i) { return i.name == a->ifa_name; });
            if (it == list.end() || it->ip != 0)
                continue;  // the first IPv4 address of an interface is its own
            it->ip = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
            if (a->ifa_netmask)
                it->mask = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
            if ((a->ifa_flags & IFF_BROADCAST) && a->ifa_broadaddr)
                it->broadcast = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_broadaddr)->sin_addr.s_addr);
            else
                it->broadcast = (it->ip & it->mask) | ~it->mask;  // loopback: 127.255.255.255
        }
        freeifaddrs(addrs);
    }
    std::sort(list.begin(), list.end(), [](const InterfaceInfo& a, const InterfaceInfo& b) {
        return a.index != b.index ? a.index < b.index : a.name < b.name;
    });
    return list;
}

// ------------------------------------------------------------------ StringVector

HRESULT StringVector::get_length(long* out) const
{
    if (!out)
        return E_POINTER;
    *out = long(items_.size());
    return S_OK;
}

HRESULT StringVector::at(long index, std::string* out) const
{
    if (!out)
        return E_POINTER;
    if (index < 0 || size_t(index) >= items_.size())
        return E_BOUNDS;
    *out = items_[size_t(index)];
    return S_OK;
}

// ------------------------------------------------------------------ core

struct DeviceSnapshot {
    struct Entry {
        std::string mac;
        uint32_t ip;
        Clock::time_point lastHeard;
    };
    std::vector<Entry> entries;
    Adapter::ClockFn now;
};

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
    int release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

sockaddr_in sockAddr(uint32_t ip, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ip);
    sa.sin_port = htons(port);
    return sa;
}

}  // namespace

struct AdapterCore {
    // The interface's addresses change under a running discovery (a late
    // DHCP lease, a cable moved): the thread reads them again on every pass.
    // Only the thread writes them while it runs; other threads read them
    // under mu. The name never changes.
    InterfaceInfo iface;
    InterfaceSource source;  // empty: the addresses stay as given
    Config cfg;
    std::shared_ptr<std::atomic<bool>> debug;
    // Set only while the thread does not run (tests move time on).
    Adapter::ClockFn now = [] { return Clock::now(); };

    mutable std::mutex mu;  // guards everything below but the thread handle
    bool enabled = false;
    bool autoAssign = false;
    uint32_t rangeStart = 0, rangeEnd = 0;
    std::chrono::milliseconds probePeriod{1000};
    std::chrono::milliseconds requestTimeout{500};
    struct Entry {
        uint32_t ip = 0;
        Clock::time_point lastHeard;
        uint64_t order = 0;  // first heard, for a walk in discovery order
    };
    using Table = std::map<std::string, Entry>;
    Table table;
    uint64_t nextOrder = 0;
    std::map<std::string, uint32_t> leases;   // MAC -> address handed out
    std::map<std::string, uint32_t> pending;  // set_ip for an addressless unit
    // Addresses of removed units (a Refresh) that may still be in use: not
    // offered to anyone until the unit is heard again, or for a while.
    struct Held {
        uint32_t ip = 0;
        Clock::time_point until;
    };
    std::map<std::string, Held> held;
    // Kept as the table, the leases and the held addresses change, so that a
    // BOOTP request costs a few lookups however many units are listed: a
    // host sending many of them must not keep this thread from its probes.
    //   every address a unit has, a lease names or is held, with how many do;
    std::map<uint32_t, unsigned> inUse;
    //   the units without an address, the one heard longest ago first;
    std::set<std::pair<Clock::time_point, std::string>> addressless;
    //   the held addresses, the first to come free first.
    std::set<std::pair<Clock::time_point, std::string>> heldUntil;
    Adapter::BootpStatus bootpStatus = Adapter::BootpStatus::Off;
    std::string bootpError;
    BootpBindError bootpFailure;
    uint16_t bootpBoundPort = 0;
    bool unitLimitReached = false;

    std::mutex threadMu;  // start/stop
    std::thread thread;
    std::atomic<bool> stopFlag{false};
    // Lives as long as the core, so a wake from another thread never writes
    // to a descriptor that start or stop is replacing.
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    ~AdapterCore()
    {
        stop();
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    bool debugOn() const { return debug && debug->load(); }

    template <typename... A>
    void log(const char* fmt, A... args) const
    {
        if (!debugOn())
            return;
        std::fprintf(stderr, "disco[%s]: ", iface.name.c_str());
        if constexpr (sizeof...(A) == 0)
            std::fputs(fmt, stderr);
        else
            std::fprintf(stderr, fmt, args...);
        std::fputc('\n', stderr);
    }

    wire::Net net() const { return {iface.ip, iface.mask, iface.broadcast}; }

    // ---- the table, leases and held addresses with their indexes (mu held)

    void use(uint32_t ip)
    {
        if (ip)
            ++inUse[ip];
    }
    void release(uint32_t ip)
    {
        if (!ip)
            return;
        auto it = inUse.find(ip);
        if (it != inUse.end() && --it->second == 0)
            inUse.erase(it);
    }
    // A unit was heard, at `ip` (0: without an address).
    void heard(Table::iterator it, uint32_t ip, Clock::time_point when)
    {
        Entry& e = it->second;
        if (e.ip == 0)
            addressless.erase({e.lastHeard, it->first});
        release(e.ip);
        e.ip = ip;
        e.lastHeard = when;
        use(ip);
        if (ip == 0)
            addressless.insert({when, it->first});
    }
    void eraseUnit(Table::iterator it)
    {
        if (it->second.ip == 0)
            addressless.erase({it->second.lastHeard, it->first});
        release(it->second.ip);
        table.erase(it);
    }
    void setLease(const std::string& mac, uint32_t ip)
    {
        auto [it, fresh] = leases.try_emplace(mac, ip);
        if (!fresh) {
            release(it->second);
            it->second = ip;
        }
        use(ip);
    }
    void eraseLease(const std::string& mac)
    {
        if (auto it = leases.find(mac); it != leases.end()) {
            release(it->second);
            leases.erase(it);
        }
    }
    void setHeld(const std::string& mac, uint32_t ip, Clock::time_point until)
    {
        eraseHeld(mac);
        held[mac] = {ip, until};
        heldUntil.insert({until, mac});
        use(ip);
    }
    void eraseHeld(const std::string& mac)
    {
        auto it = held.find(mac);
        if (it == held.end())
            return;
        heldUntil.erase({it->second.until, mac});
        release(it->second.ip);
        held.erase(it);
    }
    void expireHeld(Clock::time_point t)
    {
        while (!heldUntil.empty() && heldUntil.begin()->first <= t) {
            const std::string mac = heldUntil.begin()->second;
            eraseHeld(mac);
        }
    }

    // From a thread other than the discovery thread.
    InterfaceInfo ifaceCopy() const
    {
        std::lock_guard l(mu);
        return iface;
    }

    // Reads the interface's addresses again (all 0 when it has gone); true
    // when they changed. Called by the discovery thread, or by others only
    // while it does not run.
    bool refreshInterface()
    {
        if (!source)
            return false;
        InterfaceInfo now;
        bool seen = false;
        for (const auto& i : source())
            if (i.name == iface.name) {
                now = i;
                seen = true;
                break;
            }
        std::lock_guard l(mu);
        if (!seen) {
            now = iface;
            now.ip = now.mask = now.broadcast = 0;
        }
        if (now.ip == iface.ip && now.mask == iface.mask && now.broadcast == iface.broadcast &&
            now.index == iface.index)
            return false;
        iface.ip = now.ip;
        iface.mask = now.mask;
        iface.broadcast = now.broadcast;
        iface.index = now.index;
        return true;
    }

    // The probe socket, bound to the adapter's address so the probe leaves
    // by this adapter and the answers come back to it; -1 on failure.
    int openProbe(uint32_t ip) const
    {
        Fd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (probe.fd < 0)
            return -1;
        int on = 1;
        ::setsockopt(probe.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        // Every unit answers the same broadcast at once; room for a few hundred
        // answers (the kernel caps this at its own limit).
        int rcvbuf = 1 << 20;
        ::setsockopt(probe.fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in local = sockAddr(ip, 0);
        if (::bind(probe.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::fprintf(stderr, "disco[%s]: cannot bind %s: %s\n", iface.name.c_str(),
                         wire::formatDotted(ip).c_str(), std::strerror(errno));
            return -1;
        }
        return probe.release();
    }

    void wake() const
    {
        if (wakeFd >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
        }
    }

    void stop()
    {
        std::lock_guard tl(threadMu);
        stopLocked();
    }

    void stopLocked()
    {
        if (thread.joinable()) {
            stopFlag = true;
            wake();
            thread.join();
        }
        std::lock_guard l(mu);
        bootpStatus = Adapter::BootpStatus::Off;
        bootpBoundPort = 0;
    }

    // Binds the BOOTP server port, or says why it cannot. The wildcard
    // address, because requests from units without an address arrive as
    // broadcasts; the interface is checked per datagram.
    int openBootp()
    {
        BootpBindError err;
        Fd s(bindBootpServerPort(cfg.bootpServerPort, cfg.bootpHelper, &err));
        std::lock_guard l(mu);
        bootpFailure = err;
        if (s.fd < 0) {
            bootpStatus = Adapter::BootpStatus::Unavailable;
            bootpError = "BOOTP server port " + std::to_string(cfg.bootpServerPort) +
                         " cannot be bound: " + err.text;
            bootpBoundPort = 0;
            std::fprintf(stderr, "disco[%s]: %s; automatic address assignment is off\n",
                         iface.name.c_str(), bootpError.c_str());
            return -1;
        }
        sockaddr_in bound{};
        socklen_t bl = sizeof bound;
        ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&bound), &bl);
        bootpBoundPort = ntohs(bound.sin_port);
        bootpStatus = Adapter::BootpStatus::Serving;
        bootpError.clear();
        return s.release();
    }

    // Datagrams handled per socket before the loop looks at its probe
    // schedule again: a host sending without pause must not starve it.
    static constexpr int kBatch = 64;

    void handleProbeAnswers(int fd, int32_t idLow, int32_t idHigh)
    {
        uint8_t buf[2048];
        for (int batch = 0; batch < kBatch; ++batch) {
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC,
                                         reinterpret_cast<sockaddr*>(&from), &fl);
            if (n < 0)
                return;
            const uint32_t src = ntohl(from.sin_addr.s_addr);
            if (size_t(n) > sizeof buf) {
                log("dropped an oversized datagram from %s", wire::formatDotted(src).c_str());
                continue;
            }
            std::string why;
            const auto a = wire::acceptProbeAnswer(buf, size_t(n), src, net(), cfg.community,
                                                   idLow, idHigh, &why);
            if (!a) {
                log("ignored an answer from %s: %s", wire::formatDotted(src).c_str(), why.c_str());
                continue;
            }
            std::lock_guard l(mu);
            // Any host of the subnet can answer with made-up MACs, and each
            // would become a row with its own thread: the table has a bound.
            if (table.size() >= cfg.maxUnits && !table.count(a->mac)) {
                if (!unitLimitReached)
                    std::fprintf(stderr, "disco[%s]: %zu units listed; answers of further units are ignored\n",
                                 iface.name.c_str(), table.size());
                unitLimitReached = true;
                continue;
            }
            auto [it, fresh] = table.try_emplace(a->mac);
            if (fresh)
                it->second.order = nextOrder++;
            if (!fresh && it->second.ip != src)
                log("%s moved from %s to %s", a->mac.c_str(), wire::formatDotted(it->second.ip).c_str(),
                    wire::formatDotted(src).c_str());
            else if (fresh)
                log("found %s at %s", a->mac.c_str(), wire::formatDotted(src).c_str());
            heard(it, src, now());
            eraseHeld(a->mac);  // its address is taken through the table again
        }
    }

    void handleBootp(int fd)
    {
        uint8_t buf[2048];
        for (int batch = 0; batch < kBatch; ++batch) {
            alignas(cmsghdr) char control[256];
            iovec iov{buf, sizeof buf};
            sockaddr_in from{};
            msghdr mh{};
            mh.msg_name = &from;
            mh.msg_namelen = sizeof from;
            mh.msg_iov = &iov;
            mh.msg_iovlen = 1;
            mh.msg_control = control;
            mh.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(fd, &mh, MSG_DONTWAIT);
            if (n < 0)
                return;
            if (mh.msg_flags & MSG_TRUNC)
                continue;
            unsigned ifindex = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                    ifindex = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_ifindex;
            if (ifindex != iface.index) {
                log("ignored a BOOTP datagram from another interface");
                continue;
            }
            const auto req = wire::parseBootpRequest(buf, size_t(n));
            if (!req) {
                log("ignored a malformed BOOTP datagram");
                continue;
            }
            const std::string mac = wire::macText(req->mac.data());
            if (req->dhcp || req->giaddr != 0 || req->ciaddr != 0) {
                log("ignored a BOOTP request of %s (DHCP, relayed or already addressed)", mac.c_str());
                continue;
            }
            answerBootp(fd, *req, mac);
        }
    }

    // Requests with made-up MACs must not grow the table and the leases
    // without end: units that never took their address are forgotten, with
    // their lease, after a while, and only so many wait at once. mu held.
    static constexpr size_t kMaxAddressless = 256;
    static constexpr auto kForgetAddressless = std::chrono::minutes(10);
    bool roomForAddressless(Clock::time_point now)
    {
        while (!addressless.empty() && now - addressless.begin()->first > kForgetAddressless) {
            const std::string mac = addressless.begin()->second;
            pending.erase(mac);
            eraseLease(mac);
            eraseUnit(table.find(mac));
        }
        return addressless.size() < kMaxAddressless;
    }

    void answerBootp(int fd, const wire::BootpRequest& req, const std::string& mac)
    {
        std::optional<uint32_t> addr;
        {
            std::lock_guard l(mu);
            const auto t = now();
            // The unit is known from now on, without an address until it takes one.
            // The silent ones are forgotten first, so their leases come free.
            const bool room = roomForAddressless(t);
            if (!table.count(mac) && (!room || table.size() >= cfg.maxUnits)) {
                log("ignored a BOOTP request of %s: too many units without an address", mac.c_str());
                return;
            }
            auto [it, fresh] = table.try_emplace(mac);
            if (fresh) {
                it->second.order = nextOrder++;
                log("found %s without an address", mac.c_str());
            }
            heard(it, it->second.ip, t);
            expireHeld(t);

            // Taken: in use by anyone but this unit itself.
            const uint32_t ownIp = it->second.ip;
            const auto ownLease = leases.find(mac);
            const auto ownHeld = held.find(mac);
            auto taken = [&](uint32_t a) {
                const auto u = inUse.find(a);
                if (u == inUse.end())
                    return false;
                unsigned own = (ownIp == a) + (ownLease != leases.end() && ownLease->second == a) +
                               (ownHeld != held.end() && ownHeld->second.ip == a);
                return u->second > own;
            };
            if (auto p = pending.find(mac); p != pending.end()) {
                addr = p->second;
                pending.erase(p);
            } else if (autoAssign) {
                std::optional<uint32_t> previous;
                if (auto le = leases.find(mac); le != leases.end())
                    previous = le->second;
                addr = wire::pickAddressAvoiding(net(), rangeStart, rangeEnd, taken, previous);
                if (!addr)
                    log("no free address in the range for %s", mac.c_str());
            }
            if (addr)
                setLease(mac, *addr);
        }
        if (!addr)
            return;
        const auto reply = wire::buildBootpReply(req, *addr, iface.ip, iface.mask);
        // To the adapter's own broadcast address: the unit has no address yet,
        // and the limited broadcast would leave by whichever interface routes it.
        sockaddr_in to = sockAddr(iface.broadcast, cfg.bootpClientPort);
        ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        log("offered %s to %s", wire::formatDotted(*addr).c_str(), mac.c_str());
    }

    void run(int probeFd, int bootpFd, bool bootpTried)
    {
        pthread_setname_np(pthread_self(), "disco");
        Fd probe(probeFd), bootp(bootpFd);
        std::mt19937 rng{std::random_device{}()};
        int32_t nextId = int32_t(rng() & 0x3FFFFFFF);
        int32_t firstLive = nextId;
        auto nextProbe = Clock::now();
        auto to = sockAddr(iface.broadcast, cfg.snmpPort);

        while (!stopFlag) {
            bool wantBootp;
            std::chrono::milliseconds period;
            {
                std::lock_guard l(mu);
                wantBootp = autoAssign;
                period = probePeriod;
            }
            if (wantBootp && bootp.fd < 0 && !bootpTried) {
                bootp.reset(openBootp());
                bootpTried = true;
            } else if (!wantBootp && bootp.fd >= 0) {
                bootp.reset();
                bootpTried = false;
                std::lock_guard l(mu);
                bootpStatus = Adapter::BootpStatus::Off;
                bootpBoundPort = 0;
            } else if (!wantBootp) {
                bootpTried = false;
            }

            auto now = Clock::now();
            if (nextProbe > now + period)
                nextProbe = now + period;  // a shorter period applies at once
            if (now >= nextProbe && refreshInterface()) {
                // New addresses: the probe starts again from them.
                log("addresses now %s/%s", wire::formatDotted(iface.ip).c_str(),
                    wire::formatDotted(iface.mask).c_str());
                probe.reset(iface.ip && iface.broadcast ? openProbe(iface.ip) : -1);
                to = sockAddr(iface.broadcast, cfg.snmpPort);
            }
            if (now >= nextProbe && probe.fd < 0) {
                nextProbe = now + period;  // no address for now: wait for one
            } else if (now >= nextProbe) {
                const auto pkt = wire::encodeProbe(cfg.community, nextId);
                ::sendto(probe.fd, pkt.data(), pkt.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
                log("probe %d to %s:%u", nextId, wire::formatDotted(iface.broadcast).c_str(),
                    unsigned(cfg.snmpPort));
                // Answers to the last few probes still count: a slow unit is not lost.
                firstLive = nextId - 3;
                nextId = (nextId + 1) & 0x3FFFFFFF;
                if (nextId < firstLive)
                    firstLive = 0;
                nextProbe = now + period;
            }

            pollfd fds[3] = {{wakeFd, POLLIN, 0}, {probe.fd, POLLIN, 0}, {bootp.fd, POLLIN, 0}};
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextProbe - now);
            const int timeout = int(std::clamp<long long>(wait.count() + 1, 1, 60000));
            // A missing probe socket (no address) is skipped by poll.
            const int r = ::poll(fds, bootp.fd >= 0 ? 3 : 2, timeout);
            if (r < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] auto n = ::read(wakeFd, &v, sizeof v);
            }
            if (fds[1].revents & POLLIN)
                handleProbeAnswers(probe.fd, firstLive, nextId - 1);
            if (bootp.fd >= 0 && (fds[2].revents & POLLIN))
                handleBootp(bootp.fd);
        }
    }

    HRESULT start()
    {
        std::lock_guard tl(threadMu);
        stopLocked();
        bool autoOn;
        {
            std::lock_guard l(mu);
            if (!enabled)
                return E_UNEXPECTED;
            autoOn = autoAssign;
        }
        refreshInterface();
        if (iface.ip == 0 || iface.mask == 0 || iface.broadcast == 0)
            return E_FAIL;
        Fd probe(openProbe(iface.ip));
        if (probe.fd < 0)
            return E_FAIL;
        if (wakeFd < 0)
            return E_FAIL;
        const int bootpFd = autoOn ? openBootp() : -1;
        uint64_t stale;
        while (::read(wakeFd, &stale, sizeof stale) > 0) {
        }
        stopFlag = false;
        {
            std::lock_guard l(mu);
            unitLimitReached = false;
        }
        const int pfd = probe.release();
        // A port that could not be bound at start is not tried again until
        // auto-assign is switched off and on, so the failure is said once.
        log("started on %s/%s, SNMP port %u", wire::formatDotted(iface.ip).c_str(),
            wire::formatDotted(iface.mask).c_str(), unsigned(cfg.snmpPort));
        try {
            thread = std::thread([this, pfd, bootpFd, autoOn] { run(pfd, bootpFd, autoOn); });
        } catch (...) {
            // No thread to be had: nothing is left open or said to be served.
            ::close(pfd);
            if (bootpFd >= 0)
                ::close(bootpFd);
            std::lock_guard l(mu);
            bootpStatus = Adapter::BootpStatus::Off;
            bootpBoundPort = 0;
            throw;
        }
        return S_OK;
    }

    // SNMP SET of our current-address object, sent to the unit's current
    // address. The unit moves at once and forgets it at its next restart; the
    // stored static address is not touched.
    HRESULT setAddressBySnmp(uint32_t current, uint32_t wanted)
    {
        static const wire::Oid currentAddress = {1, 3, 6, 1, 3, 9999, 0, 3, 0};
        std::chrono::milliseconds timeout;
        {
            std::lock_guard l(mu);
            timeout = requestTimeout;
        }
        Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (s.fd < 0)
            return E_FAIL;
        sockaddr_in local = sockAddr(ifaceCopy().ip, 0);
        if (::bind(s.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return E_FAIL;
        std::mt19937 rng{std::random_device{}()};
        wire::Message m;
        m.community = cfg.community;
        m.pduType = wire::kSet;
        m.requestId = int32_t(rng() & 0x3FFFFFFF);
        wire::Value v;
        v.type = wire::kIpAddress;
        v.octets = {char(wanted >> 24), char(wanted >> 16), char(wanted >> 8), char(wanted)};
        m.varbinds.emplace_back(currentAddress, v);
        const auto pkt = wire::encodeMessage(m);
        const auto to = sockAddr(current, cfg.snmpPort);
        for (int attempt = 0; attempt < 3; ++attempt) {
            ::sendto(s.fd, pkt.data(), pkt.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            const auto deadline = Clock::now() + timeout;
            while (true) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0)
                    break;
                pollfd p{s.fd, POLLIN, 0};
                if (::poll(&p, 1, int(left.count())) <= 0)
                    continue;
                uint8_t buf[2048];
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                const ssize_t n = ::recvfrom(s.fd, buf, sizeof buf, MSG_TRUNC,
                                             reinterpret_cast<sockaddr*>(&from), &fl);
                if (n <= 0 || size_t(n) > sizeof buf || ntohl(from.sin_addr.s_addr) != current)
                    continue;
                const auto r = wire::decodeMessage(buf, size_t(n));
                if (!r || r->pduType != wire::kResponse || r->requestId != m.requestId ||
                    r->community != cfg.community)
                    continue;
                log("set_ip %s -> %s: error status %lld", wire::formatDotted(current).c_str(),
                    wire::formatDotted(wanted).c_str(), static_cast<long long>(r->errorStatus));
                return r->errorStatus == 0 ? S_OK : E_FAIL;
            }
        }
        log("set_ip %s: no answer", wire::formatDotted(current).c_str());
        return E_FAIL;
    }
};

// ------------------------------------------------------------------ Device

HRESULT Device::get_valid(uint8_t* out) const
{
    if (!out)
        return E_POINTER;
    *out = (snap_ && index_ < snap_->entries.size()) ? 1 : 0;
    return S_OK;
}

HRESULT Device::get_ip(std::string* out) const
{
    if (!out)
        return E_POINTER;
    if (!snap_ || index_ >= snap_->entries.size())
        return E_UNEXPECTED;
    *out = wire::formatDotted(snap_->entries[index_].ip);
    return S_OK;
}

HRESULT Device::get_mac(std::string* out) const
{
    if (!out)
        return E_POINTER;
    if (!snap_ || index_ >= snap_->entries.size())
        return E_UNEXPECTED;
    *out = snap_->entries[index_].mac;
    return S_OK;
}

HRESULT Device::get_age(long* out) const
{
    if (!out)
        return E_POINTER;
    if (!snap_ || index_ >= snap_->entries.size())
        return E_UNEXPECTED;
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
        snap_->now() - snap_->entries[index_].lastHeard);
    *out = long(std::max<long long>(0, age.count()));
    return S_OK;
}

HRESULT Device::set_ip(const std::string& dotted)
{
    if (!snap_ || index_ >= snap_->entries.size())
        return E_UNEXPECTED;
    const auto wanted = wire::parseDotted(dotted, true);
    if (!wanted)
        return E_INVALIDARG;
    auto core = core_.lock();
    if (!core)
        return E_UNEXPECTED;
    const std::string& mac = snap_->entries[index_].mac;
    uint32_t current;
    {
        std::lock_guard l(core->mu);
        auto it = core->table.find(mac);
        current = it != core->table.end() ? it->second.ip : snap_->entries[index_].ip;
        if (current == 0) {
            // Only the BOOTP server can reach a unit without an address.
            if (core->bootpStatus != Adapter::BootpStatus::Serving)
                return E_FAIL;
            core->pending[mac] = *wanted;
            core->log("%s will be offered %s", mac.c_str(), dotted.c_str());
            return S_OK;
        }
    }
    return core->setAddressBySnmp(current, *wanted);
}

// ------------------------------------------------------------------ Adapter

Adapter::Adapter() : core_(std::make_shared<AdapterCore>()) {}

Adapter::Adapter(InterfaceInfo iface, Config cfg, std::shared_ptr<std::atomic<bool>> debug,
                 InterfaceSource source)
    : core_(std::make_shared<AdapterCore>())
{
    core_->iface = std::move(iface);
    core_->source = std::move(source);
    if (cfg.clock)
        core_->now = cfg.clock;
    core_->cfg = std::move(cfg);
    core_->debug = std::move(debug);
}

Adapter::~Adapter()
{
    core_->stop();
}

std::string Adapter::name() const { return core_->iface.name; }

HRESULT Adapter::set_auto_assign(uint8_t on)
{
    {
        std::lock_guard l(core_->mu);
        core_->autoAssign = on != 0;
    }
    core_->wake();
    return S_OK;
}

HRESULT Adapter::set_enabled(long on)
{
    {
        std::lock_guard l(core_->mu);
        core_->enabled = on != 0;
    }
    if (!on)
        core_->stop();
    return S_OK;
}

// The addresses as they are now: a running discovery keeps them current,
// otherwise they are read again here.
InterfaceInfo Adapter::current() const
{
    std::lock_guard tl(core_->threadMu);
    if (!core_->thread.joinable())
        core_->refreshInterface();
    return core_->ifaceCopy();
}

HRESULT Adapter::get_ip(std::string* out) const
{
    if (!out)
        return E_POINTER;
    *out = wire::formatDotted(current().ip);
    return S_OK;
}

HRESULT Adapter::get_ip_subnet(std::string* out) const
{
    if (!out)
        return E_POINTER;
    const InterfaceInfo i = current();
    *out = wire::formatDotted(i.ip ? i.mask : 0);
    return S_OK;
}

HRESULT Adapter::set_ip_start(const std::string& dotted)
{
    const auto v = wire::parseDotted(dotted, true);
    if (!v)
        return E_INVALIDARG;
    std::lock_guard l(core_->mu);
    core_->rangeStart = *v;
    return S_OK;
}

HRESULT Adapter::set_ip_end(const std::string& dotted)
{
    const auto v = wire::parseDotted(dotted, true);
    if (!v)
        return E_INVALIDARG;
    std::lock_guard l(core_->mu);
    core_->rangeEnd = *v;
    return S_OK;
}

HRESULT Adapter::get_ip_start_default(std::string* out) const
{
    if (!out)
        return E_POINTER;
    const InterfaceInfo i = current();
    *out = wire::formatDotted(wire::defaultRange({i.ip, i.mask, i.broadcast}).first);
    return S_OK;
}

HRESULT Adapter::get_ip_end_default(std::string* out) const
{
    if (!out)
        return E_POINTER;
    const InterfaceInfo i = current();
    *out = wire::formatDotted(wire::defaultRange({i.ip, i.mask, i.broadcast}).second);
    return S_OK;
}

HRESULT Adapter::start()
{
    return core_->start();
}

HRESULT Adapter::device_first(Device* out)
{
    if (!out)
        return E_POINTER;
    auto snap = std::make_shared<DeviceSnapshot>();
    snap->now = core_->now;
    {
        std::lock_guard l(core_->mu);
        std::vector<std::pair<uint64_t, DeviceSnapshot::Entry>> rows;
        for (const auto& [mac, e] : core_->table)
            rows.push_back({e.order, {mac, e.ip, e.lastHeard}});
        std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
        for (auto& r : rows)
            snap->entries.push_back(std::move(r.second));
    }
    out->snap_ = std::move(snap);
    out->index_ = 0;
    out->core_ = core_;
    return S_OK;
}

HRESULT Adapter::device_next(const Device& prev, Device* out)
{
    if (!out)
        return E_POINTER;
    if (!prev.snap_ || prev.index_ >= prev.snap_->entries.size())
        return E_UNEXPECTED;
    Device next;
    next.snap_ = prev.snap_;
    next.index_ = prev.index_ + 1;
    next.core_ = prev.core_;
    *out = std::move(next);
    return S_OK;
}

HRESULT Adapter::device_remove(const std::string& mac)
{
    const auto m = wire::normaliseMac(mac);
    if (!m)
        return E_INVALIDARG;
    std::lock_guard l(core_->mu);
    // Its lease goes back to the range, or a Refresh could use it up for good.
    // A unit that has an address may still use it, though, and is heard again
    // at the next probe: till then its address is held, so the next unit that
    // asks is not offered the same one.
    const auto now = core_->now();
    core_->expireHeld(now);
    if (auto t = core_->table.find(*m); t != core_->table.end()) {
        if (t->second.ip != 0) {
            const auto hold = std::max<Clock::duration>(5s, 3 * core_->probePeriod);
            core_->setHeld(*m, t->second.ip, now + hold);
        }
        core_->eraseUnit(t);
    }
    core_->pending.erase(*m);
    core_->eraseLease(*m);
    return S_OK;
}

void Adapter::set_probe_period(std::chrono::milliseconds p)
{
    {
        std::lock_guard l(core_->mu);
        core_->probePeriod = std::max(p, std::chrono::milliseconds(10));
    }
    core_->wake();
}

void Adapter::set_request_timeout(std::chrono::milliseconds t)
{
    std::lock_guard l(core_->mu);
    core_->requestTimeout = std::max(t, std::chrono::milliseconds(1));
}

Adapter::BootpStatus Adapter::bootp_status() const
{
    std::lock_guard l(core_->mu);
    return core_->bootpStatus;
}

std::string Adapter::bootp_error() const
{
    std::lock_guard l(core_->mu);
    return core_->bootpError;
}

BootpBindError Adapter::bootp_failure() const
{
    std::lock_guard l(core_->mu);
    return core_->bootpFailure;
}

uint16_t Adapter::bootp_port() const
{
    std::lock_guard l(core_->mu);
    return core_->bootpBoundPort;
}

bool Adapter::unit_limit_reached() const
{
    std::lock_guard l(core_->mu);
    return core_->unitLimitReached;
}

size_t Adapter::unit_limit() const
{
    return core_->cfg.maxUnits;  // fixed at construction
}

void Adapter::set_clock(ClockFn now)
{
    core_->now = std::move(now);
}

bool Adapter::running() const
{
    std::lock_guard tl(core_->threadMu);
    return core_->thread.joinable();
}

// ------------------------------------------------------------------ Manager

Manager::Manager() : Manager(configFromSettings()) {}

Manager::Manager(Config cfg, InterfaceSource source)
    : cfg_(std::move(cfg)),
      source_(std::move(source)),
      debug_(std::make_shared<std::atomic<bool>>(false))
{
}

HRESULT Manager::get_adapter_names(StringVector* out) const
{
    if (!out)
        return E_POINTER;
    std::vector<std::string> names;
    for (const auto& i : source_())
        names.push_back(i.name);
    *out = StringVector(std::move(names));
    return S_OK;
}

HRESULT Manager::adapter_get(const std::string& name, std::shared_ptr<Adapter>* out)
{
    if (!out)
        return E_POINTER;
    // Only an adapter the machine has now, even when someone still holds its
    // object: one unplugged since is not handed out.
    const auto now = source_();
    const auto listed = std::find_if(now.begin(), now.end(), [&](const InterfaceInfo& i) { return i.name == name; });
    if (listed == now.end())
        return E_INVALIDARG;
    for (auto it = adapters_.begin(); it != adapters_.end();) {
        if (auto a = it->second.lock()) {
            if (it->first == name) {
                *out = a;
                return S_OK;
            }
            ++it;
        } else {
            it = adapters_.erase(it);
        }
    }
    auto a = std::make_shared<Adapter>(*listed, cfg_, debug_, source_);
    adapters_.emplace_back(name, a);
    *out = std::move(a);
    return S_OK;
}

HRESULT Manager::set_debug()
{
    debug_->store(true);
    std::fprintf(stderr, "disco: debug log on (SNMP port %u, BOOTP ports %u/%u)\n",
                 unsigned(cfg_.snmpPort), unsigned(cfg_.bootpServerPort),
                 unsigned(cfg_.bootpClientPort));
    return S_OK;
}

}  // namespace discovery
