/*
 * Exercises TSingleInstance both across processes and within this process. The first Start in a
 * folder returns First and listens on a local socket at SocketPath. A later Start in another
 * process returns AlreadyRunning, and its request makes the first emit raiseRequested. Only one
 * exact message line raises, and the server closes each connection after judging it. A leftover
 * socket file, or the lock of a killed process, must not keep the next Start from returning First.
 */
#include "platform/instance/instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace {

// Creates one application object for the whole test process on first use and never frees it, since
// Qt allows only one. SetUp calls this before every test.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "platform_instance_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return *a;
}

// Polls pred, serving events in 5 ms slices and sleeping 5 ms between polls. Only the sleeps are
// counted: ms = 10000 allows about 2000 rounds before it returns false.
bool serveUntil(const std::function<bool()>& pred, int ms = 10000) {
    for (int waited = 0; !pred(); waited += 5) {
        if (waited > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return true;
}

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

TEST_F(InstanceTest, SecondStartExitsWithZeroAndTheFirstIsRaised) {
    QProcess first;
    // The probe prints "first" only after Start returned First, so reading that line proves the
    // lock is held before the second probe starts.
    first.start(PROBE_EXE, {dir.path()});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(first.waitForReadyRead(10000));
    ASSERT_EQ(first.readLine().trimmed(), "first");

    QProcess second;
    second.start(PROBE_EXE, {dir.path()});
    // The second probe must exit 0 without waiting. Its request then makes the first probe print
    // "raised" and exit 0 as well.
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput().trimmed(), "second");

    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.readAllStandardOutput().trimmed(), "raised");
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(InstanceTest, OnlyTheFixedTokenRaises) {
    TSingleInstance inst(dir.path());
    ASSERT_EQ(inst.Start(), TSingleInstance::Outcome::First) << inst.ErrorString().toStdString();
    int raised = 0;
    QObject::connect(&inst, &TSingleInstance::raiseRequested, [&] { ++raised; });

    struct Case { QByteArray message; bool raises; };
    // Only the exact word followed by a newline raises. Extra words, a different case, and a line
    // of 200 characters do not.
    const Case cases[] = {
        {"Hello\n", false},
        {"QuenlorOnlyOne extra\n", false},
        {"quenloronlyone\n", false},
        {QByteArray(200, 'x') + "\n", false},
        {"QuenlorOnlyOne\n", true},
    };
    for (const Case& c : cases) {
        const int before = raised;
        QLocalSocket s;
        s.connectToServer(inst.SocketPath());
        ASSERT_TRUE(s.waitForConnected(5000));
        s.write(c.message);
        ASSERT_TRUE(s.waitForBytesWritten(5000));
        // The server closes the connection once it has judged the message.
        ASSERT_TRUE(serveUntil([&] { return s.state() == QLocalSocket::UnconnectedState || raised != before; }));
        // The result is ignored here: after a raise the close may come a little later, and the
        // check below needs only the count.
        serveUntil([&] { return s.state() == QLocalSocket::UnconnectedState; }, 2000);
        EXPECT_EQ(raised - before, c.raises ? 1 : 0) << c.message.left(30).toStdString();
    }
}

TEST_F(InstanceTest, LeftoversOfADeadInstanceDoNotBlockTheNextStart) {
    // A socket file left behind by a crashed instance.
    {
        // An empty file under the socket's name, as a crashed server leaves it behind.
        QFile f(dir.path() + "/QuenlorOnlyOne");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A lock held by a process that was killed.
    QProcess killed;
    killed.start(PROBE_EXE, {dir.path()});
    ASSERT_TRUE(killed.waitForReadyRead(10000));
    ASSERT_EQ(killed.readLine().trimmed(), "first");
    // Killing the probe gives it no chance to clean up, so its lock and socket stay as a crash
    // would leave them.
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(5000));

    TSingleInstance inst(dir.path());
    ASSERT_EQ(inst.Start(), TSingleInstance::Outcome::First) << inst.ErrorString().toStdString();
    // Getting past the leftovers must not be reported as an error.
    EXPECT_TRUE(inst.ErrorString().isEmpty()) << inst.ErrorString().toStdString();
    int raised = 0;
    QObject::connect(&inst, &TSingleInstance::raiseRequested, [&] { ++raised; });
    QLocalSocket s;
    s.connectToServer(inst.SocketPath());
    ASSERT_TRUE(s.waitForConnected(5000));
    s.write("QuenlorOnlyOne\n");
    s.waitForBytesWritten(5000);
    EXPECT_TRUE(serveUntil([&] { return raised == 1; }));
}

}  // namespace
