// The Sollux form's life: construction with its threads, device object and
// read-back sections, the show that reads the unit, and the host processor's
// refusal. Its pages, handlers, Remote Setup, read-back and files have a file
// each beside it (SolluxPages, SolluxHandlers, SolluxRemote, SolluxReadBack,
// SolluxFiles).
#include "SolluxCtl.h"

#include "PanelMeterThread.h"
#include "Solluxdevice.h"
#include "Solluxremotethread.h"
#include "TLabeledKnob.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <exception>

namespace {

TPanelBase::Style panelStyle() {
    TPanelBase::Style s;
    s.demoText = QStringLiteral("Demo Mode");
    s.fatalEndsApplication = true;
    s.panel2Width = 50;
    return s;
}

}  // namespace

// ---- construction ------------------------------------------------------------

TSolluxCtlForm::TSolluxCtlForm(const PluginEntry::PanelArgs& args, Options options)
    : TPanelBase(args, panelStyle()),
      options_(std::move(options)),
      strips_(*this,
              {fdrInGain, cbtn_InHighPassBypass, clk_InHighPassFreq, clkInLowShelf, clkInHighShelf, rgNOMSend,
               rgAutoMixerMode, cklOutParaGain, cklOutParaFreq, cklOutParaQ, cbtnOutLimiterBypass, cklOutLimitThresh,
               cklOutLimitAttack, cklOutLimitRelease, fdrOutGain, mtrInGain, mtrInReduction, lbl_InReduction, mtrOutGain,
               mtrOutReduction},
              [this]() -> TStripUnit* { return Device; }, &MeterThread,
              // Only the high pass clears panel 2 in demo mode; a loaded
              // automixer or NOM item is clicked.
              {-1, -1, true, true, 0, 0.001}) {
    if (options_.folder.isEmpty())
        options_.folder = PluginEntry::PluginFolder();
    setObjectName(QStringLiteral("SolluxCtlForm"));
    setWindowTitle(QStringLiteral("Sollux Controls") + QStringLiteral(" - ") + IPAddress);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    buildUi();
    bindHandlers();
    makeSections();
    makeReaders();
    FormCreate();
}

void TSolluxCtlForm::makeSections() {
    TReadBack& rb = ReadBack();
    // The host processor's address, read from the CobraNet interface: named
    // while it is not known, though no control stands for it.
    sections_.address = rb.Section(QStringLiteral("Host processor address"), {});
    std::vector<QWidget*> arm;
    for (const auto* groups : {&rgMicGain, &rgLineGain, &rgPwr, &rgOutBoost})
        arm.insert(arm.end(), groups->begin(), groups->end());
    sections_.arm = rb.Section(QStringLiteral("Analog I/O"), arm);
    // Named as the pages label them: strips 1 and 2 analog, then CobraNet.
    for (int s = 0; s < 18; ++s)
        sections_.inputs[s] = rb.Section(s < 2 ? QStringLiteral("Analog input %1").arg(s + 1)
                                               : QStringLiteral("CobraNet input %1").arg(s - 1),
                                         strips_.InputControls(s));
    for (int o = 0; o < 6; ++o)
        sections_.outputs[o] = rb.Section(o < 2 ? QStringLiteral("Analog output %1").arg(o + 1)
                                                : QStringLiteral("CobraNet output %1").arg(o - 1),
                                          strips_.OutputControls(o));
    // Crosspoint group G holds the mixer rows of outputs 2G and 2G + 1.
    const QString rows[3] = {QStringLiteral("Mixer Out1+Out2"), QStringLiteral("Mixer CO 1+2"),
                             QStringLiteral("Mixer CO 3+4")};
    for (int g = 0; g < 3; ++g) {
        std::vector<QWidget*> knobs;
        for (const auto& row : ck_Crosspoint)
            knobs.insert(knobs.end(), {row[2 * g], row[2 * g + 1]});
        sections_.mixer[g] = rb.Section(rows[g], knobs);
    }
    // The rooms: filled by a refresh that read them; Refresh itself stays
    // usable, so that they can be read.
    sections_.rooms = rb.Section(QStringLiteral("Rooms"), {w_Rooms, btn_WP4Set});
    // A preset recall whose end was not seen: read until the host processor
    // reports it done.
    sections_.recall = rb.Section(QStringLiteral("Preset load"), {});
}

TSolluxCtlForm::~TSolluxCtlForm() {
    // An identify still running ends with the panel.
    IdentifyExit();
    FormDestroy();
}

void TSolluxCtlForm::FormCreate() {
    try {
        const std::string ip = IPAddress.toStdString();
        QPointer<TSolluxCtlForm> self(this);
        TPanelMeterThread::Panel mp;
        mp.updateMeters = [self](const TPanelMeterThread::Positions& p) {
            if (self)
                self->strips_.ShowMeters(p);
        };
        mp.showUpdateFailed = LossReporter();
        MeterThread = new TPanelMeterThread(TMeterModel::Sollux(), ip, options_.folder, mp);
        AddThread(MeterThread, ThreadRole::Meter);

        TSolluxDevice::Settings ds;
        ds.demo = DemoMode != 0;
        ds.folder = options_.folder;
        ds.fatal = [this](const QString& t) { TerminateApp(t); };
        if (options_.localNetworks)
            ds.localNetworks = [f = options_.localNetworks] {
                std::vector<TSolluxDevice::Network> nets;
                for (const auto& [address, mask] : f())
                    nets.push_back({address, mask});
                return nets;
            };
        Device = new TSolluxDevice(DemoMode ? std::string("0.0.0.0") : ip, false, ds);
        PageControl1->setCurrentWidget(TabSheet1);
        AssignControlArrays();
        ProgressBar->setValue(0);
        // The wall-control thread polls the host processor only at an
        // address the device object accepted.
        if (!DemoMode) {
            ArmIPAddress = QString::fromStdString(Device->GetArmIPAddress());
            if (Device->HasHostSession())
                makeRemoteThread();
        }
    } catch (const std::exception&) {
        InitialiseFailed(QStringLiteral("Sollux: Unable to initialise"));
    }
}

void TSolluxCtlForm::makeRemoteThread() {
    QPointer<TSolluxCtlForm> self(this);
    TSolluxRemoteThread::Panel rp;
    rp.showVolume = [self] {
        if (self)
            self->ShowVolume();
    };
    // Kept in front of the read-back's note, as the meters' is.
    rp.showRemoteError = LossReporter();
    RemoteThread = new TSolluxRemoteThread(Device->GetArmIPAddress(), rp);
    // Its good polls tell the kit that the host processor answers: what
    // waits of it is tried then.
    AddThread(RemoteThread, ThreadRole::Other, TSolluxDevice::kHostAgent);
}

void TSolluxCtlForm::FormDestroy() {
    if (recallWatch_)
        recallWatch_->stop();
    // Every thread ends by the kit's protocol (terminate, release any pause,
    // wait, free) before the device object goes.
    StopThreads();
    MeterThread = nullptr;
    RemoteThread = nullptr;
    delete Device;
    Device = nullptr;
}

void TSolluxCtlForm::done(int r) {
    IdentifyExit();
    TPanelBase::done(r);
}

void TSolluxCtlForm::FormShow() {
    ResetMeters(1);
    ResetMeters(0);
    SetPanel2(QString());
    // No wall control is known before the first poll: nothing to choose yet.
    cb_WT1Selection->clear();
    cb_WP4Selection->clear();
    if (DemoMode) {
        StatusPanel0->setText(QStringLiteral("Demo Mode"));
        for (QWidget* w : std::initializer_list<QWidget*>{cb_MetersEnabled, gb_WT1Config, gb_WP4Config, cb_WT1Selection,
                                                          btn_WT1Identify, cb_WP4Selection, btn_WP4Identify,
                                                          edit_Name[0], edit_Name[1], edit_Name[2], edit_Name[3],
                                                          cb_Room[3], btn_WP4Refresh, btn_WP4Set})
            w->setEnabled(false);
    }
    if (hostRefused() || hostPending())
        disableHostControls();
    GetCurrentSettings();
    if (hostRefused())
        WarningMsg(Device->HostRefusal());
    MarkFilled();
    // The meters and the wall controls start once the panel is filled: their
    // polls would only slow the read-back down, which needs none of them.
    if (!DemoMode)
        strips_.StartLive();
}

bool TSolluxCtlForm::hostRefused() const { return !DemoMode && Device && !Device->HostRefusal().isEmpty(); }

bool TSolluxCtlForm::hostPending() const { return !DemoMode && Device && Device->HostAddressPending(); }

void TSolluxCtlForm::disableHostControls() {
    // Nothing here can reach the unit without its host processor. The analog
    // I/O groups live there too: not read, their section keeps them
    // disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{gb_WT1Config, gb_WP4Config})
        w->setEnabled(false);
}

QString TSolluxCtlForm::GetDeviceIP() const {
    return Device ? QString::fromStdString(Device->GetIPAddress()) : QString();
}

void TSolluxCtlForm::ResetMeters(int level) { strips_.ResetMeters(level); }

void TSolluxCtlForm::AssignControlArrays() {
    // The arrays are filled while the controls are built; the meter thread
    // learns the automixer selectors.
    for (int i = 0; i < 18; ++i)
        strips_.FollowAutoMixer(i);
}
