// The Sollux form's pages: the input and output strips, the mixer and the
// Remote Setup page.
#include "SolluxCtl.h"
#include "SolluxCtlParts.h"

#include "Solluxdevice.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

using namespace SolluxCtlParts;

namespace {

using PanelKit::Knob;

// Maps a target Tag from the Remote Setup page to the radio button's object name, in four ranges.
// Tags 1-2 keep their number (rb_InLocal1), 3-18 drop two (tag 3 gives rb_InCN1), 19-20 drop
// eighteen (rb_OutLocal1), and anything above 20 drops twenty (tag 22 gives rb_OutCN2). The tests
// run in order, so each `if` only has to check the upper bound of its range.
QString targetName(int tag) {
    if (tag <= 2)
        return QStringLiteral("rb_InLocal%1").arg(tag);
    if (tag <= 18)
        return QStringLiteral("rb_InCN%1").arg(tag - 2);
    if (tag <= 20)
        return QStringLiteral("rb_OutLocal%1").arg(tag - 18);
    return QStringLiteral("rb_OutCN%1").arg(tag - 20);
}

}  // namespace

// ---- layout ------------------------------------------------------------------

void TSolluxCtlForm::buildUi() {
    // Filled in by PageControl. The bottom row and the status bar are appended to it only after
    // every page exists, so they sit below the tabs.
    QVBoxLayout* v = nullptr;
    PageControl1 = TStripPanel::PageControl(this, &v);
    // The corner is built before any page but placed only in the bottom row at the end.
    QWidget* corner = BuildCorner();
    btn_SaveFile->setObjectName(QStringLiteral("btnSaveFile"));
    btn_LoadFile->setObjectName(QStringLiteral("btnLoadFile"));
    cb_MetersEnabled->setObjectName(QStringLiteral("cbMetersEnabled"));

    // Creates a sheet, stores it through the reference into the given TabSheet member, and adds it
    // as the next tab. It returns the sheet's row layout for the strips. Tabs appear in call
    // order, not member order, so TabSheet7 (Analog Outputs) comes after the Mixer and before
    // TabSheet5.
    auto page = [this](QWidget*& sheet, const char* name, const QString& caption) {
        sheet = new QWidget;
        sheet->setObjectName(QString::fromLatin1(name));
        PageControl1->addTab(sheet, caption);
        auto* h = new QHBoxLayout(sheet);
        h->setContentsMargins(2, 4, 2, 4);
        h->setSpacing(1);
        return h;
    };
    QHBoxLayout* h = page(TabSheet1, "TabSheet1", QStringLiteral("Analog Inputs"));
    h->addWidget(buildInputStrip(0));
    h->addWidget(buildInputStrip(1));
    h->addStretch(1);
    h = page(TabSheet2, "TabSheet2", QStringLiteral("CobraNet Inputs 1-8"));
    // Strips 2-9 are CobraNet inputs 1-8. buildInputStrip numbers their captions s-1.
    for (int s = 2; s < 10; ++s)
        h->addWidget(buildInputStrip(s));
    h = page(TabSheet3, "TabSheet3", QStringLiteral("CobraNet Inputs 9-16"));
    for (int s = 10; s < 18; ++s)
        h->addWidget(buildInputStrip(s));
    h = page(TabSheet4, "TabSheet4", QStringLiteral("Mixer"));
    h->addWidget(buildMixerPage());
    h = page(TabSheet7, "TabSheet7", QStringLiteral("Analog Outputs"));
    h->addWidget(buildOutputStrip(0));
    h->addWidget(buildOutputStrip(1));
    h->addStretch(1);
    h = page(TabSheet5, "TabSheet5", QStringLiteral("CobraNet Outputs"));
    // Output strips 2-5 are the four CobraNet outputs, captioned o-1.
    for (int o = 2; o < 6; ++o)
        h->addWidget(buildOutputStrip(o));
    h = page(TabSheet6, "TabSheet6", QStringLiteral("Remote Setup"));
    h->addWidget(buildRemotePage());
    // Meters Enabled, Save and Load sit at the bottom, above the status bar.
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 2, 4, 2);
    bottom->addStretch(1);
    bottom->addWidget(corner);
    v->addLayout(bottom);
    v->addWidget(BuildStatusBar());
    StatusPanel0->setText(QStringLiteral("Demo Mode"));
    // The pages are laid out for this fixed size. Eight input strips share one page, so the strips
    // depend on their thin margins.
    setFixedSize(1002, 662);
}

// Strip index s runs 0-17. Object names use s+1 throughout, but captions restart for CobraNet
// strips: s=2 is captioned "Input 1" in gbCNIn1, while its fader is still fdrInGain3. Only strips
// 0 and 1 get the gain, line and phantom groups.
QWidget* TSolluxCtlForm::buildInputStrip(int s) {
    const bool analog = s < 2;
    const QString n = QString::number(s + 1);
    auto* box = new QGroupBox(QStringLiteral("Input ") + QString::number(analog ? s + 1 : s - 1));
    box->setObjectName(analog ? QStringLiteral("gbIn") + n : QStringLiteral("gbCNIn") + QString::number(s - 1));
    auto* outer = new QHBoxLayout(box);
    outer->setContentsMargins(1, 2, 1, 2);
    outer->setSpacing(4);
    if (analog) {
        auto* col = new QVBoxLayout;
        // The item order is the index into kMicCodes that AudioGainWord uses. Item 0 "+40dB" sends
        // code 0x00, and item 5 "+12dB" sends 0x35. Reordering the items changes what each click
        // writes.
        rgMicGain[s] = PanelKit::Radio(QStringLiteral("rgMicGain") + n, s, QStringLiteral("Mic Input Gain"),
                                       {QStringLiteral("+40dB"), QStringLiteral("+35dB"), QStringLiteral("+30dB"),
                                        QStringLiteral("+25dB"), QStringLiteral("+20dB"), QStringLiteral("+12dB")},
                                       2, -1);
        // Indexes kLineCodes the same way: "0dB" is 0x0F and "-12dB" is 0x3F. Line wins over mic
        // when both groups hold an item.
        rgLineGain[s] = PanelKit::Radio(QStringLiteral("rgLineGain") + n, s, QStringLiteral("Line Input Gain"),
                                        {QStringLiteral("0dB"), QStringLiteral("-6dB"), QStringLiteral("-12dB")}, 1, -1);
        // Item 0 "On" is the one that sets the phantom bit (0x10000 shifted by the input number)
        // in the gain word.
        rgPwr[s] = PanelKit::Radio(QStringLiteral("rgPwr") + n, s, QStringLiteral("Phantom Power"),
                                   {QStringLiteral("On"), QStringLiteral("Off")}, 1, -1);
        col->addWidget(rgMicGain[s]);
        col->addWidget(rgLineGain[s]);
        col->addWidget(rgPwr[s]);
        col->addStretch(1);
        outer->addLayout(col);
    }
    auto* v = new QVBoxLayout;
    v->setSpacing(2);
    outer->addLayout(v);
    // Short enough that the fader's value box shows under it on a full strip.
    mtrInGain[s] = PanelKit::LevelMeter(QStringLiteral("mtrInGain") + n, 205, 1);
    // Taller than the meter beside it (230 against 205).
    fdrInGain[s] = PanelKit::Fader(QStringLiteral("fdrInGain") + n, s, 230);
    fdrInGain[s]->SetFaderPosition(-1);
    v->addWidget(PanelKit::FaderWithMeter(QStringLiteral("Gain"), fdrInGain[s], mtrInGain[s], true));

    clk_InHighPassFreq[s] = TStripPanel::HighPassKnob(QStringLiteral("clk_InHighPassFreq") + n, s);
    cbtn_InHighPassBypass[s] = TStripPanel::BypassButton(QStringLiteral("cbtn_InHighPassBypass") + n, s);
    cbtn_InHighPassBypass[s]->setToolTip(QStringLiteral("High Cut Bypass for channel 1"));
    auto* hpl = new QHBoxLayout;
    hpl->addWidget(clk_InHighPassFreq[s]);
    auto* byp = new QVBoxLayout;
    byp->addWidget(cbtn_InHighPassBypass[s], 0, Qt::AlignHCenter);
    byp->addWidget(PanelKit::SmallLabel(QStringLiteral("Bypass")));
    hpl->addLayout(byp);
    v->addWidget(PanelKit::Group(QStringLiteral("High Pass"), hpl));

    auto* eql = TStripPanel::Shelves(clkInLowShelf[s], clkInHighShelf[s], QStringLiteral("clkInLowShelf") + n,
                                     QStringLiteral("clkInHighShelf") + n, s);
    v->addWidget(PanelKit::Group(QStringLiteral("Equalization"), eql));

    // The reduction meter has a hidden numeric label beside it.
    mtrInReduction[s] = PanelKit::ReductionMeter(QStringLiteral("mtrInReduction") + n, 10, 60, clLime, 50, 75);
    lbl_InReduction[s] = new QLabel(QStringLiteral("0"));
    lbl_InReduction[s]->setObjectName(QStringLiteral("lbl_InReduction") + n);
    lbl_InReduction[s]->setVisible(false);
    rgNOMSend[s] = PanelKit::Radio(QStringLiteral("rgNOMSend") + n, s, QStringLiteral("NOM Send"),
                                   {QStringLiteral("Off"), QStringLiteral("On")}, 2, 1);
    rgAutoMixerMode[s] = PanelKit::Radio(QStringLiteral("rgAutoMixerMode") + n, s, QStringLiteral("Mode"),
                                         {QStringLiteral("Auto"), QStringLiteral("Dir")}, 2, 0);
    // The NOM Send and Mode groups are created just before the Auto Mixer grid is requested for
    // this strip.
    QGridLayout* am = strips_.AutoMixer(s);
    v->addWidget(PanelKit::Group(QStringLiteral("Auto Mixer"), am));
    // Eight strips share a page: thin margins leave "Auto" whole.
    am->setContentsMargins(1, 2, 1, 2);
    am->setHorizontalSpacing(1);
    v->addStretch(1);
    return box;
}

// Output index o runs 0-5. As with inputs, names use o+1 but CobraNet captions use o-1, so o=2 is
// "Output 1" in gbCNOut1 with controls suffixed 3.
QWidget* TSolluxCtlForm::buildOutputStrip(int o) {
    const bool analog = o < 2;
    const QString n = QString::number(o + 1);
    auto* box = new QGroupBox(QStringLiteral("Output ") + QString::number(analog ? o + 1 : o - 1));
    box->setObjectName(analog ? QStringLiteral("gbOut") + n : QStringLiteral("gbCNOut") + QString::number(o - 1));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(3, 2, 3, 2);
    v->setSpacing(2);

    // Band 1 of the CobraNet outputs shows plain numbers.
    QGridLayout* pl = strips_.Parametric(o, QStringLiteral("cklOut"), n, {analog, true});
    auto* top = new QHBoxLayout;
    top->addWidget(PanelKit::Group(QStringLiteral("Parametric"), pl));

    // The limiter knobs come back as a grid. The meter, bypass and label column is added to it at
    // column 1, spanning three rows beside the knobs.
    QGridLayout* ll = strips_.LimiterKnobs(o, QStringLiteral("cklOut"), n);
    mtrOutReduction[o] = PanelKit::ReductionMeter(QStringLiteral("mtrOutReduction") + n, 10, 90, clRed, 50, 75);
    mtrOutReduction[o]->SetBarHeight(2);
    cbtnOutLimiterBypass[o] = TStripPanel::BypassButton(QStringLiteral("cbtnOutLimiterBypass") + n, o);
    auto* lr = new QVBoxLayout;
    lr->addWidget(mtrOutReduction[o], 0, Qt::AlignHCenter);
    lr->addWidget(cbtnOutLimiterBypass[o], 0, Qt::AlignHCenter);
    lr->addWidget(PanelKit::SmallLabel(QStringLiteral("Bypass")));
    lr->addStretch(1);
    ll->addLayout(lr, 0, 1, 3, 1);
    top->addWidget(PanelKit::Group(QStringLiteral("Limiter"), ll));
    v->addLayout(top);

    mtrOutGain[o] = PanelKit::LevelMeter(QStringLiteral("mtrOutGain") + n, 200, 1);
    fdrOutGain[o] = PanelKit::Fader(QStringLiteral("fdrOutGain") + n, o, 225);
    fdrOutGain[o]->SetFaderPosition(-1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(PanelKit::FaderWithMeter(QStringLiteral("Gain"), fdrOutGain[o], mtrOutGain[o], true));
    if (analog) {
        // Analog outputs only. Item 0 "0 dB" is the one that sets the boost bit in the gain word:
        // 0x40 for output 1, 0x4000 for output 2.
        rgOutBoost[o] = PanelKit::Radio(QStringLiteral("rgOutBoost") + n, o, QStringLiteral("Boost"),
                                        {QStringLiteral("0 dB"), QStringLiteral("+10dB")}, 1, -1);
        bottom->addWidget(rgOutBoost[o], 0, Qt::AlignTop);
    }
    bottom->addStretch(1);
    v->addLayout(bottom);
    v->addStretch(1);
    return box;
}

// Row 0 holds the 18 input headings, and column 0 the six output headings. Knobs fill rows 1-6 and
// columns 1-18, so each cell is offset by one from its indices.
QWidget* TSolluxCtlForm::buildMixerPage() {
    auto* w = new QWidget;
    auto* outer = new QVBoxLayout(w);
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("GridPanel1"));
    auto* g = new QGridLayout(grid);
    g->setHorizontalSpacing(0);
    g->setVerticalSpacing(0);
    for (int i = 0; i < 18; ++i) {
        const QString head = i < 2 ? QStringLiteral("In %1").arg(i + 1) : QStringLiteral("CI %1").arg(i - 1);
        g->addWidget(PanelKit::SmallLabel(head), 0, i + 1, Qt::AlignHCenter);
    }
    // One colour per output row, so every knob on a row shares it.
    const VclColor colours[6] = {clRed, clGreen, clYellow, clAqua, clBlack, clPurple};
    for (int o = 0; o < 6; ++o) {
        const QString head = o < 2 ? QStringLiteral("Out%1").arg(o + 1) : QStringLiteral("CO %1").arg(o - 1);
        g->addWidget(new QLabel(head), o + 1, 0);
        for (int i = 0; i < 18; ++i) {
            // Two-digit input then output, one-based. Input i=2 (CI 1) to output o=0 (Out1) is
            // "ck0301". The crosspoint binding reads its strips from this name, so the format must
            // not change.
            const QString name =
                QStringLiteral("ck%1%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(o + 1, 2, 10, QLatin1Char('0'));
            // Range -100 to 0 dB, starting at 0.
            TLabeledKnob* k = Knob(name, 0, -100, 0, -100, QStringLiteral("dB"), colours[o]);
            g->addWidget(TStripPanel::CrosspointCell(k), o + 1, i + 1);
            // Indexed input first, matching the [18][6] loops in bindHandlers.
            ck_Crosspoint[i][o] = k;
        }
    }
    outer->addWidget(grid, 0, Qt::AlignHCenter | Qt::AlignTop);
    outer->addStretch(1);
    return w;
}

QWidget* TSolluxCtlForm::buildRemotePage() {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);

    // WT-1 volume controls.
    gb_WT1Config = new QGroupBox(QStringLiteral("WT-1 Configuration"));
    gb_WT1Config->setObjectName(QStringLiteral("gb_WT1Config"));
    auto* wt = new QGridLayout(gb_WT1Config);
    cb_WT1Selection = new TDropDownBox;
    cb_WT1Selection->setObjectName(QStringLiteral("cb_WT1Selection"));
    cb_WT1Selection->setProperty("Tag", 0);
    // The four WT-1 entries end in 1, 5, 9 and 13, appended to kWT1Item.
    for (int a : {1, 5, 9, 13})
        cb_WT1Selection->addItem(kWT1Item + QString::number(a));
    cb_WT1Selection->setMinimumWidth(230);
    wt->addWidget(cb_WT1Selection, 0, 0, 1, 3);
    rb_Targets = new QButtonGroup(this);
    // Every button gets Tag t (1-24), button id t in rb_Targets, and slot t-1 in rb_VolSelect.
    // They all start disabled.
    auto targetGroup = [this](const QString& title, int first, int last, int columns) {
        auto* g = new QGridLayout;
        for (int t = first; t <= last; ++t) {
            // Captions restart per group: CobraNet inputs show t-2 (3 is "1"), analog outputs show
            // t-18, and CobraNet outputs show letters (21 is "A").
            const QString caption = t >= 21 ? QString(QChar('A' + t - 21))
                                    : t <= 2 ? QString::number(t)
                                    : t <= 18 ? QString::number(t - 2)
                                              : QString::number(t - 18);
            auto* rb = new QRadioButton(caption);
            rb->setObjectName(targetName(t));
            rb->setProperty("Tag", t);
            rb->setEnabled(false);
            rb_Targets->addButton(rb, t);
            rb_VolSelect[t - 1] = rb;
            // Wraps by column count. In the CobraNet inputs group (first 3, four columns), t=7 is
            // offset 4 and lands at row 1, column 0.
            g->addWidget(rb, (t - first) / columns, (t - first) % columns);
        }
        return PanelKit::Group(title, g);
    };
    // Analog inputs and outputs share row 1. The two CobraNet groups span both columns below them.
    wt->addWidget(targetGroup(QStringLiteral("Analog Inputs"), 1, 2, 2), 1, 0);
    wt->addWidget(targetGroup(QStringLiteral("CobraNet Inputs"), 3, 18, 4), 2, 0, 1, 2);
    wt->addWidget(targetGroup(QStringLiteral("Analog Outputs"), 19, 20, 2), 1, 1);
    wt->addWidget(targetGroup(QStringLiteral("CobraNet Outputs"), 21, 24, 4), 3, 0, 1, 2);
    btn_WT1Identify = new QPushButton(QStringLiteral("Identify"));
    btn_WT1Identify->setObjectName(QStringLiteral("btn_WT1Identify"));
    btn_WT1Identify->setProperty("Tag", 0);
    cbtn_WT1Identify = new TControlButton;
    cbtn_WT1Identify->setObjectName(QStringLiteral("cbtn_WT1Identify"));
    cbtn_WT1Identify->SetInput(false);
    cbtn_WT1Identify->SetFlashing(true);
    auto* idl = new QHBoxLayout;
    idl->addWidget(btn_WT1Identify);
    idl->addWidget(cbtn_WT1Identify);
    wt->addLayout(idl, 4, 0);
    // Shows the volume; the spin box beside it only steps it. It is read-only and starts disabled.
    edit_WTVolume = new QLineEdit(QStringLiteral("0"));
    edit_WTVolume->setObjectName(QStringLiteral("edit_WTVolume"));
    edit_WTVolume->setToolTip(QStringLiteral("Set the volume for this control"));
    edit_WTVolume->setReadOnly(true);
    edit_WTVolume->setEnabled(false);
    edit_WTVolume->setFixedWidth(40);
    ud_WTVolume = new TSingleStepSpinBox;
    ud_WTVolume->setObjectName(QStringLiteral("ud_WTVolume"));
    // Volume runs -100 to 0, starting at 0.
    ud_WTVolume->setRange(-100, 0);
    ud_WTVolume->setValue(0);
    ud_WTVolume->setEnabled(false);
    ud_WTVolume->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Steps only: a typed number would be sent as it forms ("-30" as -3,
    // then -100, muting the target); the number shows in edit_WTVolume.
    ud_WTVolume->setKeyboardTracking(false);
    // Blocks typing in the spin box's own editor as well. findChild can return null, hence the
    // check.
    if (auto* typed = ud_WTVolume->findChild<QLineEdit*>())
        typed->setReadOnly(true);
    ud_WTVolume->setFixedWidth(50);
    auto* vl = new QHBoxLayout;
    vl->addWidget(edit_WTVolume);
    vl->addWidget(ud_WTVolume);
    // Ten LEDs in the volume row after the spin box.
    for (int k = 0; k < 10; ++k) {
        led_Volume[k] = PanelKit::Led(QStringLiteral("led_Volume%1").arg(k + 1));
        vl->addWidget(led_Volume[k]);
    }
    vl->addStretch(1);
    auto* vg = new QGroupBox(QStringLiteral("Volume"));
    vg->setLayout(vl);
    wt->addWidget(vg, 5, 0, 1, 3);
    wt->setRowStretch(6, 1);
    // The WT-1 box takes three parts of the width, and the right column two.
    h->addWidget(gb_WT1Config, 3);

    // WP-4 room panels and rooms.
    auto* right = new QVBoxLayout;
    gb_WP4Config = new QGroupBox(QStringLiteral("WP-4 Configuration"));
    gb_WP4Config->setObjectName(QStringLiteral("gb_WP4Config"));
    auto* wp = new QGridLayout(gb_WP4Config);
    cb_WP4Selection = new TDropDownBox;
    cb_WP4Selection->setObjectName(QStringLiteral("cb_WP4Selection"));
    // The two WP-4 entries end in 2 and 6, appended to kWP4Item.
    for (int a : {2, 6})
        cb_WP4Selection->addItem(kWP4Item + QString::number(a));
    cb_WP4Selection->setMinimumWidth(230);
    wp->addWidget(cb_WP4Selection, 0, 0);
    // The rooms in a box of their own: what one refresh reads, disabled
    // while the unit's rooms are not known (the controls keep their own
    // enabled states inside it).
    w_Rooms = new QWidget;
    w_Rooms->setObjectName(QStringLiteral("w_Rooms"));
    auto* rooms = new QGridLayout(w_Rooms);
    rooms->setContentsMargins(0, 0, 0, 0);
    wp->addWidget(w_Rooms, 1, 0);
    // Row 1 holds the headings, so room rows start at 2. Room buttons start at column 2, after the
    // box and the name.
    rooms->addWidget(PanelKit::SmallLabel(QStringLiteral("Room Name")), 1, 1);
    for (int g = 0; g < 4; ++g)
        rooms->addWidget(PanelKit::SmallLabel(QString::number(g + 1)), 1, 2 + g, Qt::AlignHCenter);
    // Room r gets r+1 buttons, so A has one and D has four. Slots cbtn_Room[r][g] with g > r stay
    // unset, and bindHandlers skips those null slots when it connects rows B-D. Each button's Tag
    // is its column g.
    for (int r = 0; r < 4; ++r) {
        const QChar letter('A' + r);
        cb_Room[r] = new QCheckBox(QStringLiteral("Room ") + letter);
        cb_Room[r]->setObjectName(QStringLiteral("cb_Room") + letter);
        edit_Name[r] = new QLineEdit;
        edit_Name[r]->setObjectName(QStringLiteral("edit_Name") + letter);
        // Names are capped at the device's room name length.
        edit_Name[r]->setMaxLength(TSolluxDevice::kRoomNameLength);
        rooms->addWidget(cb_Room[r], 2 + r, 0);
        rooms->addWidget(edit_Name[r], 2 + r, 1);
        for (int g = 0; g <= r; ++g) {
            auto* b = new TControlButton;
            b->setObjectName(QStringLiteral("cbtn_") + letter + QString::number(g + 1));
            b->SetTag(g);
            b->SetColor(clLime);
            cbtn_Room[r][g] = b;
            rooms->addWidget(b, 2 + r, 2 + g, Qt::AlignHCenter);
        }
    }
    // Room A is always present: checked, its box disabled, and its single button set not to take
    // input.
    cb_Room[0]->setChecked(true);
    cb_Room[0]->setEnabled(false);
    cbtn_Room[0][0]->SetInput(false);
    // Rooms B-D start absent, as their rule has them: name and row unusable,
    // only room B's box open.
    for (int r = 3; r >= 1; --r)
        roomClick(r);
    btn_WP4Set = new QPushButton(QStringLiteral("Set"));
    btn_WP4Set->setObjectName(QStringLiteral("btn_WP4Set"));
    btn_WP4Refresh = new QPushButton(QStringLiteral("Refresh"));
    btn_WP4Refresh->setObjectName(QStringLiteral("btn_WP4Refresh"));
    btn_WP4Identify = new QPushButton(QStringLiteral("Identify"));
    btn_WP4Identify->setObjectName(QStringLiteral("btn_WP4Identify"));
    btn_WP4Identify->setProperty("Tag", 0);
    cbtn_WP4Identify = new TControlButton;
    cbtn_WP4Identify->setObjectName(QStringLiteral("cbtn_WP4Identify"));
    cbtn_WP4Identify->SetInput(false);
    cbtn_WP4Identify->SetFlashing(true);
    auto* bl = new QHBoxLayout;
    bl->addWidget(btn_WP4Set);
    bl->addWidget(btn_WP4Refresh);
    bl->addWidget(btn_WP4Identify);
    bl->addWidget(cbtn_WP4Identify);
    wp->addLayout(bl, 2, 0);
    right->addWidget(gb_WP4Config);

    // The processor and CobraNet version labels show "V x.x" at first.
    right->addWidget(TStripPanel::Versions(lbl_ProcessorVer, lbl_CobraNetVer, QStringLiteral("V x.x")));
    right->addStretch(1);
    h->addLayout(right, 2);
    return w;
}
