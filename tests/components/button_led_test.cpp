/*
 * Tests the lit button and the LED. For the button, they cover the defaults and the face chosen
 * from colour, the inactive-colour flag, the active state and the enabled state. They also cover
 * the flash cycle, driven either by calling the timer slot FlashTimerTimer directly, one call per
 * 750 ms tick, or by the running timer. Clicks must toggle the state before OnClick reports it,
 * and a caption must be drawn over the face. For the LED, they cover each setter's face, drawing
 * on the next event pass rather than inside the setter, and the widget mask.
 */
#include "ControlBitmaps.h"
#include "QcTestSupport.h"
#include "TControlButton.h"
#include "TLED.h"

#include <gtest/gtest.h>

TEST(TControlButton, Defaults)
{
    qcApp();
    TControlButton b;
    // A new button is inactive, so it shows the INACTIVE face even though its colour is red.
    EXPECT_EQ(b.FaceName(), "INACTIVE");
    EXPECT_EQ(b.size(), QSize(15, 15));
    EXPECT_FALSE(b.GetBtnActive());
    EXPECT_TRUE(b.GetInput());
    EXPECT_EQ(b.GetColor(), clRed);
    EXPECT_TRUE(b.FlashTimer()->isActive()); // runs from construction
    EXPECT_EQ(b.FlashTimer()->interval(), 750);
}

TEST(TControlButton, FacesByStateAndColour)
{
    qcApp();
    // Only red, green and yellow have faces of their own; blue and purple fall back to the red
    // faces. When inactive, the button shows INACTIVE unless ColorInactive is set, in which case
    // it shows the dark form of its colour.
    const struct { VclColor colour; bool colorInactive, active; const char* face; } table[] = {
        {clRed, false, true, "RED"},         {clGreen, false, true, "GREEN"},      {clYellow, false, true, "YELLOW"},
        {clBlue, false, true, "RED"},        {clRed, false, false, "INACTIVE"},    {clGreen, false, false, "INACTIVE"},
        {clRed, true, false, "DARK_RED"},    {clGreen, true, false, "DARK_GREEN"}, {clYellow, true, false, "DARK_YELLOW"},
        {clPurple, true, false, "DARK_RED"},
    };
    for (auto c : table) {
        TControlButton b;
        b.SetColorInactive(c.colorInactive);
        b.SetColor(c.colour);
        b.SetBtnActive(c.active);
        EXPECT_EQ(b.FaceName(), QString::fromLatin1(c.face));
        // Disabled shows the inactive face whatever the state; enabling shows the state again.
        b.setEnabled(false);
        EXPECT_EQ(b.FaceName(), "INACTIVE");
        b.setEnabled(true);
        EXPECT_EQ(b.FaceName(), QString::fromLatin1(c.face));
    }
}

TEST(TControlButton, FlashSequence)
{
    qcApp();
    TControlButton b;
    b.SetColorInactive(true);
    // With ColorInactive set, flashing alternates between the lit face and its dark form. TurnOn
    // shows the lit face at once and leaves the timer running.
    b.SetFlashing(true);
    b.TurnOn();
    EXPECT_EQ(b.FaceName(), "RED");
    EXPECT_TRUE(b.FlashTimer()->isActive());
    const char* faces[] = {"DARK_RED", "RED", "DARK_RED", "RED"};
    for (const char* f : faces) {
        b.FlashTimerTimer(); // one 750 ms tick
        EXPECT_EQ(b.FaceName(), QString::fromLatin1(f));
    }
    // Turning it on again changes nothing, not even the phase.
    b.FlashTimerTimer();
    // After one more tick the face is dark. The phase recorded here must survive
    // SetBtnActive(true) and TurnOn, because a button that is already on does not restart its
    // flash.
    const int phase = b.FlashPhase();
    b.SetBtnActive(true);
    b.TurnOn();
    EXPECT_EQ(b.FlashPhase(), phase);
    EXPECT_EQ(b.FaceName(), "DARK_RED");

    // TurnOff stops the timer but keeps whatever face was showing, here the dark one.
    b.TurnOff();
    EXPECT_EQ(b.FaceName(), "DARK_RED");
    EXPECT_FALSE(b.FlashTimer()->isActive());
    b.FlashTimerTimer(); // a stray tick while off changes nothing
    EXPECT_EQ(b.FaceName(), "DARK_RED");
}

TEST(TControlButton, TimerDrivesTheFlashing)
{
    qcApp();
    TControlButton b;
    b.SetFlashing(true);
    // Without ColorInactive the off phase shows INACTIVE, so the running timer must move the face
    // from RED to INACTIVE and back within the waits.
    b.FlashTimer()->setInterval(10); // the real period is 750 ms
    b.TurnOn();
    EXPECT_EQ(b.FaceName(), "RED");
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.FaceName() == "INACTIVE"; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.FaceName() == "RED"; }, 5000));
}

TEST(TControlButton, ClicksToggleBeforeReporting)
{
    qcApp();
    QWidget top;
    auto* b = new TControlButton(&top);
    showActive(&top);
    QList<bool> seen;
    // The handler reads GetBtnActive inside OnClick, so the list holds the state after each
    // toggle: true after the first click, false after the second.
    QObject::connect(b, &TControlButton::OnClick, [&](TControlButton* s) { seen << s->GetBtnActive(); });
    click(b, Qt::LeftButton, QPoint(7, 7));
    click(b, Qt::LeftButton, QPoint(7, 7));
    EXPECT_EQ(seen, (QList<bool>{true, false}));
    // A right click neither toggles the state nor reports.
    click(b, Qt::RightButton, QPoint(7, 7));
    EXPECT_EQ(seen.size(), 2);

    // With input off, a left click is still reported but leaves state and face alone. The reported
    // state stays false, as left by the second click.
    b->SetInput(false);
    const QString face = b->FaceName();
    click(b, Qt::LeftButton, QPoint(7, 7));
    EXPECT_EQ(seen.size(), 3); // still reported
    EXPECT_FALSE(seen.last());
    EXPECT_EQ(b->FaceName(), face);

    // Code never reports.
    b->SetBtnActive(true);
    b->TurnOff();
    EXPECT_EQ(seen.size(), 3);
}

TEST(TControlButton, ClickNeverTouchesTheTimer)
{
    qcApp();
    TControlButton b;
    b.SetFlashing(true);
    b.TurnOn();
    b.TurnOff(); // stops the timer
    // The click makes the button active, while the timer that TurnOff stopped is not restarted.
    click(&b, Qt::LeftButton, QPoint(7, 7));
    EXPECT_TRUE(b.GetBtnActive());
    EXPECT_FALSE(b.FlashTimer()->isActive()); // so it stays lit without flashing
    EXPECT_EQ(b.FaceName(), "RED");
}

TEST(TControlButton, CaptionShowsThroughTheFace)
{
    qcApp();
    // Counts near-black pixels, with grey below 60, in the area x 2..12 and y 0..10, where the
    // caption letter shows.
    auto darkPixels = [](TControlButton& b) {
        const QImage img = grabImage(&b);
        int n = 0;
        for (int y = 0; y < 11; ++y)
            for (int x = 2; x < 13; ++x)
                n += qGray(img.pixel(x, y)) < 60;
        return n;
    };
    TControlButton plain;
    plain.TurnOn();
    TControlButton lettered;
    lettered.SetCaption("M");
    lettered.TurnOn();
    // A plain lit face has no such pixels, while a captioned one has more than eight.
    EXPECT_EQ(darkPixels(plain), 0);
    EXPECT_GT(darkPixels(lettered), 8);
    // Disabled, it would look like one switched off: its letter greys.
    lettered.setEnabled(false);
    EXPECT_EQ(darkPixels(lettered), 0);
    lettered.setEnabled(true);
    EXPECT_GT(darkPixels(lettered), 8);
    // Where the face is light the result is the face itself (AND over a light background).
    const QImage img = grabImage(&plain);
    const QImage face = qc::LoadBitmap("RED").toImage().convertToFormat(QImage::Format_RGB32);
    const QColor bg = plain.palette().color(QPalette::Window);
    // At (7, 12), below the counted area, only the red and green channels are compared against the
    // face ANDed with the window colour.
    const QColor f(face.pixel(7, 12)), shown(img.pixel(7, 12));
    EXPECT_EQ(shown.red(), f.red() & bg.red());
    EXPECT_EQ(shown.green(), f.green() & bg.green());
}

TEST(TLED, FacesAndImmediateDrawing)
{
    qcApp();
    QWidget top;
    auto* led = new TLED(&top);
    EXPECT_EQ(led->FaceName(), "LED_OFF"); // off as soon as it exists
    EXPECT_EQ(led->size(), QSize(15, 15));
    EXPECT_EQ(led->GetChannel(), 0);
    EXPECT_EQ(led->GetSend(), 0);
    showActive(&top);
    // Each setter is called through a member pointer, so one loop covers all seven faces.
    const struct { void (TLED::*set)(); const char* face; } table[] = {
        {&TLED::SetDarkRed, "LED_DARKRED"}, {&TLED::SetRed, "LED_RED"},   {&TLED::SetYellow, "LED_YELLOW"},
        {&TLED::SetGreen, "LED_GREEN"},     {&TLED::SetBlue, "LED_BLUE"}, {&TLED::SetPurple, "LED_PURPLE"},
        {&TLED::SetOff, "LED_OFF"},
    };
    for (auto c : table) {
        const int paints = led->PaintCount();
        (led->*c.set)();
        EXPECT_EQ(led->FaceName(), QString::fromLatin1(c.face));
        EXPECT_EQ(led->PaintCount(), paints) << c.face; // with the next paint, never inside the call
        QCoreApplication::processEvents();
        EXPECT_EQ(led->PaintCount(), paints + 1) << c.face;
        (led->*c.set)(); // the same face again is drawn again
        QCoreApplication::processEvents();
        EXPECT_EQ(led->PaintCount(), paints + 2) << c.face;
        const QImage shown = grabImage(led);
        const QImage face = qc::LoadBitmap(c.face).toImage().convertToFormat(QImage::Format_RGB32);
        // After the repaints, the centre pixel must come from the face that was just named.
        EXPECT_EQ(shown.pixel(7, 7), face.pixel(7, 7)) << c.face;
    }
    // The mask includes the centre but not the corner (0, 0), so the area outside the lit shape is
    // not part of the widget.
    EXPECT_TRUE(led->mask().contains(QPoint(7, 7)));
    EXPECT_FALSE(led->mask().contains(QPoint(0, 0)));
}
