/*
 * A dialog that reads a Sollux unit's network setup over SNMP through a DeviceSession and writes a
 * changed setup back. The constructor opens the session and the destructor closes it. FormShow
 * runs on the first show only: it reads four integer words and two four-octet addresses, then
 * fills the radio buttons, edits and current-address label. Button1Click validates the edits,
 * packs host and mask into the unit's host-word byte order with SolluxHostWord, and hands all four
 * values to WriteNetworkSetup for one set call. Values read in FormShow are kept in members, so a
 * dynamic choice writes the mask and CobraNet settings back unchanged.
 */
#include "Solluxnetworkform.h"

#include "app/device/DeviceSnmp.h"
#include "app/device/TCNDevice.h"
#include "platform/dialogs/dialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>
#include <optional>
#include <vector>

using halvane::device::DeviceSession;
using halvane::device::VarEntry;

namespace {
// All four words are read in FormShow, but only the static and mask words are written back; the
// dynamic word feeds only the label.
const char* const kHostStaticWordOid = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.5";
const char* const kHostMaskWordOid = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.6";
const char* const kHostDynamicWordOid = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.7";
const char* const kHostFourthWordOid = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.8";
// These two hold plain four-octet addresses, not host words. They are read as octet strings and
// written with ipSet.
const char* const kStaticIpOid = ".1.3.6.1.4.1.2680.1.1.9.2.1.0";
const char* const kStaticMaskOid = ".1.3.6.1.4.1.2680.1.1.9.2.3.0";

const char kInvalidSetup[] = "IP Address setup invalid / incorrect";

// A plain decimal number of at most three digits.
std::optional<int> octetText(const QString& text) {
    // Fails on empty text, on more than three characters, and on any character that is not an
    // ASCII digit, such as a sign or a blank. Leading zeros are accepted, so "007" gives 7. The
    // result can reach 999, so range checks must follow.
    if (text.isEmpty() || text.size() > 3) return std::nullopt;
    int v = 0;
    for (QChar c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

// Stops at the first edit that is not a number. out is then only partly filled and must not be
// used.
bool readRow(QLineEdit* const (&edits)[4], int out[4]) {
    for (int i = 0; i < 4; ++i) {
        const auto v = octetText(edits[i]->text());
        if (!v) return false;
        out[i] = *v;
    }
    return true;
}

// Host and CobraNet addresses: a 1-254, b and c 0-254, d 1-223.
bool hostRange(const int o[4]) {
    return o[0] >= 1 && o[0] <= 254 && o[1] >= 0 && o[1] <= 254 && o[2] >= 0 && o[2] <= 254 && o[3] >= 1 &&
           o[3] <= 223;
}

// Every octet that is written must fit its byte.
bool byteRange(const int o[4]) {
    for (int i = 0; i < 4; ++i)
        if (o[i] < 0 || o[i] > 255) return false;
    return true;
}

uint32_t plain(const int o[4]) {
    return (uint32_t(o[0]) << 24) | (uint32_t(o[1]) << 16) | (uint32_t(o[2]) << 8) | uint32_t(o[3]);
}
}  // namespace

uint32_t SolluxHostWord(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (c & 0xFF) | ((d & 0xFF) << 8) | ((a & 0xFF) << 16) | ((b & 0xFF) << 24);
}

namespace {
// The four octets a.b.c.d of a word SolluxHostWord made: the one reverse
// of its byte order, for addresses and masks alike.
std::array<uint32_t, 4> hostWordOctets(uint32_t w) {
    // Example: 0x010A0302 gives back 10, 1, 2, 3.
    return {(w >> 16) & 0xFF, (w >> 24) & 0xFF, w & 0xFF, (w >> 8) & 0xFF};
}
}  // namespace

Tfrm_SolluxNetworkSetup::Tfrm_SolluxNetworkSetup(QWidget* owner, const std::string& ipAddress)
    : QDialog(owner), ipAddress_(ipAddress), session_(std::make_unique<DeviceSession>()) {
    setObjectName("frm_SolluxNetworkSetup");
    setWindowTitle("Sollux Network Setup");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    rb_DynamicIP = new QRadioButton("Use dynamically assigned IP's", this);
    rb_DynamicIP->setObjectName("rb_DynamicIP");
    rb_StaticIP = new QRadioButton("Use the following IP address", this);
    rb_StaticIP->setObjectName("rb_StaticIP");
    // Both buttons emit toggled on a change. Acting only on the button that turns on runs exactly
    // one handler per change.
    connect(rb_DynamicIP, &QRadioButton::toggled, this, [this](bool on) { if (on) rb_DynamicIPClick(); });
    connect(rb_StaticIP, &QRadioButton::toggled, this, [this](bool on) { if (on) rb_StaticIPClick(); });
    layout->addWidget(rb_DynamicIP);
    layout->addWidget(rb_StaticIP);

    gb_StaticIPSetup = new QGroupBox(this);
    gb_StaticIPSetup->setObjectName("gb_StaticIPSetup");
    auto* grid = new QGridLayout(gb_StaticIPSetup);
    // Each row binds a label and an object-name prefix to the member array its edits are stored
    // in. The loop therefore fills ed_SolluxIP, ed_CobraNetIP and ed_Subnet in place, with names
    // ending 1 to 4.
    struct Row { const char* label; const char* name; QLineEdit** edits; };
    const Row rows[3] = {{"Sollux IP", "ed_SolluxIP", ed_SolluxIP},
                         {"CobraNet IP", "ed_CobraNetIP", ed_CobraNetIP},
                         {"Subnet", "ed_Subnet", ed_Subnet}};
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(rows[r].label, gb_StaticIPSetup), r, 0);
        for (int i = 0; i < 4; ++i) {
            auto* e = new QLineEdit("0", gb_StaticIPSetup);
            e->setObjectName(QString(rows[r].name) + QString::number(i + 1));
            e->setMaxLength(3);
            e->setFixedWidth(40);
            e->setAlignment(Qt::AlignCenter);
            // Only the first three edits of a row get the filter, because '.' jumps to the next
            // edit and the fourth has no next edit.
            if (i < 3) e->installEventFilter(this);
            rows[r].edits[i] = e;
            grid->addWidget(e, r, i + 1);
        }
    }
    layout->addWidget(gb_StaticIPSetup);

    bv_CuurSolluxIP = new QGroupBox(this);
    bv_CuurSolluxIP->setObjectName("bv_CuurSolluxIP");
    auto* cur = new QHBoxLayout(bv_CuurSolluxIP);
    cur->addWidget(new QLabel("Sollux IP:", bv_CuurSolluxIP));
    lbl_SolluxIP = new QLabel("0.0.0.0", bv_CuurSolluxIP);
    lbl_SolluxIP->setObjectName("lbl_SolluxIP");
    cur->addWidget(lbl_SolluxIP, 1);
    layout->addWidget(bv_CuurSolluxIP);

    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &Tfrm_SolluxNetworkSetup::Button1Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    session_->open(ipAddress_, kTimeoutMs, kRetries);
}

Tfrm_SolluxNetworkSetup::~Tfrm_SolluxNetworkSetup() {
    session_->close();
}

void Tfrm_SolluxNetworkSetup::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // showEvent fires on every show. shown_ limits the SNMP read in FormShow to the first one.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

bool Tfrm_SolluxNetworkSetup::eventFilter(QObject* watched, QEvent* e) {
    // A '.' typed into one of the first three edits of a row is swallowed, and focus moves to the
    // next edit with its text selected. Every other key reaches the edit.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->text() == ".") {
        for (QLineEdit* const* row : {ed_SolluxIP, ed_CobraNetIP, ed_Subnet}) {
            for (int i = 0; i < 3; ++i) {
                if (row[i] == watched) {
                    row[i + 1]->setFocus();
                    row[i + 1]->selectAll();
                    return true;
                }
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

void Tfrm_SolluxNetworkSetup::EnableStaticSetup(bool enabled) {
    // Enables or disables the group box and each edit together. A dynamic choice leaves the edits'
    // text as it was.
    gb_StaticIPSetup->setEnabled(enabled);
    for (int i = 0; i < 4; ++i) {
        ed_SolluxIP[i]->setEnabled(enabled);
        ed_CobraNetIP[i]->setEnabled(enabled);
        ed_Subnet[i]->setEnabled(enabled);
    }
}

void Tfrm_SolluxNetworkSetup::rb_DynamicIPClick() { EnableStaticSetup(false); }
void Tfrm_SolluxNetworkSetup::rb_StaticIPClick() { EnableStaticSetup(true); }

void Tfrm_SolluxNetworkSetup::FormShow() {
    std::vector<VarEntry> entries{VarEntry::get(kHostStaticWordOid), VarEntry::get(kHostMaskWordOid),
                                  VarEntry::get(kHostDynamicWordOid), VarEntry::get(kHostFourthWordOid),
                                  VarEntry::get(kStaticIpOid), VarEntry::get(kStaticMaskOid)};
    // One get fetches all six values. A nonzero result, or any entry of the wrong type, leaves
    // readOk_ false.
    readOk_ = session_->get(entries) == 0;
    // The four words are integers and the two addresses four octets each:
    // anything else is no setup we could show or write back.
    for (int i = 0; readOk_ && i < 4; ++i) readOk_ = entries[size_t(i)].isIntegerLike();
    for (size_t i = 4; readOk_ && i < 6; ++i)
        readOk_ = entries[i].readType == 64 && entries[i].readOctets.size() == 4;
    if (!readOk_) {
        // OK would write zeros over the unit's setup: nothing is sent now.
        Button1->setEnabled(false);
        Dialogs::ShowError("Unable to read network setup", this);
        return;
    }
    // The cast keeps the bits, so a negative integer becomes a large word.
    const uint32_t staticWord = static_cast<uint32_t>(entries[0].readInteger);
    const auto octets = [](const std::vector<uint8_t>& o) {
        return (uint32_t(o[0]) << 24) | (uint32_t(o[1]) << 16) | (uint32_t(o[2]) << 8) | uint32_t(o[3]);
    };
    cobraNetIpRead_ = octets(entries[4].readOctets);
    cobraNetMaskRead_ = octets(entries[5].readOctets);
    maskWordRead_ = static_cast<uint32_t>(entries[1].readInteger);
    const uint32_t dynamicWord = static_cast<uint32_t>(entries[2].readInteger);
    // A static word of 0 is taken as dynamic addressing, and the label then shows the dynamic word
    // instead.
    if (staticWord == 0)
        rb_DynamicIP->setChecked(true);
    else
        rb_StaticIP->setChecked(true);
    lbl_SolluxIP->setText(QString::fromStdString(TCNDevice::HostWordToAddress(staticWord != 0 ? staticWord : dynamicWord)));
    // The edits are filled only for a static setup. Otherwise they keep the "0" they were built
    // with until the user types.
    if (staticWord != 0) {
        const std::array<uint32_t, 4> hostA = hostWordOctets(staticWord);
        const std::array<uint32_t, 4> maskA = hostWordOctets(maskWordRead_);
        for (int i = 0; i < 4; ++i) {
            ed_SolluxIP[i]->setText(QString::number(hostA[i]));
            // The CobraNet row comes straight from the read octets, while the host and mask rows
            // are unpacked from host words.
            ed_CobraNetIP[i]->setText(QString::number(entries[4].readOctets[size_t(i)]));
            ed_Subnet[i]->setText(QString::number(maskA[i]));
        }
    }
}

void Tfrm_SolluxNetworkSetup::Button1Click() {
    // Nothing is written after a failed read, even if this slot is reached.
    if (!readOk_) return;
    int host[4], cobra[4], mask[4];
    uint32_t hostWord = 0;
    uint32_t maskWord = maskWordRead_;  // a dynamic choice keeps the mask it found
    // The disabled edits of a dynamic choice were never filled: the CobraNet
    // static address and mask go back exactly as they were read.
    uint32_t cobraNetIp = cobraNetIpRead_;
    uint32_t cobraNetMask = cobraNetMaskRead_;
    if (rb_StaticIP->isChecked()) {
        // A static choice needs every edit to be a number, host and CobraNet inside hostRange, and
        // the mask bytes in range.
        bool ok = readRow(ed_SolluxIP, host) && readRow(ed_CobraNetIP, cobra) && readRow(ed_Subnet, mask) &&
                  hostRange(host) && hostRange(cobra) && byteRange(mask);
        if (ok) {
            hostWord = SolluxHostWord(host[0], host[1], host[2], host[3]);
            maskWord = SolluxHostWord(mask[0], mask[1], mask[2], mask[3]);
            const uint32_t cobraWord = SolluxHostWord(cobra[0], cobra[1], cobra[2], cobra[3]);
            ok = (hostWord & maskWord) == (cobraWord & maskWord);
        }
        if (!ok) {
            Dialogs::ShowError(kInvalidSetup, this);
            return;
        }
        // The CobraNet values go out in plain octet order, unlike the host and mask words.
        cobraNetIp = plain(cobra);
        cobraNetMask = plain(mask);
    }
    const int result = WriteNetworkSetup(hostWord, maskWord, cobraNetIp, cobraNetMask);
    // Result 0 closes the dialog. Result 5 means WriteNetworkSetup has already shown its own box,
    // so no second box appears.
    if (result == 0) {
        accept();
    } else if (result != 5) {
        // Say so and stay: nothing was changed on the unit.
        Dialogs::ShowError("SNMP update failed", this);
    }
}

int Tfrm_SolluxNetworkSetup::WriteNetworkSetup(uint32_t hostWord, uint32_t maskWord, uint32_t cobraNetIp,
                                               uint32_t cobraNetMask) {
    // The static and mask words and both CobraNet values go out in one set call. A dynamic choice
    // sends a host word of 0.
    std::vector<VarEntry> entries{VarEntry::integerSet(kHostStaticWordOid, static_cast<int32_t>(hostWord)),
                                  VarEntry::integerSet(kHostMaskWordOid, static_cast<int32_t>(maskWord)),
                                  VarEntry::ipSet(kStaticIpOid, cobraNetIp),
                                  VarEntry::ipSet(kStaticMaskOid, cobraNetMask)};
    bool buildFailed = false;
    const int result = session_->set(entries, &buildFailed);
    // A failure to build the request list is told apart from a send failure: 5 is returned, after
    // this box is shown.
    if (buildFailed) {
        Dialogs::ShowError("List creation failure", this);
        return 5;
    }
    return result;
}
