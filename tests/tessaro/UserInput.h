// What a user does to a panel's controls, as real mouse and key events on
// the widgets: a press and release on a knob's face, a drag of a knob or a
// fader's handle, a value typed into a control's box, a click on a button,
// a box or a radio item, a step through a list with the keyboard.
#pragma once

#include "TAlignedEdit.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>

namespace tessarotest::user {

// Where a knob's face is: the square at its top (a labelled knob's box sits
// below it).
inline QPoint faceCentre(QWidget* k) { return {k->width() / 2, std::min(k->width(), k->height()) / 2}; }

// The page a control is on shown, its window active: a user can reach it.
inline void reach(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(p))
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(w))
                    tabs->setCurrentIndex(i);
    w->window()->activateWindow();
    QApplication::processEvents();
}

// A press and release on the face, no move between.
inline void pressFace(QWidget* k) {
    reach(k);
    QTest::mousePress(k, Qt::LeftButton, Qt::NoModifier, faceCentre(k));
    QTest::mouseRelease(k, Qt::LeftButton, Qt::NoModifier, faceCentre(k));
}

// Held down at FROM, moved DY pixels (up for a negative DY) one at a time,
// released.
inline void drag(QWidget* w, QPoint from, int dy) {
    reach(w);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= std::abs(dy); ++step) {
        const QPoint at = from + QPoint(0, dy > 0 ? step : -step);
        QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, dy));
}
inline void dragFace(QWidget* k, int dy) { drag(k, faceCentre(k), dy); }
inline void dragHandle(TFader* f, int dy) { drag(f, {f->width() / 2, f->HandleY() + 21}, dy); }

// Held down at FROM, moved DY pixels away one at a time and back again,
// released where it was pressed.
inline void dragBack(QWidget* w, QPoint from, int dy) {
    reach(w);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    auto move = [&](int step) {
        const QPoint at = from + QPoint(0, dy > 0 ? step : -step);
        QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    for (int step = 1; step <= std::abs(dy); ++step)
        move(step);
    for (int step = std::abs(dy) - 1; step >= 0; --step)
        move(step);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, from);
}
inline void dragFaceBack(QWidget* k, int dy) { dragBack(k, faceCentre(k), dy); }
inline void dragHandleBack(TFader* f, int dy) { dragBack(f, {f->width() / 2, f->HandleY() + 21}, dy); }

// TEXT typed into a control's value box, then Enter.
inline void type(TAlignedEdit* box, const QString& text) {
    reach(box);
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}
inline void type(TLabeledKnob* k, const QString& text) { type(k->ValueBox(), text); }
inline void type(TFader* f, const QString& text) { type(f->ValueBox(), text); }

// A click into a control's value box and Enter, its text as it was given.
inline void enter(TAlignedEdit* box) {
    reach(box);
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_Return);
}

// A left click on W: in its middle, or on the box of a check box or radio
// button (a click beside its box and caption does nothing).
inline void click(QWidget* w) {
    reach(w);
    QPoint at(w->width() / 2, w->height() / 2);
    if (auto* b = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton o;
        o.initFrom(b);
        at = b->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &o, b).center();
    } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton o;
        o.initFrom(r);
        at = r->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &o, r).center();
    }
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
}
// Item ITEM of a radio group (its buttons in order).
inline void clickItem(QWidget* g, int item) {
    const auto buttons = g->findChildren<QRadioButton*>();
    if (item >= 0 && item < buttons.size())
        click(buttons[item]);
}

// The list opened with a click, walked to ITEM with the arrow keys and
// ITEM taken with Enter, as a user picks one item: one choice, however far
// from the item shown.
inline void choose(QComboBox* c, int item) {
    reach(c);
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(c->width() / 2, c->height() / 2));
    QAbstractItemView* view = c->view();
    for (int k = 0; k < 100 && !view->isVisible(); ++k)
        QTest::qWait(5);
    const int from = std::max(0, view->currentIndex().row());
    for (int k = 0; k < std::abs(item - from); ++k)
        QTest::keyClick(view, item > from ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Return);
    for (int k = 0; k < 100 && view->isVisible(); ++k)
        QTest::qWait(5);
}

// The list given the focus and stepped STEPS items down (up when negative)
// with the arrow keys, as a user walks a closed list.
inline void step(QComboBox* c, int steps) {
    reach(c);
    c->setFocus(Qt::TabFocusReason);
    for (int k = 0; k < std::abs(steps); ++k)
        QTest::keyClick(c, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
}

}  // namespace tessarotest::user
