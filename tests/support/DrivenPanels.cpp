/*
 * Describes each panel model that the driven-panel tests open, and holds the arithmetic for
 * checking what those panels send. Each DrivenPanel entry gives the model's factory, its simulated
 * unit model, the controls to skip or that may refuse, and a list of codec rules. A rule's
 * wildcard pattern maps a control's object name to the integer words its value should put on the
 * wire. All() lists the fourteen entries, ByName and CodecOf look them up, and WordsFor runs the
 * first matching rule with a Near that reads neighbouring controls. Units gives each test a fresh
 * address pair under the model's block, SetRequestsTo reads the shared agent's journal back, and
 * LearnObjects moves a control and finds which objects carry its words. PutOnUnit writes chosen
 * words straight to those objects, pairing them by position, so a test learns before it puts.
 */
#include "DrivenPanels.h"

#include "KimbrelCtl.h"
#include "LummetCtl.h"
#include "NorrikCtl.h"
#include "OmbrellTRQ100.h"
#include "PravikCtl.h"
#include "SolluxCtl.h"
#include "TessaroCtl.h"
#include "TessaroRev2Ctl.h"
#include "Tessarorev2device.h"
#include "ZunderCtl.h"
#include "TControlKnob.h"

#include "UnitValues.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "tests/support/EventWait.h"
#include "tests/support/SimTestEnv.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace paneldriver;
using namespace std::chrono_literals;

namespace drivenpanels {

namespace {

// The build's binary folder, handed to every panel factory below that takes an Options value.
const QString kFolder = QStringLiteral(HALVANE_BIN_DIR);

// ---- the encoders, written out from the coefficient library ------------------

int32_t word(double coefficient) {
    // Every encoder below goes through this function, so all of them share this no-word case.
    const std::optional<int32_t> w = cruncher::toWord(coefficient);
    return w ? *w : INT32_MIN;   // NaN: no word any panel could send
}
// Each encoder gives one word for a value. The number passed first to a CRUNCHER_ function is
// passed as written. threshold adds 23 dB before encoding, so a threshold of -20 dB goes in as 3.
int32_t gain(double dB) { return word(CRUNCHER_Gain(dB)); }
int32_t threshold(double dB) { return word(CRUNCHER_Compressor(2, dB + 23.0)); }
int32_t attack(double s) { return word(CRUNCHER_Compressor(0, s)); }
int32_t release(double s) { return word(CRUNCHER_Compressor(1, s)); }
int32_t ratio(double r) { return word(CRUNCHER_Compressor(4, r)); }
int32_t lowShelfG(double g) { return word(CRUNCHER_LowShelf(0, g, 0.0)); }
int32_t highShelfG(double g) { return word(CRUNCHER_HighShelf(0, g, 0.0)); }
int32_t lowShelfA(double hz, double g) { return word(CRUNCHER_LowShelf(1, hz, g)); }
int32_t highShelfA(double hz, double g) { return word(CRUNCHER_HighShelf(1, hz, g)); }
int32_t peqG(double g) { return word(CRUNCHER_ParaEQ(2, 0.0, g, 0.0)); }
int32_t peqB(double hz) { return word(CRUNCHER_ParaEQ(1, hz, 0.0, 0.0)); }
int32_t peqA(double hz, double g, double octaves) { return word(CRUNCHER_ParaEQ(0, hz, g, octaves)); }
int32_t delay(double ms) { return word(CRUNCHER_Delay(1, 0, ms)); }
// Truncates toward zero: -7.6 gives -7 and 7.6 gives 7. This is the register form that several
// rules use for whole hertz, decibels or positions.
int32_t whole(double v) { return static_cast<int32_t>(std::trunc(v)); }
// A strip crosspoint: a gain word, off at -100 dB.
int32_t crosspoint(double dB) {
    // The linear gain factor times 536870912 (2^29), truncated. 0 dB gives 536870912, -6 dB gives
    // about 269.07 million, and anything at or below -100 dB gives exactly 0.
    return dB <= -100.0 ? 0 : static_cast<int32_t>(std::trunc(536870912.0 * std::pow(10.0, dB * 0.05)));
}

using Words = std::vector<int32_t>;
// A channel fader with mute and invert buttons beside it (fdrGain2:
// cbtnGainMute2, cbtnGainInvert2): its gain word, 0 while muted, negated
// while inverted; and the whole decibels of its register.
Words mutedGain(double v, const QString& n, const Near& near) {
    // fdrGain2 becomes cbtnGain2, and from that cbtnGainMute2 and cbtnGainInvert2. replace changes
    // every Gain in the name, so fdrInGain2 becomes cbtnInGainMute2.
    const QString b = QString(n).replace(QLatin1String("fdr"), QLatin1String("cbtn"));
    const double mute = near(QString(b).replace(QLatin1String("Gain"), QLatin1String("GainMute")));
    const double invert = near(QString(b).replace(QLatin1String("Gain"), QLatin1String("GainInvert")));
    // A missing neighbour reads NaN, which never equals 1, so the plain gain word is used; mute is
    // checked before invert. Example: a muted fader at -7.6 dB gives the words {0, -7}.
    const int32_t g = mute == 1 ? 0 : invert == 1 ? -gain(v) : gain(v);
    return {g, whole(v)};
}
// A rule of one word of the value alone.
Codec one(const QString& pattern, int32_t (*f)(double)) {
    // F is captured by value, and the rule ignores both the control's name and its neighbours.
    return {pattern, [f](double v, const QString&, const Near&) { return Words{f(v)}; }};
}
// A neighbour's object name: NAME with FROM replaced by TO.
QString beside(const QString& name, const QString& from, const QString& to) {
    // QString::replace changes every occurrence of FROM, not only the first.
    return QString(name).replace(from, to);
}

// The strip family's words (Tessaro 4/2, Rev 2, Sollux): their names differ
// in the prefix only.
std::vector<Codec> stripCodec() {
    // CodecOf takes the first rule whose pattern matches the whole name, so the order of this list
    // decides which rule a name gets. ck followed by exactly four digits, such as ck0102, is a
    // crosspoint.
    return {
        one(QStringLiteral("fdr*Gain*"), gain),
        one(QStringLiteral("cl*HighPassFreq*"), whole),   // its whole hertz word
        one(QStringLiteral("cl*InLowShelf*"), lowShelfG),
        one(QStringLiteral("cl*InHighShelf*"), highShelfG),
        one(QStringLiteral("ck[0-9][0-9][0-9][0-9]"), crosspoint),
        one(QStringLiteral("c*OutParaGain*"), peqG),
        one(QStringLiteral("c*OutParaFreq*"), peqB),
        {QStringLiteral("c*OutParaQ*"),
         [](double q, const QString& n, const Near& near) {
             // The bandwidth word also depends on the band's frequency and gain, so it reads both
             // neighbours. For example, cklOutParaQ11 reads cklOutParaFreq11 and cklOutParaGain11,
             // and a missing one reads NaN.
             return Words{peqA(near(beside(n, QStringLiteral("ParaQ"), QStringLiteral("ParaFreq"))),
                               near(beside(n, QStringLiteral("ParaQ"), QStringLiteral("ParaGain"))), q)};
         }},
        one(QStringLiteral("c*OutLimitThresh*"), threshold),
        one(QStringLiteral("c*OutLimitAttack*"), attack),
        one(QStringLiteral("c*OutLimitRelease*"), release),
        {QStringLiteral("clk_OutDuckerThresh*"),
         [](double v, const QString&, const Near&) {
             // Two words, in this order. LearnObjects matches each word to its own object in turn,
             // and PutOnUnit writes them to the learned objects by position.
             return Words{word(CRUNCHER_Ducker(0, v)), word(CRUNCHER_GateZeroCross(0, v))};
         }},
        {QStringLiteral("clk_OutDuckerDepth*"),
         [](double v, const QString&, const Near&) { return Words{word(CRUNCHER_Ducker(1, v))}; }},
        {QStringLiteral("clk_OutDuckerHoldTime*"),
         [](double v, const QString&, const Near&) {
             // Again two words, whose order has to match the objects LearnObjects learned for this
             // control.
             return Words{word(CRUNCHER_Ducker(4, v)), word(CRUNCHER_GateZeroCross(2, v))};
         }},
    };
}

// Kimbrel and Kimbrel PoE.
std::vector<Codec> kimbrelCodec() {
    // Builds the shelf-corner rule for one side. The corner's word needs the shelf's gain, read
    // from the neighbour named with Gain in place of Freq, so cklLoShelfFreq1 reads
    // cklLoShelfGain1.
    auto shelfCorner = [](bool high) {
        return [high](double hz, const QString& n, const Near& near) {
            const QString g = beside(n, QStringLiteral("Freq"), QStringLiteral("Gain"));
            return Words{high ? highShelfA(hz, near(g)) : lowShelfA(hz, near(g))};
        };
    };
    // Kimbrel names spell the shelves both Lo/Hi and Low/High, so each shelf gain has two rules.
    // The corner rules match only names that start with cklLoShelfFreq or cklHiShelfFreq.
    return {
        // The channel faders' gain word and the whole decibels of their register.
        {QStringLiteral("fdr*Gain*"), mutedGain},
        one(QStringLiteral("fdrMatrix*"), whole),   // the fader's register
        one(QStringLiteral("ck[0-9][0-9][0-9][0-9]"), whole),   // the crosspoint's level register
        one(QStringLiteral("ckl*Thresh*"), threshold),
        one(QStringLiteral("ckl*Ratio*"), ratio),
        one(QStringLiteral("ckl*Attack*"), attack),
        one(QStringLiteral("ckl*Release*"), release),
        one(QStringLiteral("ckl*Delay*"), delay),
        one(QStringLiteral("ckl*LoShelfGain*"), lowShelfG),
        one(QStringLiteral("ckl*LowShelfGain*"), lowShelfG),
        one(QStringLiteral("ckl*HiShelfGain*"), highShelfG),
        one(QStringLiteral("ckl*HighShelfGain*"), highShelfG),
        {QStringLiteral("cklLoShelfFreq*"), shelfCorner(false)},
        {QStringLiteral("cklHiShelfFreq*"), shelfCorner(true)},
        one(QStringLiteral("ckl*EQGain*"), peqG),
        one(QStringLiteral("ckl*EQMidGain*"), peqG),
        one(QStringLiteral("ckl*EQFreq*"), peqB),
        one(QStringLiteral("ckl*EQMidFreq*"), peqB),
        {QStringLiteral("ckl*EQB[wW]*"),
         [](double bw, const QString& n, const Near& near) {
             // The bandwidth may be spelled EQBW or EQBw; contains is case sensitive here. The
             // spelling found is the one replaced, so the frequency and gain neighbours get the
             // right names.
             const QString at = n.contains(QLatin1String("EQBW")) ? QStringLiteral("EQBW") : QStringLiteral("EQBw");
             return Words{peqA(near(beside(n, at, QStringLiteral("EQFreq"))),
                               near(beside(n, at, QStringLiteral("EQGain"))), bw)};
         }},
        one(QStringLiteral("ckl*HighPassFreq*"), whole),
        one(QStringLiteral("ckl*LowPassFreq*"), whole),
    };
}

// Pravik and Zunder.
std::vector<Codec> ioCodec() {
    // Pravik and Zunder share one mute-aware fader rule, and no rule here covers a crosspoint
    // knob. A name outside these patterns gets no words.
    return {
        {QStringLiteral("fdrGain*"), mutedGain},
        one(QStringLiteral("cklCompThresh*"), threshold),
        one(QStringLiteral("cklLimiterThreshold*"), threshold),
        one(QStringLiteral("ckl*Ratio*"), ratio),
        one(QStringLiteral("ckl*Attack*"), attack),
        one(QStringLiteral("ckl*Release*"), release),
        one(QStringLiteral("cklDelay*"), delay),
        one(QStringLiteral("cklEQLowShelfGain*"), lowShelfG),
        one(QStringLiteral("cklEQHighShelfGain*"), highShelfG),
        one(QStringLiteral("cklEQMidGain*"), peqG),
        one(QStringLiteral("cklEQMidFreq*"), peqB),
        one(QStringLiteral("cklHighPassFreq*"), whole),
        one(QStringLiteral("cklLowPassFreq*"), whole),
    };
}

// A muted channel's gain word is 0 and its register holds whole decibels:
// the fraction of a gain typed stays on the panel while it is open, and a
// reopened panel shows the whole decibels the unit holds.
std::optional<double> mutedGainHeld(TPanelBase* p, const QString& control, double v) {
    // Returns nullopt for any control whose name does not start with fdrGain. It also returns
    // nullopt for a fader whose mute button is missing or not shown as on.
    if (!control.startsWith(QLatin1String("fdrGain")))
        return std::nullopt;
    auto* mute = p->findChild<QWidget*>(QString(control).replace(QLatin1String("fdrGain"), QLatin1String("cbtnGainMute")));
    // ShownValue takes a Control, so one is built around the mute button with the Button kind.
    Control c;
    c.widget = mute;
    c.kind = Kind::Button;
    if (!mute || ShownValue(c) != 1)
        return std::nullopt;
    // Example: -7.6 dB typed on a muted fader is held by the unit as -7.
    return std::trunc(v);
}

// Norrik: the fader's position plus the model's offset, whole.
std::vector<Codec> norrikCodec(int offset) {
    // Example with the Q4's offset of 76: a fader at -12 sends 64, and a fader at -76 sends 0.
    return {{QStringLiteral("fader*Volume*"),
             [offset](double v, const QString&, const Near&) { return Words{whole(v) + offset}; }}};
}

// ---- the panels --------------------------------------------------------------

// Why a panel has no row of step entries.
const QString kNoStepControls = QStringLiteral(
    "no slider or up-down: its knobs and faders take no key or wheel step (typed values and drags are the rows "
    "above), and a list's keys choose an item, as the round trip sets lists");
const QString kFadersAndButtons =
    QStringLiteral("faders and buttons only: no control takes a key or wheel step");

TIoPanelForm::Options ioOptions() {
    TIoPanelForm::Options o;
    o.folder = kFolder;
    return o;
}
template <class Form>
Make ioPanel() {
    // Each call of the returned factory builds a new Form from the panel arguments and
    // ioOptions().
    return [](const PluginEntry::PanelArgs& a) { return std::make_unique<Form>(a, ioOptions()); };
}

// Kimbrel's crosspoint value box edits the crosspoint chosen last.
// The crosspoint knob with its value box, for the panels that have one.
const PastEndRow kCrosspointBoxPastEnd{.what = "crosspoint", .control = "ck0102", .atMax = true, .past = 6.0,
                                       .box = "edMixerValue",
                                       .beyondWarns = "Control value must be an integer between"};
const TypingRow kCrosspointBoxTyping{
    .typed = "ck0204", .box = "edMixerValue", .lost = "ck0305", .behind = -30.0, .text = "-15",
    .note = "the crosspoint value box, for the crosspoint chosen by a press on its knob"};

// Only the crosspoint value box needs a crosspoint chosen first. Pressing and releasing the first
// crosspoint knob chooses it, so the box has something to edit. The cast assumes P is a Kimbrel
// form; only the two Kimbrel entries set this as prepare.
void chooseCrosspoint(TPanelBase* p, QLineEdit* e) {
    if (e->objectName() != QLatin1String("edMixerValue"))
        return;
    auto* k = static_cast<TKimbrelCtlFormBase*>(p);
    PressReleaseFace(k->ckMatrix[0][0]);
}

const QString kNoCrosspointKnob = QStringLiteral("no crosspoint knob and no value box of its own");
const QString kNoKnob = QStringLiteral("no knob");

const DrivenPanel& tessaro() {
    // Built on the first call and kept for the program's life, so All() can hold its address.
    // Designated initialisers must follow DrivenPanel's declaration order, and fields left out
    // take their defaults. block becomes the third octet of the panel's unit addresses in Units,
    // and each entry's block is different.
    static const DrivenPanel s{
        .name = "Tessaro42",
        .block = 80,
        .model = "Tessaro 4/2",
        .host = nullptr,
        .make = [](const PluginEntry::PanelArgs& a) {
            return std::make_unique<Tfrm_TessaroCtl>(a, TTessaroPanel::Options{kFolder});
        },
        .controls = 122,
        .codec = stripCodec(),
        .pastEnd = {{.what = "knob", .control = "ckl_OutLimitThresh1", .atMax = true, .past = 6.0},
                    {.what = "fader", .control = "fdr_OutGain1", .atMax = true, .past = 15.0},
                    {.what = "crosspoint", .control = "ck0102", .atMax = true, .past = 6.0, .box = "-"}},
        .pastEndMissing = QStringLiteral("its crosspoint knobs have no value box, and it has no value box of its own"),
        .steps = {{.control = "ckl_OutParaFreq11", .unitValue = 1000.4, .typed = "1000"}},
        .stepEntriesWhy = kNoStepControls,
        .typing = {.typed = "fdr_OutGain1", .box = "", .lost = "ckl_OutLimitRelease1", .behind = -20.0, .text = "-7"},
    };
    return s;
}
// The Rev 2's operation mode is the unit's own, no part of its file.
const DrivenPanel& tessaroRev2() {
    // substr(1) drops the first character of the operation mode's key to give the name listed as
    // not in the file.
    static const DrivenPanel s{
        .name = "TessaroRev2",
        .block = 81,
        .model = "Tessaro 4/2 Rev 2",
        .host = nullptr,
        .make = [](const PluginEntry::PanelArgs& a) {
            return std::make_unique<Tfrm_TessaroRev2Ctl>(a, TTessaroPanel::Options{kFolder});
        },
        .notInFile = {std::string(TTessaroRev2Device::kOperationMode).substr(1)},
        .notInFileControls = {QStringLiteral("rg_OperationMode")},
        .controls = 179,
        .mayRefuse = {{QStringLiteral("cmb_OutDuckerSecondary*"),
                       QStringLiteral("a secondary ducker source is disabled while its primary is None")}},
        .codec = stripCodec(),
        .pastEnd = {{.what = "knob", .control = "clk_OutLimitThresh1", .atMax = true, .past = 6.0},
                    {.what = "fader", .control = "fdr_OutGain1", .atMax = true, .past = 15.0},
                    {.what = "crosspoint", .control = "ck0102", .atMax = true, .past = 6.0, .box = "-"}},
        .pastEndMissing = QStringLiteral("its crosspoint knobs have no value box, and it has no value box of its own"),
        .steps = {{.control = "clk_OutParaFreq11", .unitValue = 1000.4, .typed = "1000"}},
        .stepEntriesWhy = kNoStepControls,
        .typing = {.typed = "fdr_OutGain1", .box = "", .lost = "clk_OutLimitRelease1", .behind = -20.0, .text = "-7"},
    };
    return s;
}
const DrivenPanel& sollux() {
    // The only entry with a host model, so its Units also get a host processor at the next
    // address. The skip wildcards cover the Remote Setup controls named in skipWhy.
    static const DrivenPanel s{
        .name = "Sollux",
        .block = 82,
        .model = "Sollux 18/6",
        .host = "Sollux 18/6 Host",
        .make = [](const PluginEntry::PanelArgs& a) {
            return std::make_unique<TSolluxCtlForm>(a, TSolluxCtlForm::Options{kFolder});
        },
        .skip = {"cb_WT1Selection", "rb_*", "ud_WTVolume", "cb_WP4Selection", "cb_Room?", "cbtn_[ABCD][1234]"},
        .skipWhy = "the host processor's wall-control and room setup (Remote Setup page): no settings-file value",
        .validText = [](QLineEdit* e) {
            // Name boxes are given the text Hall; every other box gets an empty QString.
            return e->objectName().startsWith(QLatin1String("edit_Name")) ? QStringLiteral("Hall") : QString();
        },
        .controls = 308,
        .mayRefuse = {{QStringLiteral("edit_WTVolume"),
                       QStringLiteral("the wall control's volume is shown read-only and never enabled")},
                      {QStringLiteral("qt_spinbox_lineedit"),
                       QStringLiteral("the wall control's volume steps wait until a wall control is assigned a "
                                      "target")}},
        .codec = stripCodec(),
        .pastEnd = {{.what = "knob", .control = "cklOutLimitThresh1", .atMax = true, .past = 6.0},
                    {.what = "fader", .control = "fdrOutGain1", .atMax = true, .past = 15.0},
                    {.what = "crosspoint", .control = "ck0102", .atMax = true, .past = 6.0}},
        .pastEndMissing = QStringLiteral("no value box of its own"),
        .steps = {{.control = "cklOutParaFreq11", .unitValue = 1000.4, .typed = "1000"}},
        .stepEntriesWhy = QStringLiteral("its wall-volume up-down (ud_WTVolume) steps the volume of the target a chosen "
                                         "wall control shows, on the host processor: every step of it (arrows, keys, "
                                         "wheel, each target its own unit value) is "
                                         "SolluxForm.TheWallVolumeSendsEveryStepForTheTargetShown"),
        .typing = {.typed = "fdrOutGain1", .box = "", .lost = "cklOutLimitRelease1", .behind = -20.0, .text = "-7"},
    };
    return s;
}
const DrivenPanel& kimbrel() {
    // Both Kimbrel entries share kimbrelCodec and the crosspoint-box rows, and both use
    // chooseCrosspoint as prepare.
    static const DrivenPanel s{
        .name = "Kimbrel",
        .block = 83,
        .model = "Kimbrel 4 I/O",
        .host = nullptr,
        .make = [](const PluginEntry::PanelArgs& a) {
            return std::make_unique<TKimbrelCtlForm>(a, TKimbrelCtlFormBase::Options{kFolder});
        },
        .prepare = chooseCrosspoint,
        .controls = 406,
        .codec = kimbrelCodec(),
        .pastEnd = {{.what = "knob", .control = "cklCompThresh1", .atMax = true, .past = 6.0},
                    {.what = "fader", .control = "fdrGain2", .atMax = true, .past = 15.0},
                    kCrosspointBoxPastEnd},
        .steps = {{.control = "cklEQFreq11", .unitValue = 1000.4, .typed = "1000"}},
        .stepEntriesWhy = kNoStepControls,
        .typing = kCrosspointBoxTyping,
    };
    return s;
}
const DrivenPanel& kimbrelPoE() {
    // The delay's unit value 121.5/48.0 is 2.53125, a value between display steps that is typed as
    // 2.52.
    static const DrivenPanel s{
        .name = "KimbrelPoE",
        .block = 84,
        .model = "Kimbrel 4 I/O PoE",
        .host = nullptr,
        .make = [](const PluginEntry::PanelArgs& a) {
            return std::make_unique<TKimbrelPoECtlForm>(a, TKimbrelCtlFormBase::Options{kFolder});
        },
        .prepare = chooseCrosspoint,
        .controls = 412,
        .codec = kimbrelCodec(),
        .pastEnd = {{.what = "knob", .control = "cklInCompThresh1", .atMax = true, .past = 6.0},
                    {.what = "fader", .control = "fdrInGain2", .atMax = true, .past = 15.0},
                    kCrosspointBoxPastEnd},
        .steps = {{.control = "cklOutDelay1", .unitValue = 121.5 / 48.0, .typed = "2.52"}, {.control = "cklInEQMidFreq1", .unitValue = 1000.4, .typed = "1000"}},
        .stepEntriesWhy = kNoStepControls,
        .typing = kCrosspointBoxTyping,
    };
    return s;
}
// The three Pravik panels take the same entries.
DrivenPanel pravik(std::string name, int block, const char* model, Make make, int controls) {
    // Returned by value; each accessor below keeps its copy in a static of its own. heldByUnit is
    // mutedGainHeld, so a muted fader's typed fraction is compared with whole decibels.
    return DrivenPanel{
        .name = std::move(name),
        .block = block,
        .model = model,
        .host = nullptr,
        .make = std::move(make),
        .controls = controls,
        .codec = ioCodec(),
        .heldByUnit = mutedGainHeld,
        .pastEnd = {{.what = "knob", .control = "cklCompThresh1", .atMax = true, .past = 6.0}, {.what = "fader", .control = "fdrGain1", .atMax = true, .past = 15.0}},
        .pastEndMissing = kNoCrosspointKnob,
        .steps = {{.control = "cklDelay1", .unitValue = 121.5 / 48.0, .typed = "2.5"}, {.control = "cklEQMidFreq1", .unitValue = 1000.4, .typed = "1000"}},
        .stepEntriesWhy = kNoStepControls,
        .typing = {.typed = "fdrGain1", .box = "", .lost = "cklCompRelease1", .behind = -20.0, .text = "-7"},
    };
}
const DrivenPanel& pravikK8() {
    static const DrivenPanel s = pravik("PravikK8", 85, "Pravik K8", ioPanel<TPravikK8CtlForm>(), 128);
    return s;
}
const DrivenPanel& pravikV2() {
    static const DrivenPanel s = pravik("PravikV2", 86, "Pravik V2", ioPanel<TPravikV2CtlForm>(), 30);
    return s;
}
// Single Channel Mode is the unit's own: no J3 file holds it, and a Load
// keeps the loading unit's, with the mixer to match.
const DrivenPanel& pravikJ3() {
    // The lambda runs once, changing the shared Pravik entries for the J3 before the static is
    // set.
    static const DrivenPanel s = [] {
        DrivenPanel d = pravik("PravikJ3", 87, "Pravik J3", ioPanel<TPravikJ3CtlForm>(), 79);
        d.skip = {QStringLiteral("cbSingleChMode")};
        d.skipWhy = QStringLiteral("Single Channel Mode is no part of a J3 file");
        d.silentOpeningEnds = QStringLiteral("the J3 reads its firmware version as it opens, and closes when the unit "
                                             "does not answer it (\"Pravik J3: Unable to initialise\")");
        return d;
    }();
    return s;
}
// The two Zunder panels take the same entries.
DrivenPanel zunder(std::string name, int block, const char* model, Make make, int controls) {
    // Like pravik(), but the Zunder's compressor threshold is named LimiterThreshold and it has
    // only the delay step.
    return DrivenPanel{
        .name = std::move(name),
        .block = block,
        .model = model,
        .host = nullptr,
        .make = std::move(make),
        .controls = controls,
        .codec = ioCodec(),
        .heldByUnit = mutedGainHeld,
        .pastEnd = {{.what = "knob", .control = "cklLimiterThreshold1", .atMax = true, .past = 6.0}, {.what = "fader", .control = "fdrGain1", .atMax = true, .past = 15.0}},
        .pastEndMissing = kNoCrosspointKnob,
        .steps = {{.control = "cklDelay1", .unitValue = 121.5 / 48.0, .typed = "2.5"}},
        .stepsWhy = QStringLiteral("its one value between display steps is the delay (no frequency knob)"),
        .stepEntriesWhy = kNoStepControls,
        .typing = {.typed = "fdrGain1", .box = "", .lost = "cklLimiterRelease1", .behind = -20.0, .text = "-7"},
    };
}
const DrivenPanel& zunderK8() {
    static const DrivenPanel s = zunder("ZunderK8", 88, "Zunder K8", ioPanel<TZunderK8CtlForm>(), 68);
    return s;
}
const DrivenPanel& zunderV2() {
    static const DrivenPanel s = zunder("ZunderV2", 89, "Zunder V2", ioPanel<TZunderV2CtlForm>(), 16);
    return s;
}
const QString kNoPolls = QStringLiteral(
    "no thread of the panel polls the unit, so nothing tells the kit that the unit is "
    "silent: it tries at its back-off");
const DrivenPanel& norrikQ4() {
    // norrikCodec(76) sends whole(v)+76. Its past-end row goes below the minimum (atMax false,
    // -76) rather than above it.
    static const DrivenPanel s{
        .name = "NorrikQ4",
        .block = 90,
        .model = "Norrik Q4",
        .host = nullptr,
        .make = [](const PluginEntry::PanelArgs& a) { return std::make_unique<TNorrikQ4CtlForm>(a); },
        .controls = 14,
        .mayRefuse = {{QStringLiteral("ctrlbtnInputSelect*"),
                       QStringLiteral("a lit input button stays lit: the other of its pair chooses")}},
        .codec = norrikCodec(76),
        .pastEnd = {{.what = "fader", .control = "faderVolume2", .atMax = false, .past = -76.0}},
        .pastEndMissing = QStringLiteral("faders only: no knob, crosspoint or value box of its own"),
        .stepsWhy = QStringLiteral("its faders take whole decibels, each a word of its own: no value lies between "
                                   "two display steps"),
        .stepEntriesWhy = kFadersAndButtons,
        .typing = {.typed = "faderVolume2", .box = "", .lost = "ctrlbtnMute2", .behind = -30.0, .text = "-12"},
    };
    return s;
}
const DrivenPanel& norrikQ8() {
    // With an offset of 0, each fader's word is its whole position.
    static const DrivenPanel s{
        .name = "NorrikQ8",
        .block = 91,
        .model = "Norrik Q8",
        .host = nullptr,
        .make = [](const PluginEntry::PanelArgs& a) { return std::make_unique<TNorrikQ8CtlForm>(a); },
        .controls = 26,
        .mayRefuse = {{QStringLiteral("ctrlbtnInputSelect*"),
                       QStringLiteral("a lit input button stays lit: the other of its pair chooses")}},
        .codec = norrikCodec(0),
        .pastEnd = {{.what = "fader", .control = "faderVolume2", .atMax = true, .past = 120.0}},
        .pastEndMissing = QStringLiteral("faders only: no knob, crosspoint or value box of its own"),
        .stepsWhy = QStringLiteral("its faders take whole steps, each a word of its own: no value lies between two "
                                   "display steps"),
        .stepEntriesWhy = kFadersAndButtons,
        .typing = {.typed = "faderVolume2", .box = "", .lost = "ctrlbtnMute2", .behind = 40.0, .text = "55"},
    };
    return s;
}
const DrivenPanel& lummet() {
    // The submap lists send the item index plus one, so the first item, index 0, sends 1. The
    // entries rows give the dialog limits: names up to 16 characters, bundles from 0 to 65535.
    static const DrivenPanel s{
        .name = "Lummet",
        .block = 92,
        .model = "Lummet",
        .host = nullptr,
        .make = [](const PluginEntry::PanelArgs& a) {
            return std::make_unique<TLummetCtlForm>(a, TLummetCtlForm::Options{});
        },
        .controls = 68,
        .entries = {{.button = QStringLiteral("btnChannelName"), .label = QStringLiteral("stxtChannelName"), .number = false, .maxLength = 16, .lo = 0, .hi = 0},
                    {.button = QStringLiteral("btnChannelBundle"), .label = QStringLiteral("stxtChannelBundle"), .number = true, .maxLength = 16, .lo = 0, .hi = 65535},
                    {.button = QStringLiteral("btnOverrideName"), .label = QStringLiteral("stxtOverrideName"), .number = false, .maxLength = 16, .lo = 0, .hi = 0},
                    {.button = QStringLiteral("btnOverrideBundle"), .label = QStringLiteral("stxtOverrideBundle"), .number = true, .maxLength = 5, .lo = 0, .hi = 65535}},
        .codec = {one(QStringLiteral("tbOverrideVolume"), whole),
                  {QStringLiteral("cb*Submap*"),
                   [](double item, const QString&, const Near&) { return Words{whole(item) + 1}; }},
                  one(QStringLiteral("btn*Bundle*"), whole)},
        .pastEnd = {{.what = "slider", .control = "tbOverrideVolume", .atMax = true, .past = 30.0, .box = "-",
                     .dragSendsEachStep = QStringLiteral("the track bar sends each position a drag passes, as this "
                                                         "panel always has")}},
        .pastEndMissing = QStringLiteral("no knob, fader, crosspoint or value box: its volume is a slider"),
        .stepsWhy = QStringLiteral("lists, a slider of whole steps and entries: no value lies between two display "
                                   "steps"),
        .stepEntries = {{.control = "tbOverrideVolume", .unitValue = 10,
                         .steps = {"Up", "Right", "PageUp", "Down", "Left", "PageDown", "End", "Home"},
                         .up = "Up", .down = "Down", .readWith = "cbOverrideSubmap", .readWithStep = "Down"},
                        {.control = "tbOverrideVolume", .unitValue = 10,
                         .steps = {"wheel up", "wheel up", "wheel down", "wheel down", "wheel down"},
                         .up = "wheel up", .down = "wheel down", .readWith = "cbOverrideSubmap", .readWithStep = "Down"}},
        .typing = {.typed = "btnChannelName1", .box = "dialog", .lost = "btnChannelBundle1", .behind = 0, .text = "Typed 1", .note = "the panel has no value box: its names are typed in an entry dialog, which is modal"},
    };
    return s;
}
const DrivenPanel& ombrell() {
    // Two faders, each sending whole(v); typing loses fdr_Volume2's write behind fdr_Volume1, as
    // its note explains.
    static const DrivenPanel s{
        .name = "Ombrell_TRQ100",
        .block = 93,
        .model = "Ombrell TRQ100-2",
        .host = nullptr,
        .make = [](const PluginEntry::PanelArgs& a) { return std::make_unique<TOmbrellTRQ100CtlForm>(a); },
        .controls = 2,
        .codec = {one(QStringLiteral("fdr_Volume*"), whole)},
        .pastEnd = {{.what = "fader", .control = "fdr_Volume1", .atMax = true, .past = 120.0}},
        .pastEndMissing = QStringLiteral("faders only: no knob, crosspoint or value box of its own"),
        .stepsWhy = QStringLiteral("its faders send whole steps and show them: no value lies between two display "
                                   "steps"),
        .stepEntriesWhy = QStringLiteral("two faders only: no control takes a key or wheel step"),
        .typing = {.typed = "fdr_Volume1", .box = "", .lost = "fdr_Volume2", .behind = 30.0, .text = "45", .note = "its outputs are two sections read by one reader, so output 2's lost write reads output 1 "
                   "again"},
    };
    return s;
}

}  // namespace

const std::vector<const DrivenPanel*>& All() {
    // Built once from the accessors, whose statics last as long as the program, so the pointers
    // stay valid. The order is fixed, and C++ initialises a function-local static only once, even
    // with several threads.
    static const std::vector<const DrivenPanel*> all{&tessaro(),  &tessaroRev2(), &sollux(),   &kimbrel(),
                                                     &kimbrelPoE(), &pravikK8(),   &pravikV2(), &pravikJ3(),
                                                     &zunderK8(), &zunderV2(),    &norrikQ4(), &norrikQ8(),
                                                     &lummet(),   &ombrell()};
    return all;
}

const DrivenPanel* ByName(const std::string& name) {
    // A linear search by entry name; returns nullptr when no entry matches.
    for (const DrivenPanel* p : All())
        if (p->name == name)
            return p;
    return nullptr;
}

const Codec* CodecOf(const DrivenPanel& panel, const QString& objectName) {
    // Each pattern is turned into a regex by wildcard conversion and then anchored, so it must
    // match the whole object name. Example: fdr*Gain* matches fdrOutGain1 and fdr_OutGain1 but not
    // cklOutGain1. The regex is rebuilt on every call.
    for (const Codec& c : panel.codec)
        if (QRegularExpression(QRegularExpression::anchoredPattern(
                                   QRegularExpression::wildcardToRegularExpression(
                                       c.pattern, QRegularExpression::UnanchoredWildcardConversion)))
                .match(objectName)
                .hasMatch())
            return &c;
    return nullptr;
}

std::vector<int32_t> WordsFor(const DrivenPanel& panel, TPanelBase* p, const QString& objectName, double v) {
    const Codec* c = CodecOf(panel, objectName);
    // A control with no rule gets an empty word list, which LearnObjects reports as having no
    // codec rule.
    if (!c)
        return {};
    // A neighbour as a write carries it: the unit's value while it is
    // unmoved (a decoder's exact value behind a rounded display).
    const Near near = [p](const QString& name) {
        // findChild searches all of P's descendants by object name. A missing widget, or one that
        // PanelKit::Peek gives no value for, reads as NaN, and the rule then encodes that NaN.
        auto* w = p->findChild<QWidget*>(name);
        const std::optional<double> v = w ? PanelKit::Peek(w) : std::nullopt;
        return v ? *v : std::nan("");
    };
    return c->words(v, objectName, near);
}

// ---- units and panels ------------------------------------------------------

cnsim::Agent& Agent() {
    return halvane::test::sharedSimEnv().agent();
}

Units::Units(const DrivenPanel& s, int n) {
    auto& env = halvane::test::sharedSimEnv();
    main = "127.0." + std::to_string(s.block) + "." + std::to_string(n);
    // The address must be one no earlier test used. A unit already there fails the expectation,
    // but construction still goes on.
    EXPECT_EQ(env.agent().unit(main), nullptr) << "the unit at " << main << " is not fresh";
    if (s.host) {
        const auto dot = main.rfind('.');
        // The host is main's prefix up to and including the last dot, followed by n+1.
        host = main.substr(0, dot + 1) + std::to_string(n + 1);
        hostUnit = &env.unitOf(s.host, host);
    }
    unit = &env.unitOf(s.model, main);
}

Units FreshUnits(const DrivenPanel& s) {
    // A counter per panel name: the first call gives 10, then 12, 14 and so on, leaving the odd
    // number after each for a host.
    static std::map<std::string, int> next;
    int& n = next[s.name];
    if (n == 0)
        n = 10;
    const int at = n;
    n += 2;
    return Units(s, at);
}

std::vector<std::string> Units::addresses() const {
    return host.empty() ? std::vector<std::string>{main} : std::vector<std::string>{main, host};
}

Live Units::live() const {
    return {&Agent(), addresses()};
}

std::pair<cnsim::Unit*, std::string> Units::at(const std::string& key) const {
    // rfind with position 0 only tests for the prefix. Keys that start with host, as SetRequestsTo
    // writes them, go to the host unit with the five-character prefix removed.
    if (key.rfind("host ", 0) == 0)
        return {hostUnit, key.substr(5)};
    return {unit, key};
}

std::map<std::string, cnsim::Value> SetsTo(const Units& u, bool taken) {
    // With TAKEN set, only requests that some copy got taken are kept. A later request's value for
    // the same object overwrites an earlier one, so the map holds the last value sent.
    std::map<std::string, cnsim::Value> out;
    for (const SetRequest& r : SetRequestsTo(u))
        if (!taken || r.taken)
            for (const auto& vb : r.varbinds)
                out[vb.first] = vb.second;
    return out;
}

std::vector<SetRequest> SetRequestsTo(const Units& u) {
    // A session sends a request again when its answer is late: the copies
    // (one id to one unit) are one request, taken when any copy was.
    std::vector<SetRequest> out;
    // Maps a unit address and request id to the index in OUT of that request's first copy.
    std::map<std::pair<std::string, int32_t>, std::size_t> seen;
    for (const cnsim::JournalEntry& e : Agent().journal()) {
        if (e.pduType != 0xA3)
            continue;
        // Entries to the host get the host prefix on each object. Entries to any address other
        // than the two are skipped.
        std::string role;
        if (!u.host.empty() && e.unitAddress == u.host)
            role = "host ";
        else if (e.unitAddress != u.main)
            continue;
        // A copy counts as taken only if it was answered with an error status of 0.
        const bool taken = e.answered && e.errorStatus == 0;
        const auto [at, fresh] = seen.try_emplace({e.unitAddress, e.requestId}, out.size());
        // A repeat keeps the first copy's varbinds and only ORs in whether it was taken.
        if (!fresh) {
            out[at->second].taken = out[at->second].taken || taken;
            continue;
        }
        SetRequest r{e.requestId, taken, {}};
        for (const auto& vb : e.varbinds)
            r.varbinds.emplace_back(role + vb.first, vb.second);
        out.push_back(std::move(r));
    }
    return out;
}

// Opens the panel as the plug-in host would, with the unit's address. It waits up to LIMIT for
// Filled and records whether it came instead of failing, then activates the panel.
Opened::Opened(const DrivenPanel& s, const std::string& address, std::chrono::milliseconds limit) {
    PluginEntry::PanelArgs a;
    a.ipAddress = QString::fromStdString(address);
    p = s.make(a);
    p->show();
    filled = halvane::test::waitUntil([this] { return p->Filled(); }, limit);
    Activate(p.get());
}

Opened::~Opened() {
    // Closes the panel before destroying it, then handles pending events so those queued while it
    // closed run here.
    p->close();
    p.reset();
    QCoreApplication::processEvents();
}

QString Opened::panel2() const {
    // The tooltip is used when it is set; otherwise the status panel's text.
    const QString hint = p->StatusPanel2->toolTip();
    return hint.isEmpty() ? p->StatusPanel2->Text() : hint;
}

std::optional<Control> Find(const DrivenPanel& s, TPanelBase* p, const QString& name) {
    // Searches the user controls found with this model's entries, and returns nullopt when no
    // control has that name.
    for (const Control& c : UserControls(p, {}, s.entries))
        if (c.name == name)
            return c;
    return std::nullopt;
}

Learned LearnObjects(const DrivenPanel& s, TPanelBase* p, const Units& u, const QString& control) {
    Learned l;
    const std::optional<Control> c = Find(s, p, control);
    if (!c) {
        l.why = control + QStringLiteral(" is not on the panel");
        return l;
    }
    // Tries a value inside the range, then the maximum, then the minimum. The first move that
    // sends a write and is not skipped decides the result.
    for (Target t : {Target::Inside, Target::Max, Target::Min}) {
        // Clearing first leaves only this move's requests in the journal.
        Agent().clearJournal();
        const Outcome o = Set(*c, t);
        // Every write sent counts, answered or not: on a busy machine the
        // unit can answer later than the panel's short session waits, and
        // the panel then puts the control back. What it sent is then the
        // value the input set.
        std::vector<std::pair<std::string, cnsim::Value>> sent;
        bool allTaken = true;
        for (const SetRequest& r : SetRequestsTo(u)) {
            sent.insert(sent.end(), r.varbinds.begin(), r.varbinds.end());
            allTaken = allTaken && r.taken;
        }
        // Nothing was sent for this target, so the next one is tried.
        if (sent.empty())
            continue;
        double value = ShownValue(*c);
        // When the panel did not report Set, the move counts only if it Failed while some request
        // went untaken. The target value is then what was sent, and NaN skips the move.
        if (o.status != Outcome::Set) {
            if (allTaken || o.status != Outcome::Failed)
                continue;   // the panel's own answer to the input, not a lost write
            value = TargetValue(*c, t);
            if (std::isnan(value))
                continue;
        }
        // WRITTEN lists every object this one move sent, repeats included.
        for (const auto& [oid, v] : sent)
            l.written.push_back(oid);
        const std::vector<int32_t> words = WordsFor(s, p, control, value);
        for (int32_t w : words) {
            std::string found;
            // Each word claims the first integer object carrying it that no earlier word claimed.
            // So equal words, such as a muted fader at 0.4 dB sending {0, 0}, land on two
            // different objects.
            for (const auto& [oid, v] : sent)
                if (v.type == cnsim::Value::Integer && v.integer == w &&
                    std::find(l.objects.begin(), l.objects.end(), oid) == l.objects.end()) {
                    found = oid;
                    break;
                }
            // A single word with no object fails the whole learn. OBJECTS is cleared so no partial
            // mapping is used.
            if (found.empty()) {
                l.why = QStringLiteral("%1 at %2 (%3) wrote no word %4").arg(control, Shown(*c), o.input).arg(w);
                l.objects.clear();
                return l;
            }
            l.objects.push_back(found);
        }
        if (words.empty())
            l.why = QStringLiteral("%1 has no codec rule").arg(control);   // WRITTEN still says what it wrote
        // Returns after the first move that got this far, whether or not any words matched.
        return l;
    }
    // Reached when every move sent nothing or was skipped as the panel's own answer.
    l.why = control + QStringLiteral(": no move of it wrote anything");
    return l;
}

void PutOnUnit(const DrivenPanel& s, TPanelBase* p, const Units& u, const QString& control, const Learned& learned,
               double v) {
    const std::vector<int32_t> words = WordsFor(s, p, control, v);
    // Words are paired with learned objects by position, up to the shorter list. Each key reaches
    // the main or host unit through Units::at, and each word is set as an integer, so the unit
    // holds it without the panel writing it.
    for (std::size_t i = 0; i < words.size() && i < learned.objects.size(); ++i) {
        const auto [unit, oid] = u.at(learned.objects[i]);
        unit->setValue(oid, cnsim::Value::makeInt(words[i]));
    }
}

}  // namespace drivenpanels
