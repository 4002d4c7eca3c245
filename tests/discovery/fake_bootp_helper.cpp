// Stands in for the BOOTP helper where the real one would succeed (a test run
// as root): it hands back the errno its name asks for, as the real helper
// does when its bind fails. Names ending "-eacces" or "-eaddrinuse"; one
// ending "-hang" answers nothing for a minute.
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

int main(int, char** argv)
{
    const char* name = argv[0];
    const size_t n = std::strlen(name);
    auto endsWith = [&](const char* tail) {
        const size_t t = std::strlen(tail);
        return n >= t && std::strcmp(name + n - t, tail) == 0;
    };
    if (endsWith("-hang")) {
        ::sleep(60);
        return 1;
    }
    int err = endsWith("-eaddrinuse") ? EADDRINUSE : endsWith("-eacces") ? EACCES : EIO;
    iovec iov{&err, sizeof err};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    return ::sendmsg(3, &mh, MSG_NOSIGNAL) >= 0 ? 1 : 2;
}
