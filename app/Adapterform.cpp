/*
 * Implements a modal dialog that chooses between demo and normal mode and, in normal mode, a
 * discovery adapter and an optional auto-assign IP range. The constructor builds the widgets and
 * fetches the adapter names from the discovery manager. The first show restores the stored choice
 * from the registry key into the widgets and into members that mirror them (adapterIp_,
 * subnetMask_, rangeStart_, rangeEnd_). Changing the adapter warns when its subnet differs from
 * the previous one. OK validates the range and writes the settings back, and done() then tells the
 * user that a written mode change needs a restart.
 */
#include "Adapterform.h"

#include "DottedAddress.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/discovery/discovery.h"
#include "platform/registry/registry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using halvane::ParseDottedAddress;

// A null manager or any failed name query sends the constructor to its failure path after all
// widgets are built, so the form can still be shown.
Tfrm_Adapter::Tfrm_Adapter(QWidget* owner, discovery::Manager* manager) : QDialog(owner), manager_(manager) {
    setObjectName("frm_Adapter");
    setWindowTitle("Network Adapter Options");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* modes = new QHBoxLayout;
    rb_DemoMode = new QRadioButton("Demo Mode", this);
    rb_DemoMode->setObjectName("rb_DemoMode");
    rb_NormalMode = new QRadioButton("Normal Mode", this);
    rb_NormalMode->setObjectName("rb_NormalMode");
    // clicked: only the user's choice runs the handlers, as on the original form.
    connect(rb_DemoMode, &QRadioButton::clicked, this, &Tfrm_Adapter::rb_DemoModeClick);
    connect(rb_NormalMode, &QRadioButton::clicked, this, &Tfrm_Adapter::rb_NormalModeClick);
    modes->addWidget(rb_DemoMode);
    modes->addWidget(rb_NormalMode);
    modes->addStretch(1);
    layout->addLayout(modes);

    gb_AdapterSettings = new QGroupBox(this);
    gb_AdapterSettings->setObjectName("gb_AdapterSettings");
    auto* gl = new QVBoxLayout(gb_AdapterSettings);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Adapter", gb_AdapterSettings));
    cmb_Adapter = new QComboBox(gb_AdapterSettings);
    cmb_Adapter->setObjectName("cmb_Adapter");
    cmb_Adapter->setMinimumWidth(260);
    // currentIndexChanged also fires on programmatic changes, which is why FormShow blocks signals
    // while it fills and restores the combo.
    connect(cmb_Adapter, &QComboBox::currentIndexChanged, this, &Tfrm_Adapter::cmb_AdapterChange);
    row->addWidget(cmb_Adapter, 1);
    gl->addLayout(row);
    cb_AutoAssign = new QCheckBox("Enable IP Address Auto Assigment", gb_AdapterSettings);
    cb_AutoAssign->setObjectName("cb_AutoAssign");
    gl->addWidget(cb_AutoAssign);

    gb_IPRange = new QGroupBox("IP Address Range", gb_AdapterSettings);
    gb_IPRange->setObjectName("gb_IPRange");
    auto* rg = new QGridLayout(gb_IPRange);
    rg->addWidget(new QLabel("Start IP", gb_IPRange), 0, 0);
    rg->addWidget(new QLabel("End IP", gb_IPRange), 1, 0);
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        // Each row holds four octet edits, named 1 to 4 from the most significant octet.
        edit_StartIP[i] = new QLineEdit("0", gb_IPRange);
        edit_StartIP[i]->setObjectName("edit_StartIP" + n);
        edit_EndIP[i] = new QLineEdit("0", gb_IPRange);
        edit_EndIP[i]->setObjectName("edit_EndIP" + n);
        for (QLineEdit* e : {edit_StartIP[i], edit_EndIP[i]}) {
            e->setMaxLength(3);
            e->setFixedWidth(40);
            e->setAlignment(Qt::AlignCenter);
        }
        rg->addWidget(edit_StartIP[i], 0, i + 1);
        rg->addWidget(edit_EndIP[i], 1, i + 1);
    }
    btn_DefaultIPRange = new QPushButton("Default Range", gb_IPRange);
    btn_DefaultIPRange->setObjectName("btn_DefaultIPRange");
    // Stays disabled until an adapter is selected; cmb_AdapterChange enables it.
    btn_DefaultIPRange->setEnabled(false);
    connect(btn_DefaultIPRange, &QPushButton::clicked, this, &Tfrm_Adapter::btn_DefaultIPRangeClick);
    rg->addWidget(btn_DefaultIPRange, 2, 1, 1, 4);
    gl->addWidget(gb_IPRange);

    auto* port = new QHBoxLayout;
    lbl_SolluxPort = new QLabel("Sollux Detection Port", gb_AdapterSettings);
    lbl_SolluxPort->setObjectName("lbl_SolluxPort");
    ed_SolluxPort = new QLineEdit("0", gb_AdapterSettings);
    ed_SolluxPort->setObjectName("ed_SolluxPort");
    ed_SolluxPort->setMaxLength(5);
    ed_SolluxPort->setToolTip("Port used to detect Sollux configuration messages");
    // Both are hidden, but the stored port is still read into solluxPort_.
    lbl_SolluxPort->setVisible(false);
    ed_SolluxPort->setVisible(false);
    port->addWidget(lbl_SolluxPort);
    port->addWidget(ed_SolluxPort);
    gl->addLayout(port);
    layout->addWidget(gb_AdapterSettings);

    btn_Find = new QPushButton("OK", this);
    btn_Find->setObjectName("btn_Find");
    btn_Find->setDefault(true);
    connect(btn_Find, &QPushButton::clicked, this, &Tfrm_Adapter::btn_FindClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn_Find);
    layout->addLayout(buttons);
    // The dialog takes the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // adapter_ starts non-null, so the handlers can call it before any adapter has been chosen
    // from the list.
    adapter_ = std::make_shared<discovery::Adapter>();
    discovery::StringVector names;
    long n = 0;
    // The && chain short-circuits: a null manager or a failed call leaves ok false and skips the
    // loop.
    bool ok = manager_ && manager_->get_adapter_names(&names) == discovery::S_OK &&
              names.get_length(&n) == discovery::S_OK;
    for (long i = 0; ok && i < n; ++i) {
        std::string name;
        // The loop stops at the first entry that fails; names read before it stay in
        // adapterNames_.
        ok = names.at(i, &name) == discovery::S_OK;
        if (ok) adapterNames_.push_back(name);
    }
    if (!ok) {
        Dialogs::ShowWarning("Disco: Unable to initialise", this);
        AppServices::RequestTerminate(1);
        createdOk_ = false;
    }
}

Tfrm_Adapter::~Tfrm_Adapter() = default;

void Tfrm_Adapter::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // FormShow runs only on the first show; a later show keeps the controls as the user left them.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

bool Tfrm_Adapter::chooseAdapter(const std::string& name) {
    std::shared_ptr<discovery::Adapter> a;
    // On failure adapter_ keeps the adapter it held before, and the caller must check the result.
    if (!manager_ || manager_->adapter_get(name, &a) != discovery::S_OK || !a) return false;
    adapter_ = a;
    return true;
}

void Tfrm_Adapter::showRange(const std::string& range, QLineEdit* const (&edits)[4]) {
    const uint32_t v = ParseDottedAddress(range, true);
    for (int i = 0; i < 4; ++i) edits[i]->setText(QString::number((v >> (24 - 8 * i)) & 0xFF));
}

std::string Tfrm_Adapter::joined(QLineEdit* const (&edits)[4]) const {
    QStringList parts;
    for (QLineEdit* e : edits) parts << e->text();
    return parts.join('.').toStdString();
}

void Tfrm_Adapter::FormShow() {
    {
        // Filling the list is no choice of the user's.
        const QSignalBlocker block(cmb_Adapter);
        cmb_Adapter->clear();
        for (const std::string& name : adapterNames_) cmb_Adapter->addItem(QString::fromStdString(name));
        // Index -1 leaves no adapter selected until a stored one is restored or the user picks
        // one.
        cmb_Adapter->setCurrentIndex(-1);
    }
    if (cmb_Adapter->count() == 0) {
        adapterIndex_ = -1;
    } else {
        halvane::registry::Key key;
        if (!key.isValid()) {
            Dialogs::ShowError("Error: Cannot acceess Network card selection", this);
            adapterIndex_ = -1;
        } else {
            // Stops at the first value that is missing or unreadable.
            auto readStored = [&] {
                auto demo = key.readInteger("DemoMode", 0);
                if (!demo.ok || !demo.existed) return false;
                demoMode_ = demo.value;
                auto index = key.readInteger("NetworkAdapterIndex", -1);
                if (!index.ok || !index.existed) return false;
                adapterIndex_ = index.value;
                auto name = key.readString("NetworkAdapterName", "");
                if (!name.ok || !name.existed) return false;
                adapterName_ = name.value.toStdString();
                auto autoAssign = key.readInteger("NetworkAdapterAutoAssign", 0);
                if (!autoAssign.ok || !autoAssign.existed) return false;
                autoAssign_ = autoAssign.value;
                auto start = key.readString("NetworkAdapterIPStart", "");
                if (!start.ok || !start.existed) return false;
                rangeStart_ = start.value.toStdString();
                auto end = key.readString("NetworkAdapterIPEnd", "");
                if (!end.ok || !end.existed) return false;
                rangeEnd_ = end.value.toStdString();
                auto port = key.readInteger("NetworkAdapterSolluxPort", 0);
                if (!port.ok || !port.existed) return false;
                solluxPort_ = port.value;
                if (adapterIndex_ >= 0) {
                    // A stored index from an earlier run may point past the current adapter list,
                    // and it is then rejected.
                    if (static_cast<size_t>(adapterIndex_) >= adapterNames_.size()) return false;
                    if (!chooseAdapter(adapterNames_[static_cast<size_t>(adapterIndex_)])) return false;
                    std::string ip, mask;
                    if (adapter_->get_ip(&ip) != discovery::S_OK || adapter_->get_ip_subnet(&mask) != discovery::S_OK)
                        return false;
                    adapterIp_ = ip;
                    subnetMask_ = mask;
                    // Blocked so that restoring the stored adapter does not run cmb_AdapterChange
                    // and its subnet warning.
                    const QSignalBlocker block(cmb_Adapter);
                    cmb_Adapter->setCurrentIndex(adapterIndex_);
                    cb_AutoAssign->setChecked(autoAssign_ > 0);
                    showRange(rangeStart_, edit_StartIP);
                    showRange(rangeEnd_, edit_EndIP);
                }
                return true;
            };
            if (!readStored()) adapterIndex_ = -1;
        }
    }
    // demoMode_ is the stored value, or its initial value when nothing was read.
    if (demoMode_ != 0) {
        rb_DemoMode->setChecked(true);
        normalAtShow_ = false;
        EnableAdapterControls(false);
    } else {
        rb_NormalMode->setChecked(true);
        normalAtShow_ = true;
        EnableAdapterControls(true);
        // In normal mode with no usable stored adapter, the range falls back to zeros, both in the
        // members and in the edits.
        if (adapterIndex_ == -1) {
            autoAssign_ = 0;
            rangeStart_ = "0.0.0.0";
            rangeEnd_ = "0.0.0.0";
            cb_AutoAssign->setChecked(false);
            btn_DefaultIPRange->setEnabled(false);
            for (int i = 0; i < 4; ++i) {
                edit_StartIP[i]->setText("0");
                edit_EndIP[i]->setText("0");
            }
        }
    }
}

void Tfrm_Adapter::EnableAdapterControls(bool enabled) {
    cmb_Adapter->setEnabled(enabled);
    cb_AutoAssign->setEnabled(enabled);
    for (int i = 0; i < 4; ++i) {
        edit_StartIP[i]->setEnabled(enabled);
        edit_EndIP[i]->setEnabled(enabled);
    }
    gb_IPRange->setEnabled(enabled);
    // In normal mode the button is enabled even with no selection; its handler returns when no
    // adapter is chosen.
    btn_DefaultIPRange->setEnabled(enabled);
    ed_SolluxPort->setEnabled(enabled);
    gb_AdapterSettings->setEnabled(enabled);
}

void Tfrm_Adapter::rb_DemoModeClick() { EnableAdapterControls(false); }
void Tfrm_Adapter::rb_NormalModeClick() { EnableAdapterControls(true); }

void Tfrm_Adapter::cmb_AdapterChange() {
    const int index = cmb_Adapter->currentIndex();
    // An adapter that cannot be obtained leaves the stored IP and mask unchanged.
    if (index >= 0 && chooseAdapter(cmb_Adapter->itemText(index).toStdString())) {
        std::string ip = "0.0.0.0", mask = "0.0.0.0";
        adapter_->get_ip(&ip);
        adapter_->get_ip_subnet(&mask);
        const uint32_t oldNet = ParseDottedAddress(adapterIp_, true) & ParseDottedAddress(subnetMask_, false);
        const uint32_t newNet = ParseDottedAddress(ip, true) & ParseDottedAddress(mask, false);
        if (oldNet != newNet && rangeStart_ != "0.0.0.0" && cb_AutoAssign->isChecked())
            Dialogs::ShowWarning("The adapter selected has an IP address that may be incompatible with the current selected range",
                                 this);
        adapterIp_ = ip;
        subnetMask_ = mask;
    }
    btn_DefaultIPRange->setEnabled(index >= 0);
}

void Tfrm_Adapter::btn_DefaultIPRangeClick() {
    const int index = cmb_Adapter->currentIndex();
    if (index < 0 || !chooseAdapter(cmb_Adapter->itemText(index).toStdString())) return;
    std::string start, end;
    // If either default cannot be read, the members and edits keep their current range.
    if (adapter_->get_ip_start_default(&start) != discovery::S_OK || adapter_->get_ip_end_default(&end) != discovery::S_OK)
        return;
    rangeStart_ = start;
    rangeEnd_ = end;
    showRange(rangeStart_, edit_StartIP);
    showRange(rangeEnd_, edit_EndIP);
}

void Tfrm_Adapter::btn_FindClick() {
    const int index = cmb_Adapter->currentIndex();
    // Demo mode skips all checks, and the dialog closes even if the write fails.
    if (rb_DemoMode->isChecked()) {
        modeWritten_ = WriteSettings(index);
        accept();
        return;
    }
    if (index < 0) {
        Dialogs::ShowError("Adapter not selected", this);
        return;
    }
    // With auto-assign off, rangeStart_ and rangeEnd_ keep the stored or default range, not what
    // is typed in the edits.
    autoAssign_ = cb_AutoAssign->isChecked() ? 1 : 0;
    if (autoAssign_) {
        const std::string start = joined(edit_StartIP);
        const std::string end = joined(edit_EndIP);
        // An adapter gone since it was chosen has no mask to check the range
        // against: the window waits for it and checks the range when
        // discovery starts on it, as it does for a stored range.
        if (chooseAdapter(cmb_Adapter->itemText(index).toStdString())) {
            std::string mask = "0.0.0.0";
            adapter_->get_ip_subnet(&mask);
            const uint32_t m = ParseDottedAddress(mask, false);
            const uint32_t a = ParseDottedAddress(start, true) & m;
            const uint32_t b = ParseDottedAddress(end, true) & m;
            if (a == 0 || b == 0 || start == end || a != b) {
                Dialogs::ShowError("Invalid range for auto assigment", this);
                return;
            }
        }
        rangeStart_ = start;
        rangeEnd_ = end;
    }
    // A failed write has said so; the new adapter still applies for this run.
    modeWritten_ = WriteSettings(index);
    accept();
}

bool Tfrm_Adapter::WriteSettings(int index) {
    halvane::registry::Key key;
    bool ok = key.isValid();
    if (ok) {
        // Demo mode writes only DemoMode, so the stored adapter values stay as they were for a
        // later switch back.
        if (rb_DemoMode->isChecked()) {
            ok = key.writeInteger("DemoMode", 1).ok;
        } else {
            const QString name = index >= 0 ? cmb_Adapter->itemText(index) : QString();
            // The chain stops at the first failed write; values written before it stay in the
            // registry.
            ok = key.writeInteger("DemoMode", 0).ok && key.writeInteger("NetworkAdapterIndex", index).ok &&
                 key.writeString("NetworkAdapterName", name).ok &&
                 key.writeInteger("NetworkAdapterAutoAssign", autoAssign_ != 0 ? 1 : 0).ok &&
                 key.writeString("NetworkAdapterIPStart", QString::fromStdString(rangeStart_)).ok &&
                 key.writeString("NetworkAdapterIPEnd", QString::fromStdString(rangeEnd_)).ok;
        }
    }
    if (!ok) {
        Dialogs::ShowError("Error: Cannot acceess Network card config", this);
        adapterIndex_ = -1;
    }
    return ok;
}

void Tfrm_Adapter::done(int r) {
    // Only a mode that was written changes anything at the next start.
    if (modeWritten_ && r == QDialog::Accepted) {
        const bool demoNow = rb_DemoMode->isChecked();
        // normalAtShow_ equals demoNow only when the mode was flipped since the first show. For
        // example, shown in normal mode with demo now checked, the message says demo mode is
        // enabled.
        if (normalAtShow_ == demoNow)
            Dialogs::ShowInformation(QString(demoNow ? "Demo mode enabled\n" : "Normal mode enabled\n") +
                                         "Mode change won't take effect until application is restarted",
                                     this);
    }
    QDialog::done(r);
}

bool Tfrm_Adapter::DemoSelected() const { return rb_DemoMode->isChecked(); }
int Tfrm_Adapter::SelectedIndex() const { return cmb_Adapter->currentIndex(); }
QString Tfrm_Adapter::SelectedName() const {
    const int i = cmb_Adapter->currentIndex();
    // Returns an empty string when no adapter is selected.
    return i >= 0 ? cmb_Adapter->itemText(i) : QString();
}
