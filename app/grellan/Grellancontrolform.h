// The Grellan monitor dialog: the user picks a sound source and a sound
// output of this computer and starts or stops the monitor that the main
// window owns.
#pragma once

#include "platform/audio/audio.h"
#include "platform/monitor/monitor.h"

#include <QDialog>

#include <memory>
#include <string>

class QComboBox;
class QPushButton;

class TGrellanCtlForm : public QDialog {
    Q_OBJECT
public:
    // `monitor` outlives the dialog (the main window holds it for the whole
    // run). `devices` null: the machine's ALSA devices.
    TGrellanCtlForm(QWidget* owner, GN_MonitorInterface& monitor, Audio::IDeviceEnumerator* devices = nullptr);
    ~TGrellanCtlForm() override;

    void btnStartClick();
    void btnStopClick();

    QComboBox* cbInputDevices = nullptr;
    QComboBox* cbOutputDevices = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;

private:
    void fillList(QComboBox* list, Audio::Direction direction);
    static long selectedDevice(const QComboBox* list);
    static std::string selectedPcm(const QComboBox* list);
    static constexpr int kPcmRole = Qt::UserRole + 1;

    GN_MonitorInterface& monitor_;
    std::unique_ptr<Audio::IDeviceEnumerator> ownDevices_;
    Audio::IDeviceEnumerator* devices_ = nullptr;
};
