// The modal control panels of the Pravik input interfaces (K8, V2, J3): one
// strip per input channel, stereo links and mono mixes (K8, J3), meters,
// settings files and Store as Default. One design; the models' differences
// live in TPravikFormModel.
#pragma once

#include "IoPanelForm.h"
#include "PravikDevice.h"
#include "PravikRecords.h"

#include <array>
#include <vector>

class QCheckBox;
class QProgressBar;
class TControlButton;
class TLabeledKnob;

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
    std::vector<Box> links;        // bits 0.. of the link word, in order
    std::vector<Box> monos;        // the bits after the links
    bool singleChannelBox;         // J3: bit 4, not in files
    bool delayBackOnSender;        // V2: the sender shows the delay its word stands for
    bool midFreqDecimalsOnFirst;   // V2: the first channel's mid frequency takes decimals
    bool zeroesMeters;             // V2 has no ZeroMeters

    TIoFormFrame Frame() const;
    static const TPravikFormModel& K8();
    static const TPravikFormModel& V2();
    static const TPravikFormModel& J3();
};

inline QByteArray IoEncode(const TPravikFileModel& m, const PravikFile::Settings& s) { return PravikFile::Encode(m, s); }
inline PravikFile::Decoded IoDecode(const TPravikFileModel& m, const QByteArray& f) { return PravikFile::Decode(m, f); }
inline QString IoFieldName(const TPravikFileModel& m, std::size_t offset) { return PravikFile::FieldName(m, offset); }

class TPravikCtlForm : public TIoPanelFormOf<TPravikDevice, TPravikCtrlData, TPravikDeviceModel, TPravikFileModel> {
    Q_OBJECT
public:
    TPravikCtlForm(const TPravikFormModel& model, const PluginEntry::PanelArgs& args, Options options);

    const TPravikFormModel& Model() const { return model_; }

    std::array<int32_t, 2> FirmwareVersion{{2, 0}};

    // Controls, index = channel.
    std::array<TControlButton*, 8> CompBypassButtons{}, HighPassBypassButtons{}, LowPassBypassButtons{};
    std::array<TLabeledKnob*, 8> CompThresholdKnobs{}, CompRatioKnobs{}, CompAttackKnobs{}, CompReleaseKnobs{},
        EQGainKnobs{}, EQFreqKnobs{}, HighPassFreqKnobs{}, LowShelfGainKnobs{}, HighShelfGainKnobs{},
        LowPassFreqKnobs{};
    std::array<double, 8> EQBandwidth{}, LowShelfFreq{}, HighShelfFreq{};
    std::array<QProgressBar*, 8> ReductionBars{};
    QCheckBox* cbSingleChMode = nullptr;

    // Methods
    void GetCurrentSettings() override;
    void GetControlData(TPravikCtrlData* rec, int channel) const override;
    void SetControlData(const TPravikCtrlData* rec, int channel) override;
    int32_t LinkWord() const override;

    static int32_t CalculateGain(double dB);
    // The crosspoint matrix of the mono-mix boxes (Single Channel Mode and
    // the firmware version on the J3).
    static TCrosspointData GenerateCrosspointValues(const TPravikDeviceModel& model, const std::vector<bool>& monoMix,
                                                    bool singleChannel, int firmwareMajor);
    TCrosspointData GenerateCrosspointValues() const;
    bool ReadCrosspointData();

    void cbMonoMixClick(QCheckBox* sender);

protected:
    void buildUi() override;
    void bindHandlers() override;
    void afterCreate() override;
    void showMeters(const TIoMeterThread::Values& v) override;
    int sendGeneral(const std::vector<uint8_t>& flags, QString& failText) override;
    std::vector<QWidget*> moreGeneralControls() const override;

private:
    QWidget* buildStrip(int c);
    void applyDemoValues();
    // Channel C's read words on its controls (and the fields with no control).
    void showChannelWords(int c, const int32_t* w);
    // Chunks 0 .. CHUNKS - 1 of the matrix the boxes give; the first failure.
    int sendCrosspoints(int chunks);

    const TPravikFormModel& model_;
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
