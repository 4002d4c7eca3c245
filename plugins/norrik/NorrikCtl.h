// The Norrik amplifier panels (TNorrikQ4CtlForm, TNorrikQ8CtlForm): a fader,
// an input-select pair and a mute per channel, the master fader and mute, on
// the Q4 the power-source lamps that limit the master; every change is sent
// at once; settings files are saved and loaded. No threads.
#pragma once

#include "NorrikFile.h"
#include "NorrikModel.h"
#include "DirectPanel.h"
#include "NorrikDevice.h"
#include "PanelFiles.h"

#include <functional>
#include <optional>
#include <vector>

class QGroupBox;
class QPushButton;
class TControlButton;
class TFader;
class TLED;

class TReadSection;

class TNorrikCtlForm : public TDirectPanelOf<TNorrikDevice> {
    Q_OBJECT
public:
    TNorrikCtlForm(const TNorrikModel& model, const PluginEntry::PanelArgs& args);

    const TNorrikModel& Model() const { return model_; }

    QPushButton* btnFreezeSetup = nullptr;
    QGroupBox* GroupBoxMaster = nullptr;
    TFader* faderMasterVolume = nullptr;
    TControlButton* ctrlbtnMasterMute = nullptr;
    std::vector<TFader*> faderVolume;
    std::vector<TControlButton*> ctrlbtnInputSelect1, ctrlbtnInputSelect2, ctrlbtnMute;
    TLED *ledPower24V = nullptr, *ledPowerPoEPlus = nullptr, *ledPowerPoE = nullptr;

    void GetCurrentSettings() override;
    // The panel's present settings, as a file would hold them.
    TNorrikSettings CurrentSettings() const;

    void btn_SaveFileClick() override;
    void btn_LoadFileClick() override;

protected:
    void buildUi() override;
    void bindHandlers() override;
    void makeDevice(const std::string& address) override;
    void makeSections() override;

private:
    void ctrlbtnInputSelectClick(TControlButton* sender, int button);
    void ctrlbtnMuteClick(TControlButton* sender);
    void faderMasterVolumeChange();
    void ctrlbtnMasterMuteClick();
    // A section never read is read first (one quick try), so that a click
    // acts on what the unit holds; panel 2 is cleared when it answered. True
    // when it was unread.
    bool readFirst(TReadSection* section, const std::function<int()>& read);
    // A mute button's click: its section read first, then SEND with the mute
    // it asks for, when that is a change.
    void muteClick(TControlButton* button, TReadSection* section, const std::function<int()>& read,
                   const std::function<int(int32_t)>& send);
    // Input-select pair: the lit one ignores clicks, an unlit one takes them.
    void ShowInput(int channel, bool input1);
    // Neither lit: the channel's input is not known, and either click sends
    // its own value.
    void ShowNoInput(int channel);
    // The same for the unit's (or a file's) input, kept as the unit's.
    void ShowUnitInput(int channel, bool input1);
    // After the kit put the pair's values back: a lit button takes no click;
    // an unread channel shows neither.
    void SyncPairs();
    int32_t VolumeValue(double position) const;
    // The master's value, never past the fader's present maximum.
    int32_t MasterValue() const;
    double FaderValue(int32_t value) const;
    void SetMasterMaximum(int maximum);
    // The Q4's lamps and the master's maximum for a power-source value;
    // nothing: not read (no lamp, the maximum every source allows).
    void ShowPowerSource(std::optional<int32_t> power);
    // Whether the master's limit is the unit's (the power source was read);
    // always on a model without one.
    bool LimitKnown() const;
    // Why a master of DB is not sent while the limit is not known.
    static QString LimitUnknownText(double db);
    // Enter in the master's box over a value above the fader's maximum
    // while the limit is not known: the power source is read first.
    void masterBoxEnter();
    // LOADMASTER: the file's master part is loaded (else named not loaded).
    void ApplySettings(const TNorrikSettings& s, PanelFiles::LoadSteps& steps, bool loadMaster);
    PanelFiles::Flow fileFlow();
    // What fills each section from the unit: the result of its GET.
    int readChannel(int c);
    int readMasterMute();
    int readMasterVolume();
    int readPowerSource();

    // What the read-back fills: each channel, the master's mute and volume,
    // the Q4's power source.
    std::vector<TReadSection*> channelSections_;
    TReadSection *masterMuteSection_ = nullptr, *masterVolumeSection_ = nullptr, *powerSection_ = nullptr;
    int writeDown_ = 0;         // the result of the opening's write-down of the master
    // The master typed above the fader's maximum while the limit is not
    // known: what was typed, for the change the fader raises next.
    std::optional<double> typedPastUnknownLimit_;

    const TNorrikModel& model_;
};

class TNorrikQ4CtlForm : public TNorrikCtlForm {
    Q_OBJECT
public:
    explicit TNorrikQ4CtlForm(const PluginEntry::PanelArgs& args) : TNorrikCtlForm(TNorrikModel::Q4(), args) {}
};

class TNorrikQ8CtlForm : public TNorrikCtlForm {
    Q_OBJECT
public:
    explicit TNorrikQ8CtlForm(const PluginEntry::PanelArgs& args) : TNorrikCtlForm(TNorrikModel::Q8(), args) {}
};
