// The Sollux form's handlers: one table entry per family of like controls,
// and the analog I/O gain word they send and the read-back decodes.
#include "SolluxCtl.h"

#include "Solluxdevice.h"
#include "TControlButton.h"
#include "TLabeledKnob.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

const int kMicCodes[6] = {0x00, 0x10, 0x20, 0x05, 0x15, 0x35};
const int kLineCodes[3] = {0x0F, 0x1F, 0x3F};

int32_t boostBit(int k) { return k == 0 ? 0x40 : 0x4000; }

}  // namespace

// ---- handlers ----------------------------------------------------------------
// One table entry per family of like controls: the index limit, the text
// when a control's Tag is out of range, what the panel itself does, and the
// device operation.

void TSolluxCtlForm::bindHandlers() {
    strips_.BindHandlers();
    // How panel 2 names what a lost write left unknown: "Analog I/O input 2
    // phantom power", "Mixer CO 1+2 CI 5 to CO 2".
    for (int k = 0; k < 2; ++k) {
        const QString in = QStringLiteral("input %1 ").arg(k + 1);
        PanelKit::SetName(rgMicGain[k], in + QStringLiteral("mic gain"));
        PanelKit::SetName(rgLineGain[k], in + QStringLiteral("line gain"));
        PanelKit::SetName(rgPwr[k], in + QStringLiteral("phantom power"));
        PanelKit::SetName(rgOutBoost[k], QStringLiteral("output %1 boost").arg(k + 1));
    }
    for (int i = 0; i < 18; ++i)
        for (int o = 0; o < 6; ++o)
            PanelKit::SetName(ck_Crosspoint[i][o],
                              (i < 2 ? QStringLiteral("In %1").arg(i + 1) : QStringLiteral("CI %1").arg(i - 1)) +
                                  QStringLiteral(" to ") +
                                  (o < 2 ? QStringLiteral("Out%1").arg(o + 1) : QStringLiteral("CO %1").arg(o - 1)));
    // Crosspoints: "ckIIOO", input and output strip from the name.
    for (auto& row : ck_Crosspoint)
        for (TLabeledKnob* k : row)
            strips_.BindCrosspoint(k, &TLabeledKnob::OnChange, 18, 6);

    // Analog I/O: one word on the host processor.
    for (int k = 0; k < 2; ++k) {
        connect(rgMicGain[k], &TRadioGroup::Click, this, [this, k] {
            rgLineGain[k]->SetItemIndex(-1);
            ArmIOControlClick(rgMicGain[k], rgLineGain[k]);
        });
        connect(rgLineGain[k], &TRadioGroup::Click, this, [this, k] {
            rgMicGain[k]->SetItemIndex(-1);
            ArmIOControlClick(rgLineGain[k], rgMicGain[k]);
        });
        connect(rgPwr[k], &TRadioGroup::Click, this, [this, k] { ArmIOControlClick(rgPwr[k]); });
        connect(rgOutBoost[k], &TRadioGroup::Click, this, [this, k] { ArmIOControlClick(rgOutBoost[k]); });
    }

    // Remote Setup.
    cb_WT1Selection->OnDropDown = [this] { cb_WT1SelectionDropDown(); };
    cb_WP4Selection->OnDropDown = [this] { cb_WP4SelectionDropDown(); };
    connect(cb_WT1Selection, &QComboBox::activated, this, &TSolluxCtlForm::cb_WT1SelectionClick);
    for (QRadioButton* rb : rb_VolSelect)
        connect(rb, &QRadioButton::clicked, this, [this, rb] { rb_VolSelectClick(rb); });
    connect(btn_WT1Identify, &QPushButton::clicked, this, &TSolluxCtlForm::btn_WT1IdentifyClick);
    connect(btn_WP4Identify, &QPushButton::clicked, this, &TSolluxCtlForm::btn_WP4IdentifyClick);
    btn_WT1Identify->installEventFilter(this);
    btn_WP4Identify->installEventFilter(this);
    for (int r = 1; r < 4; ++r)
        for (TControlButton* b : cbtn_Room[r])
            if (b)
                connect(b, &TControlButton::OnClick, this, &TSolluxCtlForm::cbWP4ConfigClick);
    connect(cb_Room[1], &QCheckBox::clicked, this, &TSolluxCtlForm::cb_RoomBClick);
    connect(cb_Room[2], &QCheckBox::clicked, this, &TSolluxCtlForm::cb_RoomCClick);
    connect(cb_Room[3], &QCheckBox::clicked, this, &TSolluxCtlForm::cb_RoomDClick);
    connect(btn_WP4Refresh, &QPushButton::clicked, this, &TSolluxCtlForm::btn_WP4RefreshClick);
    connect(btn_WP4Set, &QPushButton::clicked, this, &TSolluxCtlForm::btn_WP4SetClick);
    // Each step of the up-down, as it comes; a value set from here raises none.
    connect(ud_WTVolume, &QSpinBox::valueChanged, this, [this] {
        if (ud_WTVolume->Step() != 0)
            ud_WTVolumeClick(ud_WTVolume->Step() > 0);
    });
    connect(ud_WTVolume, &TSingleStepSpinBox::SteppedAtEnd, this,
            [this] { ud_WTVolumeClick(ud_WTVolume->Step() > 0, false); });
}

void TSolluxCtlForm::ArmIOControlClick(TRadioGroup* moved, TRadioGroup* cleared) {
    if (DemoMode || Terminated() || !Device || hostOff() || !moved)
        return;
    // The word carries all eight groups: with any of them not known (never
    // read, or a recall since) nothing is sent; one a lost SET left unknown
    // stops the write in the device core.
    if (!sections_.arm->Filled())
        return;
    int32_t word = 0;
    auto send = [&] {
        // The other gain group, emptied by the same click, goes as shown.
        if (cleared)
            PanelKit::Moved(cleared);
        word = BuildAudioGainValue();
        return Device->SetAudioGain(word);
    };
    // The gain item that stands in for a code no item names: chosen, it is
    // that item's code, which is not the unit's word, so even a click on it
    // as shown is a move.
    const bool standIn = sections_.arm->Beyond().count(moved) != 0;
    const std::optional<int> r = standIn ? WriteFor(moved, send) : Write(moved, send);
    if (!r) {
        // Nothing was sent: the other group shows the unit's item again.
        if (cleared)
            ReadBack().Refused(cleared);
        return;
    }
    if (*r == 0) {
        armWord_ = word;
        // The other gain group was changed by the click too.
        if (cleared)
            ValueSet(cleared);
    } else if (cleared && !Unanswered(*r)) {
        ReadBack().Refused(cleared);
    }
}

bool TSolluxCtlForm::eventFilter(QObject* o, QEvent* e) {
    // An identify ends when its button loses the focus to another control;
    // another window or a box coming up leaves it running.
    if (e->type() == QEvent::FocusOut && (o == btn_WT1Identify || o == btn_WP4Identify)) {
        const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
        if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason && why != Qt::MenuBarFocusReason)
            IdentifyExit();
    }
    return TPanelBase::eventFilter(o, e);
}

// ---- the analog I/O gain word, composed and decoded ---------------------------

TSolluxCtlForm::GainItem TSolluxCtlForm::DecodeGainCode(int code) {
    for (int k = 0; k < 6; ++k)
        if (kMicCodes[k] == code)
            return {false, k};
    for (int k = 0; k < 3; ++k)
        if (kLineCodes[k] == code)
            return {true, k};
    return {true, 0};
}

int32_t TSolluxCtlForm::AudioGainWord(const int mic[2], const int line[2], const int phantom[2], const int boost[2]) {
    int32_t word = 0;
    for (int k = 0; k < 2; ++k) {
        // One rule for both inputs: the line selection wins, else the mic
        // selection, else 0 (OR-ing both would name another item).
        int code = 0;
        if (line[k] >= 0 && line[k] < 3)
            code = kLineCodes[line[k]];
        else if (mic[k] >= 0 && mic[k] < 6)
            code = kMicCodes[mic[k]];
        word |= code << (8 * k);
        if (phantom[k] == 0)
            word |= 0x10000 << k;
        if (boost[k] == 0)
            word |= boostBit(k);
    }
    return word;
}

std::optional<int32_t> TSolluxCtlForm::unitArmWord() const {
    if (!sections_.arm || !sections_.arm->Filled())
        return std::nullopt;
    return armWord_;
}

int32_t TSolluxCtlForm::BuildAudioGainValue() const {
    int mic[2], line[2], phantom[2], boost[2];
    for (int k = 0; k < 2; ++k) {
        mic[k] = PanelKit::Value(rgMicGain[k]);
        line[k] = PanelKit::Value(rgLineGain[k]);
        phantom[k] = PanelKit::Value(rgPwr[k]);
        boost[k] = PanelKit::Value(rgOutBoost[k]);
    }
    int32_t word = AudioGainWord(mic, line, phantom, boost);
    const std::optional<int32_t> unit = unitArmWord();
    if (!unit)
        return word;
    // An input's gain as the unit holds it while neither of its groups was
    // moved: a code no item names included.
    for (int k = 0; k < 2; ++k)
        if (PanelKit::ShowsUnit(rgMicGain[k]) && PanelKit::ShowsUnit(rgLineGain[k]))
            word = (word & ~(0x3F << (8 * k))) | (*unit & (0x3F << (8 * k)));
    // Bits no group stands for stay as the unit has them.
    return word | (*unit & ~kArmGroupBits);
}
