// Tfrm_TessaroRev2Ctl: the modal control panel of a Tessaro 4/2 Rev 2 unit.
// Reads every setting when shown, sends every change at once, and runs the
// meter and status threads beside it.
#pragma once

#include "PanelWidgets.h"
#include "PluginEntry.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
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

class Tfrm_TessaroRev2Ctl : public QDialog {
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
    QString IPAddress;
    uint8_t DemoMode = 0;
    uint8_t OperationMode = 255;
    TTessaroRev2Device* Device = nullptr;

    // Controls
    QTabWidget* PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet4 = nullptr, *TabSheet7 = nullptr,
            *TabSheet3 = nullptr, *TabSheet6 = nullptr;
    QPushButton *btn_SaveFile = nullptr, *btn_LoadFile = nullptr, *btnSine = nullptr;
    QCheckBox* cb_MetersEnabled = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QProgressBar* ProgressBar = nullptr;
    TStatusPanel* StatusPanel2 = nullptr;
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
    void TerminateApp(const QString& text);
    void WarningMsg(const QString& text);
    int CalculateInputControlValue(int input) const;
    int CalculateOutputControlValue(int output) const;
    void ValidateLogicInput(int logicInput);

    // The crosspoint word of a knob position, and back.
    static int32_t CrosspointWord(double dB);
    static double CrosspointDb(int32_t word);
    // The logic-input function texts, the item index being the code.
    static QStringList LogicInputFunctions();

    bool SetupFailed() const { return terminated_; }
    // True once the initial read has filled the panel.
    bool Filled() const { return filled_; }

public slots:
    void InputControlClick();
    void InputGainChange();
    void InHighPassBypassClick();
    void InHighPassFreqChange();
    void InputAutoMixerModeClick();
    void InputNOMSendClick();
    void InputLowShelfChange();
    void InputHighShelfChange();
    void CrosspointUpdate();
    void OutputParametricEQGainChange();
    void OutputParametricEQQChange();
    void OutputParametricEQFreqChange();
    void OutputGainChange();
    void OutputLimiterBypassClick();
    void OutputLimiterThresholdChange();
    void OutputLimiterAttackChange();
    void OutputLimiterReleaseChange();
    void OutputDuckerThresholdChange();
    void OutputDuckerDepthChange();
    void OutputDuckerHoldTimeChange();
    void OutputDuckerPrimaryChange();
    void OutputDuckerSecondaryChange();
    void OutSrcSelChange();
    void OutputBoostClick();
    void LogicInputChange();
    void rg_OperationModeClick();
    void cb_MetersEnabledClick();
    void btnSineClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void buildUi();
    QWidget* buildInputStrip(int c);
    QWidget* buildZone(int z);
    QWidget* buildMixerPage();
    QWidget* buildLogicPage();
    void setStatus(int result);
    void setPanel2(const QString& text);
    // Common rules of a writing handler; the channel or -1 when it must stop.
    template <class T>
    int senderIndex(const char* typeText, int limit, const char* rangeText, T** control);
    void comboSetCode(QComboBox* box, int32_t code);
    int comboCode(const QComboBox* box) const;
    void setDuckerSecondary(int zone, bool userChange);
    void applyDemoValues();

    Options options_;
    PluginEntry::SetupStatus* setup_ = nullptr;
    bool terminated_ = false;
    bool shown_ = false;
    bool filled_ = false;
};
