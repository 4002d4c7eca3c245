// The modal control panels of the Pravik input interfaces (K8, V2, J3): one
// strip per input channel, stereo links and mono mixes (K8, J3), meters,
// settings files and Store as Default. One design; the models' differences
// live in TPravikFormModel.
#pragma once

#include "IoMeterThread.h"
#include "IoPanelFlows.h"
#include "PanelBase.h"
#include "PravikDevice.h"
#include "PravikRecords.h"

#include <QPointer>

#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QProgressBar;
class QPushButton;
class QTabWidget;
class TControlButton;
class TFader;
class TLED;
class TLabeledKnob;
class TLevelMeter;
class TStoreAsDefault;

struct TPravikFormModel {
    struct Box {
        const char* name;     // "cbInLink12"
        const char* text;     // "Link Input CH1-CH2"
        int tag;
        int page;             // where it is shown
    };
    const TPravikDeviceModel& device;
    const TIoMeterModel& meters;
    TPravikFileModel file;
    const char* formName;          // object name, "PravikK8CtlForm"
    const char* caption;           // "Pravik K8 Controls"
    const char* shortName;         // "PravikK8": dialog titles and the default file name
    const char* initFailText;      // "Pravik K8: Unable to initialise"
    const char* demoText;
    bool redPanel2;
    std::vector<const char*> pages;            // none: every strip on the form
    std::vector<std::vector<int>> pageChannels;
    int width, height;
    double delayMax;
    std::array<int, 8> reductionMax;
    bool readsFirmware;            // J3
    bool initFailureClosesPanel;   // J3: the application goes on
    bool linked;                   // partners follow (not V2)
    std::vector<Box> links;        // bits 0.. of the link word, in order
    std::vector<Box> monos;        // the bits after the links
    bool singleChannelBox;         // J3: bit 4, not in files
    bool delayBackOnSender;        // V2: the sender shows the delay its word stands for
    bool zeroesMeters = true;      // V2 has no ZeroMeters

    static const TPravikFormModel& K8();
    static const TPravikFormModel& V2();
    static const TPravikFormModel& J3();
};

class TPravikCtlForm : public TPanelBase {
    Q_OBJECT
public:
    struct Options {
        QString folder;   // of the description files; empty: the plug-in's folder
        // Longest Store as Default may take before it counts as failed.
        int storeDeadlineMs = 120000;
    };
    TPravikCtlForm(const TPravikFormModel& model, const PluginEntry::PanelArgs& args, Options options);
    ~TPravikCtlForm() override;

    const TPravikFormModel& Model() const { return model_; }

    // Members
    TIoMeterThread* MeterThread = nullptr;
    TPravikDevice* Device = nullptr;
    QString DeviceIP;
    std::array<int32_t, 2> FirmwareVersion{{2, 0}};

    // Controls, index = channel.
    QTabWidget* PageControl1 = nullptr;
    QPushButton* btnFreezeSetup = nullptr;
    std::array<TControlButton*, 8> CompBypassButtons{}, HighPassBypassButtons{}, LowPassBypassButtons{}, MuteButtons{},
        InvertButtons{};
    std::array<TLabeledKnob*, 8> CompThresholdKnobs{}, CompRatioKnobs{}, CompAttackKnobs{}, CompReleaseKnobs{},
        EQGainKnobs{}, EQFreqKnobs{}, HighPassFreqKnobs{}, LowShelfGainKnobs{}, HighShelfGainKnobs{},
        LowPassFreqKnobs{}, DelayKnobs{};
    std::array<double, 8> EQBandwidth{}, LowShelfFreq{}, HighShelfFreq{};
    std::array<TFader*, 8> GainFaders{};
    std::array<TLevelMeter*, 8> GainMeters{};
    std::array<QProgressBar*, 8> ReductionBars{};
    std::array<TLED*, 8> ClipLEDs{};
    std::array<bool, 8> ClipLedOn{};
    std::vector<QCheckBox*> LinkBoxes, MonoMixBoxes;
    QCheckBox* cbSingleChMode = nullptr;

    // Methods
    int GetStereoLinkedInputChannel(int channel) const;
    void GetCurrentSettings();
    void ZeroMeters();
    QString GetDeviceIP() const;
    void GetControlData(TPravikCtrlData* rec, int channel) const;
    void SetControlData(const TPravikCtrlData* rec, int channel);
    int32_t LinkWord() const;

    static int32_t CalculateGain(double dB);
    // The crosspoint matrix of the mono-mix boxes (Single Channel Mode and
    // the firmware version on the J3).
    static TCrosspointData GenerateCrosspointValues(const TPravikDeviceModel& model, const std::vector<bool>& monoMix,
                                                    bool singleChannel, int firmwareMajor);
    TCrosspointData GenerateCrosspointValues() const;
    bool ReadCrosspointData();

    void cbLinkClick(QCheckBox* sender);
    void cbMonoMixClick(QCheckBox* sender);
    void btn_SaveFileClick() override;
    void btn_LoadFileClick() override;
    void btnFreezeSetupClick();

protected:
    void FormShow() override;

private:
    void FormCreate();
    void buildUi();
    QWidget* buildStrip(int c);
    void bindHandlers();
    void applyDemoValues();
    void showMeters(const TIoMeterThread::Values& v);
    PravikFile::Settings currentSettings() const;
    // Store as Default; true when the unit said it stored.
    bool storeAsDefault();
    PanelFiles::Flow fileFlow();
    // What the read-back (or a loaded file) filled: Save refuses the rest.
    bool generalRead_ = false;
    int channelsRead_ = 0;
    std::optional<QString> applyFile(const QByteArray& file);

    const TPravikFormModel& model_;
    Options options_;
    std::unique_ptr<TStoreAsDefault> store_;
    double lastDelay_ = 0;
};

class TPravikK8CtlForm : public TPravikCtlForm {
public:
    explicit TPravikK8CtlForm(const PluginEntry::PanelArgs& a, Options o = {})
        : TPravikCtlForm(TPravikFormModel::K8(), a, std::move(o)) {}
};
class TPravikV2CtlForm : public TPravikCtlForm {
public:
    explicit TPravikV2CtlForm(const PluginEntry::PanelArgs& a, Options o = {})
        : TPravikCtlForm(TPravikFormModel::V2(), a, std::move(o)) {}
};
class TPravikJ3CtlForm : public TPravikCtlForm {
public:
    explicit TPravikJ3CtlForm(const PluginEntry::PanelArgs& a, Options o = {})
        : TPravikCtlForm(TPravikFormModel::J3(), a, std::move(o)) {}
};
