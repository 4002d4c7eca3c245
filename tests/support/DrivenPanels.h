// The fourteen panels as the panel-wide tests drive them (roundtrip_test,
// entry_test, readagain_test and bench/stall): how each is made, the units
// it talks to, what its controls write (each family's encoders, written out
// here from the coefficient library's functions, so that a word
// is checked against what the value should make and not only against
// another unit), and the controls each table takes on that panel, with the
// reason wherever a row does not apply.
#pragma once

#include "PanelBase.h"
#include "cnsim.h"
#include "tests/support/PanelDriver.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

class QLineEdit;

namespace drivenpanels {

using Make = std::function<std::unique_ptr<TPanelBase>(const PluginEntry::PanelArgs&)>;

// A neighbour's value as its control shows it (NaN when the panel has no
// control of that name): a band's Q word is made with its frequency and gain.
using Near = std::function<double(const QString& objectName)>;

// The words a move of a control whose object name matches PATTERN (a
// wildcard) must write, for the value V the control shows after it. Every
// word listed must be among the words of the move's SETs; a control may
// write more (words that depend on other controls' unit values).
struct Codec {
    QString pattern;
    std::function<std::vector<int32_t>(double v, const QString& name, const Near& near)> words;
};

// The unit holds a value past an end of a control.
struct PastEndRow {
    QString what = {};      // "knob", "fader", "crosspoint", "slider"
    QString control = {};   // object name
    bool atMax = true; // the end the value lies past
    double past = 0;   // the unit's value
    // How a value is typed for it: its own box (empty), a value box of the
    // panel's own (its object name; a press on CONTROL selects what it edits
    // first), or "-" for none (a drag only).
    QString box = {};
    // The box refuses a value beyond the range with a warning instead of
    // taking the end (as that box always has); the text of that warning begins so.
    QString beyondWarns = {};
    // Why a drag away and back is no row: the control sends each step of a
    // drag (a track bar, as that panel always has).
    QString dragSendsEachStep = {};
};

// A typed text between the display steps of a control's value.
struct StepRow {
    QString control = {};
    double unitValue = {};   // what the unit holds (its words from the codec)
    QString typed = {};      // what the user types: what the box shows, or near it
};

// Steps of a control that takes keys or the wheel (a slider, an up-down),
// each an entry of its own.
struct StepEntryRow {
    QString control = {};     // object name
    double unitValue = {};    // what the unit holds at opening: a few steps from either end
    // The inputs in turn, each a step that moves the control: key names
    // ("Up", "PageDown", "End", ...) or "wheel up" / "wheel down".
    QStringList steps = {};
    // One step each way, for a step back to a value the unit moved away from.
    QString up = {}, down = {};
    // How the panel comes to read the unit's new value: a step of READWITH,
    // a control the same read fills, goes unanswered, so the kit reads both
    // again (empty: a step of the control itself).
    QString readWith = {}, readWithStep = {};
};

// A value box typed into while its section waits to be read again.
struct TypingRow {
    QString typed = {};        // the knob, fader or crosspoint typed for; or an entry button
    QString box = {};          // "" its own value box; a value box of the panel's own; "dialog" an entry's dialog
    QString lost = {};         // a control of the same section whose write is lost
    double behind = {};        // the value the unit takes meanwhile for TYPED
    QString text = {};         // typed (a number for the codec; an entry's text)
    QString note = {};         // why the row is as it is, where it differs from the rest
};

// One panel as these tests drive it.
struct DrivenPanel {
    std::string name;   // the case's name
    int block;          // its units live at 127.0.<block>.x
    const char* model;  // the cnsim unit
    const char* host;   // a second unit at the next address (the Sollux host processor)
    Make make;
    // Controls the round trip leaves out (object names, wildcards), and why.
    QStringList skip = {};
    QString skipWhy = {};
    // Objects a user's move writes that no settings file holds ("host "
    // before an object of the second unit), and the controls that write them.
    std::set<std::string> notInFile = {};
    QStringList notInFileControls = {};
    // A valid value for each plain line edit, and what a user does before
    // typing into it.
    std::function<QString(QLineEdit*)> validText = {};
    std::function<void(TPanelBase*, QLineEdit*)> prepare = {};
    // ---- the round trip's table ---------------------------------------------
    // How many value controls the round trip finds (entries included): a
    // control it stops finding, or a new one, fails it.
    int controls = 0;
    // Entry buttons and the labels that show their values.
    std::vector<paneldriver::EntrySpec> entries = {};
    // Controls the panel may show disabled, or whose click it may not take,
    // while the round trip sets them, and faces and boxes it keeps out of a
    // user's reach (object names, wildcards), and why.
    std::vector<std::pair<QString, QString>> mayRefuse = {};
    // What each control writes.
    std::vector<Codec> codec = {};
    // What the unit holds of the value V a control of P shows (a reopened
    // panel shows that), where the unit cannot hold it all; nothing: all.
    std::function<std::optional<double>(TPanelBase* p, const QString& control, double v)> heldByUnit = {};
    // ---- entries that must reach the unit -----------------------------------
    std::vector<PastEndRow> pastEnd = {};
    QString pastEndMissing = {};   // the kinds the panel has none of, and why
    std::vector<StepRow> steps = {};
    QString stepsWhy = {};         // why the panel has no such row
    std::vector<StepEntryRow> stepEntries = {};
    QString stepEntriesWhy = {};   // why the panel has no such row
    // ---- reading again ------------------------------------------------------
    TypingRow typing = {};
    // Why a unit silent while the panel opens ends the panel (nothing to
    // read again); empty: the panel opens and reads the unit once it answers.
    QString silentOpeningEnds = {};
};

// All fourteen, in the order of the families.
const std::vector<const DrivenPanel*>& All();
const DrivenPanel* ByName(const std::string& name);

// A test's parameter: printed as the panel's name.
struct Panel {
    const DrivenPanel* driven;
    const DrivenPanel& operator*() const { return *driven; }
    const DrivenPanel* operator->() const { return driven; }
};
inline void PrintTo(const Panel& p, std::ostream* os) {
    *os << p.driven->name;
}
inline Panel PanelNamed(const char* name) {
    return Panel{ByName(name)};
}

// A suite of tests taking a Panel, instantiated over the fourteen panels
// family by family (a case's name says its family).
#define INSTANTIATE_OVER_THE_PANELS(Suite)                                                                        \
    INSTANTIATE_TEST_SUITE_P(TessaroFamily, Suite,                                                                \
                             testing::Values(PanelNamed("Tessaro42"), PanelNamed("TessaroRev2")));                \
    INSTANTIATE_TEST_SUITE_P(Sollux, Suite, testing::Values(PanelNamed("Sollux")));                               \
    INSTANTIATE_TEST_SUITE_P(Kimbrel, Suite, testing::Values(PanelNamed("Kimbrel"), PanelNamed("KimbrelPoE")));   \
    INSTANTIATE_TEST_SUITE_P(Pravik, Suite,                                                                       \
                             testing::Values(PanelNamed("PravikK8"), PanelNamed("PravikV2"), PanelNamed("PravikJ3"))); \
    INSTANTIATE_TEST_SUITE_P(Zunder, Suite, testing::Values(PanelNamed("ZunderK8"), PanelNamed("ZunderV2")));     \
    INSTANTIATE_TEST_SUITE_P(Norrik, Suite, testing::Values(PanelNamed("NorrikQ4"), PanelNamed("NorrikQ8")));     \
    INSTANTIATE_TEST_SUITE_P(Lummet, Suite, testing::Values(PanelNamed("Lummet")));                               \
    INSTANTIATE_TEST_SUITE_P(Ombrell, Suite, testing::Values(PanelNamed("Ombrell_TRQ100")))

// The codec rule for a control of PANEL, or null.
const Codec* CodecOf(const DrivenPanel& panel, const QString& objectName);
// The words CONTROL (of PANEL, on P) must write at V; empty without a rule.
std::vector<int32_t> WordsFor(const DrivenPanel& panel, TPanelBase* p, const QString& objectName, double v);

// ---- units and panels ------------------------------------------------------

cnsim::Agent& Agent();

// A fresh unit of the panel's model at 127.0.<block>.<n> (its host at n + 1).
struct Units {
    std::string main, host;
    cnsim::Unit* unit = nullptr;
    cnsim::Unit* hostUnit = nullptr;
    Units(const DrivenPanel& s, int n);
    std::vector<std::string> addresses() const;
    paneldriver::Live live() const;
    // The unit an object name ("host " before the second unit's) is on, and the bare identifier.
    std::pair<cnsim::Unit*, std::string> at(const std::string& key) const;
};
// A fresh unit of the panel's model each call of a run (and its host next to
// it), at the panel's next pair of addresses.
Units FreshUnits(const DrivenPanel& s);

// The SETs to the units in the journal, by object ("host " before the
// second unit's), with the last value; TAKEN: only those the unit took.
std::map<std::string, cnsim::Value> SetsTo(const Units& u, bool taken);
// The SET requests to the units in the journal, each its varbinds.
struct SetRequest {
    int32_t requestId;
    bool taken;
    std::vector<std::pair<std::string, cnsim::Value>> varbinds;
};
std::vector<SetRequest> SetRequestsTo(const Units& u);

// A panel shown on ADDRESS, its initial read done (or LIMIT passed), active.
struct Opened {
    std::unique_ptr<TPanelBase> p;
    bool filled = false;
    Opened(const DrivenPanel& s, const std::string& address, std::chrono::milliseconds limit = std::chrono::seconds(10));
    ~Opened();
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    TPanelBase* operator->() const { return p.get(); }
    TPanelBase* get() const { return p.get(); }
    // Panel 2 with its whole note (the hint, when the text is a shorter form).
    QString panel2() const;
};

// The control of P named NAME as the driver finds it (with its entries).
std::optional<paneldriver::Control> Find(const DrivenPanel& s, TPanelBase* p, const QString& name);

// The objects a control writes, learned as a user would find them: one
// move to a value inside its range (typed where it has a box), each word of
// its codec found among the words the move wrote. Empty when the move wrote
// nothing or a word was not found (WHY says which); for a control without a
// codec rule only WRITTEN is known.
struct Learned {
    std::vector<std::string> objects;   // one per codec word, in the codec's order
    std::vector<std::string> written;   // every object the move wrote
    QString why;
};
Learned LearnObjects(const DrivenPanel& s, TPanelBase* p, const Units& u, const QString& control);

// Puts V on the unit for a control whose objects are LEARNED.
void PutOnUnit(const DrivenPanel& s, TPanelBase* p, const Units& u, const QString& control, const Learned& learned,
               double v);

}  // namespace drivenpanels
