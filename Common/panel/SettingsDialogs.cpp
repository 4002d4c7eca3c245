/*
 * Builds the file-dialog options for a panel family's settings files and leads the user through
 * saving and loading. A name is asked for first, and an empty result means stop. Save or Load then
 * moves the bytes through SettingsFile and shows the outcome. The functions share no state: the
 * caller chains them, passing the SaveOptions or LoadOptions result to the matching asking step.
 */
#include "SettingsDialogs.h"

#include "SettingsFile.h"

#include <QFileInfo>

namespace SettingsDialogs {

Dialogs::FileDialogOptions SaveOptions(const QString& family, const QString& proposedName) {
    // The braces fill FileDialogOptions by position, so this order must follow that struct's field
    // order.
    return {family + QStringLiteral(" Configuration Save"), QString(), proposedName,
            QStringLiteral("Device Control File (*.DCF)|*.dcf"), QStringLiteral("DCF")};
}

Dialogs::FileDialogOptions LoadOptions(const QString& family) {
    return {family + QStringLiteral(" Configuration Load"), QString(), QString(),
            QStringLiteral("Device Control File (*.dcf)|*.dcf|All files (*.*)|*.*"), QStringLiteral("DCF")};
}

QString AskSaveName(const Dialogs::FileDialogOptions& options, QWidget* parent) {
    // The name is trimmed before the checks, so a name of only spaces counts as a cancelled
    // dialog.
    const QString name = Dialogs::GetSaveFileName(options, parent).trimmed();
    if (name.isEmpty())
        return {};
    if (QFileInfo::exists(name) &&
        Dialogs::Ask(QStringLiteral("This file already exists\n\nOverwrite?"), Dialogs::Kind::Warning,
                     Dialogs::Yes | Dialogs::No, parent) != Dialogs::Yes)
        return {};
    return name;
}

QString AskLoadName(const Dialogs::FileDialogOptions& options, QWidget* parent) {
    const QString name = Dialogs::GetOpenFileName(options, parent);
    if (name.isEmpty())
        return {};
    if (Dialogs::Ask(QStringLiteral("Loading a configuration will overwrite the current settings.\n\n Are you sure you wish to continue?"),
                     Dialogs::Kind::Information, Dialogs::Yes | Dialogs::No, parent) != Dialogs::Yes)
        return {};
    return name;
}

bool Save(const QString& name, const QByteArray& bytes, const QString& writeError, QWidget* parent) {
    const SettingsFile::SaveResult r = SettingsFile::SaveAtomically(name, bytes);
    // This is tested before Ok() because a file that could not be created also carries an error,
    // and it must get the open message rather than WRITEERROR.
    if (!r.opened) {
        Dialogs::ShowWarning(QStringLiteral("Unable to open the file"), parent);
        return false;
    }
    if (!r.Ok()) {
        Dialogs::ShowWarning(writeError, parent);
        return false;
    }
    Dialogs::ShowInformation(QStringLiteral("Configuration Saved"), parent);
    return true;
}

std::optional<QByteArray> Load(const QString& name, qint64 limit, QWidget* parent) {
    // A result longer than LIMIT is still returned; telling an oversized file apart is left to the
    // caller.
    std::optional<QByteArray> file = SettingsFile::LoadWhole(name, limit);
    if (!file)
        Dialogs::ShowWarning(QStringLiteral("Unable to open the file"), parent);
    return file;
}

}  // namespace SettingsDialogs
