// Both Tessaro panels in this process against cnsim, with what they take in
// checked both ways against the golden files of tests/fixtures/tessaro
// (read by the tests' own reader, GoldenFile.h): a unit holding a file's
// words reads back into the file's values on every control, and the file
// loaded into a live panel leaves the unit holding exactly its words, shows
// every value and saves back byte for byte. Beside them, what the unit holds
// and took decides what is written: a neighbour's write carries the unit's
// value where a knob shows only its end, a refused write shows the unit's
// value again, a load counts a part only once the unit took it, the ducker
// pairing outlives the read-back, an infinity is an end and not a value, a
// Rev 2 file refused on a field of its own sends nothing, and every tab of
// both panels shows whole.
#include "GoldenFile.h"
#include "Tessarorev2device.h"
#include "TessaroTestSupport.h"
#include "tests/support/EventWait.h"
#include "platform/dialogs/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

using namespace tessarotest;
namespace gf = tessarotest::file;

namespace {

cnsim::Unit& unitAt(const gf::Model& m, const std::string& ip) {
    if (auto* u = env().agent().unit(ip))
        return *u;
    return env().agent().addUnit(m.rev2 ? "Tessaro 4/2 Rev 2" : "Tessaro 4/2", ip);
}

std::unique_ptr<TTessaroPanel> makePanel(const gf::Model& m, const std::string& ip, bool demo = false) {
    PluginEntry::PanelArgs a;
    a.ipAddress = QString::fromStdString(ip);
    a.demo = demo;
    const TTessaroPanel::Options o{QStringLiteral(HALVANE_BIN_DIR)};
    if (m.rev2)
        return std::make_unique<Tfrm_TessaroRev2Ctl>(a, o);
    return std::make_unique<Tfrm_TessaroCtl>(a, o);
}

// A panel shown, its initial read done; closed when it goes.
struct Panel {
    std::unique_ptr<TTessaroPanel> p;
    Panel(const gf::Model& m, const std::string& ip, bool demo = false) : p(makePanel(m, ip, demo)) {
        p->show();
        EXPECT_TRUE(waitUntil([&] { return p->Filled(); }));
    }
    ~Panel() { p->close(); }
    TTessaroPanel* operator->() const { return p.get(); }
    TTessaroPanel& operator*() const { return *p; }
};

std::string oid(const gf::Model& m, const QString& block, const QString& param) { return gf::Oid(m, block, param); }

// The one SET a user's change sent: its identifiers and words.
std::vector<std::pair<std::string, int64_t>> theSet(const std::string& ip) {
    const auto j = env().journal(ip, 0xA3);
    EXPECT_EQ(j.size(), 1u);
    std::vector<std::pair<std::string, int64_t>> out;
    if (!j.empty())
        for (auto& vb : j[0].varbinds)
            out.emplace_back(vb.first, vb.second.integer);
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Load PATH as a user would: the boxes it showed.
std::vector<Dialogs::Request> load(TTessaroPanel& p, const QString& path) {
    Dialogs::Recorder rec;
    rec.AnswerText(path);
    rec.Answer(Dialogs::Yes);
    p.btn_LoadFileClick();
    return rec.Requests();
}

// Save through "File" to PATH: the boxes it showed.
std::vector<Dialogs::Request> save(const gf::Model& m, TTessaroPanel& p, const QString& path) {
    Dialogs::Recorder rec;
    rec.AnswerText(path);
    const QString selection = m.rev2 ? QStringLiteral("TTessaroRev2LoadSaveSel") : QStringLiteral("TTessaroLoadSaveSel");
    QTimer::singleShot(0, [selection] {
        QWidget* w = nullptr;
        waitUntil([&] {
            w = QApplication::activeModalWidget();
            return w && w->objectName() == selection;
        });
        ASSERT_TRUE(w);
        w->findChild<QPushButton*>(QStringLiteral("btn_File"))->click();
    });
    p.btn_SaveFileClick();
    return rec.Requests();
}

QStringList warnings(const std::vector<Dialogs::Request>& rs) {
    QStringList l;
    for (auto& r : rs)
        if (r.kind == Dialogs::Kind::Warning)
            l << r.text;
    return l;
}

struct FileCase {
    const gf::Model* model;
    const char* variant;
};

std::vector<FileCase> everyFile() {
    std::vector<FileCase> cases;
    for (const gf::Model* m : {&gf::T42(), &gf::Rev2()})
        for (const char* v : gf::Variants(*m))
            cases.push_back({m, v});
    return cases;
}

// An address of its own for each case of a table.
std::string address(int block, int k) { return "127.0." + std::to_string(block) + "." + std::to_string(10 + k); }

}  // namespace

// ---- what the panels take in -------------------------------------------------

TEST(TessaroValues, EveryControlReadsItsOwnWord) {
    // The unit holds a golden file's words (every channel, band, crosspoint
    // and control-word bit its own, the few-valued fields following the bits
    // of their channel's number), distinct version numbers and, on the Rev 2,
    // an operation mode; every control shows the value of its own word.
    int k = 0;
    for (const FileCase& c : everyFile()) {
        const gf::Model& m = *c.model;
        SCOPED_TRACE(testing::Message() << m.name << " " << c.variant);
        const std::string ip = address(40, k);
        cnsim::Unit& u = unitAt(m, ip);
        const gf::Settings s = gf::Read(gf::Bytes(m, c.variant), m);
        gf::Seed(u, m, gf::Words(s, m));
        const int32_t version[4] = {3 + k, 10 + k, 2, 40 + k};
        const char* const versionOids[4] = {TTessaroDeviceBase::kProcessorMajor, TTessaroDeviceBase::kProcessorMinor,
                                            TTessaroDeviceBase::kCobraNetMajor, TTessaroDeviceBase::kCobraNetMinor};
        for (int v = 0; v < 4; ++v)
            u.setValue(std::string(versionOids[v]).substr(1), cnsim::Value::makeInt(version[v]));
        if (m.rev2)
            u.setValue(std::string(TTessaroRev2Device::kOperationMode).substr(1), cnsim::Value::makeInt(k % 2));
        Dialogs::Recorder rec;
        Panel p(m, ip);
        EXPECT_TRUE(rec.Requests().empty());
        gf::ExpectShows(*p, m, s, gf::kDecoded);
        EXPECT_EQ(p->lbl_ProcessorVer->text(), QStringLiteral("V%1.%2").arg(version[0]).arg(version[1]));
        EXPECT_EQ(p->lbl_CobraNetVer->text(), QStringLiteral("V%1.%2").arg(version[2]).arg(version[3]));
        if (auto* r = dynamic_cast<Tfrm_TessaroRev2Ctl*>(p.p.get())) {
            EXPECT_EQ(r->rg_OperationMode->ItemIndex(), k % 2);
        }
        // Read whole: nothing unread, nothing beyond a control's end.
        EXPECT_EQ(p->StatusPanel2->Text(), QString());
        ++k;
    }
}

TEST(TessaroValues, EveryGoldenFileLoadsWordForWordAndSavesBack) {
    // Into a live panel: the unit then holds exactly the file's words, every
    // control shows the file's value, and a save gives the file back.
    int k = 0;
    for (const FileCase& c : everyFile()) {
        const gf::Model& m = *c.model;
        SCOPED_TRACE(testing::Message() << m.name << " " << c.variant);
        const std::string ip = address(41, k++);
        cnsim::Unit& u = unitAt(m, ip);
        const QByteArray golden = gf::Bytes(m, c.variant);
        ASSERT_EQ(golden.size(), m.size());
        const gf::Settings s = gf::Read(golden, m);
        Panel p(m, ip);
        EXPECT_TRUE(warnings(load(*p, gf::Path(m, c.variant))).isEmpty());
        gf::ExpectHolds(u, m, gf::Words(s, m));
        gf::ExpectShows(*p, m, s, gf::kExact);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/again.dcf");
        const auto rs = save(m, *p, path);
        ASSERT_FALSE(rs.empty());
        EXPECT_EQ(rs.back().text, QStringLiteral("Configuration Saved"));
        const QByteArray again = readFile(path);
        ASSERT_EQ(again.size(), golden.size());
        for (int b = 0; b < golden.size(); ++b)
            if (again[b] != golden[b]) {
                ADD_FAILURE() << "first difference at byte " << b;
                break;
            }
    }
}

// ---- what the unit holds decides what is written -------------------------------

TEST(TessaroValues, ANeighboursWriteCarriesTheUnitsValueWhereTheKnobShowsItsEnd) {
    // Input 1's high pass at 500 Hz (the knob ends at 300), output 2's band 2
    // at 22 kHz (the knob ends at 20 kHz) and output 1's band 1 five octaves
    // wide (the decoder's search ends at 3): each knob shows its end, the
    // note names the strips, and the bypass and a band gain send what the
    // unit holds, never the knob's end.
    const gf::Model& m = gf::T42();
    const std::string ip = "127.0.42.10";
    cnsim::Unit& u = unitAt(m, ip);
    auto set = [&](const QString& block, const QString& param, double word) {
        u.setValue(oid(m, block, param), cnsim::Value::makeInt(*cruncher::toWord(word)));
    };
    const QString hp = QStringLiteral("Input Processing/Analog 1/High Pass Settings");
    set(hp, QStringLiteral("user_int_1"), 0);
    set(hp, QStringLiteral("user_int_2"), 500);
    const QString band22 = QStringLiteral("CH2 Output Processing/Parametric 2");
    set(band22, QStringLiteral("g"), CRUNCHER_ParaEQ(2, 0, 2.0, 0));
    set(band22, QStringLiteral("b"), CRUNCHER_ParaEQ(1, 22000, 0, 0));
    set(band22, QStringLiteral("a"), CRUNCHER_ParaEQ(0, 22000, 2.0, 1.5));
    const QString wide = QStringLiteral("CH1 Output Processing/Parametric 1");
    set(wide, QStringLiteral("g"), CRUNCHER_ParaEQ(2, 0, 0.0, 0));
    set(wide, QStringLiteral("b"), CRUNCHER_ParaEQ(1, 1000, 0, 0));
    set(wide, QStringLiteral("a"), CRUNCHER_ParaEQ(0, 1000, 0.0, 5.0));

    Panel p(m, ip);
    EXPECT_DOUBLE_EQ(p->clk_InHighPassFreq[0]->GetKnobPosition(), 300.0);
    EXPECT_DOUBLE_EQ(p->clk_OutParaFreq[1][1]->GetKnobPosition(), 20000.0);
    EXPECT_NEAR(p->clk_OutParaQ[0][0]->GetKnobPosition(), 3.0, 0.002);
    EXPECT_EQ(p->StatusPanel2->Text(), QStringLiteral("Analog input 1, Output 1-2 outside a control's range"));
    EXPECT_TRUE(p->cbtn_InHighPassBypass[0]->isEnabled());
    QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
    EXPECT_TRUE(p->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/tessaro_outside_range.png")));

    // The bypass: the whole high pass at the unit's 500 Hz.
    env().agent().clearJournal();
    p->cbtn_InHighPassBypass[0]->SetBtnActive(true);
    emit p->cbtn_InHighPassBypass[0]->OnClick(p->cbtn_InHighPassBypass[0]);
    auto s = theSet(ip);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[0].second, *cruncher::toWord(CRUNCHER_HP_LP_Filter(0, 2, 2, 500.0, 0.0, 1)));
    EXPECT_EQ(s[4].second, 1);
    EXPECT_EQ(s[5].first, oid(m, hp, QStringLiteral("user_int_2")));
    EXPECT_EQ(s[5].second, 500);

    // A band's gain: its "a" word for the unit's frequency and bandwidth.
    struct Band {
        int o, b;
        double hz, q, newGain, end;   // END: what the knob shows of the part not moved
    } bands[] = {{1, 1, 22000, 1.5, -3.0, 20000}, {0, 0, 1000, 5.0, 4.0, 3.0}};
    for (const Band& b : bands) {
        SCOPED_TRACE(testing::Message() << "output " << b.o + 1 << " band " << b.b + 1);
        env().agent().clearJournal();
        TLabeledKnob* gain = p->clk_OutParaGain[b.o][b.b];
        gain->SetKnobPosition(b.newGain);
        emit gain->OnChange(gain);
        s = theSet(ip);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].second, *cruncher::toWord(CRUNCHER_ParaEQ(2, 0, b.newGain, 0)));
        const int64_t unitBand = *cruncher::toWord(CRUNCHER_ParaEQ(0, b.hz, b.newGain, b.q));
        const int64_t atEnd = b.o == 1 ? *cruncher::toWord(CRUNCHER_ParaEQ(0, b.end, b.newGain, b.q))
                                       : *cruncher::toWord(CRUNCHER_ParaEQ(0, b.hz, b.newGain, b.end));
        // To the words' own rounding (the frequency comes back from its
        // truncated cosine word), and nowhere near the knob's end.
        EXPECT_LE(std::abs(s[1].second - unitBand), 200) << s[1].second << " " << unitBand;
        EXPECT_GT(std::abs(s[1].second - atEnd), 1000000) << s[1].second << " " << atEnd;
    }
    // A save writes what the unit holds, which the file cannot hold: refused
    // by name.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/x.dcf");
    EXPECT_EQ(warnings(save(m, *p, path)),
              QStringList{QStringLiteral("Save Error: Could not write Local Input Channel data\n\nthe high-pass "
                                         "frequency of analog input 1 is 500")});
    EXPECT_FALSE(QFile::exists(path));
}

TEST(TessaroValues, ARefusedWriteShowsTheUnitsValueAgain) {
    // The unit answers the SET with an error: it keeps its value, which the
    // control shows again; the strip stays read.
    struct Case {
        const char* what;
        const gf::Model* model;
        QString block, param;
        std::function<void(TTessaroPanel&)> change;
        std::function<void(TTessaroPanel&)> expectShown;
        QWidget* (*control)(TTessaroPanel&);
    };
    const QString hp3 = QStringLiteral("Input Processing/Analog 3/High Pass Settings");
    const Case cases[] = {
        {"an input fader", &gf::T42(), QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_2"),
         [](TTessaroPanel& p) {
             p.fdr_InGain[1]->SetFaderPosition(-6);
             emit p.fdr_InGain[1]->OnChange(p.fdr_InGain[1]);
         },
         [](TTessaroPanel& p) { EXPECT_NEAR(p.fdr_InGain[1]->GetFaderPosition(), -27.0, 0.01); },
         [](TTessaroPanel& p) -> QWidget* { return p.fdr_InGain[1]; }},
        {"a high-pass knob", &gf::T42(), hp3, QStringLiteral("user_int_2"),
         [](TTessaroPanel& p) {
             p.clk_InHighPassFreq[2]->SetKnobPosition(250);
             emit p.clk_InHighPassFreq[2]->OnChange(p.clk_InHighPassFreq[2]);
         },
         [](TTessaroPanel& p) { EXPECT_DOUBLE_EQ(p.clk_InHighPassFreq[2]->GetKnobPosition(), 87.0); },
         [](TTessaroPanel& p) -> QWidget* { return p.clk_InHighPassFreq[2]; }},
        {"a mute box", &gf::T42(), QStringLiteral("Output 1 Control Register"), QStringLiteral("user_int_1"),
         [](TTessaroPanel& p) { static_cast<Tfrm_TessaroCtl&>(p).cb_CNOut[0][2]->click(); },
         [](TTessaroPanel& p) { EXPECT_TRUE(static_cast<Tfrm_TessaroCtl&>(p).cb_CNOut[0][2]->isChecked()); },
         [](TTessaroPanel& p) -> QWidget* { return static_cast<Tfrm_TessaroCtl&>(p).cb_CNOut[0][2]; }},
        {"a crosspoint knob", &gf::T42(), QStringLiteral("9x6 Mixer"), QStringLiteral("input_1_output_1_send"),
         [](TTessaroPanel& p) {
             p.ck_Crosspoint[0][0]->SetKnobPosition(-6);
             emit p.ck_Crosspoint[0][0]->OnUpdate(p.ck_Crosspoint[0][0]);
         },
         [](TTessaroPanel& p) { EXPECT_NEAR(p.ck_Crosspoint[0][0]->GetKnobPosition(), -20.0, 1e-3); },
         [](TTessaroPanel& p) -> QWidget* { return p.ck_Crosspoint[0][0]; }},
        {"a source list", &gf::Rev2(), QStringLiteral("Source Select/Output 2/Source Router 2"),
         QStringLiteral("output_select_1"),
         [](TTessaroPanel& p) {
             auto* c = static_cast<Tfrm_TessaroRev2Ctl&>(p).cb_OutSrcSel[1];
             c->setCurrentIndex(9);
             emit c->activated(9);
         },
         [](TTessaroPanel& p) { EXPECT_EQ(static_cast<Tfrm_TessaroRev2Ctl&>(p).cb_OutSrcSel[1]->currentIndex(), 4); },
         [](TTessaroPanel& p) -> QWidget* { return static_cast<Tfrm_TessaroRev2Ctl&>(p).cb_OutSrcSel[1]; }},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gf::Model& m = *c.model;
        const std::string ip = address(43, k++);
        cnsim::Unit& u = unitAt(m, ip);
        // The unit's values (the source list is the Rev 2's own).
        auto set = [&](const QString& block, const QString& param, int32_t word) {
            const std::string o = oid(m, block, param);
            if (!o.empty())
                u.setValue(o, cnsim::Value::makeInt(word));
        };
        set(QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_2"), *cruncher::toWord(CRUNCHER_Gain(-27.0)));
        set(hp3, QStringLiteral("user_int_2"), 87);
        set(QStringLiteral("Output 1 Control Register"), QStringLiteral("user_int_1"), 0x100);   // every box checked
        set(QStringLiteral("Source Select/Output 2/Source Router 2"), QStringLiteral("output_select_1"), 4);
        set(QStringLiteral("9x6 Mixer"), QStringLiteral("input_1_output_1_send"), 53687091);   // -20 dB
        const std::string refused = oid(m, c.block, c.param);
        const cnsim::Value held = *u.value(refused);
        u.addObject(refused, held, cnsim::Access::ReadOnly);
        Panel p(m, ip);
        env().agent().clearJournal();
        c.change(*p);
        EXPECT_EQ(env().journal(ip, 0xA3).size(), 1u);
        c.expectShown(*p);
        EXPECT_EQ(p->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
        EXPECT_TRUE(c.control(*p)->isEnabled());
        EXPECT_TRUE(*u.value(refused) == held);
    }
}

TEST(TessaroValues, ALoadCountsAPartOnlyOnceTheUnitTookIt) {
    // A part whose SET goes unanswered, or is refused, is unread afterwards
    // (disabled, named, refused by Save before any file dialog); the parts
    // after it are neither shown nor sent; the box names what was loaded and
    // what was not.
    struct Case {
        const char* what;
        QString block, param;
        bool drop;   // unanswered; else refused
        QString box, note, saveRefusal;
        QWidget* (*unreadControl)(TTessaroPanel&);
        int sets;   // SET requests the load sent (each retry of one counted)
    };
    const gf::Model& m = gf::T42();
    const Case cases[] = {
        {"output 1 unanswered", QStringLiteral("CH1 Output Processing/Gain"), QStringLiteral("g"), true,
         QStringLiteral("Load Error: Cannot load Local Output Channel data\n\nLoaded: Analog input 1-4, CobraNet "
                        "input 1-4\nNot loaded: Output 1-2, Analog I/O, Mixer"),
         QStringLiteral("Output 1 not read from the unit"),
         QStringLiteral("Save Error: Could not write Local Output Channel data\n\nnot read from the unit"),
         [](TTessaroPanel& p) -> QWidget* { return p.fdr_OutGain[0]; }, 8 + 3},
        {"the analog I/O refused", QStringLiteral("Input 1 Control Register"), QStringLiteral("user_int_1"), false,
         QStringLiteral("Load Error: Cannot load Arm Control data\n\nLoaded: Analog input 1-4, CobraNet input 1-4, "
                        "Output 1-2\nNot loaded: Analog I/O, Mixer"),
         QStringLiteral("Analog I/O not read from the unit"),
         QStringLiteral("Save Error: Could not write Arm Control data\n\nnot read from the unit"),
         [](TTessaroPanel& p) -> QWidget* { return p.rg_MicGain[0]; }, 8 + 2 + 1},
    };
    const QByteArray golden = gf::Bytes(m, "unit");
    const gf::Settings s = gf::Read(golden, m);
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ip = address(44, k++);
        cnsim::Unit& u = unitAt(m, ip);
        const std::string target = oid(m, c.block, c.param);
        const int32_t before = static_cast<int32_t>(u.value(target)->integer);
        Panel p(m, ip);
        const double output2Gain = p->fdr_OutGain[1]->GetFaderPosition();
        const double crosspoint = p->ck_Crosspoint[0][0]->GetKnobPosition();
        if (c.drop)
            u.dropRequestsNaming(target, true);
        else
            u.addObject(target, *u.value(target), cnsim::Access::ReadOnly);
        auto paused = p->PauseThreads();
        env().agent().clearJournal();
        EXPECT_EQ(warnings(load(*p, gf::Path(m, "unit"))), QStringList{c.box});
        u.dropRequestsNaming(target, false);
        EXPECT_EQ(static_cast<int>(env().journal(ip, 0xA3).size()), c.sets);
        EXPECT_EQ(u.value(target)->integer, before);
        // The part that failed: unread and named.
        EXPECT_FALSE(c.unreadControl(*p)->isEnabled());
        EXPECT_EQ(p->StatusPanel2->Text(), c.note);
        // The parts loaded are the unit's and usable; a part after the
        // failure shows what it showed.
        EXPECT_TRUE(p->fdr_InGain[7]->isEnabled());
        EXPECT_DOUBLE_EQ(p->fdr_InGain[7]->GetFaderPosition(), s.in[7].gain);
        if (c.drop) {
            EXPECT_DOUBLE_EQ(p->fdr_OutGain[1]->GetFaderPosition(), output2Gain);
        }
        EXPECT_DOUBLE_EQ(p->ck_Crosspoint[0][0]->GetKnobPosition(), crosspoint);   // not the file's
        // Save refuses the unread part before any file dialog.
        paused.Resume();
        QTemporaryDir dir;
        const auto rs = save(m, *p, dir.path() + QStringLiteral("/x.dcf"));
        ASSERT_EQ(rs.size(), 1u);
        EXPECT_EQ(rs[0].text, c.saveRefusal);
    }
}

TEST(TessaroValues, TheRev2SecondaryUnderNoPrimaryStaysDisabled) {
    // Zone 1's primary is "None"; zone 2's primary is 2, but its output gain
    // word is no number, so the read-back holds zone 2 unread. A file then
    // sets zone 1's primary and clears zone 2's: the secondary list follows
    // the primary once the read-back enables the zones again.
    const gf::Model& m = gf::Rev2();
    const std::string ip = "127.0.45.10";
    cnsim::Unit& u = unitAt(m, ip);
    auto set = [&](const QString& block, const QString& param, int32_t word) {
        u.setValue(oid(m, block, param), cnsim::Value::makeInt(word));
    };
    const QString router = QStringLiteral("8x8 Router");
    set(router, QStringLiteral("output_select_5"), 0);   // zone 1 primary
    set(router, QStringLiteral("output_select_1"), 3);   // zone 1 secondary
    set(router, QStringLiteral("output_select_6"), 2);   // zone 2 primary
    set(QStringLiteral("Output 2 Processing/Gain"), QStringLiteral("g"), -5);
    Panel p(m, ip);
    auto& r = static_cast<Tfrm_TessaroRev2Ctl&>(*p);
    EXPECT_TRUE(r.cmb_OutDuckerPrimary[0]->isEnabled());
    EXPECT_FALSE(r.cmb_OutDuckerSecondary[0]->isEnabled());
    EXPECT_FALSE(r.cmb_OutDuckerPrimary[1]->isEnabled());
    EXPECT_FALSE(r.cmb_OutDuckerSecondary[1]->isEnabled());
    EXPECT_EQ(p->StatusPanel2->Text(), QStringLiteral("Zone 2 not read from the unit"));

    QByteArray file = gf::Bytes(m, "unit");
    const int zone2 = m.outputs() + m.outputSize;
    for (int b = 0; b < 4; ++b)
        file[zone2 + 112 + b] = 0;   // zone 2's primary "None"
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/none.dcf");
    writeFile(path, file);
    EXPECT_TRUE(warnings(load(*p, path)).isEmpty());
    EXPECT_EQ(r.cmb_OutDuckerPrimary[0]->currentIndex(), 1);
    EXPECT_TRUE(r.cmb_OutDuckerSecondary[0]->isEnabled());
    EXPECT_TRUE(r.cmb_OutDuckerPrimary[1]->isEnabled());
    EXPECT_EQ(r.cmb_OutDuckerPrimary[1]->currentIndex(), 0);
    EXPECT_EQ(r.cmb_OutDuckerSecondary[1]->currentIndex(), 0);
    EXPECT_FALSE(r.cmb_OutDuckerSecondary[1]->isEnabled());
    EXPECT_EQ(u.value(oid(m, router, QStringLiteral("output_select_2")))->integer, 0);   // sent as shown

    // And after a fill: the read-back enables the zone, the rule keeps the list.
    p->GetCurrentSettings();
    p->GetCrosspointSetup();
    EXPECT_TRUE(r.clk_OutDuckerThresh[1]->isEnabled());
    EXPECT_FALSE(r.cmb_OutDuckerSecondary[1]->isEnabled());
    EXPECT_TRUE(r.cmb_OutDuckerSecondary[0]->isEnabled());
}

TEST(TessaroValues, AnInfiniteWordIsAnEndNotAValue) {
    // A shelf gain word of 0 (-inf dB, a total cut) and a limiter attack word
    // of 0 (-inf s) show at their knobs' ends, are named as beyond them and
    // refused by Save by name; an input gain word of 0 is the fader's floor,
    // which means the same: read, unnamed.
    const gf::Model& m = gf::T42();
    const std::string ip = "127.0.46.10";
    cnsim::Unit& u = unitAt(m, ip);
    u.setValue(oid(m, QStringLiteral("Input Processing/Analog 1/Low Shelf"), QStringLiteral("g")),
               cnsim::Value::makeInt(0));
    u.setValue(oid(m, QStringLiteral("CH2 Output Processing/Limiter/Compressor"), QStringLiteral("dsp_attack")),
               cnsim::Value::makeInt(0));
    u.setValue(oid(m, QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_2")), cnsim::Value::makeInt(0));
    Panel p(m, ip);
    EXPECT_DOUBLE_EQ(p->clk_InLowShelf[0]->GetKnobPosition(), -12.0);
    EXPECT_DOUBLE_EQ(p->clk_OutLimitAttack[1]->GetKnobPosition(), 0.001);
    EXPECT_DOUBLE_EQ(p->fdr_InGain[1]->GetFaderPosition(), -100.0);
    EXPECT_EQ(p->StatusPanel2->Text(), QStringLiteral("Analog input 1, Output 2 outside a control's range"));
    EXPECT_TRUE(p->clk_InLowShelf[0]->isEnabled());
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/x.dcf");
    EXPECT_EQ(warnings(save(m, *p, path)),
              QStringList{QStringLiteral("Save Error: Could not write Local Input Channel data\n\nthe low shelf gain "
                                         "of analog input 1 is -inf")});
    // The user sets the shelf: the unit takes it, and the attack is next.
    p->clk_InLowShelf[0]->SetKnobPosition(-6);
    emit p->clk_InLowShelf[0]->OnChange(p->clk_InLowShelf[0]);
    EXPECT_EQ(p->StatusPanel2->Text(), QStringLiteral("Output 2 outside a control's range"));
    EXPECT_EQ(warnings(save(m, *p, path)),
              QStringList{QStringLiteral("Save Error: Could not write Local Output Channel data\n\nthe limiter attack "
                                         "of output 2 is -inf")});
    EXPECT_FALSE(QFile::exists(path));
}

TEST(TessaroValues, ARev2FileRefusedOnAFieldOfItsOwnSendsNothing) {
    // The ducker, source and logic-input fields only the Rev 2 file has:
    // refused before anything is shown or sent.
    const gf::Model& m = gf::Rev2();
    const int zone = m.outputs(), nonDsp = m.nonDsp();
    const QString outputs = QStringLiteral("Load Error: Cannot load Local Output Channel data");
    struct Case {
        const char* what;
        int at;
        bool real;
        double value;
        QString box;
    } cases[] = {
        {"ducker primary 9", zone + 128 + 112, false, 9, outputs},
        {"ducker secondary 9", zone + 2 * 128 + 116, false, 9, outputs},
        {"output source 13", zone + 3 * 128 + 120, false, 13, outputs},
        {"output source -1", zone + 120, false, -1, outputs},
        {"ducker threshold +5 dB", zone + 88, true, 5.0, outputs},
        {"ducker depth -5 dB", zone + 128 + 96, true, -5.0, outputs},
        {"ducker hold 20 s", zone + 2 * 128 + 104, true, 20.0, outputs},
        {"logic input 5 code 29", nonDsp + 64 + 16, false, 29, QStringLiteral("Load Error: Cannot load Arm Control data")},
    };
    const std::string ip = "127.0.47.10";
    unitAt(m, ip);
    Panel p(m, ip);
    auto& r = static_cast<Tfrm_TessaroRev2Ctl&>(*p);
    const double gain = p->fdr_InGain[0]->GetFaderPosition();
    const int primary = r.cmb_OutDuckerPrimary[1]->currentIndex(), logic = r.cb_Input[4]->currentIndex();
    auto paused = p->PauseThreads();
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/bad.dcf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray file = gf::Bytes(m, "unit");
        if (c.real) {
            uint64_t bits;
            std::memcpy(&bits, &c.value, 8);
            for (int b = 0; b < 8; ++b)
                file[c.at + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
        } else {
            const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(c.value));
            for (int b = 0; b < 4; ++b)
                file[c.at + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
        }
        writeFile(path, file);
        env().agent().clearJournal();
        EXPECT_EQ(warnings(load(*p, path)), QStringList{c.box});
        EXPECT_TRUE(env().journal(ip).empty());
        EXPECT_DOUBLE_EQ(p->fdr_InGain[0]->GetFaderPosition(), gain);
        EXPECT_EQ(r.cmb_OutDuckerPrimary[1]->currentIndex(), primary);
        EXPECT_EQ(r.cb_Input[4]->currentIndex(), logic);
    }
}

