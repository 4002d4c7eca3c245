/*
 * Takes the Device Config command from the selected row to whatever serves the device.
 * OpenDeviceConfigForm first turns away unselected rows, inactive rows and unknown vendors. For
 * models that need it, it runs the user-DSP check. It then tries a program in DevicePrograms, and
 * otherwise looks the model up in the setup table and hands the package to OpenBPL. OpenBPL loads
 * the plug-in, may check the firmware, and runs the panel. It then flushes posted events and
 * unloads the plug-in.
 */
#include "PluginHost.h"

#include "DeviceModel.h"
#include "PluginAbi.h"
#include "app/device/TCNDevice.h"
#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/inifile/inifile.h"
#include "platform/package/package.h"
#include "platform/process/process.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>

#include <array>
#include <cstring>

namespace {

const char kSectionPackages[] = "Packages";

void flushPending() {
    // Nothing the plug-in posted may be delivered once its code is gone.
    for (int round = 0; round < 3; ++round) {
        // Deferred deletions are delivered by a call for their own type. The three rounds also
        // catch events that delivering the earlier ones posted.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

TPluginHost::TPluginHost(QWidget* owner, const QString& programDir)
    : owner_(owner), programDir_(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir) {
    startProgram = [](const QString& program, const QStringList& arguments) {
        return Process::StartProgram(program, arguments);
    };
}

void TPluginHost::showFatalError(const QString& text) {
    Dialogs::ShowError(text, owner_);
    // After the box the application is asked to end; callers still return Fatal to their own
    // callers.
    AppServices::RequestTerminate();
}

TDeviceConfigResult TPluginHost::OpenDeviceConfigForm(const TDeviceConfigTarget& target, bool demoMode,
                                                       bool showHints) {
    if (!target.selected) {
        Dialogs::ShowWarning(QStringLiteral("Device not selected"), owner_);
        return TDeviceConfigResult::NotSelected;
    }
    if (target.state != 3 && target.state != 4) {
        Dialogs::ShowInformation(QStringLiteral("Device not active"), owner_);
        return TDeviceConfigResult::NotActive;
    }
    const std::optional<QString> model = DeviceConfig::ModelFromDescription(target.description);
    if (!model) {
        Dialogs::ShowInformation(QStringLiteral("No Device setup available for this device"), owner_);
        return TDeviceConfigResult::NoSetup;
    }

    bool passed = true;
    // In demo mode no unit is queried, so the DSP check is skipped entirely.
    if (!demoMode && DeviceConfig::IsUserDspModel(*model)) {
        if (!target.device) {
            showFatalError(QStringLiteral("CheckProcMode: Unseleted node"));
            return TDeviceConfigResult::Fatal;
        }
        int32_t value = 0;
        // A failed read is only a warning: passed becomes false, but userDspFlag below may still
        // let the command go on.
        if (target.device->GetIntegerOID(DeviceConfig::kUserDspOid, value) != 0) {
            Dialogs::ShowWarning(QStringLiteral("SNMP error: Unable to check DSP status"), owner_);
            passed = false;
        } else {
            passed = CheckProcMode(target.device, value);
        }
    }
    // A unit whose hardware is a user-DSP model opens anyway, as it always has.
    const bool userDspFlag = !demoMode && target.device && target.device->HasUserDSP();
    if (!passed && !userDspFlag)
        return TDeviceConfigResult::DspRefused;

    const QString ip = demoMode ? QStringLiteral("0.0.0.0") : target.ipAddress;
    // A started device program takes the place of the plug-in table entirely.
    if (tryDeviceProgram(*model, ip))
        return TDeviceConfigResult::ProgramStarted;

    TIniFile table;
    if (!table.Load(programDir_ + QLatin1Char('/') + SetupFileName())) {
        Dialogs::ShowError(table.ErrorString(), owner_);
        return TDeviceConfigResult::LoadFailed;
    }
    // The model text is the key in the Packages section. An empty value means no plug-in and gets
    // the same box as an unknown vendor.
    const QString package = table.ReadString(QLatin1String(kSectionPackages), *model);
    if (package.isEmpty()) {
        Dialogs::ShowInformation(QStringLiteral("No Device setup available for this device"), owner_);
        return TDeviceConfigResult::NoSetup;
    }
    return OpenBPL(package, target, demoMode, showHints);
}

bool TPluginHost::CheckProcMode(TCNDevice* device, int32_t value) {
    if (!device) {
        showFatalError(QStringLiteral("CheckProcMode: Unseleted node"));
        return false;
    }
    // Only kUserDspOn passes without a question; any other value asks the user.
    if (value == DeviceConfig::kUserDspOn)
        return true;
    const Dialogs::Button answer = Dialogs::Ask(
        QStringLiteral("In order to function properly, the user DSP on a Kimbrel must be enabled.\n"
                       "It has been determined that the device selected has had it's DSP disabled.\n"
                       "In order to operate correctly, this must be re-activated.\n"
                       "If you choose to keep the DSP disabled, you cannont use the device setup form.\n"
                       "Do you wish to re-enable the DSP?"),
        Dialogs::Kind::Warning, Dialogs::Yes | Dialogs::No, owner_);
    if (answer != Dialogs::Yes)
        return false;
    if (device->SetIntegerOID(DeviceConfig::kUserDspOid, DeviceConfig::kUserDspOn) != 0) {
        Dialogs::ShowWarning(QStringLiteral("Could not enable DSP.  Device setup form cannot be opened"), owner_);
        return false;
    }
    return true;
}

QString TPluginHost::DeviceProgramsDir() const {
    return programDir_ + QStringLiteral("/DevicePrograms");
}

bool TPluginHost::tryDeviceProgram(const QString& model, const QString& ip) {
    // Device text names the program, so it is looked for only under a plain
    // file name in a folder that holds device programs and nothing else (a
    // unit reporting "cnsim" or "Halvane" must not start our own files),
    // and gets a checked address as its one argument.
    const QString name = DeviceConfig::DeviceProgramName(model);
    // An empty name or an address that is not plain dotted IPv4 stops the attempt before any file
    // access.
    if (name.isEmpty() || !DeviceConfig::IsDottedIPv4(ip))
        return false;
    // canonicalFilePath is empty when the folder does not exist, which ends the attempt.
    const QString folder = QFileInfo(DeviceProgramsDir()).canonicalFilePath();
    if (folder.isEmpty())
        return false;
    const QFileInfo info(folder + QLatin1Char('/') + name);
    if (!info.isFile() || !info.isExecutable())
        return false;
    // A link may name a program elsewhere, but never one outside the folder.
    const QString path = info.canonicalFilePath();
    // The link's target is compared with the resolved folder, so a link inside the folder may
    // point only at a file in that same folder.
    if (QFileInfo(path).absolutePath() != folder)
        return false;
    return startProgram && startProgram(path, QStringList{ip});
}

TDeviceConfigResult TPluginHost::OpenBPL(const QString& package, const TDeviceConfigTarget& target, bool demoMode,
                                         bool showHints) {
    // OpenBPL is public, so it repeats the row checks; in demo mode target.device may be null from
    // here on.
    if (!target.selected || (!demoMode && !target.device)) {
        showFatalError(QStringLiteral("OpenBPL: Unselected node"));
        return TDeviceConfigResult::Fatal;
    }
    // The table names a file beside the program, never a path.
    if (!Process::IsPlainFileName(package)) {
        Dialogs::ShowError(QStringLiteral("Invalid plug-in file name \"%1\" in %2").arg(package, SetupFileName()),
                           owner_);
        return TDeviceConfigResult::LoadFailed;
    }
    Package::TPackage lib;
    if (!lib.Load((programDir_ + QLatin1Char('/') + package).toStdString())) {
        const QString why = QString::fromLocal8Bit(lib.ErrorString().c_str());
        Dialogs::ShowError(why.isEmpty() ? QStringLiteral("Failed to load required extension") : why, owner_);
        return TDeviceConfigResult::LoadFailed;
    }

    TDeviceConfigResult result = TDeviceConfigResult::PanelRun;
    QString error;
    auto check = lib.Function<TCheckDeviceVersionProc>(PluginAbi::kCheckDeviceVersion);
    // A plug-in without the check export is not asked, and neither is any plug-in in demo mode.
    if (check && !demoMode) {
        if (target.device->GetFirmwareVersion() != 0) {
            error = QStringLiteral("Unable to retrieve device version information");
            result = TDeviceConfigResult::VersionRefused;
        } else {
            const std::string firmware = target.device->GetValueText();
            std::array<char, PluginAbi::kRequiredVersionSize> required{};
            // The plug-in gets a zeroed buffer for its required version and returns nonzero when
            // it accepts the firmware.
            const int accepted = check(firmware.c_str(), required.data(), required.size());
            required.back() = '\0';   // whatever the plug-in did
            if (!accepted) {
                error = QStringLiteral("Firmware version is ") + QString::fromStdString(firmware) +
                        QStringLiteral(".\nPlug-in requires firmware V") +
                        QString::fromLocal8Bit(required.data(), qsizetype(strnlen(required.data(), required.size())));
                result = TDeviceConfigResult::VersionRefused;
            }
        }
    }
    if (error.isEmpty()) {
        auto open = lib.Function<TOpenFormProc>(PluginAbi::kOpenForm);
        if (!open) {
            error = QString::fromLocal8Bit(lib.ErrorString().c_str());
            result = TDeviceConfigResult::NoEntry;
        } else {
            const QByteArray ip = (demoMode ? QStringLiteral("0.0.0.0") : target.ipAddress).toUtf8();
            // The address bytes in ip stay alive until _OpenForm returns.
            open(owner_, ip.constData(), "", demoMode ? 1 : 0, showHints ? 1 : 0);
        }
    }
    if (!error.isEmpty())
        Dialogs::ShowError(error, owner_);
    // Every path after a successful load ends here, so the package is unloaded whether or not an
    // error occurred.
    flushPending();
    lib.Unload();
    return result;
}
