// The panel case: for one panel of each family, a write the unit never
// answers (a user's move of one control), then
//   - the unit silent (unplugged) for the whole stretch, and
//   - the unit answering everything but the requests naming the object the
//     panel reads that control back from: on loopback, 50, 180 and 400 ms
//     away from before the opening (what the opening could not read is read
//     again first), and slowed to 180 ms after the opening,
// while the panel reads it again by itself. Measured over each stretch:
//   - the window's longest stall: the longest time a 10 ms timer went past
//     its period, and the longest time the event loop stayed awake without
//     coming back to wait for events, less the time it waited for a CPU
//     meanwhile (the main-window case's measure);
//   - the share of the stretch the window was blocked: the timer's time past
//     its period summed where it was late by more than its period, and the
//     awake stretches longer than 10 ms summed;
//   - the requests the panel sent from its own thread (SendLog: what it sent
//     by itself, the user doing nothing), how many of them the unit left
//     unanswered, and the requests of its threads.
//   - the reading thread's processor time per second of the stretch, all of
//     which it spends waiting for the unit or between its tries.
// Printed against the goals: at most 100 ms, at most 2 %; the verdict is the
// awake measure's (a busy machine's scheduling does not inflate it), the
// timer's figures beside it; the reading thread at most 2 % of a core.
#include "panel_stall.h"

#include "LoopWatch.h"

#include "KimbrelCtl.h"
#include "LummetCtl.h"
#include "NorrikCtl.h"
#include "OmbrellTRQ100.h"
#include "PravikCtl.h"
#include "SolluxCtl.h"
#include "TessaroRev2Ctl.h"
#include "ZunderCtl.h"

#include "bench/SendLog.h"
#include "sim/cnsim.h"
#include "tests/support/PanelDriver.h"
#include "tests/support/ThreadCpu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>

namespace stallbench {

namespace {

constexpr double kGoalStallMs = 100.0;
constexpr double kGoalShare = 0.02;
constexpr double kGoalThreadCpu = 0.02;   // of a core
constexpr int kTickMs = 10;

const QString kFolder = QStringLiteral(HALVANE_BIN_DIR);

using Make = std::function<std::unique_ptr<TPanelBase>(const PluginEntry::PanelArgs&)>;

struct BenchPanel {
    const char* name;
    const char* model;
    const char* host;    // the model of a second unit at the next address
    Make make;
    QString lost;        // the control whose write is lost
    std::vector<paneldriver::EntrySpec> entries = {};
};

TIoPanelForm::Options ioOptions() {
    TIoPanelForm::Options o;
    o.folder = kFolder;
    return o;
}

// One panel of each family.
const std::vector<BenchPanel>& panels() {
    static const std::vector<BenchPanel> all{
        {"TessaroRev2", "Tessaro 4/2 Rev 2", nullptr,
         [](const PluginEntry::PanelArgs& a) {
             return std::make_unique<Tfrm_TessaroRev2Ctl>(a, TTessaroPanel::Options{kFolder});
         },
         QStringLiteral("clk_OutLimitRelease1")},
        {"Sollux", "Sollux 18/6", "Sollux 18/6 Host",
         [](const PluginEntry::PanelArgs& a) {
             return std::make_unique<TSolluxCtlForm>(a, TSolluxCtlForm::Options{kFolder});
         },
         QStringLiteral("cklOutLimitRelease1")},
        {"Kimbrel", "Kimbrel 4 I/O", nullptr,
         [](const PluginEntry::PanelArgs& a) {
             return std::make_unique<TKimbrelCtlForm>(a, TKimbrelCtlFormBase::Options{kFolder});
         },
         QStringLiteral("ck0305")},
        {"PravikK8", "Pravik K8", nullptr,
         [](const PluginEntry::PanelArgs& a) { return std::make_unique<TPravikK8CtlForm>(a, ioOptions()); },
         QStringLiteral("cklCompRelease1")},
        {"ZunderV2", "Zunder V2", nullptr,
         [](const PluginEntry::PanelArgs& a) { return std::make_unique<TZunderV2CtlForm>(a, ioOptions()); },
         QStringLiteral("cklLimiterRelease1")},
        {"NorrikQ4", "Norrik Q4", nullptr,
         [](const PluginEntry::PanelArgs& a) { return std::make_unique<TNorrikQ4CtlForm>(a); },
         QStringLiteral("ctrlbtnMute2")},
        {"Lummet", "Lummet", nullptr,
         [](const PluginEntry::PanelArgs& a) {
             return std::make_unique<TLummetCtlForm>(a, TLummetCtlForm::Options{});
         },
         QStringLiteral("btnChannelBundle1"),
         {{.button = QStringLiteral("btnChannelBundle"), .label = QStringLiteral("stxtChannelBundle"), .number = true,
           .maxLength = 16, .lo = 0, .hi = 65535}}},
        {"Ombrell_TRQ100", "Ombrell TRQ100-2", nullptr,
         [](const PluginEntry::PanelArgs& a) { return std::make_unique<TOmbrellTRQ100CtlForm>(a); },
         QStringLiteral("fdr_Volume2")},
    };
    return all;
}

// Serves events until DONE or LIMIT.
bool serveUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

struct Figures {
    double tickStallMs = 0, tickBlockedMs = 0;   // the 10 ms timer: longest and summed time past its period
    double awakeMs = 0, awakeBlockedMs = 0;      // the awake stretches: longest, and those over 10 ms summed
    int own = 0, ownUnanswered = 0, ownRepeated = 0, threads = 0;
    double readingCpu = 0;   // the reading thread's processor time per second
};

// The event loop run for SECONDS, measured.
Figures measure(cnsim::Agent& agent, int seconds) {
    Figures f;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double past = double(now - last) / 1e6 - kTickMs;
        last = now;
        f.tickStallMs = std::max(f.tickStallMs, past);
        // A tick a little late is the machine's timing, not a stall.
        if (past > kTickMs)
            f.tickBlockedMs += past;
    });
    LoopWatch awake([&f](qint64 ns) {
        const double span = double(ns) / 1e6;
        f.awakeMs = std::max(f.awakeMs, span);
        if (span > kTickMs)
            f.awakeBlockedMs += span;
    });
    agent.clearJournal();
    panelbench::sendlog::Clear();
    const double cpuBefore = std::max(0.0, halvane::test::ThreadCpuSeconds("ReadAgain"));
    QEventLoop run;
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    tick.start();
    run.exec();
    tick.stop();
    f.readingCpu = (std::max(0.0, halvane::test::ThreadCpuSeconds("ReadAgain")) - cpuBefore) / seconds;

    std::set<int32_t> ids;
    std::set<int32_t> mine;
    for (const panelbench::SentRequest& r : panelbench::sendlog::Requests()) {
        if (!r.ownThread) {
            ++f.threads;
            continue;
        }
        ++f.own;
        if (!ids.insert(r.requestId).second)
            ++f.ownRepeated;
        mine.insert(r.requestId);
    }
    std::set<int32_t> unanswered;
    for (const cnsim::JournalEntry& e : agent.journal())
        if (!e.answered && mine.count(e.requestId))
            unanswered.insert(e.requestId);
    f.ownUnanswered = int(unanswered.size());
    return f;
}

void print(const BenchPanel& p, const char* scenario, int seconds, const Figures& f) {
    const double window = seconds * 1000.0;
    // The verdict is the awake measure's, which a busy machine's scheduling
    // does not inflate; the timer's figures stand beside it.
    const double ratio = std::max({f.awakeMs / kGoalStallMs, f.awakeBlockedMs / window / kGoalShare,
                                   f.readingCpu / kGoalThreadCpu});
    std::printf("%s, one lost write then %s for %d s: longest stall %.0f ms awake (goal <= %.0f ms), blocked "
                "%.2f %% awake over 10 ms (goal <= %.0f %%), reading thread %.2f %% of a core (goal <= %.0f %%), "
                "ratio %.2f (target <= 1.0)%s; by the 10 ms timer "
                "%.0f ms and %.2f %%; requests of its own %d (%d unanswered, %d sent again), of its threads %d\n",
                p.name, scenario, seconds, f.awakeMs, kGoalStallMs, 100.0 * f.awakeBlockedMs / window,
                100.0 * kGoalShare, 100.0 * f.readingCpu, 100.0 * kGoalThreadCpu, ratio,
                ratio <= 1.0 ? "" : "  OVER TARGET", f.tickStallMs, 100.0 * f.tickBlockedMs / window, f.own,
                f.ownUnanswered, f.ownRepeated, f.threads);
    std::fflush(stdout);
}

// A panel open on a fresh unit at ADDRESS, its lost control's object learned.
struct Setup {
    std::unique_ptr<TPanelBase> panel;
    cnsim::Unit* unit = nullptr;
    cnsim::Unit* host = nullptr;
    std::string object;   // the object the lost control writes that the panel reads
    QString why;
    void delay(int ms) const {
        for (cnsim::Unit* u : {unit, host})
            if (u)
                u->setDelay(std::chrono::milliseconds(ms));
    }
};

Setup open(cnsim::Agent& agent, const BenchPanel& p, const std::string& address, const std::string& hostAddress,
           int delayMs) {
    Setup s;
    if (p.host)
        s.host = &agent.addUnit(p.host, hostAddress);
    s.unit = &agent.addUnit(p.model, address);
    s.delay(delayMs);
    agent.clearJournal();
    PluginEntry::PanelArgs args;
    args.ipAddress = QString::fromStdString(address);
    s.panel = p.make(args);
    s.panel->show();
    if (!serveUntil([&] { return s.panel->Filled(); }, 60000)) {
        s.why = QStringLiteral("the panel did not fill");
        return s;
    }
    // What an opening far away could not read is read again first.
    if (!serveUntil([&] { return !s.panel->ReadBack().Waiting(); }, 90000)) {
        s.why = QStringLiteral("the panel did not read the unit whole");
        return s;
    }
    paneldriver::Activate(s.panel.get());
    std::set<std::string> read;
    for (const cnsim::JournalEntry& e : agent.journal())
        if (e.unitAddress == address && e.pduType == 0xA0)
            for (const auto& vb : e.varbinds)
                read.insert(vb.first);
    // What a move of the control writes, and of that what the panel reads.
    for (const paneldriver::Control& c : paneldriver::UserControls(s.panel.get(), {}, p.entries)) {
        if (c.name != p.lost)
            continue;
        agent.clearJournal();
        paneldriver::Set(c, paneldriver::Target::Inside);
        for (const cnsim::JournalEntry& e : agent.journal())
            if (e.unitAddress == address && e.pduType == 0xA3)
                for (const auto& vb : e.varbinds)
                    if (s.object.empty() || (read.count(vb.first) && !read.count(s.object)))
                        s.object = vb.first;
    }
    if (s.object.empty())
        s.why = p.lost + QStringLiteral(": no move of it wrote anything");
    return s;
}

// One move of the lost control (it goes unanswered).
void moveLost(TPanelBase* panel, const BenchPanel& p) {
    for (const paneldriver::Control& c : paneldriver::UserControls(panel, {}, p.entries))
        if (c.name == p.lost) {
            const double shown = paneldriver::ShownValue(c);
            paneldriver::Set(c, shown == paneldriver::TargetValue(c, paneldriver::Target::Max)
                                    ? paneldriver::Target::Min
                                    : paneldriver::Target::Max);
        }
}

void close(Setup& s) {
    if (s.panel) {
        s.panel->close();
        s.panel.reset();
    }
    QCoreApplication::processEvents();
}

}  // namespace

bool RunPanelCase(cnsim::Agent& agent, const PanelCaseOptions& options) {
    Dialogs::Recorder boxes;   // no box may wait for a person
    bool ok = true;
    int n = 10;
    for (const BenchPanel& p : panels()) {
        if (!options.only.empty() && options.only != p.name)
            continue;
        // One case: a panel opened on the next pair of addresses on units
        // DELAYMS away, BEFORE done to its unit, a write lost, the window
        // measured, AFTER undoing.
        const auto measureCase = [&](const char* what, int delayMs, const std::function<void(Setup&)>& before,
                                     const std::function<void(Setup&)>& after) {
            const std::string at = "127.0.25." + std::to_string(n);
            Setup s = open(agent, p, at, "127.0.25." + std::to_string(n + 1), delayMs);
            n += 2;
            if (!s.why.isEmpty()) {
                std::fprintf(stderr, "stall_bench: %s (%s): %s; nothing measured\n", p.name, what, qPrintable(s.why));
                ok = false;
                close(s);
                s.delay(0);
                return;
            }
            before(s);
            moveLost(s.panel.get(), p);
            print(p, what, options.seconds, measure(agent, options.seconds));
            close(s);
            after(s);
            s.delay(0);
        };
        const auto drop = [](Setup& s) { s.unit->dropRequestsNaming(s.object, true); };
        const auto undrop = [](Setup& s) { s.unit->dropRequestsNaming(s.object, false); };
        measureCase("the unit silent", 0, [](Setup& s) { s.unit->unplug(); }, [](Setup& s) { s.unit->replug(); });
        measureCase("one object unanswered", 0, drop, undrop);
        measureCase("one object unanswered, the unit 50 ms away", 50, drop, undrop);
        measureCase("one object unanswered, the unit 180 ms away", 180, drop, undrop);
        measureCase("one object unanswered, the unit 400 ms away", 400, drop, undrop);
        measureCase(
            "one object unanswered, the unit slowed to 180 ms after the opening", 0,
            [&](Setup& s) {
                s.delay(180);
                drop(s);
            },
            undrop);
    }
    return ok;
}

}  // namespace stallbench
