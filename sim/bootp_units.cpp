/*
 * Acts as a BOOTP client for simulated units that have a MAC address but no IP address yet. add
 * queues a unit with a random transaction id. start binds the client socket and runs a thread that
 * broadcasts one request per unanswered unit each period and polls for replies. A reply that
 * matches a unit's MAC and xid registers the unit with the Agent at the offered address, records
 * that address under the mutex and wakes waitForAddress through the condition variable. stop, also
 * called by the destructor, wakes the poll through the eventfd, joins the thread and closes both
 * descriptors.
 */
#include "bootp_units.h"

#include "core.h"
#include "models.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace cnsim {

namespace {

// Twelve lowercase hex digits with no separators, used in error messages.
std::string macHex(const std::array<uint8_t, 6>& m) {
    char buf[13];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x%02x%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

// Reads a big-endian 32-bit field, as BOOTP stores them.
uint32_t read32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

struct BootpUnits::Impl {
    Agent& agent;
    BootpOptions opt;
    uint32_t broadcast = 0;

    // Each queued unit keeps its address empty until a matching reply arrives. From then on askAll
    // leaves it out and onReply stops matching it.
    struct Waiting {
        std::string model;
        std::array<uint8_t, 6> mac{};
        uint32_t xid = 0;
        std::optional<std::string> address;
    };
    mutable std::mutex mu;
    mutable std::condition_variable cv;
    std::vector<Waiting> units;

    int sock = -1;
    // An eventfd that stop writes to, so the poll in run returns at once instead of waiting out
    // its timeout.
    int wake = -1;
    uint16_t boundPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> sent{0};
    std::thread thread;

    Impl(Agent& a, BootpOptions o) : agent(a), opt(std::move(o)) {}

    std::vector<uint8_t> request(const Waiting& w) const {
        // 300 bytes of zeros. The fields set below are op, hardware type, hardware address length,
        // xid, flags, client hardware address and the vendor area.
        std::vector<uint8_t> p(300, 0);
        p[0] = 1;  // BOOTREQUEST
        p[1] = 1;  // Ethernet
        p[2] = 6;
        // The xid is written big-endian at offset 4, where onReply reads it back with read32.
        p[4] = uint8_t(w.xid >> 24), p[5] = uint8_t(w.xid >> 16), p[6] = uint8_t(w.xid >> 8), p[7] = uint8_t(w.xid);
        p[10] = 0x80;  // broadcast flag: no address to answer to yet
        std::memcpy(&p[28], w.mac.data(), 6);
        const uint8_t cookie[] = {0x63, 0x82, 0x53, 0x63, 0xFF};  // RFC 1497 vendor area, no options
        std::memcpy(&p[236], cookie, sizeof cookie);
        return p;
    }

    void askAll() {
        std::vector<std::vector<uint8_t>> out;
        {
            std::lock_guard lk(mu);
            for (const auto& w : units)
                if (!w.address) out.push_back(request(w));
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(broadcast);
        to.sin_port = htons(opt.serverPort);
        for (const auto& p : out) {
            ::sendto(sock, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ++sent;
        }
    }

    void onReply(const uint8_t* p, size_t n) {
        // Accepts only BOOTREPLY replies for Ethernet with six-byte hardware addresses that are
        // long enough to hold the fixed fields.
        if (n < 236 || p[0] != 2 || p[1] != 1 || p[2] != 6) return;
        const uint32_t xid = read32(p + 4);
        const uint32_t yiaddr = read32(p + 16);
        // An offered address of zero or all ones is not usable as a unit address.
        if (yiaddr == 0 || yiaddr == 0xFFFFFFFFu) return;
        std::array<uint8_t, 6> mac;
        std::memcpy(mac.data(), p + 28, 6);
        std::string model;
        {
            std::lock_guard lk(mu);
            // Matching needs both the MAC and the xid, and only a unit that is still waiting; a
            // repeated reply finds nothing.
            auto it = std::find_if(units.begin(), units.end(),
                                   [&](const Waiting& w) { return w.mac == mac && w.xid == xid && !w.address; });
            if (it == units.end()) return;
            model = it->model;
        }
        const std::string addr = detail::ipv4ToString(yiaddr);
        try {
            // The unit keeps the MAC it asked with, from its first answer: a
            // probe between the two would list a unit that never was.
            agent.addUnit(model, addr, mac);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cnsim: %s cannot take %s: %s\n", macHex(mac).c_str(), addr.c_str(), e.what());
            return;
        }
        {
            std::lock_guard lk(mu);
            // Every entry with this MAC gets the address, not only the matched one.
            for (auto& w : units)
                if (w.mac == mac) w.address = addr;
        }
        cv.notify_all();
    }

    void run() {
        auto next = std::chrono::steady_clock::now();
        uint8_t buf[1500];
        // Each loop sends when the period is due and then polls the socket and the eventfd until
        // the next send time.
        while (!stopping) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= next) {
                askAll();
                next = now + opt.period;
            }
            pollfd fds[2] = {{sock, POLLIN, 0}, {wake, POLLIN, 0}};
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
            // The timeout is at least 1 ms, so a send time that has just passed does not spin.
            // EINTR retries, and any other poll error ends the thread.
            if (::poll(fds, 2, int(std::max<long long>(1, ms))) < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) {
                // MSG_DONTWAIT keeps a spurious readiness from blocking the loop. Datagrams above
                // 1500 bytes are cut short.
                const ssize_t n = ::recv(sock, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) onReply(buf, size_t(n));
            }
        }
    }
};

BootpUnits::BootpUnits(Agent& agent, BootpOptions o) : d(std::make_unique<Impl>(agent, std::move(o))) {
    auto b = detail::parseIpv4(d->opt.broadcast);
    // The broadcast text is checked here, so a bad address fails at construction and not later
    // inside the thread.
    if (!b) throw std::invalid_argument("cnsim: bad BOOTP broadcast address \"" + d->opt.broadcast + "\"");
    d->broadcast = *b;
}

BootpUnits::~BootpUnits() { stop(); }

std::optional<std::array<uint8_t, 6>> BootpUnits::parseMac(const std::string& text) {
    std::string hex;
    for (char c : text) {
        // A ':' or '-' is allowed only after a whole, non-empty set of hex pairs, so "00:1a:..."
        // and "001a2b3c4d5e" pass while "0:1a..." fails.
        if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
        else if ((c == ':' || c == '-') && hex.size() % 2 == 0 && !hex.empty()) continue;
        else return std::nullopt;
    }
    if (hex.size() != 12) return std::nullopt;
    std::array<uint8_t, 6> mac{};
    // Every pair is known to be hex by now, so stoul cannot fail.
    for (int i = 0; i < 6; ++i) mac[i] = uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return mac;
}

void BootpUnits::add(const std::string& model, const std::string& mac) {
    if (!findModel(model)) throw std::invalid_argument("cnsim: unknown model \"" + model + "\"");
    auto m = parseMac(mac);
    if (!m) throw std::invalid_argument("cnsim: bad MAC address \"" + mac + "\"");
    // One generator seeded once is shared by every instance; each unit draws a random xid when it
    // is added.
    static std::mt19937 rng{std::random_device{}()};
    std::lock_guard lk(d->mu);
    d->units.push_back({model, *m, uint32_t(rng()), std::nullopt});
}

void BootpUnits::start() {
    // A second start while the thread runs does nothing.
    if (d->thread.joinable()) return;
    d->sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (d->sock < 0) throw std::runtime_error(std::string("cnsim: BOOTP socket: ") + std::strerror(errno));
    int on = 1;
    ::setsockopt(d->sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(d->sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(d->opt.clientPort);
    if (::bind(d->sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        const int e = errno;
        ::close(d->sock);
        d->sock = -1;
        throw std::runtime_error("cnsim: cannot bind BOOTP client port " + std::to_string(d->opt.clientPort) +
                                 ": " + std::strerror(e));
    }
    socklen_t l = sizeof sa;
    ::getsockname(d->sock, reinterpret_cast<sockaddr*>(&sa), &l);
    // getsockname gives the port actually bound, which differs from clientPort when the configured
    // port is 0.
    d->boundPort = ntohs(sa.sin_port);
    d->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    d->stopping = false;
    // Every field the thread uses is set before it starts.
    d->thread = std::thread([this] { d->run(); });
}

void BootpUnits::stop() {
    if (d->thread.joinable()) {
        // The flag is set before the eventfd write, so the woken loop sees it and exits.
        d->stopping = true;
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(d->wake, &one, sizeof one);
        d->thread.join();
    }
    if (d->sock >= 0) ::close(d->sock);
    if (d->wake >= 0) ::close(d->wake);
    d->sock = d->wake = -1;
}

// Returns the bound port after start and the configured one before it.
uint16_t BootpUnits::clientPort() const { return d->boundPort ? d->boundPort : d->opt.clientPort; }

std::optional<std::string> BootpUnits::addressOf(const std::string& mac) const {
    auto m = parseMac(mac);
    if (!m) return std::nullopt;
    std::lock_guard lk(d->mu);
    for (const auto& w : d->units)
        if (w.mac == *m) return w.address;
    return std::nullopt;
}

bool BootpUnits::waitForAddress(const std::string& mac, std::chrono::milliseconds timeout) const {
    auto m = parseMac(mac);
    if (!m) return false;
    std::unique_lock lk(d->mu);
    // The predicate is checked under the mutex, both before waiting and after each notify_all from
    // onReply, so an address that arrived earlier returns true at once.
    return d->cv.wait_for(lk, timeout, [&] {
        for (const auto& w : d->units)
            if (w.mac == *m && w.address) return true;
        return false;
    });
}

uint64_t BootpUnits::requestsSent() const { return d->sent; }

}  // namespace cnsim
