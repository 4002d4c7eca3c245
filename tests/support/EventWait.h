// Waiting in tests for what arrives through Qt's event queue (hand-overs of
// worker threads, timers), and readable Qt texts in failure messages.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <functional>
#include <ostream>

namespace halvane::test {

// Serves events until `done` holds or `limit` has passed; false on time-out.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// Serves events for a while (for checks that something does NOT happen).
inline void serveFor(std::chrono::milliseconds period) {
    waitUntil([] { return false; }, period);
}

}  // namespace halvane::test

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << "{";
    for (const QString& s : l) *os << "\n  \"" << s.toStdString() << '"';
    *os << " }";
}
