/*
 * Builds and drives the panels' controls. TRadioGroup lays radio buttons out in columns and
 * reports clicks. TStatusPanel draws one line of status text, narrowing the font or shortening the
 * text to fit, and shows the full text as a tooltip when it does not fit. The PanelKit setters put
 * unit values into controls: the control gets a value clamped to its range, while RecordUnit gets
 * the unit's own value, snapped to an end only when it lies within a double's last bits of it.
 * Values past an end, and values that are not numbers, are reported to TReadBack. The remaining
 * functions are factories that create named, tagged widgets with the family's sizes, colours and
 * margins.
 */
#include "PanelWidgets.h"

#include "ReadBack.h"
#include "UnitValues.h"

#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSignalBlocker>
#include <QGridLayout>
#include <QLabel>
#include <QFontMetrics>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QVariant>

#include <algorithm>
#include <cmath>

// Buttons fill columns top to bottom: with 5 items in 2 columns, rows is 3, so item 3 sits at row
// 0, column 1. Each button's id is its item index.
TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 0, 2);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        group_->addButton(b, i);
        grid->addWidget(b, i % rows, i / rows);
    }
    // idClicked comes from a user click or from ClickItem, never from SetItemIndex, so only those
    // two emit Click.
    connect(group_, &QButtonGroup::idClicked, this, [this](int) { emit Click(this); });
}

// An index with no button, such as -1, leaves every button unchecked.
void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* b = group_->button(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last button.
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons())
        b->setChecked(false);
    group_->setExclusive(true);
}

void TRadioGroup::ClickItem(int index) {
    if (QAbstractButton* b = group_->button(index))
        b->click();
}

TStatusPanel::TStatusPanel(QWidget* parent, bool red) : QWidget(parent), red_(red) {
    setMinimumWidth(50);
    setMinimumHeight(18);
}

// An unchanged text and hint cause neither a tooltip update nor a repaint.
void TStatusPanel::SetText(const QString& t, const QString& hint) {
    if (t == text_ && hint == hint_)
        return;
    text_ = t;
    hint_ = hint;
    updateHint();
    update();
}

// Tries the full text at stretch 100, 88 and 76. For an "SNMP update failed" text it then tries
// the same three stretches with "SNMP " dropped and "Update" capitalised. The first form that fits
// the width less 4 wins; otherwise the last form is elided at stretch 76.
TStatusPanel::Drawn TStatusPanel::Fitted() const {
    const int room = width() - 4;
    QStringList forms{text_};
    if (text_.startsWith(QStringLiteral("SNMP update failed")))
        forms << text_.mid(5).replace(0, 1, QStringLiteral("U"));
    for (const QString& t : forms)
        for (int stretch : {100, 88, 76}) {
            QFont f = font();
            f.setStretch(stretch);
            if (QFontMetrics(f).horizontalAdvance(t) <= room)
                return {t, stretch};
        }
    QFont f = font();
    f.setStretch(76);
    return {QFontMetrics(f).elidedText(forms.last(), Qt::ElideRight, std::max(room, 0)), 76};
}

// An explicit hint always wins. Otherwise the full text becomes the tooltip only when the drawn
// text differs from it.
void TStatusPanel::updateHint() {
    if (!hint_.isEmpty())
        setToolTip(hint_);
    else
        setToolTip(Fitted().text == text_ ? QString() : text_);
}

// What fits depends on the width, so the tooltip is worked out again on every resize.
void TStatusPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    updateHint();
}

void TStatusPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (IsRed()) {
        p.setPen(Qt::black);
        p.setBrush(Qt::red);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    } else {
        p.fillRect(rect(), palette().color(QPalette::Button));
    }
    if (text_.isEmpty())
        return;
    const Drawn d = Fitted();
    QFont f = font();
    f.setStretch(d.stretch);
    p.setFont(f);
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(rect().adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, d.text);
}

namespace PanelKit {

// NaN is rejected and *out is left alone. Anything else, infinities included, is clamped into [lo,
// hi].
bool Checked(double v, double lo, double hi, double* out) {
    if (std::isnan(v))
        return false;
    *out = std::clamp(v, lo, hi);
    return true;
}

bool PastEnd(double v, double lo, double hi) {
    // The family's decoders give a control's end exactly where the end
    // makes the unit's word; anything else outside is past it, however
    // close (a unit's 20001.5 Hz is not the 20000 Hz end). Only a double's
    // own last bits are allowed for. An infinity is past an end too: a -inf
    // shelf is a total cut, not the knob's -12 dB.
    if (std::isnan(v))
        return false;
    if (!std::isfinite(v))
        return true;
    // The slack is 1e-12 times the end's magnitude, and never below 1e-12. For a 20000 end it is
    // 2e-8, so 20000.00000001 counts as at the end while 20001.5 is past it.
    auto slack = [](double end) { return 1e-12 * std::max(std::abs(end), 1.0); };
    return v < lo - slack(lo) || v > hi + slack(hi);
}

// Example with ends -12 and 12: 12.0000000000001 is kept as 12, while 13 stays 13.
double KeptValue(double v, double lo, double hi) {
    return PastEnd(v, lo, hi) ? v : std::clamp(v, lo, hi);
}

// On success, *out holds the clamped value for the control and *kept the value the unit holds.
// Past an end, the control is also reported to TReadBack as sitting at its end.
bool Number(double v, double lo, double hi, double* out, QObject* control, double* kept) {
    if (!Checked(v, lo, hi, out)) {
        TReadBack::NoNumber();
        return false;
    }
    // At an end (to a double's last bits), the value is that end.
    const bool past = PastEnd(v, lo, hi);
    if (past)
        TReadBack::AtEnd(control);
    if (kept)
        *kept = KeptValue(v, lo, hi);
    return true;
}

// The knob shows the clamped position while RecordUnit gets the kept value, so a unit's 13 on a 12
// dB knob shows 12 and is recorded as 13.
void SetKnob(TLabeledKnob* k, double v) {
    double x, kept;
    if (!Number(v, k->GetMin(), k->GetMax(), &x, k, &kept))
        return;
    k->SetKnobPosition(x);
    RecordUnit(k, kept);
}

void SetKnob(TControlKnob* k, double v) {
    double x, kept;
    if (!Number(v, k->GetMin(), k->GetMax(), &x, k, &kept))
        return;
    k->SetKnobPosition(x);
    RecordUnit(k, kept);
}

void SetFader(TFader* f, double v) {
    // A gain fader's floor means what -inf means: no signal.
    const double lo = f->GetMin();
    // Without this mapping, -inf would count as past the end and be reported as such.
    if (v == -HUGE_VAL)
        v = lo;
    double x, kept;
    if (!Number(v, lo, f->GetMax(), &x, f, &kept))
        return;
    f->SetFaderPosition(x);
    RecordUnit(f, kept);
}

void SetButton(TControlButton* b, bool on) {
    b->SetBtnActive(on);
    RecordUnit(b, on ? 1 : 0);
}

void SetCheck(QAbstractButton* b, bool on) {
    // Signals are blocked, so toggled handlers do not react to a value that came from the unit.
    const QSignalBlocker quiet(b);
    b->setChecked(on);
    RecordUnit(b, on ? 1 : 0);
}

void SetRadio(TRadioGroup* g, int item) {
    g->SetItemIndex(item);
    RecordUnit(g, item);
}

// A stored field is never kept past an end, as a control's value is: NaN or a value past an end
// leaves *field unchanged and is reported as no number.
void Keep(double* field, double v, double lo, double hi) {
    // At an end (to a double's last bits): that end, as for a control.
    if (!std::isnan(v) && ((v >= lo && v <= hi) || !PastEnd(v, lo, hi)))
        *field = std::clamp(v, lo, hi);
    else
        TReadBack::NoNumber();
}

void SetBar(QProgressBar* bar, int value) {
    // A null bar is ignored, and the value is clamped to the bar's range.
    if (bar)
        bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

void ComboSetCode(QComboBox* box, int code) {
    // The code is kept in the "code" property, so a code with no matching item (index -1, blank
    // box) is still what ComboCode returns.
    box->setProperty("code", code);
    box->setCurrentIndex(code >= 0 && code < box->count() ? code : -1);
    RecordUnit(box, code);
}

// The shown item wins. With no item shown, the stored code is returned, or 0 when no code was ever
// set.
int ComboCode(const QComboBox* box) {
    if (box->currentIndex() >= 0)
        return box->currentIndex();
    const QVariant c = box->property("code");
    return c.isValid() ? c.toInt() : 0;
}

void ComboChosen(QComboBox* box) {
    // Clearing the stored code makes the user's choice the box's code from now on.
    box->setProperty("code", QVariant());
    Moved(box);
}

QLabel* SmallLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPixelSize(9);
    l->setFont(f);
    return l;
}

TLabeledKnob* Knob(const QString& name, int tag, const KnobSettings& s) {
    auto* k = new TLabeledKnob;
    k->setObjectName(name);
    k->SetTag(tag);
    k->SetMax(s.max);
    k->SetMin(s.min);
    k->SetLogScale(s.log);
    k->SetUnits(s.units);
    k->SetScaleUnits(s.scaleUnits);
    k->SetKnobColor(s.colour);
    k->SetKnobPosition(s.initial);
    return k;
}

TLabeledKnob* Knob(const QString& name, int tag, double min, double max, double initial, const QString& units,
                   VclColor colour, bool log, bool scaleUnits) {
    return Knob(name, tag, {min, max, initial, units, colour, log, scaleUnits});
}

QWidget* Captioned(QWidget* w, const QString& caption) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(w, 0, Qt::AlignHCenter);
    v->addWidget(SmallLabel(caption));
    return box;
}

QGroupBox* Group(const QString& title, QLayout* layout) {
    auto* g = new QGroupBox(title);
    // The margins and spacing are set on the given layout before the box takes it over.
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    g->setLayout(layout);
    return g;
}

TLevelMeter* LevelMeter(const QString& name, int height, const MeterBars& bars) {
    auto* m = new TLevelMeter;
    m->setObjectName(name);
    m->setFixedSize(12, height);
    m->SetColourGradient(true);
    m->SetBackground(VclColor(0x003000));
    // Red first: yellow must stay below red, and the default red is lower
    // than the yellow asked for.
    m->SetRed(bars.red);
    m->SetYellow(bars.yellow);
    m->SetBarHeight(bars.barHeight);
    m->SetBarGap(bars.barGap);
    m->SetBarOffset(bars.barOffset);
    m->SetLevel(0);
    return m;
}

TLevelMeter* LevelMeter(const QString& name, int height, int barOffset) {
    MeterBars bars;
    bars.barOffset = barOffset;
    return LevelMeter(name, height, bars);
}

TLevelMeter* ReductionMeter(const QString& name, int width, int height, VclColor bar, int yellow, int red) {
    auto* m = new TLevelMeter;
    m->setObjectName(name);
    m->setFixedSize(width, height);
    m->SetBarColour(bar);
    // The meter takes thresholds only while its gradient is on, and each only
    // on its own side of the other: red at the top first, then yellow, then red.
    m->SetColourGradient(true);
    m->SetRed(100);
    m->SetYellow(yellow);
    m->SetRed(red);
    m->SetColourGradient(false);
    m->SetLevel(0);
    return m;
}

TFader* Fader(const QString& name, int tag, int height, double min, double max) {
    auto* f = new TFader;
    f->setObjectName(name);
    f->SetTag(tag);
    f->setFixedWidth(31);
    // The height is raised to at least TFader::kMinHeight, and the fader starts at 0 dB with ten
    // divisions.
    f->setFixedHeight(std::max(height, TFader::kMinHeight));
    f->SetMin(min);
    f->SetMax(max);
    f->SetDivisions(10);
    f->SetUnits(QStringLiteral("dB"));
    f->SetFaderPosition(0);
    return f;
}

// Stretches go only between marks, so the first mark sits at the top and the last at the bottom;
// three marks get two stretches.
QWidget* MeterWithScale(TLevelMeter* m, std::initializer_list<const char*> marks) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    h->addWidget(m);
    auto* scale = new QVBoxLayout;
    scale->setSpacing(0);
    int i = 0;
    const int n = static_cast<int>(marks.size());
    for (const char* mark : marks) {
        auto* l = new QLabel(QString::fromLatin1(mark));
        QFont f = l->font();
        f.setPixelSize(9);
        l->setFont(f);
        scale->addWidget(l);
        if (++i < n)
            scale->addStretch(1);
    }
    h->addLayout(scale);
    return w;
}

QGroupBox* FaderWithMeter(const QString& title, TFader* f, TLevelMeter* m, bool meterFirst) {
    auto* l = new QHBoxLayout;
    if (meterFirst) {
        l->addWidget(MeterWithScale(m), 0, Qt::AlignTop);
        l->addWidget(f);
    } else {
        l->addWidget(f);
        l->addWidget(MeterWithScale(m), 0, Qt::AlignTop);
    }
    return Group(title, l);
}

QComboBox* Combo(const QString& name, int tag, const QStringList& items) {
    auto* c = new QComboBox;
    c->setObjectName(name);
    // The tag is kept as the "Tag" property, and the first item is shown.
    c->setProperty("Tag", tag);
    c->addItems(items);
    c->setCurrentIndex(0);
    return c;
}

TRadioGroup* Radio(const QString& name, int tag, const QString& caption, const QStringList& items, int columns,
                   int initial) {
    auto* r = new TRadioGroup(caption, items, columns);
    r->setObjectName(name);
    r->SetTag(tag);
    // An initial index with no button leaves the group with nothing checked.
    r->SetItemIndex(initial);
    return r;
}

TLED* Led(const QString& name) {
    auto* l = new TLED;
    l->setObjectName(name);
    return l;
}

}  // namespace PanelKit
