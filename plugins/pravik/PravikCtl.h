// The modal control panels of the Pravik input interfaces (K8, V2, J3): one
// strip per input channel, stereo links and mono mixes (K8, J3), meters,
// settings files and Store as Default. One design; the models' differences
// live in TPravikFormModel.
#pragma once

#include "IoPanelForm.h"
#include "PravikDevice.h"
#include "PravikRecords.h"

#include <array>
#include <functional>
#include <optional>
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
    TPravikFileModel file;
    TIoFormFrame frame;
    std::vector<const char*> pages;            // none: every strip on the form
    std::vector<std::vector<int>> pageChannels;
    int width, height;
    std::array<int, 8> reductionMax;
    bool readsFirmware;            // J3
    std::vector<Box> links;        // bits 0.. of the link word, in order
    std::vector<Box> monos;        // the bits after the links
    bool singleChannelBox;         // J3: bit 4, not in files
    bool midFreqDecimalsOnFirst;   // V2: the first channel's mid frequency takes decimals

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
    void showChannelWords(int c, const int32_t* w) override;
    void showLinkWord(int32_t word) override;
    void showDemoChannel(int c) override;
    int sendGeneral(const std::vector<uint8_t>& flags) override;
    void loadLater(PanelFiles::LoadSteps& steps, QString& failText) override;
    QStringList laterParts() const override;
    void wordLeftUnfinished() override;
    std::function<void()> keepUncontrolled(int c) override;
    std::vector<QWidget*> moreGeneralControls() const override;

private:
    QWidget* buildStrip(int c);
    // Chunks 0 .. CHUNKS - 1 of the matrix the boxes give, in turn; the
    // first failure. TAKEN: how many the unit took.
    int sendCrosspoints(int chunks, int* taken = nullptr);
    // CHUNKS of the matrix the boxes give, in turn; the first failure.
    int sendChunks(const std::vector<int>& chunks, int* taken = nullptr);
    // Chunks 0 .. CHUNKS - 1 the device can write (WRITABLE), or those it
    // cannot.
    std::vector<int> writableChunks(int chunks, bool writable) const;
    // What the unit holds of the mixer is not known: once the link word's
    // boxes are read again, chunks 0 .. CHUNKS - 1 of their matrix are
    // written again (the section named until the unit took them).
    void rewriteCrosspoints(int chunks);
    // Under Single Channel Mode the mono-mix boxes stay disabled; otherwise
    // they are usable once the link word is read and none of its boxes is
    // unknown.
    void monoBoxesFollowSingle();
    // Channel C's mid band is WORD at the unit's frequency and gain: its
    // bandwidth, kept as the unit has it; true when no control could show
    // it (wider or narrower than any, or no band at all).
    bool keepBand(int c, std::optional<int32_t> word);
    // After a linked write of channel C's mid band: partner P took its "a"
    // word, a band of its own width at its own frequency and gain.
    void partnerBand(int c, int p);

    // The mid band's bandwidth has no control: these stand for it when the
    // note names a band no control could show.
    std::array<QObject*, 8> bandMarks_{};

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
