// Tfrm_TessaroRev2Ctl: the modal control panel of a Tessaro 4/2 Rev 2 unit,
// on the panel kit. Reads every setting when shown, sends every change at
// once, runs the meter and status threads beside it, and saves and loads
// settings files.
#pragma once

#include "PanelBase.h"
#include "TessaroRecords.h"

#include <QPointer>

#include <array>
#include <memory>

class QComboBox;
class QLabel;
class QTabWidget;
class TControlButton;
class TControlKnob;
class TFader;
class TLED;
class TLabeledKnob;
class TLevelMeter;
class TPanelMeterThread;
class TTessaroRev2Device;
class TTessaroRev2StatusThread;

class Tfrm_TessaroRev2Ctl : public TPanelBase {
    Q_OBJECT
public:
    struct Options {
        QString folder;   // of the description file; empty: the plug-in's folder
    };
    explicit Tfrm_TessaroRev2Ctl(const PluginEntry::PanelArgs& args) : Tfrm_TessaroRev2Ctl(args, Options{}) {}
    Tfrm_TessaroRev2Ctl(const PluginEntry::PanelArgs& args, Options options);
    ~Tfrm_TessaroRev2Ctl() override;

    // Members
    TPanelMeterThread* MeterThread = nullptr;
    TTessaroRev2StatusThread* StatusThread = nullptr;
    uint8_t OperationMode = 255;
    TTessaroRev2Device* Device = nullptr;

    // Controls
    QTabWidget* PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet4 = nullptr, *TabSheet7 = nullptr,
            *TabSheet3 = nullptr, *TabSheet6 = nullptr;
    QPushButton* btnSine = nullptr;
    QLabel *lbl_ProcessorVer = nullptr, *lbl_CobraNetVer = nullptr, *img_SignalFlow = nullptr;
    TRadioGroup* rg_OperationMode = nullptr;

    std::array<TRadioGroup*, 4> rg_MicGain{}, rg_Pwr{};
    std::array<TLED*, 4> led_InMute{};
    std::array<TFader*, 8> fdr_InGain{};
    std::array<TLevelMeter*, 8> mtr_InGain{}, mtr_InReduction{};
    std::array<QLabel*, 8> lbl_InReduction{};
    std::array<TControlButton*, 8> cbtn_InHighPassBypass{};
    std::array<TLabeledKnob*, 8> clk_InHighPassFreq{}, clk_InLowShelf{}, clk_InHighShelf{};
    std::array<TRadioGroup*, 8> rg_NOMSend{}, rg_AutoMixerMode{};
    std::array<std::array<TControlKnob*, 4>, 9> ck_Crosspoint{};
    std::array<std::array<TLabeledKnob*, 2>, 4> clk_OutParaGain{}, clk_OutParaFreq{}, clk_OutParaQ{};
    std::array<TControlButton*, 4> cbtn_OutLimitBypass{};
    std::array<TLabeledKnob*, 4> clk_OutLimitThresh{}, clk_OutLimitAttack{}, clk_OutLimitRelease{};
    std::array<TFader*, 4> fdr_OutGain{};
    std::array<TLabeledKnob*, 4> clk_OutDuckerThresh{}, clk_OutDuckerDepth{}, clk_OutDuckerHoldTime{};
    std::array<QComboBox*, 4> cmb_OutDuckerPrimary{}, cmb_OutDuckerSecondary{}, cb_OutSrcSel{};
    std::array<TLevelMeter*, 4> mtr_OutReduction{}, mtr_OutGain{};
    std::array<TLED*, 4> led_OutMute{};
    std::array<QLabel*, 4> lbl_OutPreDuckerVol{}, lbl_OutVol{};
    std::array<TRadioGroup*, 2> rg_OutBoost{};
    std::array<QComboBox*, 8> cb_Input{};
    std::array<TLED*, 8> led_LogicInputStatus{};

    // Methods
    void AssignControlArrays();
    void ResetMeters(int level);
    void GetCurrentSettings();
    void GetCrosspointSetup();
    QString GetDeviceIP() const;
    int CalculateInputControlValue(int input) const;
    int CalculateOutputControlValue(int output) const;
    void ValidateLogicInput(int logicInput);

    // Settings records <-> controls.
    void SetInputControlData(TInputChannelData* rec, int channel);
    void SetOutputControlData(TOutputChannelData* rec, int zone);
    void SetNonDSPControlData(const TNonDSPIOData* rec);
    void SetMixerControlData(const int32_t* words);
    void GetInputControlData(TInputChannelData* rec, int channel) const;
    void GetOutputControlData(TOutputChannelData* rec, int zone);
    void GetNonDSPControlData(TNonDSPIOData* rec) const;

    // The crosspoint word of a knob position, and back.
    static int32_t CrosspointWord(double dB);
    static double CrosspointDb(int32_t word);
    // The logic-input function texts, the item index being the code.
    static QStringList LogicInputFunctions();

    void btn_SaveFileClick() override;
    void btn_LoadFileClick() override;

public slots:
    void OutputDuckerPrimaryChange(QComboBox* c, int zone);
    void rg_OperationModeClick();
    void btnSineClick();

protected:
    void FormShow() override;

private:
    void FormCreate();
    void FormDestroy();
    void buildUi();
    void bindHandlers();
    QWidget* buildInputStrip(int c);
    QWidget* buildZone(int z);
    QWidget* buildMixerPage();
    QWidget* buildLogicPage();
    void setDuckerSecondary(int zone);
    void applyDemoValues();
    // The file of the panel's controls (the crosspoints from the unit outside
    // demo mode); nullopt with the failed section's text.
    std::optional<QByteArray> settingsFile(QString* error);
    void applySettings(TTessaroSettings& s);

    Options options_;
};
