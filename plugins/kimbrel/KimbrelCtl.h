// The control panels of the two Kimbrel units: TKimbrelPoECtlForm (four
// input and four output chains) and TKimbrelCtlForm (four chains), one code
// base with the model's differences in tables. Reads every setting when
// shown, sends every change at once, runs the meter thread beside it, links
// stereo pairs, drives the 13 x 12 matrix mixer, stores the settings in the
// unit and saves and loads settings files.
#pragma once

#include "KimbrelFile.h"
#include "KimbrelRecords.h"
#include "PanelBase.h"
#include "PanelFiles.h"
#include "ReadBack.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTabWidget;
class TControlButton;
class TControlKnob;
class TFader;
class TKimbrelDevice;
class TKimbrelDeviceBase;
class TKimbrelMeterThread;
class TKimbrelPoEDevice;
class TLED;
class TLabeledKnob;
class TLevelMeter;
namespace firmware {
class Deployer;
class Job;
}

class TKimbrelCtlFormBase : public TPanelBase {
    Q_OBJECT
public:
    struct Options {
        QString folder;   // of the description file; empty: the plug-in's folder
    };
    ~TKimbrelCtlFormBase() override;

    const bool PoE;
    TKimbrelMeterThread* MeterThread = nullptr;
    TKimbrelDeviceBase* Device = nullptr;
    TKimbrelPoEDevice* PoEDevice = nullptr;   // Device, seen as the model it is
    TKimbrelDevice* KimDevice = nullptr;
    // How long a store may take before it counts as failed.
    std::chrono::milliseconds StoreDeadline{90000};
    // Starts the unit's store (the deployer's save_dsp_args); a COM-style result.
    std::function<int(const std::string& ip, firmware::Job* job)> StartStore;

    // ---- controls ------------------------------------------------------------
    QTabWidget *PageControl1 = nullptr, *PageControl2 = nullptr;
    QWidget* MatrixSheet = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton *btnFreezeSetup = nullptr, *btnSine = nullptr;
    std::array<TLevelMeter*, 4> Meter{}, outLocal{};
    std::array<TLevelMeter*, 8> cn_inMeter{}, cn_outMeter{};
    // KimbrelPoE: cbInLink1/2 and cbOutLink1/2; Kimbrel: cbLink1/2 (kept as
    // the input pair) and the invisible cbOutLink1/2.
    std::array<QCheckBox*, 2> cbInLink{}, cbOutLink{};

    // Channel strips; a control the model lacks stays null.
    struct Channel {
        // Gain (KimbrelPoE input, Kimbrel channel).
        TFader* fdrGain = nullptr;
        TControlButton *cbtnGainMute = nullptr, *cbtnGainInvert = nullptr;
        TLevelMeter* mtrGain = nullptr;
        // Compressor.
        TLabeledKnob *cklCompThresh = nullptr, *cklCompRatio = nullptr, *cklCompAttack = nullptr,
                     *cklCompRelease = nullptr;
        TControlButton* cbtnCompBypass = nullptr;
        QProgressBar* mtrCompReduction = nullptr;
        // KimbrelPoE input equaliser.
        TLabeledKnob *cklInHighPassFreq = nullptr, *cklInEQLowShelfGain = nullptr, *cklInEQMidGain = nullptr,
                     *cklInEQMidFreq = nullptr, *cklInEQHighShelfGain = nullptr, *cklInLowPassFreq = nullptr;
        TControlButton *cbtnInHighPassBypass = nullptr, *cbtnInLowPassBypass = nullptr;
        // Parametric bands: 5 output bands (KimbrelPoE) or 8 (Kimbrel).
        std::array<TLabeledKnob*, 8> cklEQGain{}, cklEQFreq{}, cklEQBw{};
        // Kimbrel shelves.
        TLabeledKnob *cklLoShelfGain = nullptr, *cklLoShelfFreq = nullptr, *cklHiShelfGain = nullptr,
                     *cklHiShelfFreq = nullptr;
        // KimbrelPoE output chain.
        TLabeledKnob *cklOutHighPassFreq = nullptr, *cklOutDelay = nullptr;
        TControlButton* cbtnOutHighPassBypass = nullptr;
        TFader* fdrOutGain = nullptr;
        TControlButton *cbtnOutGainMute = nullptr, *cbtnOutGainInvert = nullptr;
        TLevelMeter* mtrOutGain = nullptr;
        // Limiter (KimbrelPoE output chain, Kimbrel "Local" tab).
        TLabeledKnob *cklLimitThresh = nullptr, *cklLimitAttack = nullptr, *cklLimitRelease = nullptr;
        TControlButton* cbtnLimitBypass = nullptr;
        QProgressBar* mtrLimiterReduction = nullptr;
        // Clip LEDs in the meter thread's order: KimbrelPoE inputs HP, LS,
        // P1, HS, LP, Gain; outputs P1-5, HP, Gain; Kimbrel LS, P1-8, HS, Gain.
        std::vector<TLED*> ledIn, ledOut;
    };
    std::array<Channel, 4> Ch;

    // KimbrelPoE: input values without a control of their own.
    std::array<double, 4> InLowShelfFreq{400, 400, 400, 400};
    std::array<double, 4> InMidBandwidth{0.1, 0.1, 0.1, 0.1};
    std::array<double, 4> InHighShelfFreq{3000, 3000, 3000, 3000};

    // Matrix mixer: inputs In 1-4, CI 1-8, the sine; outputs Out1-4, CO 1-8.
    std::array<std::array<TControlKnob*, kMatrixOutputs>, kMatrixInputs> ckMatrix{};
    std::array<TFader*, kMatrixInputs> fdrMatrixIn{};
    std::array<TControlButton*, kMatrixInputs> cbtnMatrixInMute{}, cbtnMatrixInSolo{}, cbtnMatrixInInvert{};
    std::array<TLevelMeter*, kMatrixInputs> mtrMatrixIn{};
    std::array<TFader*, kMatrixOutputs> fdrMatrixOut{};
    std::array<TControlButton*, kMatrixOutputs> cbtnMatrixOutMute{}, cbtnMatrixOutInvert{};
    std::array<TLevelMeter*, kMatrixOutputs> mtrMatrixOut{};
    std::array<TLED*, kMatrixOutputs> ledMatrixOutClip{};
    QGroupBox* gbMixerValue = nullptr;
    QLineEdit* edMixerValue = nullptr;

    // ---- operations ----------------------------------------------------------
    void ResetMeters(int level);
    // The read-back: every section's read (the links and channels as
    // GetCurrentSettings, the matrix as GetCrosspointSetup read them).
    void ReadUnit();
    QString GetDeviceIP() const;
    int GetStereoLinkedInputChannel(int c) const;
    int GetStereoLinkedOutputChannel(int c) const;
    int32_t StereoLinkWord() const;

    void SetLocalInputControlData(const TLocalInputChannelData* d, int c);
    void GetLocalInputControlData(TLocalInputChannelData* d, int c) const;
    void SetLocalOutputControlData(const TLocalOutputChannelData* d, int c);
    void GetLocalOutputControlData(TLocalOutputChannelData* d, int c) const;
    void SetLocalControlData(const TLocalChannelData* d, int c, bool withLimiter);
    void GetLocalControlData(TLocalChannelData* d, int c) const;

    static double CalculateGain(double dB);
    // Panel 2 while the unit stores: the percentage in general format.
    static QString StoreProgressText(double percent);
    int32_t CalculateMatrixValue(int input, int output) const;

    // Handlers with flows of their own.
    void StereoLinkClick(QCheckBox* box, bool output);
    void CrosspointSelected(TControlKnob* k);
    void CrosspintChange(TControlKnob* k, double value);
    void CrosspointUpdate(TControlKnob* k);
    void edMixerValueExit();
    // The value box shows the selected crosspoint's knob again.
    void showSelectedCrosspoint();
    // BUTTON of INPUT (a mute, solo or invert) or of OUTPUT was clicked.
    void MatrixInputButtonClick(TControlButton* button, int input);
    void MatrixInputFaderChange(int input);
    void MatrixOutputButtonClick(TControlButton* button, int output);
    void MatrixOutputFaderChange(int output);
    void PageControl1Change();
    void btnFreezeSetupClick();
    void btnSineClick();
    void btn_SaveFileClick() override;
    void btn_LoadFileClick() override;

    // The settings file of what the panel shows (outside demo mode the sine
    // and crosspoint words come from the unit); nullopt and the section
    // when one cannot be had.
    std::optional<QByteArray> SettingsBytes(KimbrelFile::Section* failed);
    // Applies a whole, checked file section by section; the message of the
    // first section that fails, empty when all went through.
    QString ApplySettings(const QByteArray& file);

    // Which partner a channel control's write takes along.
    enum class Pair { Input, Output, None };
    struct StripModel;

protected:
    TKimbrelCtlFormBase(bool poe, const PluginEntry::PanelArgs& args, Options options);
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    const StripModel& strips() const;
    void FormCreate();
    void FormDestroy();
    void buildUi();
    QWidget* buildPoEInputStrip(int c);
    QWidget* buildPoEOutputStrip(int c);
    QWidget* buildKimbrelStrip(int c);
    // The blocks both models' strips have.
    QWidget* buildGain(int c, TLED*& clip);
    QGroupBox* buildCompressor(int c);
    void buildBands(int c, QGridLayout* eq);
    void buildLimiterKnobs(int c);
    QWidget* buildMatrixPage();
    QWidget* buildMeterPanel();
    void bindHandlers();
    void bindChannels();
    enum class Band { Gain, Freq, Bandwidth };
    int gainWrite(int c, bool muteInvert, int p);
    int bandWrite(Band what, int c, int b, int p);
    void bindPoE();
    void bindKimbrel();
    void updateMeters(const void* snapshot);
    void readPoEInput(int c, const int32_t* w, bool demo);
    void readPoEOutput(int c, const int32_t* w, bool demo);
    void readKimbrel(int c, const int32_t* w, bool demo);
    void tickLinks(int32_t word);
    // The words of an input's row or an output's column of crosspoints.
    std::array<int32_t, kMatrixOutputs> rowSends(int input) const;
    std::array<int32_t, kMatrixInputs> columnSends(int output) const;
    int32_t inputButtonWord(int i) const;
    int32_t outputButtonWord(int o) const;
    // A solo: every row, one request each, each counted for the register it
    // wrote; a row the unit did not take leaves the send words to be written
    // again once the matrix is read.
    void soloClick(TControlButton* button, int input);
    // Every crosspoint's send word again, made from the controls (four
    // groups): 0 when the unit took them all.
    int writeSends();
    // The user's action on CONTROL, one write through the kit (its move
    // check, scope and result); a demo panel sends nothing and takes the
    // move as done. The result, or nothing when nothing moved.
    std::optional<int> userWrite(QObject* control, const std::function<int()>& send);
    // Controls of channel c.
    using Carried = std::function<std::vector<QObject*>(int c)>;
    // One channel handler: CTL's channel from its Tag, the partner by the
    // link boxes; nothing when the user's action moved nothing; SEND
    // (nothing in demo mode), its result through Sent. PARTNER: what the
    // write sets on the partner, unknown when it went unanswered; when the
    // unit took it they show and keep the sender's values (copied, or as
    // TOOK makes them from the words written).
    template <class Ctl, class Signal>
    void bindWrite(Ctl* ctl, Signal signal, const char* text, Pair pair, Carried partner,
                   std::function<int(int c, int p)> send, std::function<void(int c, int p)> took = {});
    void partnerTook(const std::vector<QObject*>& from, const std::vector<QObject*>& to);
    // PARTNER shows and keeps V as the unit's.
    void follow(QObject* partner, double v);
    // What a band's write the unit took set on the partner's band.
    void bandFollows(Band what, int c, int b, int p);
    void storeInUnit();
    PanelFiles::Flow fileFlow();

    // The read-back's sections; a file section is filled when all of its are.
    struct Sections {
        TReadSection* general = nullptr;
        std::array<TReadSection*, 4> inputs{}, outputs{}, crosspoints{};
        TReadSection *faders = nullptr, *buttons = nullptr;
    } sections_;
    std::array<QWidget*, 4> inStrips_{}, outStrips_{};
    void makeSections();
    // The matrix's sections, and the areas holding them: usable only while
    // every part of the matrix is filled.
    std::vector<TReadSection*> matrixSections() const;
    std::vector<QWidget*> matrixAreas_;
    void holdMatrix();
    // The sections a file section holds; none for the others.
    std::vector<TReadSection*> sectionsOf(KimbrelFile::Section sec) const;

    Options options_;
    std::unique_ptr<firmware::Deployer> deployer_;
    std::array<std::array<uint8_t, 11>, 4> ledInState_{};
    std::array<std::array<uint8_t, 7>, 4> ledOutState_{};
    std::array<uint8_t, kMatrixOutputs> ledMatrixState_{};
};

class TKimbrelPoECtlForm : public TKimbrelCtlFormBase {
    Q_OBJECT
public:
    explicit TKimbrelPoECtlForm(const PluginEntry::PanelArgs& args, Options options = {})
        : TKimbrelCtlFormBase(true, args, std::move(options)) {}
};

class TKimbrelCtlForm : public TKimbrelCtlFormBase {
    Q_OBJECT
public:
    explicit TKimbrelCtlForm(const PluginEntry::PanelArgs& args, Options options = {})
        : TKimbrelCtlFormBase(false, args, std::move(options)) {}
};
