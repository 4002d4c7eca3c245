#pragma once
// Shared helpers of the control tests: the application object, mouse input as
// a user gives it, and a watchdog that turns a hang into a failure.

#include "tests/support/EventWait.h"
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <ostream>


inline QApplication* qcApp()
{
    static int argc = 1;
    static char name[] = "qc-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv); // lives to process end
    return app;
}

// Shows a control in a top-level window of its own and makes it active, so
// focus changes behave as on a desktop.
inline void showActive(QWidget* top)
{
    top->show();
    top->activateWindow();
    (void)QTest::qWaitForWindowExposed(top);
    (void)QTest::qWaitForWindowActive(top);
}

inline void press(QWidget* w, Qt::MouseButton b, QPoint pos) { QTest::mousePress(w, b, {}, pos); }
inline void release(QWidget* w, Qt::MouseButton b, QPoint pos) { QTest::mouseRelease(w, b, {}, pos); }
inline void moveHeld(QWidget* w, Qt::MouseButtons held, QPoint pos)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void click(QWidget* w, Qt::MouseButton b, QPoint pos)
{
    press(w, b, pos);
    release(w, b, pos);
}

inline QImage grabImage(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class Watchdog {
public:
    explicit Watchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds(10))
        : m_thread([this, what, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, limit, [this] { return m_done; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish, treating the hang as a failure\n", what);
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};
