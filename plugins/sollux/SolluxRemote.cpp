// The Sollux form's Remote Setup handlers: the wall controls' lists and
// volume, identify, the WP-4 configuration and the rooms.
#include "SolluxCtl.h"
#include "SolluxCtlParts.h"

#include "Solluxdevice.h"
#include "Solluxremotethread.h"
#include "TControlButton.h"
#include "TLED.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

using namespace SolluxCtlParts;

namespace {

// Room buttons: bit of the combination word per [room][group - 1].
const int32_t kRoomBits[4][4] = {{0x800, 0, 0, 0}, {0x400, 0x4000, 0, 0}, {0x200, 0x2000, 0x2, 0}, {0x100, 0x1000, 0x1, 0x10}};

// The assignment word's bit of volume target T (1-24).
int32_t targetBit(int t) {
    return t <= 2 ? (1 << (t - 1)) : t <= 18 ? (256 << (t - 3)) : t <= 20 ? (16 << (t - 19)) : (16777216 << (t - 21));
}

}  // namespace

// ---- Remote Setup --------------------------------------------------------------

int TSolluxCtlForm::ItemAddress(const QString& item) {
    bool ok = false;
    const int a = item.right(2).trimmed().toInt(&ok);
    return ok ? a : -1;
}

int TSolluxCtlForm::selectedAddress(const QComboBox* box) const {
    if (box->currentIndex() < 0)
        return -1;
    return ItemAddress(box->currentText());
}

void TSolluxCtlForm::cb_WT1SelectionDropDown() {
    cb_WT1Selection->clear();
    if (!RemoteThread)
        return;
    for (int a = 0; a < TSolluxRemoteThread::kAddresses; ++a)
        if (RemoteThread->State(a) == 2 && RemoteThread->Type(a) == 2)
            cb_WT1Selection->addItem(kWT1Item + QString::number(a));
    cb_WT1Selection->setCurrentIndex(-1);
}

void TSolluxCtlForm::cb_WP4SelectionDropDown() {
    cb_WP4Selection->clear();
    if (!RemoteThread)
        return;
    for (int a = 0; a < TSolluxRemoteThread::kAddresses; ++a)
        if (RemoteThread->State(a) == 2 && RemoteThread->Type(a) == 1)
            cb_WP4Selection->addItem(kWP4Item + QString::number(a));
    cb_WP4Selection->setCurrentIndex(-1);
}

void TSolluxCtlForm::SetVolSelectEnable(bool enable) {
    ud_WTVolume->setEnabled(enable);
    for (QRadioButton* rb : rb_VolSelect)
        rb->setEnabled(enable);
}

void TSolluxCtlForm::uncheckTargets() {
    rb_Targets->setExclusive(false);
    for (QRadioButton* rb : rb_VolSelect)
        rb->setChecked(false);
    rb_Targets->setExclusive(true);
}

void TSolluxCtlForm::checkTarget(int tag) {
    QRadioButton* rb = rb_VolSelect[tag - 1];
    // Checked from here it runs its handler as a click does.
    if (!rb->isChecked()) {
        rb->setChecked(true);
        rb_VolSelectClick(rb);
    } else {
        cb_WT1Selection->setProperty("Tag", tag);
    }
}

void TSolluxCtlForm::cb_WT1SelectionClick() {
    const int address = selectedAddress(cb_WT1Selection);
    if (address < 0) {
        cb_WT1Selection->setProperty("Tag", 0);
        SetVolSelectEnable(false);
        return;
    }
    if (DemoMode || Terminated() || !Device)
        return;
    int32_t word = 0;
    const int r = Device->GetRemoteAssignment(address, &word);
    if (r != 0) {
        SetStatus(r);
    } else {
        SetPanel2(QString());
        int target = 0;
        for (int t = 1; t <= 24 && !target; ++t)
            if (word == targetBit(t))
                target = t;
        if (target) {
            checkTarget(target);
        } else {
            uncheckTargets();
            cb_WT1Selection->setProperty("Tag", 0);
            SetVolSelectEnable(true);
        }
    }
    if (cb_WT1Selection->property("Tag").toInt() != 0) {
        SetVolSelectEnable(true);
        ShowVolume();
    }
}

void TSolluxCtlForm::rb_VolSelectClick(QRadioButton* rb) {
    if (!rb) {
        WarningMsg(QStringLiteral("Internal Error: rb_VolSelectClick"));
        return;
    }
    // Without a chosen WT-1 there is nobody to assign.
    const int address = selectedAddress(cb_WT1Selection);
    if (address < 0)
        return;
    const int tag = rb->property("Tag").toInt();
    if (tag < 1 || tag > 24)
        return TerminateApp(QStringLiteral("Error in rb_VolSelectClick"));
    cb_WT1Selection->setProperty("Tag", tag);
    if (DemoMode || Terminated() || !Device)
        return;
    // A target belongs to the chosen wall control, not to the button: a
    // click assigns it whatever the button showed before.
    const std::optional<int> r = WriteFor(rb, [&] { return Device->SetRemoteAssignment(address, targetBit(tag)); });
    if (r == 0) {
        ud_WTVolume->setEnabled(true);
        ShowVolume();
    }
}

void TSolluxCtlForm::ShowVolume() {
    const int s = cb_WT1Selection->property("Tag").toInt();
    if (s < 1 || s > 24 || !RemoteThread)
        return;
    const int v = RemoteThread->Volume(s - 1);
    {
        const QSignalBlocker block(ud_WTVolume);
        ud_WTVolume->setValue(v);
    }
    // The up-down stands for the target shown: its unit value is that
    // target's volume as last polled (or set), each target its own.
    PanelKit::RecordUnit(ud_WTVolume, v);
    edit_WTVolume->setText(QString::number(v));
    static const int thresholds[9] = {-26, -23, -20, -17, -14, -11, -8, -5, -2};
    for (int k = 0; k < 9; ++k)
        if (thresholds[k] > v)
            led_Volume[k + 1]->SetOff();
    if (v >= -26 && v <= 0) {
        for (int k = 0; k < 9; ++k)
            if (thresholds[k] <= v)
                led_Volume[k + 1]->SetGreen();
        led_Volume[0]->SetOff();
    } else if (v == -100) {
        led_Volume[0]->SetRed();
        for (int k = 0; k < 9; ++k)
            led_Volume[k + 1]->SetOff();
    }
}

void TSolluxCtlForm::ud_WTVolumeClick(bool up, bool moved) {
    const int s = cb_WT1Selection->property("Tag").toInt();
    if (s < 1 || s > 24)
        return;
    int pos = ud_WTVolume->value();
    if (pos < -26)
        pos = up ? -26 : -100;
    if (pos != ud_WTVolume->value()) {
        const QSignalBlocker block(ud_WTVolume);
        ud_WTVolume->setValue(pos);
    }
    if (DemoMode || Terminated() || !Device)
        return;
    // Every step that moved the up-down is sent; one against an end, only
    // where the target's volume is not that end (a value past it).
    auto send = [&] { return Device->SetRemoteVolume(s - 1, pos); };
    const std::optional<int> r = moved ? WriteFor(ud_WTVolume, send) : Write(ud_WTVolume, send);
    if (!r)
        return;
    if (*r == 0) {
        edit_WTVolume->setText(QString::number(pos));
        if (RemoteThread)
            RemoteThread->SetVolume(s - 1, pos);
    }
    // Taken, the target's new volume; refused or lost, its volume as last
    // polled.
    ShowVolume();
}

void TSolluxCtlForm::identifyClick(QComboBox* box, QPushButton* button, TControlButton* indicator) {
    const int address = selectedAddress(box);
    if (address < 0)
        return;
    // Flag and indicator change whatever the unit says.
    int r = 0;
    if (button->property("Tag").toInt() != 0) {
        if (!DemoMode && !Terminated() && Device)
            r = Device->ClearIdentify();
        button->setProperty("Tag", 0);
        indicator->TurnOff();
    } else {
        if (!DemoMode && !Terminated() && Device)
            r = Device->SetIdentify(address);
        button->setProperty("Tag", 1);
        indicator->TurnOn();
    }
    if (!DemoMode)
        SetStatus(r);
}

void TSolluxCtlForm::btn_WT1IdentifyClick() { identifyClick(cb_WT1Selection, btn_WT1Identify, cbtn_WT1Identify); }
void TSolluxCtlForm::btn_WP4IdentifyClick() { identifyClick(cb_WP4Selection, btn_WP4Identify, cbtn_WP4Identify); }

void TSolluxCtlForm::IdentifyExit() {
    if (!btn_WT1Identify || !btn_WP4Identify)
        return;
    if (btn_WT1Identify->property("Tag").toInt() == 0 && btn_WP4Identify->property("Tag").toInt() == 0)
        return;
    if (!DemoMode && !Terminated() && Device)
        SetStatus(Device->ClearIdentify());
    cbtn_WT1Identify->TurnOff();
    cbtn_WP4Identify->TurnOff();
    btn_WT1Identify->setProperty("Tag", 0);
    btn_WP4Identify->setProperty("Tag", 0);
}

void TSolluxCtlForm::cbWP4ConfigClick(TControlButton* b) {
    if (!b)
        return;
    for (int r = 1; r < 4; ++r)
        for (TControlButton* other : cbtn_Room[r])
            if (other == b) {
                // Each row keeps exactly one active button.
                if (b->GetBtnActive()) {
                    for (TControlButton* o : cbtn_Room[r])
                        if (o && o != b)
                            o->SetBtnActive(false);
                } else {
                    b->SetBtnActive(true);
                }
                return;
            }
}

void TSolluxCtlForm::setRoomChecked(int room, bool on) {
    // Set from here a check box runs its handler as a click does.
    if (cb_Room[room]->isChecked() == on)
        return;
    cb_Room[room]->setChecked(on);
    if (room == 1)
        cb_RoomBClick();
    else if (room == 2)
        cb_RoomCClick();
    else if (room == 3)
        cb_RoomDClick();
}

namespace {
void enableRow(const std::array<TControlButton*, 4>& row, bool on) {
    for (TControlButton* b : row)
        if (b)
            b->setEnabled(on);
}
bool anyActive(const std::array<TControlButton*, 4>& row) {
    for (TControlButton* b : row)
        if (b && b->GetBtnActive())
            return true;
    return false;
}
}  // namespace

// Rooms B-D: the rooms present are A up to the last checked one; only the
// highest present room's box and the one above it can change.
void TSolluxCtlForm::roomClick(int r) {
    const bool on = cb_Room[r]->isChecked();
    if (r >= 2)
        cb_Room[r - 1]->setEnabled(!on && !DemoMode);
    if (r <= 2)
        cb_Room[r + 1]->setEnabled(on && !DemoMode);
    enableRow(cbtn_Room[r], on);
    if (on) {
        edit_Name[r]->setText(RoomNames[r]);
        edit_Name[r]->setEnabled(!DemoMode);
        if (!anyActive(cbtn_Room[r]))
            cbtn_Room[r][r]->SetBtnActive(true);
    } else {
        edit_Name[r]->clear();
        edit_Name[r]->setEnabled(false);
    }
}

void TSolluxCtlForm::cb_RoomBClick() { roomClick(1); }
void TSolluxCtlForm::cb_RoomCClick() { roomClick(2); }
void TSolluxCtlForm::cb_RoomDClick() { roomClick(3); }

void TSolluxCtlForm::btn_WP4RefreshClick() {
    TRoomSetup rs;
    if (DemoMode) {
        rs.combination = 0x4012;
        rs.count = 4;
        for (int r = 0; r < 4; ++r)
            rs.names[r] = QStringLiteral("Room ") + QChar('A' + r);
    } else {
        if (Terminated() || !Device)
            return;
        const int r = Device->GetRemoteRoomSetup(rs);
        if (r != 0)
            return SetStatus(r);
    }
    // Only a refresh that read the unit's rooms lets Set write them.
    ReadBack().Fill(sections_.rooms, [&] { showRooms(rs); });
    SetPanel2(QString());
}

void TSolluxCtlForm::showRooms(const TRoomSetup& rs) {
    cbtn_Room[0][0]->SetBtnActive(true);
    for (int r = 1; r < 4; ++r)
        for (int g = 0; g <= r; ++g)
            cbtn_Room[r][g]->SetBtnActive((rs.combination & kRoomBits[r][g]) != 0);
    for (int r = 0; r < 4; ++r) {
        RoomNames[r] = rs.names[r];
        edit_Name[r]->setText(rs.names[r]);
    }
    if (rs.count == 4) {
        setRoomChecked(0, true);
        setRoomChecked(1, true);
        setRoomChecked(2, true);
        setRoomChecked(3, true);
    } else if (rs.count == 3) {
        setRoomChecked(3, false);
        setRoomChecked(1, true);
        setRoomChecked(2, true);
    } else if (rs.count == 2) {
        setRoomChecked(3, false);
        setRoomChecked(2, false);
        setRoomChecked(1, true);
    } else {
        setRoomChecked(3, false);
        setRoomChecked(2, false);
        setRoomChecked(1, false);
    }
}

void TSolluxCtlForm::btn_WP4SetClick() {
    TRoomSetup rs;
    rs.combination = cbtn_Room[0][0]->GetBtnActive() ? 0x800 : 0;
    for (int r = 1; r < 4; ++r)
        for (int g = 0; g <= r; ++g)
            if (cbtn_Room[r][g]->GetBtnActive() && cbtn_Room[r][g]->isEnabled())
                rs.combination |= kRoomBits[r][g];
    rs.count = cb_Room[3]->isChecked() ? 4 : cb_Room[2]->isChecked() ? 3 : cb_Room[1]->isChecked() ? 2 : 1;
    for (int r = 0; r < 4; ++r)
        rs.names[r] = edit_Name[r]->text();
    if (DemoMode || Terminated() || !Device)
        return;
    // Rooms never read (or no longer known) would write the page's own
    // state over the unit's room setup.
    if (!sections_.rooms->Read() || refusedWhileRecalling())
        return;
    const int r = Device->SetRemoteRoomSetup(rs);
    // The count goes first and alone: after a failure the unit may hold
    // part of this setup. Refresh reads what it holds; one never answered
    // is read again by itself once the host answers.
    if (r != 0)
        ReadBack().Unread({sections_.rooms}, Unanswered(r));
    SetStatus(r);
}
