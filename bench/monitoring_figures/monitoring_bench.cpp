// Monitoring cost of the device list: with 50, 200 and 1,000 simulated
// units (a separate cnsim process on loopback; the 1,000 spread over four
// 127.0.x.y ranges), the time until every unit is listed as active, then the
// CPU time per second and the resident memory of the window's process while
// it keeps them monitored. The clock starts when the window is shown, after
// the splash phase, as in the program. Figures for 200 units are printed as
// ratios to the 50-unit figures (linear growth gives 4.0); the 1,000-unit
// figures beside the floor this machine sets for the units monitored: the
// same traffic (one thread per unit, a four-object and a one-object GET
// every 4 s) as bare UDP exchanges, with no SNMP library and no window at
// all. The goals are for 1,000 units monitored; the figures are judged only
// when all of them are.
// It runs as a desktop session starts the program: a soft limit of 1,024 open
// files, which the program raises at start. A unit counts as listed once its
// row shows its description (a row alone may stay blank for want of a socket);
// with --keep-limit the limit stays at 1,024, and the units beyond what it
// allows count once their rows say they wait at the open-file limit: the
// figures are then those of the units monitored (384), with no verdict.
#include "DescriptorLimit.h"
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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t kPort = 23161;
constexpr int kListWaitMs = 60000;   // how long the bench waits for every unit to be listed
// A unit whose hardware id the program knows, so that its bundle counts are
// read once (a second socket per unit for a while), as with real units.
constexpr const char* kModel = "Tessaro 4/2 Rev 2";
constexpr const char* kDescription = "Quenlor Vida Tessaro 4/2 Rev 2 CobraNet";

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Opened at start and read again in place: with every descriptor taken
// (--keep-limit) a fresh open would fail and the figure would be lost.
int statusFd = -1;

// The process's resident memory, or -1 when it cannot be read.
double residentMiB() {
    char text[8192];
    const ssize_t n = statusFd < 0 ? -1 : pread(statusFd, text, sizeof text - 1, 0);
    if (n <= 0) return -1;
    text[n] = '\0';
    const char* line = std::strstr(text, "\nVmRSS:");
    return line ? std::strtod(line + 7, nullptr) / 1024.0 : -1;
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
    bool measured = false;          // cnsim started and the window ran
    int listed = 0;                 // units listed when the wait ended
    int monitored = 0;              // of them, monitored (the rest wait at the open-file limit)
    double listedSeconds = -1;      // since the window was shown; -1: not all within the wait
    double sinceStartSeconds = -1;  // since it was created, the splash phase included
    double cpuPerSecond = 0;
    double residentMiB = -1;     // -1: not read
};

// Up to 250 units per 127.0.x range, from 127.0.23.2 on.
QString unitAddress(int i) { return QString("127.0.%1.%2").arg(23 + i / 250).arg(2 + i % 250); }

// Starts cnsim with UNITS units and waits until it says it serves each of
// them. A cnsim that could not bind (another one still holding the port)
// ends without saying so: nothing is then measured against whatever answers
// there. It ends with this process.
bool startSim(QProcess& sim, int units) {
    QStringList args{"--port", QString::number(kPort)};
    for (int i = 0; i < units; ++i) args << "--unit" << QString(kModel) + "@" + unitAddress(i);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const pid_t parent = getpid();
    sim.setChildProcessModifier([parent] {
        // Ended with the bench, however the bench ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        // The simulator binds two sockets per unit; the limit measured is the window's.
        rlimit rl{};
        if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
            rl.rlim_cur = rl.rlim_max;
            setrlimit(RLIMIT_NOFILE, &rl);
        }
    });
    sim.start(QString(HALVANE_BIN_DIR) + "/cnsim", args);
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "monitoring: cnsim did not start; nothing measured\n");
        return false;
    }
    int serving = 0;
    QElapsedTimer clock;
    clock.start();
    while (serving < units && sim.state() == QProcess::Running && clock.elapsed() < 30000) {
        if (!sim.canReadLine() && !sim.waitForReadyRead(1000)) continue;
        while (sim.canReadLine())
            serving += sim.readLine().startsWith("cnsim: serving ");
    }
    if (serving < units || sim.state() != QProcess::Running) {
        std::fprintf(stderr, "monitoring: cnsim serves %d of %d units%s; nothing measured\n", serving, units,
                     sim.state() == QProcess::Running ? "" : " and has ended");
        sim.kill();
        sim.waitForFinished(5000);
        return false;
    }
    return true;
}

// An SNMP v1 GET of OIDS, encoded by hand: the floor below must not use the
// library whose cost it is set against.
void appendTlv(std::vector<uint8_t>& out, uint8_t tag, const std::vector<uint8_t>& value) {
    out.push_back(tag);
    if (value.size() < 128) {
        out.push_back(uint8_t(value.size()));
    } else {
        out.push_back(0x82);
        out.push_back(uint8_t(value.size() >> 8));
        out.push_back(uint8_t(value.size()));
    }
    out.insert(out.end(), value.begin(), value.end());
}

std::vector<uint8_t> encodeGet(const std::vector<std::vector<uint32_t>>& oids, const std::string& community) {
    std::vector<uint8_t> bindings;
    for (const auto& o : oids) {
        std::vector<uint8_t> arcs{uint8_t(o[0] * 40 + o[1])};
        for (size_t i = 2; i < o.size(); ++i) {
            std::vector<uint8_t> b;
            uint32_t x = o[i];
            do {
                b.insert(b.begin(), uint8_t(x & 0x7F));
                x >>= 7;
            } while (x);
            for (size_t j = 0; j + 1 < b.size(); ++j) b[j] |= 0x80;
            arcs.insert(arcs.end(), b.begin(), b.end());
        }
        std::vector<uint8_t> binding;
        appendTlv(binding, 0x06, arcs);
        binding.push_back(0x05);  // NULL value
        binding.push_back(0x00);
        appendTlv(bindings, 0x30, binding);
    }
    std::vector<uint8_t> pdu;
    appendTlv(pdu, 0x02, {0x12, 0x34});  // request id
    appendTlv(pdu, 0x02, {0x00});        // error status
    appendTlv(pdu, 0x02, {0x00});        // error index
    appendTlv(pdu, 0x30, bindings);
    std::vector<uint8_t> message;
    appendTlv(message, 0x02, {0x00});  // version 1
    appendTlv(message, 0x04, std::vector<uint8_t>(community.begin(), community.end()));
    appendTlv(message, 0xA0, pdu);
    std::vector<uint8_t> out;
    appendTlv(out, 0x30, message);
    return out;
}

struct Floor {
    double cpuPerSecond = -1;
    double answersPerSecond = 0;
};

// The status threads' traffic alone: per unit one thread with its own socket
// that sends the four-object GET, waits for the answer (100 ms at most), then
// the one-object GET, and sleeps 4 s. What this costs is what the window's
// process cannot go below with a thread per unit on this machine.
Floor measureFloor(int units) {
    Floor f;
    QProcess sim;
    if (!startSim(sim, units)) return f;
    const std::string community = halvane::registry::readSnmpSettings().community;
    const std::vector<uint8_t> status = encodeGet({{1, 3, 6, 1, 2, 1, 1, 1, 0},
                                                   {1, 3, 6, 1, 2, 1, 1, 6, 0},
                                                   {1, 3, 6, 1, 4, 1, 2680, 1, 1, 3, 3, 0},
                                                   {1, 3, 6, 1, 4, 1, 2680, 1, 1, 3, 4, 0}},
                                                  community);
    const std::vector<uint8_t> hardwareId = encodeGet({{1, 3, 6, 1, 4, 1, 2680, 1, 1, 1, 9, 0}}, community);

    std::atomic<bool> stop{false};
    std::atomic<long> answers{0};
    std::mutex m;
    std::condition_variable cv;
    auto sleepFor = [&](std::chrono::milliseconds period) {
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, period, [&] { return stop.load(); });
    };
    std::vector<std::thread> threads;
    std::mt19937 random(7);
    for (int i = 0; i < units; ++i) {
        const std::string address = unitAddress(i).toStdString();
        const auto offset = std::chrono::milliseconds(random() % 4000);
        threads.emplace_back([&, address, offset] {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in peer{};
            peer.sin_family = AF_INET;
            peer.sin_port = htons(kPort);
            inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
            if (fd < 0) return;
            if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
                close(fd);
                return;
            }
            sleepFor(offset);
            uint8_t answer[1500];
            while (!stop.load()) {
                for (const auto* request : {&status, &hardwareId}) {
                    if (send(fd, request->data(), request->size(), 0) < 0) continue;
                    pollfd p{fd, POLLIN, 0};
                    if (poll(&p, 1, 100) > 0 && recv(fd, answer, sizeof answer, 0) > 0) ++answers;
                }
                sleepFor(std::chrono::milliseconds(4000));
            }
            close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const double cpu0 = cpuSeconds();
    const long answers0 = answers.load();
    QElapsedTimer window;
    window.start();
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const double seconds = window.elapsed() / 1000.0;
    f.cpuPerSecond = (cpuSeconds() - cpu0) / seconds;
    f.answersPerSecond = (answers.load() - answers0) / seconds;
    {
        std::lock_guard<std::mutex> l(m);
        stop = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
    sim.terminate();
    sim.waitForFinished(5000);
    return f;
}

Figures measure(int units) {
    Figures f;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const halvane::registry::Key key;
    key.writeInteger("SnmpPort", kPort);
    key.writeInteger("NetworkAdapterIndex", 0);
    key.writeString("NetworkAdapterName", QString::fromStdString(loopbackOnly().at(0).name));

    QProcess sim;
    if (!startSim(sim, units)) return f;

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
        // Under a low open-file limit the window monitors only as many as
        // it can and lists the rest as waiting for a place.
        const int monitored = std::min<int>(units, int(halvane::UnitsWithin(halvane::DescriptorsAllowed())));
        auto count = [&](bool waiting) {
            int n = 0;
            for (int i = 0; i < lv->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* row = lv->topLevelItem(i);
                const QString d = row->text(TfrmMainForm::ColDescription);
                if (waiting ? d == QStringLiteral("Not monitored: open-file limit")
                            : row->data(0, Qt::UserRole + 1).toInt() == 3 && d.startsWith(kDescription))
                    ++n;
            }
            return n;
        };
        auto done = [&] { return count(false) >= monitored && count(true) >= units - monitored; };
        while (!done() && clock.elapsed() < kListWaitMs) wait(50);
        f.monitored = count(false);
        f.listed = f.monitored + count(true);
        if (done()) {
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
        f.measured = true;
    }
    sim.terminate();
    sim.waitForFinished(5000);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    statusFd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    // A desktop session's soft limit; then what the program does at start.
    rlimit session{};
    getrlimit(RLIMIT_NOFILE, &session);
    session.rlim_cur = std::min<rlim_t>(1024, session.rlim_max);
    setrlimit(RLIMIT_NOFILE, &session);
    bool keepLimit = false;
    for (int i = 1; i < argc; ++i) keepLimit = keepLimit || QByteArray(argv[i]) == "--keep-limit";
    const uint64_t openFiles = keepLimit ? uint64_t(session.rlim_cur) : halvane::RaiseDescriptorLimit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Dialogs::Recorder quiet;  // no box may stop a measurement
    bool onlyLargest = false;
    for (int i = 1; i < argc; ++i) onlyLargest = onlyLargest || QByteArray(argv[i]) == "--1000";
    const Figures small = onlyLargest ? Figures{} : measure(50);
    const Figures large = onlyLargest ? Figures{} : measure(200);
    const Figures huge = measure(1000);
    // The floor under the window's figure: the traffic of the units it monitors.
    const int floorUnits = huge.monitored > 0 ? huge.monitored : 1000;
    const Floor floor = measureFloor(floorUnits);
    std::printf("monitoring: open-file limit %llu at start, %llu after the program's raise%s\n",
                static_cast<unsigned long long>(std::min<rlim_t>(1024, session.rlim_max)),
                static_cast<unsigned long long>(openFiles), keepLimit ? " (--keep-limit: not raised)" : "");
    // Only what was measured is printed: a run that was not made, or units
    // never all listed, give no time and no comparison.
    auto listed = [](const Figures& f, int units) {
        char text[160];
        if (f.listedSeconds >= 0 && f.monitored < units)
            std::snprintf(text, sizeof text, "listed after %.2f s (%d monitored, %d waiting at the open-file limit)",
                          f.listedSeconds, f.monitored, units - f.monitored);
        else if (f.listedSeconds >= 0)
            std::snprintf(text, sizeof text, "listed after %.2f s", f.listedSeconds);
        else
            std::snprintf(text, sizeof text, "NOT all listed within %d s (%d of %d)", kListWaitMs / 1000, f.listed,
                          units);
        return std::string(text);
    };
    auto memory = [](double mib, const char* goal) {
        char text[96];
        if (mib < 0)
            std::snprintf(text, sizeof text, "resident memory not read");
        else
            std::snprintf(text, sizeof text, "%.1f MiB resident%s", mib, goal);
        return std::string(text);
    };
    if (!onlyLargest) {
        if (small.measured)
            std::printf("monitoring, 50 units:  %s, %.3f s CPU per s, %s\n", listed(small, 50).c_str(),
                        small.cpuPerSecond, memory(small.residentMiB, "").c_str());
        if (large.measured)
            std::printf("monitoring, 200 units: %s (goal <= 6 s, 2 timer periods: %s), %.3f s CPU per s, %s\n",
                        listed(large, 200).c_str(), large.listedSeconds >= 0 && large.listedSeconds <= 6.0 ? "met" : "NOT met",
                        large.cpuPerSecond, memory(large.residentMiB, "").c_str());
        if (small.measured && large.measured) {
            if (small.listedSeconds > 0 && large.listedSeconds >= 0)
                std::printf("monitoring 200/50 time until all listed: %.2f\n",
                            large.listedSeconds / small.listedSeconds);
            if (small.cpuPerSecond > 0)
                std::printf("monitoring 200/50 CPU time per second:   %.2f (linear: 4.00)\n",
                            large.cpuPerSecond / small.cpuPerSecond);
            if (small.residentMiB > 0 && large.residentMiB >= 0)
                std::printf("monitoring 200/50 resident memory:       %.2f (linear: 4.00)\n",
                            large.residentMiB / small.residentMiB);
        }
    }
    // The goals are for 1,000 monitored units: with fewer (an open-file limit
    // too low) the figures are the units monitored, and nothing is judged.
    if (huge.measured && huge.monitored == 1000) {
        char since[64] = "";
        if (huge.listedSeconds >= 0)
            std::snprintf(since, sizeof since, "%.2f s after the window's creation; ", huge.sinceStartSeconds);
        std::printf("monitoring, 1000 units: %s (%sgoal <= 6 s, 2 timer periods: %s), %.3f s CPU per s (goal <= "
                    "0.020: %s), %s\n",
                    listed(huge, 1000).c_str(), since,
                    huge.listedSeconds >= 0 && huge.listedSeconds <= 6.0 ? "met" : "NOT met", huge.cpuPerSecond,
                    huge.cpuPerSecond <= 0.020 ? "met" : "NOT met",
                    memory(huge.residentMiB, huge.residentMiB <= 80.0 ? " (goal <= 80: met)" : " (goal <= 80: NOT met)")
                        .c_str());
    } else if (huge.measured) {
        char since[64] = "";
        if (huge.listedSeconds >= 0)
            std::snprintf(since, sizeof since, ", %.2f s after the window's creation", huge.sinceStartSeconds);
        std::printf("monitoring, 1000 units, %d of them monitored: %s%s, %.3f s CPU per s, %s; no verdict: the goals "
                    "(all listed <= 6 s, <= 0.020 s CPU per s, <= 80 MiB) are for 1000 monitored units\n",
                    huge.monitored, listed(huge, 1000).c_str(), since, huge.cpuPerSecond,
                    memory(huge.residentMiB, "").c_str());
    }
    if (floor.cpuPerSecond >= 0)
        std::printf("monitoring, %d units, the same traffic as bare UDP exchanges (one thread per unit, no SNMP "
                    "library, no window): %.3f s CPU per s, %.0f answers per s (the floor under the figure above)\n",
                    floorUnits, floor.cpuPerSecond, floor.answersPerSecond);
    for (const auto& r : quiet.Requests()) std::fprintf(stderr, "box: %s\n", qPrintable(r.text));
    const bool allListed = huge.listedSeconds >= 0 && (onlyLargest || (small.listedSeconds >= 0 && large.listedSeconds >= 0));
    return allListed && floor.cpuPerSecond >= 0 ? 0 : 1;
}
