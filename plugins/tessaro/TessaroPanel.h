// What the two Tessaro panels share (Tfrm_TessaroRev2Ctl, Tfrm_TessaroCtl):
// the eight input strips' layout, the crosspoint knobs, each output's
// parametric bands, limiter, gain and boost, the control words, the initial
// read, the settings file's Save and Load, the test tone and the meter
// thread. The strips' builders, read-back, bridges and handler families are
// the family's (Common/tessarofamily, TStripPanel). A panel adds its own
// pages, words and device object.
#pragma once

#include "PanelBase.h"
#include "PanelFiles.h"
#include "ReadBack.h"
#include "StripPanel.h"
#include "TessaroDeviceBase.h"
#include "TessaroRecords.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

class QGridLayout;
class QLabel;
class QTabWidget;
class TControlButton;
class TControlKnob;
class TFader;
class TLED;
class TLabeledKnob;
class TLevelMeter;
class TPanelMeterThread;
struct TMeterModel;

// What differs between the two panels' shared parts.
struct TTessaroPanelModel {
    const TTessaroFileModel& file;
    const TMeterModel& meters;
    int zones;
    bool inputMuteLeds;           // a "Mute" LED on each analog strip
    int demoAutoMixer;            // the automixer item shown in demo mode
    const char* outKnobPrefix;    // "clk_Out" or "ckl_Out"
    const char* limiterBypass;    // the limiter bypass buttons' name
    const char* cnInputsCaption;  // the second page
    const char* cnStripName;      // the CobraNet strips' group name
    const char* loadSaveSel;      // the selection window's class name
    bool wideStrips;              // room for the shelves beside the high pass
};

class TTessaroPanel : public TPanelBase {
    Q_OBJECT
public:
    struct Options {
        QString folder;   // of the description file; empty: the plug-in's folder
    };

    // Members
    TPanelMeterThread* MeterThread = nullptr;

    // Controls
    QTabWidget* PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet4 = nullptr;
    QPushButton* btnSine = nullptr;
    QLabel *lbl_ProcessorVer = nullptr, *lbl_CobraNetVer = nullptr;

    std::array<TRadioGroup*, 4> rg_MicGain{}, rg_Pwr{};
    std::array<TLED*, 4> led_InMute{};
    std::array<TFader*, 8> fdr_InGain{};
    std::array<TLevelMeter*, 8> mtr_InGain{}, mtr_InReduction{};
    std::array<QLabel*, 8> lbl_InReduction{};
    std::array<TControlButton*, 8> cbtn_InHighPassBypass{};
    std::array<TLabeledKnob*, 8> clk_InHighPassFreq{}, clk_InLowShelf{}, clk_InHighShelf{};
    std::array<TRadioGroup*, 8> rg_NOMSend{}, rg_AutoMixerMode{};
    std::array<std::array<TControlKnob*, 4>, 9> ck_Crosspoint{};
    // Per output (zone); the Tessaro panel names them ckl_* and
    // cbtn_OutLimiterBypass*.
    std::array<std::array<TLabeledKnob*, 2>, 4> clk_OutParaGain{}, clk_OutParaFreq{}, clk_OutParaQ{};
    std::array<TControlButton*, 4> cbtn_OutLimitBypass{};
    std::array<TLabeledKnob*, 4> clk_OutLimitThresh{}, clk_OutLimitAttack{}, clk_OutLimitRelease{};
    std::array<TFader*, 4> fdr_OutGain{};
    std::array<TLevelMeter*, 4> mtr_OutReduction{}, mtr_OutGain{};
    std::array<TRadioGroup*, 2> rg_OutBoost{};

    // Methods
    void AssignControlArrays();
    void ResetMeters(int level);
    // The read-back: every section's reader (the versions, the control
    // words, the input strips, the outputs, what the model adds, the mixer),
    // and the note of what was not read.
    void GetCurrentSettings();
    // The mixer's reader: the crosspoint words.
    void GetCrosspointSetup();
    QString GetDeviceIP() const;
    // Mic gain and phantom power; the Rev 2 adds its logic inputs. Each
    // word also carries, as the unit holds them, the bits the panel does not
    // compose (ControlWordBits).
    virtual int CalculateInputControlValue(int input) const;
    virtual int CalculateOutputControlValue(int output) const = 0;

    // Settings records <-> controls.
    void SetInputControlData(TInputChannelData* rec, int channel);
    virtual void SetOutputControlData(TOutputChannelData* rec, int zone);
    virtual void SetNonDSPControlData(const TNonDSPIOData* rec);
    void SetMixerControlData(const int32_t* words);
    void GetInputControlData(TInputChannelData* rec, int channel) const;
    virtual void GetOutputControlData(TOutputChannelData* rec, int zone);
    virtual void GetNonDSPControlData(TNonDSPIOData* rec) const;

    void btn_SaveFileClick() override;
    void btn_LoadFileClick() override;

public slots:
    void btnSineClick();

protected:
    TTessaroPanel(const PluginEntry::PanelArgs& args, const TTessaroPanelModel& model, Options options);
    void FormShow() override;

    // The panel's device object (null until made).
    virtual TTessaroDeviceBase* unit() const = 0;
    // The initial read's model parts: the control words (4 inputs, 2
    // outputs), one output's words (11 shared ones first) and what follows
    // the outputs.
    virtual void applyControlWords(const int32_t w[6]) = 0;
    virtual int readOutputWords(int32_t* w, int zone) = 0;
    virtual void applyOutputWords(const int32_t*, int) {}
    // The sections, each with its reader, the model adds after the outputs
    // (read before the mixer).
    virtual void makeMoreSections() {}
    virtual void applyDemoValues();
    // What else the control words and an output's words set (and a user
    // changes them through).
    virtual std::vector<QWidget*> controlWordControls() const = 0;
    virtual std::vector<QWidget*> outputExtras(int) const { return {}; }
    // An output's name as the panel labels it ("Output 1", "Zone 1").
    virtual QString outputName(int zone) const = 0;
    // The header's version text; false when it cannot be had.
    virtual bool fileVersion(std::string* version) = 0;
    virtual int sendOutput(const TOutputChannelData& d, int zone) = 0;
    // What the model's output record sets beyond the strip (none here); may
    // change the record as the unit is to receive it.
    virtual void showOutputExtras(TOutputChannelData*, int) {}

    // Building blocks of the layout.
    void buildPages();   // the tab control with the corner, inputs and mixer pages
    QWidget* page(QWidget*& sheet, const char* name, const QString& caption);
    QWidget* buildInputStrip(int c);
    QGridLayout* buildMixerGrid(const QStringList& rows, const QStringList& rightLabels);
    QGroupBox* buildParametric(int z);
    QGroupBox* buildLimiter(int z);
    void buildBoost(int k, const QString& caption, int columns);
    // The shared handler families; the derived panel binds its own after.
    void bindSharedHandlers();
    // The creation handler: the meter thread, then MAKE (the panel's status
    // thread and device object, given the address), then the first page and
    // the arrays; any failure ends the panel.
    void createPanel(const std::function<void(const std::string& ip)>& make);
    // What a device object gets: demo flag, folder, TerminateApp; the
    // address to give it (none in demo mode).
    TTessaroDeviceBase::Settings deviceSettings();
    std::string deviceAddress() const;
    // The destroy handler: the threads end before the device object goes.
    template <class Device>
    void destroyPanel(Device*& device) {
        StopThreads();
        MeterThread = nullptr;
        delete device;
        device = nullptr;
    }

    const TTessaroPanelModel& model_;
    Options options_;

    // The bits of the input and output control words the panel composes
    // from its controls; the rest are the unit's, carried as read.
    struct ControlWordBits {
        uint32_t input, output;
    };
    virtual ControlWordBits composedBits() const = 0;
    // The bits of each control word the panel does not compose, as the unit
    // holds them (none until read).
    std::array<int32_t, 4> inputKept_{};
    std::array<int32_t, 2> outputKept_{};

    // The read-back's sections: the versions, the control words, each input
    // and output, the mixer. Save refuses all but the versions until filled.
    struct Sections {
        TReadSection* versions = nullptr;
        TReadSection* controlWords = nullptr;
        std::array<TReadSection*, 8> inputs{};
        std::array<TReadSection*, 4> outputs{};
        TReadSection* mixer = nullptr;
    } sections_;
    void makeSections();
    // The sections' readers: one GET each, its values through Fill.
    void readVersions();
    void readControlWords();
    void readInput(int c);
    void readOutput(int zone);
    // Panel 2's names for the panel's own controls (the strips name theirs).
    void nameControls();
    // The strips as the family shows them.
    TStripPanel strips_;

private:
    std::optional<QByteArray> settingsFile(TessaroFile::Section* failed);
    // A loaded file's parts applied in order: the failure's box text, with
    // what was and was not loaded, or nothing.
    std::optional<QString> applySettings(TTessaroSettings& s);
    PanelFiles::Flow fileFlow();
};
