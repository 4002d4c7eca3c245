// Opening the Tessaro panels (4/2 Rev 2 and 4/2) against cnsim, against
// their build and the same GETs sent without a panel (bench/PanelOpenBench.h).
#include "bench/PanelOpenBench.h"
#include "Tessarodevice.h"
#include "Tessarorev2device.h"
#include "registry.h"

#include <QTemporaryDir>

#include <functional>

namespace {

// One panel: its module, the unit it opens and that unit's initial read
// through the device object.
struct Bench {
    const char* name;
    const char* module;
    const char* model;
    const char* unit;
    size_t gets;
    std::function<int(const char* unit, const TTessaroDeviceBase::Settings&)> initialRead;   // failures
};

// The GETs of the panel's initial read, in its order, with the identifiers
// the device object resolved, as the unit saw them arrive.
std::vector<panelbench::Pdu> recordInitialReads(cnsim::Agent& agent, const Bench& b, bool& ok)
{
    ok = false;
    TTessaroDeviceBase::Settings s;
    s.folder = QStringLiteral(HALVANE_BIN_DIR);
    bool fatal = false;
    s.fatal = [&fatal](const QString&) { fatal = true; };
    agent.clearJournal();
    const int failures = b.initialRead(b.unit, s);
    if (fatal)
        return {};
    auto pdus = panelbench::JournalledGets(agent, {b.unit});
    ok = failures == 0 && pdus.size() == b.gets;
    return pdus;
}

// Reads as the panel does when it is shown.
template <class Device>
int initialRead(Device& dev, int zones)
{
    int32_t w[36];
    int failures = dev.GetVersionData(w) != 0;
    failures += dev.GetInputControlData(w) != 0;
    for (int c = 0; c < 8; ++c)
        failures += dev.GetInputChannelData(w, c) != 0;
    for (int z = 0; z < zones; ++z)
        failures += dev.GetOutputChannelData(w, z) != 0;
    return failures;
}

const Bench kBenches[] = {
    {"tessaro_rev2", "TessaroRev2.so", "Tessaro 4/2 Rev 2", "127.0.26.1", 16,
     [](const char* unit, const TTessaroDeviceBase::Settings& s) {
         TTessaroRev2Device dev(unit, false, s);
         int32_t w[36];
         int failures = initialRead(dev, 4);
         failures += dev.GetOperationMode() < 0;
         return failures + (dev.GetCrosspointData(w) != 0);
     }},
    {"tessaro", "Tessaro.so", "Tessaro 4/2", "127.0.26.11", 13,
     [](const char* unit, const TTessaroDeviceBase::Settings& s) {
         TTessaroDevice dev(unit, false, s);
         int32_t w[36];
         return initialRead(dev, 2) + (dev.GetCrosspointData(w) != 0);
     }},
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "tessaro_open_bench: no temporary folder\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
    SnmpMgrInit();

    cnsim::Options opt;
    opt.port = 0;
    opt.dataDir = HALVANE_BIN_DIR;
    cnsim::Agent agent(opt);
    for (const Bench& b : kBenches)
        agent.addUnit(b.model, b.unit);
    agent.start();
    if (!halvane::registry::Key().writeInteger("SnmpPort", agent.port()).ok) {
        std::fprintf(stderr, "tessaro_open_bench: cannot write the SnmpPort setting\n");
        return 1;
    }

    bool allOk = true;
    for (const Bench& b : kBenches) {
        bool recorded = false;
        const auto pdus = recordInitialReads(agent, b, recorded);
        if (!recorded) {
            std::fprintf(stderr, "tessaro_open_bench: the device object's initial read failed\n");
            return 1;
        }
        allOk = panelbench::Measure(agent, {b.name, b.module, b.unit, pdus}, "tessaro_open_bench") && allOk;
    }
    return allOk ? 0 : 1;
}
