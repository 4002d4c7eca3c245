// What the panel-opening benchmarks share. For each panel three sides are
// timed, alternately, and each gives its median:
//   - open to filled: from the call of `_OpenForm` until the panel has filled
//     itself from its unit;
//   - build: the same opening in demo mode, which makes the same window and
//     sends nothing;
//   - GETs: the panel's initial GETs (same identifiers, same agents, same
//     grouping into PDUs) sent back to back through TSnmpCommon, with no
//     panel around them.
// The figure is (open to filled - build) / GETs: what filling the panel from
// the unit costs against the GETs it cannot do without. It is taken with
// every unit answering 2 ms late, as across a real network, against a goal;
// and on loopback, where a GET takes tens of microseconds, less than the
// panel's own fixed work around its fill (its device object, its threads),
// so that figure has no goal and is for following over time. The module is
// loaded and unloaded around each opening, as the program does.
#pragma once

#include "Common/PluginAbi.h"
#include "bench/PanelOpenWatch.h"
#include "Snmpcommon.h"
#include "cnsim.h"
#include "platform/package/package.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace panelbench {

constexpr int kOpenings = 20;
constexpr int kBaselineRuns = 5;   // GET sequences per opening, alternating with it
constexpr double kGoal = 1.2;
constexpr std::chrono::milliseconds kSlowUnit{2};

// One GET as a unit saw it arrive.
struct Pdu {
    std::string address;
    std::vector<std::string> oids;
};

// The GETs the agent journalled for ADDRESSES (every unit when empty), in
// arrival order.
inline std::vector<Pdu> JournalledGets(const cnsim::Agent& agent, const std::vector<std::string>& addresses = {})
{
    std::vector<Pdu> pdus;
    for (const auto& e : agent.journal()) {
        if (e.pduType != 0xA0)
            continue;
        if (!addresses.empty() && std::find(addresses.begin(), addresses.end(), e.unitAddress) == addresses.end())
            continue;
        pdus.push_back({e.unitAddress, {}});
        for (const auto& vb : e.varbinds)
            pdus.back().oids.push_back(vb.first);
    }
    return pdus;
}

struct Panel {
    std::string label;     // "tessaro_rev2"
    std::string module;    // its file in the program folder, "TessaroRev2.so"
    std::string address;   // the unit the panel opens
    std::vector<Pdu> gets; // its initial GETs; their addresses are the units slowed down
};

// Opens a panel module's panel and waits until it says it is filled (the
// watch then closes it, so that `_OpenForm` returns): the time it took in
// ms, or -1 when it went wrong (no module, no fill, a box shown).
class Opener {
public:
    Opener() { qApp->installEventFilter(&watch_); }
    ~Opener() { qApp->removeEventFilter(&watch_); }
    Opener(const Opener&) = delete;
    Opener& operator=(const Opener&) = delete;

    double Open(const std::string& module, const std::string& address, int demo, const char* tool)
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
        boxes_.Reset();
        const auto t0 = Clock::now();
        openForm(nullptr, address.c_str(), "", demo, 0);
        if (!watch_.filled || boxes_.BoxSeen())
            return -1.0;
        return std::chrono::duration<double, std::milli>(watch_.filledAt - t0).count();
    }

private:
    FilledWatch watch_;
    BoxWatch boxes_;
};

// Measures PANEL on loopback and with slow units and prints one line for
// each. False when an opening or a GET went wrong.
inline bool Measure(cnsim::Agent& agent, const Panel& panel, const char* tool)
{
    size_t objects = 0;
    std::vector<std::string> units;
    for (const auto& p : panel.gets) {
        objects += p.oids.size();
        if (std::find(units.begin(), units.end(), p.address) == units.end())
            units.push_back(p.address);
    }
    TSnmpCommon snmp;
    std::map<std::string, LPSNMP_MGR_SESSION> sessions;
    bool ok = !units.empty();
    for (const auto& u : units) {
        // Patient enough for a slow unit: a retry would measure the time-out.
        sessions[u] = snmp.CreateSnmpManager(nullptr, u, "quombex", 1000, 0);
        ok = ok && sessions[u] && agent.unit(u);
    }
    auto gets = [&] {
        agent.clearJournal();   // it grows by every request; keep the runs even
        const auto t0 = Clock::now();
        for (const auto& p : panel.gets) {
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

    Opener opener;
    auto open = [&](int demo) {
        agent.clearJournal();
        const double t = opener.Open(panel.module, panel.address, demo, tool);
        // A demo opening that sent something would not be the build alone.
        return demo && !agent.journal().empty() ? -1.0 : t;
    };

    for (const auto delay : {std::chrono::milliseconds(0), kSlowUnit}) {
        if (!ok)
            break;
        for (const auto& u : units)
            agent.unit(u)->setDelay(delay);
        // Warm-up: first loads of the module, Qt's plug-ins, fonts and styles.
        ok = open(0) >= 0 && open(1) >= 0 && gets() >= 0;
        std::vector<double> filled, build, plain;
        for (int i = 0; ok && i < kOpenings; ++i) {
            filled.push_back(open(0));
            build.push_back(open(1));
            for (int k = 0; k < kBaselineRuns; ++k)
                plain.push_back(gets());
            ok = std::min({filled.back(), build.back(), *std::min_element(plain.end() - kBaselineRuns, plain.end())}) >= 0;
        }
        if (!ok)
            break;
        const double f = median(filled), b = median(build), g = median(plain), figure = (f - b) / g;
        char verdict[64] = "(no goal on loopback)";
        if (delay.count())
            std::snprintf(verdict, sizeof verdict, "(goal <= %.1f)%s", kGoal, figure <= kGoal ? "" : "  OVER TARGET");
        std::printf("%-15s %-8s %2zu GETs of %3zu objects %6.1f ms | open to filled %6.1f ms, build %6.1f ms | "
                    "(filled - build) / GETs %5.2f %s\n",
                    panel.label.c_str(), delay.count() ? "2 ms" : "loopback", panel.gets.size(), objects, g, f, b,
                    figure, verdict);
        std::fflush(stdout);
    }
    for (const auto& u : units)
        if (cnsim::Unit* unit = agent.unit(u))
            unit->setDelay(std::chrono::milliseconds(0));
    for (const auto& [u, s] : sessions)
        if (s)
            snmp.DestroySnmpManager(s);
    if (!ok)
        std::fprintf(stderr, "%s: %s: an opening or a GET failed, or the demo opening sent something\n", tool,
                     panel.label.c_str());
    return ok;
}

}  // namespace panelbench
