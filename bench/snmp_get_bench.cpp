// 1,000 GETs of 16 objects through TSnmpCommon against cnsim on loopback,
// as a ratio to net-snmp's own library doing the same requests in the same
// process. Rounds alternate between the two so that a busy moment of the
// machine does not land on one side only; each side's best round is compared
// (the least disturbed by anything else running).
#include "Snmpcommon.h"

#include "cnsim.h"
#include "netsnmp_reference.h"
#include "registry.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 16;
constexpr int kRequests = 1000;
constexpr int kRounds = 11;
// The bench passes when TSnmpCommon's best round takes at most 1.1 times net-snmp's best round.
constexpr double kTarget = 1.1;
const char kUnit[] = "127.0.0.2";

using Clock = std::chrono::steady_clock;

// Only called on the per-side round lists, which always hold kRounds (11) entries, so min_element
// never sees an empty range.
double best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

}  // namespace

int main()
{
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "snmp_get_bench: no temporary folder\n");
        return 1;
    }
    // Settings go to a temporary folder, so writing SnmpPort below leaves the user's own settings
    // alone.
    qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
    SnmpMgrInit();

    cnsim::Options opt;
    // Port 0 lets the agent pick a free port; both clients read it back through agent.port().
    opt.port = 0;
    cnsim::Agent agent(opt);
    std::vector<std::string> texts;
    std::vector<std::vector<uint32_t>> arcs;
    try {
        cnsim::Unit& unit = agent.addUnit("generic", kUnit);
        for (int i = 0; i < kObjects; ++i) {
            // Text and arcs name the same objects, so both clients ask the same questions: for i =
            // 0, "1.3.6.1.3.9999.4.1.0", holding 1000.
            texts.push_back("1.3.6.1.3.9999.4." + std::to_string(i + 1) + ".0");
            arcs.push_back({1, 3, 6, 1, 3, 9999, 4, uint32_t(i + 1), 0});
            unit.addObject(texts.back(), cnsim::Value::makeInt(1000 + i));
        }
        agent.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "snmp_get_bench: cnsim did not start (%s); nothing measured\n", e.what());
        return 1;
    }
    // TSnmpCommon gets the port from this setting, written before its session is created; net-snmp
    // gets it in its peer string instead.
    if (!halvane::registry::Key().writeInteger("SnmpPort", agent.port()).ok) {
        std::fprintf(stderr, "snmp_get_bench: cannot write the SnmpPort setting\n");
        return 1;
    }

    TSnmpCommon snmp;
    LPSNMP_MGR_SESSION session = snmp.CreateSnmpManager(nullptr, kUnit, "quombex", 1000, 1);
    NetsnmpReference ref("udp:" + std::string(kUnit) + ":" + std::to_string(agent.port()), "quombex", 1000, 1,
                         arcs);
    if (!session || !ref.ok()) {
        std::fprintf(stderr, "snmp_get_bench: cannot open a session\n");
        return 1;
    }

    int64_t sum = 0;
    // Each request builds, fills, sends and destroys its own list, so the list handling is timed
    // along with the exchange.
    auto ours = [&](int n) {
        for (int r = 0; r < n; ++r) {
            SnmpVarBindList list = snmp.CreateList(kObjects);
            for (int i = 0; i < kObjects; ++i)
                snmp.AddOidToList(list, texts[i], unsigned(i));
            if (snmp.GetList(session, list) != 0)
                return false;
            for (int i = 0; i < kObjects; ++i)
                sum += list.list[i].value.asnValue.number;
            snmp.DestroyList(list);
        }
        return true;
    };
    auto theirs = [&](int n) {
        for (int r = 0; r < n; ++r)
            if (!ref.get(sum))
                return false;
        return true;
    };
    auto timed = [&](auto& fn) {
        agent.clearJournal();  // it grows by every request; keep the rounds even
        const auto t0 = Clock::now();
        const bool ok = fn(kRequests);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // Minus one marks a round with a failed GET; the loop below stops on it.
        return ok ? ms : -1.0;
    };

    if (!ours(100) || !theirs(100)) {  // warm-up
        std::fprintf(stderr, "snmp_get_bench: a GET failed\n");
        return 1;
    }
    std::vector<double> a, b;
    for (int round = 0; round < kRounds; ++round) {
        // Even rounds run ours first, odd rounds theirs, so over 11 rounds ours goes first six
        // times.
        const bool oursFirst = round % 2 == 0;
        const double x = oursFirst ? timed(ours) : timed(theirs);
        const double y = oursFirst ? timed(theirs) : timed(ours);
        // The timings are put back in ours/theirs order whichever side ran first.
        const double o = oursFirst ? x : y, t = oursFirst ? y : x;
        if (o < 0 || t < 0) {
            std::fprintf(stderr, "snmp_get_bench: a GET failed\n");
            return 1;
        }
        a.push_back(o);
        b.push_back(t);
    }
    snmp.DestroySnmpManager(session);

    // For example, 450 ms against 420 ms gives a ratio of 1.071, within the 1.1 target.
    const double mo = best(a), mt = best(b), ratio = mo / mt;
    std::printf("snmp_get 1000 x 16 objects: TSnmpCommon %.1f ms, net-snmp %.1f ms, ratio %.3f (target <= %.1f)%s\n",
                mo, mt, ratio, kTarget, ratio <= kTarget ? "" : "  OVER TARGET");
    // The exit code reflects only whether values were read; a ratio over the target is shown only
    // in the printed line.
    return sum == 0 ? 1 : 0;
}
