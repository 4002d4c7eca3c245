// The TessaroRev2 panel's settings files and status display, driven through
// the program's plug-in host as a user would: a save from a unit whose every
// field holds its own value compared byte for byte with a file packed
// independently (tests/fixtures/tessaro/make_golden.py) and that file loaded
// and saved back unchanged, a demo-mode save, a load against cnsim with the unit writes in
// order, refused files that change and send nothing, "Overwrite?" declined,
// a save whose unit read fails, and the status LEDs and volume texts from
// scripted unit values; and, with the panel built in this process, its
// initial read of every zone and logic input.
#include "LoadSaveSel.h"
#include "PluginHost.h"
#include "SettingsFile.h"
#include "TessaroRecords.h"
#include "TessaroRev2Ctl.h"
#include "TessaroRev2StatusThread.h"
#include "GoldenValues.h"
#include "HostTarget.h"
#include "TessaroTestSupport.h"
#include "ZoneWords.h"
#include "app/device/TCNDevice.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dspxml/dspconductorxml.h"
#include "tests/support/Description.h"

#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"

#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QKeyEvent>

#include <array>

using namespace tessarotest;
using namespace std::chrono_literals;

namespace {

// Looks a child up by object name; a missing name is reported as a failure and null comes back.
template <class T>
T* child(QDialog* d, const QString& name) {
    T* c = d->findChild<T*>(name);
    EXPECT_TRUE(c) << name.toStdString();
    return c;
}

// Loads the description file through the support helper and drops the OID's first character, the
// form cnsim keys use.
std::string oidOf(const char* block, const char* param) {
    return halvane::test::description(HALVANE_BIN_DIR "/Tessaro42Rev2[DSP].xml")
        .FindDeviceParameterOID(block, param)
        .substr(1);
}

// Runs FN on the panel of a unit at IP (or a demo panel), then closes it.
void withPanel(const std::string& ip, bool demo, const std::function<void(QDialog*)>& fn) {
    // Builds the host target for the unit at ip, or a demo target.
    Target run(ip, demo);
    BoxCatcher boxes;
    bool seen = false;
    // Called with the panel's dialog while it runs; closing it lets OpenDeviceConfigForm return.
    boxes.onPanel = [&](QDialog* d) {
        seen = true;
        fn(d);
        d->close();
    };
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    EXPECT_EQ(host.OpenDeviceConfigForm(run.target, demo, true), TDeviceConfigResult::PanelRun);
    // Fails when the panel never appeared, so FN's checks cannot be skipped silently.
    EXPECT_TRUE(seen);
}

// Presses a button of the selection window once it is up.
void chooseInSelection(const char* button, bool* demoDefaultDisabled = nullptr) {
    // Deferred with a zero timer so it runs inside the modal loop the next click starts; it must
    // be called before that click.
    QTimer::singleShot(0, [button, demoDefaultDisabled] {
        QWidget* w = nullptr;
        // Polls until the active modal window is the selection window, found by its object name.
        ASSERT_TRUE(waitUntil([&] {
            w = QApplication::activeModalWidget();
            return w && w->objectName() == QLatin1String("TTessaroRev2LoadSaveSel");
        }));
        // Records whether the "Default" button is disabled, as it must be in demo mode.
        if (demoDefaultDisabled)
            *demoDefaultDisabled = !w->findChild<QPushButton*>("btn_Preset")->isEnabled();
        // Escape does not close it.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The Escape key press is sent straight to the window; it must stay visible afterwards.
        QApplication::sendEvent(w, &esc);
        EXPECT_TRUE(w->isVisible());
        w->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
}

// An unreadable or missing file gives an empty array, which then fails the caller's byte
// comparison.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// File dialogs are identified by their caption, message boxes by their text, in the order they
// were shown.
QStringList texts(const Dialogs::Recorder& r) {
    QStringList l;
    for (const auto& q : r.Requests())
        l << (q.kind == Dialogs::Kind::OpenFile || q.kind == Dialogs::Kind::SaveFile ? q.caption : q.text);
    return l;
}

// Only SNMP SetRequest PDUs, type 0xA3: the writes to the unit.
std::vector<cnsim::JournalEntry> sets(const std::string& ip) { return env().journal(ip, 0xA3); }

}  // namespace

TEST(TessaroRev2Read, TheInitialReadDecodesEveryZoneAndLogicInput) {
    // Distinct values in every zone and logic input, made into words by the
    // cruncher as the unit holds them.
    const std::string ip = "127.0.25.40";
    auto& u = env().unit(ip);
    // Converts a value with the cruncher and stores the word on the unit; router and source
    // numbers go through the same conversion.
    auto set = [&u](const QString& block, const QString& param, double word) {
        u.setValue(oidOf(block.toLatin1().constData(), param.toLatin1().constData()),
                   cnsim::Value::makeInt(*cruncher::toWord(word)));
    };
    struct Out {
        ZoneValues zone;
        double duckThresh, duckDepth, duckHold;
        int primary, secondary, source;
    };
    std::array<Out, 4> out{};
    for (int z = 0; z < 4; ++z) {
        // Values differ per zone, for example zone 1 has threshold -25, depth -40, hold 0.7,
        // primary 3, secondary 4 and source 6.
        out[z] = {DistinctZone(z), -30.0 + 5 * z, -50.0 + 10 * z, 0.2 + 0.5 * z, 1 + 2 * z, 2 + 2 * z, 3 + 3 * z};
        SeedZone(set, QStringLiteral("Output %1 Processing").arg(z + 1), out[z].zone);
        // Only the second ducker of each zone is seeded; the panel's controls must show these
        // values.
        const QString db = QStringLiteral("Ducker/CH%1-2 Ducker/Ducker").arg(z + 1);
        set(db, QStringLiteral("threshold"), CRUNCHER_Ducker(0, out[z].duckThresh));
        set(db, QStringLiteral("dsp_depth"), CRUNCHER_Ducker(1, out[z].duckDepth));
        set(db, QStringLiteral("dsp_hold_time"), CRUNCHER_Ducker(4, out[z].duckHold));
        set(QStringLiteral("8x8 Router"), QStringLiteral("output_select_%1").arg(z + 5), out[z].primary);
        set(QStringLiteral("8x8 Router"), QStringLiteral("output_select_%1").arg(z + 1), out[z].secondary);
        set(QStringLiteral("Source Select/Output %1/Source Router 2").arg(z + 1), QStringLiteral("output_select_1"),
            out[z].source);
    }
    // Every input strip and crosspoint too, as on the 4/2.
    std::array<InputValues, 8> in{};
    for (int c = 0; c < 8; ++c) {
        in[c] = DistinctInput(c);
        SeedInput(set, c, in[c]);
    }
    for (int z = 0; z < 4; ++z)
        for (int i = 0; i < 9; ++i) {
            // -100 dB is stored as word 0 rather than converted as a gain.
            const double dB = DistinctCrosspointDb(i, z, 7, 3);
            set(QStringLiteral("9x4 Mixer"), QStringLiteral("input_%1_output_%2_send").arg(i + 1).arg(z + 1),
                dB == -100.0 ? 0.0 : CRUNCHER_Gain(dB));
        }
    // Logic inputs 2i+1 and 2i+2 in bits 16-21 and 24-29 of input i's word,
    // beside its microphone and phantom bits.
    const int logic[8] = {3, 14, 1, 9, 16, 5, 12, 7};
    // Register i carries logic inputs 2i and 2i+1, counted from zero, at bits 16 and 24, with bit
    // 0 set. For i = 1: (1 << 16) | (9 << 24) | 1.
    for (int i = 0; i < 4; ++i)
        set(QStringLiteral("Input %1 Control Register").arg(i + 1), QStringLiteral("user_int_1"),
            (logic[2 * i] << 16) | (logic[2 * i + 1] << 24) | 1);
    u.setValue("1.3.6.1.4.1.2680.1.3.3.3.1.2.3", cnsim::Value::makeInt(1));   // operation mode
    // A gain the fader cannot show (NaN) leaves it where it stands, away
    // from where it started.
    u.setValue(oidOf("Input Processing/MaxGain", "g_3"), cnsim::Value::makeInt(-5));

    PluginEntry::PanelArgs a;
    a.ipAddress = QString::fromStdString(ip);
    Tfrm_TessaroRev2Ctl p(a, Tfrm_TessaroRev2Ctl::Options{QStringLiteral(HALVANE_BIN_DIR)});
    // Moved before the panel shows; the NaN read must leave it at -20.
    p.fdr_InGain[2]->SetFaderPosition(-20);
    p.show();
    // Waits until the panel's initial read has filled every control.
    ASSERT_TRUE(waitUntil([&] { return p.Filled(); }));
    for (int z = 0; z < 4; ++z) {
        SCOPED_TRACE(z);
        ExpectZone(p, z, out[z].zone);
        EXPECT_NEAR(p.clk_OutDuckerThresh[z]->GetKnobPosition(), out[z].duckThresh, 0.01);
        EXPECT_NEAR(p.clk_OutDuckerDepth[z]->GetKnobPosition(), out[z].duckDepth, 0.01);
        EXPECT_NEAR(p.clk_OutDuckerHoldTime[z]->GetKnobPosition(), out[z].duckHold, 0.005);
        EXPECT_EQ(p.cmb_OutDuckerPrimary[z]->currentIndex(), out[z].primary);
        EXPECT_EQ(p.cmb_OutDuckerSecondary[z]->currentIndex(), out[z].secondary);
        // Every primary seeded here is nonzero, so the secondary combo stays enabled.
        EXPECT_TRUE(p.cmb_OutDuckerSecondary[z]->isEnabled());
        EXPECT_EQ(p.cb_OutSrcSel[z]->currentIndex(), out[z].source);
    }
    for (int c = 0; c < 8; ++c) {
        // Input index 2's gain is checked against -20 below instead.
        if (c != 2) {
            EXPECT_NEAR(p.fdr_InGain[c]->GetFaderPosition(), in[c].gain, 0.01) << c;
        }
        ExpectInputButGain(p, c, in[c]);
    }
    for (int z = 0; z < 4; ++z)
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(p.ck_Crosspoint[i][z]->GetKnobPosition(), DistinctCrosspointDb(i, z, 7, 3), 0.01)
                << i << " " << z;
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(p.cb_Input[k]->currentIndex(), logic[k]) << k;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p.rg_Pwr[i]->ItemIndex(), 1) << i;
    EXPECT_EQ(p.rg_OperationMode->ItemIndex(), 1);
    EXPECT_DOUBLE_EQ(p.fdr_InGain[2]->GetFaderPosition(), -20.0);
    p.close();
}

TEST(TessaroRev2Files, ASaveRefusesAnUnknownCodeReadFromTheUnitByItsField) {
    // The panel shows what the unit holds, but a file its own load would
    // refuse is never written: the section's text names the field and the
    // unit's own value.
    struct Case {
        const char* ip;
        const char* block;
        const char* param;
        int word;
        const char* text;
    };
    // Each unit holds one code its panel's own load would refuse. The fourth case puts 40 at bits
    // 16 of register 3, which is logic input 5 (register index 2 carries logic inputs 5 and 6).
    const Case cases[] = {
        {"127.0.25.50", "Input Processing/Analog 3/AutoMix/2 CH Automixer", "dsp_bypass", 7,
         "Save Error: Could not write Local Input Channel data\n\nthe automixer mode of analog input 3 is 7"},
        {"127.0.25.51", "8x8 Router", "output_select_6", 9,
         "Save Error: Could not write Local Output Channel data\n\nthe ducker primary of zone 2 is 9"},
        {"127.0.25.52", "Source Select/Output 4/Source Router 2", "output_select_1", 13,
         "Save Error: Could not write Local Output Channel data\n\nthe output source of zone 4 is 13"},
        {"127.0.25.53", "Input 3 Control Register", "user_int_1", 40 << 16,
         "Save Error: Could not write Arm Control data\n\nthe function of logic input 5 is 40"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A unit per case, so a value seeded for one case does not carry into the next.
        env().unit(c.ip).setValue(oidOf(c.block, c.param), cnsim::Value::makeInt(c.word));
        PluginEntry::PanelArgs a;
        a.ipAddress = QString::fromLatin1(c.ip);
        Tfrm_TessaroRev2Ctl p(a, Tfrm_TessaroRev2Ctl::Options{QStringLiteral(HALVANE_BIN_DIR)});
        p.show();
        ASSERT_TRUE(waitUntil([&] { return p.Filled(); }));
        const QString path = dir.path() + QStringLiteral("/%1.dcf").arg(QString::fromLatin1(c.ip));
        Dialogs::Recorder rec;
        rec.AnswerText(path);
        // Arms the selection window first; the click below opens it.
        chooseInSelection("btn_File");
        p.btn_SaveFile->click();
        // Two requests: the save dialog and the warning; nothing is written.
        ASSERT_EQ(rec.Requests().size(), 2u);
        EXPECT_EQ(rec.Requests()[1].kind, Dialogs::Kind::Warning);
        EXPECT_EQ(rec.Requests()[1].text, QString::fromLatin1(c.text));
        EXPECT_FALSE(QFile::exists(path));
        p.close();
    }
}

TEST(TessaroRev2Files, ADemoSaveWritesVersion23AndTheKnobsCrosspointWords) {
    env();
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/demo.dcf");
    Dialogs::Recorder rec;
    // Answers are consumed in order: the path for the save dialog, then Ok for the confirmation.
    rec.AnswerText(path);            // the save dialog
    rec.Answer(Dialogs::Ok);         // "Configuration Saved"
    bool defaultDisabled = false;
    withPanel("0.0.0.0", true, [&](QDialog* d) {
        child<TFader>(d, "fdr_InGain1")->SetFaderPosition(-6.5);
        child<TLabeledKnob>(d, "clk_InLowShelf3")->SetKnobPosition(4);
        child<TLabeledKnob>(d, "clk_InHighPassFreq2")->SetKnobPosition(120);
        child<TControlButton>(d, "cbtn_InHighPassBypass2")->SetBtnActive(false);
        child<QWidget>(d, "rg_AutoMixerMode5")->findChildren<QRadioButton*>()[0]->setChecked(true);
        child<QWidget>(d, "rg_MicGain1")->findChildren<QRadioButton*>()[0]->setChecked(true);
        child<QWidget>(d, "rg_OutBoost2")->findChildren<QRadioButton*>()[1]->setChecked(true);
        child<TControlKnob>(d, "ck0101")->SetKnobPosition(0);
        child<TControlKnob>(d, "ck0201")->SetKnobPosition(-99.9);
        child<TControlKnob>(d, "ck0904")->SetKnobPosition(-6);
        child<TLabeledKnob>(d, "clk_OutParaQ21")->SetKnobPosition(2.5);
        child<TLabeledKnob>(d, "clk_OutDuckerHoldTime3")->SetKnobPosition(2);
        child<QComboBox>(d, "cmb_OutDuckerPrimary2")->setCurrentIndex(3);
        child<QComboBox>(d, "cmb_OutDuckerSecondary2")->setCurrentIndex(4);
        child<QComboBox>(d, "cb_OutSrcSel4")->setCurrentIndex(7);
        child<QComboBox>(d, "cb_Input8")->setCurrentIndex(28);
        chooseInSelection("btn_File", &defaultDisabled);
        child<QPushButton>(d, "btn_SaveFile")->click();
    });
    // The demo selection window must have had "Default" disabled.
    EXPECT_TRUE(defaultDisabled);
    EXPECT_EQ(texts(rec), (QStringList{QStringLiteral("Tessaro Configuration Save"), QStringLiteral("Configuration Saved")}));
    const QByteArray file = readAll(path);
    // Layout by offset: header, eight 64-byte input records from 45, four 128-byte zones from 557,
    // control from 1069, then 36 four-byte crosspoint words from 1165; 1165 + 144 = 1309.
    ASSERT_EQ(file.size(), 1309);
    // The header and the crosspoint words as the file format fixes them,
    // checked here apart from the golden copy.
    EXPECT_EQ(file.left(27), QByteArray("Quenlor Vida Tessaro Rev 2\0", 27));
    // The version text sits at offset 40.
    EXPECT_EQ(file.mid(40, 5), QByteArray("2.3\0\0", 5));
    SettingsFile::Reader r(file);
    // Crosspoints count input first: 1165 + 4k is input k % 9 of zone k / 9, so word 1 is ck0201.
    // The 0 dB word is 536870912.
    EXPECT_EQ(r.I32(1165 + 4 * 0), 536870912);   // ck0101 at 0 dB
    EXPECT_EQ(r.I32(1165 + 4 * 1), 5430);        // ck0201 at -99.9 dB
    EXPECT_EQ(r.I32(1165 + 4 * 2), 0);           // -100 dB
    // Offsets 40 and 56 of input 1's record hold 100.0 and 1000.0.
    EXPECT_EQ(r.F64(45 + 40), 100.0);            // shelf corners as written
    EXPECT_EQ(r.F64(45 + 56), 1000.0);
    // Zone 4 begins at 557 + 384; its source is 120 bytes in, after primary at 112 and secondary
    // at 116.
    EXPECT_EQ(r.I32(557 + 128 * 3 + 120), 7);    // the output source of zone 4
    // Logic inputs start 64 bytes into the control block, four bytes each: index 7 is at 1069 +
    // 92.
    EXPECT_EQ(r.I32(1069 + 64 + 4 * 7), 28);     // logic input 8
    EXPECT_EQ(r.F64(45), -6.5);                  // input 1's gain
    EXPECT_EQ(r.F64(557 + 128 + 16), 2.5);       // zone 2's band 1 Q
    EXPECT_EQ(r.I32(557 + 128 + 112), 3);        // zone 2's ducker primary and secondary
    EXPECT_EQ(r.I32(557 + 128 + 116), 4);
    // It loads back into a demo panel without a word.
    Dialogs::Recorder back;
    back.AnswerText(path);
    back.Answer(Dialogs::Yes);
    withPanel("0.0.0.0", true, [&](QDialog* d) {
        child<QPushButton>(d, "btn_LoadFile")->click();
        EXPECT_DOUBLE_EQ(child<TFader>(d, "fdr_InGain1")->GetFaderPosition(), -6.5);
        EXPECT_EQ(child<QComboBox>(d, "cb_Input8")->currentIndex(), 28);
    });
    EXPECT_EQ(back.Requests().size(), 2u);
}

namespace {

const QString kGolden = QStringLiteral(HALVANE_FIXTURES_DIR "/tessaro/TessaroRev2_unit.dcf");

// Stores on the unit the 36 crosspoint words the golden file holds, so the panel's read supplies
// them.
void seedGoldenCrosspoints(cnsim::Unit& u) {
    golden::SeedCrosspoints(4, [&u](int i, int z, int32_t w) {
        u.setValue(oidOf("9x4 Mixer", QStringLiteral("input_%1_output_%2_send").arg(i + 1).arg(z + 1).toLatin1().constData()),
                   cnsim::Value::makeInt(w));
    });
}

// Builds the panel in this process and waits until its initial read has filled the controls.
std::unique_ptr<Tfrm_TessaroRev2Ctl> openPanel(const std::string& ip) {
    PluginEntry::PanelArgs a;
    a.ipAddress = QString::fromStdString(ip);
    auto p = std::make_unique<Tfrm_TessaroRev2Ctl>(a, Tfrm_TessaroRev2Ctl::Options{QStringLiteral(HALVANE_BIN_DIR)});
    p->show();
    EXPECT_TRUE(waitUntil([&] { return p->Filled(); }));
    return p;
}

// Saves through the selection window's "File" button; exactly two requests, the last being the
// confirmation.
QByteArray saveThrough(Tfrm_TessaroRev2Ctl& p, const QString& path) {
    Dialogs::Recorder rec;
    rec.AnswerText(path);
    chooseInSelection("btn_File");
    p.btn_SaveFile->click();
    EXPECT_EQ(rec.Requests().size(), 2u);
    if (!rec.Requests().empty()) {
        EXPECT_EQ(rec.Requests().back().text, QStringLiteral("Configuration Saved"));
    }
    return readAll(path);
}

}  // namespace

TEST(TessaroRev2Files, ASaveFromAUnitMatchesTheIndependentlyPackedFile) {
    // Every field holds its own value: the crosspoint words on the unit (and
    // its CobraNet version 2.31 in the header), the rest on the controls.
    const std::string ip = "127.0.25.60";
    // Seeded before the panel opens, so its initial read takes these words.
    seedGoldenCrosspoints(env().unit(ip));
    auto p = openPanel(ip);
    golden::SetSharedControls(*p, 4);
    for (int z = 0; z < 4; ++z) {
        const golden::Ducker d = golden::DuckerOf(z);
        p->clk_OutDuckerThresh[z]->SetKnobPosition(d.threshold);
        p->clk_OutDuckerDepth[z]->SetKnobPosition(d.depth);
        p->clk_OutDuckerHoldTime[z]->SetKnobPosition(d.hold);
        p->cmb_OutDuckerPrimary[z]->setCurrentIndex(d.primary);
        p->cmb_OutDuckerSecondary[z]->setCurrentIndex(d.secondary);
        p->cb_OutSrcSel[z]->setCurrentIndex(d.source);
    }
    for (int k = 0; k < 8; ++k)
        p->cb_Input[k]->setCurrentIndex(golden::kLogic[k]);
    QTemporaryDir dir;
    golden::ExpectSameBytes(saveThrough(*p, dir.path() + QStringLiteral("/unit.dcf")), golden::Read(kGolden));
    p->close();
}

TEST(TessaroRev2Files, TheIndependentlyPackedFileLoadsIntoAUnitAndSavesBackUnchanged) {
    // Load sends every record to the unit and sets the controls; a save then
    // gives the same bytes, so every field came back to its own place. A line
    // end after the last record is ignored.
    const std::string ip = "127.0.25.61";
    env().unit(ip);
    QTemporaryDir dir;
    // A copy with a line end added after the last record, which the load must ignore.
    const QString longer = dir.path() + QStringLiteral("/longer.dcf");
    {
        QFile f(longer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(golden::Read(kGolden) + QByteArray("\n"));
    }
    auto p = openPanel(ip);
    {
        Dialogs::Recorder rec;
        rec.AnswerText(longer);
        // Yes to the overwrite question after choosing the file.
        rec.Answer(Dialogs::Yes);
        p->btn_LoadFile->click();
        EXPECT_EQ(rec.Requests().size(), 2u);
    }
    for (int k = 0; k < 36; ++k) {
        const std::string oid =
            oidOf("9x4 Mixer", QStringLiteral("input_%1_output_%2_send").arg(k % 9 + 1).arg(k / 9 + 1).toLatin1().constData());
        EXPECT_EQ(env().agent().unit(ip)->value(oid)->integer, golden::Crosspoint(k)) << k;
    }
    // Saving back must give the golden bytes, so every field returned to its own place.
    golden::ExpectSameBytes(saveThrough(*p, dir.path() + QStringLiteral("/again.dcf")), golden::Read(kGolden));
    p->close();
}

TEST(TessaroRev2Files, LoadSendsTheRecordsInOrderAndSetsTheControls) {
    const std::string ip = "127.0.25.30";
    env().unit(ip);
    const auto& m = TTessaroFileModel::TessaroRev2();
    TTessaroSettings s;
    // Four zones and 36 zero crosspoints, sizes the encoder's model expects.
    s.outputs.resize(4);
    s.crosspoints.assign(36, 0);
    s.inputs[1].LowShelfGain = -6;
    s.inputs[1].LowShelfFreq = 200;     // not shown, but sent
    s.inputs[6].Gain = -12;
    s.outputs[1].DuckerPrimary = 0;
    s.outputs[1].DuckerSecondary = 3;   // under "None": goes as 0
    s.outputs[3].OutputSource = 7;
    s.nonDsp.MicGain[1] = 1.9;          // item 1
    s.nonDsp.LogicInput[2] = 5;
    // Index 35 is input 9 of zone 4, ck0904, shown afterwards at 0 dB.
    s.crosspoints[35] = 536870912;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/load.dcf");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TessaroFile::Encode(m, "2.31", s));
    }
    Dialogs::Recorder rec;
    rec.AnswerText(path);
    rec.Answer(Dialogs::Yes);
    withPanel(ip, false, [&](QDialog* d) {
        // Cleared inside the panel, so only the load's own traffic counts.
        env().agent().clearJournal();
        child<QPushButton>(d, "btn_LoadFile")->click();
        const auto j = sets(ip);
        // 8 + 4 + 6 + 1 = 19 SETs, in that order.
        ASSERT_EQ(j.size(), 19u);   // 8 inputs, 4 zones, 4 + 2 control words, the crosspoints
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(j[c].varbinds.size(), 13u) << c;
        for (int z = 0; z < 4; ++z)
            EXPECT_EQ(j[8 + z].varbinds.size(), 30u) << z;
        // SETs 12 to 17 are the six control words, one varbind each.
        for (int k = 12; k < 18; ++k)
            EXPECT_EQ(j[k].varbinds.size(), 1u) << k;
        EXPECT_EQ(j[18].varbinds.size(), 36u);
        // Whole-record contents: input 2's low-shelf corner from the file.
        bool corner = false;
        for (auto& vb : j[1].varbinds)
            if (vb.first == oidOf("Input Processing/Analog 2/Low Shelf", "a")) {
                corner = true;
                EXPECT_EQ(vb.second.integer, *cruncher::toWord(CRUNCHER_LowShelf(1, 200.0, -6.0)));
            }
        EXPECT_TRUE(corner);
        // SET 6 is input index 6, whose first varbind is MaxGain g_7.
        EXPECT_EQ(j[6].varbinds[0].first, oidOf("Input Processing/MaxGain", "g_7"));
        EXPECT_EQ(j[6].varbinds[0].second.integer, *cruncher::toWord(CRUNCHER_Gain(-12)));
        // SET 9 is zone 2: its router output_select_2 carries the secondary, sent as 0 because the
        // primary is 0.
        for (auto& vb : j[9].varbinds) {
            if (vb.first == oidOf("8x8 Router", "output_select_2")) {
                EXPECT_EQ(vb.second.integer, 0);
            }
        }
        EXPECT_EQ(j[11].varbinds.back().first, oidOf("Source Select/Output 4/Source Router 2", "output_select_1"));
        EXPECT_EQ(j[11].varbinds.back().second.integer, 7);
        // SET 13 is the second control word: MicGain item 1 and logic input 3, index 2, at bits 16
        // of register 2 as in the initial read's layout.
        EXPECT_EQ(j[13].varbinds[0].first, oidOf("Input 2 Control Register", "user_int_1"));
        EXPECT_EQ(j[13].varbinds[0].second.integer, 2 + 1 + (5 << 16));   // +25dB, phantom off, logic 3
        EXPECT_EQ(j[18].varbinds[35].second.integer, 536870912);
        // No poll of the panel's threads between the writes: they were paused.
        // (The program's own device record polls its CobraNet objects meanwhile.)
        const auto all = env().journal(ip);
        // Positions are stored plus one, so 0 means no SET seen; the loop covers the entries after
        // the first SET up to the last one.
        size_t first = 0, last = 0;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].pduType == 0xA3) {
                if (!first)
                    first = i + 1;
                last = i + 1;
            }
        for (size_t i = first; i < last; ++i)
            for (auto& vb : all[i].varbinds)
                EXPECT_FALSE(all[i].pduType == 0xA0 && vb.first.rfind("1.3.6.1.3.9999", 0) == 0) << i << " " << vb.first;
        // The controls.
        EXPECT_TRUE(child<QWidget>(d, "rg_MicGain2")->findChildren<QRadioButton*>()[1]->isChecked());
        EXPECT_EQ(child<QComboBox>(d, "cmb_OutDuckerSecondary2")->currentIndex(), 0);
        EXPECT_FALSE(child<QComboBox>(d, "cmb_OutDuckerSecondary2")->isEnabled());
        EXPECT_EQ(child<QComboBox>(d, "cb_OutSrcSel4")->currentIndex(), 7);
        EXPECT_DOUBLE_EQ(child<TFader>(d, "fdr_InGain7")->GetFaderPosition(), -12.0);
        EXPECT_DOUBLE_EQ(child<TControlKnob>(d, "ck0904")->GetKnobPosition(), 0.0);
        QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
        // Tab 4 is shown before the window is grabbed and saved as a picture.
        child<QTabWidget>(d, "PageControl1")->setCurrentIndex(4);
        QCoreApplication::processEvents();
        EXPECT_TRUE(d->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/tessaro_rev2_after_load.png")));
    });
    EXPECT_EQ(texts(rec), (QStringList{QStringLiteral("Tessaro Configuration Load"),
                                       QStringLiteral("Loading a configuration will overwrite the current settings.\n\n Are you sure you wish to continue?")}));
}

TEST(TessaroRev2Files, ARefusedFileChangesNothingAndSendsNothing) {
    const std::string ip = "127.0.25.31";
    env().unit(ip);
    const auto& m = TTessaroFileModel::TessaroRev2();
    TTessaroSettings s;
    s.outputs.resize(4);
    s.crosspoints.assign(36, 0);
    s.inputs[3].Gain = -30;
    const QByteArray good = TessaroFile::Encode(m, "2.3", s);
    struct Case {
        const char* what;
        QByteArray file;
        QString warning;
    };
    // Input 4's gain, at 45 + 64 * 3, is overwritten with 20.0 packed as eight bytes.
    QByteArray hot = good;
    {
        SettingsFile::Writer w(8);
        w.F64(0, 20.0);
        hot.replace(45 + 64 * 3, 8, w.Data());
    }
    QByteArray v24 = good;
    // Byte 42 is the last character of "2.3", so the header now reads "2.4".
    v24[42] = '4';
    // 300 bytes stop inside the input records, which span 45 to 556; 44 bytes stop before the
    // first of them.
    const Case cases[] = {
        {"gain +20 dB", hot, QStringLiteral("Load Error: Cannot load Local Input Channel data")},
        {"truncated in the inputs", good.left(300), QStringLiteral("Load Error: Cannot load Local Input Channel data")},
        {"version 2.4", v24, QStringLiteral("File does not match device")},
        {"a Tessaro file", TessaroFile::Encode(TTessaroFileModel::Tessaro(), "1.1", s),
         QStringLiteral("File does not match device")},
        {"44 bytes", good.left(44), QStringLiteral("File does not match device")},
    };
    QTemporaryDir dir;
    withPanel(ip, false, [&](QDialog* d) {
        for (const Case& c : cases) {
            const QString path = dir.path() + QStringLiteral("/bad.dcf");
            // Removed first so a shorter case does not keep the tail of an earlier one.
            QFile::remove(path);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.file);
            f.close();
            Dialogs::Recorder rec;
            rec.AnswerText(path);
            rec.Answer(Dialogs::Yes);
            // Path, Yes, then Ok for the warning; the third request must be that warning.
            rec.Answer(Dialogs::Ok);
            const double before = child<TFader>(d, "fdr_InGain4")->GetFaderPosition();
            env().agent().clearJournal();
            child<QPushButton>(d, "btn_LoadFile")->click();
            EXPECT_TRUE(sets(ip).empty()) << c.what;
            ASSERT_EQ(rec.Requests().size(), 3u) << c.what;
            EXPECT_EQ(rec.Requests()[2].text, c.warning) << c.what;
            EXPECT_DOUBLE_EQ(child<TFader>(d, "fdr_InGain4")->GetFaderPosition(), before) << c.what;
        }
    });
}

TEST(TessaroRev2Files, DecliningOverwriteLeavesTheFileAndTheMetersRunAgain) {
    const std::string ip = "127.0.25.32";
    auto& u = env().unit(ip);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/keep.dcf");
    // 1309 bytes of 'k', the size of a real save, so only the content can tell whether it changed.
    const QByteArray old(1309, 'k');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    withPanel(ip, false, [&](QDialog* d) {
        {
            Dialogs::Recorder rec;
            rec.AnswerText(path);
            // No to "Overwrite?": the file keeps its bytes.
            rec.Answer(Dialogs::No);
            chooseInSelection("btn_File");
            child<QPushButton>(d, "btn_SaveFile")->click();
            EXPECT_EQ(rec.Requests().size(), 2u);
            ASSERT_GE(rec.Requests().size(), 2u);
            EXPECT_EQ(rec.Requests()[1].text, QStringLiteral("This file already exists\n\nOverwrite?"));
        }
        EXPECT_EQ(readAll(path), old);
        env().agent().clearJournal();
        // At least two GetRequests after the clear show the panel's threads polling again.
        EXPECT_TRUE(waitUntil([&] { return env().journal(ip, 0xA0).size() >= 2; }));   // threads resumed

        // A unit that stops answering fails the save before anything is
        // written: the old file stays byte for byte.
        {
            Dialogs::Recorder rec;
            rec.AnswerText(path);
            rec.Answer(Dialogs::Yes);
            rec.Answer(Dialogs::Ok);
            // Unplugged only for the click, then replugged; the save fails reading the unit, after
            // the overwrite answer and before writing.
            u.unplug();
            chooseInSelection("btn_File");
            child<QPushButton>(d, "btn_SaveFile")->click();
            u.replug();
            ASSERT_EQ(rec.Requests().size(), 3u);
            EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("Save Error: Could not write Control data"));
        }
        EXPECT_EQ(readAll(path), old);

        // "Default" asks the unit to store its preset.
        env().agent().clearJournal();
        // "Default" sends a single SET of 1 to the preset register and writes no file.
        chooseInSelection("btn_Preset");
        child<QPushButton>(d, "btn_SaveFile")->click();
        const auto j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].varbinds[0].first, oidOf("Preset Status Register", "user_int_1"));
        EXPECT_EQ(j[0].varbinds[0].second.integer, 1);

        // "Cancel" does nothing.
        env().agent().clearJournal();
        chooseInSelection("btn_Cancel");
        child<QPushButton>(d, "btn_SaveFile")->click();
        EXPECT_TRUE(sets(ip).empty());
    });
}

TEST(TessaroRev2Files, SelectionWindowScreenshot) {
    env();
    QDialog owner;
    owner.resize(300, 200);
    owner.show();
    // Deferred into the modal loop exec() starts; it grabs the window and presses Cancel, so
    // exec() returns kCancel.
    QTimer::singleShot(0, [] {
        QWidget* w = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            w = QApplication::activeModalWidget();
            return w && w->objectName() == QLatin1String("TTessaroRev2LoadSaveSel");
        }));
        QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
        EXPECT_TRUE(w->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/load_save_selection.png")));
        w->findChild<QPushButton*>("btn_Cancel")->click();
    });
    // Through the panel code's own window, as the Save button shows it.
    TLoadSaveSel sel(&owner, false, QStringLiteral("TTessaroRev2LoadSaveSel"));
    EXPECT_EQ(sel.exec(), TLoadSaveSel::kCancel);
}

// ---- status ------------------------------------------------------------------

TEST(TessaroRev2Status, VolumeTexts) {
    env();
    const QString z = QLocale().toString(0.0, 'f', 1);
    // The status thread passes the unit's word plus one: 536870911 becomes 536870912, shown as 0.0
    // padded to five characters.
    EXPECT_EQ(TTessaroRev2StatusThread::VolumeText(536870912), z.rightJustified(5) + " dB");
    // Word 1, a unit word of 0, shows -174.6 dB.
    EXPECT_EQ(TTessaroRev2StatusThread::VolumeText(1), QLocale().toString(-174.6, 'f', 1) + " dB");
    EXPECT_EQ(TTessaroRev2StatusThread::VolumeText(0), QStringLiteral("-100 dB"));   // a unit word of -1
}

TEST(TessaroRev2Status, LedsAndTextsFollowTheUnit) {
    const std::string ip = "127.0.25.33";
    auto& u = env().unit(ip);
    // Status 0x00: logic LEDs 1 to 7 show green and 8 red.
    u.setValue(oidOf("Input Status Register", "user_int_1"), cnsim::Value::makeInt(0x00));
    u.setValue(oidOf("Input Mute Control", "g_1"), cnsim::Value::makeInt(0));
    // Output 1 muted shows "-100 dB" and a red mute LED; output 3's -1 gives word 0, also "-100
    // dB", with its LED off.
    u.setValue(oidOf("Output Volume", "g_1"), cnsim::Value::makeInt(0));            // muted
    u.setValue(oidOf("Output Volume", "g_2"), cnsim::Value::makeInt(536870911));    // 0 dB
    u.setValue(oidOf("Output Volume", "g_3"), cnsim::Value::makeInt(-1));           // no level
    u.setValue(oidOf("Ducker/Volume 1", "g_1"), cnsim::Value::makeInt(0));
    withPanel(ip, false, [&](QDialog* d) {
        auto* led8 = child<TLED>(d, "led_LogicInput8Status");
        // Waits up to 5 s for the first status cycle to reach the panel.
        ASSERT_TRUE(waitUntil([&] { return led8->FaceName() == QLatin1String("LED_RED"); }, 5s));
        for (int i = 1; i <= 7; ++i)
            EXPECT_EQ(child<TLED>(d, QStringLiteral("led_LogicInput%1Status").arg(i))->FaceName(), "LED_GREEN") << i;
        EXPECT_EQ(child<TLED>(d, "led_InMute1")->FaceName(), "LED_RED");
        EXPECT_EQ(child<TLED>(d, "led_InMute2")->FaceName(), "LED_OFF");
        EXPECT_EQ(child<TLED>(d, "led_OutMute1")->FaceName(), "LED_RED");
        EXPECT_EQ(child<QLabel>(d, "lbl_OutVol1")->text(), QStringLiteral("-100 dB"));
        EXPECT_EQ(child<QLabel>(d, "lbl_OutVol2")->text(), QLocale().toString(0.0, 'f', 1).rightJustified(5) + " dB");
        EXPECT_EQ(child<QLabel>(d, "lbl_OutVol3")->text(), QStringLiteral("-100 dB"));
        EXPECT_EQ(child<TLED>(d, "led_OutMute3")->FaceName(), "LED_OFF");
        EXPECT_EQ(child<QLabel>(d, "lbl_OutPreDuckerVol1")->text(), QLocale().toString(-174.6, 'f', 1) + " dB");
        // 0x7F: inputs 1-7 off, 8 still red; 0xFF: all off.
        u.setValue(oidOf("Input Status Register", "user_int_1"), cnsim::Value::makeInt(0x7F));
        ASSERT_TRUE(waitUntil([&] {
            return child<TLED>(d, "led_LogicInput1Status")->FaceName() == QLatin1String("LED_OFF");
        }, 5s));
        EXPECT_EQ(led8->FaceName(), "LED_RED");
        u.setValue(oidOf("Input Status Register", "user_int_1"), cnsim::Value::makeInt(0xFF));
        ASSERT_TRUE(waitUntil([&] { return led8->FaceName() == QLatin1String("LED_OFF"); }, 5s));
    });
}
