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
#include "StripRecords.h"
#include "Tessarorev2device.h"
#include "TessaroTestSupport.h"
#include "UnitValues.h"
#include "UserInput.h"
#include "tests/support/EventWait.h"
#include "platform/dialogs/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <map>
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
    // at 22 kHz (the knob ends at 20 kHz), output 1's band 1 five octaves
    // wide (the knob ends at 3), output 2's band 1 narrower than any search
    // reaches and a crosspoint at +6 dB (the knob ends at 0): each knob shows
    // its end and the note names the strips. A plain click on such a knob
    // sends nothing; the bypass and a band gain send what the unit holds,
    // never the knob's end.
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
    // Above the word of any bandwidth at 1 kHz (a 1e-5 octave band gives
    // 2147481699).
    const int32_t narrowest = 2147483000;
    const QString narrow = QStringLiteral("CH2 Output Processing/Parametric 1");
    set(narrow, QStringLiteral("g"), CRUNCHER_ParaEQ(2, 0, 0.0, 0));
    set(narrow, QStringLiteral("b"), CRUNCHER_ParaEQ(1, 1000, 0, 0));
    set(narrow, QStringLiteral("a"), narrowest);
    const std::string hot = oid(m, m.mixer, QStringLiteral("input_2_output_1_send"));
    u.setValue(hot, cnsim::Value::makeInt(static_cast<int32_t>(536870912.0 * std::pow(10.0, 0.3))));   // +6 dB

    Panel p(m, ip);
    EXPECT_DOUBLE_EQ(p->clk_InHighPassFreq[0]->GetKnobPosition(), 300.0);
    EXPECT_DOUBLE_EQ(p->clk_OutParaFreq[1][1]->GetKnobPosition(), 20000.0);
    EXPECT_DOUBLE_EQ(p->clk_OutParaQ[0][0]->GetKnobPosition(), 3.0);
    EXPECT_DOUBLE_EQ(p->clk_OutParaQ[1][0]->GetKnobPosition(), 0.1);
    EXPECT_DOUBLE_EQ(p->ck_Crosspoint[1][0]->GetKnobPosition(), 0.0);
    const QString note = QStringLiteral("Analog input 1, Output 1-2, Mixer outside a control's range");
    EXPECT_EQ(p->StatusPanel2->Text(), note);
    EXPECT_TRUE(p->cbtn_InHighPassBypass[0]->isEnabled());
    QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
    EXPECT_TRUE(p->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/tessaro_outside_range.png")));

    // A press and release on the face of each (the way to its value box):
    // no move, nothing sent, the unit's words as they were, the note kept.
    std::map<std::string, int64_t> held;
    for (const std::string& o : {oid(m, hp, QStringLiteral("user_int_2")), oid(m, band22, QStringLiteral("b")),
                                 oid(m, band22, QStringLiteral("a")), oid(m, wide, QStringLiteral("a")), hot})
        held[o] = u.value(o)->integer;
    env().agent().clearJournal();
    for (QWidget* k : std::vector<QWidget*>{p->clk_InHighPassFreq[0], p->clk_OutParaFreq[1][1], p->clk_OutParaQ[0][0],
                                            p->clk_OutParaQ[1][0], p->ck_Crosspoint[1][0]})
        user::pressFace(k);
    EXPECT_TRUE(env().journal(ip, 0xA3).empty());
    for (const auto& [o, w] : held)
        EXPECT_EQ(u.value(o)->integer, w) << o;
    EXPECT_EQ(p->StatusPanel2->Text(), note);

    // The bypass: the whole high pass at the unit's 500 Hz.
    env().agent().clearJournal();
    user::click(p->cbtn_InHighPassBypass[0]);
    auto s = theSet(ip);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[0].second, *cruncher::toWord(CRUNCHER_HP_LP_Filter(0, 2, 2, 500.0, 0.0, 1)));
    EXPECT_EQ(s[4].second, 1);
    EXPECT_EQ(s[5].first, oid(m, hp, QStringLiteral("user_int_2")));
    EXPECT_EQ(s[5].second, 500);

    // A band's gain: its "a" word for the unit's frequency and bandwidth,
    // word for word, or the unit's own word where no bandwidth gives it.
    struct Band {
        int o, b;
        double hz, q;
        const char* newGain;
        double end;   // what the knob shows of the part not moved
    } bands[] = {{1, 1, 22000, 1.5, "-3", 20000}, {0, 0, 1000, 5.0, "4", 3.0}, {1, 0, 1000, 0, "-2", 0.1}};
    for (const Band& b : bands) {
        SCOPED_TRACE(testing::Message() << "output " << b.o + 1 << " band " << b.b + 1);
        env().agent().clearJournal();
        TLabeledKnob* gain = p->clk_OutParaGain[b.o][b.b];
        user::type(gain, QString::fromLatin1(b.newGain));
        const double newGain = QString::fromLatin1(b.newGain).toDouble();
        s = theSet(ip);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].second, *cruncher::toWord(CRUNCHER_ParaEQ(2, 0, newGain, 0)));
        if (b.q == 0) {
            EXPECT_EQ(s[1].second, narrowest);
            continue;
        }
        const int64_t unitBand = *cruncher::toWord(CRUNCHER_ParaEQ(0, b.hz, newGain, b.q));
        const int64_t atEnd = b.o == 1 ? *cruncher::toWord(CRUNCHER_ParaEQ(0, b.end, newGain, b.q))
                                       : *cruncher::toWord(CRUNCHER_ParaEQ(0, b.hz, newGain, b.end));
        EXPECT_EQ(s[1].second, unitBand);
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
    // The first part the unit does not take ends the load; the parts after
    // it are neither shown nor sent, and the box names what was loaded and
    // what was not. A part the unit refused left the unit as it was (a SET
    // is all or nothing): its controls show the unit's values again, still
    // read. A part it never answered is unread (disabled, named, refused by
    // Save before any file dialog) until the unit answers, when it is read
    // again by itself.
    struct Case {
        const char* what;
        QString block, param;
        enum { Drop, ReadOnly, FailAll } how;
        QString box;
        QWidget* (*control)(TTessaroPanel&);   // a control of the part
        double (*shown)(TTessaroPanel&);       // what it shows
        int sets;   // SET requests the load sent (each retry of one counted)
    };
    const gf::Model& m = gf::T42();
    const Case cases[] = {
        {"output 1 unanswered", QStringLiteral("CH1 Output Processing/Gain"), QStringLiteral("g"), Case::Drop,
         QStringLiteral("Load Error: Cannot load Local Output Channel data\n\nLoaded: Analog input 1-4, CobraNet "
                        "input 1-4\nNot loaded: Output 1-2, Analog I/O, Mixer"),
         [](TTessaroPanel& p) -> QWidget* { return p.fdr_OutGain[0]; },
         [](TTessaroPanel& p) { return p.fdr_OutGain[0]->GetFaderPosition(); }, 8 + 3},
        {"the analog I/O refused", QStringLiteral("Input 1 Control Register"), QStringLiteral("user_int_1"),
         Case::ReadOnly,
         QStringLiteral("Load Error: Cannot load Arm Control data\n\nLoaded: Analog input 1-4, CobraNet input 1-4, "
                        "Output 1-2\nNot loaded: Analog I/O, Mixer"),
         [](TTessaroPanel& p) -> QWidget* { return p.rg_MicGain[0]; },
         [](TTessaroPanel& p) { return double(p.rg_MicGain[0]->ItemIndex()); }, 8 + 2 + 1},
        {"every SET refused", {}, {}, Case::FailAll,
         QStringLiteral("Load Error: Cannot load Local Input Channel data\n\nLoaded: none\nNot loaded: Analog input "
                        "1-4, CobraNet input 1-4, Output 1-2, Analog I/O, Mixer"),
         [](TTessaroPanel& p) -> QWidget* { return p.fdr_InGain[0]; },
         [](TTessaroPanel& p) { return p.fdr_InGain[0]->GetFaderPosition(); }, 1},
    };
    const QByteArray golden = gf::Bytes(m, "unit");
    const gf::Settings s = gf::Read(golden, m);
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ip = address(44, k++);
        cnsim::Unit& u = unitAt(m, ip);
        // The unit's values, none the file's.
        u.setValue(oid(m, QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_1")),
                   cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_Gain(-31.5))));
        u.setValue(oid(m, QStringLiteral("CH1 Output Processing/Gain"), QStringLiteral("g")),
                   cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_Gain(-23.25))));
        u.setValue(oid(m, QStringLiteral("Input 1 Control Register"), QStringLiteral("user_int_1")),
                   cnsim::Value::makeInt(2));   // +25 dB, phantom off
        const std::string target = c.how == Case::FailAll ? std::string() : oid(m, c.block, c.param);
        const int32_t before = target.empty() ? 0 : static_cast<int32_t>(u.value(target)->integer);
        Panel p(m, ip);
        const double shownBefore = c.shown(*p);
        const double output2Gain = p->fdr_OutGain[1]->GetFaderPosition();
        const double crosspoint = p->ck_Crosspoint[0][0]->GetKnobPosition();
        auto paused = p->PauseThreads();
        if (c.how == Case::Drop)
            u.dropRequestsNaming(target, true);
        else if (c.how == Case::ReadOnly)
            u.addObject(target, *u.value(target), cnsim::Access::ReadOnly);
        else
            u.failWith(SNMP_ERRORSTATUS_GENERR);
        env().agent().clearJournal();
        EXPECT_EQ(warnings(load(*p, gf::Path(m, "unit"))), QStringList{c.box});
        u.failWith(0);
        EXPECT_EQ(static_cast<int>(env().journal(ip, 0xA3).size()), c.sets);
        if (!target.empty()) {
            EXPECT_EQ(u.value(target)->integer, before);
        }
        // The parts loaded are the unit's and usable; a part after the
        // failure shows what it showed.
        if (c.how != Case::FailAll) {
            EXPECT_TRUE(p->fdr_InGain[7]->isEnabled());
            EXPECT_DOUBLE_EQ(p->fdr_InGain[7]->GetFaderPosition(), s.in[7].gain);
        }
        if (c.how == Case::Drop) {
            EXPECT_DOUBLE_EQ(p->fdr_OutGain[1]->GetFaderPosition(), output2Gain);
        }
        EXPECT_DOUBLE_EQ(p->ck_Crosspoint[0][0]->GetKnobPosition(), crosspoint);   // not the file's
        QTemporaryDir dir;
        if (c.how != Case::Drop) {
            // Refused: the part shows the unit's values again, read.
            EXPECT_TRUE(c.control(*p)->isEnabled());
            EXPECT_DOUBLE_EQ(c.shown(*p), shownBefore);
            EXPECT_EQ(p->StatusPanel2->Text(), QString());
            paused.Resume();
            const auto rs = save(m, *p, dir.path() + QStringLiteral("/x.dcf"));
            ASSERT_FALSE(rs.empty());
            EXPECT_EQ(rs.back().text, QStringLiteral("Configuration Saved"));
            const gf::Settings saved = gf::Read(readFile(dir.path() + QStringLiteral("/x.dcf")), m);
            EXPECT_DOUBLE_EQ(saved.in[0].gain, c.how == Case::FailAll ? -31.5 : s.in[0].gain);
            EXPECT_EQ(saved.mic[0], 1.0);   // the unit's +25 dB, not the file's
            continue;
        }
        // Unanswered: unread and named, and Save refuses it before any file
        // dialog.
        EXPECT_FALSE(c.control(*p)->isEnabled());
        EXPECT_EQ(p->StatusPanel2->Text(), QStringLiteral("Output 1 not read from the unit: reading again when it answers"));
        {
            const auto rs = save(m, *p, dir.path() + QStringLiteral("/x.dcf"));
            ASSERT_EQ(rs.size(), 1u);
            EXPECT_EQ(rs[0].text,
                      QStringLiteral("Save Error: Could not write Local Output Channel data\n\nnot read from the unit"));
        }
        // The unit answers again: read again, with no reopen and no load.
        Dialogs::Recorder quiet;
        u.dropRequestsNaming(target, false);
        paused.Resume();
        EXPECT_TRUE(waitUntil([&] { return c.control(*p)->isEnabled(); }, std::chrono::seconds(5)));
        EXPECT_NEAR(c.shown(*p), -23.25, 1e-9);
        EXPECT_EQ(p->ReadBack().Note(), QString());
        EXPECT_TRUE(quiet.Requests().empty());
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


// ---- a write the unit never answered -------------------------------------------

TEST(TessaroValues, ALostWriteMakesUnknownOnlyWhatItCarriedUntilTheUnitAnswers) {
    // The unit leaves every request naming one object unanswered while a
    // user moves a control that writes it: only what that write carried is
    // disabled and named; once the unit answers again it is read again by
    // itself within seconds, shows the unit's value and is usable, with no
    // reopen and no load.
    using W = QWidget*;
    struct Case {
        const char* what;
        const gf::Model* model;
        QString block, param;
        std::function<void(TTessaroPanel&)> act;
        std::function<std::vector<W>(TTessaroPanel&)> lost, kept;
        QString note;
        int32_t unitWord;   // what the unit holds when it answers again
        std::function<void(TTessaroPanel&)> shows;
    };
    auto r2 = [](TTessaroPanel& p) -> Tfrm_TessaroRev2Ctl& { return static_cast<Tfrm_TessaroRev2Ctl&>(p); };
    auto t42 = [](TTessaroPanel& p) -> Tfrm_TessaroCtl& { return static_cast<Tfrm_TessaroCtl&>(p); };
    const QString again = QStringLiteral(" not read from the unit: reading again when it answers");
    const Case cases[] = {
        {"a fader", &gf::T42(), QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_1"),
         [](TTessaroPanel& p) { user::dragHandle(p.fdr_InGain[0], -20); },
         [](TTessaroPanel& p) { return std::vector<W>{p.fdr_InGain[0]}; },
         [](TTessaroPanel& p) {
             return std::vector<W>{p.clk_InHighPassFreq[0], p.cbtn_InHighPassBypass[0], p.clk_InLowShelf[0],
                                   p.rg_NOMSend[0], p.fdr_InGain[1]};
         },
         QStringLiteral("Analog input 1 gain") + again, *cruncher::toWord(CRUNCHER_Gain(-17.5)),
         [](TTessaroPanel& p) { EXPECT_DOUBLE_EQ(PanelKit::Value(p.fdr_InGain[0]), -17.5); }},
        {"a band knob", &gf::T42(), QStringLiteral("CH1 Output Processing/Parametric 1"), QStringLiteral("g"),
         [](TTessaroPanel& p) { user::type(p.clk_OutParaGain[0][0], QStringLiteral("4")); },
         [](TTessaroPanel& p) {
             return std::vector<W>{p.clk_OutParaGain[0][0], p.clk_OutParaFreq[0][0], p.clk_OutParaQ[0][0]};
         },
         [](TTessaroPanel& p) {
             return std::vector<W>{p.clk_OutParaGain[0][1], p.clk_OutLimitThresh[0], p.fdr_OutGain[0],
                                   p.clk_OutParaGain[1][0]};
         },
         QStringLiteral("Output 1 (band 1 frequency, band 1 gain, band 1 Q)") + again,
         *cruncher::toWord(CRUNCHER_ParaEQ(2, 0, -5.5, 0)),
         [](TTessaroPanel& p) { EXPECT_DOUBLE_EQ(PanelKit::Value(p.clk_OutParaGain[0][0]), -5.5); }},
        {"a crosspoint", &gf::T42(), QStringLiteral("9x6 Mixer"), QStringLiteral("input_3_output_2_send"),
         [](TTessaroPanel& p) { user::dragFace(p.ck_Crosspoint[2][1], -30); },
         [](TTessaroPanel& p) { return std::vector<W>{p.ck_Crosspoint[2][1]}; },
         [](TTessaroPanel& p) { return std::vector<W>{p.ck_Crosspoint[0][0], p.ck_Crosspoint[2][0], p.ck_Crosspoint[3][1]}; },
         QStringLiteral("Mixer In 3 to Output 2") + again, StripRecords::CrosspointWord(-12.0),
         [](TTessaroPanel& p) { EXPECT_DOUBLE_EQ(PanelKit::Value(p.ck_Crosspoint[2][1]), -12.0); }},
        {"a mute box", &gf::T42(), QStringLiteral("Output 2 Control Register"), QStringLiteral("user_int_1"),
         [t42](TTessaroPanel& p) { user::click(t42(p).cb_CNOut[1][3]); },
         [t42](TTessaroPanel& p) {
             std::vector<W> w{p.rg_OutBoost[1], t42(p).cb_LocalOut[1][0], t42(p).cb_LocalOut[1][1]};
             for (QCheckBox* b : t42(p).cb_CNOut[1])
                 w.push_back(b);
             return w;
         },
         [t42](TTessaroPanel& p) {
             return std::vector<W>{p.rg_OutBoost[0], t42(p).cb_CNOut[0][3], t42(p).cb_LocalOut[0][0], p.rg_MicGain[0]};
         },
         QStringLiteral("Analog I/O (mute 2 analog output 1, mute 2 analog output 2, mute 2 CobraNet output 1, "
                        "mute 2 CobraNet output 2, mute 2 CobraNet output 3, mute 2 CobraNet output 4, mute 2 CobraNet "
                        "output 5, mute 2 CobraNet output 6, output 2 boost)") +
             again,
         0xFF & ~(1 << 5),   // only CobraNet output 4 muted (a clear bit), boost +10 dB
         [t42](TTessaroPanel& p) {
             EXPECT_TRUE(t42(p).cb_CNOut[1][3]->isChecked());
             EXPECT_FALSE(t42(p).cb_CNOut[1][2]->isChecked());
             EXPECT_EQ(p.rg_OutBoost[1]->ItemIndex(), 1);
         }},
        {"a Rev 2 logic list", &gf::Rev2(), QStringLiteral("Input 2 Control Register"), QStringLiteral("user_int_1"),
         [r2](TTessaroPanel& p) { user::step(r2(p).cb_Input[2], 1); },
         [r2](TTessaroPanel& p) {
             return std::vector<W>{r2(p).cb_Input[2], r2(p).cb_Input[3], p.rg_MicGain[1], p.rg_Pwr[1]};
         },
         [r2](TTessaroPanel& p) {
             return std::vector<W>{r2(p).cb_Input[0], r2(p).cb_Input[4], p.rg_MicGain[0], p.rg_OutBoost[0]};
         },
         QStringLiteral("Analog I/O (input 2 mic gain, input 2 phantom power, logic input 3, logic input 4)") + again,
         2 | (7 << 16) | (9 << 24),   // +25 dB, phantom off, functions 7 and 9
         [r2](TTessaroPanel& p) {
             EXPECT_EQ(r2(p).cb_Input[2]->currentIndex(), 7);
             EXPECT_EQ(r2(p).cb_Input[3]->currentIndex(), 9);
             EXPECT_EQ(p.rg_MicGain[1]->ItemIndex(), 1);
         }},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gf::Model& m = *c.model;
        const std::string ip = address(48, k++);
        cnsim::Unit& u = unitAt(m, ip);
        const std::string target = oid(m, c.block, c.param);
        Panel p(m, ip);
        Dialogs::Recorder quiet;
        u.dropRequestsNaming(target, true);
        env().agent().clearJournal();
        c.act(*p);
        EXPECT_FALSE(env().journal(ip, 0xA3).empty());
        for (W w : c.lost(*p))
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        for (W w : c.kept(*p))
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_EQ(p->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
        EXPECT_EQ(p->ReadBack().Note(), c.note);
        // Still silent for a while: still unknown, and no box for a read
        // that goes unanswered meanwhile.
        u.setValue(target, cnsim::Value::makeInt(c.unitWord));
        waitUntil([] { return false; }, std::chrono::milliseconds(800));
        for (W w : c.lost(*p))
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        u.dropRequestsNaming(target, false);
        EXPECT_TRUE(waitUntil(
            [&] {
                for (W w : c.lost(*p))
                    if (!w->isEnabled())
                        return false;
                return true;
            },
            std::chrono::seconds(5)));
        c.shows(*p);
        EXPECT_EQ(p->ReadBack().Note(), QString());
        EXPECT_TRUE(quiet.Requests().empty());
    }
}

TEST(TessaroValues, AWriteOfSeveralWordsStopsAtTheFirstTheUnitDidNotTake) {
    // Rev 2. Input 6 has function 5; the user steps input 3 from 4 to 5,
    // which clears input 6: the four input words go in order, and the first
    // the unit refuses or never answers ends them. The ducker pairing the
    // same way: primary to "None" sends the secondary first, and the
    // primary only once the unit took it.
    const gf::Model& m = gf::Rev2();
    auto reg = [&](int i) { return oid(m, QStringLiteral("Input %1 Control Register").arg(i), QStringLiteral("user_int_1")); };
    const QString router = QStringLiteral("8x8 Router");
    struct Case {
        const char* what;
        bool logic;     // else the ducker pairing
        int object;     // the register (1-4), or the router's output_select_N
        bool refused;   // else unanswered
    } cases[] = {{"word 2 refused", true, 2, true},
                 {"word 3 unanswered", true, 3, false},
                 {"secondary refused", false, 2, true},
                 {"secondary unanswered", false, 2, false}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ip = address(49, k++);
        cnsim::Unit& u = unitAt(m, ip);
        u.setValue(reg(2), cnsim::Value::makeInt(4 << 16));   // input 3: function 4
        u.setValue(reg(3), cnsim::Value::makeInt(5 << 24));   // input 6: function 5
        u.setValue(oid(m, router, QStringLiteral("output_select_6")), cnsim::Value::makeInt(1));   // zone 2 primary
        u.setValue(oid(m, router, QStringLiteral("output_select_2")), cnsim::Value::makeInt(4));   // its secondary
        const std::string target = c.logic ? reg(c.object) : oid(m, router, QStringLiteral("output_select_%1").arg(c.object));
        const int64_t held = u.value(target)->integer;
        Panel p(m, ip);
        auto& r = static_cast<Tfrm_TessaroRev2Ctl&>(*p);
        if (c.refused)
            u.addObject(target, *u.value(target), cnsim::Access::ReadOnly);
        else
            u.dropRequestsNaming(target, true);
        env().agent().clearJournal();
        if (c.logic)
            user::step(r.cb_Input[2], 1);
        else
            user::step(r.cmb_OutDuckerPrimary[1], -1);
        // The words sent, a retry counted once.
        std::vector<std::string> sent;
        for (auto& e : env().journal(ip, 0xA3))
            if (sent.empty() || sent.back() != e.varbinds[0].first)
                sent.push_back(e.varbinds[0].first);
        EXPECT_EQ(p->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
        EXPECT_EQ(u.value(target)->integer, held);
        if (c.logic) {
            ASSERT_EQ(sent.size(), static_cast<size_t>(c.object));
            EXPECT_EQ(sent.back(), target);
            // Input 6 keeps function 5 on the unit: its word was never sent.
            EXPECT_EQ(u.value(reg(3))->integer, 5 << 24);
            if (c.refused) {
                // Input 3 and input 6 show the unit's functions again; all usable.
                EXPECT_EQ(r.cb_Input[2]->currentIndex(), 4);
                EXPECT_EQ(r.cb_Input[5]->currentIndex(), 5);
                for (QComboBox* b : r.cb_Input)
                    EXPECT_TRUE(b->isEnabled());
                EXPECT_EQ(p->ReadBack().Note(), QString());
            } else {
                // Input 3's word was taken; the third word's lists, gain and
                // phantom power are unknown; the fourth word was not sent.
                EXPECT_EQ(r.cb_Input[2]->currentIndex(), 5);
                EXPECT_EQ(u.value(reg(2))->integer, 5 << 16);
                EXPECT_TRUE(r.cb_Input[2]->isEnabled());
                for (QWidget* w : std::vector<QWidget*>{r.cb_Input[4], r.cb_Input[5], p->rg_MicGain[2], p->rg_Pwr[2]})
                    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
                EXPECT_TRUE(r.cb_Input[6]->isEnabled());
                EXPECT_EQ(p->ReadBack().Note(),
                          QStringLiteral("Analog I/O (input 3 mic gain, input 3 phantom power, logic input 5, logic "
                                         "input 6) not read from the unit: reading again when it answers"));
                u.dropRequestsNaming(target, false);
                EXPECT_TRUE(waitUntil([&] { return r.cb_Input[5]->isEnabled(); }, std::chrono::seconds(5)));
                EXPECT_EQ(r.cb_Input[5]->currentIndex(), 5);   // what the unit holds
            }
        } else {
            // Only the secondary went; the primary shows the unit's again.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], target);
            EXPECT_EQ(r.cmb_OutDuckerPrimary[1]->currentIndex(), 1);
            EXPECT_TRUE(r.cmb_OutDuckerPrimary[1]->isEnabled());
            EXPECT_EQ(u.value(oid(m, router, QStringLiteral("output_select_6")))->integer, 1);
            if (c.refused) {
                EXPECT_EQ(r.cmb_OutDuckerSecondary[1]->currentIndex(), 4);
                EXPECT_TRUE(r.cmb_OutDuckerSecondary[1]->isEnabled());
            } else {
                EXPECT_FALSE(r.cmb_OutDuckerSecondary[1]->isEnabled());
                EXPECT_EQ(p->ReadBack().Note(),
                          QStringLiteral("Zone 2 ducker secondary not read from the unit: reading again when it answers"));
                u.dropRequestsNaming(target, false);
                EXPECT_TRUE(waitUntil([&] { return r.cmb_OutDuckerSecondary[1]->isEnabled(); }, std::chrono::seconds(5)));
                EXPECT_EQ(r.cmb_OutDuckerSecondary[1]->currentIndex(), 4);
            }
        }
    }
}

// ---- what the panel wrote at a control's end --------------------------------------

namespace {

// S with every value control at one end (or, MIXED, the bands at the ends
// of their bandwidth at frequencies and gains a user types), the rest as S
// has it.
enum class Ends { Min, Max, Bands };
gf::Settings atEnds(gf::Settings s, const gf::Model& m, Ends e) {
    const bool lo = e == Ends::Min;
    for (int c = 0; c < 8; ++c) {
        gf::Input& in = s.in[c];
        in.lowHz = 100;
        in.highHz = 1000;
        if (e == Ends::Bands) {
            // A high pass set to a part of a hertz, which its register cuts off.
            static const double typed[8] = {80.9, 98.2, 115.5, 132.8, 150.1, 167.4, 184.7, 201.9};
            in.hpHz = typed[c];
            // Shelf cuts with more digits than the gain word holds (as a
            // file may give them): a cut moves the corner, whose word holds
            // the gain too.
            static const double cuts[8][2] = {
                {-11.98765432109, -0.01345678912}, {-10.53123456789, -1.46987654321}, {-9.07543210987, -2.92512345678},
                {-7.61913578642, -4.38124680135}, {-6.16375318642, -5.83791357913}, {-4.70715937531, -7.29357913579},
                {-3.25175391357, -8.74913579135}, {-1.79531975313, -10.20517391357}};
            in.low = cuts[c][0];
            in.high = cuts[c][1];
            continue;
        }
        in.gain = lo ? -100 : 12;
        in.hpHz = lo ? 20 : 300;
        in.low = in.high = lo ? -12 : 12;
    }
    // Bands a user sets at Q 0.1 and 3 that the words round: low
    // frequencies, cuts, typed and dragged frequencies.
    // 20.4567 Hz (more digits than its word holds): a hair off as read, the
    // band at 0.1 octave only with the very frequency it was written with.
    const double bands[8][3] = {{100, -12, 0.1}, {20000, 0, 3},       {20, -7.3, 0.1},  {8000, 5, 3},
                                {1000, 0, 0.1},  {123.457, -12, 0.1}, {20.4567, -12, 0.1}, {16000, -12, 3}};
    for (int z = 0; z < m.zones; ++z) {
        gf::Output& o = s.out[z];
        for (int b = 0; b < 2; ++b) {
            if (e == Ends::Bands) {
                const double* band = bands[(2 * z + b) % 8];
                o.paraHz[b] = band[0];
                o.paraGain[b] = band[1];
                o.paraQ[b] = band[2];
            } else {
                o.paraGain[b] = lo ? -12 : 12;
                o.paraQ[b] = lo ? 0.1 : 3;
                o.paraHz[b] = lo ? 20 : 20000;
            }
        }
        if (e == Ends::Bands)
            continue;
        o.thresh = lo ? -100 : 0;
        o.attack = lo ? 0.001 : 1;
        o.release = lo ? 0.01 : 30;
        o.level = lo ? -100 : 12;
        o.duckThresh = lo ? -60 : 0;
        o.duckDepth = lo ? -100 : -10;
        o.duckHold = lo ? 0.1 : 10;
        for (int i = 0; i < 9; ++i)
            s.crosspoints[z * 9 + i] = lo ? 0 : 536870912;
    }
    return s;
}

// HZ: how far a band's frequency may lie from what was written (its word
// holds no more).
void expectSame(const gf::Settings& a, const gf::Settings& b, const gf::Model& m, double hz = 0) {
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(testing::Message() << "input " << c + 1);
        EXPECT_EQ(a.in[c].gain, b.in[c].gain);
        EXPECT_EQ(a.in[c].hpHz, b.in[c].hpHz);
        EXPECT_NEAR(a.in[c].low, b.in[c].low, 1e-6);
        EXPECT_NEAR(a.in[c].high, b.in[c].high, 1e-6);
    }
    for (int z = 0; z < m.zones; ++z) {
        SCOPED_TRACE(testing::Message() << "output " << z + 1);
        const gf::Output &x = a.out[z], &y = b.out[z];
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(x.paraGain[k], y.paraGain[k]) << "band " << k + 1;
            EXPECT_NEAR(x.paraHz[k], y.paraHz[k], hz) << "band " << k + 1;
            EXPECT_EQ(x.paraQ[k], y.paraQ[k]) << "band " << k + 1;
        }
        EXPECT_EQ(x.thresh, y.thresh);
        EXPECT_EQ(x.attack, y.attack);
        EXPECT_EQ(x.release, y.release);
        EXPECT_EQ(x.level, y.level);
        if (m.rev2) {
            EXPECT_EQ(x.duckThresh, y.duckThresh);
            EXPECT_EQ(x.duckDepth, y.duckDepth);
            EXPECT_EQ(x.duckHold, y.duckHold);
        }
    }
    EXPECT_EQ(a.crosspoints, b.crosspoints);
}

// PATH loaded into a fresh unit at ADDRESS: no warning, and the unit then
// holds WORDS.
void expectLoadGives(const gf::Model& m, const QString& path, const std::string& address,
                     const std::vector<gf::Word>& words) {
    cnsim::Unit& u = unitAt(m, address);
    Panel p(m, address);
    EXPECT_TRUE(warnings(load(*p, path)).isEmpty());
    gf::ExpectHolds(u, m, words);
}

}  // namespace

TEST(TessaroValues, AUnitHoldingWhatThePanelWritesAtEveryEndSavesTheEnds) {
    // The words the panel itself writes with every control at its minimum,
    // at its maximum, and with bands at 0.1 and 3 octaves wherever a user
    // puts them: the panel opened on them names nothing, Save writes the
    // ends themselves, and that file loaded into another unit gives it the
    // same words.
    int k = 0;
    for (const gf::Model* mp : {&gf::T42(), &gf::Rev2()})
        for (Ends e : {Ends::Min, Ends::Max, Ends::Bands}) {
            const gf::Model& m = *mp;
            SCOPED_TRACE(testing::Message() << m.name << (e == Ends::Min ? " min" : e == Ends::Max ? " max" : " bands"));
            const gf::Settings s = atEnds(gf::Read(gf::Bytes(m, "unit"), m), m, e);
            const std::vector<gf::Word> words = gf::Words(s, m);
            const std::string ip = address(50, k), other = address(51, k);
            ++k;
            gf::Seed(unitAt(m, ip), m, words);
            QTemporaryDir dir;
            const QString path = dir.path() + QStringLiteral("/ends.dcf");
            {
                Panel p(m, ip);
                EXPECT_EQ(p->ReadBack().Note(), QString());
                const auto rs = save(m, *p, path);
                ASSERT_FALSE(rs.empty());
                EXPECT_EQ(rs.back().text, QStringLiteral("Configuration Saved"));
            }
            expectSame(gf::Read(readFile(path), m), s, m, e == Ends::Bands ? 0.002 : 0);
            expectLoadGives(m, path, other, words);
        }
}

TEST(TessaroValues, EveryGoldenUnitSavesAFileThatGivesAnotherUnitItsWords) {
    // A unit holding a golden file's words (every field its own value), read
    // by a panel and saved; the file loaded into a fresh unit gives it
    // exactly those words.
    int k = 0;
    for (const FileCase& c : everyFile()) {
        const gf::Model& m = *c.model;
        SCOPED_TRACE(testing::Message() << m.name << " " << c.variant);
        const std::vector<gf::Word> words = gf::Words(gf::Read(gf::Bytes(m, c.variant), m), m);
        const std::string ip = address(52, k), other = address(53, k);
        ++k;
        gf::Seed(unitAt(m, ip), m, words);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/unit.dcf");
        {
            Panel p(m, ip);
            const auto rs = save(m, *p, path);
            ASSERT_FALSE(rs.empty());
            EXPECT_EQ(rs.back().text, QStringLiteral("Configuration Saved"));
        }
        expectLoadGives(m, path, other, words);
    }
}

TEST(TessaroValues, EveryKnobAndFaderShowsWholeInsideItsBox) {
    // Each knob and fader of both panels, on its page, lies wholly inside
    // the box that holds it: no face is cut by its box's border.
    int k = 0;
    for (const gf::Model* mp : {&gf::T42(), &gf::Rev2()}) {
        const gf::Model& m = *mp;
        SCOPED_TRACE(m.name);
        const std::string ip = address(54, k++);
        unitAt(m, ip);
        Panel p(m, ip);
        std::vector<QWidget*> controls;
        for (QWidget* w : p->findChildren<QWidget*>())
            if (qobject_cast<TLabeledKnob*>(w) || qobject_cast<TControlKnob*>(w) || qobject_cast<TFader*>(w))
                controls.push_back(w);
        ASSERT_GT(controls.size(), 50u);
        for (QWidget* w : controls) {
            user::reach(w);
            QGroupBox* box = nullptr;
            for (QWidget* a = w->parentWidget(); a && !box; a = a->parentWidget())
                box = qobject_cast<QGroupBox*>(a);
            if (!box)
                continue;
            const QRect inBox(w->mapTo(box, QPoint(0, 0)), w->size());
            EXPECT_TRUE(box->contentsRect().contains(inBox))
                << w->objectName().toStdString() << " at " << inBox.x() << "," << inBox.y() << " " << inBox.width()
                << "x" << inBox.height() << " in " << box->title().toStdString() << " "
                << box->contentsRect().width() << "x" << box->contentsRect().height();
        }
    }
}
