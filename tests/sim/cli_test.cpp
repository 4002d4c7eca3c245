// The cnsim program checked with net-snmp's own command line tools, as a user
// would: snmpget and snmpset against units on 127.0.0.x. Programs are started
// with an argument vector, never through a shell.
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <thread>

// Declared here so spawn can hand the test's own environment to a child when quietEnv is false.
extern char** environ;

using namespace std::chrono_literals;

namespace {

const std::string kCnsim = std::string(HALVANE_BIN_DIR) + "/cnsim";
const std::string kFixture = std::string(HALVANE_FIXTURES_DIR) + "/cnsim/dsp-sample.xml";

// pid stays -1 when the spawn failed; out is the read end of the pipe, and the caller closes it.
struct Child {
    pid_t pid = -1;
    int out = -1;  // stdout and stderr together
};

// Runs argv with its stdout and stderr both sent to one pipe and returns the pid with the pipe's
// read end. posix_spawn does no PATH search, so argv[0] must be a full path. With quietEnv the
// child sees only the four variables below; otherwise it inherits environ.
Child spawn(const std::vector<std::string>& argv, bool quietEnv) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 onto fds 1 and 2 gives the child
    // its own descriptors without that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    std::vector<char*> args;
    // The strings in argv outlive the posix_spawn call, so these pointers stay valid while it
    // runs.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The snmp tools get no MIBs to load and no user configuration.
    std::vector<std::string> envText = {"MIBS=", "MIBDIRS=/dev/null", "SNMPCONFPATH=/dev/null", "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    Child c;
    // out is still set below when this fails, so the read end is returned either way.
    if (posix_spawn(&c.pid, argv[0].c_str(), &fa, nullptr, args.data(), quietEnv ? env.data() : environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write end; while it holds one, readOutput would never see EOF after
    // the child exits.
    close(fds[1]);
    c.out = fds[0];
    return c;
}

// Reads until EOF, or until the text holds `lines` newlines, or the time is up.
std::string readOutput(int fd, std::chrono::milliseconds within, int lines = -1) {
    // With lines at -1 only EOF, an error or the deadline ends the loop. The newline count is
    // checked before each read, so a read that brings several lines can return more than asked:
    // asking for 3 after reads of 2 and then 2 lines gives 4.
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (lines >= 0 && std::count(text.begin(), text.end(), '\n') >= lines) break;
        // The remaining time is recomputed on each pass, so all the polls together never wait
        // longer than within.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // poll returns 0 on timeout; once the child has exited, poll wakes and read returns 0,
        // which ends the loop.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

struct Result {
    // -1 stays when the program could not be spawned.
    int exitCode = -1;
    std::string output;
};

// Runs a program to its end; one that hangs is killed after a generous bound.
Result run(const std::vector<std::string>& argv) {
    // The quiet environment keeps the snmp tools from loading MIBs or user configuration.
    Child c = spawn(argv, true);
    Result r;
    if (c.pid < 0) return r;
    r.output = readOutput(c.out, 30s);
    close(c.out);
    int status = 0;
    // WNOHANG returns 0 while the child still runs, which means the output ended at the 30 s bound
    // rather than at EOF.
    if (waitpid(c.pid, &status, WNOHANG) == 0) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, &status, 0);
        r.output += "\n[killed: did not finish]";
    }
    // Follows the shell convention: a normal exit gives its code, and a child killed by SIGKILL
    // (9) gives 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Polls every 10 ms, 1000 times, which is about 10 s. After that it kills the child and returns
// -1, a value no exit code or 128 plus a signal number can equal.
int waitExit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {  // up to 10 s
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

uint16_t portFrom(const std::string& servingLine) {
    auto colon = servingLine.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(servingLine.substr(colon + 1)));
}

class CnsimCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        proc = spawn({kCnsim, "--unit", "generic@127.0.0.2", "--unit", "generic@127.0.0.3", "--port", "0",
                      "--dsp", kFixture, "--unit", "generic@127.0.0.4"}, false);
        ASSERT_GT(proc.pid, 0);
        // Waits for three lines, one per unit. The port comes from the first line, and all units
        // share it.
        banner = readOutput(proc.out, 10s, 3);
        port = portFrom(banner.substr(0, banner.find('\n')));
    }
    static void TearDownTestSuite() {
        if (proc.pid > 0) {
            // stopStatus stays -1 if cnsim never started, so the expectation below then fails.
            kill(proc.pid, SIGTERM);
            stopStatus = waitExit(proc.pid);
            // Collects whatever cnsim printed while stopping, so a failure message shows it.
            banner += readOutput(proc.out, 1s);
            close(proc.out);
        }
        EXPECT_EQ(stopStatus, 0) << "cnsim ends cleanly on SIGTERM; it said:\n" << banner;
    }
    // When the suite setup failed, port is still 0, and each test fails here with the banner
    // rather than timing out.
    void SetUp() override { ASSERT_NE(port, 0) << "cnsim did not start: " << banner; }

    static std::string peer(const std::string& ip) { return ip + ":" + std::to_string(port); }

    // Answers are awaited patiently; only an expected silence uses a short wait.
    static Result snmpget(const std::string& ip, std::vector<std::string> oids, const std::string& community = "quombex",
                          const std::string& timeout = "5") {
        std::vector<std::string> a = {"/usr/bin/snmpget", "-v1", "-c", community, "-On", "-M", "/dev/null", "-m", "",
                                      "-t", timeout, "-r", "0", peer(ip)};
        a.insert(a.end(), oids.begin(), oids.end());
        return run(a);
    }
    // triples holds OID, type letter and value in turn, for example "i" "7" for an integer.
    static Result snmpset(const std::string& ip, std::vector<std::string> triples) {
        std::vector<std::string> a = {"/usr/bin/snmpset", "-v1", "-c", "quombex", "-On", "-M", "/dev/null", "-m", "",
                                      "-t", "5", "-r", "0", peer(ip)};
        a.insert(a.end(), triples.begin(), triples.end());
        return run(a);
    }

    // static inline lets the suite-wide state be defined in the class itself.
    static inline Child proc;
    static inline std::string banner;
    static inline uint16_t port = 0;
    static inline int stopStatus = -1;
};

}  // namespace

TEST_F(CnsimCli, PrintsOneLinePerUnit) {
    // Only the first line is matched with its port and newline, since the port was parsed from it.
    EXPECT_NE(banner.find("cnsim: serving generic on 127.0.0.2:" + std::to_string(port) + "\n"), std::string::npos) << banner;
    EXPECT_NE(banner.find("cnsim: serving generic on 127.0.0.3:"), std::string::npos) << banner;
    EXPECT_NE(banner.find("cnsim: serving generic on 127.0.0.4:"), std::string::npos) << banner;
    EXPECT_EQ(banner.find("quombex"), std::string::npos) << "the community is never printed";
}

TEST_F(CnsimCli, SnmpgetPrintsTheDescription) {
    auto r = snmpget("127.0.0.2", {"1.3.6.1.2.1.1.1.0"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(".1.3.6.1.2.1.1.1.0 = STRING: \"Quenlor Vida Generic CobraNet version 2.11.4\""),
              std::string::npos) << r.output;
    auto mac = snmpget("127.0.0.3", {"1.3.6.1.2.1.2.2.1.6.1"});
    EXPECT_NE(mac.output.find("Hex-STRING: 00 1E C2 00 00 03"), std::string::npos) << mac.output;
}

TEST_F(CnsimCli, SetThenGetReadsTheValueBack) {
    // An integer, a string and an IpAddress are set in one request and then read back together in
    // one get.
    auto s = snmpset("127.0.0.3", {"1.3.6.1.4.1.2680.1.1.2.7.0", "i", "7",
                                   "1.3.6.1.2.1.1.4.0", "s", "room 12",
                                   "1.3.6.1.4.1.2680.1.1.9.2.1.0", "a", "127.0.0.77"});
    EXPECT_EQ(s.exitCode, 0) << s.output;
    auto g = snmpget("127.0.0.3", {"1.3.6.1.4.1.2680.1.1.2.7.0", "1.3.6.1.2.1.1.4.0", "1.3.6.1.4.1.2680.1.1.9.2.1.0"});
    EXPECT_EQ(g.exitCode, 0) << g.output;
    EXPECT_NE(g.output.find(".1.3.6.1.4.1.2680.1.1.2.7.0 = INTEGER: 7"), std::string::npos) << g.output;
    EXPECT_NE(g.output.find(".1.3.6.1.2.1.1.4.0 = STRING: \"room 12\""), std::string::npos) << g.output;
    EXPECT_NE(g.output.find("IpAddress: 127.0.0.77"), std::string::npos) << g.output;
}

TEST_F(CnsimCli, WrongCommunityTimesOut) {
    // With the wrong community nothing is sent back, so the tool reports a timeout after 0.3 s.
    auto r = snmpget("127.0.0.2", {"1.3.6.1.2.1.1.1.0"}, "not-the-community", "0.3");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("Timeout"), std::string::npos) << r.output;
}

TEST_F(CnsimCli, AgentErrorsReachTheTools) {
    struct Case {
        const char* name;
        bool set;
        std::vector<std::string> args;
        const char* expect;
    };
    // Each case expects a nonzero exit and the SNMPv1 error name in the tool's output.
    const std::vector<Case> cases = {
        {"unknown object", false, {"1.3.6.1.2.1.1.1.0", "1.3.6.1.4.1.2680.99.1.0"}, "noSuchName"},
        {"integer on read-only text", true, {"1.3.6.1.2.1.1.1.0", "i", "7"}, "readOnly"},
        {"integer on read-only integer", true, {"1.3.6.1.4.1.2680.1.1.1.9.0", "i", "7"}, "readOnly"},
        {"text on an integer", true, {"1.3.6.1.4.1.2680.1.1.2.7.0", "s", "7"}, "badValue"},
    };
    for (const auto& c : cases) {
        auto r = c.set ? snmpset("127.0.0.2", c.args) : snmpget("127.0.0.2", c.args);
        EXPECT_NE(r.exitCode, 0) << c.name;
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << c.name << ": " << r.output;
    }
}

TEST_F(CnsimCli, DspOptionAppliesToTheUnitsAfterIt) {
    // The leading dot form of an OID is accepted as well.
    auto r = snmpget("127.0.0.4", {".1.3.6.1.3.9999.99.1.1.0", ".1.3.6.1.3.9999.99.3.1.0"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(".1.3.6.1.3.9999.99.1.1.0 = INTEGER: 536870912"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("STRING: \"Channel A\""), std::string::npos) << r.output;
    auto before = snmpget("127.0.0.2", {".1.3.6.1.3.9999.99.1.1.0"});
    EXPECT_NE(before.output.find("noSuchName"), std::string::npos) << before.output;
}

TEST_F(CnsimCli, GarbageNeitherAnsweredNorFatal) {
    simtest::RawSocket s;
    // These are an empty datagram, a lone sequence tag, a length field claiming four bytes of
    // size, a truncated body, a message with PDU tag 0xA2 (a response, which an agent does not
    // answer), and 3000 bytes of 0xA0.
    const std::vector<simtest::Bytes> garbage = {
        {}, {0x30}, {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, {0x30, 0x03, 0x02, 0x01},
        simtest::message(0xA2, 3, {simtest::varbind(simtest::kSysDescrOid)}),
        simtest::Bytes(3000, 0xA0),
    };
    for (const auto& g : garbage) ASSERT_TRUE(s.sendTo("127.0.0.2", port, g));
    // A real request after the garbage shows cnsim still answers, and it gives any reply to the
    // garbage time to arrive before the receive below.
    auto r = snmpget("127.0.0.2", {"1.3.6.1.2.1.1.1.0"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(s.receive(0ms)) << "nothing came back to the garbage";
    // waitpid with WNOHANG returns 0 only while the child has not exited.
    EXPECT_EQ(waitpid(proc.pid, nullptr, WNOHANG), 0) << "cnsim still runs";
}

// --- the command line itself (each run its own cnsim) ---

TEST(CnsimCommandLine, HelpAndModelList) {
    auto help = run({kCnsim, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* opt : {"--unit", "--dsp", "--port", "--community", "--delay-ms", "--list-models", "MODEL@ADDRESS"})
        EXPECT_NE(help.output.find(opt), std::string::npos) << opt;
    EXPECT_EQ(help.output.find("quombex"), std::string::npos) << "the built-in community is not shown";
    auto models = run({kCnsim, "--list-models"});
    EXPECT_EQ(models.exitCode, 0);
    EXPECT_NE(models.output.find("generic\n"), std::string::npos) << models.output;
}

TEST(CnsimCommandLine, BadArgumentsAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* mentions;
    };
    // Exit code 2 marks an argument that cannot be parsed. Exit code 1 marks one that parses but
    // fails at start: a model name, an address or a file that is not usable.
    const std::vector<Case> cases = {
        {{}, 2, "no --unit"},
        {{"--unit"}, 2, "--unit"},
        {{"--unit", "generic"}, 2, "MODEL@ADDRESS"},
        {{"--unit", "generic@"}, 2, "MODEL@ADDRESS"},
        {{"--unit", "generic@127.0.0.2", "--port", "70000"}, 2, "bad port"},
        {{"--unit", "generic@127.0.0.2", "--port", "12x"}, 2, "bad port"},
        {{"--unit", "generic@127.0.0.2", "--bogus"}, 2, "--bogus"},
        {{"--unit", "generic@127.0.0.2", "--delay-ms", "-1"}, 2, "bad delay"},
        {{"--unit", "generic@127.0.0.2", "--delay-ms", "10001"}, 2, "bad delay"},
        {{"--unit", "generic@127.0.0.2", "--delay-ms", "2ms"}, 2, "bad delay"},
        {{"--unit", "generic@127.0.0.2", "--delay-ms"}, 2, "--delay-ms"},
        // The address follows the last "@"; the model name keeps the rest.
        {{"--unit", "Some Model@Rev 2@127.0.0.2", "--port", "0"}, 1, "\"Some Model@Rev 2\""},
        {{"--unit", "generic@127.0.0", "--port", "0"}, 1, "127.0.0"},
        {{"--dsp", "/nonexistent/x.xml", "--unit", "generic@127.0.0.2", "--port", "0"}, 1, "/nonexistent/x.xml"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kCnsim};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run(argv);
        std::string shown;
        // The arguments are joined with spaces only to name the case in a failure message.
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.output;
        EXPECT_NE(r.output.find(c.mentions), std::string::npos) << shown << "\n" << r.output;
    }
}

TEST(CnsimCommandLine, OwnCommunityIsUsedAndNeverPrinted) {
    const std::string secret = "Sec-r3t-Value";
    // The --port=0 spelling is tested alongside --port 0.
    Child c = spawn({kCnsim, "--community", secret, "--unit", "generic@127.0.0.5", "--port=0"}, false);
    ASSERT_GT(c.pid, 0);
    // There is one unit, so one banner line carries the port.
    std::string out = readOutput(c.out, 10s, 1);
    uint16_t port = portFrom(out.substr(0, out.find('\n')));
    ASSERT_NE(port, 0) << out;
    const std::string p = "127.0.0.5:" + std::to_string(port);
    auto ok = run({"/usr/bin/snmpget", "-v1", "-c", secret, "-On", "-M", "/dev/null", "-m", "", "-t", "5", "-r", "0",
                   p, "1.3.6.1.2.1.1.5.0"});
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    auto old = run({"/usr/bin/snmpget", "-v1", "-c", "quombex", "-On", "-M", "/dev/null", "-m", "", "-t", "0.3", "-r",
                    "0", p, "1.3.6.1.2.1.1.5.0"});
    EXPECT_NE(old.exitCode, 0) << "the default community no longer works";

    // A second cnsim for the same unit address and port cannot start and says why.
    auto clash = run({kCnsim, "--unit", "generic@127.0.0.5", "--port", std::to_string(port)});
    EXPECT_EQ(clash.exitCode, 1);
    EXPECT_NE(clash.output.find("cannot bind"), std::string::npos) << clash.output;

    // SIGINT is checked here and SIGTERM elsewhere, and both must end with status 0.
    kill(c.pid, SIGINT);
    const int status = waitExit(c.pid);
    out += readOutput(c.out, 1s);
    close(c.out);
    EXPECT_EQ(status, 0) << "ends cleanly on SIGINT; it said:\n" << out;
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
}

// Every unit answers that much later: a wait shorter than the delay sees no
// answer, a longer one sees it.
TEST(CnsimCommandLine, DelayHoldsEveryAnswerBack) {
    // With a 1500 ms delay, a 0.5 s timeout must see nothing and a 10 s one must get the answer,
    // for each of the two units.
    Child c = spawn({kCnsim, "--unit", "generic@127.0.0.6", "--unit", "generic@127.0.0.7", "--delay-ms", "1500",
                     "--port", "0"},
                    false);
    ASSERT_GT(c.pid, 0);
    std::string out = readOutput(c.out, 10s, 2);
    const uint16_t port = portFrom(out.substr(0, out.find('\n')));
    ASSERT_NE(port, 0) << out;
    for (const char* unit : {"127.0.0.6", "127.0.0.7"}) {
        const std::string p = std::string(unit) + ":" + std::to_string(port);
        auto get = [&](const char* timeout) {
            return run({"/usr/bin/snmpget", "-v1", "-c", "quombex", "-On", "-M", "/dev/null", "-m", "", "-t", timeout,
                        "-r", "0", p, "1.3.6.1.2.1.1.5.0"});
        };
        auto early = get("0.5");
        EXPECT_NE(early.exitCode, 0) << unit << " answered within 0.5 s: " << early.output;
        EXPECT_NE(early.output.find("Timeout"), std::string::npos) << early.output;
        auto patient = get("10");
        EXPECT_EQ(patient.exitCode, 0) << unit << ": " << patient.output;
    }
    kill(c.pid, SIGTERM);
    const int status = waitExit(c.pid);
    out += readOutput(c.out, 1s);
    close(c.out);
    EXPECT_EQ(status, 0) << "ends cleanly on SIGTERM; it said:\n" << out;
}
