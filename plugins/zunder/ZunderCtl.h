// The modal control panels of the Zunder output interfaces (K8, V2): per
// channel a limiter, a gain fader with mute and invert, a delay, a level
// meter and a clip lamp; links on the K8; settings files and Store as
// Default. The models' differences live in TZunderFormModel.
#pragma once

#include "IoMeterThread.h"
#include "PanelBase.h"
#include "PanelFiles.h"
#include "ZunderDevice.h"
#include "ZunderRecords.h"

#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QPushButton;
class QTabWidget;
class TControlButton;
class TFader;
class TLED;
class TLabeledKnob;
class TLevelMeter;
class TStoreAsDefault;

struct TZunderFormModel {
    const TZunderDeviceModel& device;
    const TIoMeterModel& meters;
    TZunderFileModel file;
    const char* formName;
    const char* caption;
    const char* shortName;
    const char* initFailText;
    std::vector<const char*> pages;
    int width, height;
    double delayMax;
    bool delayBackOnSender;

    static const TZunderFormModel& K8();
    static const TZunderFormModel& V2();
};

class TZunderCtlForm : public TPanelBase {
    Q_OBJECT
public:
    struct Options {
        QString folder;
        int storeDeadlineMs = 120000;
    };
    TZunderCtlForm(const TZunderFormModel& model, const PluginEntry::PanelArgs& args, Options options);
    ~TZunderCtlForm() override;

    TIoMeterThread* MeterThread = nullptr;
    TZunderDevice* Device = nullptr;
    QString DeviceIP;

    QTabWidget* PageControl1 = nullptr;
    QPushButton* btnFreezeSetup = nullptr;
    std::array<TControlButton*, 8> LimiterBypassButtons{}, MuteButtons{}, InvertButtons{};
    std::array<TLabeledKnob*, 8> LimiterThresholdKnobs{}, LimiterAttackKnobs{}, LimiterReleaseKnobs{}, DelayKnobs{};
    std::array<TFader*, 8> GainFaders{};
    std::array<TLevelMeter*, 8> GainMeters{};
    std::array<TLED*, 8> ClipLEDs{};
    std::array<bool, 8> ClipLedOn{};
    std::vector<QCheckBox*> LinkBoxes;   // cbLink12 .. cbLink78

    int GetStereoLinkedInputChannel(int channel) const;
    void GetCurrentSettings();
    QString GetDeviceIP() const;
    void GetControlData(TZunderK8CtrlData* rec, int channel) const;
    void SetControlData(const TZunderK8CtrlData* rec, int channel);
    int32_t LinkWord() const;
    void cbLinkClick(QCheckBox* sender);
    void btn_SaveFileClick() override;
    void btn_LoadFileClick() override;
    void btnFreezeSetupClick();

protected:
    void FormShow() override;

private:
    PanelFiles::Flow fileFlow();
    // What the read-back (or a loaded file) filled: Save refuses the rest.
    bool generalRead_ = false;
    int channelsRead_ = 0;

    void FormCreate();
    void buildUi();
    QWidget* buildStrip(int c);
    void bindHandlers();
    void showMeters(const TIoMeterThread::Values& v);
    bool storeAsDefault();

    const TZunderFormModel& model_;
    Options options_;
    std::unique_ptr<TStoreAsDefault> store_;
    double lastDelay_ = 0;
};

class TZunderK8CtlForm : public TZunderCtlForm {
public:
    explicit TZunderK8CtlForm(const PluginEntry::PanelArgs& a, Options o = {})
        : TZunderCtlForm(TZunderFormModel::K8(), a, std::move(o)) {}
};
class TZunderV2CtlForm : public TZunderCtlForm {
public:
    explicit TZunderV2CtlForm(const PluginEntry::PanelArgs& a, Options o = {})
        : TZunderCtlForm(TZunderFormModel::V2(), a, std::move(o)) {}
};
