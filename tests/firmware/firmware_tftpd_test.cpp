// Our TFTP transfer against a real TFTP server from Debian (tftpd-hpa), so
// that the transfer is not tested only against our own simulated unit. The
// unit's SNMP side is simulated; it "comes back" with the new version once
// the server holds the whole image.
#include "fw_test_util.h"
#include "tests/support/Spawn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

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
// a temporary folder; stopped when this goes. Started through posix_spawn, so
// that the test runs in the ThreadSanitizer tree (tests/support/Spawn.h).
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
        if (portTaken(kAddress, kPort)) {
            *why = "the port is taken by another server";
            return false;
        }
        // A group of its own: in.tftpd forks per transfer, and a child that
        // outlives the test would keep the port.
        testsupport::Spawned::Options o;
        o.ownGroup = true;
        o.output = log.filePath("in.tftpd.log").toStdString();
        if (!proc.start(kTftpd, {"--listen", "--foreground", "--address",
                                 QString("%1:%2").arg(kAddress).arg(kPort).toStdString(), "--create", "--secure",
                                 dir.path().toStdString()},
                        o)) {
            *why = "in.tftpd did not start";
            return false;
        }
        for (int i = 0; i < 100 && !portTaken(kAddress, kPort); ++i) {
            if (!proc.running()) {
                *why = "in.tftpd ended: " + QString::fromStdString(proc.output());
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    ~Tftpd()
    {
        if (proc.pid() > 0)
            ::kill(-proc.pid(), SIGTERM);   // the transfers it forked too
        proc.stop();
    }
    QString file(const QString& name) const { return dir.path() + "/" + name; }

    QTemporaryDir dir;
    QTemporaryDir log;
    testsupport::Spawned proc;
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
    EXPECT_TRUE(server.proc.running());
}
