// Opening the Sollux panel against cnsim on loopback (the unit and its host
// processor): the time from the call of `_OpenForm` until the panel has
// filled itself from both agents, as a ratio to the same GETs (same
// identifiers, same agents, same grouping into PDUs) sent back to back
// through TSnmpCommon with no panel around them. The module is loaded
// and unloaded around each opening, as the program does. Both sides run
// alternately and each gives its median.
#include "Common/PluginAbi.h"
#include "Snmpcommon.h"
#include "Solluxdevice.h"
#include "cnsim.h"
#include "platform/package/package.h"
#include "registry.h"

#include <QApplication>
#include <QDialog>
#include <QDynamicPropertyChangeEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kOpenings = 20;
constexpr int kBaselineRuns = 5;   // GET sequences per opening, alternating with it
constexpr double kTarget = 1.2;
const char kUnit[] = "127.0.26.1";
const char kHost[] = "127.0.26.2";

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Notes the moment the panel says it is filled and closes it from the event
// loop, so that `_OpenForm` returns.
class FilledWatch : public QObject {
public:
    TCloseFormProc close = nullptr;
    Clock::time_point filledAt;
    bool filled = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::DynamicPropertyChange && !filled &&
            static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "halvaneFilled" &&
            o->property("halvaneFilled").toBool()) {
            filledAt = Clock::now();
            filled = true;
            QMetaObject::invokeMethod(qApp, [c = close] { c(); }, Qt::QueuedConnection);
        }
        return false;
    }
};

// A box the panel shows (a warning or a fatal error) means the opening went
// wrong; the plug-in's dialog layer says so through the message handler.
bool g_boxSeen = false;
QtMessageHandler g_previous = nullptr;

void watchBoxes(QtMsgType t, const QMessageLogContext& c, const QString& m)
{
    if (m.startsWith(QStringLiteral("Dialog without a recorder")))
        g_boxSeen = true;
    if (g_previous)
        g_previous(t, c, m);
}

struct Pdu {
    std::string agent;
    std::vector<std::string> oids;
};

// The GETs of the panel's initial read, in its order, with the identifiers
// the device object resolved, as the two agents saw them arrive.
std::vector<Pdu> recordInitialReads(cnsim::Agent& agent, bool& ok)
{
    ok = false;
    TSolluxDevice::Settings s;
    s.folder = QStringLiteral(HALVANE_BIN_DIR);
    bool fatal = false;
    s.fatal = [&fatal](const QString&) { fatal = true; };
    TSolluxDevice dev(kUnit, false, s);
    if (fatal)
        return {};
    agent.clearJournal();
    int32_t w[36];
    int failures = dev.GetVersionData(w) != 0;
    failures += dev.GetAudioGain(w) != 0;
    for (int c = 0; c < 18; ++c)
        failures += dev.GetLocalInputChannelData(c, w) != 0;
    for (int o = 0; o < 6; ++o)
        failures += dev.GetLocalOutputChannelData(o, w) != 0;
    TRoomSetup rooms;
    failures += dev.GetRemoteRoomSetup(rooms) != 0;
    for (int g = 0; g < 3; ++g)
        failures += dev.GetCrosspointData(g, w) != 0;
    std::vector<Pdu> pdus;
    for (const auto& e : agent.journal()) {
        if (e.pduType != 0xA0)
            continue;
        pdus.push_back({e.unitAddress, {}});
        for (const auto& vb : e.varbinds)
            pdus.back().oids.push_back(vb.first);
    }
    ok = failures == 0 && pdus.size() == 31;
    return pdus;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "sollux_open_bench: no temporary folder\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
    SnmpMgrInit();

    cnsim::Options opt;
    opt.port = 0;
    opt.dataDir = HALVANE_BIN_DIR;
    cnsim::Agent agent(opt);
    agent.addUnit("Sollux 18/6", kUnit);
    agent.addUnit("Sollux 18/6 Host", kHost);
    agent.start();
    if (!halvane::registry::Key().writeInteger("SnmpPort", agent.port()).ok) {
        std::fprintf(stderr, "sollux_open_bench: cannot write the SnmpPort setting\n");
        return 1;
    }

    bool recorded = false;
    const auto pdus = recordInitialReads(agent, recorded);
    if (!recorded) {
        std::fprintf(stderr, "sollux_open_bench: the device object's initial read failed\n");
        return 1;
    }
    size_t objects = 0;
    for (const auto& p : pdus)
        objects += p.oids.size();

    TSnmpCommon snmp;
    LPSNMP_MGR_SESSION session = snmp.CreateSnmpManager(nullptr, kUnit, "quombex", 75, 1);
    LPSNMP_MGR_SESSION hostSession = snmp.CreateSnmpManager(nullptr, kHost, "quombex", 75, 1);
    if (!session || !hostSession) {
        std::fprintf(stderr, "sollux_open_bench: cannot open a session\n");
        return 1;
    }
    int64_t sum = 0;
    auto gets = [&] {
        agent.clearJournal();   // it grows by every request; keep the runs even
        const auto t0 = Clock::now();
        for (const auto& p : pdus) {
            SnmpVarBindList list = snmp.CreateList(unsigned(p.oids.size()));
            for (unsigned i = 0; i < p.oids.size(); ++i)
                snmp.AddOidToList(list, p.oids[i], i);
            const int r = snmp.GetList(p.agent == kHost ? hostSession : session, list);
            if (r == 0)
                for (unsigned i = 0; i < p.oids.size(); ++i)
                    if (list.list[i].value.asnType == ASN_INTEGER)
                        sum += list.list[i].value.asnValue.number;
            snmp.DestroyList(list);
            if (r != 0)
                return -1.0;
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };

    const std::string path = HALVANE_BIN_DIR "/Sollux.so";
    FilledWatch watch;
    app.installEventFilter(&watch);
    g_previous = qInstallMessageHandler(watchBoxes);
    auto open = [&] {
        agent.clearJournal();
        Package::TPackage lib;
        if (!lib.Load(path)) {
            std::fprintf(stderr, "sollux_open_bench: %s\n", lib.ErrorString().c_str());
            return -1.0;
        }
        auto openForm = lib.Function<TOpenFormProc>(PluginAbi::kOpenForm);
        watch.close = lib.Function<TCloseFormProc>(PluginAbi::kCloseForm);
        if (!openForm || !watch.close)
            return -1.0;
        watch.filled = false;
        g_boxSeen = false;
        const auto t0 = Clock::now();
        openForm(nullptr, kUnit, "", 0, 0);
        if (!watch.filled || g_boxSeen)
            return -1.0;
        return std::chrono::duration<double, std::milli>(watch.filledAt - t0).count();
    };

    // Warm-up: first loads of the module, Qt's plug-ins, fonts and styles.
    for (int i = 0; i < 2; ++i)
        if (open() < 0 || gets() < 0) {
            std::fprintf(stderr, "sollux_open_bench: the panel did not fill itself, or a GET failed\n");
            return 1;
        }
    std::vector<double> panel, plain;
    for (int i = 0; i < kOpenings; ++i) {
        const double p = open();
        for (int k = 0; k < kBaselineRuns; ++k)
            plain.push_back(gets());
        if (p < 0 || *std::min_element(plain.end() - kBaselineRuns, plain.end()) < 0) {
            std::fprintf(stderr, "sollux_open_bench: the panel did not fill itself, or a GET failed\n");
            return 1;
        }
        panel.push_back(p);
    }
    qInstallMessageHandler(g_previous);
    snmp.DestroySnmpManager(session);
    snmp.DestroySnmpManager(hostSession);

    const double mp = median(panel), mg = median(plain), ratio = mp / mg;
    std::printf("sollux open to filled, %zu GETs of %zu objects: panel %.1f ms, TSnmpCommon %.1f ms, "
                "ratio %.3f (target <= %.1f)%s\n",
                pdus.size(), objects, mp, mg, ratio, kTarget, ratio <= kTarget ? "" : "  OVER TARGET");
    return sum == 0 ? 1 : 0;
}
