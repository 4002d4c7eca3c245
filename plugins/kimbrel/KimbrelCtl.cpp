// The Kimbrel form's life: construction with its threads and device
// object, the show that reads the unit, and the meters. Its pages,
// handlers, matrix mixer, read-back and files have a file each beside it
// (KimbrelPages, KimbrelHandlers, KimbrelMatrix, KimbrelReadBack, KimbrelFiles).
#include "KimbrelCtl.h"
#include "KimbrelCtlParts.h"

#include "KimbrelDevice.h"
#include "KimbrelMeterThread.h"
#include "TControlButton.h"
#include "TLED.h"
#include "TLevelMeter.h"
#include "platform/firmware/firmware.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <exception>

using namespace KimbrelCtlParts;

namespace {

// The models differ only in the capitalisation of the demo text; for both, a fatal error ends the
// application.
TPanelBase::Style panelStyle(bool poe) {
    TPanelBase::Style s;
    s.demoText = poe ? QStringLiteral("Demo mode") : QStringLiteral("Demo Mode");
    s.fatalEndsApplication = true;
    return s;
}

}  // namespace

// ---- construction ------------------------------------------------------------

TKimbrelCtlFormBase::TKimbrelCtlFormBase(bool poe, const PluginEntry::PanelArgs& args, Options options)
    : TPanelBase(args, panelStyle(poe)), PoE(poe), options_(std::move(options)) {
    // The folder is resolved once here and then passed to both the meter thread and the device
    // settings.
    if (options_.folder.isEmpty())
        options_.folder = PluginEntry::PluginFolder();
    setObjectName(poe ? QStringLiteral("KimbrelPoECtlForm") : QStringLiteral("KimbrelCtlForm"));
    setWindowTitle((poe ? QStringLiteral("KimbrelPoE Controls") : QStringLiteral("Kimbrel Controls")) +
                   QStringLiteral(" - ") + IPAddress);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // UI construction has to come first: handlers, sections and FormCreate (which touches
    // PageControl1 and ProgressBar) all use the controls it creates.
    buildUi();
    bindHandlers();
    makeSections();
    FormCreate();
}

// Runs FormDestroy, which stops the threads while the members their work uses still exist.
TKimbrelCtlFormBase::~TKimbrelCtlFormBase() { FormDestroy(); }

void TKimbrelCtlFormBase::FormCreate() {
    // Any std::exception thrown while creating the thread, device or deployer becomes an
    // InitialiseFailed message and does not leave the constructor.
    try {
        const std::string ip = IPAddress.toStdString();
        // Snapshots can arrive after the form is gone; the guard makes such a late update do
        // nothing.
        QPointer<TKimbrelCtlFormBase> self(this);
        TKimbrelMeterThread::Panel mp;
        mp.update = [self](const TKimbrelMeterThread::Snapshot& s) {
            if (self)
                self->updateMeters(&s);
        };
        mp.showUpdateFailed = LossReporter();
        // The thread is registered with AddThread but not started here; FormShow starts it once
        // the panel has been filled, and only outside demo mode.
        MeterThread = new TKimbrelMeterThread(PoE, ip, DemoMode != 0, options_.folder, mp);
        AddThread(MeterThread, ThreadRole::Meter);
        TKimbrelDeviceBase::Settings ds;
        ds.demo = DemoMode != 0;
        ds.folder = options_.folder;
        ds.fatal = [this](const QString& t) { TerminateApp(t); };
        const std::string address = DemoMode ? std::string("0.0.0.0") : ip;
        // Device and the model-specific pointer refer to the same object; only one of PoEDevice
        // and KimDevice is set.
        if (PoE)
            Device = PoEDevice = new TKimbrelPoEDevice(address, false, ds);
        else
            Device = KimDevice = new TKimbrelDevice(address, false, ds);
        deployer_ = std::make_unique<firmware::Deployer>();
        // StartStore calls into deployer_, so it works only while FormDestroy has not yet reset
        // it.
        StartStore = [this](const std::string& address, firmware::Job* job) {
            return deployer_->save_dsp_args(address, job);
        };
        PageControl1->setCurrentIndex(0);
        ProgressBar->setValue(0);
    } catch (const std::exception&) {
        InitialiseFailed(PoE ? QStringLiteral("KimbrelPoE: Unable to initialise")
                             : QStringLiteral("Kimbrel: Unable to initialise"));
    }
}

void TKimbrelCtlFormBase::FormDestroy() {
    // The thread ends before the device object goes.
    StopThreads();
    MeterThread = nullptr;
    // The object is deleted once, through the base pointer; the model pointers alias it and are
    // only cleared.
    delete Device;
    Device = nullptr;
    PoEDevice = nullptr;
    KimDevice = nullptr;
    deployer_.reset();
}

void TKimbrelCtlFormBase::FormShow() {
    // The order is: clear meters and status, read the unit, mark the panel filled, and only then
    // start polling.
    ResetMeters(0);
    SetPanel2(QString());
    if (DemoMode) {
        StatusPanel0->setText(PoE ? QStringLiteral("Demo mode") : QStringLiteral("Demo Mode"));
        btnFreezeSetup->setEnabled(false);
        btnSine->setEnabled(false);
        cb_MetersEnabled->setChecked(false);
        cb_MetersEnabledClick();   // a check box set from code runs its handler
        cb_MetersEnabled->setEnabled(false);
    } else {
        StatusPanel0->setText(QString());
        btnFreezeSetup->setEnabled(true);
        cb_MetersEnabled->setChecked(true);
    }
    ReadUnit();
    MarkFilled();
    // The meters start once the panel is filled: their polls would only slow
    // the read-back down.
    if (!DemoMode)
        StartThreads();
}

// Returns an empty text when FormCreate failed to create a device.
QString TKimbrelCtlFormBase::GetDeviceIP() const {
    return Device ? QString::fromStdString(Device->GetIPAddress()) : QString();
}

// Draws every channel and channel-network meter at one level, which FormShow uses to clear them.
void TKimbrelCtlFormBase::ResetMeters(int level) {
    for (auto* m : Meter)
        m->Draw(level);
    for (auto* m : outLocal)
        m->Draw(level);
    for (auto* m : cn_inMeter)
        m->Draw(level);
    for (auto* m : cn_outMeter)
        m->Draw(level);
}

// ---- meters ------------------------------------------------------------------------

void TKimbrelCtlFormBase::updateMeters(const void* p) {
    // P must point to a TKimbrelMeterThread::Snapshot.
    const auto& s = *static_cast<const TKimbrelMeterThread::Snapshot*>(p);
    // STATE caches what the LED last showed, so a repeated value costs no repaint.
    auto setLed = [](TLED* l, uint8_t& state, bool on) {
        // Only a change repaints.
        if (!l || state == on)
            return;
        state = on;
        if (on)
            l->SetRed();
        else
            l->SetOff();
    };
    // What the button shows at this moment decides, as the user sees it.
    auto bypassed = [](const TControlButton* b) { return b && b->GetBtnActive(); };
    // A snapshot carries either the channel strips or the matrix, never both. The levels array is
    // laid out as 0-3 inputs, 4-7 local outputs, 8-23 network in and out, and 24-27 gain meters;
    // reductions are 0-3 compressor and 4-7 limiter.
    if (!s.matrix) {
        for (int c = 0; c < 4; ++c) {
            Meter[c]->SetLevel(s.levels[c]);
            outLocal[c]->SetLevel(s.levels[4 + c]);
            if (Ch[c].mtrOutGain)
                Ch[c].mtrOutGain->SetLevel(s.levels[4 + c]);
            Ch[c].mtrGain->SetLevel(s.levels[24 + c]);
            // A bypassed block reduces nothing.
            PanelKit::SetBar(Ch[c].mtrCompReduction, bypassed(Ch[c].cbtnCompBypass) ? 0 : s.reductions[c]);
            if (PoE)
                PanelKit::SetBar(Ch[c].mtrLimiterReduction, bypassed(Ch[c].cbtnLimitBypass) ? 0 : s.reductions[4 + c]);
        }
        for (int k = 0; k < 8; ++k) {
            cn_inMeter[k]->SetLevel(s.levels[8 + k]);
            cn_outMeter[k]->SetLevel(s.levels[16 + k]);
        }
        // Clip bits for a channel start at c * perIn; the PoE output LEDs follow all 24 input
        // bits. For example, input c=2, k=3 is bit 15, and output c=1, k=0 is bit 24 + 7 = 31.
        const size_t perIn = PoE ? 6 : 11;
        for (int c = 0; c < 4; ++c) {
            for (size_t k = 0; k < perIn; ++k)
                setLed(Ch[c].ledIn[k], ledInState_[c][k], s.clips[c * perIn + k]);
            if (PoE)
                for (size_t k = 0; k < 7; ++k)
                    setLed(Ch[c].ledOut[k], ledOutState_[c][k], s.clips[24 + c * 7 + k]);
        }
    } else {
        // matrixLevels runs as 0-3 In, 4-7 Out, 8-15 CI, 16-23 CO, with 24 being the sine, which
        // shows on mtrMatrixIn[12].
        for (int c = 0; c < 4; ++c) {
            mtrMatrixIn[c]->SetLevel(s.matrixLevels[c]);
            mtrMatrixOut[c]->SetLevel(s.matrixLevels[4 + c]);
        }
        for (int k = 0; k < 8; ++k) {
            mtrMatrixIn[4 + k]->SetLevel(s.matrixLevels[8 + k]);
            mtrMatrixOut[4 + k]->SetLevel(s.matrixLevels[16 + k]);
        }
        mtrMatrixIn[12]->SetLevel(s.matrixLevels[24]);
        for (int o = 0; o < kMatrixOutputs; ++o)
            setLed(ledMatrixOutClip[o], ledMatrixState_[o], s.matrixClips[o]);
    }
}
