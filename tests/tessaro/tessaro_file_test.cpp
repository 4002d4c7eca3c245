// The Tessaro 4/2 panel in this process: its initial read of every strip
// from distinct words, and its settings file, driven through Save and Load as a
// user would: a save from a unit whose every field holds its own value against
// a 901-byte file packed independently (tests/fixtures/tessaro/make_golden.py),
// that file loaded and saved back unchanged, a demo-mode save, loading into a
// unit (17 SETs), the header and field refusal tables (nothing applied,
// nothing sent), and the save's failures.
#include "SettingsFile.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "TessaroCtl.h"
#include "GoldenValues.h"
#include "tessaro_support.h"
#include "ZoneWords.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <array>
#include <cstring>

using namespace tessarotest;
using t42::env;
using t42::oidOf;
using t42::tessaro;

namespace {

const QString kGolden = QStringLiteral(HALVANE_FIXTURES_DIR "/tessaro/Tessaro_unit.dcf");

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

struct Panel {
    std::unique_ptr<Tfrm_TessaroCtl> p;
    // SHOW false: built but not shown, so nothing is read from the unit yet.
    Panel(const std::string& ip, bool demo, bool show = true) {
        env();
        PluginEntry::PanelArgs a;
        a.ipAddress = QString::fromStdString(ip);
        a.demo = demo;
        p = std::make_unique<Tfrm_TessaroCtl>(a, Tfrm_TessaroCtl::Options{QStringLiteral(HALVANE_BIN_DIR)});
        if (show)
            Show();
    }
    void Show() {
        p->show();
        EXPECT_TRUE(waitUntil([&] { return p->Filled(); }));
    }
    ~Panel() { p->close(); }
    Tfrm_TessaroCtl* operator->() { return p.get(); }
};

// Presses BUTTON of the selection window once it is up.
void pressInSelection(const char* button) {
    QTimer::singleShot(0, [button] {
        QWidget* sel = nullptr;
        waitUntil([&] {
            sel = QApplication::activeModalWidget();
            return sel && sel->objectName() == QLatin1String("TTessaroLoadSaveSel");
        });
        ASSERT_TRUE(sel);
        sel->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
}

// Save to PATH through "File"; the replies after the file name follow.
std::vector<Dialogs::Request> save(Panel& panel, const QString& path, std::vector<Dialogs::Reply> more = {}) {
    Dialogs::Recorder rec;
    std::vector<Dialogs::Reply> r = {{Dialogs::Ok, path}};
    r.insert(r.end(), more.begin(), more.end());
    rec.Script(r);
    pressInSelection("btn_File");
    panel->btn_SaveFileClick();
    return rec.Requests();
}

std::vector<Dialogs::Request> load(Panel& panel, const QString& path) {
    Dialogs::Recorder rec;
    rec.Script({{Dialogs::Ok, path}, {Dialogs::Yes, {}}});
    panel->btn_LoadFileClick();
    return rec.Requests();
}

QStringList warnings(const std::vector<Dialogs::Request>& rs) {
    QStringList l;
    for (auto& r : rs)
        if (r.kind == Dialogs::Kind::Warning && r.buttons == Dialogs::Ok)
            l << r.text;
    return l;
}

// Known values of a demo save.
void setKnownValues(Panel& p) {
    p->fdr_InGain[0]->SetFaderPosition(-6);
    p->cbtn_InHighPassBypass[0]->SetBtnActive(false);
    p->clk_InHighPassFreq[0]->SetKnobPosition(80);
    p->rg_AutoMixerMode[0]->SetItemIndex(1);
    p->rg_NOMSend[0]->SetItemIndex(0);
    p->clk_InLowShelf[0]->SetKnobPosition(3);
    p->clk_InHighShelf[0]->SetKnobPosition(-4.5);
    p->fdr_InGain[5]->SetFaderPosition(6);
    p->clk_OutParaGain[1][0]->SetKnobPosition(2.5);
    p->clk_OutParaQ[1][1]->SetKnobPosition(1.5);
    p->clk_OutParaFreq[1][0]->SetKnobPosition(250);
    p->cbtn_OutLimitBypass[1]->SetBtnActive(false);
    p->clk_OutLimitThresh[1]->SetKnobPosition(-10);
    p->clk_OutLimitAttack[1]->SetKnobPosition(0.05);
    p->clk_OutLimitRelease[1]->SetKnobPosition(1.0);
    p->fdr_OutGain[1]->SetFaderPosition(-3);
    p->rg_MicGain[1]->SetItemIndex(0);
    p->rg_Pwr[2]->SetItemIndex(0);
    p->rg_OutBoost[1]->SetItemIndex(1);
    p->cb_LocalOut[0][1]->setChecked(true);
    p->cb_CNOut[1][2]->setChecked(true);
    p->ck_Crosspoint[0][0]->SetKnobPosition(0);
    p->ck_Crosspoint[4][0]->SetKnobPosition(-99.9);
    p->ck_Crosspoint[8][1]->SetKnobPosition(-6);
}

// Byte offsets of fields in the file.
constexpr int kInput = 45, kOutput = 557, kNonDsp = 749;

void putDouble(QByteArray& b, int at, double v) { std::memcpy(b.data() + at, &v, 8); }

}  // namespace

TEST(TessaroRead, TheInitialReadDecodesEveryWordOfEveryStrip) {
    // Distinct values on every strip, made into words by the cruncher as a
    // unit would hold them; the panel must show each one where it belongs.
    const std::string ip = "127.0.24.30";
    auto& u = tessaro(ip);
    auto set = [&u](const QString& block, const QString& param, double word) {
        u.setValue(oidOf(block, param), cnsim::Value::makeInt(*cruncher::toWord(word)));
    };
    std::array<InputValues, 8> in{};
    for (int c = 0; c < 8; ++c) {
        in[c] = DistinctInput(c);
        SeedInput(set, c, in[c]);
    }
    std::array<ZoneValues, 2> out{};
    for (int z = 0; z < 2; ++z) {
        out[z] = DistinctZone(z);
        SeedZone(set, QStringLiteral("CH%1 Output Processing").arg(z + 1), out[z]);
    }
    // Crosspoints: input i into output z at -(1 + i + 9z) dB, one at 0 (-100 dB).
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < 9; ++i) {
            const double dB = DistinctCrosspointDb(i, z, 4, 1);
            set(QStringLiteral("9x6 Mixer"), QStringLiteral("input_%1_output_%2_send").arg(i + 1).arg(z + 1),
                dB == -100.0 ? 0.0 : CRUNCHER_Gain(dB));
        }
    // A gain word with no number (a negative word, NaN) leaves the fader
    // where it stands, away from where it started, and its strip unread.
    u.setValue(oidOf(QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_8")), cnsim::Value::makeInt(-5));

    Panel p(ip, false, false);
    p->fdr_InGain[7]->SetFaderPosition(-20);
    p.Show();
    for (int c = 0; c < 8; ++c) {
        if (c < 7) {
            EXPECT_NEAR(p->fdr_InGain[c]->GetFaderPosition(), in[c].gain, 0.01) << c;
        }
        ExpectInputButGain(*p.p, c, in[c]);
    }
    EXPECT_DOUBLE_EQ(p->fdr_InGain[7]->GetFaderPosition(), -20.0);
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(p->ck_Crosspoint[i][z]->GetKnobPosition(), DistinctCrosspointDb(i, z, 4, 1), 0.01)
                << i << " " << z;
    for (int z = 0; z < 2; ++z)
        ExpectZone(*p.p, z, out[z]);

    // That strip is disabled and named, and Save refuses to write the fader
    // it never read.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(p->fdr_InGain[c]->isEnabled(), c != 7) << c;
    EXPECT_FALSE(p->rg_NOMSend[7]->isEnabled());
    EXPECT_EQ(p->StatusPanel2->Text(), QStringLiteral("CobraNet input 4 not read from the unit"));
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/nan.dcf");
    // Refused before a file name is asked for.
    const auto rs = save(p, path);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].text, QStringLiteral("Save Error: Could not write Local Input Channel data\n\nnot read from the unit"));
    EXPECT_FALSE(QFile::exists(path));
}

// The crosspoint words of the golden file on the unit at IP.
void seedGoldenCrosspoints(cnsim::Unit& u) {
    golden::SeedCrosspoints(2, [&u](int i, int z, int32_t w) {
        u.setValue(oidOf(QStringLiteral("9x6 Mixer"), QStringLiteral("input_%1_output_%2_send").arg(i + 1).arg(z + 1)),
                   cnsim::Value::makeInt(w));
    });
}

TEST(TessaroFile, ASaveFromAUnitMatchesTheIndependentlyPackedFile) {
    // Every field holds its own value: the crosspoint words on the unit, the
    // rest on the panel's controls, as make_golden.py packs them.
    const std::string ip = "127.0.24.40";
    seedGoldenCrosspoints(tessaro(ip));
    Panel p(ip, false);
    golden::SetSharedControls(*p.p, 2);
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 2; ++k)
            p->cb_LocalOut[c][k]->setChecked(golden::kMuteLocal[c][k] != 0);
        for (int k = 0; k < 6; ++k)
            p->cb_CNOut[c][k]->setChecked(golden::kMuteCobraNet[c][k] != 0);
    }
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/unit.dcf");
    const auto rs = save(p, path);
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs.back().text, QStringLiteral("Configuration Saved"));
    golden::ExpectSameBytes(readAll(path), readAll(kGolden));
}

TEST(TessaroFile, TheIndependentlyPackedFileLoadsIntoAUnitAndSavesBackUnchanged) {
    // Load sends every record to the unit and sets the controls; a save then
    // gives the same bytes, so every field came back to its own place. A line
    // end after the last record (an editor's) is ignored.
    const std::string ip = "127.0.24.41";
    tessaro(ip);
    QTemporaryDir dir;
    const QString longer = dir.path() + QStringLiteral("/longer.dcf");
    writeAll(longer, readAll(kGolden) + QByteArray("\r\n"));
    Panel p(ip, false);
    EXPECT_TRUE(warnings(load(p, longer)).isEmpty());
    for (int k = 0; k < 18; ++k)
        EXPECT_EQ(env().agent().unit(ip)->value(oidOf(QStringLiteral("9x6 Mixer"),
                                                       QStringLiteral("input_%1_output_%2_send").arg(k % 9 + 1).arg(k / 9 + 1)))
                      ->integer,
                  golden::Crosspoint(k))
            << k;
    const QString path = dir.path() + QStringLiteral("/again.dcf");
    const auto rs = save(p, path);
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs.back().text, QStringLiteral("Configuration Saved"));
    golden::ExpectSameBytes(readAll(path), readAll(kGolden));
}

TEST(TessaroFile, ADemoSaveTakesTheCrosspointsFromTheKnobsAndLoadsBack) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/known.dcf");
    Panel a("0.0.0.0", true);
    setKnownValues(a);
    // The name is trimmed.
    const auto rs = save(a, QStringLiteral("  ") + path + QStringLiteral(" "));
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs.back().text, QStringLiteral("Configuration Saved"));
    const QByteArray bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 901);
    EXPECT_EQ(bytes.left(21), QByteArray("Quenlor Vida Tessaro\0", 21));
    EXPECT_EQ(bytes.mid(40, 5), QByteArray("1.1\0\0", 5));
    SettingsFile::Reader r(bytes);
    EXPECT_EQ(r.I32(829 + 4 * 0), 536870912);   // ck0101 at 0 dB
    EXPECT_EQ(r.I32(829 + 4 * 4), 5430);        // ck0501 at -99.9 dB
    EXPECT_EQ(r.I32(829 + 4 * 1), 0);           // -100 dB
    EXPECT_EQ(r.I32(829 + 4 * 17), 269072847);  // ck0902 at -6 dB

    // Round trip: a fresh demo panel shows the file and saves it unchanged.
    Panel b("0.0.0.0", true);
    EXPECT_TRUE(warnings(load(b, path)).isEmpty());
    EXPECT_DOUBLE_EQ(b->fdr_InGain[0]->GetFaderPosition(), -6.0);
    EXPECT_EQ(b->rg_AutoMixerMode[0]->ItemIndex(), 1);
    EXPECT_DOUBLE_EQ(b->clk_OutLimitThresh[1]->GetKnobPosition(), -10.0);
    EXPECT_TRUE(b->cb_CNOut[1][2]->isChecked());
    EXPECT_FALSE(b->cb_CNOut[0][2]->isChecked());
    EXPECT_EQ(b->rg_OutBoost[1]->ItemIndex(), 1);
    EXPECT_NEAR(b->ck_Crosspoint[8][1]->GetKnobPosition(), -6.0, 1e-6);
    // Saved again, the same bytes: the knob at -99.9 dB reads its word back
    // as a value that gives that word, not a hair below -99.9 dB (off).
    EXPECT_NEAR(b->ck_Crosspoint[4][0]->GetKnobPosition(), -99.9, 1e-6);
    const QString again = dir.path() + QStringLiteral("/again.dcf");
    save(b, again);
    EXPECT_EQ(readAll(again), bytes);
}

TEST(TessaroFile, LoadIntoTheUnitSendsSeventeenSetsWithTheFilesShelfCorner) {
    const std::string ip = "127.0.26.30";
    tessaro(ip);
    QTemporaryDir dir;
    QByteArray file = readAll(kGolden);
    putDouble(file, kInput + 40, 200.0);   // input 1's low-shelf corner, shown nowhere (its gain -11.5 dB)
    const QString path = dir.path() + QStringLiteral("/corner.dcf");
    writeAll(path, file);
    Panel p(ip, false);
    auto paused = p->PauseThreads();   // only the load's requests in the journal
    env().agent().clearJournal();
    EXPECT_TRUE(warnings(load(p, path)).isEmpty());
    const auto j = env().journal(ip, 0xA3);
    ASSERT_EQ(j.size(), 17u);   // 8 inputs, 2 outputs, 4 + 2 control words, crosspoints
    ASSERT_EQ(j[0].varbinds.size(), 13u);
    EXPECT_EQ(j[0].varbinds[9].second.integer, *cruncher::toWord(CRUNCHER_LowShelf(1, 200.0, -11.5)));
    EXPECT_EQ(j[8].varbinds.size(), 11u);
    // Output 1's control word: column 1 with analog 1 and CobraNet 2, 3 and
    // 5 checked, "+10dB".
    EXPECT_EQ(j[14].varbinds[0].second.integer, 0xFF & ~(1 << 0) & ~(1 << 3) & ~(1 << 4) & ~(1 << 6));
    // Output 2's: column 2 with both analog and CobraNet 1, 2 and 6 checked, "0 dB".
    EXPECT_EQ(j[15].varbinds[0].second.integer, 0x100 | (0xFF & ~(1 << 0) & ~(1 << 1) & ~(1 << 2) & ~(1 << 3) & ~(1 << 7)));
    ASSERT_EQ(j[16].varbinds.size(), 18u);
    EXPECT_EQ(j[16].varbinds[17].second.integer, golden::Crosspoint(17));
}

TEST(TessaroFile, RefusedFilesChangeNothingAndSendNothing) {
    const std::string ip = "127.0.26.31";
    tessaro(ip);
    const QByteArray golden = readAll(kGolden);
    auto with = [&](std::function<void(QByteArray&)> f) {
        QByteArray b = golden;
        f(b);
        return b;
    };
    TTessaroSettings rev2;
    rev2.outputs.resize(4);
    struct Case { const char* what; QByteArray file; QString text; };
    const QString header = QStringLiteral("File does not match device");
    const QString inputs = QStringLiteral("Load Error: Cannot load Local Input Channel data");
    const QString outputs = QStringLiteral("Load Error: Cannot load Local Output Channel data");
    const QString nonDsp = QStringLiteral("Load Error: Cannot load Arm Control data");
    const Case cases[] = {
        {"a Rev 2 file", TessaroFile::Encode(TTessaroFileModel::TessaroRev2(), "2.3", rev2), header},
        {"44 bytes", golden.left(44), header},
        {"product in other case", with([](QByteArray& b) { b[8] = 'v'; }), header},
        {"version 1.2", with([](QByteArray& b) { b[42] = '2'; }), header},
        {"ends in the inputs", golden.left(300), inputs},
        {"ends in the outputs", golden.left(600), outputs},
        {"ends in the crosspoints", golden.left(880), QStringLiteral("Load Error: Cannot load Matrix Mixer Crosspoint DSP value data")},
        {"NaN gain", with([](QByteArray& b) { putDouble(b, kInput + 3 * 64, std::nan("")); }), inputs},
        {"high pass below 20 Hz", with([](QByteArray& b) { putDouble(b, kInput + 2 * 64 + 16, 10.0); }), inputs},
        {"shelf corner infinite", with([](QByteArray& b) { putDouble(b, kInput + 56, HUGE_VAL); }), inputs},
        {"automixer mode 2", with([](QByteArray& b) { b[kInput + 64 + 24] = 2; }), inputs},
        {"threshold above 0 dB", with([](QByteArray& b) { putDouble(b, kOutput + 56, 5.0); }), outputs},
        {"bypass 2", with([](QByteArray& b) { b[kOutput + 96 + 48] = 2; }), outputs},
        {"mic gain 3", with([](QByteArray& b) { putDouble(b, kNonDsp + 8, 3.0); }), nonDsp},
        {"mute byte 2", with([](QByteArray& b) { b[kNonDsp + 70] = 2; }), nonDsp},
    };
    QTemporaryDir dir;
    Panel p(ip, false);
    auto paused = p->PauseThreads();
    const double gain4 = p->fdr_InGain[3]->GetFaderPosition();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.path() + QStringLiteral("/bad.dcf");
        writeAll(path, c.file);
        env().agent().clearJournal();
        EXPECT_EQ(warnings(load(p, path)), QStringList{c.text});
        EXPECT_TRUE(env().journal(ip).empty());
        EXPECT_DOUBLE_EQ(p->fdr_InGain[3]->GetFaderPosition(), gain4);
        EXPECT_TRUE(p->cb_CNOut[0][0]->isChecked());   // as the unit has it; the file clears it
    }
    // Mic gain 1.9 is item 1 ("+25dB"); the file holds 0 there.
    const QString path = dir.path() + QStringLiteral("/mic.dcf");
    writeAll(path, with([](QByteArray& b) { putDouble(b, kNonDsp + 8, 1.9); }));
    EXPECT_TRUE(warnings(load(p, path)).isEmpty());
    EXPECT_EQ(p->rg_MicGain[1]->ItemIndex(), 1);
}

TEST(TessaroFile, SaveFailuresLeaveTheOldFileAndTheThreadsRunAgain) {
    const std::string ip = "127.0.26.32";
    auto& u = tessaro(ip);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/old.dcf");
    const QByteArray old("an older file");
    writeAll(path, old);
    Panel p(ip, false);
    // Declining to overwrite.
    auto rs = save(p, path, {{Dialogs::No, {}}});
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[1].text, QStringLiteral("This file already exists\n\nOverwrite?"));
    EXPECT_EQ(readAll(path), old);
    env().agent().clearJournal();
    EXPECT_TRUE(waitUntil([&] { return env().journal(ip, 0xA0).size() >= 2; }));   // meters and status again
    // The crosspoint read fails: nothing is written.
    u.failWith(5);
    rs = save(p, path, {{Dialogs::Yes, {}}});
    u.failWith(0);
    EXPECT_EQ(warnings(rs), QStringList{"Save Error: Could not write Matrix Mixer Crosspoint DSP value data"});
    EXPECT_EQ(readAll(path), old);
    // Outside demo mode the crosspoints come from the unit.
    rs = save(p, path, {{Dialogs::Yes, {}}});
    EXPECT_TRUE(warnings(rs).isEmpty());
    const QByteArray saved = readAll(path);
    ASSERT_EQ(saved.size(), 901);
    EXPECT_EQ(saved.mid(40, 4), QByteArray("1.1\0", 4));
    // "Default": the unit stores its preset.
    Dialogs::Recorder rec;
    pressInSelection("btn_Preset");
    env().agent().clearJournal();
    p->btn_SaveFileClick();
    const auto j = env().journal(ip, 0xA3);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 1u);
    EXPECT_EQ(j[0].varbinds[0].first, oidOf(QStringLiteral("Preset Status Register"), QStringLiteral("user_int_1")));
    EXPECT_EQ(j[0].varbinds[0].second.integer, 1);
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(TessaroFile, AnUnpluggedUnitGivesOneBoxAndNothingUnreadIsSaved) {
    const std::string ip = "127.0.33.77";
    auto& u = tessaro(ip);
    Dialogs::Recorder rec;
    PluginEntry::PanelArgs a;
    a.ipAddress = QString::fromStdString(ip);
    auto p = std::make_unique<Tfrm_TessaroCtl>(a, Tfrm_TessaroCtl::Options{QStringLiteral(HALVANE_BIN_DIR)});
    u.unplug();
    p->show();
    EXPECT_TRUE(waitUntil([&] { return p->Filled(); }, std::chrono::milliseconds(30000)));
    // The first read that is not answered ends the read-back.
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:40 in GetCurrentSettings\nVersion Data"));
    EXPECT_EQ(p->lbl_ProcessorVer->text(), QStringLiteral("Vx.x"));
    // The panel's defaults are no settings of the unit: Save refuses them.
    rec.Clear();
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/t.dcf");
    rec.Script({{Dialogs::Ok, name}});
    pressInSelection("btn_File");
    p->btn_SaveFileClick();
    // Refused before a file name is asked for.
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text,
              QStringLiteral("Save Error: Could not write Local Input Channel data\n\nnot read from the unit"));
    EXPECT_FALSE(QFile::exists(name));
    p->close();
    p.reset();
    u.replug();
}
