// What the panel-opening benchmarks share. Each panel is opened, in turn:
//   - live against cnsim, timed from the call of `_OpenForm` until the panel
//     says it has filled itself from its unit (open to filled);
//   - in demo mode, which makes the same window and sends nothing (build);
//   - not at all: its GETs sent bare, back to back through TSnmpCommon (same
//     identifiers, same agents, same grouping into PDUs).
// The GETs are those the panel itself sent from its own (user-interface)
// thread before it said it was filled, counted in every live opening
// (SendLog.h names each request's sender, cnsim's journal its objects); an
// opening that sends another set is reported. A panel with threads (meters,
// status) starts them after it says it is filled, so thread starts and the
// threads' GETs are outside every figure; a thread GET sent before the fill
// all the same is counted and named apart.
//
// Figures, each taken in several runs (a block of openings on loopback, then
// one with every unit answering 2 ms late, as across a real network) and
// printed as min / median / max over the runs:
//   - the wait beyond the window's build, the headline: (filled - build) at
//     2 ms over the panel's own GETs sent bare at 2 ms (each a round trip),
//     against the goal of 1.2. Whatever a live opening does beyond its
//     window and its GETs before the fill (sessions, the read-back's own
//     work) counts; a GET too many does not, being in the bare sequence too
//     (the GET count printed first shows it). Judged by the median of the
//     runs: OVER TARGET when it misses, with how many runs met the goal;
//   - beside it the whole opening as a user waits for it, open to filled at
//     2 ms with the window's build included, in ms and over the same GETs
//     (no goal of its own);
//   - the per-opening cost apart, on loopback where a GET takes tens of
//     microseconds: (filled - build) - GETs, against its reference of 1 ms.
// (filled - build) is the median over the openings of each live opening less
// the demo opening next to it, so that a slow moment of the machine falls on
// both. The module is loaded and unloaded around each opening, as the
// program does.
//
// `BENCH --added-delay MS` checks the bench itself: every live opening is
// held MS ms when the panel's window is shown, before it reads its unit, as
// a slower opening would be; the headline must grow by the delay over the
// GETs' time at 2 ms, and turn OVER TARGET once that passes the margin.
//
// `BENCH --profile LABEL live|demo|both N [--slow]` measures nothing: after
// a live and a demo opening it opens panel LABEL N times, live, in demo mode
// or each in turn (with --slow, units answering 2 ms late), and prints their
// median, for a profiler run around it (valgrind --tool=callgrind on live
// and on demo: the difference is what a live opening adds).
#pragma once

#include "Common/PluginAbi.h"
#include "bench/PanelOpenWatch.h"
#include "bench/SendLog.h"
#include "Snmpcommon.h"
#include "cnsim.h"
#include "platform/package/package.h"
#include "registry.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace panelbench {

constexpr int kRuns = 5;
constexpr int kOpenings = 12;      // live and demo openings per run and delay
constexpr int kBaselineRuns = 2;   // bare GET sequences after each pair of openings
constexpr double kGoal = 1.2;                 // wait beyond the build at 2 ms, over its GETs
constexpr double kCostReferenceMs = 1.0;      // per-opening cost on loopback
constexpr std::chrono::milliseconds kSlowUnit{2};

// One GET as a unit saw it arrive.
struct Pdu {
    std::string address;
    std::vector<std::string> oids;
    bool operator==(const Pdu&) const = default;
};

// What a live opening sent before its panel said it was filled.
struct Sent {
    std::vector<Pdu> own;                     // GETs of the panel's own thread, in order
    size_t ownOther = 0;                      // its other requests (SET, GETNEXT)
    std::map<std::string, size_t> threads;    // GETs of the threads it started, by thread name
    // Every request the units journalled during the opening was seen being
    // sent, and each GET of the panel's own thread reached its unit.
    bool attributed = true;
};

struct Panel {
    std::string label;     // "tessaro_rev2"
    std::string module;    // its file in the program folder, "TessaroRev2.so"
    std::string address;   // the unit the panel opens
};

// Opens a panel module's panel and waits until it says it is filled (the
// watch then closes it, so that `_OpenForm` returns): the time it took in
// ms, or -1 when it went wrong (no module, no fill, a box shown). With SENT,
// also what the panel sent until it was filled, from AGENT's journal.
class Opener {
public:
    explicit Opener(std::chrono::milliseconds addedDelay = {}) : addedDelay_(addedDelay) {
        qApp->installEventFilter(&watch_);
    }
    ~Opener() { qApp->removeEventFilter(&watch_); }
    Opener(const Opener&) = delete;
    Opener& operator=(const Opener&) = delete;

    double Open(const std::string& module, const std::string& address, int demo, const char* tool,
                cnsim::Agent& agent, Sent* sent = nullptr)
    {
        Package::TPackage lib;
        if (!lib.Load(std::string(HALVANE_BIN_DIR "/") + module)) {
            std::fprintf(stderr, "%s: %s\n", tool, lib.ErrorString().c_str());
            return -1.0;
        }
        auto openForm = lib.Function<TOpenFormProc>(PluginAbi::kOpenForm);
        watch_.close = lib.Function<TCloseFormProc>(PluginAbi::kCloseForm);
        if (!openForm || !watch_.close)
            return -1.0;
        watch_.filled = false;
        watch_.addedDelay = demo ? std::chrono::milliseconds(0) : addedDelay_;
        watch_.delayed = false;
        size_t sentWhenFilled = 0;
        watch_.onFilled = [&sentWhenFilled] { sentWhenFilled = sendlog::Count(); };
        boxes_.Reset();
        agent.clearJournal();
        sendlog::Clear();
        const auto t0 = Clock::now();
        openForm(nullptr, address.c_str(), "", demo, 0);
        watch_.onFilled = nullptr;
        if (!watch_.filled || boxes_.BoxSeen())
            return -1.0;
        const double ms = std::chrono::duration<double, std::milli>(watch_.filledAt - t0).count();
        if (demo)   // a demo opening that sent something would not be the build alone
            return agent.journal().empty() ? ms : -1.0;
        if (sent)
            *sent = Tally(agent.journal(), sendlog::Requests(), sentWhenFilled);
        return ms;
    }

private:
    static Sent Tally(const std::vector<cnsim::JournalEntry>& journal, const std::vector<SentRequest>& requests,
                      size_t beforeFill)
    {
        Sent s;
        std::map<int32_t, const cnsim::JournalEntry*> arrived;
        for (const auto& e : journal)
            arrived.emplace(e.requestId, &e);
        std::set<int32_t> seen;
        for (size_t i = 0; i < requests.size(); ++i) {
            const SentRequest& r = requests[i];
            seen.insert(r.requestId);
            if (i >= beforeFill)
                continue;
            if (!r.ownThread) {
                s.threads[r.threadName] += r.pduType == 0xA0;
            } else if (r.pduType != 0xA0) {
                ++s.ownOther;
            } else if (const auto it = arrived.find(r.requestId); it != arrived.end()) {
                s.own.push_back({it->second->unitAddress, {}});
                for (const auto& vb : it->second->varbinds)
                    s.own.back().oids.push_back(vb.first);
            } else {
                s.attributed = false;
            }
        }
        for (const auto& e : journal)
            s.attributed = s.attributed && seen.count(e.requestId);
        return s;
    }

    std::chrono::milliseconds addedDelay_;
    FilledWatch watch_;
    BoxWatch boxes_;
};

// min / median / max of a figure over the runs.
struct Spread {
    double min = 0, median = 0, max = 0;
    explicit Spread(const std::vector<double>& v)
        : min(*std::min_element(v.begin(), v.end())), median(panelbench::median(v)),
          max(*std::max_element(v.begin(), v.end())) {}
};

// What the openings at one delay sent, over every run.
struct Traffic {
    std::vector<Pdu> reference;   // the panel's GETs in the first opening
    size_t other = 0;             // its other requests in the first opening
    int openings = 0;
    int differing = 0;            // openings whose own requests were not the reference
    size_t ownMin = SIZE_MAX, ownMax = 0;   // the panel's GETs per opening
    size_t threadMin = SIZE_MAX, threadMax = 0;
    int withThreadGets = 0;
    std::set<std::string> threadNames;

    void Add(const Sent& s) {
        if (openings++ == 0) {
            reference = s.own;
            other = s.ownOther;
        } else if (s.own != reference || s.ownOther != other) {
            ++differing;
        }
        ownMin = std::min(ownMin, s.own.size());
        ownMax = std::max(ownMax, s.own.size());
        size_t n = 0;
        for (const auto& [name, count] : s.threads) {
            n += count;
            if (count)
                threadNames.insert(name);
        }
        threadMin = std::min(threadMin, n);
        threadMax = std::max(threadMax, n);
        withThreadGets += n > 0;
    }
};

// Measures PANEL in kRuns runs and prints what it sent, its wait beyond the
// build with the whole opening beside it, and its per-opening cost. False
// when an opening or a GET went wrong.
inline bool Measure(cnsim::Agent& agent, const Panel& panel, const char* tool, std::chrono::milliseconds addedDelay)
{
    TSnmpCommon snmp;
    std::map<std::string, LPSNMP_MGR_SESSION> sessions;
    bool ok = true;
    auto bare = [&](const std::vector<Pdu>& gets) {
        for (const auto& p : gets)
            if (!sessions.count(p.address))
                // Patient enough for a slow unit: a retry would measure the time-out.
                sessions[p.address] = snmp.CreateSnmpManager(nullptr, p.address, "quombex", 1000, 0);
        agent.clearJournal();   // it grows by every request; keep the runs even
        const auto t0 = Clock::now();
        for (const auto& p : gets) {
            if (!sessions[p.address])
                return -1.0;
            SnmpVarBindList list = snmp.CreateList(unsigned(p.oids.size()));
            for (unsigned i = 0; i < p.oids.size(); ++i)
                snmp.AddOidToList(list, p.oids[i], i);
            const int r = snmp.GetList(sessions[p.address], list);
            snmp.DestroyList(list);
            if (r != 0)
                return -1.0;
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };

    Opener opener(addedDelay);
    const std::chrono::milliseconds delays[2] = {std::chrono::milliseconds(0), kSlowUnit};
    Traffic traffic[2];
    std::vector<double> fillLessBuild[2], gets[2];   // every opening's, every run
    std::vector<double> built;                        // every demo opening's at 2 ms, every run
    std::vector<double> cost, beyond, whole, wholeRatio;   // one per run
    const char* failure = "an opening failed (no fill, or a box shown), or the demo opening sent something";
    for (int run = 0; ok && run < kRuns; ++run) {
        for (int d = 0; ok && d < 2; ++d) {
            for (const auto& u : agent.unitAddresses())
                agent.unit(u)->setDelay(delays[d]);
            Traffic& t = traffic[d];
            if (run == 0) {
                // Warm-up: first loads of the module, Qt's plug-ins, fonts and
                // styles; its GETs are the ones the bare sequences send.
                Sent s;
                ok = opener.Open(panel.module, panel.address, 0, tool, agent, &s) >= 0 &&
                     opener.Open(panel.module, panel.address, 1, tool, agent) >= 0;
                if (ok && (!s.attributed || s.own.empty())) {
                    failure = s.attributed ? "the panel sent no GET of its own before it was filled"
                                           : "the requests the units saw could not all be told to a sending thread";
                    ok = false;
                }
                if (ok) {
                    t.Add(s);
                    ok = bare(t.reference) >= 0;
                    if (!ok)
                        failure = "a bare GET failed";
                }
            }
            std::vector<double> diffs, plain, filledMs, buildMs;
            for (int i = 0; ok && i < kOpenings; ++i) {
                // Either comes first in turn: what one opening leaves to the
                // next falls on both alike.
                Sent s;
                double filled = -1, build = -1;
                if (i % 2) {
                    build = opener.Open(panel.module, panel.address, 1, tool, agent);
                    filled = opener.Open(panel.module, panel.address, 0, tool, agent, &s);
                } else {
                    filled = opener.Open(panel.module, panel.address, 0, tool, agent, &s);
                    build = opener.Open(panel.module, panel.address, 1, tool, agent);
                }
                ok = filled >= 0 && build >= 0;
                if (ok && !s.attributed) {
                    failure = "the requests the units saw could not all be told to a sending thread";
                    ok = false;
                }
                if (!ok)
                    break;
                t.Add(s);
                diffs.push_back(filled - build);
                filledMs.push_back(filled);
                buildMs.push_back(build);
                for (int k = 0; ok && k < kBaselineRuns; ++k) {
                    plain.push_back(bare(t.reference));
                    ok = plain.back() >= 0;
                    if (!ok)
                        failure = "a bare GET failed";
                }
            }
            if (!ok)
                break;
            fillLessBuild[d].insert(fillLessBuild[d].end(), diffs.begin(), diffs.end());
            gets[d].insert(gets[d].end(), plain.begin(), plain.end());
            const double fill = median(diffs), g = median(plain);
            if (d == 0) {
                cost.push_back(fill - g);
            } else {
                beyond.push_back(fill / g);
                whole.push_back(median(filledMs));
                wholeRatio.push_back(median(filledMs) / g);
                built.insert(built.end(), buildMs.begin(), buildMs.end());
            }
        }
    }
    for (const auto& u : agent.unitAddresses())
        agent.unit(u)->setDelay(std::chrono::milliseconds(0));
    for (const auto& [u, s] : sessions)
        if (s)
            snmp.DestroySnmpManager(s);
    if (!ok) {
        std::fprintf(stderr, "%s: %s: %s\n", tool, panel.label.c_str(), failure);
        return false;
    }

    // What it sent.
    const Traffic& fast = traffic[0];
    const Traffic& slow = traffic[1];
    size_t objects = 0;
    for (const auto& p : fast.reference)
        objects += p.oids.size();
    const char* name = panel.label.c_str();
    const size_t n = fast.reference.size();
    std::printf("%-15s sends %zu GET%s (%zu objects) from its own thread before it is filled", name, n,
                n == 1 ? "" : "s", objects);
    if (fast.reference == slow.reference && fast.other == slow.other && !fast.differing && !slow.differing)
        std::printf(", the same in all %d openings", fast.openings + slow.openings);
    else
        std::printf(" in its first opening; NOT the same in every opening: %zu-%zu GETs on loopback, %d of %d "
                    "openings another set; %zu-%zu at 2 ms, %d of %d another set (the bare sequences send those of "
                    "the first opening at each delay)",
                    fast.ownMin, fast.ownMax, fast.differing, fast.openings, slow.ownMin, slow.ownMax, slow.differing,
                    slow.openings);
    if (fast.other || slow.other)
        std::printf("; also %zu other requests (loopback), %zu (2 ms), not in the bare sequences", fast.other,
                    slow.other);
    std::set<std::string> names = fast.threadNames;
    names.insert(slow.threadNames.begin(), slow.threadNames.end());
    std::string threadList;
    for (const auto& t : names)
        threadList += (threadList.empty() ? "" : ", ") + t;
    if (names.empty())
        std::printf("; its threads sent none before it\n");
    else
        std::printf("; its threads (%s) sent GETs before it in %d of %d openings on loopback (%zu-%zu each) and %d "
                    "of %d at 2 ms (%zu-%zu each)\n",
                    threadList.c_str(), fast.withThreadGets, fast.openings, fast.threadMin, fast.threadMax,
                    slow.withThreadGets, slow.openings, slow.threadMin, slow.threadMax);

    // Judged by the median of the runs; how many runs met the goal is told
    // beside it.
    const Spread b(beyond), w(whole), wr(wholeRatio), c(cost);
    const int met = int(std::count_if(beyond.begin(), beyond.end(), [](double x) { return x <= kGoal; }));
    std::printf("%-15s wait beyond build %6.2f    [runs min %.2f / median %.2f / max %.2f]  2 ms: filled - build "
                "%.1f ms over its %zu GETs %.1f ms (medians); goal <= %.1f: %s by the median, %d of %zu runs met "
                "it\n",
                name, b.median, b.min, b.median, b.max, median(fillLessBuild[1]), n, median(gets[1]), kGoal,
                b.median <= kGoal ? "met" : "OVER TARGET", met, beyond.size());
    std::printf("%-15s whole opening    %6.1f ms [runs min %.1f / median %.1f / max %.1f]  2 ms: open to filled, "
                "the window's build (%.1f ms) included; %.2f times its GETs [runs min %.2f / max %.2f] (medians)\n",
                name, w.median, w.min, w.median, w.max, median(built), wr.median, wr.min, wr.max);
    std::printf("%-15s per-opening cost %6.2f ms [runs min %.2f / median %.2f / max %.2f]  loopback: filled - build "
                "%.2f ms, GETs %.2f ms (medians); reference <= %.1f ms: %s\n",
                name, c.median, c.min, c.median, c.max, median(fillLessBuild[0]), median(gets[0]), kCostReferenceMs,
                c.median <= kCostReferenceMs ? "within" : "above");
    std::fflush(stdout);
    return true;
}

// A unit the agent plays.
struct BenchUnit {
    const char* model;
    const char* address;
};

// Whether every unit of UNITS is served by AGENT, which started: each
// answers a GET that AGENT's journal shows. A unit some other simulator
// answers (one left running, holding the port) would be measured otherwise.
inline bool ServedHere(cnsim::Agent& agent, const std::vector<BenchUnit>& units, const char* tool)
{
    TSnmpCommon snmp;
    for (const BenchUnit& u : units) {
        agent.clearJournal();
        LPSNMP_MGR_SESSION session = snmp.CreateSnmpManager(nullptr, u.address, 1000, 0);
        SnmpVarBindList list;
        const bool answered = session && snmp.CreateList(list, 1) && snmp.AddOidToList(list, "1.3.6.1.2.1.1.1.0", 0) &&
                              snmp.GetList(session, list) == 0;
        if (list.list)
            snmp.DestroyList(list);
        if (session)
            snmp.DestroySnmpManager(session);
        const auto journal = agent.journal();
        const bool here = std::any_of(journal.begin(), journal.end(),
                                      [&](const cnsim::JournalEntry& e) { return e.unitAddress == u.address; });
        if (!answered || !here) {
            std::fprintf(stderr, "%s: %s on %s:%u is not served by this bench's cnsim (%s); nothing measured\n", tool,
                         u.model, u.address, unsigned(agent.port()), answered ? "another agent answered" : "no answer");
            return false;
        }
    }
    agent.clearJournal();
    return true;
}

// `--profile LABEL live|demo|both N [--slow]`: a live and a demo opening of
// LABEL, then N openings of the kind asked, for a profiler. 0 when they all
// filled.
inline int Profile(cnsim::Agent& agent, const std::vector<Panel>& panels, const char* tool, const std::string& label,
                   const std::string& kind, int n, bool slow)
{
    const auto p = std::find_if(panels.begin(), panels.end(), [&](const Panel& x) { return x.label == label; });
    if (p == panels.end() || (kind != "live" && kind != "demo" && kind != "both") || n < 1) {
        std::fprintf(stderr, "%s: --profile LABEL live|demo|both N [--slow], LABEL one of:", tool);
        for (const Panel& x : panels)
            std::fprintf(stderr, " %s", x.label.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    Opener opener;
    if (opener.Open(p->module, p->address, 0, tool, agent) < 0 || opener.Open(p->module, p->address, 1, tool, agent) < 0) {
        std::fprintf(stderr, "%s: %s: an opening failed\n", tool, label.c_str());
        return 1;
    }
    std::vector<double> ms;
    if (slow)
        for (const auto& u : agent.unitAddresses())
            agent.unit(u)->setDelay(kSlowUnit);
    for (int i = 0; i < n; ++i) {
        const bool demo = kind == "demo" || (kind == "both" && i % 2);
        ms.push_back(opener.Open(p->module, p->address, demo, tool, agent));
        if (ms.back() < 0) {
            std::fprintf(stderr, "%s: %s: an opening failed\n", tool, label.c_str());
            return 1;
        }
    }
    std::printf("%s: %s, %d %s openings%s: median %.2f ms\n", tool, label.c_str(), n, kind.c_str(),
                slow ? " with units answering 2 ms late" : "", median(ms));
    return 0;
}

// The whole of a panel bench: cnsim playing UNITS in this process, then each
// of PANELS measured. 0 when every panel was.
inline int Main(int argc, char** argv, const char* tool, const std::vector<BenchUnit>& units,
                const std::vector<Panel>& panels)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype profile = args.indexOf(QStringLiteral("--profile"));
    if (profile >= 0 && profile + 3 >= args.size()) {
        std::fprintf(stderr, "%s: --profile LABEL live|demo|both N [--slow]\n", tool);
        return 2;
    }
    const qsizetype delayArg = args.indexOf(QStringLiteral("--added-delay"));
    std::chrono::milliseconds addedDelay{0};
    if (delayArg >= 0) {
        bool number = false;
        addedDelay = std::chrono::milliseconds(delayArg + 1 < args.size() ? args[delayArg + 1].toInt(&number) : 0);
        if (!number || addedDelay.count() < 1 || addedDelay.count() > 10000) {
            std::fprintf(stderr, "%s: --added-delay MS, MS from 1 to 10000\n", tool);
            return 2;
        }
    }
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "%s: no temporary folder\n", tool);
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
    SnmpMgrInit();
    cnsim::Options opt;
    opt.port = 0;
    opt.dataDir = HALVANE_BIN_DIR;
    cnsim::Agent agent(opt);
    try {
        for (const BenchUnit& u : units)
            agent.addUnit(u.model, u.address);
        agent.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: cnsim did not start (%s); nothing measured\n", tool, e.what());
        return 1;
    }
    if (!halvane::registry::Key().writeInteger("SnmpPort", agent.port()).ok) {
        std::fprintf(stderr, "%s: cannot write the SnmpPort setting\n", tool);
        return 1;
    }
    if (!ServedHere(agent, units, tool))
        return 1;
    if (profile >= 0)
        return Profile(agent, panels, tool, args[profile + 1].toStdString(), args[profile + 2].toStdString(),
                       args[profile + 3].toInt(), args.contains(QStringLiteral("--slow")));
    std::printf("%s: %d runs of %d live and %d demo openings per panel, on loopback and with units answering "
                "%lld ms late; %d bare GET sequences after each pair\n",
                tool, kRuns, kOpenings, kOpenings, static_cast<long long>(kSlowUnit.count()), kBaselineRuns);
    if (addedDelay.count())
        std::printf("%s: --added-delay: every live opening held %lld ms when its window is shown (a check of the "
                    "bench, not a figure of the panels)\n",
                    tool, static_cast<long long>(addedDelay.count()));
    std::fflush(stdout);
    int status = 0;
    for (const Panel& p : panels)
        if (!Measure(agent, p, tool, addedDelay))
            status = 1;
    return status;
}

}  // namespace panelbench
