// The dialogs around a settings file that every panel's Save and Load
// buttons show in the same order with the same texts: the file dialogs
// ("<Family> Configuration Save/Load"), the overwrite and "are you sure"
// questions, and the outcome boxes.
#pragma once

#include "platform/dialogs/dialogs.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QWidget;

namespace SettingsDialogs {

Dialogs::FileDialogOptions SaveOptions(const QString& family, const QString& proposedName);
Dialogs::FileDialogOptions LoadOptions(const QString& family);

// The save dialog, then "This file already exists\n\nOverwrite?" for an
// existing file: the chosen name, or empty when the user stopped.
QString AskSaveName(const Dialogs::FileDialogOptions& options, QWidget* parent);
// The open dialog, then "Loading a configuration will overwrite ...": the
// chosen name, or empty when the user stopped.
QString AskLoadName(const Dialogs::FileDialogOptions& options, QWidget* parent);

// Writes BYTES to NAME as a whole (the old file stays until the new one is
// complete): "Unable to open the file" when it cannot be created, WRITEERROR
// when it cannot be written, else "Configuration Saved". True on success.
bool Save(const QString& name, const QByteArray& bytes, const QString& writeError, QWidget* parent);
// The whole of NAME, never more than LIMIT + 1 bytes; "Unable to open the
// file" and nullopt when it cannot be read.
std::optional<QByteArray> Load(const QString& name, qint64 limit, QWidget* parent);

}  // namespace SettingsDialogs
