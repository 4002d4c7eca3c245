// Demo silence that a test can see. cnsim binds each unit's own address, so
// a demo panel that wrongly sent to 0.0.0.0 (on Linux: the local host) would
// reach no unit and no journal. This listener sits at the test's SNMP port on
// 127.0.0.1, where such a datagram lands, and on the wildcard where the port
// is free there, and counts every datagram that arrives.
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
        open(INADDR_LOOPBACK, port);
        // The units of the test hold their own addresses at this port without
        // sharing it, so the wildcard may be refused; 127.0.0.1 never is.
        wildcard_ = open(INADDR_ANY, port);
    }
    ~SilenceListener() {
        for (int fd : fds_)
            ::close(fd);
    }
    SilenceListener(const SilenceListener&) = delete;
    SilenceListener& operator=(const SilenceListener&) = delete;

    bool Listening() const { return !fds_.empty(); }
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
    bool open(uint32_t address, uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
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
    std::vector<int> fds_;
    bool wildcard_ = false;
    int count_ = 0;
};

}  // namespace halvane::test
