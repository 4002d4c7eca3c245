// Opening the Pravik and Zunder panels against cnsim on loopback: for each
// model the time from the call of `_OpenForm` until the panel has filled
// itself from the unit, as a ratio to the same GETs (same identifiers, same
// grouping into PDUs) sent back to back through TSnmpCommon with no panel
// around them. The module is loaded and unloaded around each opening, as the
// program does. Both sides run alternately and each gives its median.
#include "Common/PluginAbi.h"
#include "PravikDevice.h"
#include "Snmpcommon.h"
#include "ZunderDevice.h"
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
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kOpenings = 15;
constexpr int kBaselineRuns = 5;
constexpr double kTarget = 1.2;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class FilledWatch : public QObject {
public:
    TCloseFormProc close = nullptr;
    Clock::time_point filledAt;
    bool filled = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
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

bool g_boxSeen = false;
QtMessageHandler g_previous = nullptr;
void watchBoxes(QtMsgType t, const QMessageLogContext& c, const QString& m) {
    if (m.startsWith(QStringLiteral("Dialog without a recorder")))
        g_boxSeen = true;
    if (g_previous)
        g_previous(t, c, m);
}

struct Model {
    const char* module;    // "PravikK8"
    const char* unit;      // cnsim's model
    const char* address;
    std::function<int()> initialRead;   // the panel's reads, through a device object
};

// The GETs READ sends, as the unit saw them arrive.
std::vector<std::vector<std::string>> record(cnsim::Agent& agent, const Model& m, bool& ok) {
    agent.clearJournal();
    ok = m.initialRead() == 0;
    std::vector<std::vector<std::string>> pdus;
    for (const auto& e : agent.journal()) {
        if (e.unitAddress != m.address || e.pduType != 0xA0)
            continue;
        pdus.emplace_back();
        for (const auto& vb : e.varbinds)
            pdus.back().push_back(vb.first);
    }
    return pdus;
}

template <class Device, class DeviceModel>
std::function<int()> reads(const DeviceModel& dm, const char* address, bool link, bool firmware) {
    return [&dm, address, link, firmware] {
        typename Device::Settings s;
        s.folder = QStringLiteral(HALVANE_BIN_DIR);
        bool fatal = false;
        s.fatal = [&fatal](const QString&) { fatal = true; };
        Device dev(dm, address, false, s);
        if (fatal)
            return 1;
        int failures = 0;
        int32_t w[20];
        if constexpr (std::is_same_v<Device, TPravikDevice>) {
            if (firmware)
                failures += dev.ReadFirmwareVersion(w) != 0;
        }
        if (link)
            failures += dev.GetGeneralData(w) != 0;
        for (int c = 0; c < dm.channels; ++c)
            failures += dev.GetLocalChannelData(w, c) != 0;
        return failures;
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
    SnmpMgrInit();
    cnsim::Options opt;
    opt.port = 0;
    opt.dataDir = HALVANE_BIN_DIR;
    cnsim::Agent agent(opt);
    const Model models[] = {
        {"PravikK8", "Pravik K8", "127.0.26.11", reads<TPravikDevice>(TPravikDeviceModel::K8(), "127.0.26.11", true, false)},
        {"PravikV2", "Pravik V2", "127.0.26.12", reads<TPravikDevice>(TPravikDeviceModel::V2(), "127.0.26.12", false, false)},
        {"PravikJ3", "Pravik J3", "127.0.26.13", reads<TPravikDevice>(TPravikDeviceModel::J3(), "127.0.26.13", true, true)},
        {"ZunderK8", "Zunder K8", "127.0.26.14", reads<TZunderDevice>(TZunderDeviceModel::K8(), "127.0.26.14", true, false)},
        {"ZunderV2", "Zunder V2", "127.0.26.15", reads<TZunderDevice>(TZunderDeviceModel::V2(), "127.0.26.15", false, false)},
    };
    for (const Model& m : models)
        agent.addUnit(m.unit, m.address);
    agent.start();
    if (!halvane::registry::Key().writeInteger("SnmpPort", agent.port()).ok)
        return 1;
    FilledWatch watch;
    app.installEventFilter(&watch);
    g_previous = qInstallMessageHandler(watchBoxes);
    TSnmpCommon snmp;
    int64_t sum = 0;
    int status = 0;
    for (const Model& m : models) {
        bool ok = false;
        const auto pdus = record(agent, m, ok);
        LPSNMP_MGR_SESSION session = snmp.CreateSnmpManager(nullptr, m.address, "quombex", 75, 2);
        if (!ok || !session) {
            std::fprintf(stderr, "io_open_bench: %s: the device object's initial read failed\n", m.module);
            return 1;
        }
        size_t objects = 0;
        for (const auto& p : pdus)
            objects += p.size();
        auto gets = [&] {
            agent.clearJournal();
            const auto t0 = Clock::now();
            for (const auto& p : pdus) {
                SnmpVarBindList list = snmp.CreateList(unsigned(p.size()));
                for (unsigned i = 0; i < p.size(); ++i)
                    snmp.AddOidToList(list, p[i], i);
                const int r = snmp.GetList(session, list);
                if (r == 0)
                    for (unsigned i = 0; i < p.size(); ++i)
                        sum += list.list[i].value.asnValue.number;
                snmp.DestroyList(list);
                if (r != 0)
                    return -1.0;
            }
            return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        };
        const std::string path = std::string(HALVANE_BIN_DIR "/") + m.module + ".so";
        auto open = [&] {
            agent.clearJournal();
            Package::TPackage lib;
            if (!lib.Load(path))
                return -1.0;
            auto openForm = lib.Function<TOpenFormProc>(PluginAbi::kOpenForm);
            watch.close = lib.Function<TCloseFormProc>(PluginAbi::kCloseForm);
            if (!openForm || !watch.close)
                return -1.0;
            watch.filled = false;
            g_boxSeen = false;
            const auto t0 = Clock::now();
            openForm(nullptr, m.address, "", 0, 0);
            if (!watch.filled || g_boxSeen)
                return -1.0;
            return std::chrono::duration<double, std::milli>(watch.filledAt - t0).count();
        };
        std::vector<double> panel, plain;
        bool failed = open() < 0 || gets() < 0;   // warm-up
        for (int i = 0; i < kOpenings && !failed; ++i) {
            const double p = open();
            for (int k = 0; k < kBaselineRuns; ++k)
                plain.push_back(gets());
            failed = p < 0 || *std::min_element(plain.end() - kBaselineRuns, plain.end()) < 0;
            panel.push_back(p);
        }
        snmp.DestroySnmpManager(session);
        if (failed) {
            std::fprintf(stderr, "io_open_bench: %s: the panel did not fill itself, or a GET failed\n", m.module);
            status = 1;
            continue;
        }
        const double mp = median(panel), mg = median(plain), ratio = mp / mg;
        std::printf("%s open to filled, %zu GETs of %zu objects: panel %.1f ms, TSnmpCommon %.1f ms, "
                    "ratio %.3f (target <= %.1f)%s\n",
                    m.module, pdus.size(), objects, mp, mg, ratio, kTarget, ratio <= kTarget ? "" : "  OVER TARGET");
    }
    qInstallMessageHandler(g_previous);
    return sum == 0 ? 1 : status;
}
