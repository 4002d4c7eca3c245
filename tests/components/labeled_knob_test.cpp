/*
 * Exercises TLabeledKnob, a knob with a value box beneath it, through typing, mouse gestures and
 * code. KnobWindow puts one knob and a focusable neighbour in a shown window, counts OnChange and
 * OnClick, and its type() clicks into the box, clears it, types and presses Enter, as a user
 * would. The tests check how typed text is parsed, clamped and rounded, that the value text fits
 * the box and follows the units, how the box reacts to focus and typing limits, when drags and
 * clicks report, and the knob's fixed size and mask.
 */
#include "QcTestSupport.h"
#include "TLabeledKnob.h"

#include <QDir>
#include <QFontMetrics>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A shown window holding one knob, with the OnChange and OnClick counts kept for the test.
struct KnobWindow {
    QWidget top;
    TLabeledKnob* knob;
    int changes = 0, clicks = 0;
    KnobWindow(double min, double max, bool decimals = true)
    {
        knob = new TLabeledKnob(&top);
        knob->move(10, 10);
        // Gives the focus somewhere to go that is neither the knob nor its value box.
        auto* other = new QWidget(&top); // somewhere else for the focus to be
        other->setFocusPolicy(Qt::StrongFocus);
        other->setGeometry(60, 10, 20, 20);
        top.resize(100, 70);
        // The maximum is set before the minimum, as in every test here.
        knob->SetMax(max);
        knob->SetMin(min);
        knob->SetAllowDecimals(decimals);
        // Each OnChange is checked to name this window's knob before it is counted.
        QObject::connect(knob, &TLabeledKnob::OnChange, [this](TLabeledKnob* s) {
            EXPECT_EQ(s, knob);
            ++changes;
        });
        QObject::connect(knob, &TLabeledKnob::OnClick, [this](TLabeledKnob*) { ++clicks; });
        showActive(&top);
    }
    // The user clicks into the value box, types and presses Enter.
    void type(const QString& text)
    {
        TAlignedEdit* box = knob->ValueBox();
        click(box, Qt::LeftButton, QPoint(20, 6));
        EXPECT_TRUE(box->hasFocus());
        // A click into the box must select its whole text, so the single Backspace clears it
        // before the new text is typed.
        EXPECT_EQ(box->selectedText(), box->text()); // whole text selected
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
};

} // namespace

TEST(TLabeledKnob, TypedEntries)
{
    qcApp();
    // Each row gives the range, whether decimals are allowed, the typed text and the expected
    // outcome. Suffixes k, M and u scale the number, with or without a space; results outside the
    // range are clamped (25000 to 20000, 3 to 20); anything after a suffix is ignored ("12kx"
    // gives 12000), but an unknown letter without one ("12x"), exponent notation, a lone sign or
    // an empty entry is rejected. Without decimals, halves go to even: 2.5 gives 2, 3.5 gives 4.
    const struct { double min, max; bool dec; const char* typed; bool accepted; double value; } table[] = {
        {20, 20000, true, "2k", true, 2000},      {20, 20000, true, "2 k", true, 2000},
        {20, 20000, true, "25000", true, 20000},  {20, 20000, true, "1.5M", true, 20000},
        {20, 20000, true, "12kx", true, 12000},   {20, 20000, true, "3", true, 20},
        {0, 2e6, true, "5u", true, 5e-6},         {0, 2e6, true, "5 u", true, 5e-6},
        {0, 2e6, true, "1.5M", true, 1.5e6},      {-10, 10, true, "-.5", true, -0.5},
        {-10, 10, true, "+5", true, 5},           {0, 100, false, "3.7", true, 4},
        {0, 100, false, "2.5", true, 2},          {0, 100, false, "3.5", true, 4},
        {0, 100, true, "2.7", true, 2.7},         {0, 100, true, ".1234", true, 0.1234},
        {20, 20000, true, "1..5", false, 0},      {20, 20000, true, "abc", false, 0},
        {20, 20000, true, "-", false, 0},         {20, 20000, true, "k5", false, 0},
        {20, 20000, true, "", false, 0},          {20, 20000, true, "12x", false, 0},
        {20, 20000, true, "1e5", false, 0},       {20, 20000, true, "5-", false, 0},
    };
    for (auto c : table) {
        KnobWindow w(c.min, c.max, c.dec);
        // The knob starts a quarter of the way into its range, so a rejected entry can be seen
        // leaving that value alone; for 20..20000 that is 5015.
        w.knob->SetKnobPosition(c.min + (c.max - c.min) / 4);
        const double before = w.knob->GetKnobPosition();
        w.type(QString::fromLatin1(c.typed));
        const double expect = c.accepted ? c.value : before;
        // The tolerance is relative to the expected value, which allows for 5e-6 and 1.5e6 not
        // being exact in binary.
        EXPECT_NEAR(w.knob->GetKnobPosition(), expect, std::fabs(expect) * 1e-12) << '"' << c.typed << '"';
        EXPECT_EQ(w.changes, c.accepted ? 1 : 0) << '"' << c.typed << '"';
        // Either way the knob takes the focus back and the box shows the value.
        EXPECT_TRUE(w.knob->hasFocus()) << c.typed;
        // The text shown must equal what FormatPosText gives for the stored value, whether the
        // entry was accepted or not.
        EXPECT_EQ(w.knob->ValueBox()->text(), w.knob->FormatPosText(w.knob->GetKnobPosition())) << c.typed;
    }
}

TEST(TLabeledKnob, TypingTheSameValueStillReportsIt)
{
    qcApp();
    KnobWindow w(0, 100);
    w.knob->SetKnobPosition(30);
    // Typing the value the knob already holds still raises one OnChange.
    w.type("30");
    EXPECT_EQ(w.changes, 1);
}

TEST(TLabeledKnob, BoxColoursFollowTheFocusAndHintIsOffWhileTyping)
{
    qcApp();
    KnobWindow w(0, 100);
    TAlignedEdit* box = w.knob->ValueBox();
    // The box's colour when it is not being edited is the button face colour taken from its own
    // palette.
    const QColor face = clBtnFace.toQColor(box->palette());
    click(box, Qt::LeftButton, QPoint(20, 6));
    // While typing, the box turns white and the knob's hint is off; Enter brings back the face
    // colour and the hint.
    EXPECT_EQ(box->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_FALSE(w.knob->GetShowHint());
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->palette().color(QPalette::Base), face);
    EXPECT_TRUE(w.knob->GetShowHint());
}

// The widest value texts the panels show stay whole in the 39-pixel box: a
// text wider than the box would scroll its first characters out of sight
// (").500ms").
TEST(TLabeledKnob, EveryValueTextFitsItsBox)
{
    qcApp();
    struct Case {
        double min, max, value;
        const char* units;
        bool scale;
        const char* text;
    };
    // Each case gives the range, value, units, whether the units scale, and the text the box must
    // show.
    const Case cases[] = {
        {0, 1000, 0.5, "ms", false, "0.500ms"},
        {-100, 12, -0.5, "dB", false, "-0.500dB"},
        {-100, 12, -12.5, "dB", false, "-12.5dB"},
        {20, 20000, 20000, "Hz", true, "20.0kHz"},
        {0.001, 1, 0.125, "s", true, "125ms"},
        {-100, 12, -100, "dB", false, "-100dB"},
        {-100, 12, 6, "dB", false, "6.00dB"},
    };
    for (const Case& c : cases) {
        KnobWindow w(c.min, c.max);
        w.knob->SetUnits(c.units);
        w.knob->SetScaleUnits(c.scale);
        w.knob->SetKnobPosition(c.value);
        TAlignedEdit* box = w.knob->ValueBox();
        ASSERT_EQ(box->text(), c.text);
        // The line edit keeps 2 pixels each side and one for its cursor.
        EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->text()), box->width() - 5) << c.text;
    }
    // As the panels show them.
    QWidget row;
    // Each knob in the row takes a 45-pixel column, with 5 pixels of margin each side.
    row.setFixedSize(10 + 45 * int(std::size(cases)), 60);
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto* k = new TLabeledKnob(&row);
        k->move(5 + 45 * int(i), 5);
        k->SetMax(cases[i].max);
        k->SetMin(cases[i].min);
        k->SetUnits(cases[i].units);
        k->SetScaleUnits(cases[i].scale);
        k->SetKnobPosition(cases[i].value);
    }
    row.show();
    // The row is saved as an image in a screenshots folder next to the build's binaries, made
    // first if it does not exist.
    const QString shots = QStringLiteral(HALVANE_BIN_DIR "/../screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(row.grab().save(shots + QStringLiteral("/labeled_knob_value_texts.png")));
    // A short text gets the box's own font back.
    KnobWindow w(-100, 12);
    w.knob->SetUnits("dB");
    w.knob->SetKnobPosition(-0.5);
    // A wide text such as "-0.500dB" comes first, so the check below sees whether the box recovers
    // from it.
    w.knob->SetKnobPosition(3);
    EXPECT_EQ(w.knob->ValueBox()->text(), "3.00dB");
    EXPECT_EQ(w.knob->ValueBox()->font().stretch(), 100);
}

TEST(TLabeledKnob, LengthLimitAppliesToTypingOnly)
{
    qcApp();
    KnobWindow w(20, 20000);
    w.knob->SetUnits("Hz");
    w.knob->SetScaleUnits(true);
    w.knob->SetKnobPosition(20000);
    EXPECT_EQ(w.knob->ValueBox()->text(), "20.0kHz"); // seven characters, shown whole
    TAlignedEdit* box = w.knob->ValueBox();
    click(box, Qt::LeftButton, QPoint(20, 6));
    QTest::keyClick(box, Qt::Key_Backspace);
    // Typing stops at five characters, though a value set from code may show seven.
    QTest::keyClicks(box, "1234567");
    EXPECT_EQ(box->text(), "12345");
    // Deleting from an over-long text set from code still works (the typing
    // abandoned first: a value set meanwhile leaves typed text alone).
    QTest::keyClick(box, Qt::Key_Escape);
    w.knob->SetKnobPosition(15000);
    box->setFocus();
    box->end(false);
    QTest::keyClick(box, Qt::Key_Backspace);
    // Backspace at the end of "15.0kHz" takes only its last character.
    EXPECT_EQ(box->text(), "15.0kH");
}

TEST(TLabeledKnob, ReleaseReportsOnceAndDraggingIsSilent)
{
    qcApp();
    KnobWindow w(0, 100);
    w.knob->SetKnobPosition(50);
    // Pressing on the face moves the focus into the value box.
    press(w.knob, Qt::LeftButton, QPoint(19, 17));
    EXPECT_TRUE(w.knob->ValueBox()->hasFocus());
    moveHeld(w.knob, Qt::LeftButton, QPoint(19, 5)); // 12 up: +7 %
    moveHeld(w.knob, Qt::LeftButton, QPoint(19, 2));
    EXPECT_EQ(w.changes, 0);
    // Twelve pixels up gives +7 % and three more give +2 %: 50 becomes 59, without any OnChange
    // while the button is held.
    EXPECT_DOUBLE_EQ(w.knob->GetKnobPosition(), 59);
    EXPECT_EQ(w.knob->ValueBox()->text(), "59.0"); // the text follows the drag
    release(w.knob, Qt::LeftButton, QPoint(19, 2));
    // The release sends the drag's result once, with one OnClick.
    EXPECT_EQ(w.changes, 1);
    EXPECT_EQ(w.clicks, 1);

    // A plain click reports the unchanged value too; other buttons report nothing.
    click(w.knob, Qt::LeftButton, QPoint(19, 17));
    EXPECT_EQ(w.changes, 2);
    click(w.knob, Qt::RightButton, QPoint(19, 17));
    EXPECT_EQ(w.changes, 2);
    EXPECT_DOUBLE_EQ(w.knob->GetKnobPosition(), 59);
}

TEST(TLabeledKnob, RoundingPerPath)
{
    qcApp();
    TLabeledKnob k;
    k.SetMax(100);
    k.SetAllowDecimals(false);
    k.SetKnobPosition(2.7);
    // A value set from code with decimals off is truncated, so 2.7 stores 2, and a value below the
    // minimum stores 0.
    EXPECT_EQ(k.GetKnobPosition(), 2); // code truncates
    k.SetKnobPosition(-1);
    EXPECT_EQ(k.GetKnobPosition(), 0);

    TLabeledKnob lin;
    lin.SetMax(5);
    lin.SetAllowDecimals(false);
    // CalculateActualPos turns a fraction of the range into a value: 0.5 of 0..5 is 2.5, rounded
    // half to even to 2; 0.7 gives 3.5 and so 4; 0.62 gives 3.1 and so 3.
    EXPECT_EQ(lin.CalculateActualPos(0.5), 2);  // 2.5: halves to even
    EXPECT_EQ(lin.CalculateActualPos(0.7), 4);  // 3.5
    EXPECT_EQ(lin.CalculateActualPos(0.62), 3); // 3.1
    lin.SetAllowDecimals(true);
    // With decimals allowed on a linear scale, 0.123 of 5 is 0.615, left as it is.
    EXPECT_DOUBLE_EQ(lin.CalculateActualPos(0.123), 0.615); // linear: unchanged
    lin.SetLogScale(true);
    const double v = lin.CalculateActualPos(0.9);
    // On a log scale the result is already a whole number of thousandths.
    EXPECT_DOUBLE_EQ(v, std::nearbyint(v * 1000) / 1000);

    TLabeledKnob dec;
    dec.SetMax(10);
    dec.SetMin(-10);
    dec.SetKnobPosition(-0.0005);
    // -0.0005 is stored as -0.001, as in TControlKnob.
    EXPECT_EQ(dec.GetKnobPosition(), -0.001);
}

TEST(TLabeledKnob, UnitsAndText)
{
    qcApp();
    TLabeledKnob k;
    k.SetMax(20000);
    k.SetUnits("Hz");
    // Units of three characters are refused and the previous units stay.
    k.SetUnits("kHz"); // three characters: ignored
    EXPECT_EQ(k.GetUnits(), "Hz");
    k.SetScaleUnits(true);
    k.SetKnobPosition(1500);
    EXPECT_EQ(k.ValueBox()->text(), "1.50kHz");
    k.SetUnits("");
    EXPECT_EQ(k.GetUnits(), "");
    // With the units cleared, the value is still scaled to 1.50 but shows no suffix.
    EXPECT_EQ(k.ValueBox()->text(), "1.50");
    // The knob is 39 by 47 and, as the block below checks, keeps that size against setFixedSize
    // given before or after it shows.
    EXPECT_EQ(k.width(), 39);
    EXPECT_EQ(k.height(), 47);
    {
        // The face and box are drawn for one size, whatever a caller asks.
        QWidget top;
        auto* before = new TLabeledKnob(&top);
        before->setFixedSize(30, 30);
        auto* after = new TLabeledKnob(&top);
        after->move(50, 0);
        showActive(&top);
        EXPECT_EQ(before->size(), QSize(39, 47));
        after->setFixedSize(60, 60);
        EXPECT_EQ(after->size(), QSize(39, 47));
    }
    // The mask holds the round face and the box beneath it, but not the box's rounded corner at
    // (0,35) or the corner beside the face at (2,2).
    EXPECT_TRUE(k.mask().contains(QPoint(19, 17)));
    EXPECT_TRUE(k.mask().contains(QPoint(1, 40)));
    EXPECT_FALSE(k.mask().contains(QPoint(0, 35))); // rounded corner
    EXPECT_FALSE(k.mask().contains(QPoint(2, 2)));
}
