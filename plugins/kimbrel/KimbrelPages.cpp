// The Kimbrel form's pages: the channel strips of both models from one
// table, the meter panel and the matrix mixer page.
#include "KimbrelCtl.h"
#include "KimbrelCtlParts.h"

#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

using namespace KimbrelCtlParts;

namespace {

using PanelKit::Knob;
// Builds one of the form's small face buttons and gives it an object name, a tag and a caption.
// Every strip and matrix button comes from here, and each caller passes its channel or matrix
// index as the tag.
TControlButton* button(const QString& name, int tag, const QString& caption, VclColor colour) {
    auto* b = new TControlButton;
    b->setObjectName(name);
    b->SetTag(tag);
    b->SetCaption(caption);
    b->SetColor(colour);   // at its own 15 x 15: a wider button puts the caption beside the face
    return b;
}
// A reduction bar beside its scale from 0 down to -35 dB.
QWidget* reductionBar(const QString& name, int max, QProgressBar*& p) {
    // The bar is handed back through the reference before the wrapper exists, so the caller's
    // field (for example the compressor's mtrCompReduction) points at the bar itself and not at
    // the wrapper. The range runs from 0 to max, and the bar starts empty.
    p = new QProgressBar;
    p->setObjectName(name);
    p->setOrientation(Qt::Vertical);
    p->setRange(0, max);
    p->setValue(0);
    p->setTextVisible(false);
    p->setInvertedAppearance(true);   // reduction grows downwards from 0 dB
    p->setFixedSize(12, 90);
    auto* w = new QWidget;
    auto* g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(2);
    // The bar spans both grid rows, so the "0" label can sit at the top of the first row and the
    // "-35" label at the bottom of the second, framing the bar's full height.
    g->addWidget(p, 0, 0, 2, 1);
    g->addWidget(PanelKit::SmallLabel(QStringLiteral("0")), 0, 1, Qt::AlignTop | Qt::AlignLeft);
    g->addWidget(PanelKit::SmallLabel(QStringLiteral("-35")), 1, 1, Qt::AlignBottom | Qt::AlignLeft);
    // An empty stretching third column takes any spare width, which keeps the bar and its labels
    // packed against the left edge.
    g->setColumnStretch(2, 1);
    w->setFixedHeight(90);
    return w;
}

// Every mute, invert, solo and bypass button names its function and channel.
void hint(QWidget* w, const QString& text) { w->setToolTip(text); }

// The knob hints are fixed texts. Only the bypass hint carries the channel, for example
// "Compressor bypass Input Channel 1" with the PoE model's channel prefix.
void compressorHints(TLabeledKnob* thresh, TLabeledKnob* ratio, TLabeledKnob* attack, TLabeledKnob* release,
                     TControlButton* bypass, const QString& channel) {
    hint(thresh, QStringLiteral("Compressor threshold from -100dB to 0dBFS"));
    hint(ratio, QStringLiteral("Compressor ratio from 1 to 100"));
    hint(attack, QStringLiteral("Compressor attack from 1 ms to 1 s"));
    hint(release, QStringLiteral("Compressor release from 10ms to 30s"));
    hint(bypass, QStringLiteral("Compressor bypass ") + channel);
}

// Same pattern as compressorHints, but without a ratio knob. The channel text comes from the
// model's limiterChannel prefix.
void limiterHints(TLabeledKnob* thresh, TLabeledKnob* attack, TLabeledKnob* release, TControlButton* bypass,
                  const QString& channel) {
    hint(thresh, QStringLiteral("Limiter threshold value from -100dB to 0dBFS"));
    hint(attack, QStringLiteral("Limiter attack value from 1 ms to 1 s"));
    hint(release, QStringLiteral("Limiter release value from 10ms to 30s"));
    hint(bypass, QStringLiteral("Limiter bypass ") + channel);
}

// Shared by every swept-frequency knob: the parametric bands, both shelves of the non-PoE strip
// and the PoE output high pass.
const QString kFrequencyHint = QStringLiteral("Frequency from 20Hz to 20kHz");
const QString kGainHint = QStringLiteral("Gain from -12dB to 12dB");

// Visible LEDs are made here. hiddenLed below is for the ones the design keeps off screen.
TLED* led(const QString& name) { return PanelKit::Led(name); }
// A clip LED the design keeps invisible: still a child of the form, so it goes
// with the form and is found there under its name.
TLED* hiddenLed(const QString& name, QWidget* form) {
    TLED* l = PanelKit::Led(name);
    l->setParent(form);
    l->hide();
    return l;
}
// Indexed by matrix input everywhere in buildMatrixPage, for the column headers, knob names and
// strip hints, so the list must hold at least kMatrixInputs names.
const QStringList kInputNames = {"In 1", "In 2", "In 3", "In 4", "CI 1", "CI 2", "CI 3",
                                 "CI 4", "CI 5", "CI 6", "CI 7", "CI 8", "Sine"};
// Indexed by matrix output. The first four are the outputs placed on the "Local" tab and the
// remaining eight those on the second tab, matching the 0..3 and 4..11 split made in
// buildMatrixPage.
const QStringList kOutputNames = {"Out1", "Out2", "Out3", "Out4", "CO 1", "CO 2",
                                  "CO 3", "CO 4", "CO 5", "CO 6", "CO 7", "CO 8"};
// The crosspoint knobs' colours, one per output row.
const VclColor kRowColours[kMatrixOutputs] = {clRed,   clGreen, clYellow, clAqua, clBlack, clPurple,
                                              clYellow, clBlack, clGreen,  clGray, clWhite, clAqua};
// The value box's caption while no crosspoint is selected.
const QString kNoCrosspoint = QStringLiteral("In   Out                 ");

}  // namespace

// ---- layout --------------------------------------------------------------------

void TKimbrelCtlFormBase::buildUi() {
    // The tab control, meter panel and status bar are stacked with no margins or spacing, so the
    // pages fill the form edge to edge.
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The store button sits in the tab bar's top-right corner, and the lambda routes its click to
    // btnFreezeSetupClick.
    PageControl1->setCornerWidget(BuildStoreCorner(btnFreezeSetup,
                                                   QStringLiteral("Store Current Audio Settings as new Device Default"),
                                                   [this] { btnFreezeSetupClick(); }),
                                  Qt::TopRightCorner);

    // Each page's content sits in a scroll area. Because the widget is resizable, the content
    // grows with the window and scrolls only when it is larger than the tab. The scroll area is
    // returned so a caller can keep it, as MatrixSheet does.
    auto page = [this](QWidget* content, const QString& name, const QString& caption) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(name);
        scroll->setWidget(content);
        scroll->setWidgetResizable(true);
        PageControl1->addTab(scroll, caption);
        return scroll;
    };
    // Builds one tab for channels first and first + 1. For first = 2 that means channels 3 and 4,
    // the channel index c runs 2..3, and each control's name gets the digit 3 or 4.
    auto pairPage = [&](int first, bool output, const QString& name, const QString& caption) {
        auto* w = new QWidget;
        // Kimbrel's eight bands make a channel as wide as the page.
        QBoxLayout* h = PoE ? static_cast<QBoxLayout*>(new QHBoxLayout(w)) : new QVBoxLayout(w);
        h->setContentsMargins(4, 4, 4, 4);
        for (int c = first; c < first + 2; ++c) {
            // On the PoE model a page holds either two input strips or two output strips. On the
            // other model both of its pages hold the combined strip from buildKimbrelStrip.
            QWidget* strip = PoE ? (output ? buildPoEOutputStrip(c) : buildPoEInputStrip(c)) : buildKimbrelStrip(c);
            (output ? outStrips_ : inStrips_)[c] = strip;
            h->addWidget(strip);
        }
        page(w, name, caption);
    };
    // Tabs appear in the order they are added: the two input pages, then the matrix, then the two
    // PoE output pages.
    pairPage(0, false, QStringLiteral("TabSheet1"), QStringLiteral("CH 1+2 Input"));
    pairPage(2, false, QStringLiteral("TabSheet2"), QStringLiteral("CH 3+4 Input"));
    // MatrixSheet has to be set here, before buildMeterPanel runs below. That method reparents the
    // non-PoE model's hidden output link boxes onto MatrixSheet.
    MatrixSheet = page(buildMatrixPage(), QStringLiteral("MatrixSheet"), QStringLiteral("Matrix Mixer"));
    if (PoE) {
        pairPage(0, true, QStringLiteral("TabSheet4"), QStringLiteral("CH 1+2 Outputs"));
        pairPage(2, true, QStringLiteral("TabSheet5"), QStringLiteral("CH 3+4 Outputs"));
    }
    v->addWidget(PageControl1, 1);
    // The meter panel has a fixed height and stretch 0, so the tab control, added with stretch 1,
    // takes all remaining height.
    v->addWidget(buildMeterPanel());
    v->addWidget(BuildStatusBar());
    resize(996, 768);
}

// Builds the strip of level meters below the tabs and the column of link check boxes beside them.
// Every meter it creates is stored in the form's arrays: Meter, outLocal, cn_inMeter and
// cn_outMeter.
QWidget* TKimbrelCtlFormBase::buildMeterPanel() {
    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(220);
    auto* h = new QHBoxLayout(Panel1);
    h->setContentsMargins(4, 2, 4, 2);
    // Generic over the two arrays, so each half takes its meter count from the array's size().
    // Meters are named prefix plus a 1-based index, for example "Meter1" or "outLocal3", and each
    // is captioned with its number. A 16-pixel gap separates the input half from the output half.
    auto meters = [](const QString& title, const QString& prefixA, auto& a, const QString& prefixB, auto& b) {
        auto* l = new QHBoxLayout;
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = PanelKit::LevelMeter(prefixA + num(int(i) + 1), 150);
            l->addWidget(PanelKit::Captioned(a[i], num(int(i) + 1)));
        }
        l->addSpacing(16);
        for (size_t i = 0; i < b.size(); ++i) {
            b[i] = PanelKit::LevelMeter(prefixB + num(int(i) + 1), 150);
            l->addWidget(PanelKit::Captioned(b[i], num(int(i) + 1)));
        }
        return PanelKit::Group(title, l);
    };
    auto* local = meters(QStringLiteral("Local Input Meters         Local Output Meters"), QStringLiteral("Meter"), Meter,
                         QStringLiteral("outLocal"), outLocal);
    local->setObjectName(QStringLiteral("Panel2"));
    auto* cn = meters(QStringLiteral("CobraNet Input Meters                            CobraNet Output Meters"),
                      QStringLiteral("cn_inMeter"), cn_inMeter, QStringLiteral("cn_outMeter"), cn_outMeter);
    cn->setObjectName(QStringLiteral("Panel3"));
    h->addWidget(local);
    h->addWidget(cn);
    auto* links = new QVBoxLayout;
    // The Tag property is 1 for the channel 1-2 link and 2 for the channel 3-4 link. The tooltip
    // is chosen from that same tag, so any tag other than 1 gets the 3-4 text.
    auto box = [this](const QString& name, const QString& caption, int tag) {
        auto* b = new QCheckBox(caption);
        b->setObjectName(name);
        b->setProperty("Tag", tag);
        b->setToolTip(tag == 1 ? QStringLiteral("Enable/Disable Linking Channel 1 and 2 Controls together")
                               : QStringLiteral("Enable/Disable Linking Channel 3 and 4 Controls together"));
        return b;
    };
    // The PoE model shows four link boxes, for inputs and outputs. The other model shows two input
    // links, named cbLink1 and cbLink2 rather than cbInLink.
    if (PoE) {
        cbInLink[0] = box(QStringLiteral("cbInLink1"), QStringLiteral("Link Input CH1-CH2"), 1);
        cbInLink[1] = box(QStringLiteral("cbInLink2"), QStringLiteral("Link Input CH3-CH4"), 2);
        cbOutLink[0] = box(QStringLiteral("cbOutLink1"), QStringLiteral("Link Output CH1-CH2"), 1);
        cbOutLink[1] = box(QStringLiteral("cbOutLink2"), QStringLiteral("Link Output CH3-CH4"), 2);
        for (auto* b : {cbInLink[0], cbInLink[1], cbOutLink[0], cbOutLink[1]})
            links->addWidget(b);
    } else {
        cbInLink[0] = box(QStringLiteral("cbLink1"), QStringLiteral("Link Input CH1-CH2"), 1);
        cbInLink[1] = box(QStringLiteral("cbLink2"), QStringLiteral("Link Input CH3-CH4"), 2);
        links->addWidget(cbInLink[0]);
        links->addWidget(cbInLink[1]);
        // Designed invisible on the matrix page; their bits still count.
        cbOutLink[0] = box(QStringLiteral("cbOutLink1"), QStringLiteral("Link Output CH1-CH2"), 1);
        cbOutLink[1] = box(QStringLiteral("cbOutLink2"), QStringLiteral("Link Output CH3-CH4"), 2);
        // The output link boxes still get pointers in cbOutLink, so code that reads both link
        // arrays works for either model. Here, though, they live hidden on the matrix page.
        for (auto* b : cbOutLink) {
            b->setParent(MatrixSheet);
            b->setVisible(false);
        }
    }
    links->addStretch(1);
    h->addLayout(links);
    return Panel1;
}

namespace {
// Builds a gain group: fader, mute, invert, level meter and clip LED. Each one goes back through a
// reference, so the same code fills both the input fields and the PoE output fields. All the
// controls carry c as their tag.
QGroupBox* gainGroup(const QString& title, TFader*& f, TControlButton*& mute, TControlButton*& inv, TLevelMeter*& m,
                     TLED*& clip, const QString& fName, const QString& mName, const QString& iName,
                     const QString& meterName, const QString& ledName, int c, const QString& channel) {
    f = PanelKit::Fader(fName, c, 200);
    f->setToolTip(QStringLiteral("Gain from -100dB to 12dB"));
    f->SetDivisions(14);
    mute = button(mName, c, QStringLiteral("M"), clRed);
    inv = button(iName, c, QStringLiteral("I"), clYellow);
    hint(mute, QStringLiteral("Mute ") + channel);
    hint(inv, QStringLiteral("Signal invert ") + channel);
    PanelKit::SetName(f, QStringLiteral("gain"));
    PanelKit::SetName(mute, QStringLiteral("mute"));
    PanelKit::SetName(inv, QStringLiteral("invert"));
    m = PanelKit::LevelMeter(meterName, 180);
    clip = led(ledName);
    // Grid layout: the clip LED sits in row 0 above the meter; the meter, with its scale, and the
    // fader share row 1; the mute and invert buttons span both columns in row 2.
    auto* g = new QGridLayout;
    g->addWidget(clip, 0, 0, Qt::AlignHCenter);
    g->addWidget(PanelKit::MeterWithScale(m), 1, 0);
    g->addWidget(f, 1, 1);
    auto* b = new QHBoxLayout;
    b->addWidget(mute);
    b->addWidget(inv);
    g->addLayout(b, 2, 0, 1, 2);
    return PanelKit::Group(title, g);
}
}  // namespace
namespace {
// The PoE model's strip names and layout. Its compressor puts threshold and ratio in row 0, attack
// and release in row 1, bypass in row 2 and the reduction bar in column 2 spanning three rows. Its
// output EQ has 5 bands starting at column 0, which leaves column 5 free for the high pass.
const TKimbrelCtlFormBase::StripModel kPoEStrips{
    "Input Channel ", "fdrInGain", "cbtnInGainMute", "cbtnInGainInvert", "mtrInGain", "ledInGain",
    "Error in InGainChange.", "Error in InGainMuteClick.", "Error in InGainInvertClick.",
    "cklInComp", "cbtnInCompBypass", "mtrInCompReduction",
    {{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {0, 2, 3, 1}}},
    "Output Channel ", "cklOutEQGain", "cklOutEQFreq", "cklOutEQBW", 5, 0, false, false, true,
    TKimbrelCtlFormBase::Pair::Output,
    "Error in OutParametricEQGainChange.", "Error in OutParametricEQFreqChange.",
    "Error in OutParametricEQBandwidthChange.",
    "cklOutLimit", "cbtnOutLimitBypass", "Output Channel ", TKimbrelCtlFormBase::Pair::Output};
// The non-PoE model's strip. The whole compressor sits in row 0, columns 0 to 5, with the
// reduction bar in column 5. Its 8 bands start at column 1, between the low shelf in column 0 and
// the high shelf in column 9, and their clip LEDs stay hidden.
const TKimbrelCtlFormBase::StripModel kKimbrelStrips{
    "Channel ", "fdrGain", "cbtnGainMute", "cbtnGainInvert", "mtrModInput", "ledGain",
    "Error in InputGainChange.", "Error in InputGainMuteClick.", "Error in InputGainInvertClick.",
    "cklComp", "cbtnCompBypass", "mtr_Reduction",
    {{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
    "Channel ", "cklEQGain", "cklEQFreq", "cklEQBw", 8, 1, true, true, false,
    TKimbrelCtlFormBase::Pair::Input,
    "Error in ParametricEQGainChange.", "Error in ParametricEQFreqChange.", "Error in ParametricEQBandwidthChange.",
    "cklLimit", "cbtnLimiterBypass", "Channel ", TKimbrelCtlFormBase::Pair::None};
}  // namespace

// Every builder reads its names and layout through this, so PoE must already hold its final value
// when buildUi runs.
const TKimbrelCtlFormBase::StripModel& TKimbrelCtlFormBase::strips() const { return PoE ? kPoEStrips : kKimbrelStrips; }

// For c = 0, n is "1": the PoE model names the fader "fdrInGain1" and the other model "fdrGain1".
// The clip LED goes back to the caller instead of into a list, so each strip decides where in its
// LED list the gain clip lands.
QWidget* TKimbrelCtlFormBase::buildGain(int c, TLED*& clip) {
    const StripModel& m = strips();
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    return gainGroup(QStringLiteral("CH%1 Gain").arg(n), s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, s.mtrGain, clip,
                     m.gainFader + n, m.gainMute + n, m.gainInvert + n, m.gainMeter + n, m.gainLed + n, c,
                     m.channel + n);
}

QGroupBox* TKimbrelCtlFormBase::buildCompressor(int c) {
    const StripModel& m = strips();
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    // Knob names join the model's prefix, the parameter and the channel digit, for example
    // "cklInCompThresh2" on the PoE model and "cklCompThresh2" on the other one.
    s.cklCompThresh = Knob(m.compressor + "Thresh" + n, c, -100, 0, 0, "dB", clRed);
    s.cklCompRatio = Knob(m.compressor + "Ratio" + n, c, 1, 100, 1, ":1", clRed);
    s.cklCompAttack = Knob(m.compressor + "Attack" + n, c, 0.001, 1, 0.01, "s", clRed, true);
    s.cklCompRelease = Knob(m.compressor + "Release" + n, c, 0.01, 30, 0.1, "s", clRed, true);
    s.cbtnCompBypass = button(m.compressorBypass + n, c, "B", clRed);
    compressorHints(s.cklCompThresh, s.cklCompRatio, s.cklCompAttack, s.cklCompRelease, s.cbtnCompBypass,
                    m.channel + n);
    // The structured binding's c exists only inside this loop. After the loop, c is the channel
    // parameter again, as the reduction bar's range below relies on.
    for (auto [c, name] : {std::pair<QObject*, const char*>{s.cklCompThresh, "compressor threshold"},
                           {s.cklCompRatio, "compressor ratio"}, {s.cklCompAttack, "compressor attack"},
                           {s.cklCompRelease, "compressor release"}, {s.cbtnCompBypass, "compressor bypass"}})
        PanelKit::SetName(c, QString::fromLatin1(name));
    // Channels 1 and 2 (c of 0 or 1) get a bar range of 0..35; channels 3 and 4 get 0..30.
    QWidget* reduction = reductionBar(m.reduction + n, c < 2 ? 35 : 30, s.mtrCompReduction);
    auto* comp = new QGridLayout;
    const auto& at = m.compressorCells;
    int k = 0;
    // k walks the four knobs in the same order as compressorCells. Cells 4 and 5 are then used for
    // the bypass button and the reduction bar.
    for (auto [knob, cap] : {std::pair{s.cklCompThresh, "Threshold"}, {s.cklCompRatio, "Ratio"},
                             {s.cklCompAttack, "Attack"}, {s.cklCompRelease, "Release"}}) {
        comp->addWidget(PanelKit::Captioned(knob, cap), at[k].row, at[k].col);
        ++k;
    }
    comp->addWidget(s.cbtnCompBypass, at[4].row, at[4].col);
    comp->addWidget(reduction, at[5].row, at[5].col, at[5].rows, at[5].cols);
    return PanelKit::Group(QStringLiteral("CH%1 Compressor").arg(n), comp);
}

// Creates the model's parametric bands for channel c in grid columns firstBandColumn onward. Each
// band gets gain in row 0, frequency in row 1, bandwidth in row 2 and, when the LEDs are shown,
// its clip LED in row 3.
void TKimbrelCtlFormBase::buildBands(int c, QGridLayout* eq) {
    const StripModel& m = strips();
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    for (int b = 0; b < m.bands; ++b) {
        // The band suffix is the channel digit followed by the band digit. For example, channel 2
        // band 3 gives "23", so the gain knob is the model's bandGain prefix plus "23".
        const QString nb = n + num(b + 1);
        // With a firstBandColumn of 1, band b = 7 lands in column 8, just left of the non-PoE high
        // shelf in column 9.
        const int col = m.firstBandColumn + b;
        s.cklEQGain[b] = Knob(m.bandGain + nb, c, -12, 12, 0, "dB", clGreen);
        s.cklEQFreq[b] = Knob(m.bandFreq + nb, c, 20, 20000, 1000, "Hz", clGreen, true, true);
        s.cklEQBw[b] = Knob(m.bandBw + nb, c, 0.1, 3.0, 0.1, "", clGreen);
        hint(s.cklEQGain[b], kGainHint);
        hint(s.cklEQFreq[b], kFrequencyHint);
        const QString band = QStringLiteral("band ") + num(b + 1);
        PanelKit::SetName(s.cklEQGain[b], band + QStringLiteral(" gain"));
        PanelKit::SetName(s.cklEQFreq[b], band + QStringLiteral(" frequency"));
        PanelKit::SetName(s.cklEQBw[b], band + QStringLiteral(" width"));
        if (m.bandBwHint)
            hint(s.cklEQBw[b], QStringLiteral("Bandwidth from .1 to 3 octaves"));
        eq->addWidget(PanelKit::Captioned(s.cklEQGain[b], m.bandNumberedCaption ? "Gain " + num(b + 1) : "Gain"), 0, col);
        eq->addWidget(PanelKit::Captioned(s.cklEQFreq[b], "Freq"), 1, col);
        eq->addWidget(PanelKit::Captioned(s.cklEQBw[b], "BW"), 2, col);
        // KimbrelPoE shows its output bands' clips; Kimbrel's stay hidden.
        TLED* l = m.bandLedsShown ? led("ledEQClip" + nb) : hiddenLed("ledEQClip" + nb, this);
        if (m.bandLedsShown) {
            s.ledOut.push_back(l);
            eq->addWidget(l, 3, col, Qt::AlignHCenter);
        } else {
            s.ledIn.push_back(l);
        }
    }
}

// Only creates, hints and names the limiter controls of channel c. The caller lays them out:
// buildPoEOutputStrip on the PoE model, and buildMatrixPage under the local outputs on the other
// model.
void TKimbrelCtlFormBase::buildLimiterKnobs(int c) {
    const StripModel& m = strips();
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    s.cklLimitThresh = Knob(m.limiter + "Thresh" + n, c, -100, 0, 0, "dB", clRed);
    s.cklLimitAttack = Knob(m.limiter + "Attack" + n, c, 0.001, 1, 0.01, "s", clRed, true);
    s.cklLimitRelease = Knob(m.limiter + "Release" + n, c, 0.01, 30, 0.1, "s", clRed, true);
    s.cbtnLimitBypass = button(m.limiterBypass + n, c, "B", clRed);
    limiterHints(s.cklLimitThresh, s.cklLimitAttack, s.cklLimitRelease, s.cbtnLimitBypass, m.limiterChannel + n);
    for (auto [k, name] : {std::pair<QObject*, const char*>{s.cklLimitThresh, "limiter threshold"},
                           {s.cklLimitAttack, "limiter attack"}, {s.cklLimitRelease, "limiter release"},
                           {s.cbtnLimitBypass, "limiter bypass"}})
        PanelKit::SetName(k, QString::fromLatin1(name));
}

// The PoE input strip: the gain group on the left, and the compressor above a five-filter EQ on
// the right.
QWidget* TKimbrelCtlFormBase::buildPoEInputStrip(int c) {
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    TLED* gainClip = nullptr;
    h->addWidget(buildGain(c, gainClip));
    QGroupBox* comp = buildCompressor(c);
    auto* eq = new QGridLayout;
    s.cklInHighPassFreq = Knob("cklInHighPassFreq" + n, c, 20, 300, 20, "Hz", clBlue);
    s.cbtnInHighPassBypass = button("cbtnInHighPassBypass" + n, c, "B", clRed);
    s.cklInEQLowShelfGain = Knob("cklInEQLowShelfGain" + n, c, -12, 12, 0, "dB", clGreen);
    s.cklInEQMidGain = Knob("cklInEQMidGain" + n, c, -12, 12, 0, "dB", clGreen);
    s.cklInEQMidFreq = Knob("cklInEQMidFreq" + n, c, 300, 3000, 1000, "Hz", clGreen);
    s.cklInEQHighShelfGain = Knob("cklInEQHighShelfGain" + n, c, -12, 12, 0, "dB", clGreen);
    // The high cut starts at its maximum of 20000 Hz. The low cut above starts at its minimum of
    // 20 Hz.
    s.cklInLowPassFreq = Knob("cklInLowPassFreq" + n, c, 2000, 20000, 20000, "Hz", clBlue, false, true);
    s.cbtnInLowPassBypass = button("cbtnInLowPassBypass" + n, c, "B", clRed);
    // The register holds whole hertz, so the knob takes nothing else.
    s.cklInHighPassFreq->SetAllowDecimals(false);
    s.cklInLowPassFreq->SetAllowDecimals(false);
    s.cklInHighPassFreq->setToolTip("Low Cut Frequency from 20 Hz to 300 Hz");
    s.cklInLowPassFreq->setToolTip("High Cut Frequency from 2 kHz to 20 kHz");
    hint(s.cbtnInHighPassBypass, "Low Cut bypass Input Channel " + n);
    hint(s.cbtnInLowPassBypass, "High Cut bypass Input Channel " + n);
    s.cklInEQLowShelfGain->setToolTip("Low EQ Gain from -12 dB to 12 dB");
    s.cklInEQMidGain->setToolTip("Mid Sweep Gain from -12 dB to 12 dB");
    s.cklInEQMidFreq->setToolTip("Mid Sweep Frequency from 300 Hz to 3 kHz");
    s.cklInEQHighShelfGain->setToolTip("High EQ Gain from -12 dB to 12 dB");
    for (auto [k, name] : {std::pair<QObject*, const char*>{s.cklInHighPassFreq, "low cut"},
                           {s.cbtnInHighPassBypass, "low cut bypass"}, {s.cklInEQLowShelfGain, "low EQ"},
                           {s.cklInEQMidGain, "mid sweep gain"}, {s.cklInEQMidFreq, "mid sweep frequency"},
                           {s.cklInEQHighShelfGain, "high EQ"}, {s.cklInLowPassFreq, "high cut"},
                           {s.cbtnInLowPassBypass, "high cut bypass"}})
        PanelKit::SetName(k, QString::fromLatin1(name));
    // Row 0 holds the five filter knobs in columns 0 to 4. Row 1 puts each bypass button under its
    // own cut filter and the mid frequency knob under the mid gain in column 2.
    int col = 0;
    for (auto [k, cap] : {std::pair{s.cklInHighPassFreq, "Low Cut"}, {s.cklInEQLowShelfGain, "Low EQ"},
                          {s.cklInEQMidGain, "Mid Sweep"}, {s.cklInEQHighShelfGain, "High EQ"},
                          {s.cklInLowPassFreq, "High Cut"}})
        eq->addWidget(PanelKit::Captioned(k, cap), 0, col++);
    eq->addWidget(s.cbtnInHighPassBypass, 1, 0, Qt::AlignHCenter);
    eq->addWidget(PanelKit::Captioned(s.cklInEQMidFreq, "Mid Freq"), 1, 2);
    eq->addWidget(s.cbtnInLowPassBypass, 1, 4, Qt::AlignHCenter);
    // The ledIn order is low cut, low EQ, mid sweep, high EQ, high cut, then the gain clip added
    // last.
    int k = 0;
    for (const char* name : {"ledLowCut", "ledLowEQ", "ledMidSweep", "ledHighEQ", "ledHighCut"}) {
        s.ledIn.push_back(led(name + n));
        eq->addWidget(s.ledIn.back(), 2, k++, Qt::AlignHCenter);
    }
    s.ledIn.push_back(gainClip);
    auto* right = new QVBoxLayout;
    right->addWidget(comp);
    right->addWidget(PanelKit::Group(QStringLiteral("Channel %1 EQ").arg(n), eq));
    h->addLayout(right);
    return w;
}

// The PoE output strip: the parametric EQ and high pass on top, and below them the limiter, delay
// and gain.
QWidget* TKimbrelCtlFormBase::buildPoEOutputStrip(int c) {
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    auto* eq = new QGridLayout;
    // buildBands fills columns 0 to 4 and appends the five band LEDs to ledOut before the high
    // pass LED and the gain clip are added. So ledOut ends as the bands, then the high pass, then
    // the gain clip.
    buildBands(c, eq);
    s.cklOutHighPassFreq = Knob("cklOutHighPassFreq" + n, c, 20, 20000, 800, "Hz", clBlue, true, true);
    s.cbtnOutHighPassBypass = button("cbtnOutHighPassBypass" + n, c, "B", clRed);
    hint(s.cklOutHighPassFreq, kFrequencyHint);
    // Its register holds whole hertz, as the input filters' do.
    s.cklOutHighPassFreq->SetAllowDecimals(false);
    hint(s.cbtnOutHighPassBypass, "High Pass bypass Output Channel " + n);
    PanelKit::SetName(s.cklOutHighPassFreq, QStringLiteral("high pass"));
    PanelKit::SetName(s.cbtnOutHighPassBypass, QStringLiteral("high pass bypass"));
    s.ledOut.push_back(led("ledHighPass" + n));
    eq->addWidget(PanelKit::Captioned(s.cklOutHighPassFreq, "High Pass"), 0, 5);
    eq->addWidget(s.cbtnOutHighPassBypass, 1, 5, Qt::AlignHCenter);
    eq->addWidget(s.ledOut.back(), 3, 5, Qt::AlignHCenter);
    v->addWidget(PanelKit::Group(QStringLiteral("Channel %1 Output EQ").arg(n), eq));
    auto* row = new QHBoxLayout;
    auto* lim = new QGridLayout;
    buildLimiterKnobs(c);
    // The limiter's reduction bar always gets a range of 0..35, whichever channel it serves.
    QWidget* reduction = reductionBar("mtrOutLimiterReduction" + n, 35, s.mtrLimiterReduction);
    lim->addWidget(PanelKit::Captioned(s.cklLimitThresh, "Threshold"), 0, 0);
    lim->addWidget(PanelKit::Captioned(s.cklLimitAttack, "Attack"), 0, 1);
    lim->addWidget(PanelKit::Captioned(s.cklLimitRelease, "Release"), 0, 2);
    lim->addWidget(s.cbtnLimitBypass, 1, 0);
    lim->addWidget(reduction, 0, 3, 2, 1);
    row->addWidget(PanelKit::Group(QStringLiteral("CH%1 Output Limiter").arg(n), lim));
    auto* delay = new QVBoxLayout;
    s.cklOutDelay = Knob("cklOutDelay" + n, c, 0, 20, 0, "ms", clTeal);
    hint(s.cklOutDelay, QStringLiteral("Delay from 0 ms to 20 ms"));
    PanelKit::SetName(s.cklOutDelay, QStringLiteral("delay"));
    delay->addWidget(s.cklOutDelay);
    row->addWidget(PanelKit::Group(QStringLiteral("CH%1 Delay").arg(n), delay));
    TLED* gainClip = nullptr;
    // The output gain group uses the same builder as the input gain, but fills the output fields
    // with fixed "Out" names. For c = 0 those are "fdrOutGain1" and "cbtnOutGainMute1".
    row->addWidget(gainGroup(QStringLiteral("CH%1 Gain").arg(n), s.fdrOutGain, s.cbtnOutGainMute, s.cbtnOutGainInvert,
                             s.mtrOutGain, gainClip, "fdrOutGain" + n, "cbtnOutGainMute" + n, "cbtnOutGainInvert" + n,
                             "mtrOutGain" + n, "ledOutGain" + n, c, "Output Channel " + n));
    s.ledOut.push_back(gainClip);
    v->addLayout(row);
    return w;
}

// The non-PoE strip: the gain group beside the compressor, above an EQ with a low shelf, the eight
// bands and a high shelf. Its limiter is not built here; it goes on the matrix page.
QWidget* TKimbrelCtlFormBase::buildKimbrelStrip(int c) {
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    TLED* gainClip = nullptr;
    h->addWidget(buildGain(c, gainClip));
    auto* right = new QVBoxLayout;
    right->addWidget(buildCompressor(c));
    auto* eq = new QGridLayout;
    s.cklLoShelfGain = Knob("cklLoShelfGain" + n, c, -12, 12, 0, "dB", clGreen);
    s.cklLoShelfFreq = Knob("cklLoShelfFreq" + n, c, 20, 20000, 400, "Hz", clGreen, true, true);
    hint(s.cklLoShelfGain, kGainHint);
    hint(s.cklLoShelfFreq, kFrequencyHint);
    // This strip's ledIn order is the low shelf clip, the eight hidden band clips from buildBands,
    // the high shelf clip, and finally the gain clip.
    s.ledIn.push_back(hiddenLed("ledLoClip" + n, this));
    eq->addWidget(PanelKit::Captioned(s.cklLoShelfGain, "Low Shelf"), 0, 0);
    eq->addWidget(PanelKit::Captioned(s.cklLoShelfFreq, "Freq"), 1, 0);
    buildBands(c, eq);
    s.cklHiShelfGain = Knob("cklHiShelfGain" + n, c, -12, 12, 0, "dB", clGreen);
    s.cklHiShelfFreq = Knob("cklHiShelfFreq" + n, c, 20, 20000, 3000, "Hz", clGreen, true, true);
    hint(s.cklHiShelfGain, kGainHint);
    hint(s.cklHiShelfFreq, kFrequencyHint);
    for (auto [k, name] : {std::pair<QObject*, const char*>{s.cklLoShelfGain, "low shelf gain"},
                           {s.cklLoShelfFreq, "low shelf frequency"}, {s.cklHiShelfGain, "high shelf gain"},
                           {s.cklHiShelfFreq, "high shelf frequency"}})
        PanelKit::SetName(k, QString::fromLatin1(name));
    s.ledIn.push_back(hiddenLed("ledHiClip" + n, this));
    s.ledIn.push_back(gainClip);
    eq->addWidget(PanelKit::Captioned(s.cklHiShelfGain, "High Shelf"), 0, 9);
    eq->addWidget(PanelKit::Captioned(s.cklHiShelfFreq, "Freq"), 1, 9);
    right->addWidget(PanelKit::Group(QStringLiteral("Channel %1 8-band Parametric EQ").arg(n), eq));
    h->addLayout(right);
    return w;
}

// Builds the matrix page. On the left is the crosspoint grid with the input strips under it. On
// the right are the value box, the tone button and the output strips on two tabs.
QWidget* TKimbrelCtlFormBase::buildMatrixPage() {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    // The knobs and the input strips under them in one area, held with the
    // value box and each output's strip while the matrix is not all read.
    auto* gridArea = new QWidget;
    gridArea->setObjectName(QStringLiteral("MatrixGrid"));
    auto* grid = new QGridLayout(gridArea);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    // Each area pushed to matrixAreas_ (this grid, the value box and each output strip) is kept
    // together with the others.
    matrixAreas_.push_back(gridArea);
    for (int i = 0; i < kMatrixInputs; ++i)
        grid->addWidget(PanelKit::SmallLabel(kInputNames[i]), 0, i + 1, Qt::AlignHCenter);
    for (int o = 0; o < kMatrixOutputs; ++o) {
        grid->addWidget(PanelKit::SmallLabel(kOutputNames[o]), o + 1, 0);
        for (int i = 0; i < kMatrixInputs; ++i) {
            auto* k = new TControlKnob;
            // The name is "ck" followed by the two-digit input and the two-digit output, both
            // 1-based. For example, input 3 to output 11 becomes "ck0311".
            k->setObjectName(QStringLiteral("ck%1%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(o + 1, 2, 10, QLatin1Char('0')));
            // The tag packs the input into the high 16 bits and the output into the low ones. For
            // example, i = 2 and o = 10 give 2 * 65536 + 10 = 131082, which tag / 65536 and tag %
            // 65536 turn back into 2 and 10.
            k->SetTag(i * 65536 + o);
            k->SetMin(-100);
            k->SetMax(0);
            k->SetKnobColor(kRowColours[o]);
            k->setToolTip(QStringLiteral("Crosspoint value from -100dB to 0dB"));
            // Every crosspoint starts at the -100 floor of its range.
            k->SetKnobPosition(-100);
            PanelKit::SetName(k, kInputNames[i] + QStringLiteral(" to ") + kOutputNames[o]);
            // The knob keeps its own 35 x 35: its face and indicator need all of it.
            ckMatrix[i][o] = k;
            grid->addWidget(k, o + 1, i + 1);
        }
    }
    // The input strips under their columns.
    for (int i = 0; i < kMatrixInputs; ++i) {
        const QString n = num(i + 1);
        // Short strips, at the fader's own floor, so that the value box under
        // them stays on the page.
        fdrMatrixIn[i] = PanelKit::Fader("fdrMatrixIn" + n, i, TFader::kMinHeight, -100, 0);
        cbtnMatrixInMute[i] = button("cbtnMatrixInMute" + n, i, "M", clRed);
        cbtnMatrixInSolo[i] = button("cbtnMatrixInSolo" + n, i, "S", clGreen);
        cbtnMatrixInInvert[i] = button("cbtnMatrixInInvert" + n, i, "I", clYellow);
        mtrMatrixIn[i] = PanelKit::LevelMeter("mtrMatrixIn" + n, 64);
        // Only the last input gets the longer source name in its hints. Its names and labels still
        // use the entry from kInputNames.
        const QString source = i == kMatrixInputs - 1 ? QStringLiteral("Sine Wave Generator") : kInputNames[i];
        hint(fdrMatrixIn[i], QStringLiteral("Input gain from -100dB to 0dB"));
        hint(cbtnMatrixInMute[i], QStringLiteral("Mute for ") + source);
        hint(cbtnMatrixInSolo[i], QStringLiteral("Solo for ") + source);
        hint(cbtnMatrixInInvert[i], QStringLiteral("Signal invert for ") + source);
        PanelKit::SetName(fdrMatrixIn[i], kInputNames[i] + QStringLiteral(" fader"));
        PanelKit::SetName(cbtnMatrixInMute[i], kInputNames[i] + QStringLiteral(" mute"));
        PanelKit::SetName(cbtnMatrixInSolo[i], kInputNames[i] + QStringLiteral(" solo"));
        PanelKit::SetName(cbtnMatrixInInvert[i], kInputNames[i] + QStringLiteral(" invert"));
        auto* col = new QVBoxLayout;
        col->setSpacing(1);
        col->addWidget(fdrMatrixIn[i], 0, Qt::AlignHCenter);
        for (auto* b : {cbtnMatrixInMute[i], cbtnMatrixInSolo[i], cbtnMatrixInInvert[i]})
            col->addWidget(b, 0, Qt::AlignHCenter);
        col->addWidget(mtrMatrixIn[i], 0, Qt::AlignHCenter);
        // The strips go in the row after the last output row, each in its own input's column,
        // since column 0 holds the output labels.
        grid->addLayout(col, kMatrixOutputs + 1, i + 1);
    }
    auto* left = new QVBoxLayout;
    left->addWidget(gridArea);
    // The stretch under the grid keeps it pinned to the top of the page when there is spare
    // height.
    left->addStretch(1);
    h->addLayout(left);
    // The value box and the tone above the outputs: the grid of 35-pixel
    // knobs and the input strips under it take the whole height of the page.
    auto* right = new QVBoxLayout;
    auto* sel = new QHBoxLayout;
    // The group box's title shows the selected crosspoint and starts with the no-selection
    // caption.
    gbMixerValue = new QGroupBox(kNoCrosspoint);
    gbMixerValue->setObjectName(QStringLiteral("gbMixerValue"));
    edMixerValue = new QLineEdit;
    edMixerValue->setObjectName(QStringLiteral("edMixerValue"));
    edMixerValue->setProperty("Tag", 0);
    edMixerValue->setToolTip(QStringLiteral("Crosspoint value from -100dB to 0dB"));
    edMixerValue->setFixedWidth(60);
    auto* gl = new QHBoxLayout(gbMixerValue);
    gl->addWidget(edMixerValue);
    gl->addWidget(PanelKit::SmallLabel(QStringLiteral("dB")));
    sel->addWidget(gbMixerValue);
    matrixAreas_.push_back(gbMixerValue);
    btnSine = new QPushButton(QStringLiteral("Sine"));
    btnSine->setObjectName(QStringLiteral("btnSine"));
    btnSine->setToolTip(QStringLiteral("Sine Wave Test Tone parameter setup"));
    // Enter in the value box commits the box; it never opens the tone.
    btnSine->setAutoDefault(false);
    sel->addWidget(btnSine);
    sel->addStretch(1);
    right->addLayout(sel);
    // Outputs: "Local" and "CobraNet" tabs.
    PageControl2 = new QTabWidget;
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    for (int tab = 0; tab < 2; ++tab) {
        auto* sheet = new QWidget;
        auto* g = new QGridLayout(sheet);
        // Tab 0 holds outputs 0 to 3 and tab 1 holds outputs 4 to 11, matching the order of
        // kOutputNames.
        const int first = tab == 0 ? 0 : 4, count = tab == 0 ? 4 : 8;
        for (int k = 0; k < count; ++k) {
            const int o = first + k;
            const QString n = num(o + 1);
            // The fader is numbered within its tab, while the buttons and meter use the overall
            // output number. For output o = 5, the fader is "fdrMatrixCNOut2" but the mute is
            // "cbtnMatrixOutMute6".
            fdrMatrixOut[o] = PanelKit::Fader((tab == 0 ? "fdrMatrixOutLocal" : "fdrMatrixCNOut") + num(k + 1), o, 150);
            cbtnMatrixOutMute[o] = button("cbtnMatrixOutMute" + n, o, "M", clRed);
            cbtnMatrixOutInvert[o] = button("cbtnMatrixOutInvert" + n, o, "I", clYellow);
            mtrMatrixOut[o] = PanelKit::LevelMeter("mtrMatrixOut" + n, 130);
            ledMatrixOutClip[o] = led("ledMatrixOutClip" + n);
            hint(fdrMatrixOut[o], tab == 0 ? QStringLiteral("Output Gain value from -100dB to 12dB")
                                           : QStringLiteral("CobraNet output gain value from -100dB to 12dB"));
            hint(cbtnMatrixOutMute[o], QStringLiteral("Mute for ") + kOutputNames[o]);
            hint(cbtnMatrixOutInvert[o], QStringLiteral("Signal invert for ") + kOutputNames[o]);
            PanelKit::SetName(fdrMatrixOut[o], kOutputNames[o] + QStringLiteral(" fader"));
            PanelKit::SetName(cbtnMatrixOutMute[o], kOutputNames[o] + QStringLiteral(" mute"));
            PanelKit::SetName(cbtnMatrixOutInvert[o], kOutputNames[o] + QStringLiteral(" invert"));
            // Each output's strip in an area of its own: Kimbrel's limiters
            // under the local outputs are no part of the matrix.
            auto* strip = new QWidget;
            strip->setObjectName(QStringLiteral("MatrixOut") + n);
            auto* sg = new QGridLayout(strip);
            sg->setContentsMargins(0, 0, 0, 0);
            sg->addWidget(PanelKit::SmallLabel(kOutputNames[o]), 0, 0, Qt::AlignHCenter);
            sg->addWidget(ledMatrixOutClip[o], 1, 0, Qt::AlignHCenter);
            auto* fm = new QHBoxLayout;
            fm->addWidget(mtrMatrixOut[o]);
            fm->addWidget(fdrMatrixOut[o]);
            sg->addLayout(fm, 2, 0);
            sg->addWidget(cbtnMatrixOutMute[o], 3, 0, Qt::AlignHCenter);
            sg->addWidget(cbtnMatrixOutInvert[o], 4, 0, Qt::AlignHCenter);
            g->addWidget(strip, 0, k);
            matrixAreas_.push_back(strip);
        }
        // On the non-PoE model only, channel c's limiter controls go in row 1 of the Local tab,
        // under output strip c in the same column.
        if (tab == 0 && !PoE) {
            // Kimbrel's limiters sit with the local outputs.
            for (int c = 0; c < 4; ++c) {
                Channel& s = Ch[c];
                buildLimiterKnobs(c);
                auto* lv = new QVBoxLayout;
                lv->addWidget(s.cklLimitThresh);
                lv->addWidget(s.cklLimitAttack);
                lv->addWidget(s.cklLimitRelease);
                lv->addWidget(s.cbtnLimitBypass, 0, Qt::AlignHCenter);
                g->addLayout(lv, 1, c);
            }
        }
        // Row 2 holds no widgets. Its stretch takes the spare height, which keeps rows 0 and 1 at
        // the top.
        g->setRowStretch(2, 1);   // the strips at the top of the sheet
        PageControl2->addTab(sheet, tab == 0 ? QStringLiteral("Local") : QStringLiteral("CobraNet"));
    }
    auto* outGroup = new QVBoxLayout;
    outGroup->addWidget(PageControl2);
    // Stretch 1 gives the output tabs all the height left under the value box row.
    right->addWidget(PanelKit::Group(QStringLiteral("Output Level"), outGroup), 1);
    h->addLayout(right, 1);
    return w;
}
