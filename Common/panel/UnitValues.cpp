/*
 * Keeps, in a table keyed by control, what the unit last gave for each panel control and what the
 * control showed then, and answers what a write should carry for it. Shown and ShowValue convert
 * between any supported control type and a double. RecordUnit stores a value after it has been
 * shown, Moved and UserMoved note user changes, and MarkLost and ForgetUnit drop the known value.
 * ShowsUnit joins these: the unit's value is used only while the control is unmoved and still
 * shows what it showed when recorded. Value and ValueOf build on it and also report the control
 * through Carry; Peek does not. Keep and Restore snapshot and put back both display and state.
 */
#include "UnitValues.h"

#include "PanelWidgets.h"
#include "WriteScope.h"

#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QSpinBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QSignalBlocker>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace PanelKit {

namespace {

// Kept beside the controls, by the user-interface thread only, and dropped
// with the control. (A table, not dynamic properties: a property set sends
// an event through every filter, thousands of them at a panel's opening.)
struct State {
    // The unit's value; it is empty until recorded, and again after ForgetUnit or MarkLost.
    std::optional<double> unit;
    // What Shown() gave when the unit's value was recorded; ShowsUnit compares the current display
    // against it.
    double shown = 0;
    bool moved = false;
    bool lost = false;
};
QHash<const QObject*, State>& table() {
    // A function-local static, built on first use; the pointers serve only as keys.
    static QHash<const QObject*, State> t;
    return t;
}
State* find(const QObject* c) {
    auto& t = table();
    auto it = t.find(c);
    // This never inserts, so a control with no entry reads as unknown, unmoved and not lost.
    return it == t.end() ? nullptr : &it.value();
}
State& at(QObject* c) {
    auto& t = table();
    auto it = t.find(c);
    if (it == t.end()) {
        // The signal is connected once, when the entry is made, so the entry leaves the table when
        // the control is destroyed; the captured pointer is used only as the key.
        QObject::connect(c, &QObject::destroyed, [c] { table().remove(c); });
        it = t.insert(c, State{});
    }
    return it.value();
}
constexpr const char* kName = "halvaneName";

void carry(const QObject* c) {
    if (c)
        Carry(c, IsLost(c));
}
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
    // A button that is not checkable falls through and counts as no value control.
    if (auto* b = qobject_cast<const QAbstractButton*>(c); b && b->isCheckable())
        return b->isChecked() ? 1.0 : 0.0;
    if (auto* s = qobject_cast<const QAbstractSlider*>(c))
        return s->value();
    if (auto* s = qobject_cast<const QSpinBox*>(c))
        return s->value();
    return std::nullopt;
}

void ShowValue(QObject* c, double v) {
    // NaN leaves the control as it was; infinities clamp to the knob and fader ends.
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
        // The blocker keeps the combo box from emitting change signals while the value is put in.
        const QSignalBlocker quiet(box);
        return ComboSetCode(box, std::isfinite(v) ? static_cast<int>(v) : -1);
    }
    if (auto* b = qobject_cast<QAbstractButton*>(c); b && b->isCheckable()) {
        const QSignalBlocker quiet(b);
        b->setChecked(v != 0);
        return;
    }
    if (auto* s = qobject_cast<QAbstractSlider*>(c)) {
        const QSignalBlocker quiet(s);
        // The value is clamped, then truncated: on a 0 to 100 slider, 150.7 shows 100 and 42.9
        // shows 42. A non-finite value shows 0.
        s->setValue(std::isfinite(v) ? static_cast<int>(std::clamp(v, double(s->minimum()), double(s->maximum()))) : 0);
        return;
    }
    if (auto* s = qobject_cast<QSpinBox*>(c)) {
        const QSignalBlocker quiet(s);
        s->setValue(std::isfinite(v) ? static_cast<int>(std::clamp(v, double(s->minimum()), double(s->maximum()))) : 0);
    }
}

void RecordUnit(QObject* c, double v) {
    if (!c || std::isnan(v))
        return;
    // An object Shown does not know gets no entry; the display recorded is what the control shows
    // after the caller has shown V.
    const std::optional<double> shown = Shown(c);
    if (!shown)
        return;
    State& st = at(c);
    st.unit = v;
    st.shown = *shown;
    // A new record clears both a user move and a lost mark.
    st.moved = false;
    st.lost = false;
}

std::optional<double> UnitValue(const QObject* c) {
    const State* st = find(c);
    return st ? st->unit : std::nullopt;
}

void ForgetUnit(QObject* c) {
    // The entry stays, reset to defaults, which also clears a lost mark.
    if (State* st = find(c))
        *st = State{};
}

void MarkLost(QObject* c) {
    if (!c)
        return;
    State& st = at(c);
    // Dropping the unit value makes ShowsUnit false until the next RecordUnit.
    st = State{};
    st.lost = true;
}

bool IsLost(const QObject* c) {
    const State* st = find(c);
    return st && st->lost;
}

void ClearLost(QObject* c) {
    if (State* st = find(c))
        st->lost = false;
}

void Moved(QObject* c) {
    if (!c)
        return;
    // Without a known unit value no move is noted; ShowsUnit is false for such a control anyway.
    if (State* st = find(c); st && st->unit)
        st->moved = true;
}

bool Entered(const QObject* c) {
    if (auto* k = qobject_cast<const TLabeledKnob*>(c))
        return k->UserEntry();
    if (auto* k = qobject_cast<const TControlKnob*>(c))
        return k->UserEntry();
    if (auto* f = qobject_cast<const TFader*>(c))
        return f->UserEntry();
    // A control without a UserEntry query counts any change as entered; a null control never does.
    return c != nullptr;
}

bool UserMoved(QObject* c) {
    if (!c || !Entered(c))
        return false;
    // The unit holds what the entry leaves: the same word, nothing to send.
    // Judged by the unit's value, not by what the control showed of it: an
    // end typed over a unit value past it is a move.
    if (const State* st = find(c); st && st->unit && !st->lost)
        if (const std::optional<double> shown = Shown(c); shown && *shown == *st->unit)
            return false;
    Moved(c);
    return true;
}


bool ShowsUnit(const QObject* c) {
    const State* st = find(c);
    if (!st || !st->unit || st->moved)
        return false;
    const std::optional<double> shown = Shown(c);
    // Equality with the recorded display catches a change made without Moved: if 3 was recorded
    // and code then sets the control to 4, it no longer shows the unit.
    return shown && *shown == st->shown;
}

bool CarryUnitOnly(const QObject* c) {
    if (ShowsUnit(c))
        return true;
    Carry(c, true);
    return false;
}

bool PastRange(const QObject* c, double v) {
    if (auto* k = qobject_cast<const TLabeledKnob*>(c))
        return PastEnd(v, k->GetMin(), k->GetMax());
    if (auto* k = qobject_cast<const TControlKnob*>(c))
        return PastEnd(v, k->GetMin(), k->GetMax());
    if (auto* f = qobject_cast<const TFader*>(c))
        return v != -HUGE_VAL && PastEnd(v, f->GetMin(), f->GetMax());
    return false;
}

std::vector<QObject*> ValueControls(QObject* root) {
    std::vector<QObject*> out;
    if (!root)
        return out;
    if (Shown(root))
        out.push_back(root);
    // findChildren searches all descendants, not only direct children; the root is listed first.
    for (QObject* c : root->findChildren<QObject*>())
        if (Shown(c))
            out.push_back(c);
    return out;
}

namespace {
double carried(const QObject* c, double shown) {
    carry(c);
    // The control is reported first. The unit's value is returned while it is still shown unmoved;
    // otherwise the function returns what the control shows.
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
    // A non-finite unit value comes out as -1, since RecordUnit keeps infinities.
    return std::isfinite(v) ? static_cast<int>(v) : -1;
}

std::optional<double> ValueOf(const QObject* c) {
    const std::optional<double> shown = Shown(c);
    if (!shown)
        return std::nullopt;
    // An object that is not a value control gives nullopt and is not reported to Carry.
    return carried(c, *shown);
}

std::optional<double> Peek(const QObject* c) {
    const std::optional<double> shown = Shown(c);
    if (!shown)
        return std::nullopt;
    return ShowsUnit(c) ? UnitValue(c) : shown;
}

void SetName(QObject* c, const QString& name) {
    // The name is stored as a dynamic property, which Name takes first even when it is empty.
    if (c)
        c->setProperty(kName, name);
}

namespace {

// "Mic Input Gain" reads "mic input gain" in a sentence; "NOM Send", "Q"
// keep their capitals.
QString inSentence(const QString& caption) {
    // simplified() folds runs of whitespace, so the words rejoin with single spaces.
    QStringList words = caption.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& w : words)
        if (w.size() > 1 && w[0].isUpper() && w.mid(1) == w.mid(1).toLower())
            w[0] = w[0].toLower();
    return words.join(QLatin1Char(' '));
}

// The caption a builder put under the control (PanelKit::Captioned).
QString captionBelow(const QWidget* w) {
    const QWidget* box = w ? w->parentWidget() : nullptr;
    const QLayout* l = box ? box->layout() : nullptr;
    // This matches only a parent layout of exactly two items with the control first; the caption
    // is the second item when that item is a QLabel.
    if (!l || l->count() != 2 || l->itemAt(0)->widget() != w)
        return QString();
    const auto* label = qobject_cast<const QLabel*>(l->itemAt(1)->widget());
    return label ? label->text() : QString();
}

}  // namespace

QString Name(const QObject* c) {
    if (!c)
        return QString();
    // Sources are tried in order: a set name, the control's own group title or button text, the
    // caption below it, the nearest titled group box above it, and last the object name.
    if (const QVariant n = c->property(kName); n.isValid())
        return n.toString();
    if (auto* g = qobject_cast<const QGroupBox*>(c); g && !g->title().isEmpty())
        return inSentence(g->title());
    if (auto* b = qobject_cast<const QAbstractButton*>(c); b && !b->text().isEmpty())
        return inSentence(b->text());
    const auto* w = qobject_cast<const QWidget*>(c);
    if (const QString below = captionBelow(w); !below.isEmpty())
        return inSentence(below);
    for (const QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* g = qobject_cast<const QGroupBox*>(p); g && !g->title().isEmpty())
            return inSentence(g->title());
    return c->objectName();
}

std::vector<Kept> Keep(const std::vector<QObject*>& controls) {
    std::vector<Kept> out;
    for (QObject* c : controls) {
        if (!c)
            continue;
        Kept k;
        k.control = c;
        // A control with no entry keeps the defaults: no unit, unmoved, not lost.
        if (const State* st = find(c)) {
            k.unit = st->unit;
            k.shown = st->shown;
            k.moved = st->moved;
            k.lost = st->lost;
        }
        k.display = Shown(c);
        out.push_back(std::move(k));
    }
    return out;
}

void Restore(const std::vector<Kept>& kept) {
    for (const Kept& k : kept) {
        QObject* c = k.control;
        if (!c)
            continue;
        if (k.unit)
            ShowValue(c, *k.unit);
        else if (k.display)
            ShowValue(c, *k.display);
        // at() creates an entry for a control that had none when kept.
        State& st = at(c);
        st.unit = k.unit;
        // After the unit's value is shown, the display is read again, so ShowsUnit compares
        // against what the control shows now.
        st.shown = k.unit ? Shown(c).value_or(0) : k.shown;
        st.moved = k.moved;
        st.lost = k.lost;
    }
}

}  // namespace PanelKit
