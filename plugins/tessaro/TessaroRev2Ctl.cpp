/*
 * Builds the Rev 2 panel on top of the shared Tessaro panel and adds four output zones, a mixer
 * page with a signal-flow picture, and a logic-input page. The logic-input page holds the
 * operation mode, eight function lists and eight state LEDs. FormCreate starts a status thread
 * that drives the LEDs and volume labels, and it creates the device object that every write goes
 * through. Read-back sections decide which controls are usable. applyDuckerPairing, which is also
 * the read-back's enable rule, keeps each zone's secondary ducker list disabled while that zone
 * has no primary. Changes to logic inputs travel in four input control words, each carrying two of
 * the lists, so one user action may send several words in order.
 */
#include "TessaroRev2Ctl.h"

#include "PanelMeterThread.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "TessaroRev2StatusThread.h"
#include "Tessarorev2device.h"
#include "StripWords.h"
#include "UnitValues.h"
#include "cruncher/cruncher.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>


// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped here at file scope; it
// registers the image that the mixer page loads from ":/tessarorev2".
static void initSignalFlowResource() { Q_INIT_RESOURCE(tessarorev2); }

namespace {

using PanelKit::Knob;

// Nine items with "None" first; the file check accepts ducker codes 0 to 8, and code 0 means no
// primary, as applyDuckerPairing tests.
const QStringList kDuckerSources = {QStringLiteral("None"),           QStringLiteral("Analog Input 1"),
                                    QStringLiteral("Analog Input 2"), QStringLiteral("Analog Input 3"),
                                    QStringLiteral("Analog Input 4"), QStringLiteral("CobraNet Input 1"),
                                    QStringLiteral("CobraNet Input 2"), QStringLiteral("CobraNet Input 3"),
                                    QStringLiteral("CobraNet Input 4")};
// Thirteen items, matching the output-source codes 0 to 12 that the file check accepts.
const QStringList kOutputSources = {
    QStringLiteral("None"),          QStringLiteral("Zone 1 Out"),    QStringLiteral("Zone 2 Out"),
    QStringLiteral("Zone 3 Out"),    QStringLiteral("Zone 4 Out"),    QStringLiteral("Local In 1"),
    QStringLiteral("Local In 2"),    QStringLiteral("Local In 3"),    QStringLiteral("Local In 4"),
    QStringLiteral("CobraNet In 1"), QStringLiteral("CobraNet In 2"), QStringLiteral("CobraNet In 3"),
    QStringLiteral("CobraNet In 4")};

// Four zones, mute LEDs on the analog strips, and automixer item 1 in demo mode; the names are the
// ones these widgets and sections carry.
const TTessaroPanelModel& panelModel() {
    static const TTessaroPanelModel m{TTessaroFileModel::TessaroRev2(),
                                      TMeterModel::TessaroRev2(),
                                      4,
                                      true,
                                      1,
                                      "clk_Out",
                                      "cbtn_OutLimitBypass",
                                      "CobraNet Inputs",
                                      "gb_CNin",
                                      "TTessaroRev2LoadSaveSel",
                                      true};
    return m;
}

}  // namespace

// An item's position is its function code: the 29 entries give codes 0 to 28, the highest code the
// file model accepts, and ValidateLogicInput compares currentIndex with ComboCode.
QStringList Tfrm_TessaroRev2Ctl::LogicInputFunctions() {
    return {QStringLiteral("None"),
            QStringLiteral("Mute (Input 1)"),
            QStringLiteral("Mute (Input 2)"),
            QStringLiteral("Mute (Input 3)"),
            QStringLiteral("Mute (Input 4)"),
            QStringLiteral("Mute (Zone 1)"),
            QStringLiteral("Mute (Zone 2)"),
            QStringLiteral("Mute (Zone 3)"),
            QStringLiteral("Mute (Zone 4)"),
            QStringLiteral("Pre-Ducker Volume Up (Zone 1)"),
            QStringLiteral("Pre-Ducker Volume Down (Zone 1)"),
            QStringLiteral("Pre-Ducker Volume Up (Zone 2)"),
            QStringLiteral("Pre-Ducker Volume Down (Zone 2)"),
            QStringLiteral("Pre-Ducker Volume Up (Zone 3)"),
            QStringLiteral("Pre-Ducker Volume Down (Zone 3)"),
            QStringLiteral("Pre-Ducker Volume Up (Zone 4)"),
            QStringLiteral("Pre-Ducker Volume Down (Zone 4)"),
            QStringLiteral("Output Volume Up (Zone 1)"),
            QStringLiteral("Ouptut Volume Down (Zone 1)"),
            QStringLiteral("Output Volume Up (Zone 2)"),
            QStringLiteral("Output Volume Down (Zone 2)"),
            QStringLiteral("Output Volume Up (Zone  3)"),
            QStringLiteral("Output Volume Down (Zone  3)"),
            QStringLiteral("Output Volume Up (Zone  4)"),
            QStringLiteral("Output Volume Down (Zone 4)"),
            QStringLiteral("Source Select (Zone 1)"),
            QStringLiteral("Source Select (Zone  2)"),
            QStringLiteral("Source Select (Zone  3)"),
            QStringLiteral("Source Select (Zone  4)")};
}

// ---- construction ------------------------------------------------------------

Tfrm_TessaroRev2Ctl::Tfrm_TessaroRev2Ctl(const PluginEntry::PanelArgs& args, Options options)
    : TTessaroPanel(args, panelModel(), std::move(options)) {
    setObjectName(QStringLiteral("frm_TessaroRev2Ctl"));
    // The order matters: the widgets must exist before handlers are bound, and both must exist
    // before FormCreate starts threads that update them.
    buildUi();
    bindHandlers();
    FormCreate();
}

Tfrm_TessaroRev2Ctl::~Tfrm_TessaroRev2Ctl() { FormDestroy(); }

TTessaroDeviceBase* Tfrm_TessaroRev2Ctl::unit() const { return Device; }

void Tfrm_TessaroRev2Ctl::FormCreate() {
    createPanel([this](const std::string& ip) {
        // Only a live panel gets a status thread; the device object is made in both modes.
        if (!DemoMode) {
            TTessaroRev2StatusThread::Panel sp;
            // The thread's callback holds a QPointer so that a status arriving after the panel is
            // gone does nothing.
            sp.updateStatus = [self = QPointer<Tfrm_TessaroRev2Ctl>(this)](const TTessaroRev2StatusThread::Status& s) {
                if (!self)
                    return;
                for (int b = 0; b < 8; ++b) {
                    TLED* led = self->led_LogicInputStatus[b];
                    // A set bit turns the LED off; a clear bit shows green, except bit 7, which
                    // shows red.
                    if (s.inputStatus & (1u << b))
                        led->SetOff();
                    else if (b == 7)
                        led->SetRed();
                    else
                        led->SetGreen();
                }
                for (int n = 0; n < 4; ++n) {
                    if (s.rawMute[n] == 1)
                        self->led_InMute[n]->SetRed();
                    else
                        self->led_InMute[n]->SetOff();
                    // A raw output volume of 1 shows the zone as muted with a fixed "-100 dB" in
                    // place of the unit's text.
                    if (s.rawOutVol[n] == 1) {
                        self->led_OutMute[n]->SetRed();
                        self->lbl_OutVol[n]->setText(QStringLiteral("-100 dB"));
                    } else {
                        self->led_OutMute[n]->SetOff();
                        self->lbl_OutVol[n]->setText(s.outVolText[n]);
                    }
                    self->lbl_OutPreDuckerVol[n]->setText(s.preDuckerText[n]);
                }
            };
            sp.showUpdateFailed = LossReporter();
            StatusThread = new TTessaroRev2StatusThread(ip, options_.folder, sp);
            AddThread(StatusThread, ThreadRole::Other);
        }
        // deviceAddress gives no address in demo mode.
        Device = new TTessaroRev2Device(deviceAddress(), false, deviceSettings());
    });
    // After each read-back change, the pairing rule runs for all four zones, so the enabled state
    // of each secondary list follows its zone's section.
    ReadBack().SetEnableRules([this] {
        for (int z = 0; z < 4; ++z)
            applyDuckerPairing(z);
    });
}

void Tfrm_TessaroRev2Ctl::FormDestroy() {
    // The status thread is forgotten before destroyPanel stops the threads and deletes the device
    // object.
    StatusThread = nullptr;
    destroyPanel(Device);
}

// ---- layout ------------------------------------------------------------------

void Tfrm_TessaroRev2Ctl::buildUi() {
    initSignalFlowResource();
    buildPages();
    (new QVBoxLayout(TabSheet4))->addWidget(buildMixerPage());
    TabSheet4->layout()->setContentsMargins(4, 4, 4, 4);
    // Two pages with two zones each: page 0 holds zones 1 and 2, page 1 holds zones 3 and 4.
    for (int p = 0; p < 2; ++p) {
        QWidget* sheet = page(p == 0 ? TabSheet7 : TabSheet3, p == 0 ? "TabSheet7" : "TabSheet3",
                              p == 0 ? QStringLiteral("Output Zone 1+2") : QStringLiteral("Ouput Zone 3+4"));
        auto* h = new QHBoxLayout(sheet);
        h->setContentsMargins(4, 4, 4, 4);
        h->addWidget(buildZone(p * 2));
        h->addWidget(buildZone(p * 2 + 1));
    }
    page(TabSheet6, "TabSheet6", QStringLiteral("Logic Inputs"));
    (new QVBoxLayout(TabSheet6))->addWidget(buildLogicPage());
    layout()->addWidget(BuildStatusBar());
    setFixedSize(727, 625);
}

QWidget* Tfrm_TessaroRev2Ctl::buildZone(int z) {
    const QString n = QString::number(z + 1);
    auto* box = new QGroupBox(QStringLiteral("Zone ") + n);
    box->setObjectName(QStringLiteral("gb_Out") + n);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(3, 2, 3, 2);
    grid->setSpacing(2);
    grid->addWidget(buildParametric(z), 0, 0);
    grid->addWidget(buildLimiter(z), 0, 1);

    fdr_OutGain[z] = PanelKit::Fader(QStringLiteral("fdr_OutGain") + n, z, 200);
    mtr_OutGain[z] = PanelKit::LevelMeter(QStringLiteral("mtr_OutGain") + n, 180);
    auto* gl = new QHBoxLayout;
    gl->addWidget(fdr_OutGain[z]);
    gl->addWidget(PanelKit::MeterWithScale(mtr_OutGain[z]), 0, Qt::AlignTop);
    grid->addWidget(PanelKit::Group(QStringLiteral("Gain / Meter"), gl), 0, 2);

    // Ducker.
    cmb_OutDuckerPrimary[z] = PanelKit::Combo(QStringLiteral("cmb_OutDuckerPrimary") + n, z, kDuckerSources);
    cmb_OutDuckerSecondary[z] = PanelKit::Combo(QStringLiteral("cmb_OutDuckerSecondary") + n, z, kDuckerSources);
    // The list starts disabled; applyDuckerPairing enables it once its zone is read and has a
    // primary.
    cmb_OutDuckerSecondary[z]->setEnabled(false);
    // The knob ranges are the ranges the file check enforces for these fields.
    clk_OutDuckerThresh[z] = Knob(QStringLiteral("clk_OutDuckerThresh") + n, z, -60, 0, 0, QStringLiteral("dB"), clBlue);
    clk_OutDuckerDepth[z] = Knob(QStringLiteral("clk_OutDuckerDepth") + n, z, -100, -10, -10, QStringLiteral("dB"), clAqua);
    clk_OutDuckerHoldTime[z] = Knob(QStringLiteral("clk_OutDuckerHoldTime") + n, z, 0.1, 10, 0.1, QStringLiteral("s"),
                                    clBlack, true, true);
    auto* dl = new QGridLayout;
    dl->addWidget(new QLabel(QStringLiteral("Primary")), 0, 0);
    dl->addWidget(cmb_OutDuckerPrimary[z], 0, 1, 1, 2);
    dl->addWidget(new QLabel(QStringLiteral("Secondary")), 1, 0);
    dl->addWidget(cmb_OutDuckerSecondary[z], 1, 1, 1, 2);
    dl->addWidget(PanelKit::Captioned(clk_OutDuckerThresh[z], QStringLiteral("Threshold")), 2, 0);
    dl->addWidget(PanelKit::Captioned(clk_OutDuckerDepth[z], QStringLiteral("Depth")), 2, 1);
    dl->addWidget(PanelKit::Captioned(clk_OutDuckerHoldTime[z], QStringLiteral("Hold Time")), 2, 2);
    grid->addWidget(PanelKit::Group(QStringLiteral("Ducker"), dl), 1, 0, 1, 2);

    auto* side = new QVBoxLayout;
    side->setSpacing(2);
    // Only zones 1 and 2 have a hardware boost, matching the two entries of rg_OutBoost and the
    // file's two OutputBoost words.
    if (z < 2) {
        buildBoost(z, QStringLiteral("H/W Boost"), 1);
        side->addWidget(rg_OutBoost[z]);
    }
    // The status callback drives this LED red while the zone's raw output volume is 1.
    side->addWidget(TStripPanel::MuteLed(led_OutMute[z], QStringLiteral("led_OutMute") + n));
    lbl_OutPreDuckerVol[z] = new QLabel(QStringLiteral("0.0 dB"));
    lbl_OutPreDuckerVol[z]->setObjectName(QStringLiteral("lbl_OutPreDuckerVol") + n);
    lbl_OutVol[z] = new QLabel(QStringLiteral("0.0 dB"));
    lbl_OutVol[z]->setObjectName(QStringLiteral("lbl_OutVol") + n);
    for (QLabel* l : {lbl_OutPreDuckerVol[z], lbl_OutVol[z]}) {
        // Plain text keeps the unit's volume strings from being read as markup.
        l->setTextFormat(Qt::PlainText);
        // Room for the longest text the unit can give ("-174.6 dB").
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("-174.6 dB")) + 4);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    auto* pv = new QVBoxLayout;
    pv->addWidget(PanelKit::SmallLabel(QStringLiteral("Volume")));
    pv->addWidget(lbl_OutPreDuckerVol[z], 0, Qt::AlignHCenter);
    side->addWidget(PanelKit::Group(QStringLiteral("Pre-Ducker"), pv));
    auto* ov = new QVBoxLayout;
    ov->addWidget(PanelKit::SmallLabel(QStringLiteral("Volume")));
    ov->addWidget(lbl_OutVol[z], 0, Qt::AlignHCenter);
    side->addWidget(PanelKit::Group(QStringLiteral("Output"), ov));
    side->addStretch(1);
    grid->addLayout(side, 1, 2);

    cb_OutSrcSel[z] = PanelKit::Combo(QStringLiteral("cb_OutSrcSel") + n, z, kOutputSources);
    auto* sl = new QHBoxLayout;
    sl->addWidget(cb_OutSrcSel[z]);
    grid->addWidget(PanelKit::Group(QStringLiteral("Source Select - Secondary Audio"), sl), 2, 0, 1, 3);
    grid->setRowStretch(3, 1);
    return box;
}

QWidget* Tfrm_TessaroRev2Ctl::buildMixerPage() {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    auto* mixer = new QWidget;
    mixer->setObjectName(QStringLiteral("gp_Mixer"));
    // One row per zone; the first two right-hand labels also name the local outputs fed by those
    // columns.
    mixer->setLayout(buildMixerGrid({QStringLiteral("Zone 1"), QStringLiteral("Zone 2"), QStringLiteral("Zone 3"),
                                     QStringLiteral("Zone 4")},
                                    {QStringLiteral("CobraNet Out 1\nLocal Out 1"),
                                     QStringLiteral("CobraNet Out 2\nLocal Out 2"), QStringLiteral("CobraNet Out 3"),
                                     QStringLiteral("CobraNet Out 4")}));
    v->addWidget(mixer, 0, Qt::AlignHCenter);
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("img_SignalFlow"));
    picture->setAutoFillBackground(true);
    QPalette pal = picture->palette();
    pal.setColor(QPalette::Window, Qt::white);
    picture->setPalette(pal);
    picture->setAlignment(Qt::AlignCenter);
    // The image comes from the resource that initSignalFlowResource registered before buildPages.
    picture->setPixmap(QPixmap(QStringLiteral(":/tessarorev2/SignalFlow.jpg")));
    img_SignalFlow = picture;
    v->addWidget(picture, 1);
    return w;
}

QWidget* Tfrm_TessaroRev2Ctl::buildLogicPage() {
    auto* w = new QWidget;
    auto* g = new QGridLayout(w);
    QGroupBox* versions = TStripPanel::Versions(lbl_ProcessorVer, lbl_CobraNetVer, QStringLiteral("Vx.x"));
    rg_OperationMode = new TRadioGroup(QStringLiteral("Operation Mode"),
                                       {QStringLiteral("Networked"), QStringLiteral("Standalone")}, 1);
    rg_OperationMode->setObjectName(QStringLiteral("rg_OperationMode"));
    // No item is shown until the mode is read, so an unread mode is never mistaken for a value.
    rg_OperationMode->SetItemIndex(-1);
    connect(rg_OperationMode, &TRadioGroup::Click, this, &Tfrm_TessaroRev2Ctl::rg_OperationModeClick);
    auto* left = new QVBoxLayout;
    left->addWidget(versions);
    left->addWidget(rg_OperationMode);
    left->addStretch(1);
    g->addLayout(left, 0, 0);

    auto* ll = new QGridLayout;
    ll->addWidget(PanelKit::SmallLabel(QStringLiteral("State")), 0, 2);
    const QStringList functions = LogicInputFunctions();
    for (int i = 0; i < 8; ++i) {
        ll->addWidget(new QLabel(QStringLiteral("Input ") + QString::number(i + 1)), i + 1, 0);
        // Each list's index i is the logic input it belongs to.
        cb_Input[i] = PanelKit::Combo(QStringLiteral("cb_Input") + QString::number(i + 1), i, functions);
        cb_Input[i]->setMinimumWidth(230);
        ll->addWidget(cb_Input[i], i + 1, 1);
        // The status callback sets this LED from bit i of the input status.
        led_LogicInputStatus[i] = PanelKit::Led(QStringLiteral("led_LogicInput%1Status").arg(i + 1));
        ll->addWidget(led_LogicInputStatus[i], i + 1, 2, Qt::AlignCenter);
    }
    auto* logic = PanelKit::Group(QStringLiteral("Logic Input Configuration"), ll);
    g->addWidget(logic, 0, 1, Qt::AlignTop);
    g->setColumnStretch(1, 1);
    g->setRowStretch(1, 1);
    return w;
}


// ---- reading the unit --------------------------------------------------------

void Tfrm_TessaroRev2Ctl::applyDemoValues() {
    TTessaroPanel::applyDemoValues();
    // All logic inputs show "None" in demo mode.
    for (QComboBox* c : cb_Input)
        PanelKit::ComboSetCode(c, 0);
    for (int z = 0; z < 4; ++z) {
        clk_OutDuckerThresh[z]->SetKnobPosition(-20);
        clk_OutDuckerDepth[z]->SetKnobPosition(-40);
        clk_OutDuckerHoldTime[z]->SetKnobPosition(0.1);
        PanelKit::ComboSetCode(cmb_OutDuckerPrimary[z], 0);
        PanelKit::ComboSetCode(cmb_OutDuckerSecondary[z], 0);
        // In demo mode the pairing is always usable, but with primary code 0 the secondary stays
        // disabled.
        applyDuckerPairing(z);
        PanelKit::ComboSetCode(cb_OutSrcSel[z], 0);
    }
}

void Tfrm_TessaroRev2Ctl::applyControlWords(const int32_t w[6]) {
    // Word i holds logic inputs 2i and 2i+1 as six-bit codes at bits 16 and 24. Example: w[1] =
    // 0x05030000 shows code 3 on input 3 and code 5 on input 4. Words 4 and 5 (the outputs) set
    // nothing here.
    for (int i = 0; i < 4; ++i) {
        PanelKit::ComboSetCode(cb_Input[2 * i], (w[i] >> 16) & 63);
        PanelKit::ComboSetCode(cb_Input[2 * i + 1], (w[i] >> 24) & 63);
    }
}

// The words that follow the 11 shared ones, 11 to 16, are the ones applyOutputWords reads.
int Tfrm_TessaroRev2Ctl::readOutputWords(int32_t* w, int z) { return Device->GetOutputChannelData(w, z); }

// These lists belong to the control-word section, so its read-back decides whether they are
// usable.
std::vector<QWidget*> Tfrm_TessaroRev2Ctl::controlWordControls() const { return {cb_Input.begin(), cb_Input.end()}; }

std::vector<QWidget*> Tfrm_TessaroRev2Ctl::outputExtras(int z) const {
    return {clk_OutDuckerThresh[z], clk_OutDuckerDepth[z], clk_OutDuckerHoldTime[z], cmb_OutDuckerPrimary[z],
            cmb_OutDuckerSecondary[z], cb_OutSrcSel[z]};
}

QString Tfrm_TessaroRev2Ctl::outputName(int zone) const { return QStringLiteral("Zone ") + QString::number(zone + 1); }

// This method reads the ducker and source from words 11 to 16; the pairing runs last, once both
// lists hold the unit's codes.
void Tfrm_TessaroRev2Ctl::applyOutputWords(const int32_t* w, int z) {
    // Each value one that gives the unit's word back (StripWords.h).
    using StripWords::RangeOf;
    PanelKit::SetKnob(clk_OutDuckerThresh[z], StripWords::Ducker(0, w[11], RangeOf(clk_OutDuckerThresh[z])));
    PanelKit::SetKnob(clk_OutDuckerDepth[z], StripWords::Ducker(1, w[12], RangeOf(clk_OutDuckerDepth[z])));
    PanelKit::SetKnob(clk_OutDuckerHoldTime[z], StripWords::Ducker(4, w[13], RangeOf(clk_OutDuckerHoldTime[z])));
    PanelKit::ComboSetCode(cmb_OutDuckerPrimary[z], w[14]);
    PanelKit::ComboSetCode(cmb_OutDuckerSecondary[z], w[15]);
    PanelKit::ComboSetCode(cb_OutSrcSel[z], w[16]);
    applyDuckerPairing(z);
}

void Tfrm_TessaroRev2Ctl::makeMoreSections() {
    // The mode button sends only its own item: usable while unread.
    operationModeSection_ = ReadBack().Section(QStringLiteral("Operation mode"), {rg_OperationMode},
                                               TReadSection::WhileUnread::Enabled, {rg_OperationMode});
    ReadBack().Reader({operationModeSection_}, [this] { readOperationMode(); });
}

void Tfrm_TessaroRev2Ctl::readOperationMode() {
    // 5. Operation mode: a read that gave nothing shows no box and changes
    // nothing shown (the group shows no item until read); whatever the
    // result, the section waits to be read again (a control a lost write
    // made unknown waits so already).
    if (!Device)
        return;
    // mode starts at -1, the group's "no item" index.
    int mode = -1;
    if (!ReadBack().Quiet(Device->GetOperationMode(&mode)))
        return;
    // The stored mode is what rg_OperationModeClick sends and recomputes.
    OperationMode = static_cast<uint8_t>(mode);
    ReadBack().Fill(operationModeSection_, [&] { PanelKit::SetRadio(rg_OperationMode, mode); });
}

void Tfrm_TessaroRev2Ctl::applyDuckerPairing(int z) {
    // No primary, no secondary; a list the read-back keeps disabled while
    // its zone is unread, or since a write of it went unanswered, stays so.
    QComboBox* secondary = cmb_OutDuckerSecondary[z];
    // sections_.outputs[z] may still be null before the sections are made, so the pointer is
    // tested first.
    const bool usable = DemoMode || (sections_.outputs[z] && sections_.outputs[z]->Filled() &&
                                     !PanelKit::IsLost(secondary) && !PanelKit::IsLost(cmb_OutDuckerPrimary[z]));
    // Example: zone 2 read and filled with primary code 3 enables the secondary; primary code 0
    // disables it.
    secondary->setEnabled(usable && PanelKit::ComboCode(cmb_OutDuckerPrimary[z]) != 0);
}

// ---- words the form composes -------------------------------------------------

int Tfrm_TessaroRev2Ctl::CalculateInputControlValue(int input) const {
    // Only words 0 to 3 exist; any other index gives 0.
    if (input < 0 || input > 3)
        return 0;
    // The word goes whole: the lists not chosen as the unit holds them.
    auto code = [](const QComboBox* c) { return static_cast<int>(PanelKit::ValueOf(c).value_or(0)); };
    // The base supplies mic gain, phantom power and the bits kept as the unit holds them; the two
    // logic codes are then ORed in. Example: input 1 with codes 3 and 5 adds 0x00030000 and
    // 0x05000000.
    int w = TTessaroPanel::CalculateInputControlValue(input);
    w |= (code(cb_Input[2 * input]) & 63) << 16;
    w |= (code(cb_Input[2 * input + 1]) & 63) << 24;
    return w;
}

int Tfrm_TessaroRev2Ctl::CalculateOutputControlValue(int output) const {
    // Only output words 0 and 1 exist.
    if (output < 0 || output > 1)
        return 0;
    // Boost item 0 sets bit 256; with nothing kept, the word is 256 for item 0 and 0 for item 1.
    return (PanelKit::Value(rg_OutBoost[output]) == 0 ? 256 : 0) | outputKept_[output];
}

TTessaroPanel::ControlWordBits Tfrm_TessaroRev2Ctl::composedBits() const {
    // Phantom power, mic gain and two logic inputs; the boost.
    return {0x3F3F0007u, 0x100u};
}

// One function per logic input: a nonzero code chosen on input k is cleared from every other input
// that holds it.
void Tfrm_TessaroRev2Ctl::ValidateLogicInput(int k) {
    if (k < 0 || k > 7)
        return;
    const int f = cb_Input[k]->currentIndex();
    // Code 0 ("None") may repeat, so it clears nothing.
    if (f <= 0)
        return;
    // A cleared input is the user's change too: it counts as the unit's once
    // its word was taken.
    for (int i = 0; i < 8; ++i)
        if (i != k && PanelKit::ComboCode(cb_Input[i]) == f) {
            // The signal blocker keeps the cleared list's own handlers from firing; ComboChosen
            // marks the clearing as a change the user made.
            const QSignalBlocker quiet(cb_Input[i]);
            cb_Input[i]->setCurrentIndex(0);
            PanelKit::ComboChosen(cb_Input[i]);
        }
}

// ---- handlers ----------------------------------------------------------------

void Tfrm_TessaroRev2Ctl::bindHandlers() {
    using K = TLabeledKnob;
    // The shared families are bound before this panel's own, and the names are set before any
    // handler can report through them.
    bindSharedHandlers();
    nameControls();
    // Each knob family pairs its error text with the device setter for its zone, called through a
    // member pointer.
    struct KnobFamily {
        std::array<K*, 4>* knobs;
        const char* rangeText;
        int (TTessaroRev2Device::*op)(int, double);
    };
    const KnobFamily knobFamilies[] = {
        {&clk_OutDuckerThresh, "Error in DuckerThresholdChange.", &TTessaroRev2Device::SetDuckerThreshold},
        {&clk_OutDuckerDepth, "Error in DuckerDepthChange.", &TTessaroRev2Device::SetDuckerDepth},
        {&clk_OutDuckerHoldTime, "Error in DuckerHoldTimeChange.", &TTessaroRev2Device::SetDuckerHoldTime},
    };
    // Each family is bound for 4 zones, and the handler sends the knob's value to its zone.
    for (const KnobFamily& f : knobFamilies)
        BindAll<K>(*f.knobs, &K::OnChange,
                   {4, f.rangeText, {}, [this, op = f.op](int z, K* k) { return (Device->*op)(z, PanelKit::Value(k)); }});

    // Where the third slot is filled, the handler does its own writes (primary and logic lists);
    // otherwise the fourth slot is the single device call.
    BindAll<QComboBox>(cmb_OutDuckerPrimary, &QComboBox::activated,
                       {4, "Error in DuckerPrimaryChange.", [this](int z, QComboBox* c) { OutputDuckerPrimaryChange(c, z); }});
    BindAll<QComboBox>(cmb_OutDuckerSecondary, &QComboBox::activated,
                       {4, "Error in DuckerSecondaryChange.", {},
                        [this](int z, QComboBox* c) { return Device->SetDuckerSecondary(z, PanelKit::ComboCode(c)); }});
    BindAll<QComboBox>(cb_OutSrcSel, &QComboBox::activated,
                       {4, "Error in OutSrcSelChange.", {},
                        [this](int z, QComboBox* c) { return Device->SetOutputSource(z, PanelKit::ComboCode(c)); }});
    BindAll<QComboBox>(cb_Input, &QComboBox::activated,
                       {8, "Error in LogicInputChange.", [this](int k, QComboBox* c) { LogicInputChange(c, k); }});
}

void Tfrm_TessaroRev2Ctl::nameControls() {
    for (int z = 0; z < 4; ++z) {
        PanelKit::SetName(clk_OutDuckerThresh[z], QStringLiteral("ducker threshold"));
        PanelKit::SetName(clk_OutDuckerDepth[z], QStringLiteral("ducker depth"));
        PanelKit::SetName(clk_OutDuckerHoldTime[z], QStringLiteral("ducker hold time"));
        PanelKit::SetName(cmb_OutDuckerPrimary[z], QStringLiteral("ducker primary"));
        PanelKit::SetName(cmb_OutDuckerSecondary[z], QStringLiteral("ducker secondary"));
        PanelKit::SetName(cb_OutSrcSel[z], QStringLiteral("source"));
    }
    for (int i = 0; i < 8; ++i)
        PanelKit::SetName(cb_Input[i], QStringLiteral("logic input %1").arg(i + 1));
    // The section is named after it: "Operation mode not read ...".
    PanelKit::SetName(rg_OperationMode, QString());
}

void Tfrm_TessaroRev2Ctl::LogicInputChange(QComboBox* c, int k) {
    // The item the unit holds, chosen again, moves nothing.
    if (!PanelKit::UserMoved(c))
        return;
    // This snapshot is taken before ValidateLogicInput, so the loop below can find the lists it
    // cleared.
    std::array<int, 8> before{};
    for (int i = 0; i < 8; ++i)
        before[i] = PanelKit::ComboCode(cb_Input[i]);
    // What each list showed and kept before the action, for one whose word
    // is not known (a lost write of it): it cannot show the unit's code.
    const std::vector<PanelKit::Kept> kept = PanelKit::Keep({cb_Input.begin(), cb_Input.end()});
    ValidateLogicInput(k);
    if (DemoMode || Terminated())
        return;
    std::array<bool, 8> changed{};
    // The changed lists are the chosen one plus any list whose code was cleared because it
    // duplicated the choice.
    for (int i = 0; i < 8; ++i)
        changed[i] = i == k || PanelKit::ComboCode(cb_Input[i]) != before[i];
    // The input cleared may travel in another word: all four go, in order,
    // each carrying its two lists and its input's mic gain and phantom power
    // as the unit holds them. A word the unit refuses, or one not sent since
    // it would carry a value the unit has not given (it waits to be read
    // again), leaves the unit's word as it was: where that word carried none
    // of the lists the action changed, the words after it still go; where it
    // carried one, the action is not made whole: the words after it are not
    // sent. A word the unit never answers ends them: the words after it
    // would act on a unit the panel no longer knows. Panel 2 ends with the
    // last word's result.
    enum Fate { NotTaken, Taken, Unknown };
    std::array<Fate, 4> fate{NotTaken, NotTaken, NotTaken, NotTaken};
    for (int i = 0; i < 4 && !Terminated(); ++i) {
        const int first = 2 * i, second = 2 * i + 1;
        // The word is written on behalf of whichever of its two lists the action changed, the
        // first by preference. Example: if only input 4 changed, i = 1 gives sender 3; if neither
        // list changed, the first one sends.
        const int sender = changed[first] || !changed[second] ? first : second;
        const int other = sender == first ? second : first;
        const std::optional<int> r =
            WriteFor(cb_Input[sender], [&] { return Device->SetInputControl(i, CalculateInputControlValue(i)); });
        // A write that gives no result ends the sequence.
        if (!r)
            break;
        // 0 means taken; an unanswered result makes the word's value unknown; any other result
        // counts as refused.
        fate[i] = *r == 0 ? Taken : Unanswered(*r) ? Unknown : NotTaken;
        // The word's other list, where the action changed it, took the same
        // fate (an unanswered word made it unknown with the rest it carried).
        if (changed[other] && fate[i] == Taken)
            ValueSet(cb_Input[other]);
        // An unknown word ends the sequence; a refused word ends it only when it carried a changed
        // list.
        if (fate[i] == Unknown || (fate[i] == NotTaken && (changed[first] || changed[second])))
            break;
    }
    // The lists changed whose words the unit did not take show its codes
    // again; one whose code is not known shows what it showed.
    for (int i = 0; i < 8; ++i) {
        // Words never sent keep their NotTaken start, so a changed list in a word after the break
        // is restored too.
        if (!changed[i] || fate[i / 2] != NotTaken)
            continue;
        // A lost list cannot show the unit's code, so it goes back to what it showed before the
        // action; any other list is refused and shows the unit's code.
        if (PanelKit::IsLost(cb_Input[i]))
            PanelKit::Restore({kept[i]});
        else
            ReadBack().Refused(cb_Input[i]);
    }
}

void Tfrm_TessaroRev2Ctl::OutputDuckerPrimaryChange(QComboBox* c, int z) {
    // The item the unit holds, chosen again, moves nothing.
    if (!PanelKit::UserMoved(c))
        return;
    QComboBox* secondary = cmb_OutDuckerSecondary[z];
    const bool none = PanelKit::ComboCode(c) == 0;
    // The secondary is cleared on screen first, so that the pairing below sees a consistent zone.
    if (none && PanelKit::ComboCode(secondary) != 0) {
        // No primary, no secondary: the secondary goes first.
        secondary->setCurrentIndex(0);
        PanelKit::ComboChosen(secondary);
    }
    applyDuckerPairing(z);
    if (DemoMode || Terminated())
        return;
    // With no primary, the secondary write goes first; the primary is sent only if the unit takes
    // it.
    if (none) {
        const std::optional<int> r =
            WriteFor(secondary, [&] { return Device->SetDuckerSecondary(z, PanelKit::ComboCode(secondary)); });
        if (!r)
            return;
        // A refused secondary leaves the unit's pair unchanged, so the primary shows the unit's
        // item again and the pairing is re-evaluated.
        if (*r != 0) {
            // Not taken: the primary is not sent, and shows the unit's again.
            ReadBack().Refused(c);
            applyDuckerPairing(z);
            return;
        }
    }
    WriteFor(c, [&] { return Device->SetDuckerPrimary(z, PanelKit::ComboCode(c)); });
    // The write's outcome may mark a list lost, so the pairing runs again.
    applyDuckerPairing(z);
}

void Tfrm_TessaroRev2Ctl::rg_OperationModeClick() {
    auto* g = qobject_cast<TRadioGroup*>(sender());
    if (!g) {
        WarningMsg(QStringLiteral("Internal Error: rg_OperationModeClick"));
        return;
    }
    // Item 1 sends 1; any other item sends 0.
    OperationMode = g->ItemIndex() == 1 ? 1 : 0;
    // A click on the item the unit holds moves nothing.
    Write(g, [&] { return Device->SetOperationMode(OperationMode); });
    // A refused write shows the unit's item again.
    OperationMode = g->ItemIndex() == 1 ? 1 : g->ItemIndex() == 0 ? 0 : 255;
}

// ---- settings records --------------------------------------------------------

void Tfrm_TessaroRev2Ctl::showOutputExtras(TOutputChannelData* rec, int z) {
    // Only zones 0 to 3 have these controls.
    if (z < 0 || z > 3)
        return;
    PanelKit::SetKnob(clk_OutDuckerThresh[z], rec->DuckerThreshold);
    PanelKit::SetKnob(clk_OutDuckerDepth[z], rec->DuckerDepth);
    PanelKit::SetKnob(clk_OutDuckerHoldTime[z], rec->DuckerHoldTime);
    PanelKit::ComboSetCode(cmb_OutDuckerPrimary[z], rec->DuckerPrimary);
    // A loaded record with no primary has its secondary cleared, so the unit receives the pair the
    // panel shows.
    if (rec->DuckerPrimary == 0)
        rec->DuckerSecondary = 0;   // the unit receives the record as shown
    PanelKit::ComboSetCode(cmb_OutDuckerSecondary[z], rec->DuckerSecondary);
    applyDuckerPairing(z);
    // The secondary-audio source travels in the record: panel and unit agree.
    PanelKit::ComboSetCode(cb_OutSrcSel[z], rec->OutputSource);
}

void Tfrm_TessaroRev2Ctl::SetNonDSPControlData(const TNonDSPIOData* rec) {
    TTessaroPanel::SetNonDSPControlData(rec);
    // After the shared fields, each logic input list shows its code from the record.
    for (int k = 0; k < 8; ++k)
        PanelKit::ComboSetCode(cb_Input[k], rec->LogicInput[k]);
}

void Tfrm_TessaroRev2Ctl::GetOutputControlData(TOutputChannelData* rec, int z) {
    TTessaroPanel::GetOutputControlData(rec, z);
    rec->DuckerThreshold = PanelKit::Value(clk_OutDuckerThresh[z]);
    rec->DuckerDepth = PanelKit::Value(clk_OutDuckerDepth[z]);
    rec->DuckerHoldTime = PanelKit::Value(clk_OutDuckerHoldTime[z]);
    rec->DuckerPrimary = PanelKit::ComboCode(cmb_OutDuckerPrimary[z]);
    // The secondary is saved as 0 when there is no primary, the same rule that showOutputExtras
    // applies on load.
    rec->DuckerSecondary = rec->DuckerPrimary != 0 ? PanelKit::ComboCode(cmb_OutDuckerSecondary[z]) : 0;
    applyDuckerPairing(z);
    // The source is read last, after the pairing has been re-evaluated.
    rec->OutputSource = PanelKit::ComboCode(cb_OutSrcSel[z]);
}

void Tfrm_TessaroRev2Ctl::GetNonDSPControlData(TNonDSPIOData* rec) const {
    TTessaroPanel::GetNonDSPControlData(rec);
    for (int k = 0; k < 8; ++k)
        rec->LogicInput[k] = PanelKit::ComboCode(cb_Input[k]);
}

bool Tfrm_TessaroRev2Ctl::fileVersion(std::string* version) {
    // The unit's CobraNet version; a demo panel has none and writes "2.3".
    if (DemoMode) {
        *version = "2.3";
        return true;
    }
    // Words 2 and 3 form the version. Example: 2 and 31 give "2.31", which the file model accepts
    // by its "2.3" prefix.
    int32_t v[4] = {};
    if (!Device || Device->GetVersionData(v) != 0)
        return false;
    *version = std::to_string(v[2]) + "." + std::to_string(v[3]);
    return true;
}

// Sends the record as given, after showOutputExtras may have cleared its secondary.
int Tfrm_TessaroRev2Ctl::sendOutput(const TOutputChannelData& d, int z) { return Device->SetOutputChannelData(d, z); }
