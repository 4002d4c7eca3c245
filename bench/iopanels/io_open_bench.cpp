// Opening the Pravik and Zunder panels against cnsim, against their build
// and the same GETs sent without a panel (bench/PanelOpenBench.h).
#include "bench/PanelOpenBench.h"
#include "PravikDevice.h"
#include "ZunderDevice.h"
#include "registry.h"

#include <QTemporaryDir>

#include <functional>
#include <type_traits>

namespace {

struct Model {
    const char* module;    // "PravikK8"
    const char* unit;      // cnsim's model
    const char* address;
    std::function<int()> initialRead;   // the panel's reads, through a device object
};

// The GETs READ sends, as the unit saw them arrive.
std::vector<panelbench::Pdu> record(cnsim::Agent& agent, const Model& m, bool& ok) {
    agent.clearJournal();
    ok = m.initialRead() == 0;
    return panelbench::JournalledGets(agent, {m.address});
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
    int status = 0;
    for (const Model& m : models) {
        bool ok = false;
        const auto pdus = record(agent, m, ok);
        if (!ok || pdus.empty()) {
            std::fprintf(stderr, "io_open_bench: %s: the device object's initial read failed\n", m.module);
            return 1;
        }
        if (!panelbench::Measure(agent, {m.module, std::string(m.module) + ".so", m.address, pdus}, "io_open_bench"))
            status = 1;
    }
    return status;
}
