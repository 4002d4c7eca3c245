// The Kimbrel device objects against cnsim: the tables both models look up,
// the words and shapes of every kind of operation (one PDU, varbinds in
// order), reads, and failures that must send nothing.
#include "tests/support/SilenceListener.h"
#include "KimbrelDevice.h"
#include "KimbrelTestSupport.h"
#include "PanelWidgets.h"

#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "platform/dspxml/dspconductorxml.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>

using namespace kimbreltest;

namespace {

// Each journal entry carries its request's PDU type; sets() below keeps only the entries whose
// type is kSet, so tests count writes apart from reads.
constexpr uint8_t kGet = 0xA0, kSet = 0xA3;

// A device object of model D on its own cnsim unit, with every fatal report collected, and a
// journal that starts empty once the device exists. Each test gives its Dev its own address, so
// the counts of one test never see another's requests.
template <class D>
struct Dev {
    // The texts the device handed to Settings::fatal, in the order it handed them. Tests expect
    // this to be empty, or to hold exactly one text.
    QStringList fatal;
    std::unique_ptr<D> d;
    std::string address;
    // In demo mode no unit is made, so nothing at the address can answer.
    explicit Dev(const std::string& a, const QString& folder = QStringLiteral(HALVANE_BIN_DIR), bool demo = false)
        : address(a) {
        // The unit's model follows D: a PoE unit for TKimbrelPoEDevice, the plain Kimbrel for any
        // other D. unit() reuses a unit already at that address.
        if (!demo)
            unit(std::is_same_v<D, TKimbrelPoEDevice>, a);
        typename D::Settings s;
        s.folder = folder;
        s.demo = demo;
        // The callback writes through this, so reports land in this Dev's own list.
        s.fatal = [this](const QString& t) { fatal << t; };
        d = std::make_unique<D>(a, false, s);
        // Cleared after construction, so a test's counts start from zero whatever the constructor
        // sent.
        env().agent().clearJournal();
    }
    std::vector<cnsim::JournalEntry> sets() const { return env().journal(address, kSet); }
    std::vector<cnsim::JournalEntry> all() const { return env().journal(address); }
    // The one SET sent since the last clear: (identifier, value) pairs.
    std::vector<std::pair<std::string, int64_t>> lastSet() const {
        // Exactly one SET is expected. If there are more, the last one's varbinds are still
        // returned, so the failure shows what went out last.
        auto s = sets();
        EXPECT_EQ(s.size(), 1u);
        std::vector<std::pair<std::string, int64_t>> out;
        // With no SET at all the result is empty, and the size check above has already failed.
        if (!s.empty())
            for (auto& vb : s.back().varbinds)
                out.emplace_back(vb.first, vb.second.integer);
        // Clearing here means that consecutive calls each see only the operation made between
        // them.
        env().agent().clearJournal();
        return out;
    }
};
using PoE = Dev<TKimbrelPoEDevice>;
using Kim = Dev<TKimbrelDevice>;

// The unit's word for V. The optional is dereferenced without a check, so this is only for values
// that have a word.
int32_t w(double v) { return *cruncher::toWord(v); }

// The identifiers with their leading dot removed, in the given order, ready to compare with the
// journal's.
std::vector<std::string> bareAll(std::initializer_list<const std::string*> l) {
    std::vector<std::string> v;
    for (auto* s : l)
        v.push_back(bare(*s));
    return v;
}

// The identifiers of a lastSet() result, in order.
std::vector<std::string> oidsOf(const std::vector<std::pair<std::string, int64_t>>& s) {
    std::vector<std::string> v;
    for (auto& p : s)
        v.push_back(p.first);
    return v;
}

// The integer values of a lastSet() result, in order.
std::vector<int64_t> valuesOf(const std::vector<std::pair<std::string, int64_t>>& s) {
    std::vector<int64_t> v;
    for (auto& p : s)
        v.push_back(p.second);
    return v;
}

}  // namespace

// Both models look up their tables with no fatal report: 593 identifiers for the PoE and 529 for
// the Kimbrel. None repeats and none is empty, and an empty identifier is what an entry missing
// from the file leaves behind.
TEST(KimbrelDevice, BothModelsResolveEveryObjectTheyLookUp) {
    PoE poe("127.0.26.2");
    Kim kim("127.0.26.3");
    // Each tuple holds copies of the fatal list and the table; the Dev objects stay where they
    // are.
    for (auto [fatal, table, size] : {std::tuple{poe.fatal, poe.d->Table(), 593}, {kim.fatal, kim.d->Table(), 529}}) {
        EXPECT_TRUE(fatal.isEmpty()) << fatal.join("|").toStdString();
        ASSERT_EQ(table.size(), static_cast<size_t>(size));
        // A set as large as the vector proves that no identifier appears twice.
        std::set<std::string> unique(table.begin(), table.end());
        EXPECT_EQ(unique.size(), table.size());
        EXPECT_EQ(unique.count(std::string()), 0u);
    }
    // Mixer numbering, output by output: the identifiers are those the file
    // gives for these names.
    TDspConductorXml xml;
    ASSERT_TRUE(xml.LoadDeliverableXMLFile(HALVANE_BIN_DIR "/KimbrelPoE[DSP].xml"));
    struct Case {
        int in, out;
        const char* send;
        const char* level;
    };
    // Level names count through inputs first, as out*13 + in + 1: input 13 to output 1 gives
    // user_int_13, and input 13 to output 12 gives 11*13 + 13 = 156.
    for (const Case& c : {Case{0, 0, "input_1_output_1_send", "user_int_1"}, {12, 0, "input_13_output_1_send", "user_int_13"},
                          {0, 1, "input_1_output_2_send", "user_int_14"},
                          {12, 11, "input_13_output_12_send", "user_int_156"}}) {
        EXPECT_EQ(poe.d->Mixer.Send[c.in][c.out], xml.FindDeviceParameterOID("Crosspoint Mixer", c.send));
        EXPECT_EQ(poe.d->Mixer.Level[c.in][c.out], xml.FindDeviceParameterOID("Matrix Levels", c.level));
    }
    TDspConductorXml kx;
    ASSERT_TRUE(kx.LoadDeliverableXMLFile(HALVANE_BIN_DIR "/Kimbrel[DSP].xml"));
    EXPECT_EQ(kim.d->Gain[3].UserInt1, kx.FindDeviceParameterOID("CH4 Input Processing/Ch4 Gain", "user_int_1"));
    EXPECT_EQ(kim.d->Limiter[3].Ratio, kx.FindDeviceParameterOID("Limiter4/Compressor", "dsp_ratio"));
    // Looking identifiers up in the tables and the file sends nothing to the unit.
    EXPECT_TRUE(poe.all().empty());
}

// A single entry removed from a PoE channel block must give one fatal report naming that block,
// and must leave the device sending nothing.
TEST(KimbrelDevice, APoEChannelEntryMissingIsFatalAndStopsTheLookups) {
    struct Case {
        const char* block;
        const char* param;
    };
    for (const Case& c : {Case{"CH3 Input Processing/Low Shelf", "g"}, {"CH1 Output Processing/Gain Settings", "user_int_2"}}) {
        // The folder holds the real file with the line of that parameter cut out of that block.
        XmlFolder folder(true, c.block, c.param);
        PoE poe("127.0.26.4", folder.path());
        ASSERT_EQ(poe.fatal.size(), 1);
        EXPECT_EQ(poe.fatal[0], QStringLiteral("Error, cannot read DSP configuration for: \n%1\nExiting...").arg(c.block));
        EXPECT_TRUE(poe.d->Abandoned());
        // Nothing goes out after the fatal report, not even a complete operation.
        EXPECT_NE(poe.d->SetCompressorBypass(0, 1, -1), 0);
        EXPECT_TRUE(poe.all().empty());
    }
    // With the low shelf's g removed, lookups run in order and stop at the gap: the shelf's A is
    // already filled, while its G and everything looked up later, including other blocks and the
    // sine generator, stay empty.
    XmlFolder folder(true, "CH3 Input Processing/Low Shelf", "g");
    PoE poe("127.0.26.4", folder.path());
    EXPECT_FALSE(poe.d->InLowShelf[2].A.empty());
    EXPECT_TRUE(poe.d->InLowShelf[2].G.empty());
    EXPECT_TRUE(poe.d->InParametricEQ[2].A.empty());
    EXPECT_TRUE(poe.d->OutDelay[3].empty());
    EXPECT_TRUE(poe.d->Sine.Gain.empty());
}

// A missing mixer or Kimbrel entry is not fatal. Only the operation that needs that identifier
// fails, and it fails before sending.
TEST(KimbrelDevice, MissingMixerOrKimbrelEntriesLeaveOnlyThatFieldEmptyAndItsOperationSendsNothing) {
    // input_2_output_3 is Send[1][2], because the indices count from zero.
    XmlFolder pf(true, "Crosspoint Mixer", "input_2_output_3_send");
    PoE poe("127.0.26.5", pf.path());
    EXPECT_TRUE(poe.fatal.isEmpty());
    EXPECT_TRUE(poe.d->Mixer.Send[1][2].empty());
    EXPECT_FALSE(poe.d->Mixer.Send[2][2].empty());
    EXPECT_NE(poe.d->SetCrosspoint(1, 2, -20, 1000), 0);
    EXPECT_EQ(poe.d->SetCrosspoint(2, 2, -20, 1000), 0);
    // Of the two crosspoint calls, only the one whose identifier exists sent a SET.
    EXPECT_EQ(poe.sets().size(), 1u);

    // Channel 2's fifth band on the plain Kimbrel is index [1][4]. Its b entry is removed, which
    // leaves exactly one empty identifier in the table.
    XmlFolder kf(false, "CH2 Input Processing/Parametric 5", "b");
    Kim kim("127.0.26.6", kf.path());
    EXPECT_TRUE(kim.fatal.isEmpty());
    const auto table = kim.d->Table();
    EXPECT_EQ(std::count(table.begin(), table.end(), std::string()), 1);
    EXPECT_NE(kim.d->SetParametricEQFreq(1, 4, 0, 1000, 0.5, -1), 0);
    // Channel 1's band 5 is linked to it: the pair fails as a whole.
    EXPECT_NE(kim.d->SetParametricEQFreq(0, 4, 0, 1000, 0.5, 1), 0);
    EXPECT_EQ(kim.d->SetParametricEQFreq(0, 4, 0, 1000, 0.5, -1), 0);
    // Of the three calls, only the unlinked write to channel 0 went out.
    EXPECT_EQ(kim.sets().size(), 1u);
}

// With no description file at all, each model reports in its own words: the PoE with an empty
// block name, the Kimbrel with the path it tried. Every one of the Kimbrel's 529 identifiers stays
// empty.
TEST(KimbrelDevice, NoDescriptionFileGivesEachModelsText) {
    XmlFolder none(true, {}, {}, true);
    PoE poe("127.0.26.7", none.path());
    ASSERT_EQ(poe.fatal.size(), 1);
    EXPECT_EQ(poe.fatal[0], QStringLiteral("Error, cannot read DSP configuration for: \n\nExiting..."));
    Kim kim("127.0.26.8", none.path());
    ASSERT_EQ(kim.fatal.size(), 1);
    EXPECT_EQ(kim.fatal[0], QStringLiteral("Error retrieving DSP Configuration file...\n\nFile: ") + none.path() +
                                QStringLiteral("/Kimbrel[DSP].xml\nExiting..."));
    const auto table = kim.d->Table();
    EXPECT_EQ(std::count(table.begin(), table.end(), std::string()), 529);
}

// An address the manager cannot use ends session creation with one fatal report, but the
// identifiers are still looked up; the limiter release stands in for the whole table.
TEST(KimbrelDevice, ABadAddressOpensNoSessionButStillLooksEverythingUp) {
    for (const char* address : {"", "unix:/tmp/x", "localhost", "10.0.0"}) {
        TKimbrelDeviceBase::Settings s;
        s.folder = HALVANE_BIN_DIR;
        QStringList fatal;
        s.fatal = [&fatal](const QString& t) { fatal << t; };
        TKimbrelDevice kim(address, false, s);
        ASSERT_EQ(fatal.size(), 1) << address;
        EXPECT_EQ(fatal[0], QStringLiteral("KimbrelDevice constructor error: CreateSnmpManager"));
        EXPECT_FALSE(kim.Limiter[3].Release.empty());
    }
    TKimbrelDeviceBase::Settings s;
    s.folder = HALVANE_BIN_DIR;
    QStringList fatal;
    s.fatal = [&fatal](const QString& t) { fatal << t; };
    // The PoE reports at a different stage for octets out of range. Only its first report is
    // checked, because more than one may come.
    TKimbrelPoEDevice poe("999.1.1.1", false, s);
    ASSERT_FALSE(fatal.isEmpty());
    EXPECT_EQ(fatal[0], QStringLiteral("KimbrelPoEDevice constructor error: SnmpMgrOpen"));
}

// Demo mode makes no session. Operations fail, and neither the agent's journal nor a listener on
// the agent's port sees a single packet.
TEST(KimbrelDevice, DemoModeOpensNothingAndSendsNothing) {
    halvane::test::SilenceListener quiet(env().agent().port());
    PoE poe("0.0.0.0", QStringLiteral(HALVANE_BIN_DIR), true);
    EXPECT_TRUE(poe.fatal.isEmpty());
    EXPECT_NE(poe.d->SetCompressorBypass(0, 1, -1), 0);
    EXPECT_NE(poe.d->SetInGain(0, 0, false, false, 1), 0);
    EXPECT_EQ(env().agent().journal().size(), 0u);
    EXPECT_EQ(quiet.Count(), 0);
}

// The shapes of a per-control write, with and without a partner.
TEST(KimbrelDevice, PerControlWritesTakeTheirShapes) {
    // The threshold word is taken from the value plus 23, so -23 dB makes word 0. With partner -1
    // the write is one varbind.
    PoE poe("127.0.26.9");
    auto& d = *poe.d;
    // One word: one-value write, or channel then partner.
    ASSERT_EQ(d.SetCompressorThreshold(0, -23, -1), 0);
    EXPECT_EQ(poe.lastSet(), (std::vector<std::pair<std::string, int64_t>>{{bare(d.Compressor[0].Threshold), 0}}));
    // A partner index adds its own identifier, with the same word, after the channel's.
    ASSERT_EQ(d.SetCompressorThreshold(0, 0, 1), 0);
    EXPECT_EQ(poe.lastSet(), (std::vector<std::pair<std::string, int64_t>>{{bare(d.Compressor[0].Threshold), 192937984},
                                                                          {bare(d.Compressor[1].Threshold), 192937984}}));
    // Two words: channel's two, or channel, partner, channel, partner.
    ASSERT_EQ(d.SetInParametricEQGain(2, -6, 1000, 1, -1), 0);
    auto s = poe.lastSet();
    EXPECT_EQ(oidsOf(s), bareAll({&d.InParametricEQ[2].G, &d.InParametricEQ[2].A}));
    // The G word depends on the gain alone, while the A word takes the frequency, the gain and the
    // bandwidth.
    EXPECT_EQ(valuesOf(s), (std::vector<int64_t>{w(CRUNCHER_ParaEQ(2, 0, -6, 0)), w(CRUNCHER_ParaEQ(0, 1000, -6, 1))}));
    ASSERT_EQ(d.SetInParametricEQGain(2, -6, 1000, 1, 3), 0);
    s = poe.lastSet();
    EXPECT_EQ(oidsOf(s), bareAll({&d.InParametricEQ[2].G, &d.InParametricEQ[3].G, &d.InParametricEQ[2].A,
                                  &d.InParametricEQ[3].A}));
    // The channel and its partner get equal words, in the order channel G, partner G, channel A,
    // partner A.
    EXPECT_EQ(s[0].second, s[1].second);
    EXPECT_EQ(s[2].second, s[3].second);
    // Channel 1's fifth output band linked to channel 0 interleaves its identifiers as A, partner
    // A, B, partner B.
    ASSERT_EQ(d.SetOutParametricEQFreq(1, 4, 3, 250, 0.5, 0), 0);
    EXPECT_EQ(oidsOf(poe.lastSet()), bareAll({&d.OutParametricEQ[1][4].A, &d.OutParametricEQ[0][4].A,
                                              &d.OutParametricEQ[1][4].B, &d.OutParametricEQ[0][4].B}));
    // Six: channel 1's filter words and registers, then channel 0's.
    ASSERT_EQ(d.SetOutHighPass(1, 120.7, 0, -1), 0);
    s = poe.lastSet();
    const auto& h = d.OutHighPass[1];
    // After the four filter words come the registers: UserInt2 holds the whole part of the
    // frequency (120.7 gives 120) and UserInt1 holds the bypass flag.
    EXPECT_EQ(oidsOf(s), bareAll({&h.A1, &h.B1, &h.C1, &h.K, &h.UserInt2, &h.UserInt1}));
    EXPECT_EQ(valuesOf(s), (std::vector<int64_t>{w(CRUNCHER_HP_LP_Filter(0, 2, 2, 120.7, 0, 0)),
                                                 w(CRUNCHER_HP_LP_Filter(2, 2, 2, 120.7, 0, 0)),
                                                 w(CRUNCHER_HP_LP_Filter(4, 2, 2, 120.7, 0, 0)),
                                                 w(CRUNCHER_HP_LP_Filter(6, 2, 2, 120.7, 0, 0)), 120, 0}));
    // Bypassed and linked to channel 0, the write is twelve varbinds: channel 1's six, then
    // channel 0's six with equal values.
    ASSERT_EQ(d.SetOutHighPass(1, 800, 1, 0), 0);
    s = poe.lastSet();
    ASSERT_EQ(s.size(), 12u);
    EXPECT_EQ(s[0].first, bare(h.A1));
    EXPECT_EQ(s[6].first, bare(d.OutHighPass[0].A1));
    EXPECT_EQ(s[11].first, bare(d.OutHighPass[0].UserInt1));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s[i].second, s[i + 6].second);
    // The low pass is a first-order filter.
    ASSERT_EQ(d.SetInLowPass(0, 8000, 0, -1), 0);
    // The second varbind is the filter's index-2 word, computed with order 1.
    EXPECT_EQ(poe.lastSet()[1].second, w(CRUNCHER_HP_LP_Filter(2, 1, 1, 8000, 0, 0)));
}

// Each case gives dB, mute, invert, whether the mute/invert call is used, the gain word and the
// register expected. Unity is 536870912, invert negates the word, mute makes it 0, and -6.5 dB is
// held as -6 in the register. Through the mute/invert call the register in UserInt2 gets the
// flags: 3 for both and 2 for invert alone.
TEST(KimbrelDevice, GainWordsAndRegisters) {
    PoE poe("127.0.26.10");
    auto& d = *poe.d;
    struct Case {
        double dB;
        bool mute, invert, mi;
        int64_t word, reg;
    };
    for (const Case& c : {Case{0, false, false, false, 536870912, 0}, {0, false, true, false, -536870912, 0},
                          {0, true, true, false, 0, 0}, {-6.5, false, false, false, w(CRUNCHER_Gain(-6.5)), -6},
                          {0, true, true, true, 0, 3}, {0, false, true, true, -536870912, 2}}) {
        ASSERT_EQ(c.mi ? d.SetOutGainMuteInvert(3, c.dB, c.mute, c.invert, -1)
                       : d.SetOutGain(3, c.dB, c.mute, c.invert, -1),
                  0);
        const auto s = poe.lastSet();
        EXPECT_EQ(oidsOf(s), bareAll({&d.OutGain[3].G, c.mi ? &d.OutGain[3].UserInt2 : &d.OutGain[3].UserInt1}));
        EXPECT_EQ(valuesOf(s), (std::vector<int64_t>{c.word, c.reg})) << c.dB << c.mute << c.invert;
    }
    Kim kim("127.0.26.11");
    // On the plain Kimbrel a partner doubles each identifier, with the channel's first: G, partner
    // G, UserInt2, partner UserInt2.
    ASSERT_EQ(kim.d->SetInputGainMuteInvert(0, 0, true, false, 1), 0);
    EXPECT_EQ(oidsOf(kim.lastSet()), bareAll({&kim.d->Gain[0].G, &kim.d->Gain[1].G, &kim.d->Gain[0].UserInt2,
                                              &kim.d->Gain[1].UserInt2}));
}

// The delay handed back is the one the word stands for, exactly: its own
// word again (19.83 ms, 952 samples, is no delay to a tenth of a millisecond).
TEST(KimbrelDevice, DelaySnapsToWholeSamplesAndIsAlwaysAList) {
    PoE poe("127.0.26.12");
    // At 48 samples a millisecond, as 20 ms giving 960 shows, 10.01 ms is 480.48 and goes out as
    // 480, handed back as 10.0. 7.3333 ms goes out as 352 and is handed back as 7.33, whose own
    // word is 352 again.
    for (auto [ms, word, back] : {std::tuple{20.0, 960, 20.0}, {10.01, 480, 10.0}, {19.83, 952, 19.83}, {7.3333, 352, 7.33}}) {
        double v = ms;
        // The delay is passed by reference and overwritten with the value its word stands for.
        ASSERT_EQ(poe.d->SetOutDelay(2, v, -1), 0);
        EXPECT_DOUBLE_EQ(v, back);
        const auto s = poe.lastSet();
        EXPECT_EQ(s, (std::vector<std::pair<std::string, int64_t>>{{bare(poe.d->OutDelay[2]), word}}));
        EXPECT_EQ(KimbrelWords::Delay(v), word);
    }
    double v = 5;
    // With a partner, the delay goes to both channels as a list of two.
    ASSERT_EQ(poe.d->SetOutDelay(2, v, 3), 0);
    EXPECT_EQ(poe.lastSet().size(), 2u);
}

TEST(KimbrelDevice, GeneralDataAndLinkWords) {
    PoE poe("127.0.26.13");
    Kim kim("127.0.26.14");
    TGeneralData g;
    // On the PoE, InLink1 and OutLink2 together give the link word 9, and all four links give 15.
    // The sine words are those of TGeneralData's defaults, which are 1000 and -20.
    g.InLink1 = g.OutLink2 = true;
    ASSERT_EQ(poe.d->SetGeneralData(g), 0);
    auto s = poe.lastSet();
    EXPECT_EQ(oidsOf(s), bareAll({&poe.d->StereoLink, &poe.d->Sine.Omega, &poe.d->Sine.Gain}));
    EXPECT_EQ(valuesOf(s), (std::vector<int64_t>{9, w(CRUNCHER_SineWaveGenerator(1, 1000)),
                                                 w(CRUNCHER_SineWaveGenerator(0, -20))}));
    g.InLink2 = g.OutLink1 = true;
    ASSERT_EQ(poe.d->SetGeneralData(g), 0);
    EXPECT_EQ(poe.lastSet()[0].second, 15);
    ASSERT_EQ(kim.d->SetGeneralData(g), 0);
    // The plain Kimbrel's link word is 3 when all four flags are set.
    EXPECT_EQ(kim.lastSet()[0].second, 3);
    int32_t out[3] = {-1, -1, -1};
    // The read gives the link word and then the sine frequency word, as the SET before it left
    // them.
    ASSERT_EQ(kim.d->GetGeneralData(out), 0);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], w(CRUNCHER_SineWaveGenerator(1, 1000)));
}

TEST(KimbrelDevice, WholeChannelWrites) {
    PoE poe("127.0.26.15");
    TLocalInputChannelData in;
    in.Gain = -3.7;
    in.GainMute = true;
    // An input channel written whole is 27 varbinds. The high-pass registers hold the factory
    // bypass 1 and 20 Hz, the gain register holds -3.7 dB as -3, and the mute register holds 1.
    ASSERT_EQ(poe.d->SetLocalInputChannelData(in, 1), 0);
    auto s = poe.lastSet();
    ASSERT_EQ(s.size(), 27u);
    EXPECT_EQ(s[4], (std::pair<std::string, int64_t>{bare(poe.d->InHighPass[1].UserInt1), 1}));
    EXPECT_EQ(s[5], (std::pair<std::string, int64_t>{bare(poe.d->InHighPass[1].UserInt2), 20}));
    EXPECT_EQ(s[25].second, -3);
    EXPECT_EQ(s[26].second, 1);
    // Passing a link value adds the link word as a 28th varbind.
    ASSERT_EQ(poe.d->SetLocalInputChannelData(in, 1, 1), 0);
    s = poe.lastSet();
    ASSERT_EQ(s.size(), 28u);
    EXPECT_EQ(s[27], (std::pair<std::string, int64_t>{bare(poe.d->StereoLink), 1}));

    TLocalOutputChannelData out;
    out.HighPassBypass = 0.5;   // one flag for the words and the register alike
    ASSERT_EQ(poe.d->SetLocalOutputChannelData(out, 0), 0);
    s = poe.lastSet();
    ASSERT_EQ(s.size(), 29u);
    // The output write is 29 varbinds and ends with the delay; a link value makes it 30.
    EXPECT_EQ(s[16].second, w(CRUNCHER_HP_LP_Filter(2, 2, 2, 800, 0, 1)));
    EXPECT_EQ(s[19].second, 1);
    EXPECT_EQ(s[28].first, bare(poe.d->OutDelay[0]));
    ASSERT_EQ(poe.d->SetLocalOutputChannelData(out, 0, 4), 0);
    EXPECT_EQ(poe.lastSet().size(), 30u);

    Kim kim("127.0.26.16");
    TLocalChannelData k;
    // On the plain Kimbrel, true appends the limiter's four words, for 40 varbinds. False replaces
    // them with the link word, for 37.
    ASSERT_EQ(kim.d->SetLocalChannelData(k, 2, true, 2), 0);
    s = kim.lastSet();
    ASSERT_EQ(s.size(), 40u);
    EXPECT_EQ(s[39].first, bare(kim.d->Limiter[2].Release));
    ASSERT_EQ(kim.d->SetLocalChannelData(k, 3, false, 2), 0);
    s = kim.lastSet();
    ASSERT_EQ(s.size(), 37u);
    EXPECT_EQ(s[36], (std::pair<std::string, int64_t>{bare(kim.d->StereoLink), 2}));
}

TEST(KimbrelDevice, WholeChannelReadsGiveTheRegistersInOrder) {
    PoE poe("127.0.26.17");
    // The reads come back in register order, and at the factory defaults the first input read
    // shows the high pass bypassed, 20 Hz, 20000 and the unity gain word.
    int32_t in[19];
    ASSERT_EQ(poe.d->GetLocalInputChannelData(in, 0), 0);
    EXPECT_EQ(in[0], 1);       // high pass bypassed at the factory
    EXPECT_EQ(in[1], 20);
    EXPECT_EQ(in[10], 20000);
    EXPECT_EQ(in[16], 536870912);
    int32_t out[25];
    ASSERT_EQ(poe.d->GetLocalOutputChannelData(out, 3), 0);
    EXPECT_EQ(out[16], 800);
    EXPECT_EQ(out[24], 0);
    Kim kim("127.0.26.18");
    int32_t k[39];
    ASSERT_EQ(kim.d->GetLocalChannelData(k, 1), 0);
    EXPECT_EQ(k[0], 1);
    EXPECT_EQ(k[5], 536870912);
    // A whole-channel read on the plain Kimbrel is one GET carrying all 39 identifiers.
    EXPECT_EQ(kim.all().size(), 1u);
    EXPECT_EQ(kim.all()[0].varbinds.size(), 39u);
}

TEST(KimbrelDevice, MatrixGroupsFadersAndButtons) {
    Kim kim("127.0.26.19");
    auto& d = *kim.d;
    // Buffer entries are given distinct values, so that each position shows which entry it
    // carried.
    int32_t buf[kCrosspoints];
    for (int i = 0; i < kCrosspoints; ++i)
        buf[i] = 1000 + i;
    // Sends [output][input]: group 0's entry for input 1, output 0 is position 1.
    ASSERT_EQ(d.SetCrosspointGroup(buf, 0, true), 0);
    auto s = kim.lastSet();
    // A group is 39 crosspoints: three outputs of 13 inputs in send order.
    ASSERT_EQ(s.size(), 39u);
    EXPECT_EQ(s[1], (std::pair<std::string, int64_t>{bare(d.Mixer.Send[1][0]), 1001}));
    // Levels [input][output]: the same entry is position 12.
    ASSERT_EQ(d.SetCrosspointGroup(buf, 0, false), 0);
    s = kim.lastSet();
    EXPECT_EQ(s[1], (std::pair<std::string, int64_t>{bare(d.Mixer.Level[1][0]), 1012}));
    // Group 1 reads input 0 / output 4 at position 13.
    ASSERT_EQ(d.SetCrosspointGroup(buf, 1, true), 0);
    kim.lastSet();
    int32_t got[39];
    ASSERT_EQ(d.GetCrosspointGroup(got, 1, true), 0);
    // Group 1 starts at output 3, so position 13 is output 4, input 0, which is buffer entry 4*13
    // + 0 = 52.
    EXPECT_EQ(got[13], buf[4 * 13 + 0]);

    // The button write is 25 varbinds, 13 before output 0's button. Byte 39 sets output 0's
    // button, and every varbind before it stays 0.
    uint8_t bytes[kMatrixButtonBytes] = {};
    bytes[39] = 1;
    ASSERT_EQ(d.SetMatrixButtonData(bytes), 0);
    s = kim.lastSet();
    ASSERT_EQ(s.size(), 25u);
    EXPECT_EQ(s[13], (std::pair<std::string, int64_t>{bare(d.Mixer.OutputButton[0]), 1}));
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(s[i].second, 0);
    bytes[39] = 0;
    bytes[13] = 7;   // any byte but 0 is set
    ASSERT_EQ(d.SetMatrixButtonData(bytes), 0);
    s = kim.lastSet();
    // Byte 13 set alone gives the first varbind the value 2, and every output button goes out as
    // 0.
    EXPECT_EQ(s[0].second, 2);
    for (int o = 13; o < 25; ++o)
        EXPECT_EQ(s[o].second, 0);

    int32_t sends13[13], sends12[12];
    for (int i = 0; i < 13; ++i)
        sends13[i] = i;
    for (int i = 0; i < 12; ++i)
        sends12[i] = i;
    // An input fader write is that input's 12 sends, then its level register.
    ASSERT_EQ(d.SetMatrixInputFader(4, -3, sends12), 0);
    s = kim.lastSet();
    ASSERT_EQ(s.size(), 13u);
    EXPECT_EQ(s[11].first, bare(d.Mixer.Send[4][11]));
    EXPECT_EQ(s[12], (std::pair<std::string, int64_t>{bare(d.Mixer.InputLevel[4]), -3}));
    // An output button write is the 13 sends into that output, then its button register.
    ASSERT_EQ(d.SetMatrixOutputButtons(7, 1, sends13), 0);
    s = kim.lastSet();
    ASSERT_EQ(s.size(), 14u);
    EXPECT_EQ(s[12].first, bare(d.Mixer.Send[12][7]));
    EXPECT_EQ(s[13].first, bare(d.Mixer.OutputButton[7]));
    int32_t faders[25];
    // The fader read returns the level written above for input 4 at position 4.
    ASSERT_EQ(d.GetMatrixFaderData(faders), 0);
    EXPECT_EQ(faders[4], -3);
}

TEST(KimbrelDevice, FailuresSendNothingOrLeaveTheOutputAlone) {
    PoE poe("127.0.26.20");
    auto& d = *poe.d;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A value that has no word sends nothing at all, partner or not.
    EXPECT_NE(d.SetInGain(0, nan, false, false, -1), 0);
    EXPECT_NE(d.SetCompressorThreshold(0, nan, -1), 0);
    EXPECT_NE(d.SetInHighPass(0, nan, 0, 1), 0);
    TLocalInputChannelData bad;
    bad.ParametricEQBandwidth = nan;
    EXPECT_NE(d.SetLocalInputChannelData(bad, 0), 0);
    // Arguments out of range.
    EXPECT_NE(d.SetInGain(4, 0, false, false, -1), 0);
    // Partner index 4 is outside the four channels, just as channel 4 is above.
    EXPECT_NE(d.SetInGain(0, 0, false, false, 4), 0);
    EXPECT_NE(d.SetOutParametricEQGain(0, 5, 0, 1000, 1, -1), 0);
    EXPECT_NE(d.SetCrosspoint(13, 0, 0, 0), 0);
    int32_t g[39];
    // With three outputs to a group, group 4 is past the twelve outputs.
    EXPECT_NE(d.GetCrosspointGroup(g, 4, true), 0);
    // Not one of these failures reached the unit.
    EXPECT_TRUE(poe.all().empty());

    // An answer of the wrong type leaves the output as it was.
    auto& u = unit(true, "127.0.26.20");
    // The unit now answers this one identifier with a value of the wrong type.
    u.wrongTypeFor(bare(d.InGain[0].UserInt1), true);
    int32_t in[19];
    // 77 in every slot shows whether the failed read wrote any of them.
    std::fill(std::begin(in), std::end(in), 77);
    EXPECT_NE(d.GetLocalInputChannelData(in, 0), 0);
    for (int v : in)
        EXPECT_EQ(v, 77);
    // Restored so that the rest of the test meets normal answers.
    u.wrongTypeFor(bare(d.InGain[0].UserInt1), false);
    // A silent unit: the one-value write gives the manager's time-out (40)
    // after the time-out and retry, as a list does, so that the panel tells
    // an unanswered request from a refused one.
    u.dropAll(true);
    EXPECT_EQ(d.SetStereoLink(1), 40);
    EXPECT_EQ(d.SetInGain(0, 0, false, false, 1), 40);
    EXPECT_EQ(poe.sets().size(), 4u);   // two attempts each
    u.dropAll(false);
    // An error status of the agent comes back unchanged.
    u.failWith(2, 1);
    EXPECT_EQ(d.SetStereoLink(1), 2);
    u.failWith(0);
}

// An answer later than the session's time-out: the unit answers only the
// request's second copy, so the session's first wait ends unanswered however
// fast or loaded the machine, and the session sends the request again. The
// write succeeds, and the journal the tests count by shows one request,
// answered, so that no count moves with the machine's load; a request never
// answered keeps its copies, the session's own retries.
TEST(KimbrelDevice, ALateAnswerIsOneRequestInTheJournal) {
    Kim kim("127.0.26.23");
    // The test works on the unit object behind this Dev's address.
    cnsim::Unit& u = *env().agent().unit(kim.address);
    // From now on the unit answers only a request's second copy.
    u.answerFromCopy(2);
    const int result = kim.d->SetStereoLink(1);
    // Reset before the assertions, so that a failure still leaves the unit answering normally.
    u.answerFromCopy(0);
    ASSERT_EQ(result, 0);
    // The value reached the unit even though the first copy went unanswered.
    EXPECT_EQ(u.value(bare(kim.d->StereoLink)), cnsim::Value::makeInt(1));
    std::vector<cnsim::JournalEntry> copies;
    // The raw journal keeps both copies, which share one request id; kim.sets() below shows them
    // as one answered request.
    for (const auto& e : env().agent().journal())
        if (e.unitAddress == kim.address && e.pduType == kSet)
            copies.push_back(e);
    ASSERT_EQ(copies.size(), 2u);   // the request and the session's retry
    EXPECT_EQ(copies[0].requestId, copies[1].requestId);
    EXPECT_FALSE(copies[0].answered);
    EXPECT_TRUE(copies[1].answered);
    const auto sets = kim.sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(sets[0].answered);

    env().agent().clearJournal();
    // A unit that never answers leaves both copies in sets(), and the result is the manager's
    // time-out, 40.
    u.dropAll(true);
    EXPECT_EQ(kim.d->SetStereoLink(0), 40);
    u.dropAll(false);
    EXPECT_EQ(kim.sets().size(), 2u);   // the request and its retry
}

TEST(KimbrelDevice, ChannelAndMatrixOperationsNameTheirObjectsInTheDesignedOrder) {
    Kim kim("127.0.26.21");
    auto& d = *kim.d;
    // Channel 2 is chosen, so that both the channel and the limiter indices sit away from zero.
    const int c = 2;
    // The whole-channel read: compressor, low shelf, bands as g/b/a, high
    // shelf, gain registers, limiter.
    std::vector<std::string> want = bareAll({&d.Compressor[c].Bypass, &d.Compressor[c].Threshold,
                                             &d.Compressor[c].Ratio, &d.Compressor[c].Attack,
                                             &d.Compressor[c].Release, &d.LowShelf[c].G, &d.LowShelf[c].A});
    for (int b = 0; b < 8; ++b)
        for (auto* s : {&d.ParametricEQ[c][b].G, &d.ParametricEQ[c][b].B, &d.ParametricEQ[c][b].A})
            want.push_back(bare(*s));
    for (auto* s : {&d.HighShelf[c].G, &d.HighShelf[c].A, &d.Gain[c].UserInt1, &d.Gain[c].UserInt2,
                    &d.Limiter[c].Bypass, &d.Limiter[c].Threshold, &d.Limiter[c].Attack, &d.Limiter[c].Release})
        want.push_back(bare(*s));
    // A single GET must name the identifiers in exactly the order built above.
    int32_t w39[39];
    ASSERT_EQ(d.GetLocalChannelData(w39, c), 0);
    auto gets = kim.all();
    ASSERT_EQ(gets.size(), 1u);
    std::vector<std::string> got;
    for (const auto& vb : gets[0].varbinds)
        got.push_back(vb.first);
    EXPECT_EQ(got, want);
    env().agent().clearJournal();

    // The whole-channel write: bands as a/b/g, the gain word and its two
    // registers, then the limiter or the link word; distinct values show
    // which field went where.
    TLocalChannelData r;
    r.CompressorBypass = false;
    // Each line sets several fields, separated by the comma operator.
    r.CompressorThreshold = -31, r.CompressorRatio = 5.5, r.CompressorAttack = 0.25, r.CompressorRelease = 2.5;
    r.LowShelfGain = -4.5, r.LowShelfFreq = 300;
    for (int b = 0; b < 8; ++b) {
        r.ParametricEQGain[b] = b - 6.5;
        r.ParametricEQBandwidth[b] = 0.25 + 0.25 * b;
        r.ParametricEQFreq[b] = 150.0 * (b + 1);
    }
    r.HighShelfGain = 2.5, r.HighShelfFreq = 5000;
    r.Gain = -9.5, r.GainMute = true, r.GainInvert = false;
    r.LimiterBypass = false;
    r.LimiterThreshold = -14, r.LimiterAttack = 0.5, r.LimiterRelease = 3.5;
    std::vector<std::pair<std::string, int64_t>> expected = {
        {bare(d.Compressor[c].Bypass), 0},
        {bare(d.Compressor[c].Threshold), w(CRUNCHER_Compressor(2, -31 + 23.0))},
        {bare(d.Compressor[c].Ratio), w(CRUNCHER_Compressor(4, 5.5))},
        {bare(d.Compressor[c].Attack), w(CRUNCHER_Compressor(0, 0.25))},
        {bare(d.Compressor[c].Release), w(CRUNCHER_Compressor(1, 2.5))},
        {bare(d.LowShelf[c].G), w(CRUNCHER_LowShelf(0, -4.5, 0))},
        {bare(d.LowShelf[c].A), w(CRUNCHER_LowShelf(1, 300, -4.5))}};
    for (int b = 0; b < 8; ++b) {
        const auto& p = d.ParametricEQ[c][b];
        const double g = b - 6.5, bw = 0.25 + 0.25 * b, hz = 150.0 * (b + 1);
        expected.push_back({bare(p.A), w(CRUNCHER_ParaEQ(0, hz, g, bw))});
        expected.push_back({bare(p.B), w(CRUNCHER_ParaEQ(1, hz, 0, 0))});
        expected.push_back({bare(p.G), w(CRUNCHER_ParaEQ(2, 0, g, 0))});
    }
    expected.push_back({bare(d.HighShelf[c].G), w(CRUNCHER_HighShelf(0, 2.5, 0))});
    expected.push_back({bare(d.HighShelf[c].A), w(CRUNCHER_HighShelf(1, 5000, 2.5))});
    // Muted, the gain word is 0, while the register still holds -9.5 dB as -9 and the mute flag as
    // 1.
    expected.push_back({bare(d.Gain[c].G), 0});   // muted
    expected.push_back({bare(d.Gain[c].UserInt1), -9});
    expected.push_back({bare(d.Gain[c].UserInt2), 1});
    auto withLimiter = expected;
    withLimiter.push_back({bare(d.Limiter[c].Bypass), 0});
    withLimiter.push_back({bare(d.Limiter[c].Threshold), w(CRUNCHER_Compressor(2, -14 + 23.0))});
    withLimiter.push_back({bare(d.Limiter[c].Attack), w(CRUNCHER_Compressor(0, 0.5))});
    withLimiter.push_back({bare(d.Limiter[c].Release), w(CRUNCHER_Compressor(1, 3.5))});
    // True appends the limiter after the gain registers; false appends the link word 3 in its
    // place.
    ASSERT_EQ(d.SetLocalChannelData(r, c, true, 3), 0);
    EXPECT_EQ(kim.lastSet(), withLimiter);
    expected.push_back({bare(d.StereoLink), 3});
    ASSERT_EQ(d.SetLocalChannelData(r, c, false, 3), 0);
    EXPECT_EQ(kim.lastSet(), expected);

    // One crosspoint: its send, then its level.
    ASSERT_EQ(d.SetCrosspoint(5, 9, -17, 123457), 0);
    EXPECT_EQ(kim.lastSet(), (std::vector<std::pair<std::string, int64_t>>{{bare(d.Mixer.Send[5][9]), 123457},
                                                                            {bare(d.Mixer.Level[5][9]), -17}}));
    // A row: the input's 12 sends, then its register; a column: 13 sends, then the output's.
    int32_t row[kMatrixOutputs], column[kMatrixInputs];
    for (int o = 0; o < kMatrixOutputs; ++o)
        row[o] = 1000 + o;
    for (int i = 0; i < kMatrixInputs; ++i)
        column[i] = 2000 + i;
    std::vector<std::pair<std::string, int64_t>> rowWant;
    for (int o = 0; o < kMatrixOutputs; ++o)
        rowWant.push_back({bare(d.Mixer.Send[11][o]), 1000 + o});
    rowWant.push_back({bare(d.Mixer.InputButton[11]), 5});
    // Input 11's row is its 12 sends to the outputs, then its button register set to 5.
    ASSERT_EQ(d.SetMatrixInputButtons(11, 5, row), 0);
    EXPECT_EQ(kim.lastSet(), rowWant);
    std::vector<std::pair<std::string, int64_t>> columnWant;
    for (int i = 0; i < kMatrixInputs; ++i)
        columnWant.push_back({bare(d.Mixer.Send[i][10]), 2000 + i});
    columnWant.push_back({bare(d.Mixer.OutputLevel[10]), 7});
    // Output 10's column is the 13 sends into it, then its level register set to 7.
    ASSERT_EQ(d.SetMatrixOutputFader(10, 7, column), 0);
    EXPECT_EQ(kim.lastSet(), columnWant);
}

// An infinite value in any operation, whether single or whole-channel, is refused before sending,
// and the journal stays empty.
TEST(KimbrelDevice, AnInfiniteWordIsRefusedNotHeldAtFullScale) {
    PoE poe("127.0.26.22");
    auto& d = *poe.d;
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_NE(d.SetInGain(0, inf, false, false, -1), 0);
    EXPECT_NE(d.SetCompressorThreshold(1, inf, -1), 0);
    EXPECT_NE(d.SetOutParametricEQFreq(2, 1, 0, -inf, 1, 3), 0);
    TLocalOutputChannelData out;
    out.Gain = inf;
    EXPECT_NE(d.SetLocalOutputChannelData(out, 0), 0);
    EXPECT_TRUE(poe.all().empty());
}

// Every decoder gives a control's end exactly where the encoder turns the
// end into the unit's word, and otherwise a value the encoder turns into
// the word again: a word a step past an end decodes past it (a control
// names it, Save and Load keep it), the end's own word decodes to the end.
// Words around both ends of every knob's range, for every kind of word.
TEST(KimbrelDevice, DecodersGiveAControlsEndOnlyWhereTheEndMakesTheWord) {
    using namespace KimbrelWords;
    struct Kind {
        const char* what;
        Encoder encode;
        std::function<std::optional<double>(int32_t)> decode;
        double lo, hi;
    };
    // Wraps a decoder that always yields a value, so it fits the optional signature that the width
    // decoders use.
    auto plain = [](double (*of)(int32_t)) {
        return std::function<std::optional<double>(int32_t)>([of](int32_t w) { return std::optional<double>(of(w)); });
    };
    // Each kind gives an encoder, its decoder and a knob's range. Shelf corners and band widths
    // depend on the gain and frequency fixed in their lambdas.
    const Kind kinds[] = {
        {"threshold", Threshold, plain(ThresholdOf), -100, 0},
        {"ratio", Ratio, plain(RatioOf), 1, 100},
        {"attack", Attack, plain(AttackOf), 0.001, 1},
        {"release", Release, plain(ReleaseOf), 0.01, 30},
        {"delay", Delay, plain(DelayOf), 0, 20},
        {"band gain", PeqG, plain(PeqGainOf), -12, 12},
        {"band frequency", PeqB, plain(PeqFreqOf), 20, 20000},
        {"mid frequency", PeqB, plain(PeqFreqOf), 300, 3000},
        {"low shelf gain", [](double x) { return ShelfG(false, x); }, [](int32_t g) { return std::optional<double>(ShelfGainOf(false, g)); }, -12, 12},
        {"high shelf gain", [](double x) { return ShelfG(true, x); }, [](int32_t g) { return std::optional<double>(ShelfGainOf(true, g)); }, -12, 12},
        {"low shelf corner, cut 6 dB", [](double x) { return ShelfA(false, x, -6); },
         [](int32_t a) { return std::optional<double>(ShelfCornerOf(false, a, -6)); }, 20, 20000},
        {"high shelf corner, 3 dB up", [](double x) { return ShelfA(true, x, 3); },
         [](int32_t a) { return std::optional<double>(ShelfCornerOf(true, a, 3)); }, 20, 20000},
        {"width at 1 kHz, cut 4 dB", [](double x) { return PeqA(1000, -4, x); },
         [](int32_t a) { return PeqBandwidthOf(a, 1000, -4); }, 0.1, 3},
        {"width at 18 kHz, flat", [](double x) { return PeqA(18000, 0, x); },
         [](int32_t a) { return PeqBandwidthOf(a, 18000, 0); }, 0.1, 3},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        for (double end : {k.lo, k.hi}) {
            const std::optional<int32_t> own = k.encode(end);
            ASSERT_TRUE(own);
            // The test covers the end's own word and the five words on either side of it.
            for (int64_t step = -5; step <= 5; ++step) {
                const int64_t wide = *own + step;
                // Words that would leave the int32 range are skipped.
                if (wide < INT32_MIN || wide > INT32_MAX)
                    continue;
                const int32_t word = static_cast<int32_t>(wide);
                const std::optional<double> v = k.decode(word);
                // A word that fails to decode, or decodes to a value whose encoding differs, must
                // be one that no value near the end encodes to, as SpanOf checks.
                if (!v || k.encode(*v) != word) {
                    // Only a word no value makes decodes to another.
                    EXPECT_FALSE(SpanOf(k.encode, word, v.value_or(end))) << end << " " << word;
                    continue;
                }
                // A decoded value equals the range end exactly when the word is the end's own
                // word.
                EXPECT_EQ(*v == end, word == *own) << end << " " << word << " " << *v;
                // Past the range exactly when outside it: the end only where it is the word.
                EXPECT_EQ(PanelKit::PastEnd(*v, k.lo, k.hi), *v < k.lo || *v > k.hi) << word << " " << *v;
            }
        }
    }
}
