// What a user does to the Norrik, Lummet and Ombrell panels, as real mouse
// and key events on the widgets: a click, a fader drag, a value typed into a
// fader's box, keys on a list or slider.
#pragma once

#include "TFader.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <vector>

namespace userinput {

// A press and release at the widget's centre.
inline void click(QWidget* w) {
    const QPointF p(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

// A drag with the mouse: pressed on the handle, moved DY pixels with the
// button held, released.
inline void drag(TFader* f, int dy) {
    const QPoint start(f->width() / 2, f->HandleY() + 21);
    QTest::mousePress(f, Qt::LeftButton, {}, start);
    for (int step = 1; step <= std::abs(dy); ++step) {
        const QPoint at = start + QPoint(0, dy > 0 ? step : -step);
        QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(f->mapToGlobal(at)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(f, &e);
    }
    QTest::mouseRelease(f, Qt::LeftButton, {}, start + QPoint(0, dy));
}

// A drag that comes back to where it was pressed before the release: DY
// pixels away with the button held, then back.
inline void dragBack(TFader* f, int dy) {
    const QPoint start(f->width() / 2, f->HandleY() + 21);
    QTest::mousePress(f, Qt::LeftButton, {}, start);
    for (const QPoint at : {start + QPoint(0, dy), start}) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(f->mapToGlobal(at)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(f, &e);
    }
    QTest::mouseRelease(f, Qt::LeftButton, {}, start);
}

// A press and release on the handle, without a move.
inline void press(TFader* f) { QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(f->width() / 2, f->HandleY() + 21)); }

// A click on the fader's value box, which selects what it shows.
inline void clickBox(TFader* f) {
    TAlignedEdit* box = f->ValueBox();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
}

// Enter on the value box.
inline void enter(TFader* f) { QTest::keyClick(f->ValueBox(), Qt::Key_Return); }

// TEXT typed into the fader's value box: a click on the box (which selects
// what it shows), the text over it, Enter.
inline void type(TFader* f, const QString& text) {
    clickBox(f);
    QTest::keyClicks(f->ValueBox(), text);
    enter(f);
}

// What a user does to a fader over a unit value past its end, and whether
// it enters a value: ROW gives the end, the drag toward it (towardEnd, in
// pixels) and a value beyond it (beyond).
template <class Row>
struct FaderGesture {
    const char* what;
    std::function<void(TFader*, const Row&)> act;
    bool entered;
};
template <class Row>
std::vector<FaderGesture<Row>> faderGestures() {
    return {
        {"the end typed", [](TFader* f, const Row& r) { type(f, QString::number(r.end)); }, true},
        {"dragged onto the end", [](TFader* f, const Row& r) { drag(f, r.towardEnd); }, true},
        {"a value beyond typed", [](TFader* f, const Row& r) { type(f, QString::fromLatin1(r.beyond)); }, true},
        {"a press on the handle", [](TFader* f, const Row&) { press(f); }, false},
        {"Enter on the untouched box",
         [](TFader* f, const Row&) {
             clickBox(f);
             enter(f);
         },
         false},
        {"a drag back to its press", [](TFader* f, const Row& r) { dragBack(f, -r.towardEnd / 4); }, false},
    };
}

}  // namespace userinput
