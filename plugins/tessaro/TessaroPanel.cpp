/*
 * Builds the Tessaro control panel and ties it to one unit: eight input strips (four analog, four
 * CobraNet), per-zone output sections, the analog control words and a crosspoint mixer. Each group
 * of controls becomes a read-back section with a reader that fills it from the unit, and handlers
 * send each change back as one device operation. Construction comes first, then createPanel
 * (sections, meter thread, device through MAKE), then FormShow, which reads everything and only
 * afterwards starts live polling. Unit bits the panel does not compose are kept in inputKept_ and
 * outputKept_, so each control-word write sends the whole word. Settings files are gathered from
 * the controls plus a crosspoint read, and loaded part by part through fileFlow and applySettings.
 */
#include "TessaroPanel.h"

#include "LoadSaveSel.h"
#include "PanelMeterThread.h"
#include "ReadBack.h"
#include "SettingsFile.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "StripWords.h"
#include "TessaroDeviceBase.h"
#include "ToneForm.h"
#include "UnitValues.h"
#include "cruncher/cruncher.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

TTessaroPanel::TTessaroPanel(const PluginEntry::PanelArgs& args, const TTessaroPanelModel& model, Options options)
    : TPanelBase(args,
                 [] {
                     TPanelBase::Style s;
                     s.demoText = QStringLiteral("Demo Mode");   // replaced by "Demo mode" when shown
                     s.panel2Width = 50;
                     return s;
                 }()),
      model_(model),
      options_(std::move(options)),
      strips_(*this,
              {fdr_InGain, cbtn_InHighPassBypass, clk_InHighPassFreq, clk_InLowShelf, clk_InHighShelf, rg_NOMSend,
               rg_AutoMixerMode, std::span(clk_OutParaGain).first(model.zones),
               std::span(clk_OutParaFreq).first(model.zones), std::span(clk_OutParaQ).first(model.zones),
               std::span(cbtn_OutLimitBypass).first(model.zones), std::span(clk_OutLimitThresh).first(model.zones),
               std::span(clk_OutLimitAttack).first(model.zones), std::span(clk_OutLimitRelease).first(model.zones),
               std::span(fdr_OutGain).first(model.zones), mtr_InGain, mtr_InReduction, lbl_InReduction,
               std::span(mtr_OutGain).first(model.zones), std::span(mtr_OutReduction).first(model.zones)},
              [this]() -> TStripUnit* { return unit(); }, &MeterThread,
              // The band digit is character 16 of the gain and frequency
              // knobs' names, 13 of the Q knobs'.
              {16, 13, false, false, model.demoAutoMixer, 0.01}) {
    // An empty folder means the plugin's own folder; this folder later goes to both the meter
    // thread and the device settings.
    if (options_.folder.isEmpty())
        options_.folder = PluginEntry::PluginFolder();
    setWindowTitle(QStringLiteral("Tessaro Controls") + QStringLiteral(" - ") + IPAddress);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
}

// The sections come first because the readers, the file flow and the loads all refer to sections_.
// Any exception from the meter thread, from MAKE or from the steps after it becomes an
// initialisation failure instead of leaving this method.
void TTessaroPanel::createPanel(const std::function<void(const std::string& ip)>& make) {
    makeSections();
    try {
        // The meter thread's callback can still arrive after the panel is destroyed; the guarded
        // pointer makes such calls do nothing.
        QPointer<TTessaroPanel> self(this);
        TPanelMeterThread::Panel mp;
        mp.updateMeters = [self](const TPanelMeterThread::Positions& p) {
            if (self)
                self->strips_.ShowMeters(p);
        };
        mp.showUpdateFailed = LossReporter();
        // The meter thread gets the model's meter table, the panel's real address (not the demo
        // address from deviceAddress) and the resolved folder.
        MeterThread = new TPanelMeterThread(model_.meters, IPAddress.toStdString(), options_.folder, mp);
        AddThread(MeterThread, ThreadRole::Meter);
        // MAKE receives the same address string as the meter thread.
        make(IPAddress.toStdString());
        PageControl1->setCurrentWidget(TabSheet1);
        AssignControlArrays();
        // The progress bar starts empty once set-up has succeeded; on failure this line is
        // skipped.
        ProgressBar->setValue(0);
    } catch (const std::exception&) {
        InitialiseFailed(QStringLiteral("Tessaro: Unable to initialise"));
    }
}

TTessaroDeviceBase::Settings TTessaroPanel::deviceSettings() {
    TTessaroDeviceBase::Settings ds;
    // Any nonzero DemoMode counts as demo.
    ds.demo = DemoMode != 0;
    ds.folder = options_.folder;
    // Set-up failures reported by the device end the application through TerminateApp; the lambda
    // holds this panel, so the device must not outlive it.
    ds.fatal = [this](const QString& t) { TerminateApp(t); };
    return ds;
}

std::string TTessaroPanel::deviceAddress() const { return DemoMode ? std::string("0.0.0.0") : IPAddress.toStdString(); }

void TTessaroPanel::FormShow() {
    ResetMeters(1);
    ResetMeters(0);
    SetPanel2(QString());
    if (DemoMode) {
        StatusPanel0->setText(QStringLiteral("Demo mode"));
        // Unchecking from code and then calling the handler stops the meters, and disabling the
        // box keeps them off for the whole demo session.
        cb_MetersEnabled->setChecked(false);
        cb_MetersEnabledClick();   // a check box set from code runs its handler
        cb_MetersEnabled->setEnabled(false);
    }
    // The read-back must finish before MarkFilled, and live polling starts only after both.
    GetCurrentSettings();
    MarkFilled();
    // The meters and the status start once the panel is filled: their polls
    // would only slow the read-back down, which needs none of them.
    if (!DemoMode)
        strips_.StartLive();
}

QString TTessaroPanel::GetDeviceIP() const {
    // With no device built yet, the address is an empty string.
    return unit() ? QString::fromStdString(unit()->GetIPAddress()) : QString();
}

void TTessaroPanel::ResetMeters(int level) { strips_.ResetMeters(level); }

// Each section groups the widgets one reader fills. The readers are registered in the order
// GetCurrentSettings lists for a full read.
void TTessaroPanel::makeSections() {
    TReadBack& rb = ReadBack();
    // The versions, shown "Vx.x" until read; no file holds them.
    sections_.versions = rb.Section(QStringLiteral("Versions"), {lbl_ProcessorVer, lbl_CobraNetVer});
    rb.Reader({sections_.versions}, [this] { readVersions(); });
    // "Analog I/O" takes the model's control-word widgets plus every mic gain, phantom power and
    // boost group, so one word read fills them all.
    std::vector<QWidget*> words = controlWordControls();
    words.insert(words.end(), rg_MicGain.begin(), rg_MicGain.end());
    words.insert(words.end(), rg_Pwr.begin(), rg_Pwr.end());
    words.insert(words.end(), rg_OutBoost.begin(), rg_OutBoost.end());
    sections_.controlWords = rb.Section(QStringLiteral("Analog I/O"), words);
    // Indexes 0–3 become "Analog input 1".."Analog input 4" and 4–7 become "CobraNet input
    // 1".."CobraNet input 4"; c = 5, for example, gives "CobraNet input 2".
    for (int c = 0; c < 8; ++c)
        sections_.inputs[c] = rb.Section((c < 4 ? QStringLiteral("Analog input ") : QStringLiteral("CobraNet input ")) +
                                             QString::number(c % 4 + 1),
                                         strips_.InputControls(c));
    // Only the first model_.zones output sections are made, which is why fileFlow and
    // applySettings stop at model_.zones.
    for (int z = 0; z < model_.zones; ++z) {
        std::vector<QWidget*> controls = strips_.OutputControls(z);
        const std::vector<QWidget*> extras = outputExtras(z);
        controls.insert(controls.end(), extras.begin(), extras.end());
        sections_.outputs[z] = rb.Section(outputName(z), controls);
    }
    // Each read again by itself, once the unit answers, for what a lost
    // write or an unanswered read left unknown.
    rb.Reader({sections_.controlWords}, [this] { readControlWords(); });
    for (int c = 0; c < 8; ++c)
        rb.Reader({sections_.inputs[c]}, [this, c] { readInput(c); });
    for (int z = 0; z < model_.zones; ++z)
        rb.Reader({sections_.outputs[z]}, [this, z] { readOutput(z); });
    makeMoreSections();
    // Values put back (a load part the unit refused whole): the automixer
    // meters follow their items again.
    rb.SetFollowers([this] { strips_.FollowAutoMixers(); });
    std::vector<QWidget*> mixer;
    for (const auto& row : ck_Crosspoint)
        for (TControlKnob* k : row)
            mixer.push_back(k);
    sections_.mixer = rb.Section(QStringLiteral("Mixer"), mixer);
    // The crosspoint reader is registered last, after the sections the model adds.
    rb.Reader({sections_.mixer}, [this] { GetCrosspointSetup(); });
}

void TTessaroPanel::AssignControlArrays() {
    // The arrays are filled while the controls are built; the tags tell each
    // control its index.
    for (int i = 0; i < 8; ++i)
        strips_.FollowAutoMixer(i);
}

// ---- layout ------------------------------------------------------------------

QWidget* TTessaroPanel::page(QWidget*& sheet, const char* name, const QString& caption) {
    sheet = new QWidget;
    sheet->setObjectName(QString::fromLatin1(name));
    PageControl1->addTab(sheet, caption);
    return sheet;
}

void TTessaroPanel::buildPages() {
    QVBoxLayout* v = nullptr;
    PageControl1 = TStripPanel::PageControl(this, &v);
    // Every tab caption shows beside the corner: its buttons take the width
    // of their text.
    QWidget* corner = BuildCorner();
    corner->layout()->setSpacing(2);
    for (QPushButton* b : {btn_SaveFile, btn_LoadFile})
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 14);
    PageControl1->setCornerWidget(corner, Qt::TopRightCorner);
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));
    // Analog and CobraNet inputs.
    for (int p = 0; p < 2; ++p) {
        // Pass 0 makes TabSheet1 with analog strips 0–3; pass 1 makes TabSheet2, captioned by the
        // model, with CobraNet strips 4–7.
        QWidget* sheet = page(p == 0 ? TabSheet1 : TabSheet2, p == 0 ? "TabSheet1" : "TabSheet2",
                              p == 0 ? QStringLiteral("Analog Inputs") : QString::fromLatin1(model_.cnInputsCaption));
        auto* h = new QHBoxLayout(sheet);
        // Wide strips shrink the side margins and the spacing from 2 to 1 so that four strips fit
        // across the page.
        h->setContentsMargins(model_.wideStrips ? 1 : 2, 2, model_.wideStrips ? 1 : 2, 2);
        h->setSpacing(model_.wideStrips ? 1 : 2);
        for (int n = 0; n < 4; ++n)
            h->addWidget(buildInputStrip(p * 4 + n));
    }
    // The mixer page is only created here; its contents are added elsewhere.
    page(TabSheet4, "TabSheet4", QStringLiteral("Mixer"));
}

QWidget* TTessaroPanel::buildInputStrip(int c) {
    // Analog strips (c below 4) carry the mic gain and phantom power groups; CobraNet strips do
    // not.
    const bool analog = c < 4;
    const QString n = QString::number(c + 1);
    auto* box = new QGroupBox(QStringLiteral("Input ") + QString::number(c % 4 + 1));
    // Analog boxes are named gb_In1..gb_In4; CobraNet boxes use the model's prefix numbered from
    // 1, so c = 6 gives suffix 3.
    box->setObjectName(analog ? QStringLiteral("gb_In") + n
                              : QString::fromLatin1(model_.cnStripName) + QString::number(c - 3));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(1, 2, 1, 2);
    v->setSpacing(2);
    if (analog) {
        // Until the unit is read, mic gain shows item 2 (0dB) and phantom power shows Off (item
        // 1).
        auto* mic = new TRadioGroup(QStringLiteral("Mic Input Gain"),
                                    {QStringLiteral("+40dB"), QStringLiteral("+25dB"), QStringLiteral("0dB")}, 2);
        mic->setObjectName(QStringLiteral("rg_MicGain") + n);
        mic->SetTag(c);
        mic->SetItemIndex(2);
        auto* pwr = new TRadioGroup(QStringLiteral("Phantom Power"), {QStringLiteral("On"), QStringLiteral("Off")}, 2);
        pwr->setObjectName(QStringLiteral("rg_Pwr") + n);
        pwr->SetTag(c);
        pwr->SetItemIndex(1);
        // The arrays are what the Analog I/O section, the handlers and CalculateInputControlValue
        // use to find these groups.
        rg_MicGain[c] = mic;
        rg_Pwr[c] = pwr;
        v->addWidget(mic);
        v->addWidget(pwr);
    }
    // Gain: meter with its scale, fader.
    mtr_InGain[c] = PanelKit::LevelMeter(QStringLiteral("mtr_InGain") + n, analog ? 160 : 240);
    fdr_InGain[c] = PanelKit::Fader(QStringLiteral("fdr_InGain") + n, c, analog ? 185 : 265);
    auto* gain = PanelKit::FaderWithMeter(QStringLiteral("Gain"), fdr_InGain[c], mtr_InGain[c], true);

    clk_InHighPassFreq[c] = TStripPanel::HighPassKnob(QStringLiteral("clk_InHighPassFreq") + n, c);
    cbtn_InHighPassBypass[c] = TStripPanel::BypassButton(QStringLiteral("cbtn_InHighPassBypass") + n, c);
    // The bypass stands under its knob; on narrow strips the shelves get a
    // row of their own, so that no text is cut.
    auto* hpl = new QVBoxLayout;
    hpl->addWidget(clk_InHighPassFreq[c], 0, Qt::AlignHCenter);
    hpl->addWidget(cbtn_InHighPassBypass[c], 0, Qt::AlignHCenter);
    hpl->addWidget(PanelKit::SmallLabel(QStringLiteral("Bypass")));
    auto* hp = PanelKit::Group(QStringLiteral("High Pass"), hpl);

    auto* eql = TStripPanel::Shelves(clk_InLowShelf[c], clk_InHighShelf[c], QStringLiteral("clk_InLowShelf") + n,
                                     QStringLiteral("clk_InHighShelf") + n, c);
    auto* eq = PanelKit::Group(QStringLiteral("Equalization"), eql);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    right->addWidget(hp);
    if (model_.wideStrips)
        right->addWidget(eq);
    right->addStretch(1);
    auto* mid = new QHBoxLayout;
    // Wide strips: the gain's scale and the shelves' two faces take the
    // whole width.
    mid->setSpacing(model_.wideStrips ? 0 : 2);
    // The gain scale keeps its full width; the high pass takes what is left.
    // The shelves side by side need both knob faces and the box's frame.
    const int column = 2 * clk_InLowShelf[c]->width() + 6;
    // On narrow strips the high pass is held to 58 pixels, and the equalisation box goes on its
    // own row below.
    hp->setMaximumWidth(model_.wideStrips ? column : 58);
    eq->setMaximumWidth(model_.wideStrips ? column : QWIDGETSIZE_MAX);
    eql->setSpacing(0);
    eql->setContentsMargins(0, 2, 0, 2);
    mid->addWidget(gain, 1);
    mid->addLayout(right);
    v->addLayout(mid);
    if (!model_.wideStrips)
        v->addWidget(eq);

    // The gain-reduction meter is a fixed 10×52 lime bar that turns yellow at 50 and red at 75.
    mtr_InReduction[c] = new TLevelMeter;
    mtr_InReduction[c]->setObjectName(QStringLiteral("mtr_InReduction") + n);
    mtr_InReduction[c]->setFixedSize(10, 52);
    mtr_InReduction[c]->SetBarColour(clLime);
    mtr_InReduction[c]->SetColourGradient(false);
    mtr_InReduction[c]->SetYellow(50);
    mtr_InReduction[c]->SetRed(75);
    mtr_InReduction[c]->SetLevel(0);
    // The reduction label is never shown, but it is created because strips_ is given it along with
    // the meters.
    lbl_InReduction[c] = new QLabel(QStringLiteral("0"));
    lbl_InReduction[c]->setObjectName(QStringLiteral("lbl_InReduction") + n);
    lbl_InReduction[c]->setVisible(false);
    // Until read, NOM send shows On (item 1) and the automixer mode shows Auto (item 0).
    rg_NOMSend[c] = new TRadioGroup(QStringLiteral("NOM Send"), {QStringLiteral("Off"), QStringLiteral("On")}, 2);
    rg_NOMSend[c]->setObjectName(QStringLiteral("rg_NOMSend") + n);
    rg_NOMSend[c]->SetTag(c);
    rg_NOMSend[c]->SetItemIndex(1);
    rg_AutoMixerMode[c] = new TRadioGroup(QStringLiteral("Mode"), {QStringLiteral("Auto"), QStringLiteral("Dir")}, 2);
    rg_AutoMixerMode[c]->setObjectName(QStringLiteral("rg_AutoMixerMode") + n);
    rg_AutoMixerMode[c]->SetTag(c);
    rg_AutoMixerMode[c]->SetItemIndex(0);
    // The meter's caption runs under both columns, leaving the radio groups
    // the width of their items.
    QGridLayout* am = strips_.AutoMixer(c);
    static_cast<QLabel*>(am->itemAtPosition(2, 0)->widget())->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    am->setColumnStretch(1, 1);
    v->addWidget(PanelKit::Group(QStringLiteral("Auto Mixer"), am));

    // Mute LEDs appear only on analog strips, and only for models that set inputMuteLeds.
    if (analog && model_.inputMuteLeds)
        v->addWidget(TStripPanel::MuteLed(led_InMute[c], QStringLiteral("led_InMute") + n));
    v->addStretch(1);
    return box;
}

// Row 0 holds the eight input headings and the Sine button in column 9. Each zone then gets a row:
// its name in column 0, nine knobs in columns 1–9 (eight inputs plus the sine), and an optional
// right-hand label in column 10.
QGridLayout* TTessaroPanel::buildMixerGrid(const QStringList& rows, const QStringList& rightLabels) {
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(0);
    g->setVerticalSpacing(0);
    const char* heads[] = {"In 1", "In 2", "In 3", "In 4", "CI 1", "CI 2", "CI 3", "CI 4"};
    for (int i = 0; i < 8; ++i)
        g->addWidget(PanelKit::SmallLabel(QString::fromLatin1(heads[i])), 0, i + 1);
    btnSine = new QPushButton(QStringLiteral("Sine"));
    btnSine->setObjectName(QStringLiteral("btnSine"));
    btnSine->setToolTip(QStringLiteral("Sine Wave Test Tone parameter setup"));
    btnSine->setFixedWidth(46);
    connect(btnSine, &QPushButton::clicked, this, &TTessaroPanel::btnSineClick);
    g->addWidget(btnSine, 0, 9, Qt::AlignHCenter);
    // There is one colour per zone, so at most four zones can be drawn.
    const VclColor colours[4] = {clRed, clGreen, clYellow, clAqua};
    for (int z = 0; z < model_.zones; ++z) {
        g->addWidget(new QLabel(rows.value(z)), z + 1, 0);
        for (int i = 0; i < 9; ++i) {
            auto* k = new TControlKnob;
            // The name is "ck" plus the two-digit input and the two-digit zone; input 3 in zone 2
            // gives "ck0302", which the crosspoint binding parses back.
            k->setObjectName(QStringLiteral("ck%1%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(z + 1, 2, 10, QLatin1Char('0')));
            // Each crosspoint runs from -100 to 0 and starts at 0.
            k->SetMax(0);
            k->SetMin(-100);
            k->SetKnobPosition(0);
            k->SetKnobColor(colours[z]);
            g->addWidget(TStripPanel::CrosspointCell(k), z + 1, i + 1);
            // The knobs are indexed [input][zone]; only zones below model_.zones are filled.
            ck_Crosspoint[i][z] = k;
        }
        // RIGHTLABELS may be shorter than the zone count; rows without a label get none.
        if (z < rightLabels.size())
            g->addWidget(new QLabel(rightLabels[z]), z + 1, 10);
    }
    return g;
}

QGroupBox* TTessaroPanel::buildParametric(int z) {
    const QString n = QString::number(z + 1);
    auto* g = PanelKit::Group(QStringLiteral("Parametric"), strips_.Parametric(z, QString::fromLatin1(model_.outKnobPrefix), n));
    g->setObjectName(QStringLiteral("gb_Parametric") + n);
    return g;
}

QGroupBox* TTessaroPanel::buildLimiter(int z) {
    const QString n = QString::number(z + 1);
    QGridLayout* ll = strips_.LimiterKnobs(z, QString::fromLatin1(model_.outKnobPrefix), n);
    mtr_OutReduction[z] = new TLevelMeter;
    mtr_OutReduction[z]->setObjectName(QStringLiteral("mtr_OutReduction") + n);
    mtr_OutReduction[z]->setFixedSize(10, 60);
    mtr_OutReduction[z]->SetBarColour(clRed);
    mtr_OutReduction[z]->SetBackground(clMaroon);
    mtr_OutReduction[z]->SetBarHeight(2);
    mtr_OutReduction[z]->SetLevel(0);
    // The model supplies the bypass button's name prefix, with the zone number added.
    cbtn_OutLimitBypass[z] = TStripPanel::BypassButton(QString::fromLatin1(model_.limiterBypass) + n, z, false);
    auto* lr = new QVBoxLayout;
    lr->addWidget(mtr_OutReduction[z], 0, Qt::AlignHCenter);
    lr->addWidget(PanelKit::SmallLabel(QStringLiteral("Attenuation")));
    lr->addWidget(cbtn_OutLimitBypass[z], 0, Qt::AlignHCenter);
    lr->addWidget(PanelKit::SmallLabel(QStringLiteral("Bypass")));
    lr->addStretch(1);
    // The meter and bypass column sits in grid column 1 and spans the three knob rows.
    ll->addLayout(lr, 0, 1, 3, 1);
    auto* g = PanelKit::Group(QStringLiteral("Limiter"), ll);
    g->setObjectName(QStringLiteral("gb_Limiter") + n);
    return g;
}

void TTessaroPanel::buildBoost(int k, const QString& caption, int columns) {
    // K is 0 or 1 for the two outputs; item 0 (0 dB) is shown until read.
    rg_OutBoost[k] = new TRadioGroup(caption, {QStringLiteral("0 dB"), QStringLiteral("+10dB")}, columns);
    rg_OutBoost[k]->setObjectName(QStringLiteral("rg_OutBoost") + QString::number(k + 1));
    rg_OutBoost[k]->SetTag(k);
    rg_OutBoost[k]->SetItemIndex(0);
}

// ---- reading the unit --------------------------------------------------------

void TTessaroPanel::applyDemoValues() {
    // Demo mode shows the same defaults the strips were built with, and dashes where the versions
    // would be.
    lbl_ProcessorVer->setText(QStringLiteral("V--.--"));
    lbl_CobraNetVer->setText(QStringLiteral("V--.--"));
    for (int i = 0; i < 4; ++i) {
        rg_MicGain[i]->SetItemIndex(2);
        rg_Pwr[i]->SetItemIndex(1);
    }
    for (TRadioGroup* r : rg_OutBoost)
        r->SetItemIndex(0);
    strips_.ShowDemoValues();
}

void TTessaroPanel::GetCurrentSettings() {
    TReadBack& rb = ReadBack();
    // Every path closes the read-back with End, including demo mode and a panel with no unit.
    rb.Begin();
    if (DemoMode) {
        applyDemoValues();
        TStripPanel::ShowCrosspointsOff(ck_Crosspoint);
        rb.End();
        return;
    }
    // 1. Versions, 2. analog configuration, 3. input channels, 4. outputs,
    // what the model adds, the crosspoints.
    if (!Terminated() && unit())
        rb.ReadAll();
    rb.End();
}

void TTessaroPanel::readVersions() {
    TReadBack& rb = ReadBack();
    int32_t v[4] = {0, 0, 0, 0};
    // %1 in the text receives the error status. Sections are filled only when the read succeeds,
    // so a failed read leaves the previous display untouched.
    if (unit() && rb.Ok(unit()->GetVersionData(v), QStringLiteral("errorStatus:%1 in GetCurrentSettings\nVersion Data")))
        rb.Fill(sections_.versions, [&] {
            TStripPanel::ShowVersions(lbl_ProcessorVer, lbl_CobraNetVer, v, QStringLiteral("V"));
        });
}

void TTessaroPanel::readControlWords() {
    TReadBack& rb = ReadBack();
    // Words 0–3 are the analog inputs and words 4–5 the two outputs.
    int32_t w[6] = {};
    if (unit() &&
        rb.Ok(unit()->GetInputControlData(w), QStringLiteral("errorStatus:%1 in GetCurrentSettings\nAnalog Config Data")))
        rb.Fill(sections_.controlWords, [&] {
            const ControlWordBits composed = composedBits();
            for (int i = 0; i < 4; ++i) {
                // Code 6 has no item: none is shown, and it is kept and named.
                const int mic = w[i] & 6;
                // Bits 1–2 give the mic code, mapped 4→+40dB, 2→+25dB, 0→0dB and 6→no item. For
                // example, word 5 gives mic 4, so item 0, and bit 0 set selects phantom item 1
                // (Off).
                PanelKit::SetRadio(rg_MicGain[i], mic == 4 ? 0 : mic == 2 ? 1 : mic == 0 ? 2 : 3);
                if (mic == 6)
                    TReadBack::AtEnd(rg_MicGain[i]);
                PanelKit::SetRadio(rg_Pwr[i], w[i] & 1);
                // Bits outside what composedBits says the panel writes are kept, so
                // CalculateInputControlValue can send them back unchanged.
                inputKept_[i] = static_cast<int32_t>(static_cast<uint32_t>(w[i]) & ~composed.input);
            }
            for (int k = 0; k < 2; ++k) {
                // Bit 256 set shows 0 dB; clear shows +10dB.
                PanelKit::SetRadio(rg_OutBoost[k], (w[4 + k] & 256) ? 0 : 1);
                outputKept_[k] = static_cast<int32_t>(static_cast<uint32_t>(w[4 + k]) & ~composed.output);
            }
            // The model's own fields are taken from the same six words.
            applyControlWords(w);
        });
}

void TTessaroPanel::readInput(int c) {
    TReadBack& rb = ReadBack();
    // Each input channel reads as eleven words, decoded by the strips.
    int32_t w[11] = {};
    if (unit() && rb.Ok(unit()->GetInputChannelData(w, c),
                        QStringLiteral("errorStatus:%1 in GetCurrentSettings.\nInput Channel Data")))
        rb.Fill(sections_.inputs[c], [&] { strips_.ShowInputWords(c, w); });
}

void TTessaroPanel::readOutput(int z) {
    TReadBack& rb = ReadBack();
    // Output words go through readOutputWords, so the model chooses how a zone is read;
    // applyOutputWords then handles the fields that are the model's own.
    int32_t w[17] = {};
    if (unit() &&
        rb.Ok(readOutputWords(w, z), QStringLiteral("errorStatus:%1 in GetCurrentSettings.\nOutput Channel Data")))
        rb.Fill(sections_.outputs[z], [&] {
            strips_.ShowOutputWords(z, w);
            applyOutputWords(w, z);
        });
}

void TTessaroPanel::GetCrosspointSetup() {
    TReadBack& rb = ReadBack();
    // Nine words per zone (eight inputs plus the sine) for up to four zones; they are used only
    // after a successful read.
    int32_t w[36];
    if (unit() && rb.Ok(unit()->GetCrosspointData(w), QStringLiteral("SNMP status:%1 - CrosspointData in GetCrosspointSetup")))
        rb.Fill(sections_.mixer, [&] { SetMixerControlData(w); });
}

int TTessaroPanel::CalculateInputControlValue(int input) const {
    // Only the four analog inputs have a control word; any other index gives 0.
    if (input < 0 || input > 3)
        return 0;
    // The word goes whole: what the user did not move as the unit holds it,
    // a mic code no item names (6) included.
    static const int micCodes[4] = {4, 2, 0, 6};
    // Example: item 1 (+25dB) gives code 2, and Off adds bit 0, making 3, which is then ORed with
    // the kept bits.
    const int mic = PanelKit::Value(rg_MicGain[input]);
    int w = mic >= 0 && mic < 4 ? micCodes[mic] : 0;   // no choice: the lowest gain
    if (PanelKit::Value(rg_Pwr[input]) != 0)
        w |= 1;
    return w | inputKept_[input];
}

// ---- handlers ----------------------------------------------------------------
// One table entry per family of like controls: the index limit, the text
// when a control's Tag is out of range, what the panel itself does, and the
// device operation.

void TTessaroPanel::bindSharedHandlers() {
    // Inputs' control words.
    BindAll<TRadioGroup>(rg_MicGain, &TRadioGroup::Click,
                         {4, "Error in InputControlClick.", {},
                          [this](int i, TRadioGroup*) { return unit()->SetInputControl(i, CalculateInputControlValue(i)); }});
    // Phantom power writes the same whole input word as mic gain, so each click sends both fields.
    BindAll<TRadioGroup>(rg_Pwr, &TRadioGroup::Click,
                         {4, "Error in InputControlClick.", {},
                          [this](int i, TRadioGroup*) { return unit()->SetInputControl(i, CalculateInputControlValue(i)); }});
    strips_.BindHandlers();
    // Names are given after binding; they label controls in read-back and load messages.
    nameControls();
    // Crosspoints: "ckIIZZ", mixer input and output from the name.
    for (auto& row : ck_Crosspoint)
        for (TControlKnob* k : row)
            if (k)
                strips_.BindCrosspoint(k, &TControlKnob::OnUpdate, 9, model_.zones);
    BindAll<TRadioGroup>(rg_OutBoost, &TRadioGroup::Click,
                         {2, "Error in OutputBoostClick.", {}, [this](int k, TRadioGroup*) {
                              // A boost click sends the whole output word, kept bits included.
                              return unit()->SetOutputControl(k, CalculateOutputControlValue(k));
                          }});
}

void TTessaroPanel::nameControls() {
    // "Analog I/O input 2 phantom power", "Mixer CI 3 to Zone 2".
    for (int i = 0; i < 4; ++i) {
        PanelKit::SetName(rg_MicGain[i], QStringLiteral("input %1 mic gain").arg(i + 1));
        PanelKit::SetName(rg_Pwr[i], QStringLiteral("input %1 phantom power").arg(i + 1));
    }
    for (int k = 0; k < 2; ++k)
        PanelKit::SetName(rg_OutBoost[k], QStringLiteral("output %1 boost").arg(k + 1));
    // The ninth heading names the sine row, so its knob reads "Sine to <zone>".
    static const char* const heads[9] = {"In 1", "In 2", "In 3", "In 4", "CI 1", "CI 2", "CI 3", "CI 4", "Sine"};
    for (int z = 0; z < model_.zones; ++z)
        for (int i = 0; i < 9; ++i)
            PanelKit::SetName(ck_Crosspoint[i][z], QString::fromLatin1(heads[i]) + QStringLiteral(" to ") + outputName(z));
}

void TTessaroPanel::btnSineClick() {
    // Paused between two cycles, so no poll runs while the dialog talks to the unit.
    PausedThreads paused = PauseThreads();
    TToneForm::Options o;
    o.caption = QStringLiteral("Sine Wave Generator");
    o.failureText = QStringLiteral("SNMP update failed");
    // A demo panel's dialog sends nothing (0.0.0.0 is the local host here)
    // and opens at its design values, as after a failed read.
    o.demo = DemoMode != 0 || Terminated();
    QPointer<TTessaroPanel> self(this);
    // The status text goes through a guarded pointer, so a message after the panel is gone is
    // dropped.
    o.status = [self](const QString& t) {
        if (self)
            self->SetPanel2(t);
    };
    // The dialog gets unit() as it stands, which may be null.
    TToneForm tone(this, unit(), o);
    tone.exec();
}

// ---- settings records --------------------------------------------------------

void TTessaroPanel::SetInputControlData(TInputChannelData* rec, int c) { strips_.SetInput(c, *rec); }

void TTessaroPanel::SetOutputControlData(TOutputChannelData* rec, int z) {
    strips_.SetOutput(z, *rec);
    // The model's extra output fields are shown after the shared strip fields.
    showOutputExtras(rec, z);
}

void TTessaroPanel::SetNonDSPControlData(const TNonDSPIOData* rec) {
    for (int i = 0; i < 4; ++i) {
        // The stored gain is truncated toward zero to pick an item; 2.9, for example, selects item
        // 2 (0dB).
        PanelKit::SetRadio(rg_MicGain[i], static_cast<int>(std::trunc(rec->MicGain[i])));
        PanelKit::SetRadio(rg_Pwr[i], rec->PhantomPower[i]);
    }
    for (int k = 0; k < 2; ++k)
        PanelKit::SetRadio(rg_OutBoost[k], rec->OutputBoost[k]);
}

// Word z*9+i belongs to input i in zone z; input 3 of zone 2 is w[11]. Each word is shown on the
// -100..0 scale.
void TTessaroPanel::SetMixerControlData(const int32_t* w) {
    for (int z = 0; z < model_.zones; ++z)
        for (int i = 0; i < 9; ++i)
            PanelKit::SetKnob(ck_Crosspoint[i][z], StripWords::CrosspointDb(w[z * 9 + i], {-100.0, 0.0}));
}

void TTessaroPanel::GetInputControlData(TInputChannelData* rec, int c) const { strips_.GetInput(c, rec); }

void TTessaroPanel::GetOutputControlData(TOutputChannelData* rec, int z) { strips_.GetOutput(z, rec); }

void TTessaroPanel::GetNonDSPControlData(TNonDSPIOData* rec) const {
    for (int i = 0; i < 4; ++i) {
        // Radio indexes are stored as they are, the same form that SetNonDSPControlData reads
        // back.
        rec->MicGain[i] = PanelKit::Value(rg_MicGain[i]);
        rec->PhantomPower[i] = PanelKit::Value(rg_Pwr[i]);
    }
    for (int k = 0; k < 2; ++k)
        rec->OutputBoost[k] = PanelKit::Value(rg_OutBoost[k]);
}

// ---- settings files ----------------------------------------------------------

std::optional<QByteArray> TTessaroPanel::settingsFile(TessaroFile::Section* failed) {
    using TessaroFile::Section;
    const TTessaroFileModel& m = model_.file;
    std::string version;
    if (!fileVersion(&version)) {
        *failed = Section::Header;
        return std::nullopt;
    }
    TTessaroSettings s;
    for (int c = 0; c < 8; ++c)
        GetInputControlData(&s.inputs[c], c);
    s.outputs.resize(m.zones);
    for (int z = 0; z < m.zones; ++z)
        GetOutputControlData(&s.outputs[z], z);
    GetNonDSPControlData(&s.nonDsp);
    // The crosspoint block is zero-filled to the model's size before it is written.
    s.crosspoints.assign(m.Crosspoints(), 0);
    if (DemoMode) {
        for (int z = 0; z < m.zones; ++z)
            for (int i = 0; i < 9; ++i) {
                // A demo panel saves what its knobs show, since there is no unit to read.
                s.crosspoints[z * 9 + i] = StripRecords::DemoCrosspointWord(ck_Crosspoint[i][z]->GetKnobPosition());
            }
    } else if (!unit() || unit()->GetCrosspointData(s.crosspoints.data()) != 0) {
        *failed = Section::Crosspoints;
        return std::nullopt;
    }
    return TessaroFile::Encode(m, version, s);
}

// The lambdas hold this panel and a reference to model_.file, so the flow must not outlive the
// panel.
PanelFiles::Flow TTessaroPanel::fileFlow() {
    using TessaroFile::Section;
    const TTessaroFileModel& m = model_.file;
    PanelFiles::Flow f;
    f.family = f.saveName = QStringLiteral("Tessaro");
    f.size = m.Size();
    // Saving depends on each part having been read: every input section, the output sections up to
    // model_.zones, and the control words.
    f.sections = TStripPanel::FileSections(
        [this] { return TReadBack::AllRead({sections_.inputs.begin(), sections_.inputs.end()}); },
        [this] {
            return TReadBack::AllRead({sections_.outputs.begin(), sections_.outputs.begin() + model_.zones});
        },
        [this] { return sections_.controlWords->Read(); });
    f.gather = [this] {
        // Header is only the starting value; settingsFile replaces it when another section fails.
        Section failed = Section::Header;
        PanelFiles::Gathered g;
        g.bytes = settingsFile(&failed);
        g.failed = static_cast<int>(failed);
        return g;
    };
    f.check = [&m](const QByteArray& bytes) {
        return PanelFiles::Checked([&] {
            const TessaroFile::Decoded d = TessaroFile::Decode(m, bytes);
            // A successful decode gives no number; a failed one gives the failing section as an
            // int.
            return d.settings ? std::nullopt : std::optional<int>(static_cast<int>(d.failed));
        });
    };
    f.fieldName = [&m](std::size_t off) { return TessaroFile::FieldAt(m, off); };
    f.loadRefused = [&m](const QByteArray& file) { return TessaroFile::LoadErrorText(TessaroFile::Decode(m, file).failed); };
    // The file is decoded again here rather than trusting the earlier check, so nothing is shown
    // or sent from bytes that fail.
    f.apply = [this, &m](const QByteArray& file) -> std::optional<QString> {
        // Everything is checked before anything is shown or sent.
        TessaroFile::Decoded d = TessaroFile::Decode(m, file);
        if (!d.settings)
            return TessaroFile::LoadErrorText(d.failed);
        return applySettings(*d.settings);
    };
    // Returns true only when the user picks a file, so the save continues. The default choice
    // saves the unit's preset instead, and any other choice stops.
    f.beforeSave = [this] {
        int choice = 0;
        {
            // The selector is scoped so its dialog is gone before any preset warning appears.
            TLoadSaveSel sel(this, DemoMode != 0, QString::fromLatin1(model_.loadSaveSel));
            choice = sel.exec();
        }
        if (choice == TLoadSaveSel::kDefault) {
            if (!unit() || unit()->SavePreset() != 0)
                WarningMsg(QStringLiteral("Unable to save Preset"));
            else
                SetPanel2(QString());
        }
        return choice == TLoadSaveSel::kFile;
    };
    return f;
}

// Save and load share one flow definition; only the direction differs.
void TTessaroPanel::btn_SaveFileClick() { PanelFiles::Save(this, fileFlow()); }

std::optional<QString> TTessaroPanel::applySettings(TTessaroSettings& s) {
    // Part by part, in file order: a part counts as loaded once the unit
    // took all of it; the first it did not take ends the load and is named
    // with what was and was not loaded.
    using TessaroFile::Section;
    PanelFiles::LoadSteps steps(this);
    std::optional<Section> failed;
    // Only the first section that fails is kept; a later failure does not change the message.
    auto part = [&failed](Section sec, bool ok) {
        if (!ok && !failed)
            failed = sec;
    };
    for (int c = 0; c < 8; ++c)
        part(Section::Inputs,
             strips_.LoadInput(steps, sections_.inputs[c]->Name(), {sections_.inputs[c]}, c, s.inputs[c]));
    for (int z = 0; z < model_.zones; ++z) {
        // REC is held by reference in both lambdas, which run within this call.
        TOutputChannelData& rec = s.outputs[z];
        part(Section::Outputs,
             strips_.LoadOutput(steps, sections_.outputs[z]->Name(), {sections_.outputs[z]}, z, rec,
                                [this, &rec, z] { showOutputExtras(&rec, z); },
                                [this, &rec, z] { return sendOutput(rec, z); }));
    }
    // Control words are shown first and then sent as four input words and two output words, using
    // the values just shown.
    part(Section::NonDsp, steps.Step(sections_.controlWords->Name(), {sections_.controlWords},
                                     [this, &s] { SetNonDSPControlData(&s.nonDsp); },
                                     [this] {
                                         // Without a device this part fails with kNotConnected
                                         // before any write.
                                         if (!unit())
                                             return kNotConnected;
                                         // Six SETs: one refused after another was
                                         // taken leaves the part read again, never
                                         // put back.
                                         std::vector<std::function<int()>> words;
                                         for (int i = 0; i < 4; ++i)
                                             words.push_back([this, i] {
                                                 return unit()->SetInputControl(i, CalculateInputControlValue(i));
                                             });
                                         for (int k = 0; k < 2; ++k)
                                             words.push_back([this, k] {
                                                 return unit()->SetOutputControl(k, CalculateOutputControlValue(k));
                                             });
                                         // InTurn runs the six writes in order and gives one
                                         // status for them.
                                         return PanelFiles::InTurn(words);
                                     }));
    part(Section::Crosspoints, steps.Step(sections_.mixer->Name(), {sections_.mixer},
                                          [this, &s] { SetMixerControlData(s.crosspoints.data()); },
                                          [this, &s] {
                                              // All crosspoints go in a single write of the
                                              // decoded block; with no device the part fails with
                                              // kNotConnected.
                                              return unit() ? unit()->SetCrosspointData(s.crosspoints.data())
                                                            : kNotConnected;
                                          }));
    // No failed section means everything loaded, and there is nothing to report.
    if (!failed)
        return std::nullopt;
    // The text names the first failed section; Outcome adds what was and was not loaded.
    return steps.Outcome(TessaroFile::LoadErrorText(*failed));
}

void TTessaroPanel::btn_LoadFileClick() { PanelFiles::Load(this, fileFlow()); }
