// Test helpers: image files made by our own tool, a simulated unit that
// takes firmware by TFTP, and a configuration with short time-outs.
// Everything stays on loopback.
#pragma once

#include "cnsim.h"
#include "firmware.h"
#include "tftp_server.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fwtest {

inline const char kHwId[] = "1.3.6.1.4.1.2680.1.1.1.9.0";
inline const char kMajor[] = "1.3.6.1.4.1.2680.1.3.3.1.1.0";
inline const char kMinor[] = "1.3.6.1.4.1.2680.1.3.3.1.2.0";
inline const char kDescr[] = "1.3.6.1.2.1.1.1.0";

inline QString python()
{
    return QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// Runs scripts/mkfwimage.py with ARGS (an argument vector, no shell); true
// when it made OUT. Plain fork and exec: the sanitizers follow those, while a
// process started through a shared-memory clone confuses them.
inline bool makeImage(const QString& out, const QString& version, const QString& hardware, int size, int seed = 1,
                      const QStringList& extra = {})
{
    QStringList args = {python(), QStringLiteral(HALVANE_SOURCE_DIR "/scripts/mkfwimage.py"),
                        "--version", version, "--hardware", hardware,
                        "--payload-size", QString::number(size), "--seed", QString::number(seed),
                        "-o", out};
    args += extra;
    std::vector<std::string> store;
    for (const QString& a : args)
        store.push_back(a.toStdString());
    std::vector<char*> argv;
    for (auto& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "mkfwimage failed for " << out.toStdString();
        return false;
    }
    return true;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline firmware::Config quickConfig(uint16_t snmpPort, uint16_t tftpPort)
{
    firmware::Config c;
    c.snmpPort = snmpPort;
    c.tftpPort = tftpPort;
    c.snmpTimeoutMs = 300;
    c.snmpRetries = 1;
    c.stallTimeout = std::chrono::milliseconds(1500);
    c.restartTimeout = std::chrono::milliseconds(6000);
    c.restartPoll = std::chrono::milliseconds(100);
    c.storeTimeout = std::chrono::milliseconds(5000);
    c.storePoll = std::chrono::milliseconds(50);
    return c;
}

// One simulated unit at ADDRESS that takes firmware by TFTP.
struct SimUnit {
    explicit SimUnit(const std::string& address, int hardwareId = 49611)
        : address(address)
    {
        cnsim::Options o;
        o.port = 0;
        agent = std::make_unique<cnsim::Agent>(o);
        unit = &agent->addUnit("generic", address);
        unit->setValue(kHwId, cnsim::Value::makeInt(hardwareId));
        agent->start();
        cnsim::TftpOptions t;
        t.port = 0;
        t.restartTime = std::chrono::milliseconds(300);
        t.packetTimeout = std::chrono::milliseconds(300);
        t.retries = 3;
        tftp = std::make_unique<cnsim::TftpServer>(*agent, t);
        tftp->start();
    }
    ~SimUnit()
    {
        tftp.reset();   // before the agent whose units it restarts
        agent.reset();
    }
    int64_t intValue(const char* oid) const
    {
        auto v = unit->value(oid);
        return v ? v->integer : -1;
    }
    firmware::Config config() const { return quickConfig(agent->port(), tftp->port()); }

    std::string address;
    std::unique_ptr<cnsim::Agent> agent;
    cnsim::Unit* unit = nullptr;
    std::unique_ptr<cnsim::TftpServer> tftp;
};

// A folder of images: 2.11 and 2.12 for the update hardware, 3.0 for another.
struct Folder {
    Folder()
    {
        EXPECT_TRUE(dir.isValid());
        path = dir.path();
    }
    QString file(const QString& name) const { return path + "/" + name; }
    QTemporaryDir dir;
    QString path;
};

}  // namespace fwtest
