// halvane-bootp-helper: binds the BOOTP server port and hands the socket to
// the program that started it, so that only this small program needs the
// right to bind a port below 1024:
//     setcap cap_net_bind_service=+ep halvane-bootp-helper
// It takes no arguments and binds nothing but UDP port 67 on the wildcard
// address; the socket goes back over descriptor 3, a Unix socket the caller
// passed in. On failure the errno value goes back instead. Exit status: 0
// handed over, 1 bind failed, 2 misused.
#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kChannel = 3;

bool send(int fd, int err)
{
    char byte = 0;
    iovec iov{&byte, 1};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&mh);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    } else {
        iov = {&err, sizeof err};
    }
    return ::sendmsg(kChannel, &mh, MSG_NOSIGNAL) >= 0;
}

}  // namespace

int main(int argc, char**)
{
    struct stat st {};
    if (argc != 1 || ::fstat(kChannel, &st) != 0 || !S_ISSOCK(st.st_mode))
        return 2;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        send(-1, errno);
        return 1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(67);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        send(-1, errno);
        return 1;
    }
    return send(s, 0) ? 0 : 1;
}
