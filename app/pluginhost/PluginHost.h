// The host side of "Device Config": from the selected device's description
// to its model, the user-DSP check, a device program or the model's plug-in,
// whose panel runs modally inside OpenBPL and which is unloaded afterwards.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QWidget;
class TCNDevice;

// The selected row of the device list.
struct TDeviceConfigTarget {
    bool selected = false;      // a row is selected (the list is not empty)
    int state = 0;              // the row's state; 3 and 4 are active
    QString description;        // the device's system description
    QString ipAddress;
    TCNDevice* device = nullptr;   // the record; may be null in demo mode
};

// How one command ended (the boxes shown tell the user; this tells callers).
enum class TDeviceConfigResult {
    NotSelected,
    NotActive,
    NoSetup,            // unknown vendor or no plug-in for the model
    DspRefused,         // the user DSP is off and stays off
    ProgramStarted,
    LoadFailed,         // table, file name or loader refused
    VersionRefused,     // firmware unreadable or refused by the plug-in
    NoEntry,            // the plug-in lacks _OpenForm
    PanelRun,           // _OpenForm was called and has returned
    Fatal,              // a state that must not occur; the application ends
};

class TPluginHost {
public:
    // `programDir`: the folder of the program (default: the executable's),
    // where the plug-in table and the plug-ins are found, and the device
    // programs in its folder "DevicePrograms".
    explicit TPluginHost(QWidget* owner = nullptr, const QString& programDir = QString());

    // The handler of btn_DeviceConfig and menu_DeviceConfig.
    TDeviceConfigResult OpenDeviceConfigForm(const TDeviceConfigTarget& target, bool demoMode, bool showHints);

    // Whether the panel may open, given the user-DSP value read; asks to
    // switch the DSP on when it is off.
    bool CheckProcMode(TCNDevice* device, int32_t value);

    // Loads `package` (a file name from the plug-in table), checks the
    // firmware, runs the panel and unloads the package whatever happened.
    TDeviceConfigResult OpenBPL(const QString& package, const TDeviceConfigTarget& target, bool demoMode,
                                bool showHints);

    // Starts a device program; tests replace it to see what would start.
    std::function<bool(const QString& program, const QStringList& arguments)> startProgram;

    QString ProgramDir() const { return programDir_; }
    // "DevicePrograms" in the program folder: the only place device programs
    // are started from.
    QString DeviceProgramsDir() const;
    static QString SetupFileName() { return QStringLiteral("QuenlorSetup.ini"); }

private:
    bool tryDeviceProgram(const QString& model, const QString& ip);
    void showFatalError(const QString& text);

    QWidget* owner_;
    QString programDir_;
};
