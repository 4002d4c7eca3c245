// TSolluxCtlForm: the modal control panel of a Sollux 18/6 unit, on the
// panel kit. Reads every setting when shown, sends every change at once,
// runs the meter thread and the wall-control thread beside it, keeps the
// host processor's rooms, wall controls and presets, and saves and loads
// settings files. A fatal failure ends the whole application; a host
// processor address it refuses only leaves the host features disabled, and
// one whose read went unanswered, or a host processor that does not answer,
// leaves them disabled until it answers.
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
// never closes the panel.
class TSingleStepSpinBox : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;
    void stepBy(int steps) override {
        if (steps != 0)
            QSpinBox::stepBy(steps > 0 ? 1 : -1);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            return;
        }
        QSpinBox::keyPressEvent(e);
    }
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
    void ud_WTVolumeClick(bool up);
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
    // A recall whose wait the user cancelled: its status is still watched
    // (until the unit is done, or the wait's deadline or failed reads end
    // the watch).
    bool WatchingRecall() const;
    // The host processor did not answer a read: the panel runs without it
    // until it answers again.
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
    // second agent).
    void makeReaders();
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
    // The first host read of a pass went unanswered: the host features off,
    // its sections unread until it answers again (hostAnswered).
    void hostSilence();
    // The wall-control thread heard the host processor: its sections are
    // read again.
    void hostAnswered();
    // A host read was answered: the host features are back.
    void hostHeard();
    // Every host section is read: the next silence waits the shortest again.
    void hostAllRead();
    // The host processor's address, unanswered at open, was read: its
    // session is open (the wall-control thread starts) or it was refused.
    void hostFound();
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
        TReadSection* arm = nullptr;
        std::array<TReadSection*, 18> inputs{};
        std::array<TReadSection*, 6> outputs{};
        std::array<TReadSection*, 3> mixer{};
        TReadSection* rooms = nullptr;
    } sections_;
    void makeSections();
    // A checked file onto the controls and the unit: the box text when a part was not loaded.
    std::optional<QString> applySettings(const sollux::TSolluxSettings& s);
    bool presetCommand(int preset, int command);
    // After a cancelled recall: the unit's status polled until it is done,
    // then everything read again; the watch ends at the wait's DEADLINE or
    // after MAXFAILED failed status reads in a row, and says so.
    void watchRecall(std::chrono::steady_clock::time_point deadline, int maxFailed);
    void recallTick();
    void recallGaveUp();
    // While a recall the panel watches still runs, a file Load, Save and a
    // room Set are refused with the reason (true).
    bool refusedWhileRecalling();
    void showRooms(const TRoomSetup& rs);
    // The unit's analog I/O word, while its section holds what the unit gave.
    std::optional<int32_t> unitArmWord() const;

    Options options_;
    int udPrevious_ = 0;
    // The analog I/O word as the unit last gave or took it.
    std::optional<int32_t> armWord_;
    QTimer* recallWatch_ = nullptr;
    bool recalling_ = false;   // a cancelled recall's end not yet seen
    int recallFailures_ = 0, recallMaxFailed_ = 8;
    std::chrono::steady_clock::time_point recallDeadline_{};
    bool hostSilent_ = false;
    bool hostRetry_ = false;      // silent, but heard since: its reads may go
    int hostTries_ = 0;           // silences since every host section was last read
    QTimer* hostListen_ = nullptr;   // when the remote thread is asked to say the host answers
    // The strips as the family shows them.
    TStripPanel strips_;
};
