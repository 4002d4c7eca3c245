// A user at a panel, for tests: the value controls a user sets on every page,
// each set to its minimum, its maximum or a value inside by real mouse and
// key input (QTest events on the real widgets, the tab page made current by
// a click on its tab first), a plain press on a knob's or fader's face, the
// keys Esc and Enter in every line edit, and Save and Load through the
// panel's own buttons with the selection window's "File" and the dialog
// recorder answering the file dialogs and questions.
//
// Every input is checked on the control afterwards: what does not take is
// reported as a failure naming the control, so a finding is the panel's and
// never an input that fell short. Every wait has a time-out, and a window
// that opens during an input is recorded and closed, so nothing blocks.
#pragma once

#include "cnsim.h"
#include "platform/dialogs/dialogs.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLineEdit;
class TPanelBase;

namespace paneldriver {

enum class Kind { LabeledKnob, ControlKnob, Fader, Button, Radio, Combo, Check, Slider, Spin, Entry };
const char* KindName(Kind k);

// An entry: a push button whose click opens a small dialog with a line edit
// and an OK button, the value then shown in a label beside the button. The
// button's object name is BUTTON followed by a suffix, the label's LABEL
// followed by the same suffix.
struct EntrySpec {
    QString button;
    QString label;
    bool number = false;   // a whole number from LO to HI; else a name
    int maxLength = 16;
    double lo = 0, hi = 0;
};

// One value control as a user finds it.
struct Control {
    QPointer<QWidget> widget;
    Kind kind = Kind::Button;
    QString name;   // object name (unique within the panel; "#2" added to a repeated one)
    QString where;  // the tab pages it is on, outer first ("Matrix / Local"); empty on no tab
    int index = 0;  // its place in UserControls' list
    // An entry's label and what it takes.
    QPointer<QLabel> label;
    EntrySpec entry;
    // "name (where)", for messages.
    QString Label() const;
    bool IsKnobOrFader() const { return kind == Kind::LabeledKnob || kind == Kind::ControlKnob || kind == Kind::Fader; }
    // Buttons, check boxes, and radio groups and lists of two items.
    bool TwoValued() const;
};

// Every value control of PANEL on every page, in the panel's order:
// TLabeledKnob, TControlKnob, TFader, TControlButton (those that take
// input), TRadioGroup, QComboBox, QCheckBox, a QRadioButton outside a radio
// group, QAbstractSlider but scroll bars, QAbstractSpinBox. Left out: the
// kit corner's "Meters Enabled" box, controls hidden by the panel (a page of
// a tab widget counts as shown), and those whose object name matches an
// entry of SKIP (wildcards as QRegularExpression::wildcardToRegularExpression);
// and the entries ENTRIES describe.
std::vector<Control> UserControls(QWidget* panel, const QStringList& skip = {},
                                  const std::vector<EntrySpec>& entries = {});

// Shows W's window, makes it active and waits (at most 2 s) until it is, so
// that focus changes behave as on a desktop.
void Activate(QWidget* w);

// Makes the tab pages W is on current by clicking their tabs, outer first.
// False, with the reason in *WHY, when a tab is hidden, disabled or the
// click did not take.
bool ShowPageOf(QWidget* w, QString* why = nullptr);

enum class Target { Min, Max, Inside };
const char* TargetName(Target t);
enum class Path {
    Drag,   // knobs and faders: a mouse drag (to an end: far past it)
    Typed,  // knobs and faders with a value box: a value typed into it
    Auto,   // what the control has: typed for "inside" where it can be, else drag; clicks and keys for the rest
};

struct Outcome {
    enum Status {
        Set,       // the control shows the target (or already did: Already)
        Already,   // it showed the target before, nothing was input
        Skipped,   // disabled at that moment (the panel's own rules), or its page cannot be shown
        NotTaken,  // a button or check box the click left as it was (a lit one of a pair)
        Failed,    // the input did not take: the control shows something else than it was set to
    };
    Status status = Failed;
    QString why;          // for Skipped, NotTaken, Failed
    QString input;        // what was done ("drag up", "typed \"-58.6\"", "click", "End")
    QString shown;        // the control's value afterwards (Shown)
    QStringList windows;  // windows that opened during the input (recorded and closed)
    bool Ok() const { return status == Set || status == Already; }
};

// The value a control is set to for TARGET: its ends, and inside it a
// value at about a third of its travel, not a round number, that its value
// box takes as typed (whole numbers where the box allows no decimals); for
// two-valued controls Inside is the maximum. Items and buttons as numbers
// (item index; 0 off, 1 on). A number entry's inside differs from control to
// control; a name entry has no number (NaN).
double TargetValue(const Control& c, Target t);
// What is typed for an entry: its number, or a name of its own (one letter
// for Min, the whole length for Max, a short name inside), different for
// every entry so that two fields swapped show.
QString TargetText(const Control& c, Target t);

// Sets C to TARGET by real input along PATH, its page made current first.
Outcome Set(const Control& c, Target t, Path path = Path::Auto);

// What C shows, as text ("-58.6 [-58.6dB]", "on", "2 Mic +40", an entry's label, ...).
QString Shown(const Control& c);
// What a user reads on C: a knob's or fader's value box, else as Shown.
QString ShownText(const Control& c);
// Its value as a number (Kind as TargetValue), NaN for a gone control.
double ShownValue(const Control& c);

// Press and release of the left button at the centre of a knob's face or on
// a fader's or slider's handle, no move between, its page made current first. False
// (with the reason) when the control cannot be reached (hidden, disabled).
bool PressReleaseFace(QWidget* control, QString* why = nullptr);

// ---- single inputs --------------------------------------------------------

// A knob's or fader's value box; null for any other control.
QLineEdit* ValueBox(QWidget* control);
// A knob's face, a fader's handle or a slider's handle pressed, moved by DY
// pixels (negative: up, towards the maximum; a horizontal slider's handle
// goes right for a negative DY) and released there. Its page made current first.
void DragBy(QWidget* control, int dy);
// The same, moved DY pixels away and back to where it was pressed before
// the release.
void DragAwayAndBack(QWidget* control, int dy);
// A click into BOX, all selected, TEXT typed, no Enter. False (and why) when
// the box does not hold TEXT afterwards.
bool TypeInto(QLineEdit* box, const QString& text, QString* why = nullptr);
// A click into BOX and Enter, nothing typed.
void EnterUntouched(QLineEdit* box);
// Enter in the box that has the focus.
void PressEnter(QLineEdit* box);

// ---- windows that open ----------------------------------------------------

// While it lives, every top-level window other than those visible when it
// started that shows is recorded ("QMessageBox \"text\"", "ToneForm
// \"Test Tone\"") and closed, so no input blocks on a modal loop; CHOOSE may
// act on a window instead (return true when it did; the window is then not
// recorded).
class WindowWatch {
public:
    explicit WindowWatch(std::function<bool(QWidget*)> choose = {});
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;
    const QStringList& Opened() const { return opened_; }

private:
    struct Impl;
    Impl* d;
    QStringList opened_;
};

// ---- Save and Load --------------------------------------------------------

struct FileRun {
    bool clicked = false;                 // the panel has the button and it was clicked
    bool selectionSeen = false;           // a selection window came up and "File" was clicked in it
    std::vector<Dialogs::Request> boxes;  // every box and file dialog, in order
    QStringList windows;                  // other windows that opened (closed again)
    QStringList Warnings() const;         // texts of warning and error boxes
    QString Last() const;                 // text of the last box
};
// Save with the panel's Save button into PATH (removed first): "File" in
// the selection window when one comes, the path to the save dialog, No to
// any further question.
FileRun SaveToFile(TPanelBase* panel, const QString& path);
// Load PATH with the panel's Load button: "File" in the selection window
// when one comes, the path to the open dialog, Yes to "Loading a
// configuration will overwrite ...", No to any further question.
FileRun LoadFromFile(TPanelBase* panel, const QString& path);

// ---- the keys Esc and Enter in every line edit ----------------------------

struct Live {
    cnsim::Agent* agent = nullptr;       // null: a demo panel, no journal check
    std::vector<std::string> addresses;  // the units the panel talks to
    // The identifiers of the SETs to ADDRESSES since the last Clear.
    std::vector<std::string> SetsSinceClear() const;
    void Clear() const;
};

struct KeysOptions {
    Live live;
    QStringList skip;  // object names (wildcards) of line edits to leave out
    // A valid value for a plain line edit (not a knob's or fader's box);
    // unset or empty: "-37".
    std::function<QString(QLineEdit*)> validText;
    // Runs before a plain line edit is focused (on its page): what a user
    // does first, such as choosing a crosspoint.
    std::function<void(QLineEdit*)> prepare;
};

struct KeysFinding {
    QString box;  // the line edit ("cklCompThresh1 value box (CH 1)")
    QString key;  // "Esc", "Enter" or "-" for the box as a whole
    QString message;
};
struct KeysRun {
    std::vector<KeysFinding> findings;
    QStringList checked;  // the boxes checked
    QStringList skipped;  // "box: reason"
};
// For every QLineEdit of PANEL on every page that is shown and enabled:
// focused with a click; text typed and Esc pressed: the text is back to what
// it was before typing, nothing sent, the panel still shown, no window or
// box opened; then a
// valid value typed and Enter pressed: no window or box opened, the panel still
// shown, and (live) the SETs sent are only ones this box's control sends
// (learned first: a knob's or fader's by a short drag of it, a plain box's
// by committing a value with Tab).
KeysRun CheckKeys(TPanelBase* panel, const KeysOptions& options);

// ---- text for values ------------------------------------------------------

// A text of at most MAXLEN characters (a value box takes 5) that the value
// boxes read as V exactly: plain digits where they fit, else with a k or m
// suffix; empty when there is none.
QString TypedText(double v, int maxLen = 5);

}  // namespace paneldriver
