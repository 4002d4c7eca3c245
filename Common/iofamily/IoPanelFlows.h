// Flows the input and output interface panels (Pravik, Zunder) share: the
// handler shape of their channel controls, linking a pair with the copy of
// its first channel to the second, and their files' parts of the Save/Load
// flow.
#pragma once

#include "IoFile.h"
#include "PanelBase.h"
#include "PanelFiles.h"
#include "ReadBack.h"
#include "SettingsFile.h"
#include "StoreAsDefault.h"
#include "TControlButton.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "UnitValues.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QLabel>
#include <QSignalBlocker>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace IoPanel {

// A check box set from code: its handler does not run.
inline void SetBox(QCheckBox* b, bool on) {
    const QSignalBlocker block(b);
    b->setChecked(on);
}

// A strip's toggle button by its name, Tag, caption and colour.
inline TControlButton* Button(const QString& name, int tag, const QString& caption, VclColor colour) {
    auto* b = new TControlButton;
    b->setObjectName(name);
    b->SetTag(tag);
    b->SetCaption(caption);
    b->SetColor(colour);
    return b;
}

// The start of the show: in demo mode the demo text, no store, no meters;
// otherwise the threads run and the meters are on.
inline void ShowStart(TPanelBase* panel, QPushButton* freeze, const QString& demoText) {
    panel->SetPanel2(QString());
    const bool demo = panel->DemoMode != 0;
    panel->StatusPanel0->setText(demo ? demoText : QString());
    if (!demo)
        panel->StartThreads();
    freeze->setEnabled(!demo);
    panel->cb_MetersEnabled->setChecked(!demo);
    panel->cb_MetersEnabledClick();
    panel->cb_MetersEnabled->setEnabled(!demo);
}

// A clip lamp is touched only when its state changes.
inline void ShowClip(TLED* led, bool& on, bool clip) {
    if (clip && !on)
        led->SetRed();
    else if (!clip && on)
        led->SetOff();
    on = clip;
}

// The partner's control follows the sender's, without its handler.
template <class Ctl>
auto FollowKnob(std::array<Ctl*, 8>& knobs) {
    return [&knobs](int, int partner, Ctl* k) {
        if (partner >= 0)
            knobs[partner]->SetKnobPosition(k->GetKnobPosition());
    };
}
inline auto FollowButton(std::array<TControlButton*, 8>& buttons) {
    return [&buttons](int, int partner, TControlButton* b) {
        if (partner >= 0)
            buttons[partner]->SetBtnActive(b->GetBtnActive());
    };
}
// A neighbour's value that a linked write carried to the partner: the
// partner's control shows it, and it is the unit's there now.
template <class Ctl>
void Carried(const Ctl* from, Ctl* to) {
    const double v = PanelKit::Value(from);
    PanelKit::ShowValue(to, v);
    PanelKit::RecordUnit(to, v);
}

// Store as Default with the panel's progress bar and panel 2.
inline bool RunStore(TPanelBase* panel, TStoreAsDefault* store, const std::string& address, int deadlineMs) {
    if (panel->DemoMode || !store || panel->Terminated())
        return false;
    QPointer<TPanelBase> self(panel);
    TStoreAsDefault::Ui ui;
    ui.form = panel;
    ui.progress = panel->ProgressBar;
    ui.panel2 = [self](const QString& t) {
        if (self)
            self->SetPanel2(t);
    };
    return store->Run(address, ui, std::chrono::milliseconds(deadlineMs));
}

// One handler for a family of like controls: the channel from the Tag (out
// of range: RANGETEXT), the linked partner, the device operation (nothing
// sent in demo mode), panel 2 and what the unit took (TPanelBase::Sent), and
// on success FOLLOW (the partner's controls set without their handlers, and
// what else the write carried to it). The control the user moved is marked
// first, so that OP carries it as shown and every other part of its write
// as the unit has it. A write the unit never answered leaves the partner's
// channel unread too.
template <class Controls, class Signal, class Op, class Follow>
void BindFamily(TPanelBase* panel, const Controls& controls, int channels, Signal signal, const char* rangeText,
                std::function<int(int)> partnerOf, Op op, Follow follow) {
    for (int c = 0; c < channels; ++c) {
        auto* ctl = controls[c];
        QObject::connect(ctl, signal, panel, [=] {
            const int ch = panel->HandlerIndex(ctl, channels, rangeText);
            if (ch < 0)
                return;
            const int partner = partnerOf(ch);
            const bool linked = partner >= 0 && partner < channels;
            PanelKit::Moved(ctl);
            const int r = panel->DemoMode ? 0 : op(ch, partner, ctl);
            panel->Sent(ctl, r);
            if (r == 0) {
                follow(ch, partner, ctl);
                // The unit took the value on the partner too.
                if (linked)
                    panel->ValueSet(controls[partner]);
            } else if (linked && Unanswered(r)) {
                panel->ReadBack().Lost(controls[partner]);
            }
        });
    }
}

struct LinkFlow {
    std::function<int()> sendWord;   // the link word of the boxes as they are now
    std::function<int()> copy;       // the pair's first channel to its second, on the unit
    std::function<void()> shown;     // the same on the controls, the second channel read from then on
    std::function<void()> copyLost;  // the second channel's values on the unit are not known any more
    std::vector<TReadSection*> wordSections;   // what the link word's boxes belong to
    QString declinedText;            // panel 2 after a declined retry
};

// A link box clicked: the word goes to the unit (the box goes back when it
// cannot); a newly linked pair gets its first channel copied to the second,
// retried while the user says Yes. A failed unlink copies nothing, and a
// declined retry unchecks the box and sends the word of the boxes again. A
// word the unit never answered leaves the boxes unread; a copy it never
// answered, the second channel.
inline void LinkClicked(TPanelBase* panel, QCheckBox* sender, const LinkFlow& f) {
    if (!sender) {
        panel->WarningMsg(QStringLiteral("Internal Error: cbLinkClick"));
        return;
    }
    if (panel->Terminated())
        return;
    const bool checked = sender->isChecked();
    // The word carries this box as clicked and the others as the unit has them.
    PanelKit::Moved(sender);
    const int r = panel->DemoMode ? 0 : f.sendWord();
    if (r != 0) {
        SetBox(sender, !checked);
        panel->ReadBack().Refused(sender);
        if (Unanswered(r))
            panel->ReadBack().Unread(f.wordSections);
        panel->SetPanel2(QStringLiteral("SNMP update failed."));
        return;
    }
    panel->ValueSet(sender);
    panel->SetPanel2(QString());
    if (!checked)
        return;
    int copied = 0;
    for (;;) {
        copied = panel->DemoMode ? 0 : f.copy();
        if (copied == 0) {
            f.shown();
            return;
        }
        if (Dialogs::Ask(QStringLiteral("SNMP Warning: Unable to enable stereo link.  Retry?"), Dialogs::Kind::Warning,
                         Dialogs::Yes | Dialogs::No, panel) != Dialogs::Yes)
            break;
    }
    if (Unanswered(copied))
        f.copyLost();
    SetBox(sender, false);
    // The unit would otherwise keep the pair linked.
    PanelKit::Moved(sender);
    const int back = f.sendWord();
    if (back == 0)
        panel->ValueSet(sender);
    else
        panel->ReadBack().Unread(f.wordSections);   // the unit keeps the pair linked, or may
    panel->SetPanel2(f.declinedText);
}

// The kit's Save/Load flow with what both families' files share: the
// header, the general flags (on the models that have them), the channel
// records; the freeze questions after a save and a load. The panel adds its
// encoder and decoder (gather, check, apply).
struct FileParts {
    const char* shortName;            // "PravikK8": dialog titles and the default name
    qint64 size;                      // of a whole file
    bool general;                     // the model's file has the general flags
    std::function<bool()> generalRead;    // the read-back (or a load) filled them
    std::function<bool()> channelsRead;   // the read-back filled every channel
    std::function<void()> store;      // Store as Default
};

inline PanelFiles::Flow FileFlow(const FileParts& p) {
    PanelFiles::Flow f;
    f.family = f.saveName = QString::fromLatin1(p.shortName);
    f.size = p.size;
    f.sections.push_back({QStringLiteral("Save Error: Could not write Control data")});
    if (p.general) {
        f.sections.push_back({QStringLiteral("Save Error: Could not write General data"), p.generalRead});
    }
    f.sections.push_back({QStringLiteral("Save Error: Could not write Local Channel data"), p.channelsRead});
    f.freezeAfterSave = QStringLiteral("Do you also wish to freeze this devices setup so it\npowers up with the same "
                                       "configuration just saved?");
    f.freezeAfterLoad = QStringLiteral("Configuration loaded.\n\nDo you wish to freeze this setup so this device "
                                       "powers up\nwith this new configuration?");
    f.store = p.store;
    return f;
}

// The flow's section of what a decoder refused.
inline int FileSection(IoFile::Section s, bool general) {
    switch (s) {
    case IoFile::Section::None:
    case IoFile::Section::Control: return 0;
    case IoFile::Section::General: return 1;
    case IoFile::Section::Channels: break;
    }
    return general ? 2 : 1;
}

// The decoder as the save guard: the section, field and value it refuses.
template <class Decode>
std::optional<PanelFiles::Refusal> CheckFile(bool general, Decode&& decode) {
    return PanelFiles::Checked([&]() -> std::optional<int> {
        const auto d = decode();
        return d.settings ? std::nullopt : std::optional<int>(FileSection(d.failed, general));
    });
}

}  // namespace IoPanel
