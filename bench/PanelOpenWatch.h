// What the panel-opening benchmarks share: the median of their runs, a
// watch that notes when a panel says it is filled and closes it so that
// `_OpenForm` returns (and, for a check of the bench itself, holds the
// opening for a fixed time when the panel's window is shown), and a look-out
// for boxes the panel shows (an opening that shows one went wrong; the
// plug-in's dialog layer says so through the message handler).
#pragma once

#include "Common/PluginAbi.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDynamicPropertyChangeEvent>
#include <QObject>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace panelbench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class FilledWatch : public QObject {
public:
    TCloseFormProc close = nullptr;
    Clock::time_point filledAt;
    bool filled = false;
    std::function<void()> onFilled;   // runs at the moment of the fill, after the clock is read
    // Slept when the panel's window is first shown, before it reads its
    // unit: a fixed cost added to the opening (--added-delay).
    std::chrono::milliseconds addedDelay{0};
    bool delayed = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && addedDelay.count() > 0 && !delayed && qobject_cast<QDialog*>(o) &&
            static_cast<QWidget*>(o)->isWindow()) {
            delayed = true;
            std::this_thread::sleep_for(addedDelay);
        }
        if (e->type() == QEvent::DynamicPropertyChange && !filled &&
            static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "halvaneFilled" &&
            o->property("halvaneFilled").toBool()) {
            filledAt = Clock::now();
            filled = true;
            if (onFilled)
                onFilled();
            QMetaObject::invokeMethod(qApp, [c = close] { c(); }, Qt::QueuedConnection);
        }
        return false;
    }
};

// Installed for the runs; BoxSeen() tells whether a box appeared since Reset().
class BoxWatch {
public:
    BoxWatch() { previous() = qInstallMessageHandler(handler); }
    ~BoxWatch() { qInstallMessageHandler(previous()); }
    void Reset() { seen() = false; }
    bool BoxSeen() const { return seen(); }

private:
    static void handler(QtMsgType t, const QMessageLogContext& c, const QString& m) {
        if (m.startsWith(QStringLiteral("Dialog without a recorder")))
            seen() = true;
        // The offscreen platform's note for every fixed-size window: noise
        // between the figures.
        if (m == QLatin1String("This plugin does not support propagateSizeHints()"))
            return;
        if (previous())
            previous()(t, c, m);
    }
    static bool& seen() {
        static bool s = false;
        return s;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler p = nullptr;
        return p;
    }
};

}  // namespace panelbench
