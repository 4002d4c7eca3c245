// A disabled control (unread, or not in use) must be told from an enabled one
// at a glance: knobs and faders grey their faces as buttons grey their letter.

#include "QcTestSupport.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"

#include <QDir>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

int chroma(QRgb p)
{
    return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
}

struct Stats {
    int maxChroma = 0, darkest = 255, lime = 0;
};

// Over the pixels of R in IMG.
Stats stats(const QImage& img, QRect r, const std::function<bool(QPoint)>& inside = {})
{
    Stats s;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            if (inside && !inside(QPoint(x, y)))
                continue;
            const QRgb p = img.pixel(x, y);
            s.maxChroma = std::max(s.maxChroma, chroma(p));
            s.darkest = std::min(s.darkest, qGray(p));
            s.lime += qGreen(p) > 200 && qRed(p) < 80 && qBlue(p) < 80;
        }
    return s;
}

// The disc of a knob face well inside its outline.
std::function<bool(QPoint)> disc(QPointF centre, double r)
{
    return [=](QPoint p) { return std::hypot(p.x() - centre.x(), p.y() - centre.y()) <= r; };
}

// One row of the controls the panels use, each configured alike.
struct Row {
    TControlKnob* knob = new TControlKnob;
    TLabeledKnob* gain = new TLabeledKnob;
    TLabeledKnob* freq = new TLabeledKnob;
    TFader* plain = new TFader;
    TFader* blue = new TFader;
    TControlButton* mute = new TControlButton;
    TControlButton* solo = new TControlButton;
    Row()
    {
        knob->SetMax(100);
        knob->SetKnobPosition(70);
        knob->SetTickColor(clLime);
        gain->SetKnobColor(clRed);
        gain->SetMax(12);
        gain->SetMin(-12);
        gain->SetUnits("dB");
        gain->SetKnobPosition(-4.5);
        freq->SetKnobColor(clAqua);
        freq->SetMax(20000);
        freq->SetMin(20);
        freq->SetLogScale(true);
        freq->SetScaleUnits(true);
        freq->SetUnits("Hz");
        freq->SetKnobPosition(1250);
        for (TFader* f : {plain, blue}) {
            f->setFixedSize(31, 200);
            f->SetMin(-100);
            f->SetMax(12);
            f->SetUnits("dB");
            f->SetFaderPosition(-12.5);
        }
        blue->SetFaderColor(clBlue);
        mute->SetCaption("M");
        mute->SetColor(clRed);
        mute->TurnOn();
        solo->SetCaption("S");
        solo->SetColor(clYellow);
    }
    QList<QWidget*> all() const { return {knob, gain, freq, plain, blue, mute, solo}; }
};

} // namespace

TEST(DisabledLook, KnobsAndFadersGreyTheirFacesWhileDisabled)
{
    qcApp();
    QWidget panel;
    auto* grid = new QGridLayout(&panel);
    grid->setHorizontalSpacing(12);
    Row on, off;
    const char* names[] = {"Knob", "Gain", "Frequency", "Fader", "Blue fader", "Mute", "Solo"};
    for (int i = 0; i < int(std::size(names)); ++i) {
        auto* head = new QLabel(QString::fromLatin1(names[i]));
        grid->addWidget(head, 0, i + 1, Qt::AlignHCenter);
        grid->addWidget(on.all()[i], 1, i + 1, Qt::AlignHCenter);
        grid->addWidget(off.all()[i], 2, i + 1, Qt::AlignHCenter);
    }
    grid->addWidget(new QLabel(QStringLiteral("Enabled")), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Disabled")), 2, 0);
    for (QWidget* w : off.all())
        w->setEnabled(false);
    panel.setFocusPolicy(Qt::StrongFocus); // no value box in typing colours
    showActive(&panel);
    panel.setFocus();

    const QString shots = QStringLiteral(HALVANE_BIN_DIR "/../screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(panel.grab().save(shots + QStringLiteral("/controls_disabled.png")));

    // Nothing cut: every label and value text whole in its place.
    for (QLabel* l : panel.findChildren<QLabel*>())
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
    for (TAlignedEdit* box : panel.findChildren<TAlignedEdit*>())
        EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->text()), box->TextRoom()) << box->text().toStdString();

    // The bare knob: a coloured face and a lime line enabled; grey and no lime disabled.
    const auto knobDisc = disc(QPointF(17.5, 17.5), 14);
    const Stats knobOn = stats(grabImage(on.knob), on.knob->rect(), knobDisc);
    const Stats knobOff = stats(grabImage(off.knob), off.knob->rect(), knobDisc);
    EXPECT_GT(knobOn.maxChroma, 100);
    EXPECT_GT(knobOn.lime, 5);
    EXPECT_LE(knobOff.maxChroma, 8);
    EXPECT_EQ(knobOff.lime, 0);
    // The line still shows where the knob stands, in grey.
    EXPECT_LT(knobOff.darkest, 120);

    for (auto [a, b] : {std::pair{on.gain, off.gain}, std::pair{on.freq, off.freq}}) {
        const auto faceDisc = disc(QPointF(19.5, 17.5), 14);
        EXPECT_GT(stats(grabImage(a), QRect(0, 0, 39, 35), faceDisc).maxChroma, 100);
        EXPECT_LE(stats(grabImage(b), QRect(0, 0, 39, 35), faceDisc).maxChroma, 8);
    }

    // Faders: the handle greys (the plain one's black centre line too), and
    // so do the ticks and the groove.
    for (auto [a, b] : {std::pair{on.plain, off.plain}, std::pair{on.blue, off.blue}}) {
        const QRect handle((a->width() - 19) / 2, a->HandleY(), 19, 43);
        ASSERT_EQ(b->HandleY(), a->HandleY());
        const Stats hOn = stats(grabImage(a), handle), hOff = stats(grabImage(b), handle);
        EXPECT_LT(hOn.darkest, 40);
        EXPECT_GE(hOff.darkest, 110);
        EXPECT_LE(hOff.maxChroma, 8);
        const QRect ticks(3, 20, 5, 1); // the top left tick
        EXPECT_LT(stats(grabImage(a), ticks).darkest, 40);
        EXPECT_GE(stats(grabImage(b), ticks).darkest, 110);
        const QRect groove(a->width() / 2 - 1, 12, 1, 5); // above the handle
        EXPECT_LT(stats(grabImage(a), groove).darkest, 40);
        EXPECT_GE(stats(grabImage(b), groove).darkest, 110);
    }
    EXPECT_GT(stats(grabImage(on.blue), QRect(6, on.blue->HandleY() + 2, 19, 15)).maxChroma, 100);

    // Enabled again, each looks as its twin that never was disabled.
    for (int i = 0; i < on.all().size(); ++i) {
        off.all()[i]->setEnabled(true);
        EXPECT_TRUE(grabImage(off.all()[i]) == grabImage(on.all()[i])) << names[i];
    }

    // A panel disabled as a whole greys its controls too.
    panel.setEnabled(false);
    EXPECT_LE(stats(grabImage(on.knob), on.knob->rect(), knobDisc).maxChroma, 8);
    EXPECT_GE(stats(grabImage(on.plain), QRect(6, on.plain->HandleY(), 19, 43)).darkest, 110);
}
