// The longest time the main window's event loop goes without running while
// five Sollux units are listed whose host processors never answer (so every
// pass probes them), one more unit is unplugged and marked lost, and the
// rest answer. The figure is the longest time the loop spent awake without
// coming back to wait for events (from its waking, the first timer or
// socket event after a wait included, to its next "about to block";
// LoopWatch.h), less the time it waited for a CPU meanwhile (the kernel's
// run-queue delay): the work and the waits of the window's own code, which
// a busy machine's scheduling does not inflate. It is printed against the
// goal of 50 ms; beside it, the worst gap a 1 ms timer saw (which does
// include a busy machine) and the time the window takes to close (every
// unit's threads stopped). A second figure covers the next stretch, in which
// the five Sollux units change address every two seconds (each change is
// found by discovery and the unit's row follows it, retiring the threads
// that asked the old address).
//
// Then the panel case (panel_stall.cpp): a control panel of each family
// after one lost write, the unit silent and the unit answering all but the
// object read again, each watched for a minute.
//
// stall_bench [--window | --panels] [--seconds N] [--panel NAME]: the main
// window's case or the panel case alone; N seconds per panel stretch; one
// panel.
#include "Mainform.h"
#include "panel_stall.h"
#include "LoopWatch.h"

#include "app/device/TCNDeviceThread.h"
#include "platform/dialogs/dialogs.h"
#include "platform/discovery/discovery.h"
#include "platform/registry/registry.h"
#include "sim/cnsim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr double kGoalMs = 50.0;
constexpr int kSolluxUnits = 5;
constexpr int kHealthyUnits = 10;
constexpr int kRunMs = 12000;
constexpr int kMoveMs = 12000;

std::string solluxAddress(int i, bool moved) { return "127.0.24." + std::to_string((moved ? 110 : 10) + 2 * i); }

// Tells each Sollux unit to take its other address, as "New IP Address..."
// does, from a thread of its own so the window's loop is not the one waiting.
void moveSolluxUnits(discovery::Adapter* adapter, bool toMoved) {
    for (int i = 0; i < kSolluxUnits; ++i) {
        discovery::Device d;
        adapter->device_first(&d);
        uint8_t valid = 0;
        while (d.get_valid(&valid) == discovery::S_OK && valid) {
            std::string ip;
            d.get_ip(&ip);
            if (ip == solluxAddress(i, !toMoved)) {
                d.set_ip(solluxAddress(i, toMoved));
                break;
            }
            discovery::Device next;
            adapter->device_next(d, &next);
            d = next;
        }
    }
}

discovery::InterfaceInfo loopback() {
    discovery::InterfaceInfo lo;
    for (const auto& i : discovery::systemInterfaces())
        if ((i.ip >> 24) == 127) return i;
    lo.name = "lo";
    return lo;
}


}  // namespace

namespace {

int windowCase(QApplication& app, cnsim::Agent& agent);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");  // Qt's own dispatcher reports every wake-up and block
    QApplication app(argc, argv);
    bool window = true, panels = true;
    stallbench::PanelCaseOptions po;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--window"))
            panels = false;
        else if (args[i] == QLatin1String("--panels"))
            window = false;
        else if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            po.seconds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--panel") && i + 1 < args.size())
            po.only = args[++i].toStdString();
        else {
            std::fprintf(stderr, "usage: stall_bench [--window | --panels] [--seconds N] [--panel NAME]\n");
            return 2;
        }
    }
    Dialogs::Recorder boxes;  // no box may wait for a person
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    cnsim::Options o;
    o.port = 0;
    o.dataDir = HALVANE_BIN_DIR;   // the models' description files
    cnsim::Agent agent(o);
    int status = 0;
    if (window)
        status = windowCase(app, agent);
    if (panels && status == 0) {
        try {
            agent.start();   // a second start of a running agent changes nothing
        } catch (const std::exception& e) {
            std::fprintf(stderr, "stall_bench: cnsim did not start (%s); nothing measured\n", e.what());
            return 1;
        }
        halvane::registry::Key().writeInteger("SnmpPort", agent.port());
        if (!stallbench::RunPanelCase(agent, po))
            status = 1;
    }
    return status;
}

namespace {

int windowCase(QApplication& app, cnsim::Agent& agent) {
    // Each Sollux unit's host processor would be on the next address: nobody is there.
    std::vector<cnsim::Unit*> sollux;
    cnsim::Unit* leavingUnit = nullptr;
    try {
        for (int i = 0; i < kSolluxUnits; ++i) sollux.push_back(&agent.addUnit("Sollux 18/6", solluxAddress(i, false)));
        for (int i = 0; i < kHealthyUnits; ++i) agent.addUnit("generic", "127.0.24." + std::to_string(40 + i));
        leavingUnit = &agent.addUnit("generic", "127.0.24.60");
        agent.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stall_bench: cnsim did not start (%s); nothing measured\n", e.what());
        return 1;
    }
    cnsim::Unit& leaving = *leavingUnit;

    const discovery::InterfaceInfo lo = loopback();
    const halvane::registry::Key key;
    key.writeInteger("SnmpPort", agent.port());
    key.writeInteger("NetworkAdapterIndex", 0);
    key.writeString("NetworkAdapterName", QString::fromStdString(lo.name));

    TfrmMainForm::Options opts;
    const uint16_t port = agent.port();
    opts.makeManager = [port, lo] {
        discovery::Config cfg;
        cfg.snmpPort = port;
        cfg.bootpServerPort = 0;
        cfg.bootpClientPort = 0;
        return std::make_unique<discovery::Manager>(cfg, [lo] { return std::vector<discovery::InterfaceInfo>{lo}; });
    };
    auto form = std::make_unique<TfrmMainForm>(opts);
    if (!form->CreatedOk() || !form->DiscoveryStarted()) {
        std::fprintf(stderr, "stall_bench: discovery did not start on %s\n", lo.name.c_str());
        return 1;
    }
    form->deviceUpdater()->setInterval(1000);  // three times the passes of the real window
    form->show();

    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 worstGap = 0, worst = 0, worstSteady = 0, worstGapSteady = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worstGap = std::max(worstGap, now - last);
        last = now;
    });
    auto awake = std::make_unique<stallbench::LoopWatch>([&worst](qint64 span) { worst = std::max(worst, span); });
    tick.start();
    QTimer::singleShot(3000, [&] { leaving.unplug(); });
    int pending = 0, lost = 0;
    qint64 closeMs = -1;
    // The moves run on a thread of their own, so the window's loop never
    // waits for the bench.
    std::atomic<bool> moving{false}, endMoves{false};
    std::thread mover([&] {
        bool moved = false;
        while (!endMoves) {
            if (moving) {
                moved = !moved;
                moveSolluxUnits(form->CurrentAdapter(), moved);
            }
            for (int i = 0; i < 20 && !endMoves; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    QTimer::singleShot(kRunMs, [&] {
        worstSteady = worst;
        worst = 0;
        // Passes as often as the tests run them: a pass then often meets a
        // unit's host probe still asking the address the unit has left.
        form->deviceUpdater()->setInterval(250);
        worstGapSteady = worstGap;
        worstGap = 0;
        // Units that answer slowly, so that a host probe (two reads of the
        // unit, then the silent host) is often still asking when the unit's
        // new address is found.
        for (cnsim::Unit* u : sollux) u->setDelay(std::chrono::milliseconds(150));
        moving = true;
    });
    QTimer::singleShot(kRunMs + kMoveMs, [&] {
        endMoves = true;
        mover.join();
        tick.stop();
        awake.reset();
        QTreeWidget* lv = form->lv_Devices();
        for (int i = 0; i < lv->topLevelItemCount(); ++i) {
            const int state = lv->topLevelItem(i)->data(0, Qt::UserRole + 1).toInt();
            pending += state == 2;
            lost += state == 0;
        }
        QElapsedTimer closing;
        closing.start();
        form->close();  // every unit's threads stop here
        closeMs = closing.elapsed();
        app.quit();
    });
    app.exec();
    form.reset();

    if (pending != kSolluxUnits || lost != 1) {
        std::fprintf(stderr, "stall_bench: expected %d waiting Sollux rows and 1 lost row, saw %d and %d\n",
                     kSolluxUnits, pending, lost);
        return 1;
    }
    const double worstMs = double(worstSteady) / 1e6;
    const double ratio = worstMs / kGoalMs;
    std::printf("worst event-loop stall with %d silent Sollux host processors: %.0f ms (goal <= %.0f ms), "
                "ratio %.2f (target <= 1.0)%s; worst gap between 1 ms timer ticks %.0f ms; "
                "closing the window with %d units: %lld ms\n",
                kSolluxUnits, worstMs, kGoalMs, ratio, ratio <= 1.0 ? "" : "  OVER TARGET", double(worstGapSteady) / 1e6,
                kSolluxUnits + kHealthyUnits + 1, static_cast<long long>(closeMs));
    // Here the figure is the longest gap between 1 ms timer ticks: a wait
    // that serves hand-overs while it waits (a thread's WaitFor) wakes the
    // loop, so only the ticks, which cannot fire inside the timer slot that
    // waits, see it. It includes a busy machine's scheduling.
    const double movingMs = double(worstGap) / 1e6;
    const double movingRatio = movingMs / kGoalMs;
    std::printf("worst event-loop stall while %d Sollux units with silent host processors change address: "
                "%.0f ms (goal <= %.0f ms), ratio %.2f (target <= 1.0)%s; longest awake stretch %.0f ms\n",
                kSolluxUnits, movingMs, kGoalMs, movingRatio, movingRatio <= 1.0 ? "" : "  OVER TARGET",
                double(worst) / 1e6);
    return 0;
}

}  // namespace
