/*
 * Builds the Tessaro 4/2 control form on the shared Tessaro panel and moves the output mute setup
 * between its checkboxes and the unit. The constructor lays out the pages and binds handlers. Then
 * FormCreate creates the device and, outside demo mode, a status thread whose mute register lights
 * the LEDs through UpdateStatus. Reads come in through applyControlWords, which sets the boxes
 * from the two output control words. A click goes back through MuteConfigurationClick, which sends
 * the whole word of that box's column as CalculateOutputControlValue composes it. Settings records
 * carry the same boxes through SetNonDSPControlData and GetNonDSPControlData.
 */
#include "TessaroCtl.h"

#include "PanelMeterThread.h"
#include "TFader.h"
#include "TLED.h"
#include "TLevelMeter.h"
#include "TessaroStatusThread.h"
#include "Tessarodevice.h"
#include "UnitValues.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>


namespace {

// Built on first use and shared by every form; the base constructor receives a reference to this
// one static object.
const TTessaroPanelModel& panelModel() {
    static const TTessaroPanelModel m{TTessaroFileModel::Tessaro(),
                                      TMeterModel::Tessaro(),
                                      2,
                                      false,
                                      0,
                                      "ckl_Out",
                                      "cbtn_OutLimiterBypass",
                                      "CobraNet Inputs 1-4",
                                      "gbCNin",
                                      "TTessaroLoadSaveSel",
                                      false};
    return m;
}

// Green when ACTIVE, otherwise off.
void setLed(TLED* led, bool active) {
    if (active)
        led->SetGreen();
    else
        led->SetOff();
}

}  // namespace

// ---- construction ------------------------------------------------------------

Tfrm_TessaroCtl::Tfrm_TessaroCtl(const PluginEntry::PanelArgs& args, Options options)
    : TTessaroPanel(args, panelModel(), std::move(options)) {
    setObjectName(QStringLiteral("frm_TessaroCtl"));
    // The widgets must exist before bindHandlers names and connects them.
    buildUi();
    bindHandlers();
    FormCreate();
}

Tfrm_TessaroCtl::~Tfrm_TessaroCtl() { FormDestroy(); }

TTessaroDeviceBase* Tfrm_TessaroCtl::unit() const { return Device; }

void Tfrm_TessaroCtl::FormCreate() {
    createPanel([this](const std::string& ip) {
        if (!DemoMode) {
            TTessaroStatusThread::Panel sp;
            // The callback holds a QPointer, so a status delivered after the form is gone is
            // dropped instead of reaching a deleted object.
            sp.updateStatus = [self = QPointer<Tfrm_TessaroCtl>(this)](uint32_t w) {
                if (self)
                    self->UpdateStatus(w);
            };
            sp.showUpdateFailed = LossReporter();
            StatusThread = new TTessaroStatusThread(ip, options_.folder, sp);
            AddThread(StatusThread, ThreadRole::Other);
        }
        // The device is created in demo mode too; only the status thread is skipped.
        Device = new TTessaroDevice(deviceAddress(), false, deviceSettings());
    });
}

void Tfrm_TessaroCtl::FormDestroy() {
    // Only this pointer is cleared here; the thread itself was handed to AddThread.
    StatusThread = nullptr;
    destroyPanel(Device);
}

// ---- layout ------------------------------------------------------------------

void Tfrm_TessaroCtl::buildUi() {
    buildPages();
    auto* mixer = new QWidget;
    mixer->setObjectName(QStringLiteral("GridPanel1"));
    mixer->setLayout(buildMixerGrid({QStringLiteral("Out1"), QStringLiteral("Out2")}, {}));
    auto* mv = new QVBoxLayout(TabSheet4);
    mv->setContentsMargins(4, 4, 4, 4);
    mv->addWidget(mixer, 0, Qt::AlignHCenter | Qt::AlignTop);
    mv->addStretch(1);
    auto* h = new QHBoxLayout(page(TabSheet7, "TabSheet7", QStringLiteral("Analog Outputs")));
    h->setContentsMargins(4, 4, 4, 4);
    h->addWidget(buildOutput(0));
    h->addWidget(buildOutput(1));
    (new QVBoxLayout(page(TabSheet6, "TabSheet6", QStringLiteral("Mute Setup"))))->addWidget(buildMutePage());
    layout()->addWidget(BuildStatusBar());
    // The size is fixed at 644 by 625 pixels, so the layouts above must fit within it.
    setFixedSize(644, 625);
}

QWidget* Tfrm_TessaroCtl::buildOutput(int z) {
    const QString n = QString::number(z + 1);
    auto* box = new QGroupBox(QStringLiteral("Output ") + n);
    box->setObjectName(QStringLiteral("gb_Out") + n);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(3, 2, 3, 2);
    grid->setSpacing(2);
    // The parametric bands fill column 0 across rows 0-1, the limiter and gain stack in column 1,
    // and the boost radio group spans row 2. Row 3 stretches and takes any spare height.
    grid->addWidget(buildParametric(z), 0, 0, 2, 1);
    grid->addWidget(buildLimiter(z), 0, 1);
    fdr_OutGain[z] = PanelKit::Fader(QStringLiteral("fdr_OutGain") + n, z, 200);
    mtr_OutGain[z] = PanelKit::LevelMeter(QStringLiteral("mtr_OutGain") + n, 180);
    QGroupBox* gain = PanelKit::FaderWithMeter(QStringLiteral("Gain"), fdr_OutGain[z], mtr_OutGain[z], true);
    gain->setObjectName(QStringLiteral("gb_OutGain") + n);
    grid->addWidget(gain, 1, 1);
    buildBoost(z, QStringLiteral("Boost"), 2);
    grid->addWidget(rg_OutBoost[z], 2, 0, 1, 2);
    grid->setRowStretch(3, 1);
    return box;
}

QWidget* Tfrm_TessaroCtl::buildMutePage() {
    auto* w = new QWidget;
    auto* g = new QGridLayout(w);

    // Input status: the inputs' mutes and "All".
    auto* il = new QGridLayout;
    for (int i = 0; i < 5; ++i) {
        // Indices 0-3 are input LEDs 1-4 and index 4 is the All LED, in the same bit order
        // UpdateStatus uses.
        TLED* led = PanelKit::Led(i < 4 ? QStringLiteral("led_MuteIn%1").arg(i + 1) : QStringLiteral("led_MuteAll"));
        if (i < 4)
            led_MuteIn[i] = led;
        else
            led_MuteAll = led;
        il->addWidget(led, 0, i, Qt::AlignCenter);
        il->addWidget(PanelKit::SmallLabel(i < 4 ? QString::number(i + 1) : QStringLiteral("All")), 1, i,
                      Qt::AlignCenter);
    }
    auto* inputs = PanelKit::Group(QStringLiteral("Input Status"), il);

    // Output mute configuration: a column per mute, a row per output.
    auto* ml = new QGridLayout;
    for (int c = 0; c < 2; ++c) {
        ml->addWidget(PanelKit::SmallLabel(QString::number(c + 1)), 0, c + 1, Qt::AlignCenter);
        led_MuteOut[c] = PanelKit::Led(QStringLiteral("led_MuteOut%1").arg(c + 1));
        ml->addWidget(led_MuteOut[c], 1, c + 1, Qt::AlignCenter);
    }
    // Rows 2-3 hold analog outputs 1-2 and rows 4-9 CobraNet outputs 1-6. K restarts at 0 for the
    // CobraNet rows, so r = 4 gives "CobraNet Out 3" and, in column 0, the name cb_CNOut13.
    for (int r = 0; r < 8; ++r) {
        const bool local = r < 2;
        const int k = local ? r : r - 2;
        ml->addWidget(new QLabel(local ? QStringLiteral("Analog Output %1").arg(k + 1)
                                       : QStringLiteral("CobraNet Out %1").arg(k + 1)),
                      r + 2, 0);
        for (int c = 0; c < 2; ++c) {
            auto* box = new QCheckBox;
            box->setObjectName((local ? QStringLiteral("cb_LocalOut") : QStringLiteral("cb_CNOut")) +
                               QString::number(c + 1) + QString::number(k + 1));
            // The column index travels as the Tag property, and MuteConfigurationClick reads it to
            // choose which output word to send.
            box->setProperty("Tag", c);
            (local ? cb_LocalOut[c][k] : cb_CNOut[c][k]) = box;
            ml->addWidget(box, r + 2, c + 1, Qt::AlignCenter);
        }
    }
    auto* mutes = PanelKit::Group(QStringLiteral("Output Mute Configuration"), ml);

    QGroupBox* versions = TStripPanel::Versions(lbl_ProcessorVer, lbl_CobraNetVer, QStringLiteral("Vx.x"));

    auto* left = new QVBoxLayout;
    left->addWidget(inputs);
    left->addWidget(versions);
    left->addStretch(1);
    g->addLayout(left, 0, 0);
    g->addWidget(mutes, 0, 1, Qt::AlignTop);
    g->setColumnStretch(2, 1);
    g->setRowStretch(1, 1);
    return w;
}

// ---- reading the unit --------------------------------------------------------

void Tfrm_TessaroCtl::applyDemoValues() {
    TTessaroPanel::applyDemoValues();
    // Demo mode leaves every mute box unchecked.
    for (int c = 0; c < 2; ++c) {
        for (QCheckBox* b : cb_LocalOut[c])
            b->setChecked(false);
        for (QCheckBox* b : cb_CNOut[c])
            b->setChecked(false);
    }
}

void Tfrm_TessaroCtl::applyControlWords(const int32_t w[6]) {
    // A box is checked when its bit is clear. Setting it from code sends nothing.
    for (int k = 0; k < 2; ++k) {
        // Words 4 and 5 are the output control registers, in GetInputControlData's order. Example:
        // a word of 0x05 sets bits 0 and 2, so analog output 1 and CobraNet output 1 are unchecked
        // and the other six boxes are checked.
        const uint32_t word = static_cast<uint32_t>(w[4 + k]);
        for (int r = 0; r < 2; ++r)
            PanelKit::SetCheck(cb_LocalOut[k][r], !(word & (1u << r)));
        for (int r = 0; r < 6; ++r)
            PanelKit::SetCheck(cb_CNOut[k][r], !(word & (1u << (2 + r))));
    }
}

// These forwarders let the shared panel read and write output data through the concrete device.
int Tfrm_TessaroCtl::readOutputWords(int32_t* w, int z) { return Device->GetOutputChannelData(w, z); }

// Columns in order, each with its two analog boxes before its six CobraNet boxes.
std::vector<QWidget*> Tfrm_TessaroCtl::controlWordControls() const {
    std::vector<QWidget*> w;
    for (int k = 0; k < 2; ++k) {
        w.insert(w.end(), cb_LocalOut[k].begin(), cb_LocalOut[k].end());
        w.insert(w.end(), cb_CNOut[k].begin(), cb_CNOut[k].end());
    }
    return w;
}

QString Tfrm_TessaroCtl::outputName(int zone) const { return QStringLiteral("Output ") + QString::number(zone + 1); }

void Tfrm_TessaroCtl::UpdateStatus(uint32_t muteControl) {
    TLED* leds[7] = {led_MuteIn[0], led_MuteIn[1], led_MuteIn[2], led_MuteIn[3],
                     led_MuteAll,   led_MuteOut[0], led_MuteOut[1]};
    // Bits 0-3 are the input mutes, bit 4 is All and bits 5-6 are the output mutes. An LED is
    // green when its bit is clear, so 0x7E lights only input 1.
    for (int b = 0; b < 7; ++b)
        setLed(leds[b], !(muteControl & (1u << b)));
}

// ---- words the form composes -------------------------------------------------

int Tfrm_TessaroCtl::CalculateOutputControlValue(int output) const {
    // Only outputs 0 and 1 exist; any other index yields 0.
    if (output < 0 || output > 1)
        return 0;
    // The word goes whole: what the user did not move as the unit holds it.
    using PanelKit::Value;
    // Boost choice 0 sets bit 8. Example: with choice 0 and every box checked except analog output
    // 2, the word is 256 | 2 = 258 before the kept bits are merged.
    int w = Value(rg_OutBoost[output]) == 0 ? 256 : 0;
    for (int r = 0; r < 2; ++r)
        if (!Value(cb_LocalOut[output][r]))
            w |= 1 << r;
    for (int r = 0; r < 6; ++r)
        if (!Value(cb_CNOut[output][r]))
            w |= 1 << (2 + r);
    // outputKept_ supplies the bits this form does not compose, so the word sent does not clear
    // them.
    return w | outputKept_[output];
}

// 0x1FF covers bits 0-8, exactly the eight mute bits and the boost bit that
// CalculateOutputControlValue sets.
TTessaroPanel::ControlWordBits Tfrm_TessaroCtl::composedBits() const {
    // Phantom power and mic gain; the mute boxes and the boost.
    return {0x7u, 0x1FFu};
}

// ---- handlers ----------------------------------------------------------------

void Tfrm_TessaroCtl::bindHandlers() {
    bindSharedHandlers();
    // "Analog I/O mute 2 CobraNet output 3".
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 2; ++k)
            PanelKit::SetName(cb_LocalOut[c][k], QStringLiteral("mute %1 analog output %2").arg(c + 1).arg(k + 1));
        for (int k = 0; k < 6; ++k)
            PanelKit::SetName(cb_CNOut[c][k], QStringLiteral("mute %1 CobraNet output %2").arg(c + 1).arg(k + 1));
    }
    // Every box shares one slot, which tells them apart by sender.
    for (int c = 0; c < 2; ++c) {
        for (QCheckBox* b : cb_LocalOut[c])
            connect(b, &QCheckBox::clicked, this, &Tfrm_TessaroCtl::MuteConfigurationClick);
        for (QCheckBox* b : cb_CNOut[c])
            connect(b, &QCheckBox::clicked, this, &Tfrm_TessaroCtl::MuteConfigurationClick);
    }
}

void Tfrm_TessaroCtl::MuteConfigurationClick() {
    auto* box = qobject_cast<QCheckBox*>(sender());
    // A call that did not come from a checkbox's signal has no box to read, so it only warns and
    // sends nothing.
    if (!box) {
        WarningMsg(QStringLiteral("Internal Error: MuteConfigurationClick"));
        return;
    }
    // The column's word carries the boost too: both go, the box clicked as
    // shown and the rest as the unit holds them.
    const int k = box->property("Tag").toInt();
    // Column K is also the output index, so the boxes in column 1 write output 2's control
    // register.
    Write(box, [&] { return Device->SetOutputControl(k, CalculateOutputControlValue(k)); });
}

// ---- settings records --------------------------------------------------------

void Tfrm_TessaroCtl::SetNonDSPControlData(const TNonDSPIOData* rec) {
    TTessaroPanel::SetNonDSPControlData(rec);
    // Records store 1 for a checked box, the reverse of the control word, where a set bit means
    // unchecked.
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 2; ++k)
            PanelKit::SetCheck(cb_LocalOut[c][k], rec->MuteLocalOut[c][k] != 0);
        for (int k = 0; k < 6; ++k)
            PanelKit::SetCheck(cb_CNOut[c][k], rec->MuteCobraNetOut[c][k] != 0);
    }
}

void Tfrm_TessaroCtl::GetNonDSPControlData(TNonDSPIOData* rec) const {
    TTessaroPanel::GetNonDSPControlData(rec);
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 2; ++k)
            rec->MuteLocalOut[c][k] = PanelKit::Value(cb_LocalOut[c][k]) ? 1 : 0;
        for (int k = 0; k < 6; ++k)
            rec->MuteCobraNetOut[c][k] = PanelKit::Value(cb_CNOut[c][k]) ? 1 : 0;
    }
}

bool Tfrm_TessaroCtl::fileVersion(std::string* version) {
    *version = "1.1";   // nothing is read from the unit
    return true;
}

int Tfrm_TessaroCtl::sendOutput(const TOutputChannelData& d, int z) { return Device->SetOutputChannelData(d, z); }
