// The Kimbrel panels driven as a user would, for the form tests: finding
// controls, the unit's requests, real mouse and key input (clicks on faces
// and buttons, drags, values typed into boxes), and the identifiers of the
// unit's objects.
#pragma once

#include "KimbrelDevice.h"
#include "KimbrelFormSupport.h"
#include "TAlignedEdit.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "cruncher/word.h"
#include "platform/dspxml/dspconductorxml.h"
#include "tests/support/Description.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kimbreltest::form {

inline constexpr uint8_t kSet = 0xA3;

template <class T>
inline T* child(QWidget* d, const QString& name) {
    T* c = d->findChild<T*>(name);
    EXPECT_TRUE(c) << name.toStdString();
    return c;
}

inline QString panel2(QWidget* d) { return child<QWidget>(d, "StatusPanel2")->property("text").toString(); }

inline std::vector<cnsim::JournalEntry> sets(const std::string& ip) { return env().journal(ip, kSet); }

// The tab pages W is on made current and its window active, as a user
// reaches a control.
inline void reach(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(p))
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(w))
                    tabs->setCurrentIndex(i);
    QWidget* panel = w->window();
    panel->activateWindow();
    QApplication::setActiveWindow(panel);
    QApplication::processEvents();
}
// Where a knob's face is: the square at its top (a labelled knob's box sits
// below it).
inline QPoint faceCentre(const QWidget* k) { return {k->width() / 2, std::min(k->width(), k->height()) / 2}; }
// A press and release at the centre of W's face, as a user clicks it.
inline void clickFace(QWidget* w) {
    reach(w);
    const QPoint at = faceCentre(w);
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}
// A click on a button's face (a check box's on its box): it toggles, then
// reports the click.
inline void click(QWidget* b) {
    reach(b);
    QPoint at(b->width() / 2, b->height() / 2);
    if (auto* box = qobject_cast<QCheckBox*>(b)) {
        QStyleOptionButton o;
        o.initFrom(box);
        at = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &o, box).center();
    }
    QTest::mouseClick(b, Qt::LeftButton, {}, at);
}
// Held down at FROM, moved DY pixels (up for a negative DY) one at a time,
// released at the last: a knob's full travel is 150 pixels.
inline void drag(QWidget* w, QPoint from, int dy) {
    reach(w);
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (int step = 1; step <= std::abs(dy); ++step) {
        const QPoint at = from + QPoint(0, dy > 0 ? step : -step);
        QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, from + QPoint(0, dy));
}
inline void dragFace(QWidget* k, int dy) { drag(k, faceCentre(k), dy); }
inline void dragHandle(TFader* f, int dy) { drag(f, {f->width() / 2, f->HandleY() + 21}, dy); }
// TEXT typed into BOX over what it holds (the box clicked into first), then
// KEY, as a user types them into the panel's active window.
inline void type(QLineEdit* box, const QString& text, Qt::Key key) {
    reach(box);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    box->setFocus(Qt::MouseFocusReason);
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, key);
}
// What a user types for V: a value box takes five characters.
inline QString typed(double v) {
    const QString t = QString::number(v, 'g', 6);
    EXPECT_LE(t.size(), 5) << t.toStdString();
    return t;
}
// V typed into a knob's or a fader's value box, then Enter.
inline void change(TLabeledKnob* k, double v) { type(k->ValueBox(), typed(v), Qt::Key_Return); }
inline void change(TFader* f, double v) { type(f->ValueBox(), typed(v), Qt::Key_Return); }

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

inline int32_t w(double v) { return *cruncher::toWord(v); }

// The unit's identifier of a block's parameter, as the journal writes it.
inline std::string oidOf(bool poe, const std::string& block, const std::string& param) {
    const auto& xml = halvane::test::description(std::string(HALVANE_BIN_DIR "/") + fileName(poe).toStdString());
    return bare(xml.FindDeviceParameterOID(block, param));
}
// A device object of model D for the unit at IP, for the identifiers a test
// sets on the unit or looks for in its journal.
template <class D>
inline std::unique_ptr<D> probeOf(const std::string& ip) {
    TKimbrelDeviceBase::Settings s;
    s.folder = HALVANE_BIN_DIR;
    return std::make_unique<D>(ip, false, s);
}
}  // namespace kimbreltest::form
