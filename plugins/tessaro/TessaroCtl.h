// Tfrm_TessaroCtl: the modal control panel of a Tessaro 4/2 unit, on the
// shared Tessaro panel (TessaroPanel). Its own parts: two analog outputs, the
// 9 x 2 mixer, the output mute configuration with the input-status and
// output-mute LEDs of its status thread.
#pragma once

#include "TessaroPanel.h"

class QCheckBox;
class TTessaroDevice;
class TTessaroStatusThread;

class Tfrm_TessaroCtl : public TTessaroPanel {
    Q_OBJECT
public:
    explicit Tfrm_TessaroCtl(const PluginEntry::PanelArgs& args) : Tfrm_TessaroCtl(args, Options{}) {}
    Tfrm_TessaroCtl(const PluginEntry::PanelArgs& args, Options options);
    ~Tfrm_TessaroCtl() override;

    // Members
    TTessaroStatusThread* StatusThread = nullptr;
    TTessaroDevice* Device = nullptr;

    // Controls
    QWidget *TabSheet7 = nullptr, *TabSheet6 = nullptr;
    std::array<std::array<QCheckBox*, 2>, 2> cb_LocalOut{};   // [column][analog output]
    std::array<std::array<QCheckBox*, 6>, 2> cb_CNOut{};      // [column][CobraNet output]
    std::array<TLED*, 4> led_MuteIn{};
    TLED* led_MuteAll = nullptr;
    std::array<TLED*, 2> led_MuteOut{};

    // The output control word of output OUTPUT: bits 0-7 set for each box of
    // its mute column that is cleared, bit 8 set for "0 dB".
    int CalculateOutputControlValue(int output) const override;

    void SetNonDSPControlData(const TNonDSPIOData* rec) override;
    void GetNonDSPControlData(TNonDSPIOData* rec) const override;

    // The LEDs of the mute control register, as the status thread hands it.
    void UpdateStatus(uint32_t muteControl);

public slots:
    void MuteConfigurationClick();

protected:
    TTessaroDeviceBase* unit() const override;
    void applyControlWords(const int32_t w[6]) override;
    int readOutputWords(int32_t* w, int zone) override;
    void applyDemoValues() override;
    std::vector<QWidget*> controlWordControls() const override;
    QString outputName(int zone) const override;
    ControlWordBits composedBits() const override;
    bool fileVersion(std::string* version) override;
    int sendOutput(const TOutputChannelData& d, int zone) override;

private:
    void FormCreate();
    void FormDestroy();
    void buildUi();
    void bindHandlers();
    QWidget* buildOutput(int o);
    QWidget* buildMutePage();
};
