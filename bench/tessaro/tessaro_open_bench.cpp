// Opening the TessaroRev2 panel against cnsim on loopback, against the same
// GETs sent without a panel (bench/PanelOpenBench.h).
#include "bench/PanelOpenBench.h"
#include "Tessarorev2device.h"
#include "registry.h"

#include <QTemporaryDir>

namespace {

const char kUnit[] = "127.0.26.1";

// The GETs of the panel's initial read, in its order, with the identifiers
// the device object resolved, as the unit saw them arrive.
std::vector<std::vector<std::string>> recordInitialReads(cnsim::Agent& agent, bool& ok)
{
    ok = false;
    TTessaroRev2Device::Settings s;
    s.folder = QStringLiteral(HALVANE_BIN_DIR);
    bool fatal = false;
    s.fatal = [&fatal](const QString&) { fatal = true; };
    TTessaroRev2Device dev(kUnit, false, s);
    if (fatal)
        return {};
    agent.clearJournal();
    int32_t w[36];
    int failures = dev.GetVersionData(w) != 0;
    failures += dev.GetInputControlData(w) != 0;
    for (int c = 0; c < 8; ++c)
        failures += dev.GetInputChannelData(w, c) != 0;
    for (int z = 0; z < 4; ++z)
        failures += dev.GetOutputChannelData(w, z) != 0;
    failures += dev.GetOperationMode() < 0;
    failures += dev.GetCrosspointData(w) != 0;
    std::vector<std::vector<std::string>> pdus;
    for (const auto& e : agent.journal()) {
        if (e.unitAddress != kUnit || e.pduType != 0xA0)
            continue;
        pdus.emplace_back();
        for (const auto& vb : e.varbinds)
            pdus.back().push_back(vb.first);
    }
    ok = failures == 0 && pdus.size() == 16;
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
        std::fprintf(stderr, "tessaro_open_bench: no temporary folder\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
    SnmpMgrInit();

    cnsim::Options opt;
    opt.port = 0;
    opt.dataDir = HALVANE_BIN_DIR;
    cnsim::Agent agent(opt);
    agent.addUnit("Tessaro 4/2 Rev 2", kUnit);
    agent.start();
    if (!halvane::registry::Key().writeInteger("SnmpPort", agent.port()).ok) {
        std::fprintf(stderr, "tessaro_open_bench: cannot write the SnmpPort setting\n");
        return 1;
    }

    bool recorded = false;
    const auto pdus = recordInitialReads(agent, recorded);
    if (!recorded) {
        std::fprintf(stderr, "tessaro_open_bench: the device object's initial read failed\n");
        return 1;
    }
    return panelbench::MeasureOpening(agent, kUnit, pdus, HALVANE_BIN_DIR "/TessaroRev2.so", "tessaro_rev2",
                                      "tessaro_open_bench");
}
