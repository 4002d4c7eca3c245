/*
 * Runs a panel's Save and Load commands from the callbacks a Flow supplies, and applies a loaded
 * file part by part through LoadSteps. Save checks that the read-back filled every section before
 * it asks for a name, then gathers the bytes, runs the panel's decoder over them and only then
 * writes the file atomically. Load reads at most Flow::size bytes, decodes them with the same
 * check and only then hands the file to apply. Both drop a pending write and pause threads first,
 * and both may end with a freeze question that runs store.
 */
#include "PanelFiles.h"

#include "PanelBase.h"
#include "DspDeviceCore.h"
#include "ReadBack.h"
#include "UnitValues.h"
#include "platform/dialogs/dialogs.h"

#include <QFileInfo>

#include <algorithm>

namespace PanelFiles {

namespace {

Dialogs::FileDialogOptions saveOptions(const Flow& f) {
    return {f.family + QStringLiteral(" Configuration Save"), QString(), f.saveName,
            QStringLiteral("Device Control File (*.DCF)|*.dcf"), QStringLiteral("DCF")};
}

Dialogs::FileDialogOptions openOptions(const Flow& f) {
    return {f.family + QStringLiteral(" Configuration Load"), QString(), QString(),
            QStringLiteral("Device Control File (*.dcf)|*.dcf|All files (*.*)|*.*"), QStringLiteral("DCF")};
}

// An out-of-range section number is clamped: with three sections, 7 gives the third text and -1
// gives the first. With no sections the text is empty.
QString sectionText(const Flow& f, int section) {
    if (f.sections.empty())
        return QString();
    return f.sections[static_cast<std::size_t>(std::clamp<int>(section, 0, static_cast<int>(f.sections.size()) - 1))]
        .saveError;
}

// An answered Yes from an information box with Yes and No.
bool yes(const QString& question, TPanelBase* panel) {
    return Dialogs::Ask(question, Dialogs::Kind::Information, Dialogs::Yes | Dialogs::No, panel) == Dialogs::Yes;
}

// The question is asked only outside demo mode, and only when the flow has both a question and a
// store callback; store runs on Yes alone.
void freeze(const QString& question, const Flow& f, TPanelBase* panel) {
    if (!panel->DemoMode && !question.isEmpty() && f.store && yes(question, panel))
        f.store();
}

}  // namespace

// The lambda reads *filled each time it is called, so the flag must outlive this Section and every
// copy of it.
Section FilledWhen(const QString& saveError, const bool* filled) {
    Section s{saveError};
    if (filled)
        s.filled = [filled] { return *filled; };
    return s;
}

// Sections are walked in file order and the first whose filled() is false is reported. A section
// without filled never stops a save, and in demo mode nothing is reported.
std::optional<QString> Unread(const Flow& f, bool demo) {
    // Defaults the unit never confirmed would be written over its settings
    // when the file is loaded.
    if (!demo)
        for (const Section& s : f.sections)
            if (s.filled && !s.filled())
                return s.saveError + (s.rewriting && s.rewriting()
                                          ? QStringLiteral("\n\nnot written to the unit: writing again when it answers")
                                          : QStringLiteral("\n\nnot read from the unit"));
    return std::nullopt;
}

std::optional<QString> SaveRefusal(const Flow& f, const QByteArray& bytes, bool demo) {
    if (std::optional<QString> unread = Unread(f, demo))
        return unread;
    // A flow with no decoder accepts any bytes.
    const std::optional<Refusal> r = f.check ? f.check(bytes) : std::nullopt;
    if (!r)
        return std::nullopt;
    QString text = sectionText(f, r->section);
    // An empty value means the decoder named no field, so only the section text is given. Example:
    // offset 12, value "7" and no name for that offset give "...\n\nthe field at byte 12 is 7".
    if (!r->value.isEmpty()) {
        QString field = f.fieldName ? f.fieldName(r->offset) : QString();
        if (field.isEmpty())
            field = QStringLiteral("the field at byte %1").arg(r->offset);
        text += QStringLiteral("\n\n%1 is %2").arg(field, r->value);
    }
    return text;
}

void Save(TPanelBase* panel, const Flow& f) {
    PanelKit::DropWrite();
    // The pause lasts until the function returns, every early return included.
    TPanelBase::PausedThreads paused = panel->PauseThreads();
    if (f.beforeSave && !f.beforeSave())
        return;
    // What was not read is said before a name is asked for: no file could
    // be written.
    if (const std::optional<QString> unread = Unread(f, panel->DemoMode != 0)) {
        panel->WarningMsg(*unread);
        return;
    }
    panel->SetPanel2(QString());
    // Surrounding blanks are trimmed, so a name made only of spaces cancels the save like an empty
    // one.
    const QString name = Dialogs::GetSaveFileName(saveOptions(f), panel).trimmed();
    if (name.isEmpty())
        return;
    if (QFileInfo::exists(name) &&
        Dialogs::Ask(QStringLiteral("This file already exists\n\nOverwrite?"), Dialogs::Kind::Warning,
                     Dialogs::Yes | Dialogs::No, panel) != Dialogs::Yes)
        return;
    // Everything is gathered and checked before the file is touched, so a
    // refused save leaves an old file as it was.
    const Gathered g = f.gather();
    if (!g.bytes) {
        panel->WarningMsg(sectionText(f, g.failed));
        return;
    }
    if (const std::optional<QString> refused = SaveRefusal(f, *g.bytes, panel->DemoMode != 0)) {
        panel->WarningMsg(*refused);
        return;
    }
    // A file that could not be opened and a failure after opening are told apart; the second is
    // reported with the first section's save-error text.
    const SettingsFile::SaveResult r = SettingsFile::SaveAtomically(name, *g.bytes);
    if (!r.opened) {
        panel->WarningMsg(QStringLiteral("Unable to open the file") + QStringLiteral("\n\n") + r.error);
        return;
    }
    if (!r.Ok()) {
        panel->WarningMsg(sectionText(f, 0) + QStringLiteral("\n\n") + r.error);
        return;
    }
    // The freeze question comes before the success box, so the box appears after either answer.
    freeze(f.freezeAfterSave, f, panel);
    Dialogs::ShowInformation(QStringLiteral("Configuration Saved"), panel);
}

void Load(TPanelBase* panel, const Flow& f) {
    PanelKit::DropWrite();
    TPanelBase::PausedThreads paused = panel->PauseThreads(f.loadPausesMetersOnly);
    if (f.beforeLoad && !f.beforeLoad())
        return;
    panel->SetPanel2(QString());
    const QString name = Dialogs::GetOpenFileName(openOptions(f), panel);
    if (name.isEmpty())
        return;
    if (!yes(QStringLiteral("Loading a configuration will overwrite the current settings.\n\n Are you sure you wish "
                            "to continue?"),
             panel))
        return;
    const std::optional<QByteArray> file = SettingsFile::LoadWhole(name, f.size);
    if (!file) {
        panel->WarningMsg(QStringLiteral("Unable to open the file"));
        return;
    }
    // The whole file is decoded before anything of it is shown or sent.
    if (f.check && f.check(*file)) {
        // Any refusal stops the load before apply runs, using the panel's own text for it when
        // loadRefused is set.
        panel->WarningMsg(f.loadRefused ? f.loadRefused(*file) : QStringLiteral("File does not match device"));
        return;
    }
    if (const std::optional<QString> failed = f.apply(*file)) {
        panel->WarningMsg(*failed);
        return;
    }
    // Unlike Save, a successful load shows no confirmation box here.
    freeze(f.freezeAfterLoad, f, panel);
}

bool LoadSteps::Step(const QString& name, const std::vector<TReadSection*>& sections,
                     const std::function<void()>& show, const std::function<int()>& send) {
    // Once a part has failed, or the panel is terminating, each later part is only named as not
    // loaded; it is never shown or sent.
    if (failed_ || panel_->Terminated()) {
        failed_ = true;
        notLoaded_ << name;
        return false;
    }
    TReadBack& rb = panel_->ReadBack();
    // A part refused whole leaves the unit as it was (one SET is all or
    // nothing): its controls then show the unit's values again.
    const TReadBack::Snapshot before = rb.Take(sections);
    // Sends counts the panel's writes. A change across show and send means the showing itself
    // wrote to the unit.
    const int sendsBefore = panel_->Sends();
    const std::set<const QObject*> atEnd = rb.Show(show);
    // In demo mode, or when there is no send, the part counts as taken.
    const int r = panel_->DemoMode || !send ? 0 : send();
    if (r == 0) {
        rb.Loaded(sections, atEnd);
        loaded_ << name;
        return true;
    }
    // Not known what the unit took (unanswered, taken in part, or refused
    // after the showing sent writes of its own, a list's click): read again.
    if (Unanswered(r) || r == kTakenInPart || panel_->Sends() != sendsBefore)
        rb.Unread(sections, true);
    else
        rb.PutBack(before);
    // Both failure branches set failed_, so every later Step stops at its first check.
    failed_ = true;
    notLoaded_ << name;
    return false;
}

// Runs the requests in order and stops at the first nonzero result. Example: if the first returns
// 0 and the second a refusal r, the result is kTakenInPart. If r is unanswered, or the very first
// request fails, r itself is returned. All zero, or no requests, gives 0.
int InTurn(const std::vector<std::function<int()>>& requests) {
    bool taken = false;
    for (const std::function<int()>& request : requests) {
        const int r = request();
        if (r == 0) {
            taken = true;
            continue;
        }
        return taken && !Unanswered(r) ? kTakenInPart : r;
    }
    return 0;
}

QString LoadSteps::Outcome(const QString& text) const {
    const QString none = QStringLiteral("none");
    // An empty list is written as "none", e.g. "Loaded: none" when the first part failed.
    return text + QStringLiteral("\n\nLoaded: ") +
           (loaded_.isEmpty() ? none : TReadBack::JoinNames(loaded_)) + QStringLiteral("\nNot loaded: ") +
           (notLoaded_.isEmpty() ? none : TReadBack::JoinNames(notLoaded_));
}

}  // namespace PanelFiles
