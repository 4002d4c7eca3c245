// The Pravik device objects against cnsim: their tables, the failures of
// their set-up, the words and request shapes of every operation, and reads.
#include "PravikDevice.h"
#include "tests/support/SilenceListener.h"
#include "PravikTestSupport.h"

#include "IoWords.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <array>
#include <functional>
#include <set>

using namespace iotest;

namespace {

// Builds a TPravikDevice for a test with its description files read from FOLDER, collecting each
// fatal report in FATAL. Set-up failures are reported while the device is being constructed, so a
// test can read FATAL as soon as the Dev exists. The callback captures this, so a Dev has to stay
// where it was built.
struct Dev {
    QStringList fatal;
    std::unique_ptr<TPravikDevice> d;
    Dev(const TPravikDeviceModel& m, const std::string& address, const QString& folder = QStringLiteral(HALVANE_BIN_DIR),
        bool demo = false) {
        TPravikDevice::Settings s;
        s.folder = folder;
        s.demo = demo;
        s.fatal = [this](const QString& t) { fatal << t; };
        d = std::make_unique<TPravikDevice>(m, address, false, s);
    }
};

// The word cruncher gives for V. Expected words are built through the same conversion the device
// uses, so a test compares words rather than re-deriving their encoding.
int32_t w(double v) { return *cruncher::toWord(v); }

// Block paths are 1-based, while the device setters take 0-based channels. For example,
// SetLocalChannelData(d, 2) writes objects under ch(3, ...), which is "CH3 Input Processing/...".
std::string ch(int c, const char* suffix) { return "CH" + std::to_string(c) + " Input Processing/" + suffix; }

// The identifier comes from the description file in the build folder, not from any fixture folder,
// and is empty when the block or parameter is absent.
std::string oid(const char* model, const std::string& block, const char* param) {
    return oidOf(QString::fromLatin1(model), QString::fromStdString(block), QString::fromLatin1(param));
}

// The last SET sent to ADDRESS.
cnsim::JournalEntry lastSet(const std::string& address) {
    // 0xA3 is the SNMP SetRequest PDU tag, and 0xA0, used further on, is the GetRequest tag. When
    // nothing was sent the expectation fails and an empty entry is returned, so the caller still
    // gets a value.
    auto j = env().journal(address, 0xA3);
    EXPECT_FALSE(j.empty());
    return j.empty() ? cnsim::JournalEntry{} : j.back();
}

}  // namespace

// Each model's table must have its expected size with no duplicates, every entry must be an object
// the simulated unit knows, and the description and MAC come back as "0" and empty.
TEST(PravikDevice, ResolvesEveryObjectOfEachModel) {
    struct Case {
        const TPravikDeviceModel* model;
        const char* unitModel;
        const char* address;
        size_t objects;
    };
    const Case cases[] = {{&TPravikDeviceModel::K8(), "Pravik K8", "127.0.27.2", 361},
                          {&TPravikDeviceModel::V2(), "Pravik V2", "127.0.27.3", 57},
                          {&TPravikDeviceModel::J3(), "Pravik J3", "127.0.27.4", 253}};
    for (const Case& c : cases) {
        env().unit(c.unitModel, c.address);
        Dev dev(*c.model, c.address);
        EXPECT_TRUE(dev.fatal.isEmpty()) << dev.fatal.join("|").toStdString();
        const auto table = dev.d->Table();
        ASSERT_EQ(table.size(), c.objects) << c.unitModel;
        EXPECT_EQ(std::set<std::string>(table.begin(), table.end()).size(), c.objects);
        // Table entries carry a leading dot that the agent's object names lack.
        for (const auto& o : table)
            EXPECT_TRUE(env().agent().unit(c.address)->hasObject(o.substr(1))) << o;
        EXPECT_EQ(dev.d->Description(), "0");
        EXPECT_TRUE(dev.d->MACAddress().empty());
    }
}

TEST(PravikDevice, SetUpFailuresAreReportedOnceAndNothingIsSentAfterThem) {
    struct Case {
        const char* name;
        const TPravikDeviceModel* model;
        QString block, param;
        bool noFile;
        QString expected;   // empty: no report
    };
    // A report is the missing block's path between PRE and POST. The no-file case reports with
    // nothing between them.
    const QString pre = QStringLiteral("Error, cannot read DSP configuration for: \n");
    const QString post = QStringLiteral("\nExiting...");
    // The K8 crosspoint case expects no report, because a missing crosspoint does not fail set-up.
    // It fails only the chunk that needs it, as checked below.
    const Case cases[] = {
        {"no file", &TPravikDeviceModel::K8(), {}, {}, true, pre + post},
        {"V2 without the link word", &TPravikDeviceModel::V2(), "StereoLink", "user_int_1", false,
         pre + "StereoLink" + post},
        {"channel 2 high shelf a", &TPravikDeviceModel::K8(), "CH2 Input Processing/High Shelf", "a", false,
         pre + "CH2 Input Processing/High Shelf" + post},
        {"K8 crosspoint", &TPravikDeviceModel::K8(), "17x8 Mixer", "input_3_output_2_send", false, {}},
        {"J3 crosspoint", &TPravikDeviceModel::J3(), "14x8 Mixer", "input_3_output_2_send", false,
         pre + "14x8 Mixer" + post},
    };
    const QString model[] = {"PravikK8", "PravikV2", "PravikK8", "PravikK8", "PravikJ3"};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DescriptionFixture fx(model[i++], c.block, c.param, c.noFile);
        // A K8 unit answers even the V2 and J3 cases. Either way nothing may reach it, which is
        // checked by the empty journal at the end of each case.
        env().unit("Pravik K8", "127.0.27.10");
        env().agent().clearJournal();
        Dev dev(*c.model, "127.0.27.10", fx.path());
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(dev.fatal.isEmpty()) << dev.fatal.join("|").toStdString();
        } else {
            ASSERT_EQ(dev.fatal.size(), 1);
            EXPECT_EQ(dev.fatal[0], c.expected);
            // After a reported failure, both single and whole operations return nonzero instead of
            // sending.
            EXPECT_NE(dev.d->SetCompressorBypass(0, 1, -1), 0);
            EXPECT_NE(dev.d->SetInputDelay(1, 1, -1), 0);
        }
        EXPECT_TRUE(env().journal("127.0.27.10").empty());
    }
    // Channel 1 and channel 2's earlier blocks were stored before the failure.
    DescriptionFixture fx("PravikK8", "CH2 Input Processing/High Shelf", "a");
    Dev dev(TPravikDeviceModel::K8(), "127.0.27.10", fx.path());
    const auto table = dev.d->Table();
    // The table is filled in order up to the missing block: entries 0 to 43 (28 + 16) hold
    // identifiers and entry 44 is empty.
    for (int k = 0; k < 28 + 16; ++k)
        EXPECT_FALSE(table[k].empty()) << k;
    EXPECT_TRUE(table[28 + 16].empty());
    // A K8 chunk with a missing crosspoint fails without sending.
    DescriptionFixture xp("PravikK8", "17x8 Mixer", "input_3_output_2_send");
    Dev k8(TPravikDeviceModel::K8(), "127.0.27.10", xp.path());
    env().agent().clearJournal();
    // Chunk 0 covers inputs 1 to 5, which holds input 3's send to output 2. That chunk fails
    // without sending, while chunk 1 (inputs 6 to 10) still goes through.
    TCrosspointData m(17);
    EXPECT_NE(k8.d->SetCrosspoints(m, 0), 0);
    EXPECT_TRUE(env().journal("127.0.27.10").empty());
    EXPECT_EQ(k8.d->SetCrosspoints(m, 1), 0);
}

// With no description file and an address that cannot open a session, the only report is the
// session failure, which names the device class. So the session is opened before the file is read.
TEST(PravikDevice, NoSessionNoFileRead) {
    for (const auto* m : {&TPravikDeviceModel::K8(), &TPravikDeviceModel::V2(), &TPravikDeviceModel::J3()}) {
        DescriptionFixture none(QString::fromLatin1(m->plugin), {}, {}, true);
        Dev dev(*m, "not an address", none.path());
        ASSERT_EQ(dev.fatal.size(), 1);
        EXPECT_EQ(dev.fatal[0], QStringLiteral("Error in %1 constructor: SnmpMgrOpen").arg(QLatin1String(m->deviceClass)));
    }
}

// One whole-channel write per model checks the order of words the model needs. The K8 sends 26
// words: high-pass coefficients for selectors 0, 2 and 4, its two settings words, 7 EQ words, the
// low-pass coefficients and settings, 5 compressor words, and 4 gain and delay words. The J3 puts
// the compressor first and adds a fourth coefficient, selector 6, to each filter.
TEST(PravikDevice, WholeChannelWritesInTheirModelsOrder) {
    TPravikCtrlData d;
    d.CompBypass = 1;
    d.CompThreshold = -20;
    d.CompRatio = 4;
    d.CompAttack = 0.01;
    d.CompRelease = 0.5;
    d.HighPassBypass = 0;
    d.HighPassFreq = 80.7;
    d.LowShelfFreq = 400;
    d.LowShelfGain = -6;
    d.EQGain = 3;
    d.EQBandwidth = 1.5;
    d.EQFreq = 1200;
    d.HighShelfFreq = 3000;
    d.HighShelfGain = 2;
    d.LowPassBypass = 1;
    d.LowPassFreq = 12000;
    d.Gain = -1.9;
    d.Mute = 0;
    d.Invert = 1;
    d.Delay = 3.33;
    env().unit("Pravik K8", "127.0.27.20");
    env().unit("Pravik J3", "127.0.27.21");
    Dev k8(TPravikDeviceModel::K8(), "127.0.27.20");
    Dev j3(TPravikDeviceModel::J3(), "127.0.27.21");
    ASSERT_EQ(k8.d->SetLocalChannelData(d, 2), 0);
    ASSERT_EQ(j3.d->SetLocalChannelData(d, 2), 0);
    // Coefficient words for each selector, computed with the same arguments the device is expected
    // to use for this channel's filters.
    auto hp = [&](int sel) -> int64_t { return w(CRUNCHER_HP_LP_Filter(sel, 2, 2, 80.7, 0.0, 0)); };
    auto lp = [&](int sel) -> int64_t { return w(CRUNCHER_HP_LP_Filter(sel, 1, 1, 12000, 0.0, 1)); };
    const std::vector<int64_t> comp = {1, w(CRUNCHER_Compressor(2, 3.0)), w(CRUNCHER_Compressor(4, 4)),
                                       w(CRUNCHER_Compressor(0, 0.01)), w(CRUNCHER_Compressor(1, 0.5))};
    const std::vector<int64_t> eq = {w(CRUNCHER_LowShelf(1, 400, -6)),  w(CRUNCHER_LowShelf(0, -6, 0)),
                                     w(CRUNCHER_ParaEQ(2, 0, 3, 0)),     w(CRUNCHER_ParaEQ(1, 1200, 0, 0)),
                                     w(CRUNCHER_ParaEQ(0, 1200, 3, 1.5)), w(CRUNCHER_HighShelf(1, 3000, 2)),
                                     w(CRUNCHER_HighShelf(0, 2, 0))};
    // The second word is -1.9 truncated to -1.
    const std::vector<int64_t> gain = {-w(CRUNCHER_Gain(-1.9)), -1, 2, w(CRUNCHER_Delay(1, 0, 3.33))};
    // The high pass's settings words are the bypass flag 0 and its frequency truncated to 80.
    std::vector<int64_t> k8words = {hp(0), hp(2), hp(4), 0, 80};
    k8words.insert(k8words.end(), eq.begin(), eq.end());
    for (int64_t x : {lp(0), lp(2), lp(4), int64_t{1}, int64_t{12000}})
        k8words.push_back(x);
    k8words.insert(k8words.end(), comp.begin(), comp.end());
    k8words.insert(k8words.end(), gain.begin(), gain.end());
    const auto k8set = lastSet("127.0.27.20");
    EXPECT_EQ(words(k8set), k8words);
    EXPECT_EQ(k8set.varbinds[0].first, oid("PravikK8", ch(3, "High Pass"), "a_1"));
    // Index 17 follows the 5 high-pass, 7 EQ and 5 low-pass words, and is where the compressor's
    // words start.
    EXPECT_EQ(k8set.varbinds[17].first, oid("PravikK8", ch(3, "Compressor/Compressor"), "dsp_bypass"));
    for (auto& vb : k8set.varbinds)
        EXPECT_NE(vb.first, oid("PravikK8", ch(3, "High Pass"), "k"));

    std::vector<int64_t> j3words = comp;
    for (int64_t x : {hp(0), hp(2), hp(4), hp(6), int64_t{0}, int64_t{80}})
        j3words.push_back(x);
    j3words.insert(j3words.end(), eq.begin(), eq.end());
    for (int64_t x : {lp(0), lp(2), lp(4), lp(6), int64_t{1}, int64_t{12000}})
        j3words.push_back(x);
    j3words.insert(j3words.end(), gain.begin(), gain.end());
    const auto j3set = lastSet("127.0.27.21");
    EXPECT_EQ(words(j3set), j3words);
    // In the J3 order, index 8 follows the 5 compressor words and 3 coefficients, which makes it
    // the fourth high-pass coefficient, k. The K8 never sends k.
    EXPECT_EQ(j3set.varbinds[8].first, oid("PravikJ3", ch(3, "High Pass"), "k"));
    EXPECT_EQ(j3set.varbinds[8].second.integer, 1073741824);   // selector 6, gain 0
}

TEST(PravikDevice, SettersAndTheirPartners) {
    const std::string a = "127.0.27.30";
    env().unit("Pravik K8", a);
    Dev dev(TPravikDeviceModel::K8(), a);
    auto o = [](int c, const char* s, const char* p) { return oid("PravikK8", ch(c, s), p); };

    // A linked low shelf: G(ch), G(partner), A(ch), A(partner), the same words.
    ASSERT_EQ(dev.d->SetLowShelfGain(0, -6, 400, 1), 0);
    auto e = lastSet(a);
    EXPECT_EQ(names(e), (std::vector<std::string>{o(1, "Low Shelf", "g"), o(2, "Low Shelf", "g"),
                                                  o(1, "Low Shelf", "a"), o(2, "Low Shelf", "a")}));
    EXPECT_EQ(words(e), (std::vector<int64_t>{w(CRUNCHER_LowShelf(0, -6, 0)), w(CRUNCHER_LowShelf(0, -6, 0)),
                                              w(CRUNCHER_LowShelf(1, 400, -6)), w(CRUNCHER_LowShelf(1, 400, -6))}));

    // The parametric gain and frequency and the high shelf, alone and linked:
    // the gain setters send G then A, the frequency setter A then B; a
    // partner gets each word right after the channel.
    const int32_t peqG = w(CRUNCHER_ParaEQ(2, 0.0, 4, 0.0)), peqA = w(CRUNCHER_ParaEQ(0, 1500, 4, 1.5));
    const int32_t peqB = w(CRUNCHER_ParaEQ(1, 1500, 0.0, 0.0));
    const int32_t hsG = w(CRUNCHER_HighShelf(0, -3, 0.0)), hsA = w(CRUNCHER_HighShelf(1, 5000, -3));
    struct Shape {
        const char* what;
        std::function<int(int partner)> set;
        int channel;   // 1-based, as the blocks are named
        const char* block;
        std::array<const char*, 2> params;
        std::array<int32_t, 2> words;
    };
    auto* d = dev.d.get();
    const Shape shapes[] = {
        {"SetParametricEQGain", [d](int p) { return d->SetParametricEQGain(2, 4, 1500, 1.5, p); }, 3, "Parametric 1",
         {"g", "a"}, {peqG, peqA}},
        {"SetParametricEQFreq", [d](int p) { return d->SetParametricEQFreq(2, 4, 1500, 1.5, p); }, 3, "Parametric 1",
         {"a", "b"}, {peqA, peqB}},
        {"SetHighShelfGain", [d](int p) { return d->SetHighShelfGain(6, -3, 5000, p); }, 7, "High Shelf", {"g", "a"},
         {hsG, hsA}},
    };
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(sh.what);
        for (bool linked : {false, true}) {
            // The partner argument is 0-based, so the 1-based SH.CHANNEL names the next channel.
            // For example, channel 2 (CH3) with partner 3 pairs with CH4. A partner of -1 means
            // unlinked.
            ASSERT_EQ(sh.set(linked ? sh.channel : -1), 0);
            std::vector<std::string> wantNames;
            std::vector<int64_t> wantWords;
            // Parameters come in the setter's order, and within each one the channel comes before
            // its partner.
            for (int k = 0; k < 2; ++k)
                for (int c : linked ? std::vector<int>{sh.channel, sh.channel + 1} : std::vector<int>{sh.channel}) {
                    wantNames.push_back(o(c, sh.block, sh.params[k]));
                    wantWords.push_back(sh.words[k]);
                }
            e = lastSet(a);
            EXPECT_EQ(names(e), wantNames);
            EXPECT_EQ(words(e), wantWords);
        }
    }

    // A linked threshold: one request, channel first.
    ASSERT_EQ(dev.d->SetCompressorThreshold(0, -10, 1), 0);
    e = lastSet(a);
    EXPECT_EQ(names(e), (std::vector<std::string>{o(1, "Compressor/Compressor", "threshold"),
                                                  o(2, "Compressor/Compressor", "threshold")}));

    // Filters: five objects of the channel, then the partner's five.
    ASSERT_EQ(dev.d->SetHighPass(2, 100, true, 3), 0);
    e = lastSet(a);
    ASSERT_EQ(e.varbinds.size(), 10u);
    EXPECT_EQ(e.varbinds[3].first, o(3, "High Pass Settings", "user_int_2"));
    EXPECT_EQ(e.varbinds[4].first, o(3, "High Pass Settings", "user_int_1"));
    EXPECT_EQ(e.varbinds[5].first, o(4, "High Pass", "a_1"));
    // Bypassed: coefficients computed with the bypass flag, settings word 1.
    EXPECT_EQ(e.varbinds[0].second.integer, w(CRUNCHER_HP_LP_Filter(0, 2, 2, 100, 0, 1)));
    // With the bypass flag set, the first coefficient word is 0. The settings words put the
    // frequency, user_int_2, before the flag, user_int_1.
    EXPECT_EQ(e.varbinds[0].second.integer, 0);
    EXPECT_EQ(e.varbinds[4].second.integer, 1);
    EXPECT_EQ(e.varbinds[3].second.integer, 100);

    // A muted channel's gain word is 0; its settings word the truncated dB.
    ASSERT_EQ(dev.d->SetInputGain(4, -1.9, true, false, -1), 0);
    // When muted, the gain word is 0 while the settings word still carries the truncated dB, -1.
    EXPECT_EQ(words(lastSet(a)), (std::vector<int64_t>{0, -1}));
    ASSERT_EQ(dev.d->SetInputGain(4, -0.5, false, false, -1), 0);
    EXPECT_EQ(words(lastSet(a)), (std::vector<int64_t>{w(CRUNCHER_Gain(-0.5)), 0}));
    ASSERT_EQ(dev.d->SetInputGainMuteInvert(4, -3, true, true, -1), 0);
    EXPECT_EQ(words(lastSet(a)), (std::vector<int64_t>{0, 3}));

    // The delay's word, as the unit holds it, stands for what the panel shows.
    ASSERT_EQ(dev.d->SetInputDelay(5, 3.33, -1), 0);
    // 3.33 ms is sent as 160, and that held word reads back through IoWords as the 3.3 ms the
    // panel shows.
    EXPECT_EQ(words(lastSet(a)), (std::vector<int64_t>{160}));
    const std::optional<cnsim::Value> held = env().agent().unit(a)->value(o(6, "Delay 10ms", "delay_1"));
    ASSERT_TRUE(held);
    EXPECT_DOUBLE_EQ(IoWords::ShownDelayMs(int32_t(held->integer)), 3.3);

    // The link word.
    ASSERT_EQ(dev.d->SetGeneralData({0, 1, 0, 0, 1, 0, 0, 0}), 0);
    EXPECT_EQ(words(lastSet(a)), (std::vector<int64_t>{18}));

    // NaN has no word: nothing sent, the request fails.
    env().agent().clearJournal();
    // A NaN ratio has no word, so both the unlinked and the linked call fail and nothing reaches
    // the unit.
    EXPECT_NE(dev.d->SetCompressorRatio(0, std::nan(""), -1), 0);
    EXPECT_NE(dev.d->SetCompressorRatio(0, std::nan(""), 1), 0);
    EXPECT_TRUE(env().journal(a).empty());
}

// The K8's 17 inputs go in chunks of five inputs by eight outputs: 40, 40, 40, then 16 sends, so
// chunk 4 is out of range. The first send of chunk 3 is input 16 to output 1, whose value is
// m[15][0] = 15 × 8 = 120. In chunk 1, index 9 is input 6 + 9/8 = 7 and output 9%8 + 1 = 2. The
// J3's 14 inputs give chunks of 40, 40 and 32, the last ending at input 14, output 8.
TEST(PravikDevice, CrosspointChunks) {
    env().unit("Pravik K8", "127.0.27.40");
    env().unit("Pravik J3", "127.0.27.41");
    Dev k8(TPravikDeviceModel::K8(), "127.0.27.40");
    Dev j3(TPravikDeviceModel::J3(), "127.0.27.41");
    TCrosspointData m(17);
    for (int i = 0; i < 17; ++i)
        for (int o = 0; o < 8; ++o)
            m[i][o] = i * 8 + o;
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(k8.d->SetCrosspoints(m, k), 0);
    EXPECT_NE(k8.d->SetCrosspoints(m, 4), 0);
    auto j = env().journal("127.0.27.40", 0xA3);
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[0].varbinds.size(), 40u);
    EXPECT_EQ(j[3].varbinds.size(), 16u);
    EXPECT_EQ(j[3].varbinds[0].first, oid("PravikK8", "17x8 Mixer", "input_16_output_1_send"));
    EXPECT_EQ(j[3].varbinds[0].second.integer, 120);
    EXPECT_EQ(j[1].varbinds[9].first, oid("PravikK8", "17x8 Mixer", "input_7_output_2_send"));
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(j3.d->SetCrosspoints(m, k), 0);
    EXPECT_NE(j3.d->SetCrosspoints(m, 3), 0);
    j = env().journal("127.0.27.41", 0xA3);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[2].varbinds.size(), 32u);
    EXPECT_EQ(j[2].varbinds.back().first, oid("PravikJ3", "14x8 Mixer", "input_14_output_8_send"));
}

TEST(PravikDevice, ReadsAndFailures) {
    const std::string a = "127.0.27.50";
    auto& u = env().unit("Pravik J3", a);
    Dev dev(TPravikDeviceModel::J3(), a);
    int32_t words20[20];
    // Channel 1 is read back with the unit's factory values. The read is one GET of 20 objects in
    // a fixed order, in which the parametric g is at 9 and a at 11.
    ASSERT_EQ(dev.d->GetLocalChannelData(words20, 1), 0);
    EXPECT_EQ(words20[0], 1);               // bypassed from the factory
    EXPECT_EQ(words20[6], 20);              // low cut at 20 Hz
    EXPECT_EQ(words20[15], 20000);
    const auto get = env().journal(a, 0xA0).back();
    EXPECT_EQ(get.varbinds.size(), 20u);
    EXPECT_EQ(get.varbinds[9].first, oid("PravikJ3", ch(2, "Parametric 1"), "g"));
    EXPECT_EQ(get.varbinds[11].first, oid("PravikJ3", ch(2, "Parametric 1"), "a"));

    int32_t v[2] = {7, 7};
    ASSERT_EQ(dev.d->ReadFirmwareVersion(v), 0);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 11);
    // The minor object unanswered: 0.0 and that GET's own result, the
    // manager's time-out.
    u.dropRequestsNaming("1.3.6.1.4.1.2680.1.3.3.1.2.0", true);
    EXPECT_EQ(dev.d->ReadFirmwareVersion(v), 40);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    u.dropRequestsNaming("1.3.6.1.4.1.2680.1.3.3.1.2.0", false);
    // An agent's error comes back as it is, the value untouched.
    int32_t one = 9;
    // The agent's error status, 2 here, is returned unchanged, and the output is not written.
    EXPECT_EQ(dev.d->GetIntegerOID(".1.3.6.1.4.1.2680.1.3.3.1.99.0", &one), 2);
    EXPECT_EQ(one, 9);

    // A dropped request gives the manager's time-out, 40, also through the
    // single-object write: the panel then knows the unit's value is not
    // known. A failed GET leaves the caller's words alone.
    u.dropAll(true);
    words20[0] = 77;
    EXPECT_EQ(dev.d->GetLocalChannelData(words20, 1), 40);
    EXPECT_EQ(words20[0], 77);
    EXPECT_EQ(dev.d->SetCompressorBypass(0, 1, -1), 40);
    EXPECT_EQ(dev.d->SetCompressorBypass(1, 1, 2), 40);
    u.dropAll(false);
}

// In demo mode nothing is sent: the agent's datagram count does not change, the listener on its
// port hears nothing, and operations return nonzero.
TEST(PravikDevice, DemoModeSendsNothing) {
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    Dev dev(TPravikDeviceModel::K8(), "0.0.0.0", QStringLiteral(HALVANE_BIN_DIR), true);
    EXPECT_TRUE(dev.fatal.isEmpty());
    EXPECT_NE(dev.d->SetCompressorBypass(0, 1, -1), 0);
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}
