// Opening the Norrik Q4/Q8, Lummet and Ombrell TRQ100-2 panels against cnsim,
// against their build and the same GETs sent without a panel
// (bench/PanelOpenBench.h). The GETs are those of the panel's own opening,
// as the unit saw them.
#include "bench/PanelOpenBench.h"
#include "registry.h"

#include <QTemporaryDir>

namespace {

struct Panel {
    const char* name;
    const char* module;
    const char* model;
    const char* address;
};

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
    const Panel panels[] = {{"norrik_q4", "NorrikQ4.so", "Norrik Q4", "127.0.27.1"},
                            {"norrik_q8", "NorrikQ8.so", "Norrik Q8", "127.0.27.2"},
                            {"lummet", "Lummet.so", "Lummet", "127.0.27.3"},
                            {"ombrell_trq100", "Ombrell_TRQ100.so", "Ombrell TRQ100-2", "127.0.27.4"}};
    for (const Panel& p : panels)
        agent.addUnit(p.model, p.address);
    agent.start();
    if (!halvane::registry::Key().writeInteger("SnmpPort", agent.port()).ok)
        return 1;

    int status = 0;
    for (const Panel& p : panels) {
        std::vector<panelbench::Pdu> pdus;
        {
            panelbench::Opener opener;
            agent.clearJournal();
            if (opener.Open(p.module, p.address, 0, "output_open_bench") >= 0)
                pdus = panelbench::JournalledGets(agent, {p.address});
        }
        if (pdus.empty()) {
            std::fprintf(stderr, "output_open_bench: %s did not fill itself\n", p.name);
            status = 1;
            continue;
        }
        if (!panelbench::Measure(agent, {p.name, p.module, p.address, pdus}, "output_open_bench"))
            status = 1;
    }
    return status;
}
