// The Tessaro 4/2 device object, status thread and meter table against
// cnsim: the table and its order, the words of the operations that differ
// from the Rev 2 (outputs, crosspoints), a Rev 2 description file refused at
// the right place, and the status thread's loss rule.
#include "PanelMeterThread.h"
#include "TessaroStatusThread.h"
#include "Tessarodevice.h"
#include "tessaro_support.h"

#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <QFile>

#include <set>

using namespace tessarotest;
using t42::env;
using t42::oidOf;
using t42::tessaro;
using namespace std::chrono_literals;

namespace {

// FILE from the program's folder without the entry BLOCK/PARAM, in a folder
// of its own under the name "Tessaro[DSP].xml".
struct Fixture {
    // Owns the folder that holds the edited copy; the folder and the copy go away when the Fixture
    // is destroyed, so each case starts with a fresh file.
    QTemporaryDir dir;
    Fixture(const QString& file, const QString& block, const QString& param) {
        QFile in(QStringLiteral(HALVANE_BIN_DIR "/") + file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(in.readAll());
        // An empty BLOCK copies FILE unchanged, which is how the Rev 2 case hands the whole Rev 2
        // file to the device under this unit's file name.
        if (!block.isEmpty()) {
            const int b = text.indexOf(QStringLiteral("<Block path=\"%1\">").arg(block));
            EXPECT_GE(b, 0) << block.toStdString();
            // The search starts at the block's opening tag, so it is the first Param of that name
            // at or after BLOCK that is cut.
            const int p = text.indexOf(QStringLiteral("<Param name=\"%1\"").arg(param), b);
            // Removes the Param text up to, but not including, its line end, which leaves an empty
            // line in place of the entry.
            text.remove(p, text.indexOf(QLatin1Char('\n'), p) - p);
        }
        // The copy is always written as "Tessaro[DSP].xml", whatever FILE was, because the device
        // is pointed at the folder and not at a file.
        QFile out(dir.path() + QStringLiteral("/Tessaro[DSP].xml"));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
};

// Builds a device that reports through a callback and keeps what it reports; FOLDER defaults to
// the program's folder, where the unchanged description file is.
struct Dev {
    QStringList fatal;
    std::unique_ptr<TTessaroDevice> d;
    explicit Dev(const std::string& address, const QString& folder = QStringLiteral(HALVANE_BIN_DIR)) {
        TTessaroDevice::Settings s;
        s.folder = folder;
        // Every fatal message is appended, so a test can check that a refused file gives exactly
        // one message and what that message says.
        s.fatal = [this](const QString& t) { fatal << t; };
        d = std::make_unique<TTessaroDevice>(address, false, s);
    }
};

// The names of a journal entry's varbinds, in the order the request carried them.
std::vector<std::string> oids(const cnsim::JournalEntry& e) {
    std::vector<std::string> o;
    for (auto& vb : e.varbinds)
        o.push_back(vb.first);
    return o;
}

// The integer values of a journal entry's varbinds, in request order, to set beside the names from
// oids().
std::vector<int64_t> words(const cnsim::JournalEntry& e) {
    std::vector<int64_t> w;
    for (auto& vb : e.varbinds)
        w.push_back(vb.second.integer);
    return w;
}

// The word the cruncher makes of V, dereferenced directly, so it is used only on values that
// convert.
int32_t w(double v) { return *cruncher::toWord(v); }

}  // namespace

TEST(TessaroDevice, TableHasEveryObjectInLookupOrder) {
    tessaro("127.0.26.2");
    Dev dev("127.0.26.2");
    EXPECT_TRUE(dev.fatal.isEmpty()) << dev.fatal.join("|").toStdString();
    const auto table = dev.d->Table();
    // 153 entries, and 153 distinct ones in the set below, so no object appears twice.
    ASSERT_EQ(table.size(), 153u);
    EXPECT_EQ(std::set<std::string>(table.begin(), table.end()).size(), 153u);
    // Compares each entry from its second character on, dropping the one leading character that
    // oidOf's result does not have.
    auto at = [&](int i) { return table[i].substr(1); };
    // After the 108 input entries: each output's control register, bands,
    // limiter and gain; then the crosspoints; then sine and preset.
    EXPECT_EQ(at(108), oidOf("Output 1 Control Register", "user_int_1"));
    // Each output takes 12 entries (108..119, 120..131), running from its control register to its
    // gain.
    EXPECT_EQ(at(109), oidOf("CH1 Output Processing/Parametric 1", "a"));
    EXPECT_EQ(at(119), oidOf("CH1 Output Processing/Gain", "g"));
    EXPECT_EQ(at(120), oidOf("Output 2 Control Register", "user_int_1"));
    EXPECT_EQ(at(131), oidOf("CH2 Output Processing/Gain", "g"));
    EXPECT_EQ(at(132), oidOf("9x6 Mixer", "input_1_output_1_send"));
    // The crosspoints run output by output: output 1's nine inputs are at 132..140, so input 1
    // into output 2 is at 141 and input 9 into output 2 is at 149.
    EXPECT_EQ(at(141), oidOf("9x6 Mixer", "input_1_output_2_send"));
    EXPECT_EQ(at(149), oidOf("9x6 Mixer", "input_9_output_2_send"));
    EXPECT_EQ(at(150), oidOf("Sine", "omega"));
    EXPECT_EQ(at(152), oidOf("Preset Status Register", "user_int_1"));
}

TEST(TessaroDevice, MissingEntryNamesItsBlock) {
    struct Case { QString file, block, param, names; };
    const Case cases[] = {
        // The Rev 2 unit's file has every input and "Output n Control
        // Register", but no "CH" outputs and no "9x6 Mixer".
        {"Tessaro42Rev2[DSP].xml", {}, {}, "CH1 Output Processing/Parametric 1"},
        {"Tessaro[DSP].xml", "CH2 Output Processing/Gain", "g", "CH2 Output Processing/Gain"},
        {"Tessaro[DSP].xml", "9x6 Mixer", "input_1_output_1_send", "9x6 Mixer"},
    };
    tessaro("127.0.26.2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.toStdString());
        Fixture f(c.file, c.block, c.param);
        Dev dev("127.0.26.2", f.dir.path());
        // A refused file gives exactly one fatal message, naming the first block the lookup could
        // not find.
        ASSERT_EQ(dev.fatal.size(), 1);
        EXPECT_EQ(dev.fatal[0], "Error, cannot read DSP configuration for: \n" + c.names + "\nExiting...");
        env().agent().clearJournal();
        // After the refusal, an operation fails with a non-zero result and no request reaches the
        // unit.
        EXPECT_NE(dev.d->SetOutputGain(0, 0.0), 0);
        EXPECT_TRUE(env().journal("127.0.26.2").empty());
    }
}

TEST(TessaroDevice, RevTwoOutputsInAFileWithTheNewMixerFailAtTheFirstCrosspoint) {
    // A file that has all of this unit's outputs but the Rev 2 "9x4 Mixer":
    // the lookup fails after every input and output entry, at "9x6 Mixer".
    QTemporaryDir dir;
    QFile in(QStringLiteral(HALVANE_BIN_DIR "/Tessaro[DSP].xml"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(in.readAll());
    // Renames every quoted "9x6 Mixer" in the file, leaving all input and output blocks untouched.
    text.replace(QStringLiteral("\"9x6 Mixer\""), QStringLiteral("\"9x4 Mixer\""));
    QFile out(dir.path() + QStringLiteral("/Tessaro[DSP].xml"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    out.close();
    tessaro("127.0.26.2");
    Dev dev("127.0.26.2", dir.path());
    ASSERT_EQ(dev.fatal.size(), 1);
    EXPECT_EQ(dev.fatal[0], QStringLiteral("Error, cannot read DSP configuration for: \n9x6 Mixer\nExiting..."));
    const auto table = dev.d->Table();
    // Entries 0..131, every input and output, were found before the lookup failed; 132, the first
    // crosspoint, stays empty.
    for (int i = 0; i < 132; ++i)
        EXPECT_FALSE(table[i].empty()) << i;
    EXPECT_TRUE(table[132].empty());
}

TEST(TessaroDevice, OutputsAndCrosspointsInTheirOrder) {
    const std::string ip = "127.0.26.3";
    auto& u = tessaro(ip);
    Dev dev(ip);
    ASSERT_TRUE(dev.fatal.isEmpty());
    // Crosspoints: input 1 -> output 2 at 9, input 9 -> output 2 at 17.
    u.setValue(oidOf("9x6 Mixer", "input_1_output_2_send"), cnsim::Value::makeInt(111));
    u.setValue(oidOf("9x6 Mixer", "input_9_output_2_send"), cnsim::Value::makeInt(999));
    int32_t xp[18];
    ASSERT_EQ(dev.d->GetCrosspointData(xp), 0);
    EXPECT_EQ(xp[9], 111);
    EXPECT_EQ(xp[17], 999);
    // Index 8 is input 9 into output 1, which was not seeded.
    EXPECT_EQ(xp[8], 0);
    env().agent().clearJournal();
    // Input index 8 and output index 1 give 8 + 9 = 17, so the one request names
    // input_9_output_2_send.
    ASSERT_EQ(dev.d->SetCrosspoint(8, 1, 4242), 0);
    auto j = env().journal(ip, 0xA3);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(oids(j[0]), std::vector<std::string>{oidOf("9x6 Mixer", "input_9_output_2_send")});
    // The unit has two outputs, so output index 2 is refused.
    EXPECT_NE(dev.d->SetCrosspoint(0, 2, 1), 0);   // no third output
    std::vector<int32_t> all(18);
    for (int i = 0; i < 18; ++i)
        all[i] = 1000 + i;
    env().agent().clearJournal();
    ASSERT_EQ(dev.d->SetCrosspointData(all.data()), 0);
    j = env().journal(ip, 0xA3);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 18u);
    // Varbind 10 = input 2 into output 2 (1 + 9 × 1), carrying 1000 + 10.
    EXPECT_EQ(j[0].varbinds[10].first, oidOf("9x6 Mixer", "input_2_output_2_send"));
    EXPECT_EQ(j[0].varbinds[10].second.integer, 1010);

    // Output 2's read: band 1 g, b, a; band 2 g, b, a; limiter; gain.
    const QString ob = QStringLiteral("CH2 Output Processing");
    u.setValue(oidOf(ob + "/Parametric 2", "b"), cnsim::Value::makeInt(-77));
    u.setValue(oidOf(ob + "/Limiter/Compressor", "dsp_release"), cnsim::Value::makeInt(-88));
    u.setValue(oidOf(ob + "/Gain", "g"), cnsim::Value::makeInt(-99));
    int32_t ow[11];
    // Reads eleven words in the order above: band 2's b at 4, the four limiter words at 6..9
    // (release last, at 9), and gain at 10.
    ASSERT_EQ(dev.d->GetOutputChannelData(ow, 1), 0);
    EXPECT_EQ(ow[4], -77);
    EXPECT_EQ(ow[9], -88);
    EXPECT_EQ(ow[10], -99);
    // Output index 2 is refused here as well.
    EXPECT_NE(dev.d->GetOutputChannelData(ow, 2), 0);

    // Output 2's record: band 1 a, b, g; band 2 a, b, g; limiter; gain.
    TOutputChannelData d;
    d.ParaGain[1] = 3;
    d.ParaFreq[1] = 500;
    d.ParaQ[1] = 2;
    d.LimiterBypass = 0;
    d.LimiterThreshold = -10;
    d.OutputGain = -6;
    env().agent().clearJournal();
    ASSERT_EQ(dev.d->SetOutputChannelData(d, 1), 0);
    j = env().journal(ip, 0xA3);
    ASSERT_EQ(j.size(), 1u);
    const std::vector<std::string> expectOids = {
        oidOf(ob + "/Parametric 1", "a"),         oidOf(ob + "/Parametric 1", "b"),
        oidOf(ob + "/Parametric 1", "g"),         oidOf(ob + "/Parametric 2", "a"),
        oidOf(ob + "/Parametric 2", "b"),         oidOf(ob + "/Parametric 2", "g"),
        oidOf(ob + "/Limiter/Compressor", "dsp_bypass"), oidOf(ob + "/Limiter/Compressor", "threshold"),
        oidOf(ob + "/Limiter/Compressor", "dsp_attack"), oidOf(ob + "/Limiter/Compressor", "dsp_release"),
        oidOf(ob + "/Gain", "g")};
    EXPECT_EQ(oids(j[0]), expectOids);
    const auto ws = words(j[0]);
    // In the write order, index 3 is band 2's a and index 5 is band 2's g; both are compared with
    // the cruncher's own words for the record's values.
    EXPECT_EQ(ws[3], w(CRUNCHER_ParaEQ(0, 500, 3, 2)));
    EXPECT_EQ(ws[5], w(CRUNCHER_ParaEQ(2, 0, 3, 0)));
    EXPECT_EQ(ws[6], 0);
    EXPECT_EQ(ws[7], w(CRUNCHER_Compressor(2, 13.0)));
    EXPECT_EQ(ws[10], w(CRUNCHER_Gain(-6)));
    // NaN is refused before anything goes.
    d.OutputGain = std::nan("");
    env().agent().clearJournal();
    // The record is checked whole before any request goes out, so the journal stays empty.
    EXPECT_NE(dev.d->SetOutputChannelData(d, 0), 0);
    EXPECT_TRUE(env().journal(ip).empty());
}

TEST(TessaroDevice, OutputControlWordsAndVersions) {
    const std::string ip = "127.0.26.4";
    auto& u = tessaro(ip);
    Dev dev(ip);
    u.setValue(oidOf("Output 2 Control Register", "user_int_1"), cnsim::Value::makeInt(0x1FF));
    int32_t cw[6];
    // The six control words end with the two outputs' registers, so output 2's seeded 0x1FF lands
    // in cw[5].
    ASSERT_EQ(dev.d->GetInputControlData(cw), 0);
    EXPECT_EQ(cw[4], 256);
    EXPECT_EQ(cw[5], 0x1FF);
    env().agent().clearJournal();
    // Output index 1 writes output 2's register.
    ASSERT_EQ(dev.d->SetOutputControl(1, 0x110), 0);
    auto j = env().journal(ip, 0xA3);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].varbinds[0].first, oidOf("Output 2 Control Register", "user_int_1"));
    EXPECT_EQ(j[0].varbinds[0].second.integer, 0x110);
    int32_t v[4];
    ASSERT_EQ(dev.d->GetVersionData(v), 0);
    EXPECT_EQ(v[2], 1);
    EXPECT_EQ(v[3], 1);
}

// ---- status thread -----------------------------------------------------------

TEST(TessaroStatusThread, HandsTheRegisterOverAndReportsLossOnce) {
    const std::string ip = "127.0.26.5";
    auto& u = tessaro(ip);
    const std::string reg = oidOf("Mute Control Register", "user_int_1");
    u.setValue(reg, cnsim::Value::makeInt(0x55));
    std::vector<uint32_t> seen;
    QStringList shown;
    TTessaroStatusThread::Panel p;
    p.updateStatus = [&](uint32_t w) { seen.push_back(w); };
    p.showUpdateFailed = [&](const QString& t) { shown << t; };
    TTessaroStatusThread th(ip, QStringLiteral(HALVANE_BIN_DIR), p);
    // A 1 ms period keeps the polling fast enough for the waits below.
    th.SetPeriod(1ms, 1);
    th.Resume();
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.back(), 0x55u);
    // Five time-outs silent, the sixth shows once, nothing after.
    u.unplug();
    // The time-out count is read while the thread runs; the first five time-outs are not shown.
    ASSERT_TRUE(waitUntil([&] { return th.TimeoutCount() >= 5; }));
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 1; }));
    // The sleep gives the thread time for more time-outs, and processEvents delivers any queued
    // reports, so a second message would show up here.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, QStringList{"SNMP update failed."});
    u.replug();
    // Answers after replugging bring the count back to zero.
    ASSERT_TRUE(waitUntil([&] { return th.TimeoutCount() == 0; }));
    // A failure that is not a time-out reports at once; an error status
    // counts nothing.
    shown.clear();
    // An error status of 5: according to the section comment, such a failure neither counts toward
    // the time-outs nor is shown.
    u.failWith(5);
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isEmpty());
    u.failWith(0);
    u.setValue(reg, cnsim::Value::makeInt(0x7F));
    // After the error status is cleared, polling delivers the new register value.
    ASSERT_TRUE(waitUntil([&] { return !seen.empty() && seen.back() == 0x7Fu; }));
    // The thread is stopped first and then waited for, so it has finished before the test's locals
    // go away.
    th.Terminate();
    th.WaitFor();
}

TEST(TessaroMeterThread, ReadsSixteenLevelsAndTenReductions) {
    const std::string ip = "127.0.26.6";
    tessaro(ip);
    int updates = 0;
    TPanelMeterThread::Panel p;
    p.updateMeters = [&](const TPanelMeterThread::Positions& pos) {
        ++updates;
        EXPECT_EQ(pos.levels.size(), 16u);
        EXPECT_EQ(pos.reductions.size(), 10u);
    };
    TPanelMeterThread th(TMeterModel::Tessaro(), ip, QStringLiteral(HALVANE_BIN_DIR), p);
    th.SetPeriod(1ms, 1);
    th.Resume();
    // Waiting for more than one update checks that the sizes hold for repeated polls, not only for
    // the first one.
    ASSERT_TRUE(waitUntil([&] { return updates > 1; }));
    th.Terminate();
    th.WaitFor();
}
