// What the panel-opening benchmarks share: the time from the call of
// `_OpenForm` until a panel has filled itself from a cnsim unit, as a ratio
// to the same GETs (same identifiers, same grouping into PDUs) sent back to
// back through TSnmpCommon with no panel around them. The module is loaded
// and unloaded around each opening, as the program does; both sides run
// alternately and each gives its median.
#pragma once

#include "Common/PluginAbi.h"
#include "bench/PanelOpenWatch.h"
#include "DspDeviceCore.h"
#include "Snmpcommon.h"
#include "cnsim.h"
#include "platform/package/package.h"

#include <QApplication>
#include <QDialog>
#include <QDynamicPropertyChangeEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace panelbench {

constexpr int kOpenings = 20;
constexpr int kBaselineRuns = 5;   // GET sequences per opening, alternating with it
constexpr double kTarget = 1.2;
// A box the panel shows (a warning or a fatal error) means the opening went
// wrong; the plug-in's dialog layer says so through the message handler.
inline bool g_boxSeen = false;
inline QtMessageHandler g_previous = nullptr;

inline void watchBoxes(QtMsgType t, const QMessageLogContext& c, const QString& m)
{
    if (m.startsWith(QStringLiteral("Dialog without a recorder")))
        g_boxSeen = true;
    if (g_previous)
        g_previous(t, c, m);
}

// Opens the panel of MODULE for UNIT again and again and prints the figure
// as LABEL; PDUS are the panel's initial GETs. 0 when it went well.
inline int MeasureOpening(cnsim::Agent& agent, const char* unit, const std::vector<std::vector<std::string>>& pdus,
                          const std::string& path, const char* label, const char* tool)
{
    size_t objects = 0;
    for (const auto& p : pdus)
        objects += p.size();

    TSnmpCommon snmp;
    LPSNMP_MGR_SESSION session = snmp.CreateSnmpManager(nullptr, unit, "quombex", TDspDeviceCore::Options{}.timeoutMs,
                                                        TDspDeviceCore::Options{}.retries);
    if (!session) {
        std::fprintf(stderr, "%s: cannot open a session\n", tool);
        return 1;
    }
    int64_t sum = 0;
    auto gets = [&] {
        agent.clearJournal();   // it grows by every request; keep the runs even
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

        FilledWatch watch;
    qApp->installEventFilter(&watch);
    g_previous = qInstallMessageHandler(watchBoxes);
    auto open = [&] {
        agent.clearJournal();
        Package::TPackage lib;
        if (!lib.Load(path)) {
            std::fprintf(stderr, "%s: %s\n", tool, lib.ErrorString().c_str());
            return -1.0;
        }
        auto openForm = lib.Function<TOpenFormProc>(PluginAbi::kOpenForm);
        watch.close = lib.Function<TCloseFormProc>(PluginAbi::kCloseForm);
        if (!openForm || !watch.close)
            return -1.0;
        watch.filled = false;
        g_boxSeen = false;
        const auto t0 = Clock::now();
        openForm(nullptr, unit, "", 0, 0);
        if (!watch.filled || g_boxSeen)
            return -1.0;
        return std::chrono::duration<double, std::milli>(watch.filledAt - t0).count();
    };

    // Warm-up: first loads of the module, Qt's plug-ins, fonts and styles.
    for (int i = 0; i < 2; ++i)
        if (open() < 0 || gets() < 0) {
            std::fprintf(stderr, "%s: the panel did not fill itself, or a GET failed\n", tool);
            return 1;
        }
    std::vector<double> panel, plain;
    for (int i = 0; i < kOpenings; ++i) {
        const double p = open();
        for (int k = 0; k < kBaselineRuns; ++k)
            plain.push_back(gets());
        if (p < 0 || *std::min_element(plain.end() - kBaselineRuns, plain.end()) < 0) {
            std::fprintf(stderr, "%s: the panel did not fill itself, or a GET failed\n", tool);
            return 1;
        }
        panel.push_back(p);
    }
    qInstallMessageHandler(g_previous);
    snmp.DestroySnmpManager(session);

    const double mp = median(panel), mg = median(plain), ratio = mp / mg;
    std::printf("%s open to filled, %zu GETs of %zu objects: panel %.1f ms, TSnmpCommon %.1f ms, "
                "ratio %.3f (target <= %.1f)%s\n",
                label, pdus.size(), objects, mp, mg, ratio, kTarget, ratio <= kTarget ? "" : "  OVER TARGET");
    return sum == 0 ? 1 : 0;
}

}  // namespace panelbench
