// Demo silence that a test can see. cnsim binds each unit's own address, so
// a demo panel that wrongly sent to 0.0.0.0 (on Linux: the local host) would
// reach no unit and no journal. This listener sits at the test's SNMP port on
// 127.0.0.1, where such a datagram lands, and on the wildcard, where any other
// local address without a unit lands, and counts every datagram that arrives.
// Make it after the units at its port: cnsim shares a unit's port with the
// wildcard once the unit is bound, but a unit bound later would find the port
// taken.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace halvane::test {

class SilenceListener {
public:
    explicit SilenceListener(uint16_t port) {
        // Alone at 127.0.0.1 (never beside a unit there), then shared like
        // the units' sockets, which still get their own datagrams beside the
        // wildcard; a simulator that serves the wildcard itself keeps it.
        if (open(INADDR_LOOPBACK, port, false))
            share(fds_.back());
        wildcard_ = open(INADDR_ANY, port, true);
    }
    ~SilenceListener() {
        for (int fd : fds_)
            ::close(fd);
    }
    SilenceListener(const SilenceListener&) = delete;
    SilenceListener& operator=(const SilenceListener&) = delete;

    // On 127.0.0.1 and the wildcard both.
    bool Listening() const { return fds_.size() == 2; }
    bool OnWildcard() const { return wildcard_; }
    // Every datagram that has arrived so far.
    int Count() {
        char buf[2048];
        for (int fd : fds_)
            while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0)
                ++count_;
        return count_;
    }

private:
    bool open(uint32_t address, uint16_t port, bool shared) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (shared)
            share(fd);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd);
            return false;
        }
        fds_.push_back(fd);
        return true;
    }
    static void share(int fd) {
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    std::vector<int> fds_;
    bool wildcard_ = false;
    int count_ = 0;
};

}  // namespace halvane::test
