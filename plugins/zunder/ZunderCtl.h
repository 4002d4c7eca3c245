// The modal control panels of the Zunder output interfaces (K8, V2): per
// channel a limiter, a gain fader with mute and invert, a delay, a level
// meter and a clip lamp; links on the K8; settings files and Store as
// Default. The models' differences live in TZunderFormModel.
#pragma once

#include "IoPanelForm.h"
#include "ZunderDevice.h"
#include "ZunderRecords.h"

#include <array>
#include <vector>

class TControlButton;
class TLabeledKnob;

struct TZunderFormModel {
    const TZunderDeviceModel& device;
    TZunderFileModel file;
    TIoFormFrame frame;
    std::vector<const char*> pages;   // none: every strip on the form
    int width, height;

    static const TZunderFormModel& K8();
    static const TZunderFormModel& V2();
};

inline QByteArray IoEncode(const TZunderFileModel& m, const ZunderFile::Settings& s) { return ZunderFile::Encode(m, s); }
inline ZunderFile::Decoded IoDecode(const TZunderFileModel& m, const QByteArray& f) { return ZunderFile::Decode(m, f); }
inline QString IoFieldName(const TZunderFileModel& m, std::size_t offset) { return ZunderFile::FieldName(m, offset); }

class TZunderCtlForm : public TIoPanelFormOf<TZunderDevice, TZunderK8CtrlData, TZunderDeviceModel, TZunderFileModel> {
    Q_OBJECT
public:
    TZunderCtlForm(const TZunderFormModel& model, const PluginEntry::PanelArgs& args, Options options);

    std::array<TControlButton*, 8> LimiterBypassButtons{};
    std::array<TLabeledKnob*, 8> LimiterThresholdKnobs{}, LimiterAttackKnobs{}, LimiterReleaseKnobs{};

    void GetControlData(TZunderK8CtrlData* rec, int channel) const override;
    void SetControlData(const TZunderK8CtrlData* rec, int channel) override;

protected:
    void buildUi() override;
    void bindHandlers() override;
    void showChannelWords(int c, const int32_t* w) override;
    void channelRead(int c, const int32_t* w) override;

private:
    QWidget* buildStrip(int c);

    const TZunderFormModel& model_;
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
