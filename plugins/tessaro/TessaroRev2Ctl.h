// Tfrm_TessaroRev2Ctl: the modal control panel of a Tessaro 4/2 Rev 2 unit,
// on the shared Tessaro panel (TessaroPanel). Its own parts: four zones with
// duckers and secondary-audio sources, the logic inputs, the operation mode,
// the status thread and the signal-flow picture.
#pragma once

#include "TessaroPanel.h"

class QComboBox;
class TTessaroRev2Device;
class TTessaroRev2StatusThread;

class Tfrm_TessaroRev2Ctl : public TTessaroPanel {
    Q_OBJECT
public:
    explicit Tfrm_TessaroRev2Ctl(const PluginEntry::PanelArgs& args) : Tfrm_TessaroRev2Ctl(args, Options{}) {}
    Tfrm_TessaroRev2Ctl(const PluginEntry::PanelArgs& args, Options options);
    ~Tfrm_TessaroRev2Ctl() override;

    // Members
    TTessaroRev2StatusThread* StatusThread = nullptr;
    uint8_t OperationMode = 255;
    TTessaroRev2Device* Device = nullptr;

    // Controls
    QWidget *TabSheet7 = nullptr, *TabSheet3 = nullptr, *TabSheet6 = nullptr;
    QLabel* img_SignalFlow = nullptr;
    TRadioGroup* rg_OperationMode = nullptr;
    std::array<TLabeledKnob*, 4> clk_OutDuckerThresh{}, clk_OutDuckerDepth{}, clk_OutDuckerHoldTime{};
    std::array<QComboBox*, 4> cmb_OutDuckerPrimary{}, cmb_OutDuckerSecondary{}, cb_OutSrcSel{};
    std::array<TLED*, 4> led_OutMute{};
    std::array<QLabel*, 4> lbl_OutPreDuckerVol{}, lbl_OutVol{};
    std::array<QComboBox*, 8> cb_Input{};
    std::array<TLED*, 8> led_LogicInputStatus{};

    // Methods
    int CalculateInputControlValue(int input) const override;
    int CalculateOutputControlValue(int output) const override;
    void ValidateLogicInput(int logicInput);

    void SetNonDSPControlData(const TNonDSPIOData* rec) override;
    void GetOutputControlData(TOutputChannelData* rec, int zone) override;
    void GetNonDSPControlData(TNonDSPIOData* rec) const override;

    // The logic-input function texts, the item index being the code.
    static QStringList LogicInputFunctions();

public slots:
    // Ducker pairing: a primary of "None" sets the secondary to "None" and
    // sends it first, and the primary only once the unit took it; each
    // write reported for its own list.
    void OutputDuckerPrimaryChange(QComboBox* c, int zone);
    // One function per logic input: the inputs it clears and all four words
    // go, but a word that would carry a value the unit has not given (it
    // waits to be read again). A word not taken ends them where it carried a
    // list the choice changed, or where the unit never answered it; one that
    // carried none of them lets the others go. Each list changed counts as
    // the unit's once its word was taken.
    void LogicInputChange(QComboBox* c, int logicInput);
    void rg_OperationModeClick();

protected:
    TTessaroDeviceBase* unit() const override;
    void applyControlWords(const int32_t w[6]) override;
    int readOutputWords(int32_t* w, int zone) override;
    void applyOutputWords(const int32_t* w, int zone) override;
    void makeMoreSections() override;
    void applyDemoValues() override;
    std::vector<QWidget*> controlWordControls() const override;
    std::vector<QWidget*> outputExtras(int zone) const override;
    QString outputName(int zone) const override;
    ControlWordBits composedBits() const override;
    bool fileVersion(std::string* version) override;
    int sendOutput(const TOutputChannelData& d, int zone) override;
    void showOutputExtras(TOutputChannelData* rec, int zone) override;

private:
    void FormCreate();
    void FormDestroy();
    void buildUi();
    void bindHandlers();
    QWidget* buildZone(int z);
    QWidget* buildMixerPage();
    QWidget* buildLogicPage();
    // The secondary list of ZONE usable only under a primary, and only
    // while its zone is read: the panel's own rule, kept by the read-back.
    void applyDuckerPairing(int zone);
    // The operation mode's reader.
    void readOperationMode();
    // Panel 2's names for the zones' and the logic page's own controls.
    void nameControls();
    TReadSection* operationModeSection_ = nullptr;
};
