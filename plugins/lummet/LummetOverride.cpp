/*
 * Builds and sends the paging override test. StartDatagram packs a Request into a fixed 34-byte
 * buffer, StopDatagram is that buffer all zero, and Target picks the address both go to.
 * TLummetOverrideTestFrm gathers a Request from its controls through CurrentRequest; Start builds
 * the datagram, sends it, and only then locks the controls through showRunning. Stop, done and the
 * destructor all share running_: each sends the stop only while it is set, and it is set only
 * after a start went out.
 */
#include "LummetOverride.h"

#include "LummetDevice.h"
#include "LummetFile.h"
#include "LummetStrEdit.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSlider>
#include <QUdpSocket>
#include <QVBoxLayout>

namespace LummetOverride {

// Each field has a fixed place in the zeroed buffer, so an option left unset keeps its bytes zero.
// A field that cannot be sent as it is refuses the whole datagram instead of being cut or wrapped.
// For example, groups 1 and 3 give 0x0005, so byte 10 is 0x05 and byte 11 is 0x00.
std::optional<QByteArray> StartDatagram(const Request& r) {
    QByteArray d(kDatagramSize, '\0');
    // At most 9 characters are allowed, so the tag fills bytes 0 to 8 at most and byte 9 always
    // stays zero between it and the groups.
    if (r.tag.size() > 9)
        return std::nullopt;
    const QByteArray tag = r.tag.toLatin1();
    std::copy(tag.begin(), tag.end(), d.begin());
    // The groups are little-endian, low byte first: bit i of the word is checkbox i + 1.
    d[10] = char(r.groups & 0xFF);
    d[11] = char(r.groups >> 8);
    if (r.bundle) {
        bool number = false;
        // The bundle arrives as the text the entry dialog returned, so it is trimmed and parsed
        // here. Text that is empty, not a number or out of range refuses the datagram.
        const qlonglong b = r.bundle->trimmed().toLongLong(&number);
        if (!number || !LummetFile::ValidBundle(b))
            return std::nullopt;
        // This is also little-endian. For example, "300" is 0x012C, so byte 12 is 0x2C and byte 13
        // is 0x01.
        d[12] = char(b & 0xFF);
        d[13] = char((b >> 8) & 0xFF);
    }
    if (r.submap) {
        if (!LummetFile::ValidSubmap(*r.submap))
            return std::nullopt;
        // The submap and the volume each take one byte. Their ranges are checked first, so the
        // char cast never wraps.
        d[14] = char(*r.submap);
    }
    if (r.volume) {
        if (!LummetFile::ValidVolume(*r.volume))
            return std::nullopt;
        d[15] = char(*r.volume);
    }
    if (r.name) {
        const std::optional<std::string> octets = TLummetDevice::NameOctets(*r.name);
        if (!octets)
            return std::nullopt;
        std::copy(octets->begin(), octets->end(), d.begin() + 16);   // byte 32 at most; 33 stays 0
    }
    return d;
}

// Stopping is the same size as starting, with every byte zero.
QByteArray StopDatagram() { return QByteArray(kDatagramSize, '\0'); }

QHostAddress Target(const QHostAddress& device, const QString& maskText,
                    const QList<QNetworkAddressEntry>& interfaces) {
    // With a mask, every host bit of the device address is set. For example, a mask with its low 8
    // bits clear turns the device's low 8 bits into all ones.
    const quint32 ip = device.toIPv4Address();
    const QHostAddress mask(maskText);
    // A mask text that does not parse as IPv4 is ignored, as if none had been given, and the local
    // interfaces decide instead.
    if (!maskText.isEmpty() && mask.protocol() == QAbstractSocket::IPv4Protocol)
        return QHostAddress(ip | ~mask.toIPv4Address());
    for (const QNetworkAddressEntry& e : interfaces) {
        if (e.ip().protocol() != QAbstractSocket::IPv4Protocol || e.netmask().isNull())
            continue;
        const quint32 m = e.netmask().toIPv4Address();
        // The first interface whose subnet holds the device wins. The m != 0 test keeps a zero
        // netmask from matching every device and giving the all-ones address.
        if (m != 0 && (e.ip().toIPv4Address() & m) == (ip & m))
            return QHostAddress(ip | ~m);
    }
    // No known subnet: the datagram goes to the device alone, not to a broadcast.
    return device;
}

QHostAddress Target(const QHostAddress& device, const QString& maskText) {
    QList<QNetworkAddressEntry> all;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
        if (i.flags().testFlag(QNetworkInterface::IsUp))
            all += i.addressEntries();
    return Target(device, maskText, all);
}

}  // namespace LummetOverride

TLummetOverrideTestFrm::TLummetOverrideTestFrm(QWidget* owner, const QHostAddress& target, quint16 port)
    : QDialog(owner), target_(target), port_(port) {
    setObjectName(QStringLiteral("LummetOverrideTestFrm"));
    setWindowTitle(QStringLiteral("Lummet Override Test"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    buildUi();
    // Item 0 is the empty tag, so the dialog opens with no tag and Start needs at least one group.
    comboTag->setCurrentIndex(0);
}

TLummetOverrideTestFrm::~TLummetOverrideTestFrm() {
    // Whatever closes us, an override we started does not outlive the dialog.
    if (running_)
        send(LummetOverride::StopDatagram());
}

void TLummetOverrideTestFrm::buildUi() {
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    labelTag = new QLabel(QStringLiteral("Tag"));
    labelTag->setObjectName(QStringLiteral("labelTag"));
    comboTag = new QComboBox;
    comboTag->setObjectName(QStringLiteral("comboTag"));
    comboTag->addItems({QString(), QStringLiteral("EMERGENCY")});
    comboTag->setMinimumWidth(120);
    top->addWidget(labelTag);
    top->addWidget(comboTag);
    top->addStretch(1);
    btnStart = new QPushButton(QStringLiteral("Start"));
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStop = new QPushButton(QStringLiteral("Stop"));
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setEnabled(false);
    for (QPushButton* b : {btnStart, btnStop}) {
        // Without auto-default, pressing Enter in the dialog does not press Start or Stop.
        b->setAutoDefault(false);
        top->addWidget(b);
    }
    v->addLayout(top);

    gbOverrideGroup = new QGroupBox(QStringLiteral("Groups"));
    gbOverrideGroup->setObjectName(QStringLiteral("gbOverrideGroup"));
    auto* gg = new QGridLayout(gbOverrideGroup);
    for (int i = 0; i < 16; ++i) {
        CheckBox[i] = new QCheckBox(QString::number(i + 1));
        CheckBox[i]->setObjectName(QStringLiteral("CheckBox") + QString::number(i + 1));
        // The 16 group checkboxes sit in two rows of eight: i / 8 is the row and i % 8 the column.
        gg->addWidget(CheckBox[i], i / 8, i % 8);
    }
    v->addWidget(gbOverrideGroup);

    gbOptions = new QGroupBox(QStringLiteral("Optional Parameters"));
    gbOptions->setObjectName(QStringLiteral("gbOptions"));
    auto* og = new QGridLayout(gbOptions);
    // Every option starts on "Use Default", with its editor created disabled. Clicking the
    // checkbox is what enables the editor, and CurrentRequest reads the option only while the
    // checkbox is cleared.
    auto option = [](QGroupBox*& box, const char* name, const QString& title, QCheckBox*& useDefault,
                     const char* cbName) {
        box = new QGroupBox(title);
        box->setObjectName(QString::fromLatin1(name));
        useDefault = new QCheckBox(QStringLiteral("Use Default"));
        useDefault->setObjectName(QString::fromLatin1(cbName));
        useDefault->setChecked(true);
        auto* l = new QHBoxLayout(box);
        l->addWidget(useDefault);
        return l;
    };
    auto sunken = [](const char* name) {
        auto* l = new QLabel;
        l->setObjectName(QString::fromLatin1(name));
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setTextFormat(Qt::PlainText);
        l->setMinimumWidth(60);
        return l;
    };
    auto dots = [](const char* name) {
        auto* b = new QPushButton(QStringLiteral("..."));
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedWidth(24);
        b->setAutoDefault(false);
        b->setEnabled(false);
        return b;
    };
    QHBoxLayout* l = option(gbName, "gbName", QStringLiteral("Channel Name"), cbDefaultName, "cbDefaultName");
    stxtOverrideName = sunken("stxtOverrideName");
    btnOverrideName = dots("btnOverrideName");
    l->addWidget(stxtOverrideName, 1);
    l->addWidget(btnOverrideName);
    l = option(GroupBox2, "GroupBox2", QStringLiteral("Submap"), cbDefaultSubmap, "cbDefaultSubmap");
    cbOverrideSubmap = new QComboBox;
    cbOverrideSubmap->setObjectName(QStringLiteral("cbOverrideSubmap"));
    for (int i = 1; i <= 8; ++i)
        cbOverrideSubmap->addItem(QString::number(i));
    cbOverrideSubmap->setToolTip(QStringLiteral("Override Submap"));
    cbOverrideSubmap->setEnabled(false);
    l->addWidget(cbOverrideSubmap, 1);
    l = option(gbBundle, "gbBundle", QStringLiteral("Bundle"), cbDefaultBundle, "cbDefaultBundle");
    stxtOverrideBundle = sunken("stxtOverrideBundle");
    btnOverrideBundle = dots("btnOverrideBundle");
    l->addWidget(stxtOverrideBundle, 1);
    l->addWidget(btnOverrideBundle);
    l = option(GroupBox1, "GroupBox1", QStringLiteral("Volume"), cbDefaultVolume, "cbDefaultVolume");
    tbOverrideVolume = new QSlider(Qt::Horizontal);
    tbOverrideVolume->setObjectName(QStringLiteral("tbOverrideVolume"));
    // The range 0..24 matches the volume range StartDatagram accepts, so a slider value never
    // refuses the datagram.
    tbOverrideVolume->setRange(0, 24);
    tbOverrideVolume->setTickPosition(QSlider::TicksBelow);
    tbOverrideVolume->setToolTip(QStringLiteral("Override Volume"));
    tbOverrideVolume->setEnabled(false);
    l->addWidget(tbOverrideVolume, 1);
    og->addWidget(gbName, 0, 0);
    og->addWidget(gbBundle, 0, 1);
    og->addWidget(GroupBox2, 1, 0);
    og->addWidget(GroupBox1, 1, 1);
    v->addWidget(gbOptions);

    connect(cbDefaultName, &QCheckBox::clicked, this, [this] { btnOverrideName->setEnabled(!cbDefaultName->isChecked()); });
    connect(cbDefaultBundle, &QCheckBox::clicked, this,
            [this] { btnOverrideBundle->setEnabled(!cbDefaultBundle->isChecked()); });
    connect(cbDefaultSubmap, &QCheckBox::clicked, this,
            [this] { cbOverrideSubmap->setEnabled(!cbDefaultSubmap->isChecked()); });
    // Like the other three options: the volume becomes editable when its default is not used.
    connect(cbDefaultVolume, &QCheckBox::clicked, this,
            [this] { tbOverrideVolume->setEnabled(!cbDefaultVolume->isChecked()); });
    connect(btnOverrideName, &QPushButton::clicked, this, [this] {
        QString t;
        // Tag 2 makes the entry dialog check for a name, with at most 16 characters. The label
        // keeps its old text on Cancel.
        if (TLummetStrEditFrm::Edit(this, QStringLiteral("Override"), QStringLiteral("Name"), stxtOverrideName->text(),
                                    16, 2, &t))
            stxtOverrideName->setText(t);
    });
    connect(btnOverrideBundle, &QPushButton::clicked, this, [this] {
        QString t;
        // Tag 3 makes the entry dialog check for a whole number. Five characters hold the largest
        // bundle, 65535.
        if (TLummetStrEditFrm::Edit(this, QStringLiteral("Override"), QStringLiteral("Bundle"),
                                    stxtOverrideBundle->text(), 5, 3, &t))
            stxtOverrideBundle->setText(t);
    });
    connect(btnStart, &QPushButton::clicked, this, &TLummetOverrideTestFrm::btnStartClick);
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    setFixedSize(514, 329);
}

LummetOverride::Request TLummetOverrideTestFrm::CurrentRequest() const {
    LummetOverride::Request r;
    // The tag is the combo's text, either empty or "EMERGENCY".
    r.tag = comboTag->currentText();
    for (int i = 0; i < 16; ++i)
        if (CheckBox[i]->isChecked())
            r.groups |= uint16_t(1u << i);
    if (!cbDefaultBundle->isChecked())
        r.bundle = stxtOverrideBundle->text();
    if (!cbDefaultSubmap->isChecked())
        r.submap = cbOverrideSubmap->currentIndex() + 1;
    if (!cbDefaultVolume->isChecked())
        r.volume = tbOverrideVolume->value();
    if (!cbDefaultName->isChecked())
        r.name = stxtOverrideName->text();
    return r;
}

bool TLummetOverrideTestFrm::send(const QByteArray& datagram) {
    // No address, or 0.0.0.0 (which reaches this machine on Linux): nothing goes out.
    if (target_.protocol() != QAbstractSocket::IPv4Protocol || target_.toIPv4Address() == 0)
        return false;
    // The socket is made on the first send and parented to the dialog, so it is deleted with the
    // dialog.
    if (!socket_)
        socket_ = new QUdpSocket(this);
    // A write counts only when the whole datagram went out; writeDatagram's -1 on error never
    // equals the size.
    return socket_->writeDatagram(datagram, target_, port_) == datagram.size();
}

void TLummetOverrideTestFrm::showRunning(bool running) {
    running_ = running;
    // While an override runs, its groups and options cannot change, so the controls keep showing
    // what was sent and Stop is the only action left.
    gbOverrideGroup->setEnabled(!running);
    gbOptions->setEnabled(!running);
    btnStart->setEnabled(!running);
    btnStop->setEnabled(running);
}

void TLummetOverrideTestFrm::btnStartClick() {
    const LummetOverride::Request r = CurrentRequest();
    // A datagram with no tag and no group addresses no one, so it is not sent.
    if (r.groups == 0 && r.tag.isEmpty()) {
        Dialogs::ShowWarning(QStringLiteral("No tag/Groups selected"), this);
        return;
    }
    // Built and checked before anything changes: a bad field leaves the dialog idle.
    const std::optional<QByteArray> d = LummetOverride::StartDatagram(r);
    if (!d) {
        Dialogs::ShowWarning(QStringLiteral("Invalid Entry"), this);
        return;
    }
    // The dialog is marked running only after a send that went out. A failed send leaves Start
    // available and running_ false, so no stop is sent later for it.
    if (!send(*d)) {
        Dialogs::ShowWarning(QStringLiteral("Unable to send the override to ") + target_.toString(), this);
        return;
    }
    showRunning(true);
}

bool TLummetOverrideTestFrm::btnStopClick() {
    // Nothing was started, so there is nothing to stop; done and the destructor rely on this
    // returning true.
    if (!running_)
        return true;
    if (!send(LummetOverride::StopDatagram())) {
        // Still running on the receivers: Stop stays available.
        Dialogs::ShowWarning(QStringLiteral("Unable to send the stop to ") + target_.toString(), this);
        return false;
    }
    showRunning(false);
    return true;
}

void TLummetOverrideTestFrm::done(int r) {
    // A stop that cannot be sent is warned about once, and the dialog closes
    // all the same: refusing would trap the user in it, and the destructor
    // tries the stop again.
    if (running_)
        btnStopClick();
    QDialog::done(r);
}
