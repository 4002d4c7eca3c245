// TSolluxCtlForm: the modal control panel of a Sollux 18/6 unit, on the
// panel kit. Reads every setting when shown, sends every change at once,
// runs the meter thread and the wall-control thread beside it, keeps the
// host processor's rooms, wall controls and presets, and saves and loads
// settings files. A fatal failure ends the whole application; a host
// processor address it refuses only leaves the host features disabled, and
// one the unit did not give (its read unanswered or refused, or both words
// 0 after the open), or a host processor that does not answer, leaves them
// disabled until it is given and answers: the kit reads both again by
// itself, off the window's thread.
#pragma once

#include "PanelBase.h"
#include "PanelFiles.h"
#include "ReadBack.h"
#include "SolluxRecords.h"
#include "StripPanel.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QSpinBox>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class TControlButton;
class TFader;
class TLED;
class TLabeledKnob;
class TLevelMeter;
class TPanelMeterThread;
class TSolluxDevice;
class TSolluxRemoteThread;
class TSolluxLoadSaveSel;
struct TRoomSetup;

// A selection box that rebuilds its list just before it opens.
class TDropDownBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
};

// An up-down that moves one step per event: a page key, Ctrl+wheel or a
// fast wheel would otherwise jump ten (or several) dB in one write. Nothing
// is typed into it, and each step is sent as it comes: Esc has nothing to
// abandon (putting back an earlier text would send that value again) and
// never closes the panel. Both arrows step at either end, as the unit's
// own up-down does: a step against an end leaves the value and says so
// (SteppedAtEnd), for a unit whose value lies past that end.
class TSingleStepSpinBox : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;
    // The direction of the step being taken: 1 up, -1 down, 0 outside one.
    int Step() const { return step_; }
    void stepBy(int steps) override {
        if (steps == 0)
            return;
        step_ = steps > 0 ? 1 : -1;
        const int before = value();
        QSpinBox::stepBy(step_);
        if (value() == before)
            emit SteppedAtEnd();
        step_ = 0;
    }

signals:
    void SteppedAtEnd();

protected:
    StepEnabled stepEnabled() const override {
        return isReadOnly() ? StepNone : (StepUpEnabled | StepDownEnabled);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            return;
        }
        QSpinBox::keyPressEvent(e);
    }

private:
    int step_ = 0;
};

class TSolluxCtlForm : public TPanelBase {
    Q_OBJECT
public:
    struct Options {
        QString folder;   // of the description file; empty: the plug-in's folder
        // This computer's interfaces as the host address is judged by them;
        // none: the system's.
        std::function<std::vector<std::pair<uint32_t, uint32_t>>()> localNetworks = {};
    };
    explicit TSolluxCtlForm(const PluginEntry::PanelArgs& args) : TSolluxCtlForm(args, Options{}) {}
    TSolluxCtlForm(const PluginEntry::PanelArgs& args, Options options);
    ~TSolluxCtlForm() override;

    // Members
    TPanelMeterThread* MeterThread = nullptr;
    TSolluxRemoteThread* RemoteThread = nullptr;
    QString ArmIPAddress;
    QString RoomNames[4];
    TSolluxDevice* Device = nullptr;

    // Controls
    QTabWidget* PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet4 = nullptr,
            *TabSheet7 = nullptr, *TabSheet5 = nullptr, *TabSheet6 = nullptr;
    std::array<TRadioGroup*, 2> rgMicGain{}, rgLineGain{}, rgPwr{}, rgOutBoost{};
    std::array<TFader*, 18> fdrInGain{};
    std::array<TLevelMeter*, 18> mtrInGain{}, mtrInReduction{};
    std::array<QLabel*, 18> lbl_InReduction{};
    std::array<TControlButton*, 18> cbtn_InHighPassBypass{};
    std::array<TLabeledKnob*, 18> clk_InHighPassFreq{}, clkInLowShelf{}, clkInHighShelf{};
    std::array<TRadioGroup*, 18> rgNOMSend{}, rgAutoMixerMode{};
    std::array<std::array<TLabeledKnob*, 6>, 18> ck_Crosspoint{};
    std::array<std::array<TLabeledKnob*, 2>, 6> cklOutParaGain{}, cklOutParaFreq{}, cklOutParaQ{};
    std::array<TControlButton*, 6> cbtnOutLimiterBypass{};
    std::array<TLabeledKnob*, 6> cklOutLimitThresh{}, cklOutLimitAttack{}, cklOutLimitRelease{};
    std::array<TFader*, 6> fdrOutGain{};
    std::array<TLevelMeter*, 6> mtrOutGain{}, mtrOutReduction{};

    // Remote Setup
    QGroupBox *gb_WT1Config = nullptr, *gb_WP4Config = nullptr;
    TDropDownBox *cb_WT1Selection = nullptr, *cb_WP4Selection = nullptr;
    std::array<QRadioButton*, 24> rb_VolSelect{};   // Tag 1-24: rb_InLocal1 ... rb_OutCN4
    QButtonGroup* rb_Targets = nullptr;
    QPushButton *btn_WT1Identify = nullptr, *btn_WP4Identify = nullptr;
    TControlButton *cbtn_WT1Identify = nullptr, *cbtn_WP4Identify = nullptr;
    QLineEdit* edit_WTVolume = nullptr;
    TSingleStepSpinBox* ud_WTVolume = nullptr;
    std::array<TLED*, 10> led_Volume{};   // led_Volume1-10
    std::array<QLineEdit*, 4> edit_Name{};
    std::array<QCheckBox*, 4> cb_Room{};
    // Room rows A-D, one button per group; [row][group - 1], null where none.
    std::array<std::array<TControlButton*, 4>, 4> cbtn_Room{};
    // The room names, check boxes and buttons: what one refresh reads.
    QWidget* w_Rooms = nullptr;
    QPushButton *btn_WP4Set = nullptr, *btn_WP4Refresh = nullptr;
    QLabel *lbl_ProcessorVer = nullptr, *lbl_CobraNetVer = nullptr;

    // Methods
    void AssignControlArrays();
    void ResetMeters(int level);
    // The whole read-back: every section from the unit, as at show.
    void GetCurrentSettings();
    QString GetDeviceIP() const;
    QString GetArmIP() const { return ArmIPAddress; }
    // The analog I/O word of the eight groups: what the user moved as it
    // shows, every other part as the unit holds it.
    int32_t BuildAudioGainValue() const;
    // The word of these items (mic and line items of each input, -1 none;
    // phantom and boost items), the line item winning when both are chosen.
    static int32_t AudioGainWord(const int mic[2], const int line[2], const int phantom[2], const int boost[2]);
    // The bits of the word the eight groups decide: both gain codes, the
    // boosts and the phantom powers.
    static constexpr int32_t kArmGroupBits = 0x3F | 0x40 | (0x3F << 8) | 0x4000 | 0x10000 | 0x20000;
    void SetVolSelectEnable(bool enable);
    void IdentifyExit();
    void ShowVolume();

    // The item of a gain code: mic 0-5, line 0-2; an unknown code is line "0dB".
    struct GainItem {
        bool line;
        int item;
    };
    static GainItem DecodeGainCode(int code);

    // Remote Setup handlers.
    void cb_WT1SelectionDropDown();
    void cb_WP4SelectionDropDown();
    void cb_WT1SelectionClick();
    void rb_VolSelectClick(QRadioButton* sender);
    void btn_WT1IdentifyClick();
    void btn_WP4IdentifyClick();
    void cbWP4ConfigClick(TControlButton* sender);
    void cb_RoomBClick();
    void cb_RoomCClick();
    void cb_RoomDClick();
    void btn_WP4RefreshClick();
    void btn_WP4SetClick();
    // A step of the up-down (UP or down); MOVED: the up-down took it (else
    // it stood at an end).
    void ud_WTVolumeClick(bool up, bool moved = true);
    // An analog group the user clicked (CLEARED: the other gain group of
    // the same input, which the click emptied).
    void ArmIOControlClick(TRadioGroup* moved = nullptr, TRadioGroup* cleared = nullptr);
    // The address of a selection box's item: its last two characters, trimmed.
    static int ItemAddress(const QString& item);

    // Settings records <-> controls.
    void SetInputControlData(const sollux::TInputChannelData* rec, int strip);
    void GetInputControlData(sollux::TInputChannelData* rec, int strip) const;
    void SetOutputControlData(const sollux::TOutputChannelData* rec, int output);
    void GetOutputControlData(sollux::TOutputChannelData* rec, int output) const;
    void SetArmControlData(const sollux::TArmIOData* rec);
    void GetArmControlData(sollux::TArmIOData* rec) const;
    void SetMixerControlData(const int32_t* words);

    void btn_SaveFileClick() override;
    void btn_LoadFileClick() override;

    // Test hook: how the preset dialog waits (shorter deadlines in tests).
    std::function<void(TSolluxLoadSaveSel&)> ConfigurePresetWait;
    // A recall whose end the wait did not see (cancelled, or given up): its
    // status is still read, at the kit's pace, and the whole unit is read
    // again once the host processor reports it done.
    bool WatchingRecall() const;
    // Meanwhile, until the wait's deadline or its failed reads end it, a
    // file Load, Save and a room Set are refused.
    bool RefusingWhileRecalling() const { return recalling_; }
    // The host processor did not answer the whole read's first request: the
    // panel runs without it until it answers a read again.
    bool HostSilent() const { return hostSilent_; }
    // Why the panel refuses to write a settings file before its dialogs
    // (the host processor not used, an analog code no file holds); empty
    // when it may.
    QString SaveRefusal() const;

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;

public:
    void done(int r) override;

private:
    void FormCreate();
    void FormDestroy();
    void buildUi();
    void bindHandlers();
    QWidget* buildInputStrip(int s);
    QWidget* buildOutputStrip(int o);
    QWidget* buildMixerPage();
    QWidget* buildRemotePage();
    void applyDemoValues();
    // The unit's host processor address was refused: the panel runs without it.
    bool hostRefused() const;
    // Its address went unanswered at open: read again once the unit answers.
    bool hostPending() const;
    // Refused, not known yet, or silent for now: nothing is asked of it.
    bool hostOff() const;
    void makeRemoteThread();
    void disableHostControls();
    // The read-back's readers, one per section (the host processor's as its
    // second agent, its address as the CobraNet interface's).
    void makeReaders();
    void readRecall();
    void readHostAddress();
    void readHost();
    void readInput(int strip);
    void readOutput(int output);
    void readRooms();
    void readCrosspoints(int group);
    // A host read's failure text: REFUSED; for a read that went unanswered
    // the warning that names a host processor that does not answer, or,
    // after it answered an earlier read of the same pass, the one that names
    // the read it left unanswered (WHAT).
    enum class HostRead { First, Analog, Rooms };
    QString hostFailed(int result, const QString& refused, HostRead what) const;
    // The whole read's first host request went unanswered: the host
    // features off until a read of it is answered (hostHeard); its sections
    // wait, read again by the kit.
    void hostSilence();
    // A host read was answered: the host features are back.
    void hostHeard();
    // The host processor's address, not known at open, was read: its
    // session is open (the wall-control thread starts) or it was refused.
    void hostFound();
    // The unit names no host processor now: said once, and the address is
    // read again.
    void noHostWord();
    void setRoomChecked(int room, bool on);
    void roomClick(int room);
    void checkTarget(int tag);
    void uncheckTargets();
    int selectedAddress(const QComboBox* box) const;
    void identifyClick(QComboBox* box, QPushButton* button, TControlButton* indicator);
    // The panel as a file; nothing when the unit's crosspoints cannot be read.
    std::optional<QByteArray> settingsFile();
    PanelFiles::Flow fileFlow();
    // The read-back's sections: the analog I/O word, each strip, the
    // mixer's three groups. Save refuses what they did not fill.
    struct Sections {
        TReadSection* address = nullptr;   // the host processor's, as the unit gives it
        TReadSection* arm = nullptr;
        std::array<TReadSection*, 18> inputs{};
        std::array<TReadSection*, 6> outputs{};
        std::array<TReadSection*, 3> mixer{};
        TReadSection* rooms = nullptr;
        TReadSection* recall = nullptr;    // a recall's end, read until seen
    } sections_;
    void makeSections();
    // A checked file onto the controls and the unit: the box text when a part was not loaded.
    std::optional<QString> applySettings(const sollux::TSolluxSettings& s);
    bool presetCommand(int preset, int command);
    // A recall whose end the wait did not see: every section waits, the
    // recall's status is read by the kit until it is done, and then the
    // whole unit; the refusals meanwhile end at the wait's DEADLINE or after
    // MAXFAILED failed status reads in a row, which panel 2 says.
    void watchRecall(std::chrono::steady_clock::time_point deadline, int maxFailed);
    void recallGaveUp();
    // Leaves the host address section read where the address is known.
    void keepHostAddress();
    void recallEnded();
    // While a recall the panel watches still runs, a file Load, Save and a
    // room Set are refused with the reason (true).
    bool refusedWhileRecalling();
    void showRooms(const TRoomSetup& rs);
    // The unit's analog I/O word, while its section holds what the unit gave.
    std::optional<int32_t> unitArmWord() const;

    Options options_;
    // The analog I/O word as the unit last gave or took it.
    std::optional<int32_t> armWord_;
    QTimer* recallWatch_ = nullptr;   // the end of the refusals while a recall's end is unseen
    bool recallUnseen_ = false;       // a recall's end not seen yet
    bool recalling_ = false;          // and its refusals still hold
    int recallFailures_ = 0, recallMaxFailed_ = 8;
    bool hostSilent_ = false;
    bool hostVersionRead_ = false;    // lbl_ProcessorVer shows the unit's
    bool noHostWordSaid_ = false;
    // The strips as the family shows them.
    TStripPanel strips_;
};
