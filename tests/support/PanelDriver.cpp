/*
 * Works a panel's controls the way a user does: it finds the value controls under a panel, opens
 * their tab pages, sets each to its min, max or a value inside by drags, clicks, keys or typing
 * into value boxes, and reads back what the control then shows. A WindowWatch polls top-level
 * windows while an input is made; its chooser takes the window that is expected (an entry's
 * dialog, the file selection), and every other new window is recorded and closed. Save and Load go
 * through the panel's file buttons, with a Dialogs::Recorder answering each request. CheckKeys
 * drives Esc and Enter in every line edit and compares the SETs in a Live journal with those the
 * box's own control sends. Set relies on UserControls for each Control's name, index and entry,
 * and on Activate so that key input reaches the panel.
 */
#include "PanelDriver.h"

#include "PanelBase.h"
#include "PanelWidgets.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "ValueText.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace paneldriver {

namespace {

// The "no value" result of parsed, ShownValue and TargetValue; same() never matches it, so a NaN
// target can never count as already reached.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Where "inside" lies on a control's travel: about a third, off any round
// fraction.
constexpr double kInsideFraction = 0.37;

// Three rounds of event processing, so that calls queued by handlers (closeWindow's close, the
// chooser's click on btn_File) run, and so do the calls those post in turn, before the caller
// reads the control.
void serve() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// NaN on either side never matches. Otherwise the tolerance is 1e-9 of |b|, with a floor of 1e-9
// when |b| < 1. For b = 2000, a difference of up to 2e-6 still counts as the same value.
bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return false;
    return a == b || std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

// Ten significant digits in 'g' form, enough for a thousandths value such as -5.2 to print as
// typed.
QString number(double v) {
    return QString::number(v, 'g', 10);
}

// Drops the '&' mnemonic markers, so "&Inputs" reads "Inputs" in locations and messages.
QString tabText(const QTabWidget* t, int i) {
    return t->tabText(i).remove(QLatin1Char('&'));
}

// One level of tab nesting: the QTabWidget and the index of the page that holds the widget.
struct PageStep {
    QTabWidget* tabs;
    int index;
};

// The tab pages W is on, outer first.
std::vector<PageStep> pagesOf(QWidget* w) {
    std::vector<PageStep> steps;
    // A widget is a tab page when its parent is the QStackedWidget inside a QTabWidget and that
    // tab widget finds it by indexOf. Steps are collected inner first and then reversed, so
    // ShowPageOf clicks outer tabs before inner ones.
    for (QWidget* x = w; x; x = x->parentWidget()) {
        QWidget* p = x->parentWidget();
        auto* stack = qobject_cast<QStackedWidget*>(p);
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->indexOf(x) >= 0)
            steps.push_back({tabs, tabs->indexOf(x)});
        // The walk stops at the widget's own window, so tab widgets of a parent window are not
        // counted.
        if (x->isWindow())
            break;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// The tab texts, outer first, joined by " / ", e.g. "Inputs / Band 2"; empty when no tab page
// holds the widget.
QString whereOf(QWidget* w) {
    QStringList parts;
    for (const PageStep& s : pagesOf(w))
        parts << tabText(s.tabs, s.index);
    return parts.join(QStringLiteral(" / "));
}

// Hidden by the panel: W or a widget between it and PANEL hidden (a tab
// page counts as shown unless its tab is), or in another window.
bool hiddenByPanel(QWidget* w, QWidget* panel) {
    // QTabWidget hides every page that is not current, so a tab page is judged only by whether its
    // tab is visible and is then passed over. Reaching a window before PANEL means W lives in
    // another window.
    for (QWidget* x = w; x && x != panel; x = x->parentWidget()) {
        if (x->isWindow())
            return true;
        QWidget* p = x->parentWidget();
        auto* stack = qobject_cast<QStackedWidget*>(p);
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->indexOf(x) >= 0) {
            if (!tabs->isTabVisible(tabs->indexOf(x)))
                return true;
            continue;
        }
        // isHidden rather than isVisible: a widget hidden only because an ancestor is not shown
        // yet does not count, so a panel not yet shown still yields its controls.
        if (x->isHidden())
            return true;
    }
    return false;
}

// The first cast that matches decides the kind. A TControlButton counts only when GetInput() is
// non-null. A QRadioButton whose parent is a TRadioGroup is left to that group, which becomes one
// control. Scroll bars are never controls, though they are QAbstractSliders.
std::optional<Kind> kindOf(QWidget* w) {
    if (qobject_cast<TLabeledKnob*>(w))
        return Kind::LabeledKnob;
    if (qobject_cast<TControlKnob*>(w))
        return Kind::ControlKnob;
    if (qobject_cast<TFader*>(w))
        return Kind::Fader;
    if (auto* b = qobject_cast<TControlButton*>(w))
        return b->GetInput() ? std::optional<Kind>(Kind::Button) : std::nullopt;
    if (qobject_cast<TRadioGroup*>(w))
        return Kind::Radio;
    if (qobject_cast<QComboBox*>(w))
        return Kind::Combo;
    if (qobject_cast<QCheckBox*>(w))
        return Kind::Check;
    if (qobject_cast<QRadioButton*>(w))
        return qobject_cast<TRadioGroup*>(w->parentWidget()) ? std::nullopt : std::optional<Kind>(Kind::Check);
    if (qobject_cast<QAbstractSlider*>(w))
        return qobject_cast<QScrollBar*>(w) ? std::nullopt : std::optional<Kind>(Kind::Slider);
    if (qobject_cast<QAbstractSpinBox*>(w))
        return Kind::Spin;
    return std::nullopt;
}

// Only direct children are searched. Set and Shown look up the group's buttons by item index used
// as the button id.
QButtonGroup* groupOf(TRadioGroup* g) {
    return g->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
}

// Radio groups and lists count their items. Every other kind counts as two values (off and on),
// and rangeOf and TwoValued build on that.
int itemCount(const Control& c) {
    if (auto* g = qobject_cast<TRadioGroup*>(c.widget))
        return g->Count();
    if (auto* b = qobject_cast<QComboBox*>(c.widget))
        return b->count();
    return 2;
}

// The centre of what a press must hit: a knob's round face, a fader's or
// slider's handle.
QPoint faceCentre(QWidget* w) {
    // A fader is pressed at half its width and 21 px below HandleY, so the press lands on the
    // handle wherever it sits.
    if (auto* f = qobject_cast<TFader*>(w))
        return QPoint(f->width() / 2, f->HandleY() + 21);
    if (auto* s = qobject_cast<QSlider*>(w)) {
        // The style option is filled by hand from the slider's state, so the handle rectangle
        // follows the current style, orientation and value.
        QStyleOptionSlider opt;
        opt.initFrom(s);
        opt.orientation = s->orientation();
        opt.minimum = s->minimum();
        opt.maximum = s->maximum();
        opt.sliderPosition = s->sliderPosition();
        opt.sliderValue = s->value();
        opt.singleStep = s->singleStep();
        opt.pageStep = s->pageStep();
        // Qt draws a vertical slider with its minimum at the bottom, so upsideDown is flipped for
        // vertical sliders.
        opt.upsideDown = s->invertedAppearance() != (s->orientation() == Qt::Vertical);
        opt.tickPosition = s->tickPosition();
        opt.tickInterval = s->tickInterval();
        opt.subControls = QStyle::SC_SliderHandle;
        return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
    }
    if (qobject_cast<TLabeledKnob*>(w))
        return QPoint(19, 17);  // face (4,2)-(35,33)
    // Any other widget, e.g. a crosspoint knob, is pressed at its centre.
    return QPoint(w->width() / 2, w->height() / 2);
}

// Where a click on a check box or radio button lands on it: the middle of
// what the style counts as clickable.
QPoint clickPoint(QAbstractButton* b) {
    // The style is asked for the indicator's rectangle with the button's text set, since the text
    // takes part in the layout. An invalid rectangle, or any other kind of button, falls back to
    // the centre of the whole button.
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const bool radio = qobject_cast<QRadioButton*>(b) != nullptr;
    if (radio || qobject_cast<QCheckBox*>(b)) {
        const QRect r =
            b->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, b);
        if (r.isValid())
            return r.center();
    }
    return b->rect().center();
}

// Every click of the driver goes through here: a left press and release at P, in W's own
// coordinates.
void clickAt(QWidget* w, QPoint p) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, p);
}

// Reads a text with the panel's own parser (qc::ParseTypedValue), so a candidate text is judged by
// what the box will make of it; NaN when the parser refuses it.
double parsed(const QString& s) {
    double v = kNaN;
    return qc::ParseTypedValue(s, &v) ? v : kNaN;
}

// S without trailing zeros after its decimal point.
QString trimmed(QString s) {
    // Zeros are trimmed only after a point: "2.500" becomes "2.5", "3.000" becomes "3", and
    // "-0.000" becomes "-0" and then "0". "100" has no point and keeps its zeros.
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

// The value box of a knob or fader; null for the rest.
QLineEdit* valueBox(QWidget* w) {
    // Only TLabeledKnob and TFader have a value box. A crosspoint knob gets null here, so Set
    // never types into one.
    if (auto* k = qobject_cast<TLabeledKnob*>(w))
        return k->ValueBox();
    if (auto* f = qobject_cast<TFader*>(w))
        return f->ValueBox();
    return nullptr;
}

// The two ends of a control's travel, as doubles.
struct Range {
    double lo, hi;
};
Range rangeOf(const Control& c) {
    QWidget* w = c.widget;
    // A qc::KnobControl reports its own min and max. Spin boxes are read through their minimum and
    // maximum properties, which QSpinBox and QDoubleSpinBox both have. Item kinds get 0..count-1,
    // with at least 0..1, so a one-item list spans 0..1 like a two-item one.
    if (auto* k = qobject_cast<qc::KnobControl*>(w))
        return {k->GetMin(), k->GetMax()};
    if (auto* f = qobject_cast<TFader*>(w))
        return {double(f->GetMin()), double(f->GetMax())};
    if (auto* s = qobject_cast<QAbstractSlider*>(w))
        return {double(s->minimum()), double(s->maximum())};
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        return {s->property("minimum").toDouble(), s->property("maximum").toDouble()};
    return {0, double(std::max(1, itemCount(c) - 1))};
}

// Inside a knob's or fader's range, typed: about a third of its travel
// (the knob's own scale), in thousandths (a read-back shows no finer), as a
// box takes it (at most 5 characters, with an m or k suffix where that keeps
// more digits; whole where the knob allows no decimals), its last digit
// neither 0 nor 5.
struct Inside {
    double value;
    QString text;
};
Inside insideTyped(const Control& c) {
    // v starts at 37 % of the range, or at the knob's own scale point for a KnobControl, and is
    // rounded to thousandths or to a whole number. On a straight scale from -20 to 20 with
    // decimals allowed, this gives -5.2, which is typed as "-5.2".
    const Range r = rangeOf(c);
    double v = r.lo + kInsideFraction * (r.hi - r.lo);
    if (auto* k = qobject_cast<qc::KnobControl*>(c.widget))
        v = k->CalculateActualPos(kInsideFraction);
    bool whole = false;
    if (auto* k = qobject_cast<TLabeledKnob*>(c.widget))
        whole = !k->GetAllowDecimals();
    if (auto* f = qobject_cast<TFader*>(c.widget))
        whole = !f->GetAllowDecimals();
    v = whole ? std::nearbyint(v) : std::round(v * 1000) / 1000;
    // Strictly inside: a candidate equal to min or max is refused, and where decimals are not
    // allowed so is any fraction.
    auto inRange = [&](double p) { return p > r.lo && p < r.hi && (!whole || p == std::nearbyint(p)); };
    QString best;
    double bestErr = HUGE_VAL;
    // Tries every decimal count from 0 to 4, each with no suffix, k or m. A text longer than 5
    // characters or outside the range is dropped. The closest candidate wins, and a shorter text
    // wins a near-tie within 1e-12. For v = 1234.567: "1234.6" is too long, "1.23k" is off by
    // 4.567, and "1235" wins, off by 0.433.
    for (int dec = 0; dec <= 4; ++dec)
        for (const char* suffix : {"", "k", "m"}) {
            const double scale = suffix[0] == 'k' ? 1000 : suffix[0] == 'm' ? 0.001 : 1;
            const QString s = trimmed(QString::number(v / scale, 'f', dec)) + QLatin1String(suffix);
            const double p = parsed(s);
            if (s.size() > 5 || !inRange(p))
                continue;
            const double err = std::fabs(p - v);
            if (err < bestErr - 1e-12 || (err <= bestErr + 1e-12 && s.size() < best.size())) {
                best = s;
                bestErr = err;
            }
        }
    // Not a round number: a last digit of 0 or 5 becomes 3.
    int last = int(best.size()) - 1;
    // Suffix letters are skipped to find the last digit: "1235" becomes "1233" and "2.5k" becomes
    // "2.3k", each only if the nudged value is still strictly inside.
    while (last >= 0 && !best[last].isDigit())
        --last;
    if (last >= 0 && (best[last] == QLatin1Char('0') || best[last] == QLatin1Char('5'))) {
        QString nudged = best;
        nudged[last] = QLatin1Char('3');
        if (inRange(parsed(nudged)))
            best = nudged;
    }
    // The value is parsed again from the final text, so value and text always agree. When no
    // candidate fitted, the value is NaN and the text may be empty; TargetValue passes that NaN
    // on, and Set then reports that there is no inside value.
    const double typed = parsed(best);
    if (best.isEmpty() || !inRange(typed))
        return {kNaN, best};
    return {typed, best};
}

// What the control's drag gives at percentage P of its travel (a knob's
// drag moves in whole percents).
double knobAt(qc::KnobControl* k, int percent) {
    // Converts the percentage through the knob's own CalculateActualPos, so the value follows the
    // knob's scale and matches what a drag of that many percent gives.
    return k->CalculateActualPos(percent / 100.0);
}

// Same loop as the tests' waitUntil, timed with QElapsedTimer: events are served for up to 5 ms,
// then the thread sleeps 1 ms; false once LIMIT has passed.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Gives the class name, the object name if there is one, and a quoted text. For a QMessageBox the
// quoted text is its message, not its title.
QString describeWindow(QWidget* w) {
    QString text = w->windowTitle();
    if (auto* m = qobject_cast<QMessageBox*>(w))
        text = m->text();
    const QString name = w->objectName().isEmpty() ? QString() : QStringLiteral(" ") + w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + name + QStringLiteral(" \"") + text +
           QStringLiteral("\"");
}

void closeWindow(QWidget* w) {
    // The close is queued, not done at once. poll runs from a timer, possibly inside the window's
    // own modal loop, so the queued call ends that loop from its own event processing. Dialogs are
    // rejected with done(Rejected), so their exec returns Rejected.
    if (auto* d = qobject_cast<QDialog*>(w))
        QMetaObject::invokeMethod(
            d, [d] { d->done(QDialog::Rejected); }, Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(
            w, [w] { w->close(); }, Qt::QueuedConnection);
}

// A knob's press-move-release: from the face centre by DY pixels (negative:
// up, towards the maximum), in steps.
void dragKnob(QWidget* k, int dy) {
    // Moves in 20-pixel steps, then once more to exactly DY, and releases there. For DY = -45 the
    // mouse moves to -20, then -40, then -45.
    const QPoint c = faceCentre(k);
    QTest::mousePress(k, Qt::LeftButton, Qt::NoModifier, c);
    const int step = dy < 0 ? -20 : 20;
    int at = 0;
    while (std::abs(at + step) <= std::abs(dy)) {
        at += step;
        QTest::mouseMove(k, c + QPoint(0, at));
    }
    if (at != dy)
        QTest::mouseMove(k, c + QPoint(0, dy));
    QTest::mouseRelease(k, Qt::LeftButton, Qt::NoModifier, c + QPoint(0, dy));
}

// A fader's handle dragged by DY pixels (negative: up).
void dragFader(TFader* f, int dy) {
    // The same stepping as dragKnob, starting from the handle's press point.
    const QPoint c = faceCentre(f);
    QTest::mousePress(f, Qt::LeftButton, Qt::NoModifier, c);
    const int step = dy < 0 ? -20 : 20;
    int at = 0;
    while (std::abs(at + step) <= std::abs(dy)) {
        at += step;
        QTest::mouseMove(f, c + QPoint(0, at));
    }
    if (at != dy)
        QTest::mouseMove(f, c + QPoint(0, dy));
    QTest::mouseRelease(f, Qt::LeftButton, Qt::NoModifier, c + QPoint(0, dy));
}

// Click into BOX, select all, type TEXT; false (and why) when the box does
// not hold TEXT afterwards.
bool typeText(QLineEdit* box, const QString& text, QString* why) {
    // Ctrl+A selects what the box holds, so the typed text replaces it. No Enter is sent, so the
    // caller chooses how to commit: Return, Tab, or nothing. Comparing the text afterwards catches
    // keys the box refused, for instance through a validator or a maximum length.
    clickAt(box, box->rect().center());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    if (box->text() != text) {
        if (why)
            *why = QStringLiteral("its box holds \"%1\" after \"%2\" was typed").arg(box->text(), text);
        return false;
    }
    return true;
}

// The dialog an entry opened: TEXT typed into its line edit, then OK.
// False when W is no such dialog.
bool fillEntryDialog(QWidget* w, const QString& text, QString* why) {
    // The dialog's first QLineEdit gets the text. OK is the last child button that is the default
    // or reads "OK"; with none, Return is pressed in the edit. True is returned even when the edit
    // shows a different text (only WHY says so), so the watch treats the dialog as handled.
    auto* d = qobject_cast<QDialog*>(w);
    auto* edit = d ? d->findChild<QLineEdit*>() : nullptr;
    if (!edit)
        return false;
    QPushButton* ok = nullptr;
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->isDefault() || b->text().remove(QLatin1Char('&')) == QLatin1String("OK"))
            ok = b;
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Delete after select-all clears the edit, so no old text is left beside the new text.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    if (edit->text() != text && why)
        *why = QStringLiteral("its dialog holds \"%1\" after \"%2\" was typed").arg(edit->text(), text);
    if (ok)
        clickAt(ok, ok->rect().center());
    else
        QTest::keyClick(edit, Qt::Key_Return);
    return true;
}

Outcome setEntry(const Control& c, Target t) {
    // Set hands entries here once the page, enabled and visible checks have passed. An entry's
    // value is judged by its label text, not by a number. The status stays at Outcome's default
    // unless the label ends up showing exactly the target text.
    Outcome o;
    const QString text = TargetText(c, t);
    if (ShownText(c) == text) {
        o.status = Outcome::Already;
        o.shown = Shown(c);
        return o;
    }
    o.input = QStringLiteral("click, \"%1\" typed, OK").arg(text);
    QString why;
    bool filled = false;
    {
        // filled makes the chooser take only the first dialog it can fill; every later window is
        // recorded and closed. The watch's scope ends before the label is read, so its
        // destructor's last poll and event round have run.
        WindowWatch watch([&](QWidget* w) {
            if (filled)
                return false;
            filled = fillEntryDialog(w, text, &why);
            return filled;
        });
        clickAt(c.widget, c.widget->rect().center());
        serve();
        o.windows = watch.Opened();
    }
    serve();
    o.shown = Shown(c);
    // Nothing filled means the click opened no window with a line edit, which is reported as such.
    if (!filled)
        why = QStringLiteral("no entry dialog opened");
    if (!why.isEmpty()) {
        o.why = why;
        return o;
    }
    if (ShownText(c) == text) {
        o.status = Outcome::Set;
        return o;
    }
    o.why = QStringLiteral("shows %1 after %2").arg(o.shown, o.input);
    return o;
}

}  // namespace

// ---- controls -------------------------------------------------------------

const char* KindName(Kind k) {
    // The names used for kinds in messages and case names.
    switch (k) {
        case Kind::LabeledKnob:
            return "knob";
        case Kind::ControlKnob:
            return "crosspoint knob";
        case Kind::Fader:
            return "fader";
        case Kind::Button:
            return "button";
        case Kind::Radio:
            return "radio group";
        case Kind::Combo:
            return "list";
        case Kind::Check:
            return "check box";
        case Kind::Slider:
            return "slider";
        case Kind::Spin:
            return "spin box";
        case Kind::Entry:
            return "entry";
    }
    return "?";
}

// The name used in messages such as "no inside value to set it to".
const char* TargetName(Target t) {
    switch (t) {
        case Target::Min:
            return "min";
        case Target::Max:
            return "max";
        case Target::Inside:
            return "inside";
    }
    return "?";
}

// The name, followed by the tab path in parentheses when there is one, e.g. "gain (Inputs / Band
// 2)".
QString Control::Label() const {
    return where.isEmpty() ? name : name + QStringLiteral(" (") + where + QStringLiteral(")");
}

// Buttons and check boxes are always two-valued, radio groups and lists when they have at most two
// items, and every other kind never, not even a slider ranging 0..1.
bool Control::TwoValued() const {
    switch (kind) {
        case Kind::Button:
        case Kind::Check:
            return true;
        case Kind::Radio:
        case Kind::Combo:
            return itemCount(*this) <= 2;
        default:
            return false;
    }
}

std::vector<Control> UserControls(QWidget* panel, const QStringList& skip, const std::vector<EntrySpec>& entries) {
    // Collects the value controls in findChildren order. Controls hidden by the panel, the meters
    // check box and names matching a SKIP wildcard are left out. The list is then stably sorted by
    // tab page, and each Control's index is its place in the sorted list.
    std::vector<QRegularExpression> skips;
    for (const QString& s : skip)
        skips.emplace_back(QRegularExpression::wildcardToRegularExpression(s));
    auto* base = qobject_cast<TPanelBase*>(panel);
    QWidget* meters = base ? static_cast<QWidget*>(base->cb_MetersEnabled) : nullptr;
    std::vector<Control> out;
    QHash<QString, int> seen;
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        std::optional<Kind> k = kindOf(w);
        const EntrySpec* entry = nullptr;
        QLabel* label = nullptr;
        // A push button becomes an entry when its name starts with a spec's button name and a
        // label named from that spec's label plus the same suffix exists. For spec button
        // "btn_Name", a button "btn_Name3" needs a label ending "Name3". The first spec whose
        // prefix matches decides, whether or not its label is found.
        if (!k && qobject_cast<QPushButton*>(w))
            for (const EntrySpec& e : entries)
                if (w->objectName().startsWith(e.button)) {
                    const QString suffix = w->objectName().mid(e.button.size());
                    label = panel->findChild<QLabel*>(e.label + suffix);
                    if (label) {
                        entry = &e;
                        k = Kind::Entry;
                    }
                    break;
                }
        // cb_MetersEnabled is left out even though it is a check box.
        if (!k || w == meters || hiddenByPanel(w, panel))
            continue;
        QString name = w->objectName();
        // An unnamed widget is named by its class and its nearest named ancestor, e.g. "QCheckBox
        // in grp_Routing".
        if (name.isEmpty()) {
            const QWidget* p = w->parentWidget();
            while (p && p->objectName().isEmpty() && p != panel)
                p = p->parentWidget();
            name = QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" in ") +
                   (p ? p->objectName() : QString());
        }
        // Skip patterns are matched before any "#n" is added, so a pattern naming an unnamed
        // widget's made-up name covers all its duplicates.
        if (std::any_of(skips.begin(), skips.end(),
                        [&](const QRegularExpression& r) { return r.match(name).hasMatch(); }))
            continue;
        // Repeated names become unique: the first keeps the bare name, the second gets "#2", the
        // third "#3".
        const int n = ++seen[name];
        if (n > 1)
            name += QStringLiteral("#%1").arg(n);
        Control c;
        c.widget = w;
        c.kind = *k;
        c.name = name;
        c.where = whereOf(w);
        if (entry) {
            c.label = label;
            c.entry = *entry;
        }
        out.push_back(c);
    }
    // Page by page in tab order, each page in the panel's own order.
    auto pageKey = [](const Control& c) {
        // The key is the list of tab indexes from the outer page inward, and vectors compare
        // lexicographically. A control on no page ({}) comes before any page, {0} before {0,1},
        // and {0,1} before {1}. The stable sort keeps findChildren order within a page.
        std::vector<int> k;
        for (const PageStep& s : pagesOf(c.widget))
            k.push_back(s.index);
        return k;
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const Control& a, const Control& b) { return pageKey(a) < pageKey(b); });
    // TargetValue and TargetText use this index to give each entry values of its own.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].index = static_cast<int>(i);
    return out;
}

void Activate(QWidget* w) {
    // Shows, raises and activates the top-level window, then waits up to 2 s for it to become
    // active, so key clicks reach its focus widget. The wait's result is not used.
    QWidget* top = w->window();
    if (!top->isVisible())
        top->show();
    top->raise();
    top->activateWindow();
    QApplication::setActiveWindow(top);
    waitFor([top] { return top->isActiveWindow(); }, std::chrono::milliseconds(2000));
}

bool ShowPageOf(QWidget* w, QString* why) {
    // Works from the outer tab inward. Each tab must be visible, enabled, and within the visible
    // part of its tab bar; a tab that is not current is clicked like a user would, and its page
    // must then be current. The first failing step sets WHY and returns false. A widget on no tab
    // page returns true at once.
    for (const PageStep& s : pagesOf(w)) {
        const QString tab = tabText(s.tabs, s.index);
        if (!s.tabs->isTabVisible(s.index)) {
            if (why)
                *why = QStringLiteral("its tab \"%1\" is hidden").arg(tab);
            return false;
        }
        if (!s.tabs->isTabEnabled(s.index) || !s.tabs->isEnabled()) {
            if (why)
                *why = QStringLiteral("its tab \"%1\" is disabled").arg(tab);
            return false;
        }
        if (s.tabs->currentIndex() == s.index)
            continue;
        QTabBar* bar = s.tabs->tabBar();
        const QRect r = bar->tabRect(s.index);
        if (!bar->isVisible() || !r.isValid() || !bar->rect().contains(r.center())) {
            if (why)
                *why = QStringLiteral("its tab \"%1\" is out of sight").arg(tab);
            return false;
        }
        clickAt(bar, r.center());
        serve();
        if (s.tabs->currentIndex() != s.index) {
            if (why)
                *why = QStringLiteral("a click on its tab \"%1\" did not make the page current").arg(tab);
            return false;
        }
    }
    return true;
}

double TargetValue(const Control& c, Target t) {
    // Knob and fader ends are their range ends, and their inside value is the one insideTyped can
    // type. A crosspoint knob's inside value is what a drag to 37 % gives.
    const Range r = rangeOf(c);
    switch (c.kind) {
        case Kind::LabeledKnob:
        case Kind::Fader:
            return t == Target::Min ? r.lo : t == Target::Max ? r.hi : insideTyped(c).value;
        case Kind::ControlKnob:
            return t == Target::Min ? r.lo
                   : t == Target::Max
                       ? r.hi
                       : knobAt(static_cast<qc::KnobControl*>(c.widget.data()), int(kInsideFraction * 100));
        case Kind::Slider:
        case Kind::Spin: {
            if (t != Target::Inside)
                return t == Target::Min ? r.lo : r.hi;
            // Sliders and spin boxes take whole steps from the minimum, at least one. For 0..127
            // with step 1 this gives round(46.99) = 47. For 0..10 with step 5, round(0.74) = 1
            // step, so 5. A step that is not positive is taken as 1.
            double step = 1;
            if (auto* s = qobject_cast<QAbstractSlider*>(c.widget))
                step = s->singleStep();
            else if (c.widget)
                step = c.widget->property("singleStep").toDouble();
            if (!(step > 0))
                step = 1;
            return r.lo + std::max(1.0, std::round(kInsideFraction * (r.hi - r.lo) / step)) * step;
        }
        case Kind::Button:
        case Kind::Check:
            return t == Target::Min ? 0 : 1;
        case Kind::Radio:
        case Kind::Combo: {
            // Min is item 0 and Max the last item. Inside is the middle item, n/2, so 2 of 5
            // items. With two items or fewer, inside is the same as max.
            const int n = itemCount(c);
            if (t == Target::Min)
                return 0;
            if (t == Target::Max || n <= 2)
                return n - 1;
            return n / 2;
        }
        case Kind::Entry:
            // A text entry has no number, so NaN.
            if (!c.entry.number)
                return kNaN;
            if (t != Target::Inside)
                return t == Target::Min ? c.entry.lo : c.entry.hi;
            // Inside, and not the same for two entries.
            return c.entry.lo + std::round(kInsideFraction * (c.entry.hi - c.entry.lo)) + 37 * c.index;
    }
    return kNaN;
}

QString TargetText(const Control& c, Target t) {
    // Only entries have a target text. A numeric entry's text is its TargetValue without decimals.
    if (c.kind != Kind::Entry)
        return QString();
    if (c.entry.number)
        return QString::number(TargetValue(c, t), 'f', 0);
    // Text targets come from the control's index. Min is one letter, e.g. 'B' for index 1 or 27.
    // Max fills the full maxLength. Inside reads "Hall <index>".
    const int n = c.index;
    switch (t) {
        case Target::Min:
            return QString(QChar(QLatin1Char(char('A' + n % 26))));
        case Target::Max: {
            QString s = QStringLiteral("Zone %1 ").arg(n, 2, 10, QLatin1Char('0'));
            // For index 3 and maxLength 12: "Zone 03 " has 8 characters, and 'd', 'e', 'f', 'g'
            // fill it to "Zone 03 defg". With maxLength of 8 or less nothing is added, and left()
            // cuts the prefix down.
            for (int i = 0; s.size() < c.entry.maxLength; ++i)
                s += QChar(QLatin1Char(char('a' + (n + i) % 26)));
            return s.left(c.entry.maxLength);
        }
        case Target::Inside:
            return QStringLiteral("Hall %1").arg(n);
    }
    return QString();
}

double ShownValue(const Control& c) {
    // A knob's or fader's position, 1/0 for buttons and check boxes, the item index for radio
    // groups and lists, the value of a slider or spin box, and an entry label's text read as a
    // number. NaN for a text entry, a widget that is gone, or any other widget.
    QWidget* w = c.widget;
    if (!w)
        return kNaN;
    if (c.kind == Kind::Entry) {
        bool ok = false;
        const double v = c.label ? c.label->text().toDouble(&ok) : kNaN;
        return ok ? v : kNaN;
    }
    if (auto* k = qobject_cast<qc::KnobControl*>(w))
        return k->GetKnobPosition();
    if (auto* f = qobject_cast<TFader*>(w))
        return f->GetFaderPosition();
    if (auto* b = qobject_cast<TControlButton*>(w))
        return b->GetBtnActive() ? 1 : 0;
    if (auto* g = qobject_cast<TRadioGroup*>(w))
        return g->ItemIndex();
    if (auto* b = qobject_cast<QComboBox*>(w))
        return b->currentIndex();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->isChecked() ? 1 : 0;
    if (auto* s = qobject_cast<QAbstractSlider*>(w))
        return s->value();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        return s->property("value").toDouble();
    return kNaN;
}

QString Shown(const Control& c) {
    // Readable form for messages: a knob or fader adds its box text in brackets, e.g. "-5.2
    // [-5.2]"; buttons read on/off; groups and lists add the item's text to its index.
    QWidget* w = c.widget;
    if (!w)
        return QStringLiteral("(gone)");
    if (c.kind == Kind::Entry)
        return c.label ? QStringLiteral("\"") + c.label->text() + QStringLiteral("\"") : QStringLiteral("(no label)");
    const double v = ShownValue(c);
    if (QLineEdit* box = valueBox(w))
        return number(v) + QStringLiteral(" [") + box->text() + QStringLiteral("]");
    switch (c.kind) {
        case Kind::Button:
        case Kind::Check:
            return v != 0 ? QStringLiteral("on") : QStringLiteral("off");
        case Kind::Radio: {
            auto* g = static_cast<TRadioGroup*>(w);
            QAbstractButton* b = groupOf(g) ? groupOf(g)->button(g->ItemIndex()) : nullptr;
            return number(v) + (b ? QStringLiteral(" ") + b->text() : QString());
        }
        case Kind::Combo:
            return number(v) + QStringLiteral(" ") + static_cast<QComboBox*>(w)->currentText();
        default:
            return number(v);
    }
}

QString ShownText(const Control& c) {
    // What a user reads: an entry's label, or a knob's or fader's value box, else the Shown form.
    // setEntry compares this with TargetText.
    if (c.kind == Kind::Entry)
        return c.label ? c.label->text() : QString();
    if (QLineEdit* box = c.widget ? valueBox(c.widget) : nullptr)
        return box->text();
    return Shown(c);
}

Outcome Set(const Control& c, Target t, Path path) {
    // Checks are made in this order: control gone, tab page reachable, enabled, visible. Only the
    // later three give Skipped; a gone control keeps the default status with a reason. A control
    // already showing the target returns Already, before any input is made.
    Outcome o;
    QWidget* w = c.widget;
    if (!w) {
        o.why = QStringLiteral("the control is gone");
        return o;
    }
    QString why;
    if (!ShowPageOf(w, &why)) {
        o.status = Outcome::Skipped;
        o.why = why;
        return o;
    }
    if (!w->isEnabled()) {
        o.status = Outcome::Skipped;
        o.why = QStringLiteral("disabled");
        return o;
    }
    if (!w->isVisible()) {
        o.status = Outcome::Skipped;
        o.why = QStringLiteral("not shown on its page");
        return o;
    }
    if (c.kind == Kind::Entry)
        return setEntry(c, t);
    const double target = TargetValue(c, t);
    if (std::isnan(target)) {
        o.why = QStringLiteral("no %1 value to set it to").arg(QLatin1String(TargetName(t)));
        return o;
    }
    if (same(ShownValue(c), target)) {
        o.status = Outcome::Already;
        o.shown = Shown(c);
        return o;
    }
    // Typing needs a value box. With Path::Typed it is always used; with Path::Auto only for an
    // inside value on a knob or fader, so under Auto the ends are dragged.
    const bool typed = valueBox(w) && (path == Path::Typed ||
                                       (path == Path::Auto && t == Target::Inside && c.kind != Kind::ControlKnob));
    bool inputOk = true;
    {
        WindowWatch watch;
        switch (c.kind) {
            case Kind::LabeledKnob:
            case Kind::Fader: {
                if (typed) {
                    // An end is typed as TypedText's shortest text that reads back exactly as the
                    // end. When there is none, a far value past that end is typed instead, as the
                    // existing note says.
                    QString text = t == Target::Inside ? insideTyped(c).text : TypedText(target);
                    if (text.isEmpty())  // the end has no text of five characters: past it, taken as the end
                        text = t == Target::Max ? QStringLiteral("99M") : QStringLiteral("-99M");
                    o.input = QStringLiteral("typed \"%1\"").arg(text);
                    inputOk = typeText(valueBox(w), text, &why);
                    // Return is pressed even when typeText failed. Failure is reported only after
                    // the control has been read back.
                    QTest::keyClick(valueBox(w), Qt::Key_Return);
                } else if (t == Target::Inside) {
                    o.why = QStringLiteral("a value inside is typed, not dragged");
                    return o;
                } else {
                    // Ends are dragged 400 px, up for max and down for min. The result is judged
                    // afterwards from what the control shows.
                    const int dy = t == Target::Max ? -400 : 400;
                    o.input = t == Target::Max ? QStringLiteral("drag up") : QStringLiteral("drag down");
                    if (auto* f = qobject_cast<TFader*>(w))
                        dragFader(f, dy);
                    else
                        dragKnob(w, dy);
                }
                break;
            }
            case Kind::ControlKnob: {
                if (t == Target::Inside) {
                    // From the floor up by the pixels that give the percentage.
                    dragKnob(w, 400);
                    const int p = int(kInsideFraction * 100);
                    int d = 1;
                    while (qc::KnobModel::DragSteps(d) < p)
                        ++d;
                    dragKnob(w, -d);
                    o.input = QStringLiteral("drag down, then up %1 px").arg(d);
                } else {
                    dragKnob(w, t == Target::Max ? -400 : 400);
                    o.input = t == Target::Max ? QStringLiteral("drag up") : QStringLiteral("drag down");
                }
                break;
            }
            case Kind::Button:
                // One click: a target equal to what the button shows has already returned Already,
                // so the click is the move to the other value.
                o.input = QStringLiteral("click");
                clickAt(w, w->rect().center());
                break;
            case Kind::Check: {
                o.input = QStringLiteral("click");
                auto* b = static_cast<QAbstractButton*>(w);
                clickAt(b, clickPoint(b));
                break;
            }
            case Kind::Radio: {
                auto* g = static_cast<TRadioGroup*>(w);
                // The item is found by its button id, which is the target index. A missing item
                // fails; a disabled or hidden one gives Skipped.
                QAbstractButton* b = groupOf(g) ? groupOf(g)->button(int(target)) : nullptr;
                if (!b) {
                    o.why = QStringLiteral("has no item %1").arg(target);
                    return o;
                }
                if (!b->isEnabled() || !b->isVisible()) {
                    o.status = Outcome::Skipped;
                    o.why = QStringLiteral("its item \"%1\" is disabled").arg(b->text());
                    return o;
                }
                o.input = QStringLiteral("click on \"%1\"").arg(b->text());
                clickAt(b, clickPoint(b));
                break;
            }
            case Kind::Combo: {
                // With focus on the list, Home goes to item 0, End to the last, and Down is
                // pressed target times for inside, e.g. for 5 items: Home, Down x2.
                w->setFocus(Qt::TabFocusReason);
                QTest::keyClick(w, Qt::Key_Home);
                o.input = QStringLiteral("Home");
                if (t == Target::Max) {
                    QTest::keyClick(w, Qt::Key_End);
                    o.input += QStringLiteral(", End");
                } else if (t == Target::Inside) {
                    for (int i = 0; i < int(target); ++i)
                        QTest::keyClick(w, Qt::Key_Down);
                    o.input += QStringLiteral(", Down x%1").arg(int(target));
                }
                break;
            }
            case Kind::Slider: {
                // Home or End first. For inside, Up is then pressed from the minimum until the
                // value reaches the target, capped at 1000 presses.
                auto* s = static_cast<QAbstractSlider*>(w);
                w->setFocus(Qt::TabFocusReason);
                QTest::keyClick(w, t == Target::Max ? Qt::Key_End : Qt::Key_Home);
                o.input = t == Target::Max ? QStringLiteral("End") : QStringLiteral("Home");
                if (t == Target::Inside) {
                    int n = 0;
                    while (s->value() < target && n++ < 1000)
                        QTest::keyClick(w, Qt::Key_Up);
                    o.input += QStringLiteral(", Up x%1").arg(n);
                }
                break;
            }
            case Kind::Spin: {
                auto* s = static_cast<QAbstractSpinBox*>(w);
                w->setFocus(Qt::TabFocusReason);
                int n = 0;
                // The direction is chosen once. Presses go on until the box shows the target,
                // until a press changes nothing (an end, or no step), or up to 1000.
                const Qt::Key key = target > ShownValue(c) ? Qt::Key_Up : Qt::Key_Down;
                while (!same(ShownValue(c), target) && n++ < 1000) {
                    const double was = ShownValue(c);
                    QTest::keyClick(s, key);
                    if (same(ShownValue(c), was))
                        break;
                }
                o.input = QStringLiteral("%1 x%2")
                              .arg(key == Qt::Key_Up ? QStringLiteral("Up") : QStringLiteral("Down"))
                              .arg(n);
                break;
            }
            case Kind::Entry:
                break;
        }
        // Events are served while the watch still runs, so any window the input opened is recorded
        // and closed.
        serve();
        o.windows = watch.Opened();
    }
    serve();
    o.shown = Shown(c);
    if (!inputOk) {
        o.status = Outcome::Failed;
        o.why = why;
        return o;
    }
    // The verdict comes from what the control shows after the input, not from the input itself.
    const double now = ShownValue(c);
    if (same(now, target)) {
        o.status = Outcome::Set;
        return o;
    }
    // A button or check box that keeps its value gives NotTaken, told apart from Failed, because a
    // panel may refuse a click there (the mayRefuse rows).
    const bool clicked = c.kind == Kind::Button || c.kind == Kind::Check;
    o.status = clicked ? Outcome::NotTaken : Outcome::Failed;
    o.why = QStringLiteral("shows %1 after %2 (set to %3)").arg(o.shown, o.input, number(target));
    return o;
}

bool PressReleaseFace(QWidget* w, QString* why) {
    // A press and release at the same point, with no move between, after the page is shown. False,
    // with WHY, when the page, the enabled state or visibility stops it.
    if (!ShowPageOf(w, why))
        return false;
    if (!w->isEnabled() || !w->isVisible()) {
        if (why)
            *why = w->isEnabled() ? QStringLiteral("not shown on its page") : QStringLiteral("disabled");
        return false;
    }
    const QPoint c = faceCentre(w);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, c);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, c);
    serve();
    return true;
}

QLineEdit* ValueBox(QWidget* control) {
    // The public form of valueBox; null for a null control.
    return control ? valueBox(control) : nullptr;
}

namespace {
// Press at the face or handle, moves along OFFSETS (each from the press
// point), release at the last.
void pressMoveRelease(QWidget* w, const std::vector<int>& offsets) {
    // OFFSETS are measured from the press point, not from each other. Each leg moves in 20 px
    // steps and ends exactly on its offset. A positive offset moves left on a horizontal slider
    // and down on anything else. For {50, 0} the mouse goes 20, 40, 50, then 30, 10, 0. Whether
    // the page could be shown is not checked.
    ShowPageOf(w);
    auto* s = qobject_cast<QSlider*>(w);
    const bool across = s && s->orientation() == Qt::Horizontal;
    // Where the press was: a fader's handle moves under the mouse.
    const QPoint c = faceCentre(w);
    auto at = [&](int d) { return c + (across ? QPoint(-d, 0) : QPoint(0, d)); };
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, c);
    int now = 0;
    for (int to : offsets) {
        const int step = to < now ? -20 : 20;
        while (std::abs(to - now) > 20) {
            now += step;
            QTest::mouseMove(w, at(now));
        }
        now = to;
        QTest::mouseMove(w, at(now));
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at(now));
    serve();
}
}  // namespace

void DragBy(QWidget* control, int dy) {
    // One leg: released DY pixels from the press point.
    pressMoveRelease(control, {dy});
}

void DragAwayAndBack(QWidget* control, int dy) {
    // Released where the press was, after going DY pixels away.
    pressMoveRelease(control, {dy, 0});
}

bool TypeInto(QLineEdit* box, const QString& text, QString* why) {
    // Opens the box's page first; nothing is committed, so the caller sends Return, Tab or
    // nothing.
    ShowPageOf(box);
    return typeText(box, text, why);
}

void EnterUntouched(QLineEdit* box) {
    // A click into the box and Return with nothing typed: the text the box already holds is
    // committed.
    ShowPageOf(box);
    clickAt(box, box->rect().center());
    QTest::keyClick(box, Qt::Key_Return);
    serve();
}

void PressEnter(QLineEdit* box) {
    // Return goes straight to BOX as it stands, without opening its page or clicking into it.
    QTest::keyClick(box, Qt::Key_Return);
    serve();
}

QString TypedText(double v, int maxLen) {
    // Returns the first text of at most maxLen characters that the parser reads back as exactly v.
    // The plainest text is tried first: no suffix with 0 to 6 decimals, then k, then m. For 150000
    // and maxLen 5, no plain text fits and "150k" is returned, provided the parser reads it back
    // as 150000. Empty for NaN, infinity, or when nothing fits.
    if (!std::isfinite(v))
        return QString();
    // Plain digits first, as a user types them; a suffix only where they do
    // not fit.
    for (const char* suffix : {"", "k", "m"}) {
        const double scale = suffix[0] == 'k' ? 1000 : suffix[0] == 'm' ? 0.001 : 1;
        for (int dec = 0; dec <= 6; ++dec) {
            const QString s = trimmed(QString::number(v / scale, 'f', dec)) + QLatin1String(suffix);
            if (s.size() <= maxLen && parsed(s) == v)
                return s;
        }
    }
    return QString();
}

// ---- windows --------------------------------------------------------------

struct WindowWatch::Impl {
    // The chooser sees each new window first. True means it dealt with the window, which is then
    // neither recorded nor closed.
    std::function<bool(QWidget*)> choose;
    // before holds the windows visible at construction, which are never touched. handled holds
    // every window already dealt with, so each is treated once. QPointers turn null when a window
    // is deleted.
    std::vector<QPointer<QWidget>> before, handled;
    QTimer timer;
    // Points at the owning WindowWatch's list, which Opened() returns.
    QStringList* opened;
    bool known(QWidget* w) const {
        for (const auto& p : before)
            if (p == w)
                return true;
        for (const auto& p : handled)
            if (p == w)
                return true;
        return false;
    }
    void poll() {
        // Tool tips are ignored. A window not yet visible is passed over without being marked, so
        // a later poll can still catch it.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || known(w) || w->windowType() == Qt::ToolTip)
                continue;
            if (choose && choose(w)) {
                handled.emplace_back(w);
                continue;
            }
            handled.emplace_back(w);
            opened->push_back(describeWindow(w));
            closeWindow(w);
        }
    }
};

// Snapshots the windows already shown, then polls every 5 ms. The timer fires only while events
// are served (serve, waitFor, a modal loop), so windows are caught during those.
WindowWatch::WindowWatch(std::function<bool(QWidget*)> choose) : d(new Impl) {
    d->choose = std::move(choose);
    d->opened = &opened_;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            d->before.emplace_back(w);
    d->timer.setInterval(5);
    QObject::connect(&d->timer, &QTimer::timeout, [this] { d->poll(); });
    d->timer.start();
}

WindowWatch::~WindowWatch() {
    // A window shown without a modal loop of its own shows by now.
    QCoreApplication::processEvents();
    // A last poll catches what the timer missed. The event round after it delivers the queued
    // closes that poll posted.
    d->poll();
    QCoreApplication::processEvents();
    delete d;
}

// ---- Save and Load --------------------------------------------------------

QStringList FileRun::Warnings() const {
    // The texts of the recorded Warning and Error boxes, in order.
    QStringList l;
    for (const Dialogs::Request& r : boxes)
        if (r.kind == Dialogs::Kind::Warning || r.kind == Dialogs::Kind::Error)
            l << r.text;
    return l;
}

QString FileRun::Last() const {
    // The text of the last recorded box; empty when none was recorded.
    return boxes.empty() ? QString() : boxes.back().text;
}

namespace {

FileRun runFile(TPanelBase* panel, QPushButton* button, const QString& path, bool load) {
    FileRun run;
    // A button that is missing, hidden or disabled gives an empty run with clicked false.
    if (!button || !button->isVisible() || !button->isEnabled())
        return run;
    Dialogs::Recorder rec;
    // File requests are answered with PATH. When loading, the "Loading a configuration" question
    // is answered Yes. Every other request gets No.
    rec.onRequest = [&rec, &path, load](const Dialogs::Request& r) {
        if (r.kind == Dialogs::Kind::SaveFile || r.kind == Dialogs::Kind::OpenFile)
            rec.AnswerText(path);
        else if (load && r.text.startsWith(QStringLiteral("Loading a configuration")))
            rec.Answer(Dialogs::Yes);
        else
            rec.Answer(Dialogs::No);  // a further question: no; a box with OK only: its OK
    };
    {
        // The selection window ("File"); any other window is recorded and closed.
        bool chosen = false;
        // The selection window is the first visible dialog with a visible, enabled btn_File. Its
        // click is queued, so it runs from the dialog's own event loop rather than from inside
        // poll.
        WindowWatch watch([&chosen, &run](QWidget* w) {
            auto* file = w->findChild<QPushButton*>(QStringLiteral("btn_File"));
            if (chosen || !qobject_cast<QDialog*>(w) || !file || !file->isVisible() || !file->isEnabled())
                return false;
            chosen = true;
            run.selectionSeen = true;
            QMetaObject::invokeMethod(
                file, [file] { clickAt(file, file->rect().center()); }, Qt::QueuedConnection);
            return true;
        });
        run.clicked = true;
        clickAt(button, button->rect().center());
        serve();
        run.windows = watch.Opened();
    }
    // The requests are read after the watch's destructor has served the queued events.
    run.boxes = rec.Requests();
    (void)panel;
    return run;
}

}  // namespace

FileRun SaveToFile(TPanelBase* panel, const QString& path) {
    // The old file is removed first, so a file found after the run was written by this save.
    QFile::remove(path);
    return runFile(panel, panel->btn_SaveFile, path, false);
}

FileRun LoadFromFile(TPanelBase* panel, const QString& path) {
    // Load goes through the same run, answering the load question Yes.
    return runFile(panel, panel->btn_LoadFile, path, true);
}

// ---- keys -----------------------------------------------------------------

std::vector<std::string> Live::SetsSinceClear() const {
    // Counts the journal entries of pdu type 0xA3 sent to one of this Live's addresses. Each
    // varbind becomes "<address> <object>", in journal order, with duplicates kept. Without an
    // agent the list is empty.
    std::vector<std::string> out;
    if (!agent)
        return out;
    for (const cnsim::JournalEntry& e : agent->journal()) {
        if (e.pduType != 0xA3 || std::find(addresses.begin(), addresses.end(), e.unitAddress) == addresses.end())
            continue;
        for (const auto& vb : e.varbinds)
            out.push_back(e.unitAddress + " " + vb.first);
    }
    return out;
}

void Live::Clear() const {
    // Does nothing without an agent.
    if (agent)
        agent->clearJournal();
}

namespace {

// The knob or fader whose value box BOX is; null for a plain line edit.
QWidget* ownerOf(QLineEdit* box) {
    // A knob or fader counts as owner only when the box is its own ValueBox and a direct child.
    QWidget* p = box->parentWidget();
    if (auto* k = qobject_cast<TLabeledKnob*>(p); k && k->ValueBox() == box)
        return k;
    if (auto* f = qobject_cast<TFader*>(p); f && f->ValueBox() == box)
        return f;
    return nullptr;
}

QString boxName(QLineEdit* box, QWidget* panel) {
    // A value box is named after its knob or fader, e.g. "gain value box (Inputs)". A plain box is
    // named by its own name, or by its nearest named ancestor.
    QWidget* owner = ownerOf(box);
    QWidget* named = owner ? owner : box;
    QString name = named->objectName();
    if (name.isEmpty())
        for (QWidget* p = box->parentWidget(); p && p != panel; p = p->parentWidget())
            if (!p->objectName().isEmpty()) {
                name = QStringLiteral("line edit in ") + p->objectName();
                break;
            }
    if (owner)
        name += QStringLiteral(" value box");
    const QString where = whereOf(box);
    return where.isEmpty() ? name : name + QStringLiteral(" (") + where + QStringLiteral(")");
}

QStringList sorted(std::vector<std::string> v) {
    // Sorted and without repeats, so messages list the SETs in a fixed order.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    QStringList l;
    for (auto& s : v)
        l << QString::fromStdString(s);
    return l;
}

}  // namespace

KeysRun CheckKeys(TPanelBase* panel, const KeysOptions& options) {
    // Each shown line edit goes through three steps in turn. First, with a live agent, its control
    // is moved once to learn which SETs it may send. Then junk text is abandoned with Esc. Then a
    // valid value is committed with Enter. Anything seen along the way becomes a finding: a new
    // window, a dialog box, the panel closing, a change of modal widget, or unexpected SETs.
    KeysRun run;
    std::vector<QRegularExpression> skips;
    for (const QString& s : options.skip)
        skips.emplace_back(QRegularExpression::wildcardToRegularExpression(s));
    Activate(panel);
    const QList<QLineEdit*> boxes = panel->findChildren<QLineEdit*>();
    for (QLineEdit* le : boxes) {
        // A QPointer, because an earlier step can delete the box.
        QPointer<QLineEdit> box(le);
        if (!box || hiddenByPanel(box, panel))
            continue;
        const QString name = boxName(box, panel);
        QWidget* owner = ownerOf(box);
        const QString objectName = (owner ? owner : static_cast<QWidget*>(box))->objectName();
        if (std::any_of(skips.begin(), skips.end(),
                        [&](const QRegularExpression& r) { return r.match(objectName).hasMatch(); }))
            continue;
        auto find = [&](const QString& key, const QString& message) { run.findings.push_back({name, key, message}); };
        QString why;
        if (!ShowPageOf(box, &why)) {
            run.skipped << name + QStringLiteral(": ") + why;
            continue;
        }
        if (!box->isEnabled() || !box->isVisible()) {
            run.skipped << name + QStringLiteral(": ") +
                               (box->isEnabled() ? QStringLiteral("not shown") : QStringLiteral("disabled"));
            continue;
        }
        // An earlier box may have closed the panel, so it is shown and activated again before this
        // box is checked.
        if (!panel->isVisible()) {  // a box before closed it
            panel->show();
            Activate(panel);
        }
        run.checked << name;
        Control ownerControl;
        // A minimal Control, holding only the widget and kind, is all insideTyped needs.
        if (owner) {
            ownerControl.widget = owner;
            ownerControl.kind = qobject_cast<TFader*>(owner) ? Kind::Fader : Kind::LabeledKnob;
        } else if (options.prepare) {
            options.prepare(box);
            serve();
        }
        // The valid text is, in order of preference: the owner's inside text, the panel's
        // validText, or "-37".
        QString valid =
            owner ? insideTyped(ownerControl).text : (options.validText ? options.validText(box) : QString());
        if (valid.isEmpty())
            valid = QStringLiteral("-37");

        // What this box's control sends: a short drag of the knob or fader,
        // or a value committed by leaving the box with Tab.
        std::vector<std::string> allowed;
        // A knob or fader is dragged 15 or 16 px away from its nearer end. A plain box gets the
        // valid text followed by Tab. The SETs that result are the ones Enter may send later.
        if (options.live.agent) {
            options.live.Clear();
            {
                WindowWatch watch;
                if (auto* f = qobject_cast<TFader*>(owner)) {
                    dragFader(f, f->GetFaderPosition() > (f->GetMin() + f->GetMax()) / 2.0 ? 16 : -16);
                } else if (auto* k = qobject_cast<TLabeledKnob*>(owner)) {
                    dragKnob(k, k->GetFraction() > 0.5 ? 15 : -15);
                } else if (!box->isReadOnly()) {
                    if (typeText(box, valid, nullptr))
                        QTest::keyClick(box, Qt::Key_Tab);
                }
                serve();
                if (!watch.Opened().isEmpty())
                    find(QStringLiteral("-"),
                         QStringLiteral("committing a value opened: ") + watch.Opened().join(QStringLiteral("; ")));
            }
            allowed = options.live.SetsSinceClear();
            // A box that is gone, or a panel that closed, leaves nothing more to check for this
            // box.
            if (!box || !panel->isVisible())
                continue;
        }

        // Esc abandons what was typed.
        {
            // The text before and after focusing are both kept, since focusing may change what the
            // box shows. Either one counts as restored after Esc.
            const QString beforeFocus = box->text();
            clickAt(box, box->rect().center());
            serve();
            const QString focused = box->text();
            // The junk is "4321" unless the box already shows exactly that, so the typed text
            // always differs from it.
            const QString junk = focused == QLatin1String("4321") ? QStringLiteral("1234") : QStringLiteral("4321");
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, junk);
            const QString typed = box->text();
            QWidget* modal = QApplication::activeModalWidget();
            options.live.Clear();
            Dialogs::Recorder rec;
            {
                WindowWatch watch;
                QTest::keyClick(box, Qt::Key_Escape);
                serve();
                if (!watch.Opened().isEmpty())
                    find(QStringLiteral("Esc"), QStringLiteral("opened ") + watch.Opened().join(QStringLiteral("; ")));
            }
            if (!rec.Requests().empty())
                find(QStringLiteral("Esc"), QStringLiteral("showed the box \"%1\"").arg(rec.Requests().front().text));
            if (!panel->isVisible()) {
                find(QStringLiteral("Esc"), QStringLiteral("closed the panel"));
                panel->show();
                Activate(panel);
            } else if (QApplication::activeModalWidget() != modal) {
                find(QStringLiteral("Esc"), QStringLiteral("another window became modal"));
            }
            if (box && box->text() != beforeFocus && box->text() != focused)
                find(QStringLiteral("Esc"),
                     QStringLiteral("left \"%1\" in the box (typed \"%2\"; it held \"%3\" before)")
                         .arg(box->text(), typed, focused));
            if (options.live.agent && !options.live.SetsSinceClear().empty())
                find(QStringLiteral("Esc"),
                     QStringLiteral("sent SETs: ") + sorted(options.live.SetsSinceClear()).join(QStringLiteral(", ")));
        }
        if (!box)
            continue;

        // Enter commits the box and nothing else.
        {
            QString typedWhy;
            // A read-only box is not typed into; it only gets Return.
            const bool typedOk = box->isReadOnly() || typeText(box, valid, &typedWhy);
            if (!typedOk)
                find(QStringLiteral("Enter"), QStringLiteral("a valid value could not be typed: ") + typedWhy);
            QWidget* modal = QApplication::activeModalWidget();
            options.live.Clear();
            Dialogs::Recorder rec;
            {
                WindowWatch watch;
                if (box)
                    QTest::keyClick(box, Qt::Key_Return);
                serve();
                if (!watch.Opened().isEmpty())
                    find(QStringLiteral("Enter"),
                         QStringLiteral("opened ") + watch.Opened().join(QStringLiteral("; ")));
            }
            if (!rec.Requests().empty())
                find(QStringLiteral("Enter"), QStringLiteral("showed the box \"%1\"").arg(rec.Requests().front().text));
            if (!panel->isVisible()) {
                find(QStringLiteral("Enter"), QStringLiteral("closed the panel"));
                panel->show();
                Activate(panel);
            } else if (QApplication::activeModalWidget() != modal) {
                find(QStringLiteral("Enter"), QStringLiteral("another window became modal"));
            }
            // SETs are compared by "<address> <object>" only, so a SET to an object the control's
            // move also wrote passes whatever its value.
            if (options.live.agent) {
                QStringList other;
                for (const std::string& s : options.live.SetsSinceClear())
                    if (std::find(allowed.begin(), allowed.end(), s) == allowed.end())
                        other << QString::fromStdString(s);
                other.removeDuplicates();
                if (!other.isEmpty())
                    find(QStringLiteral("Enter"),
                         QStringLiteral("sent SETs its control does not send (%1; its control sends: %2)")
                             .arg(other.join(QStringLiteral(", ")), sorted(allowed).join(QStringLiteral(", "))));
            }
        }
    }
    return run;
}

}  // namespace paneldriver
