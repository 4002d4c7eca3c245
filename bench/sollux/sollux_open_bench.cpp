// Opening the Sollux panel against cnsim (the unit and its host processor),
// against its build and the same GETs sent without a panel to the same two
// agents (bench/PanelOpenBench.h).
#include "bench/PanelOpenBench.h"
#include "Solluxdevice.h"
#include "registry.h"

#include <QTemporaryDir>

namespace {

const char kUnit[] = "127.0.26.1";
const char kHost[] = "127.0.26.2";

// The GETs of the panel's initial read, in its order, with the identifiers
// the device object resolved, as the two agents saw them arrive.
std::vector<panelbench::Pdu> recordInitialReads(cnsim::Agent& agent, bool& ok)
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
    auto pdus = panelbench::JournalledGets(agent, {kUnit, kHost});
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
    return panelbench::Measure(agent, {"sollux", "Sollux.so", kUnit, pdus}, "sollux_open_bench") ? 0 : 1;
}
