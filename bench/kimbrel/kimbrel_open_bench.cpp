// Opening each Kimbrel panel against cnsim, against its build and the same
// GETs sent without a panel (bench/PanelOpenBench.h).
#include "bench/PanelOpenBench.h"
#include "KimbrelDevice.h"
#include "registry.h"

#include <QTemporaryDir>

#include <memory>

namespace {

const char* kUnit = "127.0.26.1";

// The GETs of the panel's initial read, in its order, with the identifiers
// the device object resolved, as the unit saw them arrive.
std::vector<panelbench::Pdu> recordInitialReads(cnsim::Agent& agent, bool poe, bool& ok)
{
    ok = false;
    TKimbrelDeviceBase::Settings s;
    s.folder = QStringLiteral(HALVANE_BIN_DIR);
    bool fatal = false;
    s.fatal = [&fatal](const QString&) { fatal = true; };
    std::unique_ptr<TKimbrelDeviceBase> dev;
    if (poe)
        dev = std::make_unique<TKimbrelPoEDevice>(kUnit, false, s);
    else
        dev = std::make_unique<TKimbrelDevice>(kUnit, false, s);
    if (fatal)
        return {};
    agent.clearJournal();
    int32_t w[39];
    int failures = dev->GetGeneralData(w) != 0;
    for (int c = 0; c < 4; ++c)
        failures += poe ? static_cast<TKimbrelPoEDevice&>(*dev).GetLocalInputChannelData(w, c) != 0
                        : static_cast<TKimbrelDevice&>(*dev).GetLocalChannelData(w, c) != 0;
    if (poe)
        for (int c = 0; c < 4; ++c)
            failures += static_cast<TKimbrelPoEDevice&>(*dev).GetLocalOutputChannelData(w, c) != 0;
    failures += dev->GetMatrixFaderData(w) != 0;
    for (int g = 0; g < 4; ++g)
        failures += dev->GetCrosspointGroup(w, g, false) != 0;
    failures += dev->GetMatrixButtonData(w) != 0;
    auto pdus = panelbench::JournalledGets(agent, {kUnit});
    ok = failures == 0 && pdus.size() == (poe ? 15u : 11u);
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
        std::fprintf(stderr, "kimbrel_open_bench: no temporary folder\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
    SnmpMgrInit();

    cnsim::Options opt;
    opt.port = 0;
    opt.dataDir = HALVANE_BIN_DIR;
    cnsim::Agent agent(opt);
    agent.addUnit("Kimbrel 4 I/O PoE", "127.0.26.1");
    agent.addUnit("Kimbrel 4 I/O", "127.0.26.2");
    agent.start();
    if (!halvane::registry::Key().writeInteger("SnmpPort", agent.port()).ok) {
        std::fprintf(stderr, "kimbrel_open_bench: cannot write the SnmpPort setting\n");
        return 1;
    }
    int rc = 0;
    for (bool poe : {true, false}) {
        kUnit = poe ? "127.0.26.1" : "127.0.26.2";
        bool recorded = false;
        const auto pdus = recordInitialReads(agent, poe, recorded);
        if (!recorded) {
            std::fprintf(stderr, "kimbrel_open_bench: the device object's initial read failed\n");
            return 1;
        }
        const panelbench::Panel panel{poe ? "kimbrel_poe" : "kimbrel", poe ? "KimbrelPoE.so" : "Kimbrel.so", kUnit, pdus};
        if (!panelbench::Measure(agent, panel, "kimbrel_open_bench"))
            rc = 1;
    }
    return rc;
}
