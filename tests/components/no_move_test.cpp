// A press and release that moves nothing, a drag that comes back to where it
// began, a value box left as it was, a drag whose release never came: none of
// them may change what a control holds, to the last bit. A panel tells a move
// from a click by comparing the value a control holds with the one it set, so
// a value shown rounded must never come back as its rounding.

#include "QcTestSupport.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>

namespace {

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The user clicks into a value box, selects all, types TEXT (or nothing).
void typeInto(TAlignedEdit* box, const QString& text)
{
    click(box, Qt::LeftButton, QPoint(box->width() / 2, box->height() / 2));
    ASSERT_TRUE(box->hasFocus());
    if (!text.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }
}

struct Labeled {
    QWidget top;
    TLabeledKnob* knob = new TLabeledKnob(&top);
    QList<double> changes; // the value each OnChange carried
    QList<bool> entered;   // whether each was the user's entry
    int clicks = 0;
    Labeled(double min, double max, bool log = false, const char* units = "", bool scale = false)
    {
        knob->move(10, 10);
        top.resize(80, 70);
        knob->SetMax(max);
        knob->SetMin(min);
        knob->SetLogScale(log);
        knob->SetUnits(QString::fromLatin1(units));
        knob->SetScaleUnits(scale);
        QObject::connect(knob, &TLabeledKnob::OnChange, [this](TLabeledKnob* s) {
            changes << s->GetKnobPosition();
            entered << s->UserEntry();
        });
        QObject::connect(knob, &TLabeledKnob::OnClick, [this](TLabeledKnob*) { ++clicks; });
        showActive(&top);
    }
};

struct Bare {
    QWidget top;
    TControlKnob* knob = new TControlKnob(&top);
    QList<double> changes; // OnChange's value, per drag step
    int selected = 0, updates = 0, clicks = 0;
    double atUpdate = 0;
    bool enteredAtUpdate = false;
    Bare(double min, double max, bool log)
    {
        knob->move(10, 10);
        top.resize(60, 60);
        knob->SetMax(max);
        knob->SetMin(min);
        knob->SetLogScale(log);
        QObject::connect(knob, &TControlKnob::OnChange, [this](TControlKnob*, double v) { changes << v; });
        QObject::connect(knob, &TControlKnob::OnSelected, [this](TControlKnob*) { ++selected; });
        QObject::connect(knob, &TControlKnob::OnUpdate, [this](TControlKnob* s) {
            ++updates;
            atUpdate = s->GetKnobPosition();
            enteredAtUpdate = s->UserEntry();
        });
        QObject::connect(knob, &TControlKnob::OnClick, [this](TControlKnob*) { ++clicks; });
        showActive(&top);
    }
};

struct Fader {
    QWidget top;
    TFader* fader = new TFader(&top);
    int changes = 0, drags = 0, clicks = 0;
    int entries = 0; // changes the user entered
    Fader(int min, int max)
    {
        fader->move(10, 10);
        fader->setFixedWidth(31);
        top.resize(60, 230);
        fader->SetMin(min);
        fader->SetMax(max);
        fader->SetUnits("dB");
        QObject::connect(fader, &TFader::OnChange, [this](TFader* f) {
            ++changes;
            entries += f->UserEntry() ? 1 : 0;
        });
        QObject::connect(fader, &TFader::OnFaderDrag, [this](TFader*) { ++drags; });
        QObject::connect(fader, &TFader::OnClick, [this](TFader*) { ++clicks; });
        showActive(&top);
    }
    QPoint handle() const { return QPoint(fader->width() / 2, fader->HandleY() + 21); }
};

// Knob values that no display rounding gives back: typed unrounded, dragged
// on a linear scale, or set from a unit to thousandths the box shows coarser.
struct LabeledCase {
    const char* what;
    double min, max;
    bool log;
    const char* units;
    bool scale;
    std::function<void(TLabeledKnob*)> set;
    const char* shown;
};

const LabeledCase kLabeled[] = {
    {"Q typed finer than shown", 0.1, 3, false, "", false,
     [](TLabeledKnob* k) {
         typeInto(k->ValueBox(), ".4994");
         QTest::keyClick(k->ValueBox(), Qt::Key_Return);
     },
     "0.499"},
    {"frequency between its shown tenths of a kHz", 20, 20000, true, "Hz", true,
     [](TLabeledKnob* k) { k->SetKnobPosition(19987.5); }, "20.0kHz"},
    {"gain dragged on a linear scale", -12, 12, false, "dB", false,
     [](TLabeledKnob* k) {
         press(k, Qt::LeftButton, QPoint(19, 30));
         moveHeld(k, Qt::LeftButton, QPoint(19, 19)); // 7 % up from the middle: -12 + 0.57 * 24
         release(k, Qt::LeftButton, QPoint(19, 19));
     },
     "1.68dB"},
};

// A labelled knob of case C, set as the case says, its reports so far
// forgotten; BEFORE is the value it holds.
struct SetKnob : Labeled {
    double before;
    explicit SetKnob(const LabeledCase& c) : Labeled(c.min, c.max, c.log, c.units, c.scale)
    {
        knob->SetKnobPosition(c.min + (c.max - c.min) / 2);
        c.set(knob);
        before = knob->GetKnobPosition();
        changes.clear();
        entered.clear();
    }
};

} // namespace

TEST(NoMove, APlainClickOnAKnobsFaceKeepsItsValueToTheBit)
{
    qcApp();
    for (const auto& c : kLabeled) {
        SetKnob w(c);
        ASSERT_EQ(w.knob->ValueBox()->text(), QString::fromLatin1(c.shown)) << c.what;
        const double before = w.before;
        w.clicks = 0;
        click(w.knob, Qt::LeftButton, QPoint(19, 17));
        // The release reports the unchanged value, and the value is unchanged.
        ASSERT_EQ(w.changes.size(), 1) << c.what;
        EXPECT_EQ(bits(w.changes[0]), bits(before)) << c.what;
        EXPECT_FALSE(w.entered[0]) << c.what;   // nothing entered
        EXPECT_EQ(bits(w.knob->GetKnobPosition()), bits(before)) << c.what;
        EXPECT_EQ(w.clicks, 1) << c.what;
        EXPECT_TRUE(w.knob->ValueBox()->hasFocus()) << c.what;
    }

    // The bare knob: selected, clicked and updated, never changed.
    for (bool log : {false, true}) {
        Bare w(20, 20000, log);
        w.knob->SetKnobPosition(1234.567);
        const double before = w.knob->GetKnobPosition();
        click(w.knob, Qt::LeftButton, QPoint(18, 18));
        EXPECT_EQ(w.selected, 1);
        EXPECT_EQ(w.clicks, 1);
        EXPECT_EQ(w.updates, 1);
        EXPECT_FALSE(w.enteredAtUpdate);
        EXPECT_TRUE(w.changes.isEmpty());
        EXPECT_EQ(bits(w.atUpdate), bits(before));
        EXPECT_EQ(bits(w.knob->GetKnobPosition()), bits(before));
    }
}

// Away and back to the press's height: the travel's percentage is the press's
// again, and so is the value, not the percentage's value (0.4994 would come
// back as 0.4993..., 1000 Hz on a log scale as 999.999).
TEST(NoMove, AKnobDraggedAwayAndBackHoldsItsValueToTheBit)
{
    qcApp();
    for (const auto& c : kLabeled) {
        SetKnob w(c);
        const double before = w.before;
        press(w.knob, Qt::LeftButton, QPoint(19, 20));
        moveHeld(w.knob, Qt::LeftButton, QPoint(19, 8)); // up 12: +7 %
        ASSERT_NE(w.knob->GetKnobPosition(), before) << c.what;
        moveHeld(w.knob, Qt::LeftButton, QPoint(19, 27)); // below the press
        moveHeld(w.knob, Qt::LeftButton, QPoint(19, 21)); // one pixel off: no step from the press
        EXPECT_EQ(bits(w.knob->GetKnobPosition()), bits(before)) << c.what;
        EXPECT_EQ(w.knob->ValueBox()->text(), QString::fromLatin1(c.shown)) << c.what;
        release(w.knob, Qt::LeftButton, QPoint(19, 21));
        ASSERT_EQ(w.changes.size(), 1) << c.what;
        EXPECT_EQ(bits(w.changes[0]), bits(before)) << c.what;
        EXPECT_FALSE(w.entered[0]) << c.what;   // back at its press: nothing entered
    }

    for (double set : {1000.0, 4321.123}) {
        Bare w(20, 20000, true);
        w.knob->SetKnobPosition(set);
        const double v = w.knob->GetKnobPosition();
        press(w.knob, Qt::LeftButton, QPoint(18, 20));
        moveHeld(w.knob, Qt::LeftButton, QPoint(18, 14)); // up 6: +3 %
        moveHeld(w.knob, Qt::LeftButton, QPoint(18, 20));
        release(w.knob, Qt::LeftButton, QPoint(18, 20));
        // Every step is reported; the last one, back at the start, with the start's value.
        ASSERT_EQ(w.changes.size(), 2) << v;
        EXPECT_NE(w.changes[0], v);
        EXPECT_EQ(bits(w.changes[1]), bits(v));
        EXPECT_EQ(w.updates, 1);
        EXPECT_EQ(bits(w.atUpdate), bits(v));
        EXPECT_FALSE(w.enteredAtUpdate);
    }
}

// Enter in a box whose text the user left as it was confirms the value as it
// is: it is reported, but not replaced by what its text rounds or clamps to.
TEST(NoMove, EnterOnAValueBoxLeftAsItWasKeepsTheValue)
{
    qcApp();
    for (const auto& c : kLabeled) {
        SetKnob w(c);
        const double before = w.before;
        typeInto(w.knob->ValueBox(), QString());
        QTest::keyClick(w.knob->ValueBox(), Qt::Key_Return);
        ASSERT_EQ(w.changes.size(), 1) << c.what;
        EXPECT_EQ(bits(w.changes[0]), bits(before)) << c.what;
        EXPECT_FALSE(w.entered[0]) << c.what;
        EXPECT_EQ(bits(w.knob->GetKnobPosition()), bits(before)) << c.what;
        EXPECT_TRUE(w.knob->hasFocus()) << c.what;
        EXPECT_EQ(w.knob->ValueBox()->text(), QString::fromLatin1(c.shown)) << c.what;
    }

    // The fader's box shows the plain value once clicked, and its value text
    // when reached otherwise; a value the unit holds above Max stays too.
    const struct { double value; bool clickBox; } faders[] = {{-7.3, true}, {-7.3, false}, {20, true}, {20, false}, {-12.346, true}};
    for (auto c : faders) {
        Fader w(-100, 12);
        w.fader->SetFaderPosition(c.value);
        TAlignedEdit* box = w.fader->ValueBox();
        if (c.clickBox) {
            typeInto(box, QString());
        } else {
            box->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(box->hasFocus());
        }
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(w.changes, 1) << c.value << (c.clickBox ? " clicked" : " tabbed");
        EXPECT_EQ(w.entries, 0) << c.value << (c.clickBox ? " clicked" : " tabbed");
        EXPECT_EQ(bits(w.fader->GetFaderPosition()), bits(c.value)) << c.value << (c.clickBox ? " clicked" : " tabbed");
        EXPECT_TRUE(w.fader->hasFocus());
    }

    // Typed text still counts, even when it reads as the value does.
    Labeled w(0.1, 3);
    w.knob->SetKnobPosition(0.4994);
    typeInto(w.knob->ValueBox(), "0.499");
    QTest::keyClick(w.knob->ValueBox(), Qt::Key_Return);
    ASSERT_EQ(w.changes.size(), 1);
    EXPECT_EQ(w.changes[0], 0.499);
    EXPECT_TRUE(w.entered[0]);
    Fader f(-100, 12);
    f.fader->SetFaderPosition(20);
    typeInto(f.fader->ValueBox(), "20");
    QTest::keyClick(f.fader->ValueBox(), Qt::Key_Return);
    EXPECT_EQ(f.changes, 1);
    EXPECT_EQ(f.entries, 1);
    EXPECT_EQ(f.fader->GetFaderPosition(), 12);
}

// Esc abandons what was typed: the box shows the value's text again, selected
// for another try, and nothing is reported; an Enter after it confirms the
// value as it was.
TEST(NoMove, EscInAValueBoxAbandonsTheTypedText)
{
    qcApp();
    Labeled k(0.1, 3);
    k.knob->SetKnobPosition(0.4994);
    Fader f(-100, 12);
    f.fader->SetFaderPosition(-7.3);
    struct Box {
        QWidget* top;
        TAlignedEdit* box;
        std::function<double()> value;
        std::function<int()> changes;
        const char* given;
    } boxes[] = {
        {&k.top, k.knob->ValueBox(), [&] { return k.knob->GetKnobPosition(); }, [&] { return int(k.changes.size()); }, "0.499"},
        {&f.top, f.fader->ValueBox(), [&] { return f.fader->GetFaderPosition(); }, [&] { return f.changes; }, "-7.3"},
    };
    for (auto& b : boxes) {
        showActive(b.top);
        const double before = b.value();
        typeInto(b.box, "7");
        ASSERT_EQ(b.box->text(), "7");
        QTest::keyClick(b.box, Qt::Key_Escape);
        EXPECT_EQ(b.box->text(), b.given);
        EXPECT_EQ(b.box->selectedText(), b.given);
        EXPECT_TRUE(b.box->hasFocus());
        EXPECT_EQ(b.changes(), 0);
        QTest::keyClick(b.box, Qt::Key_Return);
        EXPECT_EQ(b.changes(), 1);
        EXPECT_EQ(bits(b.value()), bits(before)) << b.given;
    }
}

// A fader dragged away and back to its start pixel reports nothing, and its
// value is the one it had: the pixel's value (-7 for -7.3, 12 for a unit's 20
// above Max) would be written by the next Save without the unit ever hearing.
TEST(NoMove, AFaderDraggedAwayAndBackKeepsItsValue)
{
    qcApp();
    const struct { double value; std::vector<int> moves; } cases[] = {
        {-7.3, {10, 0}},            // down and back
        {-7.3, {-10, 20, 0}},        // up, down, back
        {20, {30, 0}},               // above Max: down into the range and back
        {5.125, {1, -1, 0}},         // a pixel either way
    };
    for (const auto& c : cases) {
        Fader w(-100, 12);
        w.fader->SetFaderPosition(c.value);
        const int handleY = w.fader->HandleY();
        const QPoint start = w.handle();
        press(w.fader, Qt::LeftButton, start);
        for (int dy : c.moves)
            moveHeld(w.fader, Qt::LeftButton, start + QPoint(0, dy));
        EXPECT_EQ(w.fader->HandleY(), handleY) << c.value;
        EXPECT_EQ(bits(w.fader->GetFaderPosition()), bits(c.value)) << c.value;
        release(w.fader, Qt::LeftButton, start + QPoint(0, c.moves.back()));
        EXPECT_EQ(w.changes, 0) << c.value;
        EXPECT_EQ(bits(w.fader->GetFaderPosition()), bits(c.value)) << c.value;
        EXPECT_EQ(w.fader->ValueBox()->text(), w.fader->FormatPosText(c.value)) << c.value;
    }

    // A drag that ends elsewhere is a move as before.
    Fader w(-100, 12);
    w.fader->SetFaderPosition(-7.3);
    const QPoint start = w.handle();
    press(w.fader, Qt::LeftButton, start);
    moveHeld(w.fader, Qt::LeftButton, start + QPoint(0, 8));
    release(w.fader, Qt::LeftButton, start + QPoint(0, 8));
    EXPECT_EQ(w.changes, 1);
    EXPECT_EQ(w.entries, 1);
    // The handle 8 pixels below its press at -7.3 (pixel 26 of a 200-pixel
    // fader): 12 - 112 * (34 - 3) / 128 = -15.125, on the fader's half
    // steps -15.
    ASSERT_EQ(w.fader->height(), 200);
    EXPECT_EQ(w.fader->HandleY(), 34);
    EXPECT_EQ(w.fader->GetFaderPosition(), -15);
}

// A handle pushed on against an end moves nothing on screen, yet the user set
// that end: reported as entered, with the end's value, whatever the fader
// held past it (a unit's +20 dB above a top of 12, or the top itself).
TEST(NoMove, AControlPushedAgainstAnEndEntersThatEnd)
{
    qcApp();
    const struct { double value; int dy; double end; } faders[] = {
        {20, -5, 12}, {12, -5, 12}, {20, 30, 12}, {-300, 5, -100}, {-100, 9, -100}};
    for (const auto& c : faders) {
        Fader w(-100, 12);
        w.fader->SetFaderPosition(c.value);
        const QPoint start = w.handle();
        press(w.fader, Qt::LeftButton, start);
        moveHeld(w.fader, Qt::LeftButton, start + QPoint(0, c.dy));
        if (c.dy == 30)   // into the range, then on past the top
            moveHeld(w.fader, Qt::LeftButton, start + QPoint(0, -40));
        release(w.fader, Qt::LeftButton, w.handle());
        EXPECT_EQ(w.changes, 1) << c.value << " " << c.dy;
        EXPECT_EQ(w.entries, 1) << c.value << " " << c.dy;
        EXPECT_EQ(w.fader->GetFaderPosition(), c.end) << c.value << " " << c.dy;
    }

    // A knob at its top, dragged on up: the top, entered.
    Labeled k(20, 20000, true, "Hz", true);
    k.knob->SetKnobPosition(20000);
    press(k.knob, Qt::LeftButton, QPoint(19, 20));
    moveHeld(k.knob, Qt::LeftButton, QPoint(19, 5));
    release(k.knob, Qt::LeftButton, QPoint(19, 5));
    ASSERT_EQ(k.changes.size(), 1);
    EXPECT_EQ(k.changes[0], 20000);
    EXPECT_TRUE(k.entered[0]);
    Bare b(-100, 6, false);
    b.knob->SetKnobPosition(-100);
    press(b.knob, Qt::LeftButton, QPoint(18, 18));
    moveHeld(b.knob, Qt::LeftButton, QPoint(18, 30));
    release(b.knob, Qt::LeftButton, QPoint(18, 30));
    EXPECT_EQ(b.updates, 1);
    EXPECT_TRUE(b.enteredAtUpdate);
    EXPECT_EQ(b.atUpdate, -100);

    // A fader's right click sets its default: entered, also where the fader
    // held the default already or a value past its top.
    for (double value : {-7.3, 20.0, -6.0}) {
        Fader w(-100, 12);
        w.fader->SetDefaultValue(-6);
        w.fader->SetFaderPosition(value);
        click(w.fader, Qt::RightButton, w.handle());
        EXPECT_EQ(w.changes, 1) << value;
        EXPECT_EQ(w.entries, 1) << value;
        EXPECT_EQ(w.fader->GetFaderPosition(), -6) << value;
    }
}

// A drag is over at its release: a plain click on the handle after it enters
// nothing, and a second left press during a drag (the first one's release
// was lost) undoes what the first had moved.
TEST(NoMove, ADragIsOverAtItsReleaseOrAtASecondPress)
{
    qcApp();
    {
        Fader w(-100, 12);
        w.fader->SetFaderPosition(-7.3);
        const QPoint start = w.handle();
        press(w.fader, Qt::LeftButton, start);
        moveHeld(w.fader, Qt::LeftButton, start + QPoint(0, 8));
        release(w.fader, Qt::LeftButton, start + QPoint(0, 8));
        ASSERT_EQ(w.entries, 1);
        const double dragged = w.fader->GetFaderPosition();
        click(w.fader, Qt::LeftButton, w.handle());
        EXPECT_EQ(w.changes, 1);
        EXPECT_EQ(w.entries, 1);
        EXPECT_EQ(bits(w.fader->GetFaderPosition()), bits(dragged));
    }

    Labeled l(0.1, 3);
    l.knob->SetKnobPosition(0.4994);
    const double held = l.knob->GetKnobPosition();
    press(l.knob, Qt::LeftButton, QPoint(19, 20));
    moveHeld(l.knob, Qt::LeftButton, QPoint(19, 8));
    ASSERT_NE(l.knob->GetKnobPosition(), held);
    press(l.knob, Qt::LeftButton, QPoint(19, 20));
    EXPECT_EQ(bits(l.knob->GetKnobPosition()), bits(held));
    release(l.knob, Qt::LeftButton, QPoint(19, 20));
    ASSERT_EQ(l.changes.size(), 1);
    EXPECT_EQ(bits(l.changes[0]), bits(held));
    EXPECT_FALSE(l.entered[0]);

    Bare b(20, 20000, true);
    b.knob->SetKnobPosition(1234.567);
    press(b.knob, Qt::LeftButton, QPoint(18, 20));
    moveHeld(b.knob, Qt::LeftButton, QPoint(18, 8));
    ASSERT_NE(b.knob->GetKnobPosition(), 1234.567);
    press(b.knob, Qt::LeftButton, QPoint(18, 20));
    EXPECT_EQ(bits(b.knob->GetKnobPosition()), bits(1234.567));
    release(b.knob, Qt::LeftButton, QPoint(18, 20));
    EXPECT_EQ(b.updates, 1);
    EXPECT_FALSE(b.enteredAtUpdate);
    EXPECT_EQ(bits(b.atUpdate), bits(1234.567));
}

// A drag whose release never came (the fader disabled or hidden meanwhile, or
// the release taken by another window) is over: it is undone, later moves
// continue nothing, and a press in the strip between the track and the value
// box starts nothing.
TEST(NoMove, AFaderForgetsADragWhoseReleaseItNeverGot)
{
    qcApp();
    enum Lost { Disabled, Hidden, Elsewhere };
    for (Lost lost : {Disabled, Hidden, Elsewhere}) {
        Fader w(-100, 12);
        TFader* f = w.fader;
        f->SetFaderPosition(-7.3);
        const int handleY = f->HandleY();
        const QPoint start = w.handle();
        press(f, Qt::LeftButton, start);
        moveHeld(f, Qt::LeftButton, start + QPoint(0, -10));
        ASSERT_NE(f->GetFaderPosition(), -7.3);
        if (lost == Disabled) {
            f->setEnabled(false);
            f->setEnabled(true);
        } else if (lost == Hidden) {
            f->hide();
            f->show();
        }
        if (lost != Elsewhere) {
            // Undone at once: the fader shows what it held.
            EXPECT_EQ(bits(f->GetFaderPosition()), bits(-7.3)) << lost;
            EXPECT_EQ(f->HandleY(), handleY) << lost;
            // The button still held, as far as the fader is told: nothing moves.
            moveHeld(f, Qt::LeftButton, start + QPoint(0, -40));
            EXPECT_EQ(bits(f->GetFaderPosition()), bits(-7.3)) << lost;
        }
        const QPoint strip(f->width() / 2, f->TrackHeight() + 2);
        press(f, Qt::LeftButton, strip);
        moveHeld(f, Qt::LeftButton, strip + QPoint(0, -40));
        release(f, Qt::LeftButton, strip + QPoint(0, -40));
        EXPECT_EQ(bits(f->GetFaderPosition()), bits(-7.3)) << lost;
        EXPECT_EQ(f->HandleY(), handleY) << lost;
        EXPECT_EQ(w.changes, 0) << lost;
        EXPECT_EQ(w.clicks, 0) << lost;

        // And the next drag on the handle counts from where it now is.
        press(f, Qt::LeftButton, w.handle());
        moveHeld(f, Qt::LeftButton, w.handle() + QPoint(0, 8));
        release(f, Qt::LeftButton, w.handle());
        EXPECT_EQ(f->HandleY(), handleY + 8) << lost;
        EXPECT_EQ(w.changes, 1) << lost;
    }
}

// The same for the knobs: a drag disabled or hidden before its release is
// undone and over; a move with the button still held continues nothing, and
// the release that finally comes reports nothing.
TEST(NoMove, AKnobForgetsADragWhenDisabledOrHidden)
{
    qcApp();
    for (bool hide : {false, true}) {
        Labeled l(0.1, 3);
        l.knob->SetKnobPosition(0.4994);
        Bare b(20, 20000, true);
        b.knob->SetKnobPosition(1234.567);
        for (qc::KnobControl* k : {static_cast<qc::KnobControl*>(l.knob), static_cast<qc::KnobControl*>(b.knob)}) {
            const double before = k->GetKnobPosition();
            press(k, Qt::LeftButton, QPoint(18, 20));
            moveHeld(k, Qt::LeftButton, QPoint(18, 8));
            ASSERT_NE(k->GetKnobPosition(), before);
            if (hide) {
                k->hide();
                k->show();
            } else {
                k->setEnabled(false);
                k->setEnabled(true);
            }
            EXPECT_EQ(bits(k->GetKnobPosition()), bits(before)) << (hide ? "hidden" : "disabled");
            moveHeld(k, Qt::LeftButton, QPoint(18, -20));
            release(k, Qt::LeftButton, QPoint(18, -20));
            EXPECT_EQ(bits(k->GetKnobPosition()), bits(before)) << (hide ? "hidden" : "disabled");
        }
        EXPECT_TRUE(l.changes.isEmpty());
        EXPECT_EQ(l.knob->ValueBox()->text(), "0.499");
        // The bare knob reported the drag's step, and then the way back.
        ASSERT_EQ(b.changes.size(), 2);
        EXPECT_EQ(bits(b.changes[1]), bits(1234.567));
        EXPECT_EQ(b.updates, 0);
    }
}

// A value set from code while a drag is under way (the unit read again) is
// newer than the one the press found: an undone drag shows it, never the older.
TEST(NoMove, AnUndoneDragShowsAValueSetDuringIt)
{
    qcApp();
    Labeled l(0.1, 3);
    l.knob->SetKnobPosition(0.4994);
    press(l.knob, Qt::LeftButton, QPoint(19, 20));
    moveHeld(l.knob, Qt::LeftButton, QPoint(19, 8));
    l.knob->SetKnobPosition(2.5);
    moveHeld(l.knob, Qt::LeftButton, QPoint(19, 2));
    l.knob->setEnabled(false);
    EXPECT_EQ(l.knob->GetKnobPosition(), 2.5);
    EXPECT_EQ(l.knob->ValueBox()->text(), "2.50");

    Fader f(-100, 12);
    f.fader->SetFaderPosition(-7.3);
    const QPoint start = f.handle();
    press(f.fader, Qt::LeftButton, start);
    moveHeld(f.fader, Qt::LeftButton, start + QPoint(0, -10));
    f.fader->SetFaderPosition(-40.5);
    moveHeld(f.fader, Qt::LeftButton, start + QPoint(0, -20));
    f.fader->setEnabled(false);
    EXPECT_EQ(f.fader->GetFaderPosition(), -40.5);
    EXPECT_EQ(f.fader->HandleY(), f.fader->CalcVisualPosition(-40.5));
    EXPECT_EQ(f.changes, 0);
}

// A fader for a unit that keeps whole dB takes nothing else: a typed
// fraction is dropped downwards, a drag lands on whole units.
TEST(WholeUnits, AFaderWithoutDecimalsTakesWholeUnitsOnly)
{
    qcApp();
    const struct { const char* typed; double shown; } cases[] = {
        {"-58.6", -59}, {"-7.8", -8}, {"-12.5", -13}, {"3.7", 3}, {"-4", -4}};
    for (const auto& c : cases) {
        Fader w(-100, 12);
        w.fader->SetAllowDecimals(false);
        typeInto(w.fader->ValueBox(), c.typed);
        QTest::keyClick(w.fader->ValueBox(), Qt::Key_Return);
        EXPECT_EQ(w.fader->GetFaderPosition(), c.shown) << c.typed;
        EXPECT_EQ(w.changes, 1) << c.typed;
    }
    for (int dy : {7, 13, -9, 31}) {
        Fader w(-100, 12);
        w.fader->SetAllowDecimals(false);
        const QPoint start = w.handle();
        press(w.fader, Qt::LeftButton, start);
        moveHeld(w.fader, Qt::LeftButton, start + QPoint(0, dy));
        release(w.fader, Qt::LeftButton, start + QPoint(0, dy));
        const double v = w.fader->GetFaderPosition();
        EXPECT_EQ(v, std::floor(v)) << dy;
        EXPECT_NE(v, 0) << dy;
    }
    // With decimals, as typed.
    Fader w(-100, 12);
    typeInto(w.fader->ValueBox(), "-58.6");
    QTest::keyClick(w.fader->ValueBox(), Qt::Key_Return);
    EXPECT_EQ(w.fader->GetFaderPosition(), -58.6);
}

// A value set from code while the user types into the box (the panel reading
// the unit again) leaves the typed text: Enter then enters what was typed,
// and Esc shows the value set.
TEST(NoMove, AValueSetWhileTheUserTypesLeavesTheTypedText)
{
    qcApp();
    Labeled k(-100, 0);
    k.knob->SetKnobPosition(-20);
    typeInto(k.knob->ValueBox(), "-3");
    k.knob->SetKnobPosition(-40);
    EXPECT_EQ(k.knob->ValueBox()->text(), "-3");
    QTest::keyClick(k.knob->ValueBox(), Qt::Key_Return);
    ASSERT_EQ(k.changes.size(), 1);
    EXPECT_EQ(k.changes[0], -3);
    EXPECT_TRUE(k.entered[0]);

    Fader f(-100, 12);
    f.fader->SetFaderPosition(-7.12345);
    typeInto(f.fader->ValueBox(), "-3");
    f.fader->SetFaderPosition(-40);
    EXPECT_EQ(f.fader->ValueBox()->text(), "-3");
    QTest::keyClick(f.fader->ValueBox(), Qt::Key_Return);
    EXPECT_EQ(f.changes, 1);
    EXPECT_EQ(f.entries, 1);
    EXPECT_EQ(f.fader->GetFaderPosition(), -3);

    // Esc then shows the value set meanwhile, not the one before it, and an
    // Enter after it confirms that value.
    {
        Labeled e(-100, 0, false, "dB");
        e.knob->SetKnobPosition(-20);
        typeInto(e.knob->ValueBox(), "-3");
        e.knob->SetKnobPosition(-40);
        QTest::keyClick(e.knob->ValueBox(), Qt::Key_Escape);
        EXPECT_EQ(e.knob->ValueBox()->text(), "-40.0dB");
        EXPECT_TRUE(e.knob->ValueBox()->hasFocus());
        QTest::keyClick(e.knob->ValueBox(), Qt::Key_Return);
        ASSERT_EQ(e.changes.size(), 1);
        EXPECT_EQ(e.changes[0], -40);
        EXPECT_FALSE(e.entered[0]);
    }
    {
        Fader e(-100, 12);
        e.fader->SetFaderPosition(-7.3);
        typeInto(e.fader->ValueBox(), "-3");
        e.fader->SetFaderPosition(-40);
        QTest::keyClick(e.fader->ValueBox(), Qt::Key_Escape);
        EXPECT_EQ(e.fader->ValueBox()->text(), "-40dB");
        EXPECT_TRUE(e.fader->ValueBox()->hasFocus());
        QTest::keyClick(e.fader->ValueBox(), Qt::Key_Return);
        EXPECT_EQ(e.changes, 1);
        EXPECT_EQ(e.entries, 0);
        EXPECT_EQ(e.fader->GetFaderPosition(), -40);
    }

    // In the box, nothing typed yet, a value set meanwhile is selected whole:
    // the next key replaces it rather than joining it.
    {
        Labeled kk(-100, 0);
        typeInto(kk.knob->ValueBox(), QString());
        kk.knob->SetKnobPosition(-40);
        QTest::keyClicks(kk.knob->ValueBox(), "55");
        EXPECT_EQ(kk.knob->ValueBox()->text(), "55");
    }
    {
        Fader ff(-100, 12);
        typeInto(ff.fader->ValueBox(), QString());
        ff.fader->SetFaderPosition(-40);
        QTest::keyClicks(ff.fader->ValueBox(), "55");
        EXPECT_EQ(ff.fader->ValueBox()->text(), "55");
    }

    // Not typing, an unchanged value of more decimals than the fader keeps
    // leaves its box as it is; a changed one rewrites it.
    Fader g(-100, 12);
    g.fader->SetFaderPosition(-7.12345);
    const QString shown = g.fader->ValueBox()->text();
    g.fader->ValueBox()->setText(QStringLiteral("x"));
    g.fader->SetFaderPosition(-7.12345);
    EXPECT_EQ(g.fader->ValueBox()->text(), "x");
    g.fader->SetFaderPosition(-8);
    EXPECT_EQ(g.fader->ValueBox()->text(), g.fader->FormatPosText(-8));
    EXPECT_NE(shown, QString());
}
