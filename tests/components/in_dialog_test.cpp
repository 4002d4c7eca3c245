// The controls as the panels hold them: inside a dialog with a default
// button, next to other windows, under a disabled parent, painting through
// the event loop.

#include "QcTestSupport.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"

#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A panel-like dialog: a default button that counts its presses.
struct Panel {
    QDialog dlg;
    QPushButton* ok;
    QWidget* other;
    int defaults = 0;
    Panel()
    {
        ok = new QPushButton("OK", &dlg);
        ok->setDefault(true);
        ok->setGeometry(150, 10, 60, 24);
        QObject::connect(ok, &QPushButton::clicked, [this] { ++defaults; });
        other = new QWidget(&dlg);
        other->setFocusPolicy(Qt::StrongFocus);
        other->setGeometry(150, 60, 20, 20);
        dlg.resize(240, 260);
    }
    void show() { showActive(&dlg); }
};

void typeInto(TAlignedEdit* box, const QString& text)
{
    click(box, Qt::LeftButton, QPoint(box->width() / 2, box->height() / 2));
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// Closes the value box's own context menu once it is up.
void closeMenuSoon()
{
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
}

} // namespace

TEST(ValueBoxInDialog, EnterAndEscStayInTheKnobsBox)
{
    qcApp();
    Panel panel;
    auto* knob = new TLabeledKnob(&panel.dlg);
    knob->move(10, 10);
    knob->SetMax(100);
    int changes = 0;
    QObject::connect(knob, &TLabeledKnob::OnChange, [&](TLabeledKnob*) { ++changes; });
    panel.show();

    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        typeInto(knob->ValueBox(), "42");
        QTest::keyClick(knob->ValueBox(), Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(knob->GetKnobPosition(), 42);
        knob->SetKnobPosition(0);
    }
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(panel.defaults, 0); // the panel's default button was not pressed
    EXPECT_EQ(panel.dlg.result(), 0);

    typeInto(knob->ValueBox(), "7");
    QTest::keyClick(knob->ValueBox(), Qt::Key_Escape);
    EXPECT_TRUE(panel.dlg.isVisible()); // Esc did not close the panel
    EXPECT_EQ(panel.dlg.result(), 0);
    EXPECT_EQ(changes, 2);
}

TEST(ValueBoxInDialog, EnterAndEscStayInTheFadersBox)
{
    qcApp();
    Panel panel;
    auto* fader = new TFader(&panel.dlg);
    fader->move(10, 10);
    fader->SetMin(-100);
    fader->SetMax(12);
    int changes = 0;
    QObject::connect(fader, &TFader::OnChange, [&](TFader*) { ++changes; });
    panel.show();

    typeInto(fader->ValueBox(), "5");
    QTest::keyClick(fader->ValueBox(), Qt::Key_Return);
    EXPECT_EQ(fader->GetFaderPosition(), 5);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(panel.defaults, 0);

    typeInto(fader->ValueBox(), "-3");
    QTest::keyClick(fader->ValueBox(), Qt::Key_Escape);
    EXPECT_TRUE(panel.dlg.isVisible());
    EXPECT_EQ(fader->GetFaderPosition(), 5);

    // Outside the box Enter still reaches the default button.
    panel.other->setFocus();
    QTest::keyClick(panel.other, Qt::Key_Return);
    EXPECT_EQ(panel.defaults, 1);
}

TEST(ValueBoxFocus, ContextMenuAndOtherWindowsKeepHalfTypedInput)
{
    qcApp();
    Panel panel;
    auto* knob = new TLabeledKnob(&panel.dlg);
    knob->move(10, 10);
    knob->SetMax(100);
    knob->SetKnobPosition(30);
    auto* fader = new TFader(&panel.dlg);
    fader->move(60, 10);
    fader->SetMax(12);
    fader->SetMin(-100);
    fader->SetFaderPosition(0);
    panel.show();

    for (TAlignedEdit* box : {knob->ValueBox(), fader->ValueBox()}) {
        typeInto(box, "12");
        const QColor typing = box->palette().color(QPalette::Base);

        // The box's own context menu comes and goes.
        closeMenuSoon();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(box, &menu);
        EXPECT_EQ(box->text(), "12");

        // Another window is activated, then this one again.
        QWidget elsewhere;
        elsewhere.resize(50, 50);
        showActive(&elsewhere);
        EXPECT_EQ(box->text(), "12");
        elsewhere.hide();
        showActive(&panel.dlg);
        EXPECT_EQ(box->text(), "12");
        EXPECT_EQ(box->palette().color(QPalette::Base), typing); // still being edited

        // A real focus change does what it always did: the value shows again.
        click(panel.other, Qt::LeftButton, QPoint(5, 5));
        EXPECT_NE(box->text(), "12");
        EXPECT_NE(box->palette().color(QPalette::Base), typing);
    }
    EXPECT_EQ(knob->GetKnobPosition(), 30);
    EXPECT_EQ(fader->GetFaderPosition(), 0);
}

TEST(Painting, ButtonsAndMetersPaintThroughTheEventLoop)
{
    qcApp();
    QWidget top;
    auto* meter = new TLevelMeter(&top);
    meter->setGeometry(10, 10, 12, 120);
    auto* button = new TControlButton(&top);
    button->move(40, 10);
    button->SetFlashing(true);
    showActive(&top);
    QCoreApplication::processEvents();

    const int meterPaints = meter->PaintCount();
    for (int level = 1; level <= 50; ++level)
        meter->SetLevel(level);
    meter->Draw(90);
    EXPECT_EQ(meter->PaintCount(), meterPaints); // nothing painted inside the calls
    QCoreApplication::processEvents();
    EXPECT_EQ(meter->PaintCount(), meterPaints + 1); // fifty levels, one paint

    button->TurnOn();
    const int buttonPaints = button->PaintCount();
    for (int tick = 0; tick < 4; ++tick)
        button->FlashTimerTimer();
    EXPECT_EQ(button->PaintCount(), buttonPaints);
    QCoreApplication::processEvents();
    EXPECT_EQ(button->PaintCount(), buttonPaints + 1);
}

TEST(KnobColour, DisabledParentDoesNotMakeTheFaceInactive)
{
    qcApp();
    QWidget panel;
    auto* plain = new TControlKnob(&panel);
    auto* labelled = new TLabeledKnob(&panel);
    panel.setEnabled(false); // a panel greyed while it loads
    plain->SetKnobColor(clRed);
    labelled->SetKnobColor(clGreen);
    EXPECT_EQ(plain->FaceName(), "RED_KNOB");
    EXPECT_EQ(labelled->FaceName(), "GREEN_KNOB");

    panel.setEnabled(true);
    plain->setEnabled(false);
    labelled->setEnabled(false);
    plain->SetKnobColor(clYellow);
    labelled->SetKnobColor(clYellow);
    EXPECT_EQ(plain->FaceName(), "INACTIVE_KNOB");
    EXPECT_EQ(labelled->FaceName(), "INACTIVE_KNOB");
}

TEST(TFaderMouse, ResizePlacesTheHandleFromTheValue)
{
    qcApp();
    QWidget top;
    auto* f = new TFader(&top);
    f->SetMin(-100);
    f->SetMax(12);
    f->SetFaderPosition(0);
    showActive(&top);
    for (int h : {300, 120, 200}) {
        f->resize(f->width(), h);
        EXPECT_EQ(f->HandleY(), f->CalcVisualPosition(0)) << h;
    }
    EXPECT_EQ(f->HandleY(), 200 - 69 - (200 - 72) * 100 / 112);
}

TEST(TFaderMouse, ReleasesFollowThePressOnTheTrack)
{
    qcApp();
    QWidget top;
    top.resize(200, 320);
    auto* f = new TFader(&top);
    f->move(10, 10);
    f->SetMin(-100);
    f->SetMax(12);
    f->SetDefaultValue(-20);
    f->SetFaderPosition(6);
    int changes = 0;
    std::vector<Qt::MouseButton> ups;
    QObject::connect(f, &TFader::OnChange, [&](TFader*) { ++changes; });
    QObject::connect(f, &TFader::OnMouseUp,
                     [&](TFader*, Qt::MouseButton b, Qt::KeyboardModifiers, int, int) { ups.push_back(b); });
    showActive(&top);

    // Right press on the track, released beside the fader: the default is back.
    press(f, Qt::RightButton, QPoint(5, 50));
    release(f, Qt::RightButton, QPoint(150, 250));
    EXPECT_EQ(f->GetFaderPosition(), -20);
    EXPECT_EQ(changes, 1);

    // The middle button has its mouse-up too; a release whose press was not
    // on the track has none.
    click(f, Qt::MiddleButton, QPoint(5, 50));
    release(f, Qt::LeftButton, QPoint(5, 50));
    EXPECT_EQ(ups, (std::vector<Qt::MouseButton>{Qt::RightButton, Qt::MiddleButton}));
    EXPECT_EQ(changes, 1);
}
