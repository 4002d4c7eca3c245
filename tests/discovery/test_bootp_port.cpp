// Why the BOOTP server port could not be bound, told apart by cause: the
// window's advice follows it (the helper and its group only when port 67 is
// refused for lack of right).
#include "discovery.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <grp.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace discovery;
namespace fs = std::filesystem;

namespace {

int unprivilegedPortStart()
{
    int n = 1024;
    std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> n;
    return n;
}

// This thread without the right to bind ports below 1024, as an ordinary
// user's program is: root's test drops it from its effective set for a while.
class WithoutBindRight {
public:
    WithoutBindRight()
    {
        if (::geteuid() != 0) {
            ok_ = true;
            return;
        }
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[CAP_NET_BIND_SERVICE / 32].effective &= ~(1u << (CAP_NET_BIND_SERVICE % 32));
        ok_ = ::syscall(SYS_capset, &header_, lowered) == 0;
        dropped_ = ok_;
    }
    ~WithoutBindRight()
    {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool ok_ = false;
    bool dropped_ = false;
};

struct Held {
    int fd = -1;
    uint16_t port = 0;
    explicit Held(uint16_t wanted)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(wanted);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            return;
        socklen_t l = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
        port = ntohs(sa.sin_port);
    }
    ~Held() { ::close(fd); }
};

class BootpPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/bootp-port-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string place(const std::string& name, fs::perms perms)
    {
        const fs::path p = dir / name;
        fs::copy_file(FAKE_BOOTP_HELPER, p);
        fs::permissions(p, perms);
        return p;
    }
    fs::path dir;
};

TEST_F(BootpPort, TheCauseOfARefusalIsNamed)
{
    const bool canLackTheRight = unprivilegedPortStart() > 67;
    const std::string ourGroup = [] {
        const struct group* g = ::getgrgid(::getegid());
        return g ? std::string(g->gr_name) : std::to_string(::getegid());
    }();
    const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    const std::string missing = (dir / "missing").string();
    const std::string notOurs = place("not-for-us", fs::perms::owner_read | fs::perms::owner_write);
    const std::string refusing = place("helper-eacces", exec);
    const std::string taken = place("helper-eaddrinuse", exec);

    struct Case {
        const char* name;
        bool withoutRight;  // the case needs port 67 refused for lack of right
        uint16_t port;
        std::string helper;
        BootpFailure cause;
    };
    Held other(0);
    ASSERT_NE(other.port, 0);
    const Case cases[] = {
        {"a port of 1024 or above that another program holds", false, other.port, missing, BootpFailure::InUse},
        {"port 67 without the right, no helper installed", true, 67, missing, BootpFailure::NoRight},
        {"port 67 without the right, a helper this account may not run", true, 67, notOurs,
         BootpFailure::NotInGroup},
        {"port 67 without the right, a helper without its capability", true, 67, refusing, BootpFailure::NoRight},
        {"port 67 held by another program, reached through the helper", true, 67, taken, BootpFailure::InUse},
    };
    for (const Case& c : cases) {
        if (c.withoutRight && !canLackTheRight) {
            std::printf("not checked here (ports below 1024 are open to all): %s\n", c.name);
            continue;
        }
        WithoutBindRight lowered;
        ASSERT_TRUE(lowered.ok()) << c.name;
        BootpBindError err;
        const int fd = bindBootpServerPort(c.port, c.helper, &err);
        if (fd >= 0)
            ::close(fd);
        ASSERT_LT(fd, 0) << c.name;
        EXPECT_EQ(err.cause, c.cause) << c.name << ": " << err.text;
        EXPECT_EQ(err.port, c.port) << c.name;
        EXPECT_FALSE(err.text.empty()) << c.name;
        if (c.cause == BootpFailure::NotInGroup) {
            EXPECT_EQ(err.group, ourGroup);
            EXPECT_NE(err.text.find(ourGroup), std::string::npos) << err.text;
        }
    }

    // A helper that hands nothing over holds nobody up for long: it is ended,
    // and the refusal says so.
    if (canLackTheRight) {
        const std::string hung = place("helper-hang", exec);
        WithoutBindRight lowered;
        ASSERT_TRUE(lowered.ok());
        BootpBindError err;
        EXPECT_LT(bindBootpServerPort(67, hung, &err), 0);
        EXPECT_EQ(err.cause, BootpFailure::Other) << err.text;
        EXPECT_NE(err.text.find("handed nothing over"), std::string::npos) << err.text;
        // Ended and reaped: no child of ours is left.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }

    // Root holds port 67 for a program of its own: taken, not a question of right.
    if (::geteuid() == 0) {
        Held dhcp(67);
        ASSERT_EQ(dhcp.port, 67);
        BootpBindError err;
        EXPECT_LT(bindBootpServerPort(67, missing, &err), 0);
        EXPECT_EQ(err.cause, BootpFailure::InUse) << err.text;
    }
}

}  // namespace
