#include "UnitValues.h"

#include "PanelWidgets.h"

#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSignalBlocker>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace PanelKit {

namespace {

// Kept as properties of the control itself, so they go with it.
constexpr const char* kUnit = "halvaneUnit";
constexpr const char* kShown = "halvaneShown";
constexpr const char* kMoved = "halvaneMoved";

}  // namespace

std::optional<double> Shown(const QObject* c) {
    if (!c)
        return std::nullopt;
    if (auto* k = qobject_cast<const TLabeledKnob*>(c))
        return k->GetKnobPosition();
    if (auto* k = qobject_cast<const TControlKnob*>(c))
        return k->GetKnobPosition();
    if (auto* f = qobject_cast<const TFader*>(c))
        return f->GetFaderPosition();
    if (auto* b = qobject_cast<const TControlButton*>(c))
        return b->GetBtnActive() ? 1.0 : 0.0;
    if (auto* g = qobject_cast<const TRadioGroup*>(c))
        return g->ItemIndex();
    if (auto* box = qobject_cast<const QComboBox*>(c))
        return ComboCode(box);
    if (auto* b = qobject_cast<const QAbstractButton*>(c); b && b->isCheckable())
        return b->isChecked() ? 1.0 : 0.0;
    return std::nullopt;
}

void ShowValue(QObject* c, double v) {
    if (!c || std::isnan(v))
        return;
    if (auto* k = qobject_cast<TLabeledKnob*>(c))
        return k->SetKnobPosition(std::clamp(v, k->GetMin(), k->GetMax()));
    if (auto* k = qobject_cast<TControlKnob*>(c))
        return k->SetKnobPosition(std::clamp(v, k->GetMin(), k->GetMax()));
    if (auto* f = qobject_cast<TFader*>(c))
        return f->SetFaderPosition(std::clamp(v, double(f->GetMin()), double(f->GetMax())));
    if (auto* b = qobject_cast<TControlButton*>(c))
        return b->SetBtnActive(v != 0);
    if (auto* g = qobject_cast<TRadioGroup*>(c))
        return g->SetItemIndex(std::isfinite(v) ? static_cast<int>(v) : -1);
    if (auto* box = qobject_cast<QComboBox*>(c)) {
        const QSignalBlocker quiet(box);
        return ComboSetCode(box, std::isfinite(v) ? static_cast<int>(v) : -1);
    }
    if (auto* b = qobject_cast<QAbstractButton*>(c); b && b->isCheckable()) {
        const QSignalBlocker quiet(b);
        b->setChecked(v != 0);
    }
}

void RecordUnit(QObject* c, double v) {
    if (!c || std::isnan(v))
        return;
    const std::optional<double> shown = Shown(c);
    if (!shown)
        return;
    c->setProperty(kUnit, v);
    c->setProperty(kShown, *shown);
    c->setProperty(kMoved, false);
}

std::optional<double> UnitValue(const QObject* c) {
    if (!c)
        return std::nullopt;
    const QVariant v = c->property(kUnit);
    if (!v.isValid())
        return std::nullopt;
    return v.toDouble();
}

void ForgetUnit(QObject* c) {
    if (!c)
        return;
    c->setProperty(kUnit, QVariant());
    c->setProperty(kShown, QVariant());
    c->setProperty(kMoved, QVariant());
}

void Moved(QObject* c) {
    if (c && c->property(kUnit).isValid())
        c->setProperty(kMoved, true);
}

bool ShowsUnit(const QObject* c) {
    if (!c || !UnitValue(c) || c->property(kMoved).toBool())
        return false;
    const std::optional<double> shown = Shown(c);
    const QVariant recorded = c->property(kShown);
    return shown && recorded.isValid() && *shown == recorded.toDouble();
}

std::vector<QObject*> ValueControls(QObject* root) {
    std::vector<QObject*> out;
    if (!root)
        return out;
    if (Shown(root))
        out.push_back(root);
    for (QObject* c : root->findChildren<QObject*>())
        if (Shown(c))
            out.push_back(c);
    return out;
}

namespace {
double carried(const QObject* c, double shown) {
    return ShowsUnit(c) ? *UnitValue(c) : shown;
}
}  // namespace

double Value(const TLabeledKnob* k) { return carried(k, k->GetKnobPosition()); }
double Value(const TControlKnob* k) { return carried(k, k->GetKnobPosition()); }
double Value(const TFader* f) { return carried(f, f->GetFaderPosition()); }
bool Value(const TControlButton* b) { return carried(b, b->GetBtnActive() ? 1 : 0) != 0; }
bool Value(const QAbstractButton* b) { return carried(b, b->isChecked() ? 1 : 0) != 0; }

int Value(const TRadioGroup* g) {
    const double v = carried(g, g->ItemIndex());
    return std::isfinite(v) ? static_cast<int>(v) : -1;
}

}  // namespace PanelKit
