/*
 * Drives TFader through code, mouse and keyboard and checks the value it stores, where its handle
 * sits and what its value box shows. The handle's top runs from y 3 at Max to y 131 at Min, 128
 * pixels for the whole range, so a value v maps to 131 - 128*(v-Min)/(Max-Min), and a handle row y
 * maps back to Max - (Max-Min)*(y-3)/128 before rounding. Values set from code fire no signals;
 * mouse and typed changes fire OnChange, and a drag also fires OnFaderDrag. FaderWindow hosts one
 * shown fader and counts each signal for the tests.
 */
#include "QcTestSupport.h"
#include "TFader.h"

#include <QDir>
#include <QFontMetrics>
#include <gtest/gtest.h>
#include <limits>

namespace {
// One shown fader in a 60 by 230 window, with a count per signal; the connections are made in the
// constructor, so every count starts at zero.
struct FaderWindow {
    QWidget top;
    TFader* fader;
    int changes = 0, drags = 0, clicks = 0, ups = 0;
    // The position read inside each OnFaderDrag, which shows whether the signal fires before or
    // after the value moves.
    QList<double> valueAtDrag;
    FaderWindow(int min, int max)
    {
        fader = new TFader(&top);
        fader->move(10, 10);
        top.resize(60, 230);
        fader->SetMin(min);
        fader->SetMax(max);
        QObject::connect(fader, &TFader::OnChange, [this](TFader* s) {
            EXPECT_EQ(s, fader);
            ++changes;
        });
        QObject::connect(fader, &TFader::OnFaderDrag, [this](TFader* s) {
            ++drags;
            valueAtDrag << s->GetFaderPosition();
        });
        QObject::connect(fader, &TFader::OnClick, [this](TFader*) { ++clicks; });
        QObject::connect(fader, &TFader::OnMouseUp, [this](TFader*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++ups; });
        showActive(&top);
    }
    // 21 pixels below the handle's top, so a press here lands on the handle itself rather than on
    // the track.
    QPoint handleCentre() const { return QPoint(fader->width() / 2, fader->HandleY() + 21); }
    // Types as a user would: the click opens the box with its whole plain value selected,
    // Backspace clears that selection, and Return commits the entry.
    void type(const QString& text)
    {
        TAlignedEdit* box = fader->ValueBox();
        click(box, Qt::LeftButton, QPoint(box->width() / 2, 7));
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
};
} // namespace

TEST(TFader, NewFaderSitsAtTheBottomShowingMinusOne)
{
    qcApp();
    TFader f;
    EXPECT_EQ(f.width(), 23);
    EXPECT_EQ(f.height(), 200);
    EXPECT_EQ(f.GetFaderPosition(), -1);
    // The default value -1 sits at the lowest handle row, 200 - 69 = 131.
    EXPECT_EQ(f.HandleY(), 200 - 69);
    EXPECT_EQ(f.ValueBox()->text(), "-1");
    EXPECT_EQ(f.GetDivisions(), 25);
    EXPECT_EQ(f.GetBorderWidth(), 1);
    EXPECT_EQ(f.GetDefaultValue(), 0);
}

TEST(TFader, PositionFromHandle)
{
    qcApp();
    TFader f;
    f.SetMin(-100);
    f.SetMax(12);
    // Each row maps to 12 - 112*(y-3)/128 and is then rounded: y 67 gives -44; y 9 gives 6.75,
    // which goes down to 6.5; y 10 gives 5.875, which goes to 6; y 130 gives -99.125, cut to -99.
    // Rows above 3 or below 131 clamp to Max and Min.
    const struct { int y; double v; } table[] = {{3, 12}, {131, -100}, {67, -44}, {4, 11.0}, {9, 6.5}, {10, 6}, {130, -99}, {0, 12}, {200, -100}};
    for (auto c : table)
        EXPECT_EQ(f.CalcFaderPosition(c.y), c.v) << "y=" << c.y;
}

TEST(TFader, HalfStepRounding)
{
    // Above zero Round goes to the nearest half with ties going down (12.25 to 12, 12.75 to 12.5,
    // 12.76 to 13); below zero it cuts towards zero to a whole number (-12.7 to -12, -0.9 to 0).
    const struct { double x, r; } table[] = {{-12.7, -12}, {12.7, 12.5}, {12.2, 12}, {12.25, 12}, {12.76, 13}, {12.75, 12.5}, {-0.9, 0}, {3, 3}};
    for (auto c : table)
        EXPECT_EQ(TFader::Round(c.x), c.r) << c.x;
}

TEST(TFader, CodeSetPositionsAreStoredUnlimitedAndPinnedOnScreen)
{
    qcApp();
    FaderWindow w(-100, 12);
    TFader* f = w.fader;
    f->SetFaderPosition(-12.5);
    EXPECT_EQ(f->GetFaderPosition(), -12.5);
    // (-12.5 + 100) / 112 of 128 pixels is exactly 100, so the handle top sits 100 above 131.
    EXPECT_EQ(f->HandleY(), 131 - 100);
    f->SetFaderPosition(200);
    EXPECT_EQ(f->GetFaderPosition(), 200);
    EXPECT_EQ(f->HandleY(), 3); // above the range: at the top
    f->SetFaderPosition(-300);
    EXPECT_EQ(f->HandleY(), 131);
    f->SetFaderPosition(5.12345);
    // Stored values keep three decimals: 5.12345 becomes 5.123.
    EXPECT_EQ(f->GetFaderPosition(), 5.123);
    // Setting a position from code fires neither OnChange nor OnFaderDrag.
    EXPECT_EQ(w.changes + w.drags, 0);

    // A range above zero: a positive value below it goes to the bottom too.
    FaderWindow pos(10, 20);
    pos.fader->SetFaderPosition(5);
    EXPECT_EQ(pos.fader->HandleY(), 131);
    // A range wholly below zero: a value above it goes to the top.
    FaderWindow neg(-20, -10);
    neg.fader->SetFaderPosition(-5);
    EXPECT_EQ(neg.fader->HandleY(), 3);
}

TEST(TFader, RightClickRestoresTheDefaultEveryTime)
{
    qcApp();
    FaderWindow w(-100, 12);
    w.fader->SetDefaultValue(0);
    w.fader->SetFaderPosition(-30);
    click(w.fader, Qt::RightButton, QPoint(11, 50));
    EXPECT_EQ(w.fader->GetFaderPosition(), 0);
    // 0 lies 100/112 of the way up: int(128*100/112.0) = int(114.28) = 114, so the handle top is
    // 17.
    EXPECT_EQ(w.fader->HandleY(), 131 - int(128 * 100 / 112.0));
    EXPECT_EQ(w.changes, 1);
    click(w.fader, Qt::RightButton, QPoint(11, 50));
    EXPECT_EQ(w.changes, 2); // even though nothing changed
    // Each right click also fires OnMouseUp once.
    EXPECT_EQ(w.ups, 2);
}

TEST(TFader, ClickOnTheHandleWithoutMovementChangesNothing)
{
    qcApp();
    FaderWindow w(0, 100);
    w.fader->SetFaderPosition(50);
    click(w.fader, Qt::LeftButton, w.handleCentre());
    EXPECT_EQ(w.changes, 0);
    EXPECT_EQ(w.drags, 0);
    EXPECT_EQ(w.fader->GetFaderPosition(), 50);
    // A press on the track beside the handle does not move it either.
    const int y = w.fader->HandleY();
    click(w.fader, Qt::LeftButton, QPoint(11, 10));
    EXPECT_EQ(w.fader->HandleY(), y);
    EXPECT_EQ(w.changes, 0);
    // OnClick fired for both presses, on the handle and on the track, while neither changed the
    // value.
    EXPECT_EQ(w.clicks, 2);
}

TEST(TFader, DragStepsAndLimits)
{
    qcApp();
    FaderWindow w(-100, 12);
    TFader* f = w.fader;
    f->SetFaderPosition(-44); // handle y 67
    ASSERT_EQ(f->HandleY(), 67);
    const QPoint start = w.handleCentre();
    press(f, Qt::LeftButton, start);
    moveHeld(f, Qt::LeftButton, start + QPoint(0, -1)); // y 66
    ASSERT_EQ(w.drags, 1);
    EXPECT_EQ(w.valueAtDrag[0], -44); // fired before the value moves
    // The pointer moved up one pixel, handle top 66: 12 - 112*63/128 = -43.125, cut towards zero
    // to -43.
    EXPECT_EQ(f->GetFaderPosition(), TFader::Round(12 - 112 * 63 / 128.0));
    // Far above the top: one recomputation to Max, then nothing.
    moveHeld(f, Qt::LeftButton, start + QPoint(0, -200));
    EXPECT_EQ(f->GetFaderPosition(), 12);
    EXPECT_EQ(f->HandleY(), 3);
    f->SetFaderPosition(7); // a value set meanwhile is not overwritten by further moves
    moveHeld(f, Qt::LeftButton, start + QPoint(0, -300));
    EXPECT_EQ(f->GetFaderPosition(), 7);
    // The moves past the top after Max was reached neither fired OnFaderDrag nor recomputed the
    // value.
    EXPECT_EQ(w.drags, 1);
    // Back into range: steps again.
    moveHeld(f, Qt::LeftButton, start + QPoint(0, -60)); // y 7
    EXPECT_EQ(w.drags, 2);
    // The press was at 67 + 21 = 88; 88 - 60 = 28 puts the handle top at 7, giving 12 - 112*4/128
    // = 8.5, already a half.
    EXPECT_EQ(f->GetFaderPosition(), TFader::Round(12 - 112 * 4 / 128.0));
    // Drags alone fire no OnChange; the single OnChange comes on release.
    EXPECT_EQ(w.changes, 0);
    release(f, Qt::LeftButton, start + QPoint(0, -60));
    EXPECT_EQ(w.changes, 1);
    EXPECT_EQ(w.ups, 1);
}

TEST(TFader, DraggedValuesAreHalvesAboveZeroAndWholeBelow)
{
    qcApp();
    FaderWindow w(-100, 100);
    TFader* f = w.fader;
    f->SetFaderPosition(0);
    bool sawHalf = false;
    // Sweeps every handle row across -100..100 and checks each computed value is whole below zero
    // and a multiple of a half above it.
    for (int y = 3; y <= 131; ++y) {
        const double v = f->CalcFaderPosition(y);
        if (v < 0)
            EXPECT_EQ(v, std::trunc(v)) << "y=" << y;
        else
            EXPECT_EQ(v * 2, std::trunc(v * 2)) << "y=" << y;
        sawHalf = sawHalf || (v > 0 && v != std::trunc(v));
    }
    EXPECT_TRUE(sawHalf);
    // The whole-number text shows a half rounded away from zero.
    f->SetFaderPosition(2.5);
    EXPECT_EQ(f->ValueBox()->text(), "3");
}

TEST(TFader, TypedEntries)
{
    qcApp();
    // Each entry is typed into a fresh window at -20. A number is clamped into -100..12 (50 gives
    // 12, "-1k" lands on Min) and keeps its decimals when stored, while the box shows it whole, a
    // half rounded away from zero (-3.5 shows -4). An unreadable entry leaves -20, the old text
    // and no OnChange.
    const struct { const char* typed; bool accepted; double value; const char* shown; } table[] = {
        {"5", true, 5, "5"},       {"5.25", true, 5.25, "5"}, {"-3.5", true, -3.5, "-4"},
        {"50", true, 12, "12"},    {"-1k", true, -100, "-100"}, {"abc", false, -20, "-20"},
        {"1..2", false, -20, "-20"},
    };
    for (auto c : table) {
        FaderWindow w(-100, 12);
        w.fader->SetFaderPosition(-20);
        w.type(QString::fromLatin1(c.typed));
        EXPECT_EQ(w.fader->GetFaderPosition(), c.value) << c.typed;
        EXPECT_EQ(w.changes, c.accepted ? 1 : 0) << c.typed;
        EXPECT_EQ(w.fader->ValueBox()->text(), QString::fromLatin1(c.shown)) << c.typed;
        // Whatever the outcome, the handle sits where CalcVisualPosition puts the stored value.
        EXPECT_EQ(w.fader->HandleY(), w.fader->CalcVisualPosition(c.value)) << c.typed;
    }
}

TEST(TFader, BoxClickShowsThePlainValue)
{
    qcApp();
    FaderWindow w(-100, 12);
    w.fader->SetUnits("dB");
    w.fader->SetFaderPosition(-12.5);
    // The resting text rounds -12.5 away from zero and appends the units.
    EXPECT_EQ(w.fader->ValueBox()->text(), "-13dB");
    click(w.fader->ValueBox(), Qt::LeftButton, QPoint(10, 7));
    EXPECT_EQ(w.fader->ValueBox()->text(), "-12.5");
    // The box opens with the whole plain value selected, so typing replaces it.
    EXPECT_EQ(w.fader->ValueBox()->selectedText(), "-12.5");
    EXPECT_FALSE(w.fader->GetShowHint());
}

TEST(TFader, BorderWidthAndSizeLimits)
{
    qcApp();
    TFader f;
    showActive(&f); // resizes reach a shown control at once
    f.SetBorderWidth(9);
    // Border widths above 5 are cut to 5, and a repeat gives the same.
    EXPECT_EQ(f.GetBorderWidth(), 5);
    f.SetBorderWidth(9);
    EXPECT_EQ(f.GetBorderWidth(), 5);
    f.SetBorderWidth(1);
    f.resize(23, 80);
    // Heights under 100 become 100; widths are held between 23 and 51.
    EXPECT_EQ(f.height(), 100);
    f.resize(60, 200);
    EXPECT_EQ(f.width(), 51);
    f.resize(10, 200);
    EXPECT_EQ(f.width(), 23);
    // The value box spans the full width along the bottom 15 pixels.
    EXPECT_EQ(f.ValueBox()->geometry(), QRect(0, 185, 23, 15));
}

TEST(TFader, RangeChangesMoveTheHandleAndEmptyRangesAreSafe)
{
    qcApp();
    TFader f;
    f.SetFaderPosition(50);
    // 50 sits halfway up, 64 of the 128 pixels above the bottom.
    EXPECT_EQ(f.HandleY(), 131 - 64);
    f.SetMax(50);
    EXPECT_EQ(f.HandleY(), 3);
    f.SetMin(50); // empty range: bottom, Min
    EXPECT_EQ(f.HandleY(), 131);
    // With Min equal to Max every handle row maps to that one value.
    EXPECT_EQ(f.CalcFaderPosition(40), 50);
    f.SetDivisions(0);
    (void)grabImage(&f); // draws without dividing by zero
}

TEST(TFader, HandleIsDrawnWhereItIs)
{
    qcApp();
    TFader f;
    f.SetFaderColor(clRed);
    f.SetFaderPosition(100);
    const QImage top = grabImage(&f);
    const QImage face = QPixmap(":/QuenlorComponents/RED_FADER.png").toImage().convertToFormat(QImage::Format_RGB32);
    // HandleY is 3 here and the 23-wide fader puts the handle image 2 pixels in, so the image's
    // pixel (x, y) must appear at (2 + x, 3 + y).
    EXPECT_EQ(top.pixel(2 + 9, 3 + 21), face.pixel(9, 21));
    EXPECT_EQ(top.pixel(2 + 4, 3 + 10), face.pixel(4, 10));
}

namespace {
// Columns of BOX's picture holding text ink (pixels much darker than its face).
std::pair<int, int> inkColumns(QWidget* box)
{
    // Ink is any pixel at least 80 grey levels darker than pixel (0, 0), taken as the box face;
    // each column stops at its first ink pixel, so left and right end as the first and last
    // columns with ink, and both stay -1 when none is found.
    const QImage img = grabImage(box);
    const int face = qGray(img.pixel(0, 0));
    int left = -1, right = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < face - 80) {
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
    return {left, right};
}
} // namespace

// Every value text shows whole in the box, on every width a fader may have:
// "-100dB" is wider than a 31-pixel box in the fonts found here, and a line
// edit would scroll its "-1" out of sight. A short text gets the box's own
// font back.
TEST(TFader, EveryValueTextFitsItsBox)
{
    qcApp();
    const struct { int width, min, max; double value; const char* text; } cases[] = {
        {31, -100, 12, -100, "-100dB"}, {31, -100, 12, -99.6, "-100dB"}, {31, -100, 12, 12, "12dB"},
        {31, -100, 12, -20, "-20dB"},   {23, -100, 12, -100, "-100dB"},  {51, -100, 12, -100, "-100dB"},
        {23, -100, 12, 12, "12dB"},     {31, -60, 0, -60, "-60dB"},      {23, -100, 0, -88, "-88dB"},
    };
    QWidget row;
    row.setFixedSize(10 + 55 * int(std::size(cases)), 220);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto* f = new TFader(&row);
        f->move(5 + 55 * int(i), 5);
        f->setFixedWidth(c.width);
        f->SetMin(c.min);
        f->SetMax(c.max);
        f->SetUnits("dB");
        f->SetFaderPosition(c.value);
    }
    showActive(&row);
    const auto faders = row.findChildren<TFader*>();
    ASSERT_EQ(faders.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        TAlignedEdit* box = faders[i]->ValueBox();
        const char* text = cases[i].text;
        ASSERT_EQ(box->text(), text);
        ASSERT_EQ(box->width(), cases[i].width);
        const QFontMetrics fm(box->font());
        // The line edit keeps 2 pixels each side and one for its cursor.
        EXPECT_LE(fm.horizontalAdvance(box->text()), box->width() - 5) << text << " at " << cases[i].width;
        // And as drawn: ink clear of both edges, as wide as the whole text.
        const auto [left, right] = inkColumns(box);
        EXPECT_GE(left, 1) << text << " at " << cases[i].width;
        EXPECT_LE(right, box->width() - 2) << text << " at " << cases[i].width;
        // The drawn ink must span at least three quarters of the measured text width, so a text
        // clipped or scrolled inside the box fails even when the metrics say it fits.
        EXPECT_GE(right - left + 1, fm.horizontalAdvance(box->text()) * 3 / 4) << text << " at " << cases[i].width;
    }
    const QString shots = QStringLiteral(HALVANE_BIN_DIR "/../screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(row.grab().save(shots + QStringLiteral("/fader_value_texts.png")));

    // Back to a short text: the box's own font returns, unstretched, at 7 points.
    TFader* f = faders[0];
    f->SetFaderPosition(0);
    EXPECT_EQ(f->ValueBox()->text(), "0dB");
    EXPECT_EQ(f->ValueBox()->font().stretch(), 100);
    EXPECT_EQ(f->ValueBox()->font().pointSize(), 7);
}

// The box a click opens for typing shows the plain value whole too, and a
// text shrunk to fit before the fader had its parent's font gets the box's
// own size back once it fits.
TEST(TFader, TheTypedValueAndAParentsFontKeepTheTextWhole)
{
    qcApp();
    QWidget row;
    QFont panelFont(QStringLiteral("Tahoma"));
    panelFont.setPixelSize(11);
    row.setFont(panelFont);
    row.setFixedSize(200, 220);
    auto* typed = new TFader(&row);
    typed->setFixedWidth(31);
    typed->SetMin(-100);
    typed->SetMax(12);
    typed->SetFaderPosition(-12.345);
    // Built without a parent, its box 23 wide, set to its widest text.
    auto* loose = new TFader;
    loose->setFixedWidth(23);
    loose->SetMin(-100);
    loose->SetMax(12);
    loose->SetUnits("dB");
    loose->SetFaderPosition(-100);
    const int ownSize = 7;
    // The widest text has already shrunk the unparented fader's font below the box's own 7 points.
    ASSERT_LT(loose->ValueBox()->font().pointSizeF(), ownSize);
    loose->setParent(&row);
    loose->move(60, 0);
    showActive(&row);

    // Opens the box for typing as a click would; the plain value keeps its three decimals and must
    // fit the room TextRoom reports.
    typed->MyEditClick();
    TAlignedEdit* box = typed->ValueBox();
    EXPECT_EQ(box->text(), "-12.345");
    EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->text()), box->TextRoom());

    loose->SetFaderPosition(0);
    loose->setFixedWidth(51);
    // Lets the new width reach the fader before -100dB is set again, so at 51 pixels it is
    // measured against the wider box and fits at full size.
    QCoreApplication::processEvents();
    loose->SetFaderPosition(-100);
    EXPECT_EQ(loose->ValueBox()->text(), "-100dB");
    EXPECT_EQ(loose->ValueBox()->font().pointSizeF(), ownSize);
}
