/*
 * Checks the named control bitmaps and the colour rules that pick among them. The first tests load
 * every face by name and check its size, the total count and that no two faces share pixels. They
 * also check that an unknown name yields a null pixmap plus a critical message. The colour tests
 * set colours on knobs, labelled knobs and faders and compare the colour read back and the face
 * name chosen, including defaults and the inactive face. The last test grabs a drawn knob and
 * compares its pixels with the bitmap its face name loads. Each test first creates the shared
 * application object.
 */
#include "ControlBitmaps.h"
#include "QcTestSupport.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"

#include <gtest/gtest.h>

TEST(ControlBitmaps, EveryNameLoadsAtItsSize)
{
    qcApp();
    const struct { const char* names; int w, h; } groups[] = {
        {"BLACK_KNOB BLUE_KNOB GRAY_KNOB GREEN_KNOB LT_BLUE_KNOB ORANGE_KNOB PURPLE_KNOB RED_KNOB YELLOW_KNOB INACTIVE_KNOB", 35, 35},
        {"BLACK_FADER BLUE_FADER GRAY_FADER GREEN_FADER LT_BLUE_FADER ORANGE_FADER PURPLE_FADER RED_FADER YELLOW_FADER FADER_HANDLE", 19, 43},
        {"RED GREEN YELLOW DARK_RED DARK_GREEN DARK_YELLOW INACTIVE", 15, 15},
        {"LED_OFF LED_DARKRED LED_RED LED_GREEN LED_YELLOW LED_BLUE LED_PURPLE", 15, 15},
    };
    int count = 0;
    for (const auto& g : groups) {
        for (const QString& name : QString::fromLatin1(g.names).split(' ')) {
            const QPixmap pm = qc::LoadBitmap(name);
            // ASSERT ends this test at the first null pixmap, so no size is read from an empty
            // image.
            ASSERT_FALSE(pm.isNull()) << qPrintable(name);
            EXPECT_EQ(pm.width(), g.w) << qPrintable(name);
            EXPECT_EQ(pm.height(), g.h) << qPrintable(name);
            ++count;
        }
    }
    // The four groups hold 10, 10, 7 and 7 names, so 34 confirms that the split produced no empty
    // or merged names.
    EXPECT_EQ(count, 34);
}

namespace {
QStringList g_critical;
// Records the text of critical messages only; every other message is dropped while this handler is
// installed.
void recordCritical(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtCriticalMsg)
        g_critical << msg;
}
} // namespace

TEST(ControlBitmaps, MissingNameIsReportedLoudly)
{
#ifndef QT_NO_DEBUG
    // Debug builds assert on the missing name instead of only logging it, so the message can be
    // checked only in release builds.
    GTEST_SKIP() << "asserts in debug builds";
#endif
    qcApp();
    g_critical.clear();
    QtMessageHandler old = qInstallMessageHandler(recordCritical);
    const QPixmap pm = qc::LoadBitmap(QStringLiteral("NO_SUCH_FACE"));
    // The previous handler is restored before any expectation runs, so a failing check cannot
    // leave this recorder installed for later tests.
    qInstallMessageHandler(old);
    EXPECT_TRUE(pm.isNull());
    // Exactly one message is required, so a lookup that reports the name twice fails too.
    ASSERT_EQ(g_critical.size(), 1);
    EXPECT_TRUE(g_critical[0].contains("NO_SUCH_FACE"));
}

// Faces must differ from one another, or a wrong lookup would go unnoticed.
TEST(ControlBitmaps, FacesAreDistinct)
{
    qcApp();
    const QStringList names = {"BLACK_KNOB", "BLUE_KNOB", "GRAY_KNOB", "GREEN_KNOB", "LT_BLUE_KNOB", "ORANGE_KNOB",
                               "PURPLE_KNOB", "RED_KNOB", "YELLOW_KNOB", "INACTIVE_KNOB", "RED", "GREEN", "YELLOW",
                               "DARK_RED", "DARK_GREEN", "DARK_YELLOW", "INACTIVE", "LED_OFF", "LED_DARKRED",
                               "LED_RED", "LED_GREEN", "LED_YELLOW", "LED_BLUE", "LED_PURPLE", "FADER_HANDLE",
                               "BLUE_FADER"};
    QSet<QByteArray> seen;
    for (const QString& n : names) {
        const QImage img = qc::LoadBitmap(n).toImage().convertToFormat(QImage::Format_RGB32);
        // The raw RGB32 bytes are compared. Faces within a group share a size, so equal bytes
        // would mean two names load the same image.
        const QByteArray bytes(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes());
        EXPECT_FALSE(seen.contains(bytes)) << qPrintable(n);
        seen.insert(bytes);
    }
}

TEST(ColourRule, KnobAndFaderFaces)
{
    qcApp();
    // White reads back as white but shows the orange faces. Colours outside the set, lime or an
    // arbitrary RGB, read back as blue with the blue knob and the plain fader handle.
    const struct { VclColor set, reads; const char* knob; const char* fader; } table[] = {
        {clBlack, clBlack, "BLACK_KNOB", "BLACK_FADER"},   {clRed, clRed, "RED_KNOB", "RED_FADER"},
        {clGreen, clGreen, "GREEN_KNOB", "GREEN_FADER"},   {clYellow, clYellow, "YELLOW_KNOB", "YELLOW_FADER"},
        {clPurple, clPurple, "PURPLE_KNOB", "PURPLE_FADER"}, {clGray, clGray, "GRAY_KNOB", "GRAY_FADER"},
        {clBlue, clBlue, "BLUE_KNOB", "BLUE_FADER"},       {clAqua, clAqua, "LT_BLUE_KNOB", "LT_BLUE_FADER"},
        {clWhite, clWhite, "ORANGE_KNOB", "ORANGE_FADER"}, {clLime, clBlue, "BLUE_KNOB", "FADER_HANDLE"},
        {VclColor(0x123456), clBlue, "BLUE_KNOB", "FADER_HANDLE"},
    };
    for (const auto& c : table) {
        TControlKnob knob;
        // Setting a different colour first makes the second call a real change, so a setter that
        // skips unchanged values still selects its face.
        knob.SetKnobColor(clBlack.value() == c.set.value() ? clRed : clBlack); // force a change
        knob.SetKnobColor(c.set);
        EXPECT_EQ(knob.GetKnobColor(), c.reads) << c.knob;
        EXPECT_EQ(knob.FaceName(), QString::fromLatin1(c.knob));
        TLabeledKnob lk;
        lk.SetKnobColor(clBlack.value() == c.set.value() ? clRed : clBlack);
        lk.SetKnobColor(c.set);
        EXPECT_EQ(lk.FaceName(), QString::fromLatin1(c.knob));
        TFader fader;
        // The fader gets no priming call. Setting black on a new fader, whose default is already
        // black, must still switch its face from FADER_HANDLE to BLACK_FADER.
        fader.SetFaderColor(c.set);
        EXPECT_EQ(fader.GetFaderColor(), c.reads) << c.fader;
        EXPECT_EQ(fader.FaceName(), QString::fromLatin1(c.fader));
    }
}

TEST(ColourRule, DefaultsAndTheInactiveFace)
{
    qcApp();
    TControlKnob knob;
    EXPECT_EQ(knob.GetKnobColor(), clBlue);
    EXPECT_EQ(knob.FaceName(), "BLUE_KNOB");
    TFader fader;
    EXPECT_EQ(fader.GetFaderColor(), clBlack);
    EXPECT_EQ(fader.FaceName(), "FADER_HANDLE");

    // Disabled when the colour is set: inactive face.
    TControlKnob off;
    off.setEnabled(false);
    off.SetKnobColor(clRed);
    EXPECT_EQ(off.FaceName(), "INACTIVE_KNOB");
    // A knob disabled when its colour is set takes the inactive face yet still reads back the
    // colour it was given.
    EXPECT_EQ(off.GetKnobColor(), clRed);
    // Coloured first, disabled afterwards: keeps its face.
    TControlKnob later;
    later.SetKnobColor(clRed);
    later.setEnabled(false);
    EXPECT_EQ(later.FaceName(), "RED_KNOB");
    TLabeledKnob lk;
    // The labelled knob follows the same rule as the plain knob when disabled before colouring.
    lk.setEnabled(false);
    lk.SetKnobColor(clGreen);
    EXPECT_EQ(lk.FaceName(), "INACTIVE_KNOB");
}

TEST(ColourRule, KnobShowsTheFaceItNames)
{
    qcApp();
    TControlKnob knob;
    knob.SetMax(100);
    knob.SetKnobColor(clWhite);
    const QImage shown = grabImage(&knob);
    // White selects the orange face, so the drawn knob must match ORANGE_KNOB pixels at the
    // sampled points.
    const QImage face = qc::LoadBitmap("ORANGE_KNOB").toImage().convertToFormat(QImage::Format_RGB32);
    // Inside the disc but away from the indicator (which points down-left at 0).
    for (QPoint p : {QPoint(18, 6), QPoint(28, 12), QPoint(26, 26)})
        EXPECT_EQ(shown.pixel(p), face.pixel(p)) << p.x() << "," << p.y();
}
