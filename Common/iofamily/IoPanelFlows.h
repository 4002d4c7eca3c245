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
#include <QEventLoop>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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
// otherwise the meters are on (the threads start once the panel is filled).
inline void ShowStart(TPanelBase* panel, QPushButton* freeze, const QString& demoText) {
    panel->SetPanel2(QString());
    const bool demo = panel->DemoMode != 0;
    panel->StatusPanel0->setText(demo ? demoText : QString());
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

// What a linked write sets on the partner: for each control it carried,
// the partner's counterpart, which then shows and keeps the value carried.
using Pairs = std::vector<std::pair<QObject*, QObject*>>;
// The same control of both channels.
template <class Ctl>
auto Same(const std::array<Ctl*, 8>& controls) {
    return [&controls](int c, int p) { return Pairs{{controls[c], controls[p]}}; };
}
// Two controls of both channels (a filter's frequency and bypass).
template <class A, class B>
auto Both(const std::array<A*, 8>& a, const std::array<B*, 8>& b) {
    return [&a, &b](int c, int p) { return Pairs{{a[c], a[p]}, {b[c], b[p]}}; };
}

// Whether what keeps SECTIONS from Save is words waiting to be written
// again (the mixer a link word stands for): a rewrite waits for every one
// of them not read, and none holds a value a lost write left unknown.
inline bool OnlyRewriting(const TReadBack& rb, const std::vector<TReadSection*>& sections) {
    bool any = false;
    for (const TReadSection* s : sections) {
        if (!s || s->Read())
            continue;
        if (!s->Lost().empty() || !rb.RewriteWaits(s))
            return false;
        any = true;
    }
    return any;
}

// Store as Default with the panel's progress bar and panel 2. Refused while
// words of SECTIONS wait to be written again (the unit would store what it
// holds before they are); while the store runs, nothing is read or written
// again, as under a modal window.
inline bool RunStore(TPanelBase* panel, TStoreAsDefault* store, const std::string& address, int deadlineMs,
                     const std::vector<TReadSection*>& sections) {
    if (panel->DemoMode || !store || panel->Terminated())
        return false;
    if (const QStringList words = panel->ReadBack().Rewriting(sections); !words.isEmpty()) {
        panel->WarningMsg(QStringLiteral("Store as Default: ") + words.join(QStringLiteral(", ")) +
                          QStringLiteral(" not written to the unit: writing again when it answers"));
        return false;
    }
    const std::unique_ptr<TReadBack::Held> held = panel->ReadBack().Hold();
    if (panel->Terminated())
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

// The channel a write of channel C goes to as well: -1 for none; nothing
// while the unit's link of C's pair is not known (a write of the link word
// went unanswered, or its read failed).
using PartnerOf = std::function<std::optional<int>(int c)>;

// One handler for a family of like controls: the channel from the Tag (out
// of range: RANGETEXT), then the write through TPanelBase::Write: nothing at
// all when the user's input moved nothing (a press on a knob's face, an
// Enter in its box left as given, an entry of the value the unit holds);
// otherwise the linked partner, the device operation and what the unit took.
// OP carries what the user moved as shown and every other part of its write
// as the unit has it. A pair's write carries its link: while the unit's link
// is not known it is not sent (the control shows the unit's value again and
// panel 2 names what is being read), since it would write one channel's
// value into the other, or leave a linked partner behind. A linked write the
// unit took sets the partner's counterparts (PAIRS) to the values it
// carried, then AFTER runs (a value with no control, a display); one it never
// answered leaves those counterparts unknown too. A demo panel has no unit:
// whatever the user does is shown, partners follow, and nothing is sent.
template <class Controls, class Signal, class Op>
void BindFamily(TPanelBase* panel, const Controls& controls, int channels, Signal signal, const char* rangeText,
                PartnerOf partnerOf, Op op, std::function<Pairs(int c, int p)> pairs,
                std::function<void(int c, int p)> after = {}) {
    for (int c = 0; c < channels; ++c) {
        auto* ctl = controls[c];
        QObject::connect(ctl, signal, panel, [=] {
            const int ch = panel->HandlerIndex(ctl, channels, rangeText);
            if (ch < 0 || panel->Terminated())
                return;
            const std::optional<int> linkedTo = partnerOf(ch);
            const int partner = linkedTo.value_or(-1);
            const bool linked = partner >= 0 && partner < channels;
            const Pairs set = linked && pairs ? pairs(ch, partner) : Pairs{};
            std::optional<int> r;
            if (panel->DemoMode) {
                PanelKit::Moved(ctl);
                panel->SetPanel2(QString());
                r = 0;
            } else {
                r = panel->Write(ctl, [&] { return linkedTo ? op(ch, partner, ctl) : kNotRead; });
            }
            if (!r)
                return;
            if (*r == 0) {
                for (const auto& [from, to] : set)
                    if (const std::optional<double> v = PanelKit::ValueOf(from)) {
                        PanelKit::ShowValue(to, *v);
                        panel->ValueSet(to, *v);
                    }
                if (after)
                    after(ch, linked ? partner : -1);
            } else if (Unanswered(*r)) {
                std::vector<QObject*> lost;
                for (const auto& pair : set)
                    lost.push_back(pair.second);
                panel->ReadBack().Lost(lost);
            }
        });
    }
}

struct LinkFlow {
    std::function<int()> sendWord;   // the link word of the boxes as they are now
    std::function<bool()> copyKnown; // the pair's first channel holds only values the unit gave
    std::function<int()> copy;       // the pair's first channel to its second, on the unit
    std::function<void()> shown;     // the same on the controls, the second channel read from then on
    std::function<void()> copyLost;  // the second channel's values on the unit are not known any more
    // The word's answer was lost: the copy once the box is read back, if
    // the unit took the link.
    std::function<void()> copyWhenRead;
    QString declinedText;            // panel 2 after a declined retry
};

// A link box clicked: the word goes to the unit (the box shows the unit's
// word again when it is refused; a word never answered leaves the boxes it
// carried unknown, read again, and the copy follows once the box reads back
// linked); a newly linked pair gets its first channel copied to the second,
// retried while the user says Yes. A first channel with a value the unit has
// not given since a lost write is not copied: the click sends nothing. A
// failed unlink copies nothing, and a declined retry unchecks the box and
// sends the word of the boxes again. A copy the unit never answered leaves
// the second channel unknown. A demo panel copies on the controls only.
inline void LinkClicked(TPanelBase* panel, QCheckBox* sender, const LinkFlow& f) {
    if (!sender) {
        panel->WarningMsg(QStringLiteral("Internal Error: cbLinkClick"));
        return;
    }
    if (panel->Terminated())
        return;
    const bool checked = sender->isChecked();
    if (panel->DemoMode) {
        PanelKit::Moved(sender);
        panel->SetPanel2(QString());
        if (checked)
            f.shown();
        return;
    }
    // The word carries this box as clicked and the others as the unit has them.
    const std::optional<int> r = panel->Write(sender, [&] {
        if (checked && f.copyKnown && !f.copyKnown())
            return kNotRead;
        return f.sendWord();
    });
    if (!r || !checked)
        return;
    if (Unanswered(*r) && f.copyWhenRead)
        f.copyWhenRead();
    if (*r != 0)
        return;
    // The copy writes the second channel only: its result is the pair's, not
    // the box's (an unanswered copy leaves the second channel unknown, never
    // the first, whose values it only read).
    int copied = 0;
    for (;;) {
        copied = f.copy();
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
    panel->WriteFor(sender, f.sendWord);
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
    // Only words waiting to be written again keep them from being read.
    std::function<bool()> generalRewriting, channelsRewriting;
};

inline PanelFiles::Flow FileFlow(const FileParts& p) {
    PanelFiles::Flow f;
    f.family = f.saveName = QString::fromLatin1(p.shortName);
    f.size = p.size;
    f.sections.push_back({QStringLiteral("Save Error: Could not write Control data")});
    if (p.general) {
        f.sections.push_back({QStringLiteral("Save Error: Could not write General data"), p.generalRead,
                              p.generalRewriting});
    }
    f.sections.push_back(
        {QStringLiteral("Save Error: Could not write Local Channel data"), p.channelsRead, p.channelsRewriting});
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
