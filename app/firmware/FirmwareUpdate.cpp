/*
 * Runs the firmware update as modal dialogs over one progress form. An upload pass reads the
 * unit's current firmware, the updater lists the compatible versions, the user picks one, and a
 * download pass writes it. Each component call goes through HrCheck, and any failure returns
 * ComponentFailed. A write that ends in mrAbort without a component failure loops back to the
 * version choice, reusing the same progress form with a new mode.
 */
#include "FirmwareUpdate.h"

#include "Progressform.h"
#include "Updateform.h"
#include "hrcheck.h"
#include "platform/dialogs/dialogs.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace {

// True only when HrCheck answers Passed; any other answer stops the flow.
bool passed(int hr, const char* call, QWidget* parent)
{
    return discovery::HrCheck(hr, QString::fromLatin1(call), parent) == discovery::HrAnswer::Passed;
}

}  // namespace

FirmwareUpdateOutcome RunFirmwareUpdate(QWidget* owner, const std::string& ip, firmware::Updater& updater,
                                        const QIcon& icon, const QString& firmwareFolder)
{
    TfrmProgressForm progress(owner);
    progress.SetUploadMode(&updater, ip);
    progress.SetFirmwareFolder(firmwareFolder);
    // A non-OK close means the read did not finish; componentFailed separates a failed call from a
    // cancel or a failed job.
    if (progress.exec() != mrOk)
        return progress.componentFailed() ? FirmwareUpdateOutcome::ComponentFailed : FirmwareUpdateOutcome::NotRead;

    // A finished upload without a unit or version is a component failure,
    // shown like any other.
    firmware::Unit unit;
    firmware::Version current;
    std::string currentName;
    firmware::VersionVector versions;
    long count = 0;
    // Each step needs the output of the one before: the unit, then its version, then the version's
    // name, then the compatible versions and their count. The first failure stops the chain.
    if (!passed(progress.job().result(&unit), "Job.result", owner) ||
        !passed(unit.get_ver(&current), "Unit.get_ver", owner) ||
        !passed(current.get_name(&currentName), "Version.get_name", owner) ||
        !passed(updater.find_compatible(current, &versions), "Updater.find_compatible", owner) ||
        !passed(versions.get_length(&count), "VersionVector.get_length", owner))
        return FirmwareUpdateOutcome::ComponentFailed;

    TfrmFirmwareUpdate choice(owner);
    if (!icon.isNull())
        choice.setWindowIcon(icon);
    choice.edit_CurrentVersion->setText(QString::fromStdString(currentName));
    // Images that failed their checks are named, not silently dropped.
    QStringList leftOut;
    for (const std::string& line : updater.init_problems()) leftOut << QString::fromStdString(line);
    choice.SetLeftOut(leftOut);
    std::vector<std::pair<std::string, firmware::Version>> listed;   // list order
    for (long i = 0; i < count; ++i) {
        firmware::Version v;
        uint8_t exists = 0;
        std::string name;
        if (!passed(versions.at(i, &v), "VersionVector.at", owner) ||
            !passed(v.get_exists(&exists), "Version.get_exists", owner))
            return FirmwareUpdateOutcome::ComponentFailed;
        // Versions that do not exist are skipped, so the list offers only what can be written.
        // listed keeps name and version pairs in list order.
        if (!exists)
            continue;
        if (!passed(v.get_name(&name), "Version.get_name", owner))
            return FirmwareUpdateOutcome::ComponentFailed;
        choice.lb_Versions->addItem(QString::fromStdString(name));
        listed.emplace_back(name, v);
    }

    while (true) {
        // Each round starts with no selection and OK disabled, so a retry after a failed write
        // needs a fresh choice.
        choice.lb_Versions->clearSelection();
        choice.btn_OK->setEnabled(false);
        if (choice.exec() != QDialog::Accepted)
            return FirmwareUpdateOutcome::NoneChosen;
        const auto selected = choice.lb_Versions->selectedItems();
        if (selected.isEmpty())
            return FirmwareUpdateOutcome::NoneChosen;
        const std::string wanted = selected.first()->text().toStdString();
        // The version is found by its text; when two versions share a name, the first one listed
        // wins.
        const auto it = std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e.first == wanted; });
        if (it == listed.end())
            return FirmwareUpdateOutcome::NoneChosen;

        progress.SetDownloadMode(unit, it->second);
        const int r = progress.exec();
        if (r == mrOk) {
            Dialogs::ShowInformation(
                QStringLiteral("Firmware update sucessful\nPower-cycle the device to complete the update process"),
                owner);
            return FirmwareUpdateOutcome::Updated;
        }
        if (progress.componentFailed())
            return FirmwareUpdateOutcome::ComponentFailed;
        // Only mrAbort offers the choice again; any other non-OK result ends as NoneChosen.
        if (r != mrAbort)
            return FirmwareUpdateOutcome::NoneChosen;
        // A failed write: offer the choice again.
    }
}
