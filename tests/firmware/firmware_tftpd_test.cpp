// Our TFTP transfer against a real TFTP server from Debian (tftpd-hpa), so
// that the transfer is not tested only against our own simulated unit. The
// unit's SNMP side is simulated; it "comes back" with the new version once
// the server holds the whole image.
#include "fw_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

const char kTftpd[] = "/usr/sbin/in.tftpd";
const char kAddress[] = "127.0.0.61";
constexpr uint16_t kPort = 22069;

bool portTaken(const char* ip, uint16_t port)
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    const bool taken = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    close(s);
    return taken;
}

// in.tftpd in the foreground on one loopback address and port, writing into
// a temporary folder; stopped when this goes.
class Tftpd {
public:
    bool start(QString* why)
    {
        if (!QFile::exists(kTftpd)) {
            *why = "tftpd-hpa is not installed";
            return false;
        }
        if (geteuid() != 0) {
            *why = "in.tftpd needs root to confine itself to its folder";
            return false;
        }
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));   // it writes as "nobody"
        proc.setProgram(kTftpd);
        proc.setArguments({"--listen", "--foreground", "--address", QString("%1:%2").arg(kAddress).arg(kPort),
                           "--create", "--secure", dir.path()});
        proc.setProcessChannelMode(QProcess::MergedChannels);
        // A group of its own: in.tftpd forks per transfer, and a child that
        // outlives the test would keep the port.
        proc.setChildProcessModifier([] { ::setsid(); });
        if (portTaken(kAddress, kPort)) {
            *why = "the port is taken by another server";
            return false;
        }
        proc.start();
        if (!proc.waitForStarted(5000)) {
            *why = "in.tftpd did not start";
            return false;
        }
        for (int i = 0; i < 100 && !portTaken(kAddress, kPort); ++i) {
            if (proc.state() != QProcess::Running) {
                *why = "in.tftpd ended: " + QString::fromLocal8Bit(proc.readAll());
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    ~Tftpd()
    {
        if (const qint64 pid = proc.processId(); pid > 0)
            ::kill(-static_cast<pid_t>(pid), SIGTERM);   // the transfers it forked too
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(3000)) {
                proc.kill();
                proc.waitForFinished(3000);
            }
        }
    }
    QString file(const QString& name) const { return dir.path() + "/" + name; }

    QTemporaryDir dir;
    QProcess proc;
};

}  // namespace

TEST(FirmwareAgainstTftpdHpa, TheImageArrivesWholeAndTheJobFollowsTheUnit)
{
    Tftpd server;
    QString why;
    if (!server.start(&why))
        GTEST_SKIP() << why.toStdString();

    fwtest::Folder folder;
    ASSERT_TRUE(fwtest::makeImage(folder.file("v.qfw"), "2.12", "49611", 300000, 5));
    fwtest::SimUnit sim(kAddress, 49611);   // its own TFTP port is another one
    const QByteArray image = fwtest::readAll(folder.file("v.qfw"));
    auto cfg = fwtest::quickConfig(sim.agent->port(), kPort);
    cfg.restartTimeout = 2s;

    struct Case {
        const char* what;
        unsigned blockSize;
        bool unitTakesIt;   // the simulated unit reports the new version afterwards
    };
    const Case cases[] = {
        {"block size 1024", 1024, true},
        {"block size 512 (no option)", 512, true},
        {"block size 8192", 8192, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(server.file("fw_b2_c1_f2.bin"));
        sim.unit->setValue(fwtest::kMinor, cnsim::Value::makeInt(11));
        cfg.tftpBlockSize = c.blockSize;
        firmware::Updater up(cfg);
        up.init(folder.path.toStdString());
        firmware::Job job;
        ASSERT_EQ(up.upload(kAddress, &job), firmware::S_OK);
        ASSERT_TRUE(job.wait(10s));
        firmware::Unit unit;
        ASSERT_EQ(job.result(&unit), firmware::S_OK);
        firmware::Version cur, target;
        firmware::VersionVector vv;
        unit.get_ver(&cur);
        ASSERT_EQ(up.find_compatible(cur, &vv), firmware::S_OK);
        ASSERT_EQ(vv.at(0, &target), firmware::S_OK);
        ASSERT_EQ(unit.download3(target, 2, 1, 2, &job), firmware::S_OK);

        bool applied = false;
        long done = 0;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            job.get_done(&done);
            if (done != firmware::kRunning)
                break;
            if (c.unitTakesIt && !applied && fwtest::readAll(server.file("fw_b2_c1_f2.bin")) == image) {
                sim.unit->setValue(fwtest::kMinor, cnsim::Value::makeInt(12));
                applied = true;
            }
            std::this_thread::sleep_for(20ms);
        }
        // What the server stored is exactly the checked image.
        EXPECT_EQ(fwtest::readAll(server.file("fw_b2_c1_f2.bin")), image);
        if (c.unitTakesIt) {
            EXPECT_EQ(done, firmware::kSucceeded) << job.error();
        } else {
            // The image went over, but the unit never reported the new version.
            EXPECT_EQ(done, firmware::kFailed);
            EXPECT_NE(job.error().find("did not come back with version 2.12 (version 2.11)"), std::string::npos)
                << job.error();
        }
    }
    EXPECT_EQ(server.proc.state(), QProcess::Running);
}
