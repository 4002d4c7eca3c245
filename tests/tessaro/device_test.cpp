// The TessaroRev2 device object against cnsim: its table, the words each
// operation sends (one PDU, varbinds in order), reads, failures, and the
// meter thread's formulas and loss counting.
#include "tests/support/SilenceListener.h"
#include "DevicePollThread.h"
#include "PanelMeterThread.h"
#include "Tessarorev2device.h"
#include "TessaroTestSupport.h"

#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "platform/dspxml/dspconductorxml.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include <dlfcn.h>
#include <pthread.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace tessarotest;
using namespace std::chrono_literals;

namespace {

// Builds a description file for one device in a temporary directory: either a copy of the real
// file with one Param line removed, or, with noFile, no file at all, so a Dev pointed at
// dir.path() sees exactly that folder.
struct Fixture {
    // QTemporaryDir deletes the folder with the Fixture, so each Dev built from it must be
    // finished before the Fixture goes out of scope.
    QTemporaryDir dir;
    // The real description file without the entry BLOCK/PARAM (or without the file).
    explicit Fixture(const QString& block = {}, const QString& param = {}, bool noFile = false) {
        // Leaves the directory empty; the device then finds no description file at all.
        if (noFile)
            return;
        QFile in(QStringLiteral(HALVANE_BIN_DIR "/Tessaro42Rev2[DSP].xml"));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(in.readAll());
        // With no block named, the file is copied unchanged.
        if (!block.isEmpty()) {
            // The block name is HTML-escaped to match the attribute text as the XML file holds it;
            // the param name is used as given.
            const int b = text.indexOf(QStringLiteral("<Block path=\"%1\">").arg(block.toHtmlEscaped()));
            EXPECT_GE(b, 0) << block.toStdString();
            // Searches from the block's opening tag on, so the first Param of that name at or
            // after the block is the one removed.
            const int p = text.indexOf(QStringLiteral("<Param name=\"%1\"").arg(param), b);
            const int e = text.indexOf(QLatin1Char('\n'), p);
            // Removes from "<Param" up to, but not including, the line end, so an empty line stays
            // in place of the entry.
            text.remove(p, e - p);
        }
        // Written under the same file name the device looks for, so only the folder differs from
        // the real setup.
        QFile out(dir.path() + QStringLiteral("/Tessaro42Rev2[DSP].xml"));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
};

// Owns one device and collects every fatal text it reports, in order, instead of letting it end
// the process.
struct Dev {
    QStringList fatal;
    std::unique_ptr<TTessaroRev2Device> d;
    Dev(const std::string& address, const QString& folder = QStringLiteral(HALVANE_BIN_DIR), bool demo = false) {
        TTessaroRev2Device::Settings s;
        s.folder = folder;
        s.demo = demo;
        // The callback captures this Dev, so a Dev must stay where it was built; a moved Dev would
        // leave the device writing into the old list.
        s.fatal = [this](const QString& t) { fatal << t; };
        // The second argument is false here; the poll-thread test below passes true and waits for
        // the description to change.
        d = std::make_unique<TTessaroRev2Device>(address, false, s);
    }
};

// Keeps only the integer of each varbind, in PDU order, dropping the OIDs, for comparing a SET's
// words as a list.
std::vector<int64_t> words(const cnsim::JournalEntry& e) {
    std::vector<int64_t> w;
    for (auto& vb : e.varbinds)
        w.push_back(vb.second.integer);
    return w;
}

// Dereferences the converter's result, so every value passed here must convert.
int32_t w(double v) { return *cruncher::toWord(v); }

}  // namespace

TEST(TessaroRev2Device, ResolvesEveryObjectOfTheDescriptionFile) {
    env().unit("127.0.25.2");
    Dev dev("127.0.25.2");
    EXPECT_TRUE(dev.fatal.isEmpty()) << dev.fatal.join("|").toStdString();
    const auto table = dev.d->Table();
    // The table holds 269 entries; copying it into a set and getting 269 again shows no two
    // objects resolve to the same OID, and none is empty.
    ASSERT_EQ(table.size(), 269u);
    std::set<std::string> unique(table.begin(), table.end());
    EXPECT_EQ(unique.size(), 269u);
    EXPECT_EQ(unique.count(""), 0u);
}

TEST(TessaroRev2Device, MissingEntryNamesItsBlock) {
    struct Case { QString block, param; bool noFile; QString names; };
    // Each case removes one entry; the fatal text must name the block it came from, and with no
    // file at all the name is empty.
    const Case cases[] = {
        {"Preset Status Register", "user_int_1", false, "Preset Status Register"},
        {"9x4 Mixer", "input_9_output_1_send", false, "9x4 Mixer"},
        {"Input Processing/NOM Send", "input_5_output_1_send", false, "Input Processing/NOM Send"},
        {"8x8 Router", "output_select_6", false, "8x8 Router"},
        {{}, {}, true, ""},
    };
    // One simulated unit serves every case; each round builds a fresh Fixture and Dev against it.
    env().unit("127.0.25.2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.toStdString());
        Fixture f(c.block, c.param, c.noFile);
        Dev dev("127.0.25.2", f.dir.path());
        // Exactly one report per missing entry, not one per failed lookup.
        ASSERT_EQ(dev.fatal.size(), 1);
        // The block name sits between the two line breaks; for the missing file that gives two
        // line breaks back to back.
        EXPECT_EQ(dev.fatal[0], "Error, cannot read DSP configuration for: \n" + c.names + "\nExiting...");
        // Nothing goes to the unit after that.
        env().agent().clearJournal();
        // After a failed set-up both a read and a write must return nonzero, and the journal,
        // cleared just before, must stay empty.
        int32_t v[4];
        EXPECT_NE(dev.d->GetVersionData(v), 0);
        EXPECT_NE(dev.d->SetInputGain(0, 0.0), 0);
        EXPECT_TRUE(env().journal("127.0.25.2").empty());
    }
}

// An unusable address opens no session and the missing file adds a second report; the session
// report must come first.
TEST(TessaroRev2Device, NoSessionAndNoFileGiveTwoReportsSessionFirst) {
    Fixture f({}, {}, true);
    Dev dev("not.an.address", f.dir.path());
    ASSERT_EQ(dev.fatal.size(), 2);
    EXPECT_EQ(dev.fatal[0], "TessaroDevice constructor error: CobraNetSnmpMgrOpen");
    EXPECT_EQ(dev.fatal[1], "Error, cannot read DSP configuration for: \n\nExiting...");
}

TEST(TessaroRev2Device, SingleWritesSendTheirWords) {
    env().unit("127.0.25.3");
    Dev dev("127.0.25.3");
    struct Case { const char* what; std::function<int(TTessaroRev2Device&)> op; int64_t word; };
    // Each operation must send one SET with one varbind. NOM 1 and NOM 7 give the same word, so
    // any send above 1 is treated as 1, while 0 gives 5368; a limiter at -23 dB gives word 0.
    const Case cases[] = {
        {"NOM 0", [](auto& d) { return d.SetNOMSend(4, 0); }, 5368},
        {"NOM 1", [](auto& d) { return d.SetNOMSend(4, 1); }, 536870912},
        {"NOM 7", [](auto& d) { return d.SetNOMSend(4, 7); }, 536870912},
        {"limiter -23", [](auto& d) { return d.SetLimiterThreshold(1, -23.0); }, 0},
        {"limiter 0", [](auto& d) { return d.SetLimiterThreshold(1, 0.0); }, 192937984},
        {"gain +12", [](auto& d) { return d.SetOutputGain(3, 12.0); }, w(CRUNCHER_Gain(12.0))},
        {"preset", [](auto& d) { return d.SavePreset(); }, 1},
        {"crosspoint", [](auto& d) { return d.SetCrosspoint(8, 0, 12345); }, 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env().agent().clearJournal();
        ASSERT_EQ(c.op(*dev.d), 0);
        // 0xA3 is the SNMP SetRequest PDU type, so reads the device makes do not count here.
        const auto j = env().journal("127.0.25.3", 0xA3);
        ASSERT_EQ(j.size(), 1u);
        ASSERT_EQ(j[0].varbinds.size(), 1u);
        EXPECT_EQ(j[0].varbinds[0].second.integer, c.word);
    }
}

TEST(TessaroRev2Device, LinkedWritesGoInOnePduInOrder) {
    env().unit("127.0.25.4");
    Dev dev("127.0.25.4");
    env().agent().clearJournal();
    // Channel 5's high-pass at 80.9 Hz gives four filter words with selectors 0, 2, 4 and 6, then
    // the bypass 0, then the frequency truncated to 80, all in one PDU.
    ASSERT_EQ(dev.d->SetInHighPass(5, 80.9, 0), 0);
    auto j = env().journal("127.0.25.4", 0xA3);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(words(j[0]), (std::vector<int64_t>{w(CRUNCHER_HP_LP_Filter(0, 2, 2, 80.9, 0, 0)),
                                                 w(CRUNCHER_HP_LP_Filter(2, 2, 2, 80.9, 0, 0)),
                                                 w(CRUNCHER_HP_LP_Filter(4, 2, 2, 80.9, 0, 0)),
                                                 w(CRUNCHER_HP_LP_Filter(6, 2, 2, 80.9, 0, 0)), 0, 80}));
    // Depth: both duckers, both gates at -100 dB, the fixed attack/release.
    env().agent().clearJournal();
    // Zone index 2 is the third zone; the eight words are both ducker depths, both gate depths at
    // -100 dB, then attack and release once for each ducker.
    ASSERT_EQ(dev.d->SetDuckerDepth(2, -55.0), 0);
    j = env().journal("127.0.25.4", 0xA3);
    ASSERT_EQ(j.size(), 1u);
    const int64_t dd = w(CRUNCHER_Ducker(1, -55.0)), gd = w(CRUNCHER_GateZeroCross(1, -100.0));
    const int64_t at = w(CRUNCHER_Ducker(2, 0.005)), rl = w(CRUNCHER_Ducker(3, 0.25));
    EXPECT_EQ(words(j[0]), (std::vector<int64_t>{dd, dd, gd, gd, at, rl, at, rl}));
    // The order names the second ducker first.
    auto* u = env().agent().unit("127.0.25.4");
    ASSERT_TRUE(u);
    const auto table = dev.d->Table();
    // Finds an OID's position in the table, ignoring a leading dot on the table entry; -1 when
    // absent.
    auto idx = [&](const std::string& oid) {
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].substr(table[i][0] == '.' ? 1 : 0) == oid)
                return static_cast<int>(i);
        return -1;
    };
    // zone 3 starts at 108 + 2*39; second ducker depth is 19 entries later than the first.
    const int zone3 = 108 + 2 * 39;
    EXPECT_EQ(idx(j[0].varbinds[0].first), zone3 + 9 + 6 + 5 + 8 + 1 + 1);
    EXPECT_EQ(idx(j[0].varbinds[1].first), zone3 + 9 + 6 + 5 + 1);
    // A whole zone: 30 varbinds in one SET.
    env().agent().clearJournal();
    TOutputChannelData od;
    // A default output record for zone 0 gives 30 varbinds in one SET; an input record gives 13.
    ASSERT_EQ(dev.d->SetOutputChannelData(od, 0), 0);
    j = env().journal("127.0.25.4", 0xA3);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].varbinds.size(), 30u);
    env().agent().clearJournal();
    ASSERT_EQ(dev.d->SetInputChannelData(TInputChannelData{}, 7), 0);
    j = env().journal("127.0.25.4", 0xA3);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].varbinds.size(), 13u);
}

TEST(TessaroRev2Device, NaNIsRefusedAndNothingSent) {
    env().unit("127.0.25.4");
    Dev dev("127.0.25.4");
    env().agent().clearJournal();
    // A NaN gain must be refused before any PDU is built.
    EXPECT_NE(dev.d->SetInputGain(0, std::nan("")), 0);
    EXPECT_NE(dev.d->SetParametricEQGain(0, 0, std::nan(""), 1000, 1), 0);
    // Channel 9 lies outside the eight inputs.
    EXPECT_NE(dev.d->SetInputGain(9, 0), 0);   // no such channel
    // The unfiltered journal is checked, so not even a read may go out.
    EXPECT_TRUE(env().journal("127.0.25.4").empty());
}

TEST(TessaroRev2Device, ReadsFillOnlyOnSuccess) {
    auto& u = env().unit("127.0.25.5");
    Dev dev("127.0.25.5");
    const auto table = dev.d->Table();
    // Mixer input 9 -> zone 1 at index 8, input 1 -> zone 2 at index 9.
    u.setValue(table[108 + 8].substr(1), cnsim::Value::makeInt(999));
    u.setValue(table[108 + 39].substr(1), cnsim::Value::makeInt(777));
    // 36 words: nine mixer inputs for each of four zones, input index counting fastest.
    int32_t xp[36];
    ASSERT_EQ(dev.d->GetCrosspointData(xp), 0);
    EXPECT_EQ(xp[8], 999);
    EXPECT_EQ(xp[9], 777);
    // A failed read leaves the sentinels alone.
    int32_t s[17];
    std::fill(std::begin(s), std::end(s), -7);
    // failWith(5) makes the unit answer with error status 5, which the read must return as it is;
    // failWith(0) restores normal answers.
    u.failWith(5);
    EXPECT_EQ(dev.d->GetOutputChannelData(s, 0), 5);
    u.failWith(0);
    for (int32_t v : s)
        EXPECT_EQ(v, -7);
    // Operation mode on a time-out; an answer of another type is a failure,
    // never the last value passed off as the unit's.
    ASSERT_EQ(dev.d->GetIntegerOID(TTessaroRev2Device::kOperationMode), 0);
    // With the right type, mode reads back as the unit's 1.
    u.setValue("1.3.6.1.4.1.2680.1.3.3.3.1.2.3", cnsim::Value::makeInt(1));
    int mode = 0;
    EXPECT_EQ(dev.d->GetOperationMode(&mode), 0);
    EXPECT_EQ(mode, 1);
    // The unit now answers with a value of another type: the read returns 5, LastValue reads 0 and
    // mode is set to -1 rather than kept.
    u.wrongTypeFor("1.3.6.1.4.1.2680.1.3.3.3.1.2.3", true);
    EXPECT_EQ(dev.d->GetIntegerOID(TTessaroRev2Device::kOperationMode), 5);
    EXPECT_EQ(dev.d->LastValue(), 0);
    EXPECT_EQ(dev.d->GetOperationMode(&mode), 5);
    EXPECT_EQ(mode, -1);
    u.wrongTypeFor("1.3.6.1.4.1.2680.1.3.3.3.1.2.3", false);
    // With no answer at all the read fails, mode again becomes -1 and LastValue stays 0.
    u.unplug();
    mode = 0;
    EXPECT_NE(dev.d->GetOperationMode(&mode), 0);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(dev.d->LastValue(), 0);
    // Restores answers so the unit behaves normally again afterwards.
    u.replug();
}

TEST(TessaroRev2Device, DemoSendsNothing) {
    env().unit("127.0.25.6");
    // Counts datagrams already received, so only traffic from the demo device would show as a
    // difference.
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    ASSERT_TRUE(quiet.Listening());
    Dev dev("0.0.0.0", QStringLiteral(HALVANE_BIN_DIR), true);
    EXPECT_TRUE(dev.fatal.isEmpty());
    int32_t v[4];
    EXPECT_NE(dev.d->GetVersionData(v), 0);
    EXPECT_NE(dev.d->SetSineLevel(0), 0);
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}

TEST(TessaroRev2Device, PollThreadReadsDescriptionAndMac) {
    env().unit("127.0.25.7");
    TTessaroRev2Device::Settings s;
    s.folder = QStringLiteral(HALVANE_BIN_DIR);
    // The poll thread starts with the device; until it has read the unit, Description() reads "0".
    TTessaroRev2Device dev("127.0.25.7", true, s);
    EXPECT_EQ(dev.Description(), "0");
    ASSERT_TRUE(waitUntil([&] { return dev.Description() != "0"; }));
    EXPECT_EQ(dev.Description().rfind("Quenlor Vida Tessaro 4/2 Rev 2", 0), 0u);
    EXPECT_EQ(dev.Mac(), "001EC2001907");
}

// ---- meter thread ------------------------------------------------------------

TEST(PanelMeterThread, Formulas) {
    // Each level is passed as its word plus one, as an unsigned number: 2147483647 becomes
    // 2147483648, 0 becomes 1, 15032 becomes 15033.
    const auto& t = TMeterModel::TessaroRev2();
    const auto& s = TMeterModel::Sollux();
    struct L { int32_t value; int tessaro, sollux; };
    for (const L& c : {L{2147483647, 141, 100}, L{0, 0, 0}, L{15032, -31, -93}}) {
        const uint32_t raw = static_cast<uint32_t>(c.value) + 1u;
        EXPECT_EQ(TPanelMeterThread::LevelPosition(t, raw), c.tessaro) << c.value;
        EXPECT_EQ(TPanelMeterThread::LevelPosition(s, raw), c.sollux) << c.value;
    }
    // half is 1073741824; the automixer maps it to 70 and a label of -6, the limiter to 6, while
    // with the second flag true the automixer shows 100 whatever the word.
    const uint32_t half = 1073741823u + 1u;
    EXPECT_EQ(TPanelMeterThread::AutomixerPosition(half, false), 70);
    EXPECT_EQ(TPanelMeterThread::AutomixerLabel(70), -6);
    EXPECT_EQ(TPanelMeterThread::LimiterPosition(half), 6);
    EXPECT_EQ(TPanelMeterThread::AutomixerPosition(0, false), 100);
    EXPECT_EQ(TPanelMeterThread::LimiterPosition(0), 0);
    EXPECT_EQ(TPanelMeterThread::AutomixerPosition(half, true), 100);
    EXPECT_EQ(TPanelMeterThread::AutomixerLabel(100), 0);
}

TEST(PanelMeterThread, SixthTimeoutReportedOnceAndRearmedAfterSuccess) {
    auto& u = env().unit("127.0.25.8");
    QStringList shown;
    int updates = 0;
    TPanelMeterThread::Panel p;
    p.showUpdateFailed = [&](const QString& t) { shown << t; };
    p.updateMeters = [&](const TPanelMeterThread::Positions& pos) {
        ++updates;
        EXPECT_EQ(pos.levels.size(), 16u);
        EXPECT_EQ(pos.reductions.size(), 12u);
    };
    // The meter thread reads the unit on its own; updateMeters receives 16 level and 12 reduction
    // positions per cycle.
    TPanelMeterThread th(TMeterModel::TessaroRev2(), "127.0.25.8", QStringLiteral(HALVANE_BIN_DIR), p);
    // A 1 ms period makes time-outs pile up quickly once the unit is unplugged.
    th.SetPeriod(1ms, 1);
    th.Resume();
    ASSERT_TRUE(waitUntil([&] { return updates > 0; }));
    u.unplug();
    // Five time-outs pass without a message; the sixth shows one.
    ASSERT_TRUE(waitUntil([&] { return th.TimeoutCount() >= 5; }));
    // five silent, the sixth writes once
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return th.TimeoutCount() >= 6; }));
    // Further time-outs may follow; after the wait and the event delivery, the list must still
    // hold the one message.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, QStringList{"SNMP update failed."});
    u.replug();
    // One answered read sets the count back to 0, which re-arms the message: the next run of
    // time-outs shows a second one.
    ASSERT_TRUE(waitUntil([&] { return th.TimeoutCount() == 0; }));
    u.unplug();
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 2; }));
    u.replug();
    // An agent error is neither counted nor shown.
    u.failWith(5);
    const int before = shown.size();
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), before);
    u.failWith(0);
    // Terminate asks the thread to stop and WaitFor joins it; both come before the callbacks'
    // captured locals go out of scope.
    th.Terminate();
    th.WaitFor();
}

TEST(PanelMeterThread, DisabledMetersSendNothingAndPauseHolds) {
    env().unit("127.0.25.9");
    TPanelMeterThread th(TMeterModel::TessaroRev2(), "127.0.25.9", QStringLiteral(HALVANE_BIN_DIR), {});
    th.SetPeriod(1ms, 1);
    th.Resume();
    // Waits for at least two journal entries of any type, showing the thread is polling.
    ASSERT_TRUE(waitUntil([&] { return env().journal("127.0.25.9").size() >= 2; }));
    // Switched off before the pause, so every cycle after the pause sees it.
    th.MetersEnabled = 0;
    // A request of the cycle under way may still go out: the pause returns
    // once that cycle is over, and every cycle after it sees the switch.
    th.Pause();
    // Cleared after Pause returns, so a request from the cycle under way cannot show up in the
    // check.
    env().agent().clearJournal();
    th.Resume();
    QThread::msleep(100);
    EXPECT_TRUE(env().journal("127.0.25.9").empty());
    th.MetersEnabled = 1;
    ASSERT_TRUE(waitUntil([&] { return !env().journal("127.0.25.9").empty(); }));
    // A paused thread sends nothing even with meters switched on.
    th.Pause();
    env().agent().clearJournal();
    QThread::msleep(100);
    EXPECT_TRUE(env().journal("127.0.25.9").empty());
    th.Resume();
    ASSERT_TRUE(waitUntil([&] { return !env().journal("127.0.25.9").empty(); }));
}

namespace {

// A worker of the armed name stops where it names itself, just before its
// Execute, until the test opens the gate: so a panel closing while its
// thread starts is no race here.
struct StartGate {
    // All four fields are read and written only under this mutex, by the hook below and by the
    // test.
    std::mutex m;
    std::condition_variable cv;
    std::string name;   // armed while not empty
    // reached is set by the worker at the gate; open is set by the test to let it go on.
    bool reached = false, open = false;
};
// A function-local static, built on first use, so the hook and the test share one gate.
StartGate& startGate() {
    static StartGate g;
    return g;
}

}  // namespace

// Defined in the test binary, this function is found before the system library's, so every thread
// naming itself passes through here.
extern "C" int pthread_setname_np(pthread_t t, const char* name) {
    using Real = int (*)(pthread_t, const char*);
    // Looks up the next definition in lookup order once and keeps it in a static for later calls.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_setname_np"));
    StartGate& g = startGate();
    {
        std::unique_lock<std::mutex> l(g.m);
        // Only a thread whose name equals the armed name stops; every other thread goes straight
        // through.
        if (!g.name.empty() && g.name == name) {
            g.reached = true;
            g.cv.notify_all();
            // Waits with the mutex released, so the test can take it to set open; the predicate
            // guards against spurious wake-ups.
            g.cv.wait(l, [&] { return g.open; });
        }
    }
    // The lock is released before the real call; without a real function found, it reports
    // success.
    return real ? real(t, name) : 0;
}

TEST(PanelMeterThread, TerminatedWhileStartingRunsNoSetUpAndSendsNothing) {
    // Terminated after Resume but before its first step: the meter thread
    // opens no session, reads no file and reports nothing.
    struct Counting : TPanelMeterThread {
        using TPanelMeterThread::TPanelMeterThread;
        // Counts calls to Prepare, the meter thread's set-up step, so the test can prove it never
        // ran.
        std::atomic<int> prepared{0};
        bool Prepare() override {
            ++prepared;
            return TPanelMeterThread::Prepare();
        }
    };
    const std::string ip = "127.0.25.10";
    env().unit(ip);
    const auto before = env().agent().datagramsReceived();
    StartGate& g = startGate();
    {
        std::lock_guard<std::mutex> l(g.m);
        // Truncated to 15 characters, the longest name Linux accepts, 16 bytes including the
        // terminator.
        g.name = std::string(TMeterModel::Tessaro().className).substr(0, 15);
        g.reached = g.open = false;
    }
    bool fatal = false;
    // A folder that does not exist: had set-up run, loading would fail and fire the fatal
    // callback.
    Counting th(TMeterModel::Tessaro(), ip, QStringLiteral("/nonexistent"), {});
    th.SetOnFatal(&app(), [&](const QString&) { fatal = true; });
    th.Resume();
    {
        std::unique_lock<std::mutex> l(g.m);
        // Waits up to 5 s for the worker to stop at the gate, so Terminate below lands before its
        // first step.
        ASSERT_TRUE(g.cv.wait_for(l, 5s, [&] { return g.reached; }));
    }
    th.Terminate();
    {
        // Opening and disarming happen together under the lock, so no later thread can stop at the
        // gate.
        std::lock_guard<std::mutex> l(g.m);
        g.open = true;
        g.name.clear();
    }
    g.cv.notify_all();
    th.WaitFor();
    // Delivers any fatal text queued to the application before checking that none came.
    QCoreApplication::processEvents();
    EXPECT_EQ(th.prepared.load(), 0);
    EXPECT_FALSE(fatal);
    EXPECT_EQ(env().agent().datagramsReceived(), before);
}

TEST(TessaroRev2Device, WholeRecordWritesInThePartsOrderWithTheirWords) {
    env().unit("127.0.25.11");
    Dev dev("127.0.25.11");
    TDspConductorXml xml;
    ASSERT_TRUE(xml.LoadDeliverableXMLFile(HALVANE_BIN_DIR "/Tessaro42Rev2[DSP].xml"));
    // Drops the first character of the description file's OID to match the journal's form.
    auto oid = [&](const std::string& b, const std::string& p) { return xml.FindDeviceParameterOID(b, p).substr(1); };
    // Compares OIDs and words position by position, so order matters as much as content.
    auto check = [&](const cnsim::JournalEntry& e, const std::vector<std::pair<std::string, int64_t>>& want) {
        ASSERT_EQ(e.varbinds.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(e.varbinds[i].first, want[i].first) << i;
            EXPECT_EQ(e.varbinds[i].second.integer, want[i].second) << i << " " << want[i].first;
        }
    };
    TInputChannelData in;
    in.Gain = -3;
    in.HighPassBypass = 0;
    in.HighPassFreq = 80.7;
    in.AutoMixerMode = 1;
    in.NOMSend = 0;
    in.LowShelfGain = 6;
    in.LowShelfFreq = 150;
    in.HighShelfGain = -4;
    in.HighShelfFreq = 5000;
    env().agent().clearJournal();
    // Input index 5 maps to block CN2, MaxGain parameter g_6 and NOM send input_6; the high-pass
    // frequency 80.7 goes out as 80.
    ASSERT_EQ(dev.d->SetInputChannelData(in, 5), 0);
    const std::string cn = "Input Processing/CN2";
    auto hp = [&](int sel) { return w(CRUNCHER_HP_LP_Filter(sel, 2, 2, 80.7, 0.0, false)); };
    check(env().journal("127.0.25.11", 0xA3).at(0),
          {{oid("Input Processing/MaxGain", "g_6"), w(CRUNCHER_Gain(-3))},
           {oid(cn + "/High Pass", "a_1"), hp(0)},
           {oid(cn + "/High Pass", "b_1"), hp(2)},
           {oid(cn + "/High Pass", "c_1"), hp(4)},
           {oid(cn + "/High Pass", "k"), hp(6)},
           {oid(cn + "/High Pass Settings", "user_int_1"), 0},
           {oid(cn + "/High Pass Settings", "user_int_2"), 80},
           {oid(cn + "/AutoMix/2 CH Automixer", "dsp_bypass"), 1},
           {oid("Input Processing/NOM Send", "input_6_output_1_send"), 5368},
           {oid(cn + "/Low Shelf", "a"), w(CRUNCHER_LowShelf(1, 150, 6))},
           {oid(cn + "/Low Shelf", "g"), w(CRUNCHER_LowShelf(0, 6, 0))},
           {oid(cn + "/High Shelf", "a"), w(CRUNCHER_HighShelf(1, 5000, -4))},
           {oid(cn + "/High Shelf", "g"), w(CRUNCHER_HighShelf(0, -4, 0))}});

    // Zone index 2 is "Output 3 Processing" with ducker blocks CH3-1 and CH3-2.
    TOutputChannelData od;
    od.ParaGain[0] = 3;
    od.ParaFreq[0] = 500;
    od.ParaQ[0] = 2;
    od.LimiterBypass = 0;
    od.LimiterThreshold = -10;
    od.LimiterAttack = 0.02;
    od.LimiterRelease = 0.5;
    od.OutputGain = -2;
    od.DuckerThreshold = -30;
    od.DuckerDepth = -50;
    od.DuckerHoldTime = 1;
    od.DuckerPrimary = 4;
    od.DuckerSecondary = 2;
    od.OutputSource = 9;
    env().agent().clearJournal();
    ASSERT_EQ(dev.d->SetOutputChannelData(od, 2), 0);
    const std::string z = "Output 3 Processing/";
    std::vector<std::pair<std::string, int64_t>> want;
    // Two parametric bands, each giving three words; band 2 keeps the record's defaults.
    for (int b = 0; b < 2; ++b) {
        const std::string pb = z + "Parametric " + std::to_string(b + 1);
        want.push_back({oid(pb, "a"), w(CRUNCHER_ParaEQ(0, od.ParaFreq[b], od.ParaGain[b], od.ParaQ[b]))});
        want.push_back({oid(pb, "b"), w(CRUNCHER_ParaEQ(1, od.ParaFreq[b], 0, 0))});
        want.push_back({oid(pb, "g"), w(CRUNCHER_ParaEQ(2, 0, od.ParaGain[b], 0))});
    }
    want.push_back({oid(z + "Limiter/Compressor", "dsp_bypass"), 0});
    want.push_back({oid(z + "Limiter/Compressor", "threshold"), w(CRUNCHER_Compressor(2, 13.0))});
    want.push_back({oid(z + "Limiter/Compressor", "dsp_attack"), w(CRUNCHER_Compressor(0, 0.02))});
    want.push_back({oid(z + "Limiter/Compressor", "dsp_release"), w(CRUNCHER_Compressor(1, 0.5))});
    want.push_back({oid(z + "Gain", "g"), w(CRUNCHER_Gain(-2))});
    for (int k = 1; k <= 2; ++k) {
        const std::string d = "Ducker/CH3-" + std::to_string(k) + " Ducker/Ducker";
        const std::string g = "Ducker/CH3-" + std::to_string(k) + " Gate/Gate";
        want.push_back({oid(d, "threshold"), w(CRUNCHER_Ducker(0, -30))});
        want.push_back({oid(d, "dsp_depth"), w(CRUNCHER_Ducker(1, -50))});
        want.push_back({oid(d, "dsp_hold_time"), w(CRUNCHER_Ducker(4, 1))});
        want.push_back({oid(d, "dsp_attack"), w(CRUNCHER_Ducker(2, 0.005))});
        want.push_back({oid(d, "dsp_release"), w(CRUNCHER_Ducker(3, 0.25))});
        want.push_back({oid(g, "threshold"), w(CRUNCHER_GateZeroCross(0, -30))});
        want.push_back({oid(g, "dsp_depth"), w(CRUNCHER_GateZeroCross(1, -100))});
        want.push_back({oid(g, "dsp_hold_time"), w(CRUNCHER_GateZeroCross(2, 1))});
        // The first ducker pass adds router output_select_3 carrying the secondary (2), the second
        // adds output_select_7 carrying the primary (4).
        want.push_back(k == 1 ? std::make_pair(oid("8x8 Router", "output_select_3"), int64_t{2})
                              : std::make_pair(oid("8x8 Router", "output_select_7"), int64_t{4}));
    }
    // The zone's source selection is the last varbind of the SET.
    want.push_back({oid("Source Select/Output 3/Source Router 2", "output_select_1"), 9});
    check(env().journal("127.0.25.11", 0xA3).at(0), want);
}

TEST(TessaroMeterThread, AMissingDescriptionFileEndsItsSetUpWithLoadingFile) {
    // The meter thread's set-up of every panel of the family, description
    // file missing: one fatal text naming "Loading File", and nothing sent.
    const std::string a = "127.0.25.60";
    env().unit(a);
    // The same empty folder for all three models must give the same single fatal text.
    const TMeterModel* models[] = {&TMeterModel::Tessaro(), &TMeterModel::TessaroRev2(), &TMeterModel::Sollux()};
    for (const TMeterModel* m : models) {
        QTemporaryDir empty;
        QStringList fatal;
        int updates = 0;
        TPanelMeterThread::Panel p;
        p.updateMeters = [&](const TPanelMeterThread::Positions&) { ++updates; };
        p.showUpdateFailed = [](const QString&) {};
        env().agent().clearJournal();
        // The fatal callback is bound to this local receiver, which lives through the loop round.
        QObject receiver;
        TPanelMeterThread t(*m, a, empty.path(), p);
        t.SetOnFatal(&receiver, [&](const QString& text) { fatal << text; });
        t.Resume();
        EXPECT_TRUE(waitUntil([&] { return !fatal.isEmpty(); }));
        // Stopped only after the text arrived, so updates and journal are checked with the thread
        // finished.
        t.Terminate();
        t.WaitFor();
        EXPECT_EQ(fatal, QStringList{QStringLiteral("Read ReadDSPOids failed: \nLoading File ")});
        EXPECT_EQ(updates, 0);
        EXPECT_TRUE(env().journal(a).empty());
    }
}
