// TLummetCtlForm: the paging receiver's panel. Sixteen channels (name,
// bundle, submap) and the override source (name, bundle, submap, volume,
// groups); every change is sent at once; settings files; the override test.
#pragma once

#include "LummetDevice.h"
#include "LummetFile.h"
#include "LummetOverride.h"
#include "DirectPanel.h"
#include "PanelFiles.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class TReadSection;

class TLummetCtlForm : public TDirectPanelOf<TLummetDevice> {
    Q_OBJECT
public:
    static constexpr int N = TLummetDevice::kChannels;
    struct Options {
        quint16 overridePort = LummetOverride::kPort;   // tests send to a port of their own
    };
    explicit TLummetCtlForm(const PluginEntry::PanelArgs& args) : TLummetCtlForm(args, Options{}) {}
    TLummetCtlForm(const PluginEntry::PanelArgs& args, Options options);

    QString SubnetMask;

    QPushButton* btn_Test = nullptr;
    std::array<QLabel*, N> stxtChannelName{}, stxtChannelBundle{};
    std::array<QPushButton*, N> btnChannelName{}, btnChannelBundle{};
    std::array<QComboBox*, N> cbChannelSubmap{};
    QLabel *stxtOverrideName = nullptr, *stxtOverrideBundle = nullptr;
    QPushButton *btnOverrideName = nullptr, *btnOverrideBundle = nullptr;
    QComboBox* cbOverrideSubmap = nullptr;
    QSlider* tbOverrideVolume = nullptr;
    std::array<QCheckBox*, 16> CheckBox{};
    QGroupBox* GroupBoxGroups = nullptr;

    void GetCurrentSettings() override;
    // The panel's settings as a file holds them; nullopt when a value was
    // never read, with the save error for it.
    std::optional<TLummetSettings> CurrentSettings(QString* error) const;
    // The mask a group click sends: the sixteen boxes and the unit's bits
    // above them.
    int32_t GroupMask() const;

    void btn_SaveFileClick() override;
    void btn_LoadFileClick() override;
    void btn_TestClick();

protected:
    void buildUi() override;
    void bindHandlers() override;
    void makeDevice(const std::string& address) override;
    void makeSections() override;
    void beforeRead() override;

private:
    void showName(QLabel* label, const QString& name);
    void showBundle(int channel, int32_t bundle);   // -1: the override
    void showSubmap(QComboBox* box, int32_t submap);
    // The submap a list carries: the unit's while it shows it unmoved.
    static int32_t ShownSubmap(const QComboBox* box);
    void showVolume(int32_t volume);
    bool NamesRead() const;
    bool IntegersRead() const;
    void showGroups(int32_t mask);
    void btnChannelNameClick(int c);
    void btnChannelBundleClick(int c);
    void btnOverrideNameClick();
    void btnOverrideBundleClick();
    void applySettings(const TLummetSettings& s, PanelFiles::LoadSteps& steps);
    PanelFiles::Flow fileFlow();
    // What fills each section from the unit (or the demo's values): the
    // result of its GET.
    int readName(int c);
    int readBundle(int c);
    int readOverrideName();
    int readOverride();
    // One read of the read-back, filling SECTIONS: the read-back at show
    // ends at the first that fails, and it and what it skips wait to be read
    // again.
    void read(const std::vector<TReadSection*>& sections, const std::function<int()>& get);
    // An entry dialog's value: SEND writes it, SHOW shows it once taken.
    void entry(QPushButton* button, const std::function<int()>& send, const std::function<void()>& show);
    // What the panel shows beside the kit's controls (names, numbers, the
    // volume), to be put back when the unit refused a load part.
    struct Held {
        std::array<QString, N> names;
        QString overrideName;
        std::array<int32_t, N> bundles;
        int32_t overrideBundle, overrideVolume, groupsHigh;
    };
    Held held() const;
    void putBack(const Held& h);

    Options options_;
    // What the unit (or a file) said, kept as values: a label's text is never parsed back.
    std::array<int32_t, N> bundle_{};
    int32_t overrideBundle_ = 0;
    int32_t overrideVolume_ = 0;
    // The unit's mask bits above group 16, which no box shows.
    int32_t groupsHigh_ = 0;
    bool readStopped_ = false;   // a read at show failed: the rest waits
    // The read-back's sections.
    std::array<TReadSection*, N> nameSections_{}, bundleSections_{};
    TReadSection *overrideNameSection_ = nullptr, *overrideSection_ = nullptr, *groupsSection_ = nullptr;
};
