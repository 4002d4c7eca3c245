/*
 * Tests the application services over one shared Qt application: the hint colour and its BGR
 * conversion, the application and per-window hint switches as tool-tip events meet them, and the
 * terminate request. That request ends the main loop and any nested modal loop, makes later modal
 * loops return at once, and, if set before the main loop starts, makes RunMainLoop return its code
 * without looping.
 */
#include "platform/dialogs/app.h"
#include "qtapp.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QEventLoop>
#include <QHelpEvent>
#include <QLabel>
#include <QTimer>
#include <QToolTip>

using namespace AppServices;

namespace {

class AppTest : public ::testing::Test {
protected:
    // The terminate request outlives a test, so each one starts with it cleared.
    void SetUp() override {
        testApp();
        ResetTerminateRequest();
    }
};

// Fails the test instead of hanging when a loop does not end.
struct Guard {
    QTimer t;
    bool fired = false;
    // After 20 s the timer sets fired and exits the loop with CODE (99 by default), so a hang
    // shows apart from an ending by terminate, which returns 0.
    explicit Guard(QEventLoop* loop, int code = 99) {
        t.setSingleShot(true);
        QObject::connect(&t, &QTimer::timeout, [this, loop, code] { fired = true; loop->exit(code); });
        t.start(20000);
    }
};

TEST_F(AppTest, HintColourIsBlueGreenRed) {
    EXPECT_EQ(HintColor(), QColor(0xF1, 0x63, 0x00));
    // The BGR integer keeps red in its low byte and blue in its third: 0x0000FF is pure red and
    // 0xFF0000 pure blue.
    EXPECT_EQ(ColorFromBgr(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ColorFromBgr(0xFF0000), QColor(0, 0, 255));
    ApplyHintColor();
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(0xF1, 0x63, 0x00));
}

// Counts the tool-tip events that reach it and swallows them, so the test sees whether the hint
// switch stopped the event first.
struct TipProbe : QLabel {
    using QLabel::QLabel;
    int tips = 0;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            ++tips;
            return true;
        }
        return QLabel::event(e);
    }
};

TEST_F(AppTest, HintSwitchesOfApplicationAndWindow) {
    QWidget window;
    auto* child = new TipProbe("x", &window);
    struct Case { bool app; int window; bool shows; };   // window: -1 unset
    // Hints show only when the application switch is on and the window's own switch is not off.
    const Case cases[] = {{true, -1, true}, {true, 1, true}, {true, 0, false}, {false, -1, false}, {false, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.app << " " << c.window);
        SetShowHints(c.app);
        // Clearing the property returns the window to unset, so no case inherits the last one's
        // switch.
        window.setProperty("halvaneShowHints", QVariant());
        if (c.window >= 0)
            SetWindowShowHints(&window, c.window == 1);
        EXPECT_EQ(WindowShowsHints(child), c.shows);
        const int before = child->tips;
        QHelpEvent ev(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
        QApplication::sendEvent(child, &ev);
        EXPECT_EQ(child->tips - before, c.shows ? 1 : 0) << "tool tip not swallowed or wrongly swallowed";
    }
    // Leaves hints on again for later tests.
    SetShowHints(true);
}

TEST_F(AppTest, TerminateLeavesNestedModalLoopsAndTheMainLoop) {
    QEventLoop outer;
    Guard g(&outer);
    int innerResult = 0;
    QTimer::singleShot(0, [&] {
        QDialog dlg;
        QTimer::singleShot(0, [] { RequestTerminate(); });
        innerResult = dlg.exec();   // the nested modal loop must end too
    });
    const int r = outer.exec();
    // Neither loop reached the guard: the outer loop returns 0 and the dialog ends rejected.
    EXPECT_FALSE(g.fired);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(innerResult, QDialog::Rejected);
    EXPECT_TRUE(TerminateRequested());
    // A modal loop started afterwards returns at once.
    QDialog later;
    // Only a loop that ran for 20 s would return 42, so any other result shows exec returned at
    // once.
    QTimer::singleShot(20000, &later, [&] { later.done(42); });
    EXPECT_NE(later.exec(), 42);
}

TEST_F(AppTest, TerminateBeforeTheMainLoopIsSeenAtStartUp) {
    RequestTerminate(3);
    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(RunMainLoop(), 3);   // returns without running the loop
}

TEST_F(AppTest, TerminateBeforeTheMainLoopAlsoEndsALoopStartedAnyway) {
    RequestTerminate(0);
    QTimer guard;
    bool fired = false;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { fired = true; QCoreApplication::exit(99); });
    guard.start(20000);
    // The request set before any loop ends exec itself with 0 rather than the guard's 99.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(fired);
}

}  // namespace
