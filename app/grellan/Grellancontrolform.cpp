/*
 * Lets the user choose a capture device and a playback device, and starts or stops the shared
 * monitor with them. The constructor fills two combo boxes from the device enumerator. Each entry
 * keeps its device number as item data and the device's name under kPcmRole. Start reads both
 * values back and passes them to StartListed. When starting fails, the message uses the monitor's
 * last error, or the result code when there is none.
 */
#include "Grellancontrolform.h"

#include "platform/dialogs/dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TGrellanCtlForm::TGrellanCtlForm(QWidget* owner, GN_MonitorInterface& monitor, Audio::IDeviceEnumerator* devices)
    : QDialog(owner), monitor_(monitor) {
    // Without a caller's enumerator the dialog creates and owns one in ownDevices_, so devices_
    // stays valid for the dialog's life; a caller's enumerator is only borrowed.
    if (!devices) {
        ownDevices_ = std::make_unique<Audio::AlsaDeviceEnumerator>();
        devices = ownDevices_.get();
    }
    devices_ = devices;

    setObjectName("GrellanCtlForm");
    setWindowTitle("Grellan Monitor");
    QFont f("Tahoma");
    f.setPixelSize(11);
    setFont(f);

    auto* grid = new QGridLayout(this);
    auto* lblSource = new QLabel("Source", this);
    lblSource->setObjectName("lblSource");
    cbInputDevices = new QComboBox(this);
    cbInputDevices->setObjectName("cbInputDevices");
    auto* lblOutput = new QLabel("Output", this);
    lblOutput->setObjectName("lblOutput");
    cbOutputDevices = new QComboBox(this);
    cbOutputDevices->setObjectName("cbOutputDevices");
    for (QComboBox* cb : {cbInputDevices, cbOutputDevices}) {
        cb->setMinimumWidth(260);
        cb->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    lblSource->setBuddy(cbInputDevices);
    lblOutput->setBuddy(cbOutputDevices);

    btnStart = new QPushButton("Start", this);
    btnStart->setObjectName("btnStart");
    btnStop = new QPushButton("Stop", this);
    btnStop->setObjectName("btnStop");
    // With auto-default off, neither button becomes the default on focus, so Enter in a combo box
    // does not start or stop the monitor.
    for (QPushButton* b : {btnStart, btnStop}) b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnStart);
    buttons->addWidget(btnStop);

    grid->addWidget(lblSource, 0, 0);
    grid->addWidget(cbInputDevices, 0, 1);
    grid->addWidget(lblOutput, 1, 0);
    grid->addWidget(cbOutputDevices, 1, 1);
    grid->addLayout(buttons, 2, 0, 1, 2);

    connect(btnStart, &QPushButton::clicked, this, &TGrellanCtlForm::btnStartClick);
    connect(btnStop, &QPushButton::clicked, this, &TGrellanCtlForm::btnStopClick);

    // Both lists share one try block, so an exception while listing capture devices also leaves
    // the playback list unfilled.
    try {
        fillList(cbInputDevices, Audio::Direction::Capture);
        fillList(cbOutputDevices, Audio::Direction::Playback);
    } catch (...) {
        // The dialog still opens with what could be listed.
        Dialogs::ShowError("Grellan: Unable to initialise monitor", this);
    }
}

TGrellanCtlForm::~TGrellanCtlForm() = default;

void TGrellanCtlForm::fillList(QComboBox* list, Audio::Direction direction) {
    const int count = devices_->Count(direction);
    for (int number = 0; number < count; ++number) {
        const auto caps = devices_->Query(direction, number);
        if (!caps) continue;  // left out; the later entries keep their own numbers
        // The entry carries its device number (after a left-out device the
        // list position no longer equals it) and the device's own name, by
        // which Start makes sure the number still means this device.
        list->addItem(QString("%1 %2").arg(number).arg(QString::fromStdString(caps->description)), number);
        list->setItemData(list->count() - 1, QString::fromStdString(caps->name), kPcmRole);
    }
    // Selecting the first entry gives Start a device even if the user picks none; an empty list
    // keeps index -1.
    if (list->count() > 0) list->setCurrentIndex(0);
}

long TGrellanCtlForm::selectedDevice(const QComboBox* list) {
    // Returns -1 both for no selection and for data that does not convert to an int. For example,
    // after device 1 is left out, the entry at position 1 reads "2 ..." and returns 2.
    if (list->currentIndex() < 0) return -1;
    bool ok = false;
    const int number = list->currentData().toInt(&ok);
    return ok ? number : -1;
}

std::string TGrellanCtlForm::selectedPcm(const QComboBox* list) {
    // With no selection the name is empty and goes to StartListed together with the -1 number.
    if (list->currentIndex() < 0) return {};
    return list->currentData(kPcmRole).toString().toStdString();
}

void TGrellanCtlForm::btnStartClick() {
    const long result = monitor_.StartListed(selectedDevice(cbInputDevices), selectedDevice(cbOutputDevices),
                                             selectedPcm(cbInputDevices), selectedPcm(cbOutputDevices));
    if (result == GN_OK) return;
    std::string why = monitor_.LastError();
    // An empty last error falls back to the code: a result of 5 shows "error 5".
    if (why.empty()) why = "error " + std::to_string(result);
    Dialogs::ShowWarning(QString("The Grellan monitor could not start: %1").arg(QString::fromStdString(why)), this);
}

void TGrellanCtlForm::btnStopClick() { monitor_.Stop(); }
