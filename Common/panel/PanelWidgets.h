// The widget kit of the panels: a radio group that reports only the user's
// clicks, the status bar's message panel, and builders for the usual strips
// and groups (knob with label, fader with meter, meters with their scale,
// lists that keep an unknown code). Read-back values reach the controls
// through the checked setters here.
#pragma once

#include "UnitValues.h"
#include "VclColor.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <initializer_list>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLayout;
class QProgressBar;
class TControlButton;
class TControlKnob;
class TFader;
class TLED;
class TLabeledKnob;
class TLevelMeter;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);
    int GetTag() const { return tag_; }
    void SetTag(int t) { tag_ = t; }
    // -1 when no item is chosen.
    int ItemIndex() const { return group_->checkedId(); }
    // From code: raises no event. -1 (or any index outside) chooses none.
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(group_->buttons().size()); }
    // As the user would.
    void ClickItem(int index);

signals:
    void Click(TRadioGroup* Sender);

private:
    QButtonGroup* group_;
    int tag_ = 0;
};

class TStatusPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ Text)
public:
    // RED: painted red while it holds "SNMP update failed." (most panels).
    explicit TStatusPanel(QWidget* parent = nullptr, bool red = true);
    QString Text() const { return text_; }
    // T as it is drawn when it fits; otherwise narrower, then a shorter form
    // ("Update failed."), then cut with an ellipsis, and the whole in the
    // hint. HINT, when given, is the hint whatever fits.
    void SetText(const QString& t, const QString& hint = QString());
    bool IsRed() const { return red_ && text_ == QStringLiteral("SNMP update failed."); }
    // What is drawn, and at which stretch (percent).
    struct Drawn {
        QString text;
        int stretch = 100;
    };
    Drawn Fitted() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateHint();
    QString text_;
    QString hint_;
    bool red_;
};

namespace PanelKit {

// ---- values read from a unit -----------------------------------------------
// A value reaches a control only when it is a number: NaN leaves the control
// as it is, infinities and strays go to the range's end. While a read-back
// section is being filled (TReadBack::Fill), NaN leaves the section unread and
// a value past an end (an infinity too, but for a gain fader's -inf, which is
// its floor) is shown at the end and reported (TReadBack::AtEnd). The setters
// below keep what they were given as the unit's value beside the control
// (UnitValues.h), so that a write of a neighbour carries it. Whether a value
// is a control's end is the family decoder's to say, by the unit's word: it
// gives the end exactly where the end makes that word (what a panel wrote at
// an end reads back as that end); anything else outside the range is past it.
bool Checked(double v, double lo, double hi, double* out);
// Whether V is an infinity or outside LO..HI (beyond a double's last bits).
bool PastEnd(double v, double lo, double hi);
// What is kept as the unit's value for V on a control of LO..HI: V, or the
// end it lies on.
double KeptValue(double v, double lo, double hi);
// Checked, reporting to the section being filled as for CONTROL; *KEPT
// (when given) is what is kept as the unit's value (KeptValue).
bool Number(double v, double lo, double hi, double* out, QObject* control, double* kept = nullptr);
void SetKnob(TLabeledKnob* k, double v);
void SetKnob(TControlKnob* k, double v);
void SetFader(TFader* f, double v);
// A button, check box or radio group showing what the unit gave (no event);
// an item the group does not have chooses none and is kept.
void SetButton(TControlButton* b, bool on);
void SetCheck(QAbstractButton* b, bool on);
void SetRadio(TRadioGroup* g, int item);
// A value read for a field with no control: kept in *FIELD when it is a
// number within LO..HI (what a file can hold); otherwise the section being
// filled stays unread and *FIELD as it was.
void Keep(double* field, double v, double lo = -HUGE_VAL, double hi = HUGE_VAL);
// A reduction or level bar: a value outside the bar's range shows its end
// (Qt's own setter ignores such a value and leaves the bar where it was).
void SetBar(QProgressBar* bar, int value);
// A list item by its code: an unknown code shows no item and is kept, so
// that it is sent back unchanged.
void ComboSetCode(QComboBox* box, int code);
int ComboCode(const QComboBox* box);
// A user choice forgets the kept code.
void ComboChosen(QComboBox* box);

// ---- builders --------------------------------------------------------------
QLabel* SmallLabel(const QString& text, QWidget* parent = nullptr);
struct KnobSettings {
    double min, max, initial;
    QString units;
    VclColor colour;
    bool log = false;
    bool scaleUnits = false;
};
TLabeledKnob* Knob(const QString& name, int tag, const KnobSettings& settings);
// The same, its settings spelt out as the layouts list them.
TLabeledKnob* Knob(const QString& name, int tag, double min, double max, double initial, const QString& units,
                   VclColor colour, bool log = false, bool scaleUnits = false);
// A widget over its small caption.
QWidget* Captioned(QWidget* w, const QString& caption);
QGroupBox* Group(const QString& title, QLayout* layout);
// A level meter of the input/output strips: gradient, yellow from 75 %, red
// from 97 %.
// The bars of a level meter as a model draws them; red and yellow are the
// percentages from which the bars turn so.
struct MeterBars {
    int barHeight = 3;
    int barGap = 1;
    int barOffset = 0;
    int red = 97;
    int yellow = 75;
};
TLevelMeter* LevelMeter(const QString& name, int height, const MeterBars& bars);
TLevelMeter* LevelMeter(const QString& name, int height, int barOffset = 0);
// A reduction bar in the one colour BAR; YELLOW and RED (percent) are kept as
// its thresholds.
TLevelMeter* ReductionMeter(const QString& name, int width, int height, VclColor bar, int yellow, int red);
// A gain fader, -100..12 dB unless told otherwise.
TFader* Fader(const QString& name, int tag, int height, double min = -100, double max = 12);
// The meter with its dB marks beside it.
QWidget* MeterWithScale(TLevelMeter* m, std::initializer_list<const char*> marks = {"-0dB", "-10dB", "-20dB", "-40dB",
                                                                                    "-60dB"});
// Fader and meter side by side in a "Gain" style group.
QGroupBox* FaderWithMeter(const QString& title, TFader* f, TLevelMeter* m, bool meterFirst);
QComboBox* Combo(const QString& name, int tag, const QStringList& items);
TRadioGroup* Radio(const QString& name, int tag, const QString& caption, const QStringList& items, int columns,
                   int initial);
TLED* Led(const QString& name);

}  // namespace PanelKit
