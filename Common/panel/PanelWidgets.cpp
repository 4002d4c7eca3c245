#include "PanelWidgets.h"

#include "ReadBack.h"

#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QVariant>

#include <algorithm>
#include <cmath>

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
    connect(group_, &QButtonGroup::idClicked, this, [this](int) { emit Click(this); });
}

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

void TStatusPanel::SetText(const QString& t) {
    if (t == text_)
        return;
    text_ = t;
    update();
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
    if (!text_.isEmpty()) {
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(rect().adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text_);
    }
}

namespace PanelKit {

bool Checked(double v, double lo, double hi, double* out) {
    if (std::isnan(v))
        return false;
    *out = std::clamp(v, lo, hi);
    return true;
}

bool PastEnd(double v, double lo, double hi) {
    // A word's own rounding may land a hair outside; an infinity stands for
    // the end itself.
    if (!std::isfinite(v))
        return false;
    const double span = std::abs(hi - lo);
    auto slack = [span](double end) { return 1e-3 * std::max(std::abs(end), 1e-3 * span); };
    return v < lo - slack(lo) || v > hi + slack(hi);
}

bool Number(double v, double lo, double hi, double* out, QObject* control) {
    if (!Checked(v, lo, hi, out)) {
        TReadBack::NoNumber();
        return false;
    }
    if (PastEnd(v, lo, hi))
        TReadBack::AtEnd(control);
    return true;
}

void SetKnob(TLabeledKnob* k, double v) {
    double x;
    if (Number(v, k->GetMin(), k->GetMax(), &x, k))
        k->SetKnobPosition(x);
}

void SetKnob(TControlKnob* k, double v) {
    double x;
    if (Number(v, k->GetMin(), k->GetMax(), &x, k))
        k->SetKnobPosition(x);
}

void SetFader(TFader* f, double v) {
    double x;
    if (Number(v, f->GetMin(), f->GetMax(), &x, f))
        f->SetFaderPosition(x);
}

void Keep(double* field, double v, double lo, double hi) {
    if (!std::isnan(v) && v >= lo && v <= hi)
        *field = v;
    else
        TReadBack::NoNumber();
}

void SetBar(QProgressBar* bar, int value) {
    if (bar)
        bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

void ComboSetCode(QComboBox* box, int code) {
    box->setProperty("code", code);
    box->setCurrentIndex(code >= 0 && code < box->count() ? code : -1);
}

int ComboCode(const QComboBox* box) {
    if (box->currentIndex() >= 0)
        return box->currentIndex();
    const QVariant c = box->property("code");
    return c.isValid() ? c.toInt() : 0;
}

void ComboChosen(QComboBox* box) { box->setProperty("code", QVariant()); }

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
    f->setFixedHeight(std::max(height, TFader::kMinHeight));
    f->SetMin(min);
    f->SetMax(max);
    f->SetDivisions(10);
    f->SetUnits(QStringLiteral("dB"));
    f->SetFaderPosition(0);
    return f;
}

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
    r->SetItemIndex(initial);
    return r;
}

TLED* Led(const QString& name) {
    auto* l = new TLED;
    l->setObjectName(name);
    return l;
}

}  // namespace PanelKit
