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

}  // namespace

// ---- handlers ----------------------------------------------------------------
// One table entry per family of like controls: the index limit, the text
// when a control's Tag is out of range, what the panel itself does, and the
// device operation.

void TSolluxCtlForm::bindHandlers() {
    strips_.BindHandlers();
    // Crosspoints: "ckIIOO", input and output strip from the name.
    for (auto& row : ck_Crosspoint)
        for (TLabeledKnob* k : row)
            strips_.BindCrosspoint(k, &TLabeledKnob::OnChange, 18, 6);

    // Analog I/O: one word on the host processor.
    for (int k = 0; k < 2; ++k) {
        connect(rgMicGain[k], &TRadioGroup::Click, this, [this, k] {
            rgLineGain[k]->SetItemIndex(-1);
            ArmIOControlClick();
        });
        connect(rgLineGain[k], &TRadioGroup::Click, this, [this, k] {
            rgMicGain[k]->SetItemIndex(-1);
            ArmIOControlClick();
        });
        connect(rgPwr[k], &TRadioGroup::Click, this, &TSolluxCtlForm::ArmIOControlClick);
        connect(rgOutBoost[k], &TRadioGroup::Click, this, &TSolluxCtlForm::ArmIOControlClick);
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
    udPrevious_ = ud_WTVolume->value();
    connect(ud_WTVolume, &QSpinBox::valueChanged, this, [this](int v) {
        const bool up = v > udPrevious_;
        udPrevious_ = v;
        ud_WTVolumeClick(up);
    });
}

void TSolluxCtlForm::ArmIOControlClick() {
    if (DemoMode || Terminated() || !Device || hostRefused())
        return;
    SetStatus(Device->SetAudioGain(BuildAudioGainValue()));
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

int32_t TSolluxCtlForm::BuildAudioGainValue() const {
    int32_t word = 0;
    for (int k = 0; k < 2; ++k) {
        // One rule for both inputs: the line selection wins, else the mic
        // selection, else 0 (OR-ing both would name another item).
        const int line = rgLineGain[k]->ItemIndex();
        const int mic = rgMicGain[k]->ItemIndex();
        int code = 0;
        if (line >= 0 && line < 3)
            code = kLineCodes[line];
        else if (mic >= 0 && mic < 6)
            code = kMicCodes[mic];
        word |= code << (8 * k);
        if (rgPwr[k]->ItemIndex() == 0)
            word |= 0x10000 << k;
        if (rgOutBoost[k]->ItemIndex() == 0)
            word |= k == 0 ? 0x40 : 0x4000;
    }
    return word;
}
