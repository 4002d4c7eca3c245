// The partner's two-channel amplifier: TOmbrell_TRQ100Device (two volume
// objects) and its panel TOmbrellTRQ100CtlForm (two faders). A fatal failure
// closes only this panel.
#pragma once

#include "DspDeviceCore.h"
#include "PanelBase.h"

#include <cstdint>
#include <string>

class QLabel;
class TFader;
class TReadSection;

class TOmbrell_TRQ100Device {
public:
    struct Settings {
        bool demo = false;
        TFatalReporter fatal;
    };
    TOmbrell_TRQ100Device(const std::string& address, Settings settings);

    std::string GetIPAddress() const { return core_.Address(); }
    const std::string& Description() const { return description_; }
    bool Abandoned() const { return core_.Abandoned(); }
    // One GET of both volumes; OUT only on success.
    int GetVolumeData(int32_t out[2]);
    int SetIntegerOID(const std::string& oid, int32_t value) { return core_.SetInteger(oid, value); }
    // OUTPUT 0 or 1; the position truncated (a position that is no number is refused).
    int SetVolume(int output, double position);

    static constexpr char kVolume1[] = "1.3.6.1.4.1.2680.1.3.3.6.1.1";
    static constexpr char kVolume2[] = "1.3.6.1.4.1.2680.1.3.3.6.1.2";

private:
    TDspDeviceCore core_;
    std::string description_;
};

class TOmbrellTRQ100CtlForm : public TPanelBase {
    Q_OBJECT
public:
    explicit TOmbrellTRQ100CtlForm(const PluginEntry::PanelArgs& args);
    ~TOmbrellTRQ100CtlForm() override;

    TOmbrell_TRQ100Device* Device = nullptr;
    QLabel* Image1 = nullptr;
    TFader *fdr_Volume1 = nullptr, *fdr_Volume2 = nullptr;

    void fdr_VolumeChange(TFader* Sender);
    void CloseWithError(const QString& text) { TerminateApp(text); }
    void ShowWarning(const QString& text) { WarningMsg(text); }

protected:
    void FormShow() override;

private:
    void FormCreate();
    void buildUi();
    // Both volumes from the unit (in demo mode 50): the GET's result.
    int readVolumes();
    TReadSection* outputs_[2] = {};
};
