// The Kimbrel panels driven as a user would, for the form tests: finding
// controls, the unit's requests, clicks on faces and keys typed into boxes,
// and the identifiers of the unit's objects.
#pragma once

#include "KimbrelDevice.h"
#include "KimbrelFormSupport.h"
#include "TControlButton.h"
#include "TLabeledKnob.h"
#include "cruncher/word.h"
#include "platform/dspxml/dspconductorxml.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>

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

inline void change(TLabeledKnob* k, double v) {
    k->SetKnobPosition(v);
    emit k->OnChange(k);
}
inline void click(TControlButton* b) {
    b->SetBtnActive(!b->GetBtnActive());
    emit b->OnClick(b);
}
// A press and release at the centre of W's face, as a user clicks it.
inline void clickFace(QWidget* w) {
    const QPoint at(w->width() / 2, w->height() / 2);
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}
// TEXT typed into BOX over what it holds, then KEY, as a user types them
// into the panel's active window.
inline void type(QLineEdit* box, const QString& text, Qt::Key key) {
    QWidget* panel = box->window();
    panel->activateWindow();
    QApplication::setActiveWindow(panel);
    box->setFocus(Qt::MouseFocusReason);
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, key);
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

inline int32_t w(double v) { return *cruncher::toWord(v); }

// The unit's identifier of a block's parameter, as the journal writes it.
inline std::string oidOf(bool poe, const std::string& block, const std::string& param) {
    TDspConductorXml xml;
    EXPECT_TRUE(xml.LoadDeliverableXMLFile(std::string(HALVANE_BIN_DIR "/") + fileName(poe).toStdString()));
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
