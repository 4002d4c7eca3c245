// Binds the BOOTP server port as the program does (directly, else through the
// helper named on the command line) and prints the port it got.
#include "discovery.h"

#include <cstdio>

#include <netinet/in.h>
#include <sys/socket.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    discovery::BootpBindError err;
    const int fd = discovery::bindBootpServerPort(67, argv[1], &err);
    if (fd < 0) {
        std::printf("%s\n", err.text.c_str());
        return 1;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    std::printf("bound %u\n", unsigned(ntohs(sa.sin_port)));
    return 0;
}
