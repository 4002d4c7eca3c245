/*
 * Binds a UDP server port for BOOTP. It tries a direct bind first, and only on an EACCES refusal
 * for port 67 does it run a helper program, which hands back a bound socket over a Unix socket
 * pair. bindBootpServerPort picks the path and fills a BootpBindError with the cause, the errno
 * text and, where the helper cannot be run, the group that owns it. On success the socket is made
 * non-blocking, with broadcast and per-datagram interface info on.
 */
#include "discovery.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace discovery {

namespace {

// Listens on every IPv4 address. On failure the socket is closed, errno goes to *error, and -1 is
// returned.
int bindDirectly(uint16_t port, int* error)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *error = errno;
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        *error = errno;
        ::close(s);
        return -1;
    }
    return s;
}

// Runs the helper with one end of a socket pair as its descriptor 3 and
// takes the bound socket (or the helper's errno) from the other end.
int bindThroughHelper(const std::string& helper, int* error, std::string* why)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = errno;
        return -1;
    }
    // dup2 onto itself would keep close-on-exec set.
    if (pair[1] == 3) {
        // F_DUPFD_CLOEXEC takes the lowest free descriptor from 4 up, so the child's dup2 onto 3
        // is a real copy that clears close-on-exec.
        const int moved = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 4);
        ::close(pair[1]);
        pair[1] = moved;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pair[1], 3);
    char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    // The helper gets an empty environment. posix_spawn returns its error number instead of
    // setting errno, so rc is what goes to *error.
    const int rc = ::posix_spawn(&pid, helper.c_str(), &fa, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pair[1]);
    if (rc != 0) {
        ::close(pair[0]);
        *error = rc;
        *why = "cannot start " + helper;
        return -1;
    }

    int fd = -1;
    int helperErr = 0;
    iovec iov{&helperErr, sizeof helperErr};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    // The helper does one bind and ends; a hung one must not hold the caller.
    pollfd p{pair[0], POLLIN, 0};
    ssize_t n = -1;
    if (::poll(&p, 1, 5000) == 1)
        n = ::recvmsg(pair[0], &mh, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    ::close(pair[0]);
    // This loop only runs when a message arrived. The last SCM_RIGHTS descriptor found is the one
    // kept.
    for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&mh) : nullptr; c; c = CMSG_NXTHDR(&mh, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    // n <= 0 covers a timeout, a hang-up with no data, or a receive error. The helper is killed in
    // case it still runs, and it is reaped in every case.
    if (n <= 0)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (fd >= 0)
        return fd;
    *error = n == ssize_t(sizeof helperErr) && helperErr > 0 ? helperErr : EIO;
    *why = helper + (n > 0 ? " could not bind it" : " handed nothing over");
    return -1;
}

}  // namespace

std::string bootpHelperGroup()
{
    return HALVANE_BOOTP_GROUP;
}

int bindBootpServerPort(uint16_t port, const std::string& helper, BootpBindError* err)
{
    int error = 0;
    std::string why;
    BootpFailure cause = BootpFailure::Other;
    std::string groupName;
    int fd = bindDirectly(port, &error);
    // Only a permission refusal leads on to the helper. Other errors go straight to the report.
    if (fd < 0 && error == EACCES) {
        cause = BootpFailure::NoRight;
        struct stat st {};
        // The helper binds port 67 alone; it is installed for the members of
        // one group, so a helper we may not run says who may.
        if (port == 67 && !helper.empty() && ::stat(helper.c_str(), &st) == 0) {
            if (::access(helper.c_str(), X_OK) != 0) {
                cause = BootpFailure::NotInGroup;
                if (const struct group* g = ::getgrgid(st.st_gid))
                    groupName = g->gr_name;
                else
                    groupName = std::to_string(st.st_gid);
                why = helper + " is only for the members of the group " + groupName;
            } else {
                fd = bindThroughHelper(helper, &error, &why);
                // If the helper is refused too, the cause stays NoRight.
                if (fd < 0 && error != EACCES)
                    cause = BootpFailure::Other;
            }
        }
    }
    // An address in use, from either path, is reported as InUse and overrides the earlier cause.
    if (fd < 0 && error == EADDRINUSE)
        cause = BootpFailure::InUse;
    if (fd < 0) {
        if (err) {
            err->cause = cause;
            err->port = port;
            // The reason, when there is one, is added after the strerror text in parentheses.
            err->text = std::strerror(error) + (why.empty() ? std::string() : " (" + why + ")");
            err->group = groupName;
        }
        return -1;
    }
    if (err)
        *err = BootpBindError{};
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    return fd;
}

}  // namespace discovery
