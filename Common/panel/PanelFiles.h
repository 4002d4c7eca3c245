// The Save and Load buttons of every panel: one flow, the same order and
// texts everywhere. A panel gives only what differs: its name, its sections
// and their texts, which of them its read-back filled, its encoder (through
// `gather`), its decoder (through `check`), the apply step and the freeze
// questions. What is written always loads: Save decodes its own bytes first.
#pragma once

#include "SettingsFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class TPanelBase;
class TReadSection;

namespace PanelFiles {

struct Section {
    QString saveError;   // "Save Error: Could not write Local Input Channel data"
    // False while the panel's read-back has not filled the section's controls
    // from the unit (a read that failed or was skipped); none: always filled.
    std::function<bool()> filled = {};
    // True while what keeps it from being filled is words the unit cannot
    // read back waiting to be written again (TReadBack::Rewrite), not a read.
    std::function<bool()> rewriting = {};
};

// A section that is filled once *FILLED is true (no flag: always).
Section FilledWhen(const QString& saveError, const bool* filled = nullptr);

// What the panel's decoder refused: the section, and the field and value
// when the decoder's checks named them.
struct Refusal {
    int section = 0;
    std::size_t offset = 0;
    QString value;   // empty: the decoder named no field
};

// What a panel's controls (and the reads a file needs) gave.
struct Gathered {
    std::optional<QByteArray> bytes;
    int failed = 0;   // the section that could not be had, when bytes is empty
};

struct Flow {
    QString family;     // "Tessaro": "Tessaro Configuration Save" / "... Load"
    QString saveName;   // the name the save dialog proposes
    qint64 size = 0;    // of a whole file: a load never reads more
    std::vector<Section> sections;   // in file order
    std::function<Gathered()> gather;
    // The panel's own decoder: nothing when BYTES would load.
    std::function<std::optional<Refusal>(const QByteArray& bytes)> check;
    // What the refused field is: "the automixer mode of input 3"; none or
    // empty: "the field at byte N".
    std::function<QString(std::size_t offset)> fieldName = {};
    // A file `check` refuses is never applied: the text its decoder gives
    // for it (none: "File does not match device").
    std::function<QString(const QByteArray& file)> loadRefused = {};
    // Sets the controls and (outside demo mode) the unit from a file `check`
    // accepted: the text of what failed, or nothing.
    std::function<std::optional<QString>(const QByteArray& file)> apply;
    // With the threads paused, before the file dialogs (the "File / Default /
    // Cancel" window): false ends the command there.
    std::function<bool()> beforeSave = {}, beforeLoad = {};
    // Outside demo mode, the question after a save (before "Configuration
    // Saved") and after a load (information box, Yes and No); Yes runs store.
    QString freezeAfterSave, freezeAfterLoad;
    std::function<void()> store = {};
    // Load pauses only the meter threads (the rest keep showing the unit).
    bool loadPausesMetersOnly = false;
};

void Save(TPanelBase* panel, const Flow& flow);
void Load(TPanelBase* panel, const Flow& flow);

// A file applied part by part, in file order (what a panel's `apply` does):
// each part's controls are set from the file (a value past a control's end
// is shown at the end, kept as the file has it and named), then sent, and
// the part counts as loaded only once the unit took all of it. The first
// part the unit does not take ends the load: one it refused whole leaves
// the unit as it was, and its controls show the unit's values again (with
// what the panel derives from them); one it never answered, or took in part
// (kTakenInPart, or a refusal after other writes of the part went out),
// leaves its sections unread, read again once the unit answers: what the
// unit holds is not known. Later parts are neither shown nor sent and keep
// what they showed.
class LoadSteps {
public:
    explicit LoadSteps(TPanelBase* panel) : panel_(panel) {}
    // NAME as the load box names the part ("CobraNet input 4"); SECTIONS its
    // controls belong to; SHOW sets them from the file; SEND writes them
    // (never in demo mode): 0 when the unit took all, kTakenInPart when it
    // took some of the part's requests and refused a later one (InTurn says
    // so). False once a part has failed, when nothing is shown or sent.
    bool Step(const QString& name, const std::vector<TReadSection*>& sections, const std::function<void()>& show,
              const std::function<int()>& send);
    // A part this panel cannot load at all: neither shown nor sent, named as
    // not loaded; the parts after it go on.
    void Skip(const QString& name) { notLoaded_ << name; }
    // The first part that failed, or none.
    bool Failed() const { return failed_; }
    // Every part loaded.
    bool Complete() const { return notLoaded_.isEmpty(); }
    // TEXT (the failure's own box text), then the parts loaded and those not.
    QString Outcome(const QString& text) const;

private:
    TPanelBase* panel_;
    bool failed_ = false;
    QStringList loaded_, notLoaded_;
};

// The requests of one load part, in turn: the first the unit does not take
// ends them. Its result; kTakenInPart where the unit refused it after it
// had taken an earlier one.
int InTurn(const std::vector<std::function<int()>>& requests);

// The first section the read-back did not fill (never in demo mode): its
// save-error text with "not read from the unit".
std::optional<QString> Unread(const Flow& flow, bool demo);
// Why BYTES must not be written: a section the read-back did not fill, or a
// field the panel's decoder would refuse. Nothing when they may be.
std::optional<QString> SaveRefusal(const Flow& flow, const QByteArray& bytes, bool demo);

// Wraps a decoder that names only the section it refused: the field and
// value its checks met first are added.
template <class Decode>
std::optional<Refusal> Checked(Decode&& decode);

}  // namespace PanelFiles

template <class Decode>
std::optional<PanelFiles::Refusal> PanelFiles::Checked(Decode&& decode) {
    SettingsFile::ResetRefused();
    const std::optional<int> section = decode();
    if (!section)
        return std::nullopt;
    const SettingsFile::Refused r = SettingsFile::FirstRefused();
    return Refusal{*section, r.offset, r.set ? r.value : QString()};
}
