// Monitoring cost of the device list: with 50, 200 and 1,000 simulated
// units (a separate cnsim process on loopback; the 1,000 spread over four
// 127.0.x.y ranges), the time until every unit is listed as active, then the
// CPU time per second and the resident memory of the window's process while
// it keeps them monitored. The clock starts when the window is shown, after
// the splash phase, as in the program. Figures for 200 units are printed as
// ratios to the 50-unit figures (linear growth gives 4.0); the 1,000-unit
// figures against their goals.
#include "Mainform.h"

#include "platform/dialogs/dialogs.h"
#include "platform/discovery/discovery.h"
#include "platform/registry/registry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

namespace {

constexpr uint16_t kPort = 23161;

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double residentMiB() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

std::vector<discovery::InterfaceInfo> loopbackOnly() {
    std::vector<discovery::InterfaceInfo> out;
    for (const auto& i : discovery::systemInterfaces())
        if ((i.ip >> 24) == 127) out.push_back(i);
    return out;
}

// The window's own loop, for MS: no polling of ours adds to its CPU time.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figures {
    double listedSeconds = -1;      // since the window was shown
    double sinceStartSeconds = -1;  // since it was created, the splash phase included
    double cpuPerSecond = 0;
    double residentMiB = 0;
};

Figures measure(int units) {
    Figures f;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const halvane::registry::Key key;
    key.writeInteger("SnmpPort", kPort);
    key.writeInteger("NetworkAdapterIndex", 0);
    key.writeString("NetworkAdapterName", QString::fromStdString(loopbackOnly().at(0).name));

    QStringList args{"--port", QString::number(kPort)};
    // Up to 250 units per 127.0.x range, from 127.0.23.2 on.
    for (int i = 0; i < units; ++i)
        args << "--unit" << QString("generic@127.0.%1.%2").arg(23 + i / 250).arg(2 + i % 250);
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QString(HALVANE_BIN_DIR) + "/cnsim", args);
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "monitoring: cnsim did not start\n");
        return f;
    }
    wait(500);

    {
        TfrmMainForm::Options opts;
        opts.makeManager = [] {
            discovery::Config cfg;
            cfg.snmpPort = kPort;
            cfg.bootpServerPort = 0;
            cfg.bootpClientPort = 0;
            return std::make_unique<discovery::Manager>(cfg, [] { return loopbackOnly(); });
        };
        QElapsedTimer sinceStart;
        sinceStart.start();
        TfrmMainForm form(opts);
        // As the program starts: the window is created (discovery starts),
        // the splash phase keeps the loop running for 3 s, then it is shown.
        wait(3000);
        QElapsedTimer clock;
        clock.start();
        form.show();
        QTreeWidget* lv = form.lv_Devices();
        auto active = [&] {
            int n = 0;
            for (int i = 0; i < lv->topLevelItemCount(); ++i)
                if (lv->topLevelItem(i)->data(0, Qt::UserRole + 1).toInt() == 3) ++n;
            return n;
        };
        while (active() < units && clock.elapsed() < 60000) wait(50);
        if (active() >= units) {
            f.listedSeconds = clock.elapsed() / 1000.0;
            f.sinceStartSeconds = sinceStart.elapsed() / 1000.0;
        }

        // Steady monitoring: the status threads poll, the timer walks.
        wait(2000);
        const double cpu0 = cpuSeconds();
        QElapsedTimer window;
        window.start();
        wait(8000);
        f.cpuPerSecond = (cpuSeconds() - cpu0) / (window.elapsed() / 1000.0);
        f.residentMiB = residentMiB();
    }
    sim.terminate();
    sim.waitForFinished(5000);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Dialogs::Recorder quiet;  // no box may stop a measurement
    const bool onlyLargest = argc > 1 && QByteArray(argv[1]) == "--1000";
    const Figures small = onlyLargest ? Figures{} : measure(50);
    const Figures large = onlyLargest ? Figures{} : measure(200);
    const Figures huge = measure(1000);
    std::printf("monitoring, 50 units:  listed after %.2f s, %.3f s CPU per s, %.1f MiB resident\n",
                small.listedSeconds, small.cpuPerSecond, small.residentMiB);
    std::printf("monitoring, 200 units: listed after %.2f s, %.3f s CPU per s, %.1f MiB resident\n",
                large.listedSeconds, large.cpuPerSecond, large.residentMiB);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("monitoring 200/50 time until all listed: %.2f (goal: at most 2 timer periods, %s)\n",
                ratio(large.listedSeconds, small.listedSeconds),
                large.listedSeconds >= 0 && large.listedSeconds <= 6.0 ? "met" : "NOT met");
    std::printf("monitoring 200/50 CPU time per second:   %.2f (linear: 4.00)\n",
                ratio(large.cpuPerSecond, small.cpuPerSecond));
    std::printf("monitoring 200/50 resident memory:       %.2f (linear: 4.00)\n",
                ratio(large.residentMiB, small.residentMiB));
    std::printf("monitoring, 1000 units: listed after %.2f s (%.2f s after the window's creation; goal <= 6 s, "
                "2 timer periods: %s), %.3f s CPU per s (goal <= 0.020: %s), %.1f MiB resident (goal <= 80: %s)\n",
                huge.listedSeconds, huge.sinceStartSeconds,
                huge.listedSeconds >= 0 && huge.listedSeconds <= 6.0 ? "met" : "NOT met",
                huge.cpuPerSecond, huge.cpuPerSecond <= 0.020 ? "met" : "NOT met", huge.residentMiB,
                huge.residentMiB <= 80.0 ? "met" : "NOT met");
    for (const auto& r : quiet.Requests()) std::fprintf(stderr, "box: %s\n", qPrintable(r.text));
    return (!onlyLargest && (small.listedSeconds < 0 || large.listedSeconds < 0)) || huge.listedSeconds < 0 ? 1 : 0;
}
