/*
 * Tests the Process helpers that change a network route and start programs. IsUsableGatewayAddress
 * decides which gateway strings are accepted, and RouteArguments turns an accepted one into an
 * argument list for ip. RunRouteCommand runs ip directly when RouteRunner allows changing routes.
 * Otherwise it passes the route helper to pkexec, but only when no one other than root or the
 * trusted owner could change the helper's file or folders. ParseRouteHelperArguments is the
 * helper's own check of its command line. Scripts in a temporary folder take the place of ip and
 * pkexec and record their arguments, so no real route is ever touched.
 */
#include "tests/support/RouteHelperCopy.h"
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Process;

namespace {

// Creates one application object for the process on first use and never frees it, since Qt allows
// only one.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "platform_process_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return *a;
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(dir.isValid());
    }
    // A script that records its arguments, one per line, and exits with `code`.
    QString script(const QString& name, int code) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes its arguments to a .tmp file and then renames it, so a reader polling
        // for the .args file never sees it half written. It also prints an ip-like error to
        // standard error, so tests can check that the error text is captured.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\nmv '%1.tmp' '%1'\n"
                               "echo 'RTNETLINK answers: Operation not permitted' >&2\nexit %2\n")
                    .arg(dir.filePath(name + ".args")).arg(code).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QStringList recordedArgs(const QString& name) {
        QFile f(dir.filePath(name + ".args"));
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<none>")};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QTemporaryDir dir;
};

TEST_F(ProcessTest, GatewayAddressesAreChecked) {
    struct Case { const char* address; bool ok; };
    // The rows accept only dotted four-part addresses without leading zeros. They refuse 0.x.x.x,
    // 224 and above, extra blanks, trailing text or a newline, names, hex parts and IPv6.
    const Case cases[] = {
        {"192.168.1.20", true}, {"10.1.2.3", true}, {"172.16.0.1", true}, {"1.0.0.1", true},
        {"", false}, {"192.168.1", false}, {"192.168.1.256", false}, {"192.168.01.2", false},
        {"0.0.0.0", false}, {"0.1.2.3", false}, {"255.255.255.255", false}, {"224.0.0.1", false},
        {"240.0.0.1", false}, {" 192.168.1.20", false}, {"192.168.1.20 ", false},
        {"192.168.1.20; reboot", false}, {"192.168.1.20\n", false}, {"example.com", false},
        {"0x7f.0.0.1", false}, {"::1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUsableGatewayAddress(c.address), c.ok) << '"' << c.address << '"';
}

TEST_F(ProcessTest, RouteArgumentsAreAVectorWithTheCheckedAddress) {
    EXPECT_EQ(RouteArguments(RouteAction::Add, "192.168.1.20"),
              (QStringList{"route", "add", "10.10.0.0/16", "via", "192.168.1.20"}));
    EXPECT_EQ(RouteArguments(RouteAction::Delete, "192.168.1.20"),
              (QStringList{"route", "del", "10.10.0.0/16", "via", "192.168.1.20"}));
    // A refused address yields no argument list, which tests false.
    EXPECT_FALSE(RouteArguments(RouteAction::Add, "192.168.1.20 && reboot"));
}

// "ip" itself, as a process holding the right to change routes runs it.
RouteRunner withIp(const QString& program) {
    // With mayChangeRoutes true, ipProgram runs directly, and neither pkexec nor the helper is
    // involved.
    RouteRunner how;
    how.ipProgram = program;
    how.mayChangeRoutes = true;
    return how;
}

TEST_F(ProcessTest, RouteRunnerReportsExitStatusAndErrors) {
    // Never the real "ip": a stand-in records what it was given.
    const QString fake = script("fake_ip", 2);
    // The script exits with 2 and writes to standard error. The result must count as started and
    // finished but not succeeded, and it must keep the error text.
    CommandResult r = RunRouteCommand(RouteAction::Add, "192.168.1.20", withIp(fake));
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_TRUE(r.standardError.contains("Operation not permitted"));
    EXPECT_EQ(recordedArgs("fake_ip"), (QStringList{"route", "add", "10.10.0.0/16", "via", "192.168.1.20"}));

    // /bin/true and /bin/false give exit codes 0 and 1, the plainest success and failure.
    r = RunRouteCommand(RouteAction::Delete, "192.168.1.20", withIp("/bin/true"));
    EXPECT_TRUE(r.Succeeded());
    r = RunRouteCommand(RouteAction::Delete, "192.168.1.20", withIp("/bin/false"));
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.Succeeded());

    // A refused address starts nothing at all.
    QFile::remove(dir.filePath("fake_ip.args"));
    // The args file was removed just before, so its absence afterwards proves the script never ran
    // for the refused address.
    r = RunRouteCommand(RouteAction::Add, "10.0.0.1 via 1.2.3.4", withIp(fake));
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("fake_ip.args")));

    // A program that does not exist is reported as not started, with an error text.
    r = RunCommand(dir.filePath("does_not_exist"), {});
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(ProcessTest, WithoutTheRightTheHelperRunsThroughPkexec) {
    RouteRunner how;
    how.mayChangeRoutes = false;
    // This ip script must never run: without the right to change routes, ip is not called
    // directly.
    how.ipProgram = script("never_ip", 0);
    how.pkexecProgram = script("pkexec", 0);
    const halvane::test::RouteHelperCopy helper(HALVANE_BIN_DIR);
    ASSERT_FALSE(helper.Path().isEmpty());
    how.helperProgram = helper.Path();
    how.trustedOwner = ::geteuid();  // a copy of ours stands in for the installed folder
    CommandResult r = RunRouteCommand(RouteAction::Delete, "192.168.1.20", how);
    EXPECT_TRUE(r.Succeeded()) << r.error.toStdString();
    // pkexec receives the helper's canonical path, then "del", the route and the gateway. The
    // "via" word that ip takes is not passed to the helper.
    EXPECT_EQ(recordedArgs("pkexec"), (QStringList{QFileInfo(how.helperProgram).canonicalFilePath(), "del",
                                                   "10.10.0.0/16", "192.168.1.20"}));
    EXPECT_EQ(recordedArgs("never_ip"), QStringList{"<none>"});

    // Refused by polkit: said so.
    how.pkexecProgram = script("pkexec_no", 126);
    // A pkexec script exiting with 126 must not count as success.
    r = RunRouteCommand(RouteAction::Add, "192.168.1.20", how);
    EXPECT_FALSE(r.Succeeded());

    // No pkexec, or no helper: nothing runs and the missing right is named.
    for (const char* which : {"pkexec", "helper"}) {
        // Each pass points either pkexec or the helper at a path that does not exist. Nothing may
        // start, and the error must name CAP_NET_ADMIN, the right that would let ip run directly.
        RouteRunner missing = how;
        (QString(which) == "pkexec" ? missing.pkexecProgram : missing.helperProgram) = dir.filePath("missing");
        r = RunRouteCommand(RouteAction::Add, "192.168.1.20", missing);
        EXPECT_FALSE(r.started) << which;
        EXPECT_TRUE(r.error.contains("CAP_NET_ADMIN")) << r.error.toStdString();
    }
}

// pkexec runs the helper as root: only a helper that nobody but root (or, in
// tests, the owner given) could have put in place is handed to it.
TEST_F(ProcessTest, TheRouteHelperRunsOnlyFromAPlaceOnlyRootCouldChange) {
    // In a folder of its own under the temporary folder (everyone may write
    // to that, but its sticky bit keeps others from replacing our folder).
    QTemporaryDir safe;
    ASSERT_TRUE(safe.isValid());
    const QString helper = safe.filePath("halvane-route-helper");
    // The built helper is copied into a private temporary folder and set to 0755, so only its
    // owner can change it.
    ASSERT_TRUE(QFile::copy(QString(HALVANE_BIN_DIR) + "/halvane-route-helper", helper));
    ASSERT_EQ(::chmod(helper.toLocal8Bit().constData(), 0755), 0);
    // The same in a folder everyone may write to, without the sticky bit.
    QTemporaryDir open;
    ASSERT_TRUE(open.isValid());
    // A second folder that anyone may write to, without the sticky bit, so anyone could replace a
    // helper placed in it.
    ASSERT_EQ(::chmod(open.path().toLocal8Bit().constData(), 0777), 0);
    const QString exposed = open.filePath("halvane-route-helper");
    ASSERT_TRUE(QFile::copy(helper, exposed));
    const QString link = safe.filePath("linked-helper");
    // A link in the private folder that points into the open folder. The check must judge the
    // link's target, not the link.
    ASSERT_TRUE(QFile::link(exposed, link));
    // A link in a folder of the user's, to a program that root put in a
    // folder of root's: its owner could point the link elsewhere at any
    // time, so pkexec gets the program itself, never the link.
    QTemporaryDir users;
    ASSERT_TRUE(users.isValid());
    // The canonical path resolves any links, so the link below points straight at the real file in
    // a folder owned by root.
    const QString rootsProgram = QFileInfo(QStringLiteral("/bin/true")).canonicalFilePath();
    ASSERT_FALSE(rootsProgram.isEmpty());
    const QString userLink = users.filePath("halvane-route-helper");
    ASSERT_TRUE(QFile::link(rootsProgram, userLink));

    // In the rows, an owner of nullopt trusts no owner besides root, while me also accepts files
    // owned by the test's user.
    const unsigned me = ::geteuid();
    struct Case {
        const char* name;
        QString program;
        std::optional<unsigned> owner;
        std::function<void()> arrange;
        bool runs;
    };
    const std::string folder = safe.path().toStdString(), file = helper.toStdString();
    const Case cases[] = {
        {"a folder only its owner may change", helper, me, [] {}, true},
        {"owned by an ordinary user", helper, std::nullopt,
         [&] {
             // Root's own copy would be root's: give it to someone else.
             if (me == 0) {
                 // Run as root, the copy would belong to root and pass, so it is given to another
                 // account to keep this row a refusal.
                 ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
             }
         },
         false},
        {"the file writable by its group", helper, me, [&] { ASSERT_EQ(::chmod(file.c_str(), 0775), 0); }, false},
        {"its folder writable by everyone", helper, me, [&] { ASSERT_EQ(::chmod(folder.c_str(), 0777), 0); }, false},
        {"its folder writable by everyone, with the sticky bit", helper, me,
         [&] { ASSERT_EQ(::chmod(folder.c_str(), 01777), 0); }, true},
        {"in a folder everyone may write to", exposed, me, [] {}, false},
        {"a link to a copy in such a folder", link, me, [] {}, false},
        {"a link in a folder its user owns, to root's program in root's folder", userLink, std::nullopt, [] {},
         true},
    };
    // Every row starts from the same state: the file owned by the test user with mode 0755 and the
    // folder at 0700. Then arrange changes exactly one thing.
    for (const Case& c : cases) {
        ASSERT_EQ(::chown(file.c_str(), me, ::getegid()), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        c.arrange();
        QFile::remove(dir.filePath("pkexec.args"));
        RouteRunner how;
        how.mayChangeRoutes = false;
        how.ipProgram = script("never_ip", 0);
        how.pkexecProgram = script("pkexec", 0);
        how.helperProgram = c.program;
        how.trustedOwner = c.owner;
        const CommandResult r = RunRouteCommand(RouteAction::Add, "192.168.1.20", how);
        if (c.runs) {
            EXPECT_TRUE(r.Succeeded()) << c.name << ": " << r.error.toStdString();
            // The first argument pkexec gets is the canonical path. For the link row that is the
            // resolved /bin/true, not the link.
            const QString checked = QFileInfo(c.program).canonicalFilePath();
            EXPECT_EQ(recordedArgs("pkexec").value(0).toStdString(), checked.toStdString()) << c.name;
        } else {
            EXPECT_FALSE(r.started) << c.name;
            EXPECT_EQ(recordedArgs("pkexec"), QStringList{"<none>"}) << c.name;
            EXPECT_TRUE(r.error.contains("only from the installed program")) << c.name << ": " << r.error.toStdString();
        }
    }
    ::chmod(folder.c_str(), 0700);
}

// The helper runs as root: it takes exactly one shape of command line.
TEST_F(ProcessTest, RouteHelperRefusesEverythingButItsOneCommand) {
    struct Case { std::vector<const char*> args; bool ok; };
    const Case cases[] = {
        {{"add", "10.10.0.0/16", "192.168.1.20"}, true},
        {{"del", "10.10.0.0/16", "127.0.26.80"}, true},
        {{"replace", "10.10.0.0/16", "192.168.1.20"}, false},
        {{"flush", "10.10.0.0/16", "192.168.1.20"}, false},
        {{"ADD", "10.10.0.0/16", "192.168.1.20"}, false},
        {{"add", "0.0.0.0/0", "192.168.1.20"}, false},
        {{"add", "default", "192.168.1.20"}, false},
        {{"add", "10.10.0.0/8", "192.168.1.20"}, false},
        {{"add", "10.10.0.0/16", "0.0.0.0"}, false},
        {{"add", "10.10.0.0/16", "224.0.0.1"}, false},
        {{"add", "10.10.0.0/16", "255.255.255.255"}, false},
        {{"add", "10.10.0.0/16", "192.168.1.20 dev eth0"}, false},
        {{"add", "10.10.0.0/16", "192.168.01.20"}, false},
        {{"add", "10.10.0.0/16", "-n"}, false},
        {{"add", "10.10.0.0/16"}, false},
        {{"add", "10.10.0.0/16", "192.168.1.20", "dev"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"halvane-route-helper"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string why;
        // argv[0] is the program name, as a real main receives it, so a full command reaches the
        // parser with an argc of 4.
        const auto req = ParseRouteHelperArguments(int(argv.size()), argv.data(), &why);
        EXPECT_EQ(req.has_value(), c.ok) << argv.size() << " " << (argv.size() > 3 ? argv[3] : "");
        if (!c.ok) {
            EXPECT_FALSE(why.empty());
        }
    }
    // The built helper refuses with its own exit code, before running anything.
    const QString helper = QString(HALVANE_BIN_DIR) + "/halvane-route-helper";
    // The built helper runs as the current user. Each bad line must end with exit code 2 and a
    // message containing "refused".
    for (const QStringList& args : {QStringList{"add", "0.0.0.0/0", "192.168.1.20"},
                                    QStringList{"add", "10.10.0.0/16", "1.2.3.4; reboot"}, QStringList{}}) {
        const CommandResult r = RunCommand(helper, args);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.standardError.contains("refused")) << r.standardError.toStdString();
    }
}

TEST_F(ProcessTest, ProgramsStartWithAnArgumentVectorNeverAShell) {
    const QString prog = script("Pravik_K8", 0);
    // A shell would split this argument into a second command. If a shell ran, the file "pwned"
    // would appear.
    const QString evil = "192.168.1.20; touch " + dir.filePath("pwned");
    QString err;
    ASSERT_TRUE(StartProgram(prog, {evil, "$(id)", "*"}, &err)) << err.toStdString();
    // StartProgram does not wait for the program, so the test polls up to 1000 times at 10 ms,
    // about 10 s, for the script's record.
    for (int i = 0; i < 1000 && !QFile::exists(dir.filePath("Pravik_K8.args")); ++i)
        QThread::msleep(10);
    EXPECT_EQ(recordedArgs("Pravik_K8"), (QStringList{evil, "$(id)", "*"}));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(StartProgram(dir.filePath("missing_program"), {}, &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST_F(ProcessTest, PlainFileNames) {
    struct Case { const char* name; bool ok; };
    // The rows allow letters, digits, '_', '.', '+' and '-'. They refuse empty names, names
    // starting with a dot, path separators, blanks, shell characters and line endings.
    const Case cases[] = {
        {"Pravik_K8", true}, {"Kimbrel_4_I.O", true}, {"a+b-c", true},
        {"", false}, {".hidden", false}, {"..", false}, {"a/b", false}, {"Kimbrel 4", false},
        {"x;y", false}, {"$(id)", false}, {"name\n", false}, {"name\r", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainFileName(c.name), c.ok) << c.name;
}

}  // namespace
