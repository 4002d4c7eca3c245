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
#include "TControlButton.h"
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
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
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

TEST(TessaroValues, AnEndTypedOrDraggedOverAUnitValuePastItIsSent) {
    // The unit holds a value past a control's end: input 1's high pass at
    // 500 Hz (the knob ends at 300), input 2's gain at +15 dB (the fader
    // ends at +12), a crosspoint at +6 dB (the knob ends at 0) and output
    // 2's band 2 at 22 kHz (the knob ends at 20 kHz). A press, Enter on the
    // box as given and a drag back to its press enter nothing and send
    // nothing. The end typed, a drag on against the end and a value typed
    // beyond it each send one SET with the end's words (as the coefficient
    // library makes them), after which the note no longer names the part
    // and Save writes the file.
    struct Entry {
        const char* what;
        std::function<void(QWidget*)> act;
    };
    auto knob = [](QWidget* w) { return static_cast<TLabeledKnob*>(w); };
    auto fader = [](QWidget* w) { return static_cast<TFader*>(w); };
    struct Control {
        const char* what;
        QString section;                                            // as the note names it
        std::function<void(const gf::Model&, cnsim::Unit&)> past;   // the unit's value past the end
        QWidget* (*control)(TTessaroPanel&);
        std::vector<Entry> none, entries;
        // The SET an entry sends: identifiers and the end's words.
        std::function<std::vector<std::pair<std::string, int64_t>>(const gf::Model&)> set;
    };
    auto w = [](double coefficient) { return static_cast<int64_t>(*cruncher::toWord(coefficient)); };
    const QString hp = QStringLiteral("Input Processing/Analog 1/High Pass"), hpSettings = hp + QStringLiteral(" Settings");
    auto band22 = [](const gf::Model& m) { return m.outputBlock(1) + QStringLiteral("/Parametric 2"); };
    const std::vector<Control> controls = {
        {"a knob", QStringLiteral("Analog input 1"),
         [&](const gf::Model& m, cnsim::Unit& u) {
             const char* params[] = {"a_1", "b_1", "c_1", "k"};
             for (int k = 0; k < 4; ++k)
                 u.setValue(oid(m, hp, QString::fromLatin1(params[k])),
                            cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_HP_LP_Filter(2 * k, 2, 2, 500.0, 0.0, 0))));
             u.setValue(oid(m, hpSettings, QStringLiteral("user_int_1")), cnsim::Value::makeInt(0));
             u.setValue(oid(m, hpSettings, QStringLiteral("user_int_2")), cnsim::Value::makeInt(500));
         },
         [](TTessaroPanel& p) -> QWidget* { return p.clk_InHighPassFreq[0]; },
         {{"a press", [](QWidget* k) { user::pressFace(k); }},
          {"Enter on the box as given", [knob](QWidget* k) { user::enter(knob(k)->ValueBox()); }},
          {"a drag back to its press", [](QWidget* k) { user::dragFaceBack(k, -15); }}},
         {{"the end typed", [knob](QWidget* k) { user::type(knob(k), QStringLiteral("300")); }},
          {"a drag on against the end", [](QWidget* k) { user::dragFace(k, -12); }},
          {"a value typed beyond the end", [knob](QWidget* k) { user::type(knob(k), QStringLiteral("400")); }}},
         [&](const gf::Model& m) {
             std::vector<std::pair<std::string, int64_t>> v;
             const char* params[] = {"a_1", "b_1", "c_1", "k"};
             for (int k = 0; k < 4; ++k)
                 v.push_back({oid(m, hp, QString::fromLatin1(params[k])), w(CRUNCHER_HP_LP_Filter(2 * k, 2, 2, 300.0, 0.0, 0))});
             v.push_back({oid(m, hpSettings, QStringLiteral("user_int_1")), 0});
             v.push_back({oid(m, hpSettings, QStringLiteral("user_int_2")), 300});
             return v;
         }},
        {"a fader", QStringLiteral("Analog input 2"),
         [&](const gf::Model& m, cnsim::Unit& u) {
             u.setValue(oid(m, QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_2")),
                        cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_Gain(15.0))));
         },
         [](TTessaroPanel& p) -> QWidget* { return p.fdr_InGain[1]; },
         {{"a press on the handle", [fader](QWidget* f) { user::dragHandle(fader(f), 0); }},
          {"Enter on the box as given", [fader](QWidget* f) { user::enter(fader(f)->ValueBox()); }},
          {"a drag back to its press", [fader](QWidget* f) { user::dragHandleBack(fader(f), 15); }}},
         {{"the end typed", [fader](QWidget* f) { user::type(fader(f), QStringLiteral("12")); }},
          {"a drag on against the end", [fader](QWidget* f) { user::dragHandle(fader(f), -12); }},
          {"a value typed beyond the end", [fader](QWidget* f) { user::type(fader(f), QStringLiteral("20")); }}},
         [&](const gf::Model& m) {
             return std::vector<std::pair<std::string, int64_t>>{
                 {oid(m, QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_2")), w(CRUNCHER_Gain(12.0))}};
         }},
        {"a crosspoint", QStringLiteral("Mixer"),
         [&](const gf::Model& m, cnsim::Unit& u) {
             u.setValue(oid(m, m.mixer, QStringLiteral("input_2_output_1_send")),
                        cnsim::Value::makeInt(static_cast<int32_t>(536870912.0 * std::pow(10.0, 0.3))));
         },
         [](TTessaroPanel& p) -> QWidget* { return p.ck_Crosspoint[1][0]; },
         {{"a press", [](QWidget* k) { user::pressFace(k); }},
          {"a drag back to its press", [](QWidget* k) { user::dragFaceBack(k, 15); }}},
         {{"a drag on against the end", [](QWidget* k) { user::dragFace(k, -12); }},
          {"a longer drag on against the end", [](QWidget* k) { user::dragFace(k, -40); }}},
         [&](const gf::Model& m) {
             return std::vector<std::pair<std::string, int64_t>>{
                 {oid(m, m.mixer, QStringLiteral("input_2_output_1_send")), 536870912}};
         }},
        {"a band", QString(),
         [&](const gf::Model& m, cnsim::Unit& u) {
             u.setValue(oid(m, band22(m), QStringLiteral("g")), cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_ParaEQ(2, 0, 2.0, 0))));
             u.setValue(oid(m, band22(m), QStringLiteral("b")), cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_ParaEQ(1, 22000, 0, 0))));
             u.setValue(oid(m, band22(m), QStringLiteral("a")),
                        cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_ParaEQ(0, 22000, 2.0, 1.5))));
         },
         [](TTessaroPanel& p) -> QWidget* { return p.clk_OutParaFreq[1][1]; },
         {{"a press", [](QWidget* k) { user::pressFace(k); }},
          {"Enter on the box as given", [knob](QWidget* k) { user::enter(knob(k)->ValueBox()); }},
          {"a drag back to its press", [](QWidget* k) { user::dragFaceBack(k, -15); }}},
         {{"the end typed", [knob](QWidget* k) { user::type(knob(k), QStringLiteral("20k")); }},
          {"a drag on against the end", [](QWidget* k) { user::dragFace(k, -12); }},
          {"a value typed beyond the end", [knob](QWidget* k) { user::type(knob(k), QStringLiteral("25000")); }}},
         [&](const gf::Model& m) {
             // The gain and bandwidth the unit holds, with the end's frequency.
             return std::vector<std::pair<std::string, int64_t>>{
                 {oid(m, band22(m), QStringLiteral("a")), w(CRUNCHER_ParaEQ(0, 20000, 2.0, 1.5))},
                 {oid(m, band22(m), QStringLiteral("b")), w(CRUNCHER_ParaEQ(1, 20000, 0, 0))}};
         }},
    };
    int k = 0;
    for (const gf::Model* mp : {&gf::T42(), &gf::Rev2()}) {
        const gf::Model& m = *mp;
        const std::string ip = address(55, k++);
        cnsim::Unit& u = unitAt(m, ip);
        Panel p(m, ip);
        QTemporaryDir dir;
        for (const Control& c : controls) {
            const QString section = c.section.isEmpty() ? (m.rev2 ? QStringLiteral("Zone 2") : QStringLiteral("Output 2"))
                                                        : c.section;
            const QString named = section + QStringLiteral(" outside a control's range");
            QWidget* control = c.control(*p);
            for (const Entry& e : c.entries) {
                SCOPED_TRACE(testing::Message() << m.name << " " << c.what << ": " << e.what);
                c.past(m, u);
                p->GetCurrentSettings();
                ASSERT_EQ(p->ReadBack().Note(), named);
                env().agent().clearJournal();
                for (const Entry& n : c.none) {
                    SCOPED_TRACE(n.what);
                    n.act(control);
                    EXPECT_TRUE(env().journal(ip, 0xA3).empty());
                    EXPECT_EQ(p->ReadBack().Note(), named);
                }
                e.act(control);
                EXPECT_EQ(theSet(ip), c.set(m));
                EXPECT_EQ(p->ReadBack().Note(), QString());
                const QString path = dir.path() + QStringLiteral("/end.dcf");
                QFile::remove(path);
                const auto rs = save(m, *p, path);
                ASSERT_FALSE(rs.empty());
                EXPECT_EQ(rs.back().text, QStringLiteral("Configuration Saved"));
                EXPECT_EQ(readFile(path).size(), m.size());
            }
        }
    }
}

TEST(TessaroValues, ATypedTextBetweenDisplayStepsSendsTheWordItMakes) {
    // The unit holds a value the box shows rounded: a band at 1000.4 Hz
    // ("1.00kHz"), a high pass at 80.93 Hz, an output at -7.12345 dB. Enter
    // on the box as given sends nothing; a text typed anew sends the word
    // that text makes, also where it reads as the box did.
    struct Case {
        const char* what;
        std::function<void(const gf::Model&, cnsim::Unit&)> unit;
        TAlignedEdit* (*box)(TTessaroPanel&);
        const char* shows;   // the box, rounded
        const char* typed;
        std::function<std::vector<std::pair<std::string, int64_t>>(const gf::Model&)> set;
    };
    auto w = [](double coefficient) { return static_cast<int64_t>(*cruncher::toWord(coefficient)); };
    auto band = [](const gf::Model& m) { return m.outputBlock(0) + QStringLiteral("/Parametric 1"); };
    auto bandAt = [band](double hz) {
        return [band, hz](const gf::Model& m, cnsim::Unit& u) {
            u.setValue(oid(m, band(m), QStringLiteral("g")), cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_ParaEQ(2, 0, 0.0, 0))));
            u.setValue(oid(m, band(m), QStringLiteral("b")), cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_ParaEQ(1, hz, 0, 0))));
            u.setValue(oid(m, band(m), QStringLiteral("a")), cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_ParaEQ(0, hz, 0.0, 1.0))));
        };
    };
    auto bandSet = [band, w](double hz) {
        return [band, w, hz](const gf::Model& m) {
            return std::vector<std::pair<std::string, int64_t>>{{oid(m, band(m), QStringLiteral("a")), w(CRUNCHER_ParaEQ(0, hz, 0.0, 1.0))},
                                                                {oid(m, band(m), QStringLiteral("b")), w(CRUNCHER_ParaEQ(1, hz, 0, 0))}};
        };
    };
    const QString hp = QStringLiteral("Input Processing/Analog 2/High Pass"), hpSettings = hp + QStringLiteral(" Settings");
    const char* filter[] = {"a_1", "b_1", "c_1", "k"};
    const Case cases[] = {
        {"a frequency typed as a whole number", bandAt(1000.4),
         [](TTessaroPanel& p) { return p.clk_OutParaFreq[0][0]->ValueBox(); }, "1.00kHz", "1000", bandSet(1000)},
        {"a frequency typed as the box reads", bandAt(1000.4),
         [](TTessaroPanel& p) { return p.clk_OutParaFreq[0][0]->ValueBox(); }, "1.00kHz", "1.00k", bandSet(1000)},
        {"a high pass typed to a tenth",
         [&](const gf::Model& m, cnsim::Unit& u) {
             for (int k = 0; k < 4; ++k)
                 u.setValue(oid(m, hp, QString::fromLatin1(filter[k])),
                            cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_HP_LP_Filter(2 * k, 2, 2, 80.93, 0.0, 0))));
             u.setValue(oid(m, hpSettings, QStringLiteral("user_int_1")), cnsim::Value::makeInt(0));
             u.setValue(oid(m, hpSettings, QStringLiteral("user_int_2")), cnsim::Value::makeInt(80));
         },
         [](TTessaroPanel& p) { return p.clk_InHighPassFreq[1]->ValueBox(); }, "80.9Hz", "80.9",
         [&](const gf::Model& m) {
             std::vector<std::pair<std::string, int64_t>> v;
             for (int k = 0; k < 4; ++k)
                 v.push_back({oid(m, hp, QString::fromLatin1(filter[k])), w(CRUNCHER_HP_LP_Filter(2 * k, 2, 2, 80.9, 0.0, 0))});
             v.push_back({oid(m, hpSettings, QStringLiteral("user_int_1")), 0});
             v.push_back({oid(m, hpSettings, QStringLiteral("user_int_2")), 80});
             return v;
         }},
        {"a gain typed whole",
         [](const gf::Model& m, cnsim::Unit& u) {
             u.setValue(oid(m, m.outputBlock(0) + QStringLiteral("/Gain"), QStringLiteral("g")),
                        cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_Gain(-7.12345))));
         },
         [](TTessaroPanel& p) { return p.fdr_OutGain[0]->ValueBox(); }, "-7dB", "-7",
         [w](const gf::Model& m) {
             return std::vector<std::pair<std::string, int64_t>>{
                 {oid(m, m.outputBlock(0) + QStringLiteral("/Gain"), QStringLiteral("g")), w(CRUNCHER_Gain(-7.0))}};
         }},
    };
    int k = 0;
    for (const gf::Model* mp : {&gf::T42(), &gf::Rev2()}) {
        const gf::Model& m = *mp;
        const std::string ip = address(60, k++);
        cnsim::Unit& u = unitAt(m, ip);
        Panel p(m, ip);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << m.name << " " << c.what);
            c.unit(m, u);
            p->GetCurrentSettings();
            ASSERT_EQ(p->ReadBack().Note(), QString());
            EXPECT_EQ(c.box(*p)->text(), QString::fromLatin1(c.shows));
            env().agent().clearJournal();
            user::enter(c.box(*p));
            EXPECT_TRUE(env().journal(ip, 0xA3).empty());
            user::type(c.box(*p), QString::fromLatin1(c.typed));
            EXPECT_EQ(theSet(ip), c.set(m));
        }
    }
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
         [](TTessaroPanel& p) { user::type(p.fdr_InGain[1], QStringLiteral("-6")); },
         [](TTessaroPanel& p) { EXPECT_NEAR(p.fdr_InGain[1]->GetFaderPosition(), -27.0, 0.01); },
         [](TTessaroPanel& p) -> QWidget* { return p.fdr_InGain[1]; }},
        {"a high-pass knob", &gf::T42(), hp3, QStringLiteral("user_int_2"),
         [](TTessaroPanel& p) { user::type(p.clk_InHighPassFreq[2], QStringLiteral("250")); },
         [](TTessaroPanel& p) { EXPECT_DOUBLE_EQ(p.clk_InHighPassFreq[2]->GetKnobPosition(), 87.0); },
         [](TTessaroPanel& p) -> QWidget* { return p.clk_InHighPassFreq[2]; }},
        {"a mute box", &gf::T42(), QStringLiteral("Output 1 Control Register"), QStringLiteral("user_int_1"),
         [](TTessaroPanel& p) { user::click(static_cast<Tfrm_TessaroCtl&>(p).cb_CNOut[0][2]); },
         [](TTessaroPanel& p) { EXPECT_TRUE(static_cast<Tfrm_TessaroCtl&>(p).cb_CNOut[0][2]->isChecked()); },
         [](TTessaroPanel& p) -> QWidget* { return static_cast<Tfrm_TessaroCtl&>(p).cb_CNOut[0][2]; }},
        {"a crosspoint knob", &gf::T42(), QStringLiteral("9x6 Mixer"), QStringLiteral("input_1_output_1_send"),
         [](TTessaroPanel& p) { user::dragFace(p.ck_Crosspoint[0][0], -20); },
         [](TTessaroPanel& p) { EXPECT_NEAR(p.ck_Crosspoint[0][0]->GetKnobPosition(), -20.0, 1e-3); },
         [](TTessaroPanel& p) -> QWidget* { return p.ck_Crosspoint[0][0]; }},
        {"a source list", &gf::Rev2(), QStringLiteral("Source Select/Output 2/Source Router 2"),
         QStringLiteral("output_select_1"),
         [](TTessaroPanel& p) { user::choose(static_cast<Tfrm_TessaroRev2Ctl&>(p).cb_OutSrcSel[1], 9); },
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

namespace {

// The analog control words a unit holds before a load: none the file's, the
// Rev 2's logic functions each on one input.
std::array<int32_t, 4> analogBefore(const gf::Settings& file, const gf::Model& m) {
    std::array<int32_t, 4> w{};
    for (int i = 0; i < 4; ++i) {
        // A mic gain and phantom power of its own (bits 0-2).
        const int32_t low = (gf::InputControlWord(file, i, m.rev2) + 2 + i) % 6;
        w[i] = low | (m.rev2 ? ((11 + 2 * i) << 16) | ((12 + 2 * i) << 24) : 0);
        EXPECT_NE(w[i], gf::InputControlWord(file, i, m.rev2)) << "input " << i + 1;
    }
    return w;
}

std::string analogOid(const gf::Model& m, int input) {
    return oid(m, QStringLiteral("Input %1 Control Register").arg(input), QStringLiteral("user_int_1"));
}

// The analog controls show the words W (mic gain, phantom power and, on
// the Rev 2, the logic functions).
void expectAnalogShows(TTessaroPanel& p, const std::array<int64_t, 4>& w) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "analog input " << i + 1);
        const int mic = w[i] & 6;
        EXPECT_EQ(p.rg_MicGain[i]->ItemIndex(), mic == 4 ? 0 : mic == 2 ? 1 : 2);
        EXPECT_EQ(p.rg_Pwr[i]->ItemIndex(), w[i] & 1);
        if (auto* r = dynamic_cast<Tfrm_TessaroRev2Ctl*>(&p)) {
            EXPECT_EQ(r->cb_Input[2 * i]->currentIndex(), (w[i] >> 16) & 63);
            EXPECT_EQ(r->cb_Input[2 * i + 1]->currentIndex(), (w[i] >> 24) & 63);
        }
    }
}

}  // namespace

TEST(TessaroValues, ALoadCountsAPartOnlyOnceTheUnitTookIt) {
    // The first part the unit does not take ends the load; the parts after
    // it are neither shown nor sent, and the box names what was loaded and
    // what was not. A part the unit refused whole (its one SET, or the first
    // of several) left the unit as it was: its controls show the unit's
    // values again, still read. A part it never answered, or took in part
    // (the Analog I/O part's six SETs refused at the third, after the unit
    // took the first two), is unread (disabled, named, refused by Save
    // before any file dialog) until the unit answers, when it is read again
    // by itself and shows what the unit holds.
    enum How { Drop, ReadOnly, FailAll };
    struct Case {
        const char* what;
        const gf::Model* model;
        QString block, param;
        How how;
        bool readAgain;   // else put back
        QString box;
        int sets;   // SET requests the load sent (each retry of one counted)
    };
    const QString analogBox = QStringLiteral("Load Error: Cannot load Arm Control data\n\nLoaded: Analog input 1-4, "
                                             "CobraNet input 1-4, %1\nNot loaded: Analog I/O, Mixer");
    const QString reg1 = QStringLiteral("Input 1 Control Register"), reg3 = QStringLiteral("Input 3 Control Register");
    const QString user = QStringLiteral("user_int_1");
    const Case cases[] = {
        {"output 1 unanswered", &gf::T42(), QStringLiteral("CH1 Output Processing/Gain"), QStringLiteral("g"), Drop,
         true,
         QStringLiteral("Load Error: Cannot load Local Output Channel data\n\nLoaded: Analog input 1-4, CobraNet "
                        "input 1-4\nNot loaded: Output 1-2, Analog I/O, Mixer"),
         8 + 3},
        {"the analog I/O refused at its first SET", &gf::T42(), reg1, user, ReadOnly, false,
         analogBox.arg(QStringLiteral("Output 1-2")), 8 + 2 + 1},
        {"the analog I/O refused at its third SET", &gf::T42(), reg3, user, ReadOnly, true,
         analogBox.arg(QStringLiteral("Output 1-2")), 8 + 2 + 3},
        {"the Rev 2 analog I/O refused at its first SET", &gf::Rev2(), reg1, user, ReadOnly, false,
         analogBox.arg(QStringLiteral("Zone 1-4")), 8 + 4 + 1},
        {"the Rev 2 analog I/O refused at its third SET", &gf::Rev2(), reg3, user, ReadOnly, true,
         analogBox.arg(QStringLiteral("Zone 1-4")), 8 + 4 + 3},
        {"every SET refused", &gf::T42(), {}, {}, FailAll, false,
         QStringLiteral("Load Error: Cannot load Local Input Channel data\n\nLoaded: none\nNot loaded: Analog input "
                        "1-4, CobraNet input 1-4, Output 1-2, Analog I/O, Mixer"),
         1},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gf::Model& m = *c.model;
        const gf::Settings s = gf::Read(gf::Bytes(m, "unit"), m);
        const std::string ip = address(44, k++);
        cnsim::Unit& u = unitAt(m, ip);
        // The unit's values, none the file's.
        u.setValue(oid(m, QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_1")),
                   cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_Gain(-31.5))));
        const std::string outGain = oid(m, m.outputBlock(0) + QStringLiteral("/Gain"), QStringLiteral("g"));
        u.setValue(outGain, cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_Gain(-23.25))));
        const std::array<int32_t, 4> analog = analogBefore(s, m);
        for (int i = 0; i < 4; ++i)
            u.setValue(analogOid(m, i + 1), cnsim::Value::makeInt(analog[i]));
        const std::string target = c.how == FailAll ? std::string() : oid(m, c.block, c.param);
        const int32_t before = target.empty() ? 0 : static_cast<int32_t>(u.value(target)->integer);
        Panel p(m, ip);
        const double crosspoint = p->ck_Crosspoint[0][0]->GetKnobPosition();
        const double lastOutput = p->fdr_OutGain[m.zones - 1]->GetFaderPosition();
        auto paused = p->PauseThreads();
        if (c.how == Drop)
            u.dropRequestsNaming(target, true);
        else if (c.how == ReadOnly)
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
        // What the unit took of the analog words: the first two, or none.
        const bool analogPart = c.block.endsWith(QStringLiteral("Control Register"));
        std::array<int64_t, 4> unitAnalog;
        for (int i = 0; i < 4; ++i) {
            unitAnalog[i] = u.value(analogOid(m, i + 1))->integer;
            const bool taken = c.readAgain && analogPart && i < 2;
            EXPECT_EQ(unitAnalog[i], taken ? gf::InputControlWord(s, i, m.rev2) : analog[i]) << "input " << i + 1;
        }
        // The parts loaded are the unit's and usable; a part after the
        // failure shows what it showed.
        if (c.how != FailAll) {
            EXPECT_TRUE(p->fdr_InGain[7]->isEnabled());
            EXPECT_DOUBLE_EQ(p->fdr_InGain[7]->GetFaderPosition(), s.in[7].gain);
        }
        if (c.how == Drop) {
            EXPECT_DOUBLE_EQ(p->fdr_OutGain[m.zones - 1]->GetFaderPosition(), lastOutput);
        }
        EXPECT_DOUBLE_EQ(p->ck_Crosspoint[0][0]->GetKnobPosition(), crosspoint);   // not the file's
        QWidget* control = c.how == Drop ? static_cast<QWidget*>(p->fdr_OutGain[0]) : p->rg_MicGain[0];
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/x.dcf");
        if (!c.readAgain) {
            // Refused whole: the part shows the unit's values again, read.
            EXPECT_TRUE(control->isEnabled());
            expectAnalogShows(*p, unitAnalog);
            EXPECT_EQ(p->StatusPanel2->Text(), QString());
            paused.Resume();
            const auto rs = save(m, *p, path);
            ASSERT_FALSE(rs.empty());
            EXPECT_EQ(rs.back().text, QStringLiteral("Configuration Saved"));
            const gf::Settings saved = gf::Read(readFile(path), m);
            EXPECT_DOUBLE_EQ(saved.in[0].gain, c.how == FailAll ? -31.5 : s.in[0].gain);
            EXPECT_EQ(gf::InputControlWord(saved, 0, m.rev2), analog[0]);   // the unit's, not the file's
            continue;
        }
        // Not known what the unit holds: unread and named, and Save refuses
        // it before any file dialog.
        EXPECT_FALSE(control->isEnabled());
        const QString part = c.how == Drop ? QStringLiteral("Output 1") : QStringLiteral("Analog I/O");
        EXPECT_EQ(p->ReadBack().Note(), part + QStringLiteral(" not read from the unit: reading again when it answers"));
        {
            const auto rs = save(m, *p, path);
            EXPECT_EQ(rs.size(), 1u);
            if (!rs.empty()) {
                EXPECT_EQ(rs[0].text, (c.how == Drop ? QStringLiteral("Save Error: Could not write Local Output Channel data")
                                                     : QStringLiteral("Save Error: Could not write Arm Control data")) +
                                          QStringLiteral("\n\nnot read from the unit"));
            }
        }
        // The unit answers: read again, with no reopen and no load; the
        // controls show what it holds.
        Dialogs::Recorder quiet;
        u.dropRequestsNaming(target, false);
        paused.Resume();
        EXPECT_TRUE(waitUntil([&] { return control->isEnabled(); }, std::chrono::seconds(5)));
        if (c.how == Drop) {
            EXPECT_NEAR(p->fdr_OutGain[0]->GetFaderPosition(), -23.25, 1e-9);
        }
        expectAnalogShows(*p, unitAnalog);
        EXPECT_EQ(p->ReadBack().Note(), QString());
        EXPECT_TRUE(quiet.Requests().empty());
        if (analogPart) {
            const auto rs = save(m, *p, path);
            ASSERT_FALSE(rs.empty());
            EXPECT_EQ(rs.back().text, QStringLiteral("Configuration Saved"));
            const gf::Settings saved = gf::Read(readFile(path), m);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(gf::InputControlWord(saved, i, m.rev2), unitAnalog[i]) << "input " << i + 1;
        }
    }
}

namespace {

// Input 1's automixer meter reads its reduction by "Dir": its label shows
// no attenuation at the second hand-over of the meters from now (the first
// may have been computed before).
void expectMeterShowsDirect(TTessaroPanel& p) {
    QLabel* label = p.lbl_InReduction[0];
    for (int k = 0; k < 2; ++k) {
        label->setText(QStringLiteral("?"));
        EXPECT_TRUE(waitUntil([&] { return label->text() != QStringLiteral("?"); }, std::chrono::seconds(3)));
    }
    EXPECT_EQ(label->text(), QStringLiteral("0"));
}

}  // namespace

TEST(TessaroValues, AfterAFailedLoadThePanelAndSaveHoldWhatTheUnitHolds) {
    // Every part of a load refused, then left unanswered, in turn: an input
    // strip, an output, the Analog I/O part at its first, third and sixth
    // word, the mixer. The unit holds a golden file's words, the file loaded
    // another's. Once nothing waits to be read again, every control shows,
    // and a save writes, what the unit holds: no part's words are left made
    // from values the panel shows but the unit does not hold.
    struct Part {
        const char* what;
        QString block, param;
    };
    auto parts = [](const gf::Model& m) {
        const QString reg = QStringLiteral("Input %1 Control Register"), user = QStringLiteral("user_int_1");
        return std::vector<Part>{
            {"analog input 1", QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_1")},
            {"CobraNet input 4", QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_8")},
            {"output 1", m.outputBlock(0) + QStringLiteral("/Gain"), QStringLiteral("g")},
            {"the last output", m.outputBlock(m.zones - 1) + QStringLiteral("/Gain"), QStringLiteral("g")},
            {"analog I/O word 1", reg.arg(1), user},
            {"analog I/O word 3", reg.arg(3), user},
            {"analog I/O word 6", QStringLiteral("Output 2 Control Register"), user},
            {"mixer", m.mixer, QStringLiteral("input_9_output_1_send")},
        };
    };
    int k = 0;
    for (const gf::Model* mp : {&gf::T42(), &gf::Rev2()}) {
        const gf::Model& m = *mp;
        const std::vector<gf::Word> held = gf::Words(gf::Read(gf::Bytes(m, "bits1"), m), m);
        for (const Part& part : parts(m))
            for (bool refused : {true, false}) {
                SCOPED_TRACE(testing::Message() << m.name << ", " << part.what << (refused ? " refused" : " unanswered"));
                const std::string ip = address(66, k++);
                cnsim::Unit& u = unitAt(m, ip);
                gf::Seed(u, m, held);
                const std::string target = oid(m, part.block, part.param);
                ASSERT_FALSE(target.empty());
                Panel p(m, ip);
                Dialogs::Recorder quiet;
                if (refused)
                    u.addObject(target, *u.value(target), cnsim::Access::ReadOnly);
                else
                    u.dropRequestsNaming(target, true);
                EXPECT_FALSE(warnings(load(*p, gf::Path(m, "unit"))).isEmpty());
                u.dropRequestsNaming(target, false);
                EXPECT_TRUE(waitUntil([&] { return p->ReadBack().Note().isEmpty(); }, std::chrono::seconds(5)))
                    << p->ReadBack().Note().toStdString();
                QTemporaryDir dir;
                const QString path = dir.path() + QStringLiteral("/after.dcf");
                const auto rs = save(m, *p, path);
                ASSERT_FALSE(rs.empty());
                ASSERT_EQ(rs.back().text, QStringLiteral("Configuration Saved"));
                const gf::Settings saved = gf::Read(readFile(path), m);
                gf::ExpectHolds(u, m, gf::Words(saved, m));
                gf::ExpectShows(*p, m, saved, gf::kDecoded);
            }
    }
}

TEST(TessaroValues, WhatFollowsAPartPutBackFollowsTheUnitsValuesAgain) {
    // A load part the unit refused whole shows the unit's values again, and
    // what the panel derives from them follows: input 1's automixer meter
    // reads its reduction by the unit's "Dir" again, not the file's "Auto"
    // (an automixer in "Dir" shows no attenuation, "0"), and the Rev 2's
    // secondary ducker list is usable again under the unit's primary, or
    // not under its "None".
    struct Case {
        const char* what;
        const gf::Model* model;
        int zonePrimary, zoneSecondary;   // the unit's zone 1 (Rev 2), else -1
        int filePrimary, fileSecondary;   // the file's zone 1
    } cases[] = {{"4/2 input 1", &gf::T42(), -1, -1, 0, 0},
                 {"Rev 2 input 1", &gf::Rev2(), -1, -1, 0, 0},
                 {"Rev 2 zone 1 under a primary", &gf::Rev2(), 1, 2, 0, 0},
                 {"Rev 2 zone 1 under none", &gf::Rev2(), 0, 0, 3, 4}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gf::Model& m = *c.model;
        const std::string ip = address(56, k++);
        cnsim::Unit& u = unitAt(m, ip);
        const bool zone = c.zonePrimary >= 0;
        QByteArray file = gf::Bytes(m, "unit");
        auto put32 = [&file](int at, int32_t v) {
            for (int b = 0; b < 4; ++b)
                file[at + b] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * b)) & 0xFF);
        };
        put32(45 + 24, 0);   // input 1 "Auto"
        std::string refused;
        if (zone) {
            const QString router = QStringLiteral("8x8 Router");
            u.setValue(oid(m, router, QStringLiteral("output_select_5")), cnsim::Value::makeInt(c.zonePrimary));
            u.setValue(oid(m, router, QStringLiteral("output_select_1")), cnsim::Value::makeInt(c.zoneSecondary));
            put32(m.outputs() + 112, c.filePrimary);
            put32(m.outputs() + 116, c.fileSecondary);
            refused = oid(m, m.outputBlock(0) + QStringLiteral("/Gain"), QStringLiteral("g"));
        } else {
            u.setValue(oid(m, QStringLiteral("Input Processing/Analog 1/AutoMix/2 CH Automixer"),
                           QStringLiteral("dsp_bypass")),
                       cnsim::Value::makeInt(1));   // "Dir"
            refused = oid(m, QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_1"));
        }
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/part.dcf");
        writeFile(path, file);
        Panel p(m, ip);
        u.addObject(refused, *u.value(refused), cnsim::Access::ReadOnly);
        EXPECT_FALSE(warnings(load(*p, path)).isEmpty());
        if (zone) {
            auto& r = static_cast<Tfrm_TessaroRev2Ctl&>(*p);
            EXPECT_EQ(r.cmb_OutDuckerPrimary[0]->currentIndex(), c.zonePrimary);
            EXPECT_EQ(r.cmb_OutDuckerSecondary[0]->currentIndex(), c.zoneSecondary);
            EXPECT_EQ(r.cmb_OutDuckerSecondary[0]->isEnabled(), c.zonePrimary != 0);
            continue;
        }
        EXPECT_EQ(p->rg_AutoMixerMode[0]->ItemIndex(), 1);
        expectMeterShowsDirect(*p);
    }
}

TEST(TessaroValues, AnAutomixerClickTheUnitRefusedLeavesTheMeterOnTheUnitsItem) {
    // Input 1's automixer is "Dir" on the unit, which refuses a write of it:
    // a click on "Auto" shows "Dir" again, and the meter reads by "Dir".
    int k = 0;
    for (const gf::Model* mp : {&gf::T42(), &gf::Rev2()}) {
        const gf::Model& m = *mp;
        SCOPED_TRACE(m.name);
        const std::string ip = address(61, k++);
        cnsim::Unit& u = unitAt(m, ip);
        const std::string mode =
            oid(m, QStringLiteral("Input Processing/Analog 1/AutoMix/2 CH Automixer"), QStringLiteral("dsp_bypass"));
        u.setValue(mode, cnsim::Value::makeInt(1));
        Panel p(m, ip);
        u.addObject(mode, *u.value(mode), cnsim::Access::ReadOnly);
        env().agent().clearJournal();
        user::clickItem(p->rg_AutoMixerMode[0], 0);
        EXPECT_EQ(env().journal(ip, 0xA3).size(), 1u);
        EXPECT_EQ(p->rg_AutoMixerMode[0]->ItemIndex(), 1);
        expectMeterShowsDirect(*p);
    }
}

TEST(TessaroValues, ALogicListChangeSendsTheWordsThatCarryNothingUnknown) {
    // Rev 2. A mic gain click on input 2 went unanswered: input 2's word
    // (its mic gain, phantom power and logic inputs 3 and 4) is unknown and
    // waits to be read again. Logic input 7 chosen meanwhile: the words
    // that carry nothing unknown go (inputs 1, 3 and 4), the unit takes
    // input 7's function, the list keeps it, and panel 2 names what waits
    // rather than a failure; input 2's word is not sent. Once the unit
    // answers, input 2 is read again.
    const gf::Model& m = gf::Rev2();
    const std::string ip = "127.0.57.10";
    cnsim::Unit& u = unitAt(m, ip);
    u.setValue(analogOid(m, 2), cnsim::Value::makeInt(2 | (3 << 16) | (4 << 24)));
    u.setValue(analogOid(m, 4), cnsim::Value::makeInt(6 << 16));   // input 7: function 6
    Panel p(m, ip);
    auto& r = static_cast<Tfrm_TessaroRev2Ctl&>(*p);
    u.dropRequestsNaming(analogOid(m, 2), true);
    user::clickItem(p->rg_MicGain[1], 0);
    ASSERT_FALSE(r.cb_Input[2]->isEnabled());
    env().agent().clearJournal();
    user::choose(r.cb_Input[6], 9);
    std::vector<std::string> sent;
    for (auto& e : env().journal(ip, 0xA3))
        sent.push_back(e.varbinds[0].first);
    EXPECT_EQ(sent, (std::vector<std::string>{analogOid(m, 1), analogOid(m, 3), analogOid(m, 4)}));
    EXPECT_EQ(u.value(analogOid(m, 4))->integer, 9 << 16);
    EXPECT_EQ(r.cb_Input[6]->currentIndex(), 9);
    EXPECT_TRUE(r.cb_Input[6]->isEnabled());
    const QString waits = QStringLiteral("Analog I/O (input 2 mic gain, input 2 phantom power, logic input 3, logic input "
                                         "4) not read from the unit: reading again when it answers");
    EXPECT_EQ(p->ReadBack().Note(), waits);
    EXPECT_EQ(p->StatusPanel2->toolTip(), waits);
    EXPECT_NE(p->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
    EXPECT_TRUE(p->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/tessaro_rev2_logic_waits.png")));
    // The unit answers: input 2 read again, input 7 as the unit took it.
    u.dropRequestsNaming(analogOid(m, 2), false);
    EXPECT_TRUE(waitUntil([&] { return r.cb_Input[2]->isEnabled(); }, std::chrono::seconds(5)));
    EXPECT_EQ(r.cb_Input[2]->currentIndex(), 3);
    EXPECT_EQ(p->rg_MicGain[1]->ItemIndex(), 1);
    EXPECT_EQ(r.cb_Input[6]->currentIndex(), 9);
    EXPECT_EQ(p->ReadBack().Note(), QString());
}

TEST(TessaroValues, TypingIntoABoxWhileItsPartIsReadAgainKeepsTheTextAndEnterSendsIt) {
    // A write of a part went unanswered, so the part waits to be read
    // again; the unit's value of another control of it changes behind the
    // panel, and the user types into that control's box. While the box
    // holds the typed text, reading again leaves it as typed; Enter sends
    // the typed value, and the part is read again afterwards.
    struct Case {
        const char* what;
        const gf::Model* model;
        QString lostBlock, lostParam;                 // the write that goes unanswered
        std::function<void(TTessaroPanel&)> lose;     // the user's move of it
        QString block, param;                         // the box's word
        double behind;                                // the unit's value, changed behind the panel
        TAlignedEdit* (*box)(TTessaroPanel&);
        QWidget* (*lost)(TTessaroPanel&);
        const char* typed;
        int64_t word;                                 // what Enter sends
    };
    const Case cases[] = {
        {"a 4/2 fader", &gf::T42(), QStringLiteral("CH1 Output Processing/Limiter/Compressor"),
         QStringLiteral("threshold"), [](TTessaroPanel& p) { user::type(p.clk_OutLimitThresh[0], QStringLiteral("-30")); },
         QStringLiteral("CH1 Output Processing/Gain"), QStringLiteral("g"), -7.12345,
         [](TTessaroPanel& p) { return p.fdr_OutGain[0]->ValueBox(); },
         [](TTessaroPanel& p) -> QWidget* { return p.clk_OutLimitThresh[0]; }, "-3", *cruncher::toWord(CRUNCHER_Gain(-3))},
        {"a 4/2 knob", &gf::T42(), QStringLiteral("CH2 Output Processing/Gain"), QStringLiteral("g"),
         [](TTessaroPanel& p) { user::type(p.fdr_OutGain[1], QStringLiteral("-9")); },
         QStringLiteral("CH2 Output Processing/Limiter/Compressor"), QStringLiteral("dsp_release"), 2.5,
         [](TTessaroPanel& p) { return p.clk_OutLimitRelease[1]->ValueBox(); },
         [](TTessaroPanel& p) -> QWidget* { return p.fdr_OutGain[1]; }, "0.75", *cruncher::toWord(CRUNCHER_Compressor(1, 0.75))},
        {"a Rev 2 fader", &gf::Rev2(), QStringLiteral("Input Processing/Analog 2/Low Shelf"), QStringLiteral("g"),
         [](TTessaroPanel& p) { user::type(p.clk_InLowShelf[1], QStringLiteral("4")); },
         QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_2"), -12.34567,
         [](TTessaroPanel& p) { return p.fdr_InGain[1]->ValueBox(); },
         [](TTessaroPanel& p) -> QWidget* { return p.clk_InLowShelf[1]; }, "6", *cruncher::toWord(CRUNCHER_Gain(6))},
        {"a Rev 2 knob", &gf::Rev2(), QStringLiteral("Output 3 Processing/Gain"), QStringLiteral("g"),
         [](TTessaroPanel& p) { user::type(p.fdr_OutGain[2], QStringLiteral("-9")); },
         QStringLiteral("Output 3 Processing/Parametric 1"), QStringLiteral("b"), 3000.0,
         [](TTessaroPanel& p) { return p.clk_OutParaFreq[2][0]->ValueBox(); },
         [](TTessaroPanel& p) -> QWidget* { return p.fdr_OutGain[2]; }, "250", *cruncher::toWord(CRUNCHER_ParaEQ(1, 250, 0, 0))},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gf::Model& m = *c.model;
        const std::string ip = address(58, k++);
        cnsim::Unit& u = unitAt(m, ip);
        Panel p(m, ip);
        Dialogs::Recorder quiet;
        const std::string lost = oid(m, c.lostBlock, c.lostParam), changed = oid(m, c.block, c.param);
        u.dropRequestsNaming(lost, true);
        c.lose(*p);
        ASSERT_FALSE(c.lost(*p)->isEnabled());
        // Behind the panel.
        const double behind = c.behind;
        const int64_t behindWord =
            c.param == QLatin1String("dsp_release") ? *cruncher::toWord(CRUNCHER_Compressor(1, behind))
            : c.param == QLatin1String("b")        ? *cruncher::toWord(CRUNCHER_ParaEQ(1, behind, 0, 0))
                                                   : *cruncher::toWord(CRUNCHER_Gain(behind));
        u.setValue(changed, cnsim::Value::makeInt(static_cast<int32_t>(behindWord)));
        TAlignedEdit* box = c.box(*p);
        user::reach(box);
        QTest::mouseClick(box, Qt::LeftButton);
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(c.typed));
        // The unit answers again; the part would be read again now.
        u.dropRequestsNaming(lost, false);
        env().agent().clearJournal();
        waitUntil([] { return false; }, std::chrono::milliseconds(1500));
        EXPECT_EQ(box->text(), QString::fromLatin1(c.typed));
        EXPECT_TRUE(box->hasFocus());
        EXPECT_TRUE(env().journal(ip, 0xA3).empty());
        QTest::keyClick(box, Qt::Key_Return);
        const auto j = env().journal(ip, 0xA3);
        ASSERT_EQ(j.size(), 1u);
        bool found = false;
        for (auto& vb : j[0].varbinds)
            if (vb.first == changed) {
                found = true;
                EXPECT_EQ(vb.second.integer, c.word);
            }
        EXPECT_TRUE(found);
        EXPECT_EQ(u.value(changed)->integer, c.word);
        // Read again once the box is done with.
        EXPECT_TRUE(waitUntil([&] { return c.lost(*p)->isEnabled(); }, std::chrono::seconds(5)));
        EXPECT_EQ(u.value(changed)->integer, c.word);
        EXPECT_EQ(p->ReadBack().Note(), QString());
        EXPECT_TRUE(quiet.Requests().empty());
    }
}

TEST(TessaroValues, TheStatusPollsGoingUnansweredDoNotStopTheReadingAgain) {
    // A lost fader write, then the unit silent: the status thread's polls
    // go unanswered, yet the kit's own session decides whether the unit
    // answers: the waiting part is asked again meanwhile (aside from the
    // window's thread, at the back-off), and once the unit answers the
    // fader is read again. The meters are switched off.
    const gf::Model& m = gf::T42();
    const std::string ip = "127.0.59.10";
    cnsim::Unit& u = unitAt(m, ip);
    Panel p(m, ip);
    Dialogs::Recorder quiet;
    user::click(p->cb_MetersEnabled);
    ASSERT_FALSE(p->cb_MetersEnabled->isChecked());
    const std::string gain = oid(m, QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_1"));
    u.dropRequestsNaming(gain, true);
    user::dragHandle(p->fdr_InGain[0], -20);
    ASSERT_FALSE(p->fdr_InGain[0]->isEnabled());
    // The status polls: every GET that does not name the gain.
    auto polls = [&](bool answered) {
        size_t n = 0;
        for (auto& e : env().journal(ip, 0xA0))
            n += e.answered == answered && std::none_of(e.varbinds.begin(), e.varbinds.end(),
                                                        [&](const auto& vb) { return vb.first == gain; });
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return polls(true) > 0; }, std::chrono::seconds(5)));
    u.unplug();
    env().agent().clearJournal();
    waitUntil([] { return false; }, std::chrono::milliseconds(3000));
    std::set<int32_t> reads;
    for (auto& e : env().journal(ip, 0xA0))
        for (auto& vb : e.varbinds)
            if (vb.first == gain)
                reads.insert(e.requestId);
    EXPECT_GE(reads.size(), 1u) << "the silent status polls stopped the reading again";
    EXPECT_GE(polls(false), 2u) << "the status polls stopped while the unit was silent";
    u.dropRequestsNaming(gain, false);
    u.replug();
    EXPECT_TRUE(waitUntil([&] { return p->fdr_InGain[0]->isEnabled(); }, std::chrono::seconds(8)));
    EXPECT_TRUE(quiet.Requests().empty());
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

TEST(TessaroValues, AFadersRightClickSendsItsDefault) {
    // Output 1's gain at -40 dB: a right click on its fader sets the
    // default, 0 dB, and sends its word once; a second right click, the
    // unit holding that word, sends nothing.
    int k = 0;
    for (const gf::Model* mp : {&gf::T42(), &gf::Rev2()}) {
        const gf::Model& m = *mp;
        SCOPED_TRACE(m.name);
        const std::string ip = address(68, k++);
        cnsim::Unit& u = unitAt(m, ip);
        const std::string gain = oid(m, m.outputBlock(0) + QStringLiteral("/Gain"), QStringLiteral("g"));
        u.setValue(gain, cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_Gain(-40.0))));
        Panel p(m, ip);
        TFader* f = p->fdr_OutGain[0];
        ASSERT_EQ(f->GetFaderPosition(), -40);
        env().agent().clearJournal();
        for (int click = 0; click < 2; ++click) {
            user::reach(f);
            QTest::mouseClick(f, Qt::RightButton, Qt::NoModifier, QPoint(f->width() / 2, f->HandleY() + 21));
            EXPECT_EQ(f->GetFaderPosition(), 0) << click;
        }
        const auto sets = theSet(ip);
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].first, gain);
        EXPECT_EQ(sets[0].second, *cruncher::toWord(CRUNCHER_Gain(0.0)));
        EXPECT_EQ(u.value(gain)->integer, *cruncher::toWord(CRUNCHER_Gain(0.0)));
    }
}

TEST(TessaroValues, VersionsNotAnsweredAtOpeningAreReadAgain) {
    // The version read goes unanswered at opening (one box; the reads after
    // it wait too): the labels say "Vx.x" and the note names the versions;
    // once the unit answers, they are read again by themselves.
    int k = 0;
    for (const gf::Model* mp : {&gf::T42(), &gf::Rev2()}) {
        const gf::Model& m = *mp;
        SCOPED_TRACE(m.name);
        const std::string ip = address(69, k++);
        cnsim::Unit& u = unitAt(m, ip);
        const std::string major = std::string(TTessaroDeviceBase::kProcessorMajor).substr(1);
        u.setValue(major, cnsim::Value::makeInt(7));
        u.setValue(std::string(TTessaroDeviceBase::kCobraNetMinor).substr(1), cnsim::Value::makeInt(31));
        u.dropRequestsNaming(major, true);
        Dialogs::Recorder rec;
        Panel p(m, ip);
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:40 in GetCurrentSettings\nVersion Data"));
        EXPECT_EQ(p->lbl_ProcessorVer->text(), QStringLiteral("Vx.x"));
        EXPECT_EQ(p->ReadBack().Note(), QStringLiteral("Not read from the unit: reading again when it answers"));
        u.dropRequestsNaming(major, false);
        EXPECT_TRUE(waitUntil([&] { return p->ReadBack().Note().isEmpty(); }, std::chrono::seconds(10)));
        EXPECT_TRUE(p->lbl_ProcessorVer->text().startsWith(QStringLiteral("V7.")));
        EXPECT_TRUE(p->lbl_CobraNetVer->text().endsWith(QStringLiteral(".31")));
        EXPECT_TRUE(p->lbl_ProcessorVer->isEnabled());
        EXPECT_EQ(rec.Requests().size(), 1u);
    }
}

TEST(TessaroValues, TheRev2OperationModeRefusedAtOpeningIsReadAgain) {
    // The unit has no operation mode object when the panel opens (its read
    // is refused, with no box): the group shows no item and is named; once
    // the unit has it, it is read again by itself and shown.
    const gf::Model& m = gf::Rev2();
    const std::string ip = address(67, 0);
    cnsim::Unit& u = unitAt(m, ip);
    const std::string mode = std::string(TTessaroRev2Device::kOperationMode).substr(1);
    u.removeObject(mode);
    Dialogs::Recorder quiet;
    Panel p(m, ip);
    auto& r = static_cast<Tfrm_TessaroRev2Ctl&>(*p);
    EXPECT_EQ(r.rg_OperationMode->ItemIndex(), -1);
    EXPECT_EQ(r.OperationMode, 255);
    EXPECT_EQ(p->ReadBack().Note(), QStringLiteral("Operation mode not read from the unit: reading again when it answers"));
    u.addObject(mode, cnsim::Value::makeInt(1));
    EXPECT_TRUE(waitUntil([&] { return r.rg_OperationMode->ItemIndex() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(r.OperationMode, 1);
    EXPECT_EQ(p->ReadBack().Note(), QString());
    EXPECT_TRUE(quiet.Requests().empty());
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
    user::type(p->clk_InLowShelf[0], QStringLiteral("-6"));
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
         // Its "g" and "a" words: the gain and the Q, not the frequency.
         [](TTessaroPanel& p) { return std::vector<W>{p.clk_OutParaGain[0][0], p.clk_OutParaQ[0][0]}; },
         [](TTessaroPanel& p) {
             return std::vector<W>{p.clk_OutParaFreq[0][0], p.clk_OutParaGain[0][1], p.clk_OutLimitThresh[0],
                                   p.fdr_OutGain[0], p.clk_OutParaGain[1][0]};
         },
         QStringLiteral("Output 1 (band 1 gain, band 1 Q)") + again,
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
        // A button that stays usable while its section is unread: disabled
        // while its value is unknown.
        {"the Rev 2 operation mode", &gf::Rev2(), QString(), QString::fromLatin1(TTessaroRev2Device::kOperationMode + 1),
         [r2](TTessaroPanel& p) { user::clickItem(r2(p).rg_OperationMode, 1); },
         [r2](TTessaroPanel& p) { return std::vector<W>{r2(p).rg_OperationMode}; },
         [r2](TTessaroPanel& p) { return std::vector<W>{r2(p).cb_Input[0], p.rg_MicGain[0], p.fdr_OutGain[0]}; },
         QStringLiteral("Operation mode") + again, 0,
         [r2](TTessaroPanel& p) { EXPECT_EQ(r2(p).rg_OperationMode->ItemIndex(), 0); }},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gf::Model& m = *c.model;
        const std::string ip = address(48, k++);
        cnsim::Unit& u = unitAt(m, ip);
        // An object at a fixed identifier, or one of the description file.
        const std::string target = c.block.isEmpty() ? c.param.toStdString() : oid(m, c.block, c.param);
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

TEST(TessaroValues, ALostBandWriteMakesUnknownOnlyTheKnobsWhoseWordsItSent) {
    // Output 1 band 1 of each panel. A gain write sends the band's "g" and
    // "a" words, a frequency write its "b" and "a", a Q write its "a" (the
    // word that stands for the Q); the other knobs' values only make those
    // words. Every request naming the "a" word goes unanswered: only the
    // knobs whose words the write sent are disabled and named, the others
    // stay usable, though a write of theirs, which carries the unknown Q,
    // is not sent. Once the unit answers, the band is read again and shows
    // what the unit kept.
    enum Knob { Gain, Freq, Q };
    struct Case {
        const char* what;
        const gf::Model* model;
        Knob moved;
        QString typed;
        std::vector<Knob> lost;
        QString note;
    } cases[] = {
        {"4/2 gain", &gf::T42(), Gain, QStringLiteral("4"), {Gain, Q}, QStringLiteral("Output 1 (band 1 gain, band 1 Q)")},
        {"4/2 frequency", &gf::T42(), Freq, QStringLiteral("2k"), {Freq, Q},
         QStringLiteral("Output 1 (band 1 frequency, band 1 Q)")},
        {"4/2 Q", &gf::T42(), Q, QStringLiteral("1.5"), {Q}, QStringLiteral("Output 1 band 1 Q")},
        {"Rev 2 frequency", &gf::Rev2(), Freq, QStringLiteral("300"), {Freq, Q},
         QStringLiteral("Zone 1 (band 1 frequency, band 1 Q)")},
        {"Rev 2 Q", &gf::Rev2(), Q, QStringLiteral("2"), {Q}, QStringLiteral("Zone 1 band 1 Q")},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gf::Model& m = *c.model;
        const std::string ip = address(63, k++);
        cnsim::Unit& u = unitAt(m, ip);
        const std::string a = oid(m, m.outputBlock(0) + QStringLiteral("/Parametric 1"), QStringLiteral("a"));
        Panel p(m, ip);
        TLabeledKnob* knobs[3] = {p->clk_OutParaGain[0][0], p->clk_OutParaFreq[0][0], p->clk_OutParaQ[0][0]};
        double before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = knobs[i]->GetKnobPosition();
        Dialogs::Recorder quiet;
        u.dropRequestsNaming(a, true);
        env().agent().clearJournal();
        user::type(knobs[c.moved], c.typed);
        EXPECT_FALSE(env().journal(ip, 0xA3).empty());
        EXPECT_EQ(p->ReadBack().Note(), c.note + QStringLiteral(" not read from the unit: reading again when it answers"));
        for (int i = 0; i < 3; ++i) {
            const bool lost = std::find(c.lost.begin(), c.lost.end(), Knob(i)) != c.lost.end();
            EXPECT_EQ(knobs[i]->isEnabled(), !lost) << knobs[i]->objectName().toStdString();
        }
        // A neighbour left usable: its write would carry the unknown Q, so
        // it is not sent, and it shows the unit's value again.
        for (int i = 0; i < 2; ++i) {
            if (!knobs[i]->isEnabled())
                continue;
            env().agent().clearJournal();
            user::type(knobs[i], i == Gain ? QStringLiteral("-7") : QStringLiteral("700"));
            EXPECT_TRUE(env().journal(ip, 0xA3).empty()) << knobs[i]->objectName().toStdString();
            EXPECT_EQ(knobs[i]->GetKnobPosition(), before[i]) << knobs[i]->objectName().toStdString();
        }
        u.dropRequestsNaming(a, false);
        EXPECT_TRUE(waitUntil(
            [&] { return knobs[0]->isEnabled() && knobs[1]->isEnabled() && knobs[2]->isEnabled(); },
            std::chrono::seconds(5)));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(knobs[i]->GetKnobPosition(), before[i]) << knobs[i]->objectName().toStdString();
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

TEST(TessaroValues, AControlWordsBitsThePanelDoesNotShowAreKept) {
    // Input 1's control word holds mic code 6 (no item names it), phantom
    // off and bit 5 (and, on the Rev 2, two logic functions, bit 22 and bit
    // 31), output 1's bit 12 beside its boost and mute bits. The mic gain
    // shows no item and is named; a click on phantom power, on the boost or
    // on a mute box sends the word with everything else as the unit holds
    // it; Save refuses the code by name until the user chooses a mic gain,
    // and a load of a file keeps the bits no file holds.
    int k = 0;
    for (const gf::Model* mp : {&gf::T42(), &gf::Rev2()}) {
        const gf::Model& m = *mp;
        SCOPED_TRACE(m.name);
        const std::string ip = address(65, k++);
        cnsim::Unit& u = unitAt(m, ip);
        const int32_t inStray = m.rev2 ? (1 << 5) | (1 << 22) | int32_t(1u << 31) : (1 << 5);
        const int32_t logic = m.rev2 ? (3 << 16) | (5 << 24) : 0;
        const int32_t in1 = 6 | 1 | inStray | logic;
        // The 4/2: boost 0 dB, only CobraNet output 3 muted (a clear bit);
        // the Rev 2: boost +10 dB.
        const int32_t outStray = 1 << 12;
        const int32_t out1 = (m.rev2 ? 0 : 256 | (0xFF & ~(1 << 4))) | outStray;
        const std::string inOid = analogOid(m, 1);
        const std::string outOid = oid(m, QStringLiteral("Output 1 Control Register"), QStringLiteral("user_int_1"));
        u.setValue(inOid, cnsim::Value::makeInt(in1));
        u.setValue(outOid, cnsim::Value::makeInt(out1));
        Panel p(m, ip);
        EXPECT_EQ(p->rg_MicGain[0]->ItemIndex(), -1);
        EXPECT_EQ(p->rg_Pwr[0]->ItemIndex(), 1);
        EXPECT_EQ(p->ReadBack().Note(), QStringLiteral("Analog I/O outside a control's range"));
        user::reach(p->rg_MicGain[0]);
        QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
        EXPECT_TRUE(p->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/%1_unknown_mic_code.png")
                                       .arg(QString::fromLatin1(m.name).toLower())));
        if (auto* r = dynamic_cast<Tfrm_TessaroRev2Ctl*>(p.p.get())) {
            EXPECT_EQ(r->cb_Input[0]->currentIndex(), 3);
            EXPECT_EQ(r->cb_Input[1]->currentIndex(), 5);
        }
        env().agent().clearJournal();
        user::clickItem(p->rg_Pwr[0], 0);
        EXPECT_EQ(u.value(inOid)->integer, in1 & ~1);
        user::clickItem(p->rg_OutBoost[0], m.rev2 ? 0 : 1);
        EXPECT_EQ(u.value(outOid)->integer, m.rev2 ? 256 | outStray : out1 & ~256);
        if (auto* t = dynamic_cast<Tfrm_TessaroCtl*>(p.p.get())) {
            user::click(t->cb_LocalOut[0][1]);
            EXPECT_EQ(u.value(outOid)->integer, out1 & ~256 & ~2);   // checked: a clear bit
        }
        EXPECT_EQ(env().journal(ip, 0xA3).size(), m.rev2 ? 2u : 3u);
        // Still named, and Save refuses the code.
        EXPECT_EQ(p->ReadBack().Note(), QStringLiteral("Analog I/O outside a control's range"));
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/x.dcf");
        {
            const auto rs = save(m, *p, path);
            ASSERT_FALSE(rs.empty());
            EXPECT_EQ(rs.back().text, QStringLiteral("Save Error: Could not write Arm Control data\n\nthe mic gain of "
                                                     "analog input 1 is 3"));
        }
        // The user's mic gain: the code, and the note, go; the rest stays.
        user::clickItem(p->rg_MicGain[0], 0);
        EXPECT_EQ(u.value(inOid)->integer, 4 | inStray | logic);
        EXPECT_EQ(p->ReadBack().Note(), QString());
        {
            const auto rs = save(m, *p, path);
            ASSERT_FALSE(rs.empty());
            EXPECT_EQ(rs.back().text, QStringLiteral("Configuration Saved"));
        }
        const int32_t outNow = static_cast<int32_t>(u.value(outOid)->integer);
        const gf::Settings s = gf::Read(gf::Bytes(m, "unit"), m);
        EXPECT_TRUE(warnings(load(*p, gf::Path(m, "unit"))).isEmpty());
        EXPECT_EQ(u.value(inOid)->integer, gf::InputControlWord(s, 0, m.rev2) | inStray);
        EXPECT_EQ(u.value(outOid)->integer, gf::OutputControlWord(s, 0, m.rev2) | outStray);
        EXPECT_NE(outNow, gf::OutputControlWord(s, 0, m.rev2) | outStray);
    }
}

TEST(TessaroValues, ALogicListChoiceGoesOnPastAWordItDoesNotChange) {
    // Rev 2. Input 3 has function 4 (in input 2's word), input 7 none (in
    // input 4's word); the user picks a function for input 7 and one of the
    // four words is not taken. A word the choice does not change (input 1's,
    // refused) leaves the others to go: the choice is made and panel 2
    // shows the fourth write's result. A word the choice changes (input 2's,
    // which clears input 3: refused, or not sent since a lost write left it
    // unknown) ends them: input 7's word is not sent and both lists show
    // the unit's codes.
    const gf::Model& m = gf::Rev2();
    enum How { Refused, Unknown };
    struct Case {
        const char* what;
        int object;   // the register not taken
        How how;
        int function;
        bool made;    // the choice reached the unit
        std::vector<int> sent;
        QString panel2;
    } cases[] = {
        {"an untouched word refused", 1, Refused, 9, true, {1, 2, 3, 4}, QString()},
        {"the cleared input's word refused", 2, Refused, 4, false, {1, 2}, QStringLiteral("SNMP update failed.")},
        {"the cleared input's word unknown", 2, Unknown, 4, false, {1},
         QStringLiteral("Analog I/O (input 2 mic gain, input 2 phantom power, logic input 3, logic input 4) not read "
                        "from the unit: reading again when it answers")},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ip = address(64, k++);
        cnsim::Unit& u = unitAt(m, ip);
        u.setValue(analogOid(m, 2), cnsim::Value::makeInt(4 << 16));   // input 3: function 4
        u.setValue(analogOid(m, 4), cnsim::Value::makeInt(0));
        const int64_t held = u.value(analogOid(m, c.object))->integer;
        Panel p(m, ip);
        auto& r = static_cast<Tfrm_TessaroRev2Ctl&>(*p);
        if (c.how == Refused) {
            u.addObject(analogOid(m, c.object), *u.value(analogOid(m, c.object)), cnsim::Access::ReadOnly);
        } else {
            u.dropRequestsNaming(analogOid(m, c.object), true);
            user::clickItem(p->rg_MicGain[c.object - 1], 0);
            ASSERT_FALSE(r.cb_Input[2]->isEnabled());
        }
        env().agent().clearJournal();
        user::choose(r.cb_Input[6], c.function);
        std::vector<int> sent;
        for (auto& e : env().journal(ip, 0xA3))
            for (int i = 1; i <= 4; ++i)
                if (e.varbinds[0].first == analogOid(m, i) && (sent.empty() || sent.back() != i))
                    sent.push_back(i);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(u.value(analogOid(m, c.object))->integer, held);
        EXPECT_EQ(u.value(analogOid(m, 4))->integer, c.made ? c.function << 16 : 0);
        EXPECT_EQ(r.cb_Input[6]->currentIndex(), c.made ? c.function : 0);
        EXPECT_EQ(r.cb_Input[2]->currentIndex(), 4);
        EXPECT_EQ(p->StatusPanel2->toolTip().isEmpty() ? p->StatusPanel2->Text() : p->StatusPanel2->toolTip(),
                  c.panel2);
        u.dropRequestsNaming(analogOid(m, c.object), false);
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

TEST(TessaroValues, EscNeverClosesThePanel) {
    // Esc with the focus on a knob (as after Enter in its box), a fader, a
    // radio item, a check box or a list leaves the panel open.
    int k = 0;
    for (const gf::Model* mp : {&gf::T42(), &gf::Rev2()}) {
        const gf::Model& m = *mp;
        SCOPED_TRACE(m.name);
        const std::string ip = address(62, k++);
        unitAt(m, ip);
        Panel p(m, ip);
        std::vector<QWidget*> focus{p->clk_InLowShelf[0], p->fdr_InGain[0],
                                    p->rg_MicGain[0]->findChildren<QRadioButton*>().value(0)};
        if (auto* r = dynamic_cast<Tfrm_TessaroRev2Ctl*>(p.p.get()))
            focus.push_back(r->cb_Input[0]);
        else
            focus.push_back(static_cast<Tfrm_TessaroCtl&>(*p).cb_LocalOut[0][0]);
        user::type(p->clk_InLowShelf[0], QStringLiteral("3"));
        for (QWidget* w : focus) {
            ASSERT_TRUE(w);
            SCOPED_TRACE(w->objectName().toStdString());
            user::reach(w);
            w->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_TRUE(p->isVisible());
        }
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

TEST(TessaroValues, AnAnswerFetchedBeforeTheUsersWriteIsNeverShownAfterIt) {
    // Inputs 1 and 2 each lose a gain write; input 2's object stays silent,
    // so the reading thread's round holds input 1's answer while it waits
    // for input 2. Meanwhile the user clicks input 1's high-pass bypass, and
    // the unit takes it. The round's answer, fetched before that write, is
    // never shown: the button shows the user's value at every turn of the
    // event loop until input 1 is read again, and then too.
    const gf::Model& m = gf::T42();
    const std::string ip = "127.0.59.12";
    cnsim::Unit& u = unitAt(m, ip);
    Panel p(m, ip);
    Dialogs::Recorder quiet;
    user::click(p->cb_MetersEnabled);
    const std::string g1 = oid(m, QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_1"));
    const std::string g2 = oid(m, QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_2"));
    TControlButton* bypass = p->cbtn_InHighPassBypass[0];
    const double before = *PanelKit::Shown(bypass);
    {
        // Both lost before the kit tries: one try asks both, in turn.
        const auto held = p->ReadBack().Hold();
        u.dropRequestsNaming(g2, true);
        user::dragHandle(p->fdr_InGain[1], -20);
        u.dropRequestsNaming(g1, true);
        user::dragHandle(p->fdr_InGain[0], -20);
        u.dropRequestsNaming(g1, false);
        // Past the first wait of both.
        waitUntil([] { return false; }, std::chrono::milliseconds(700));
        env().agent().clearJournal();
    }
    ASSERT_FALSE(p->fdr_InGain[0]->isEnabled());
    ASSERT_TRUE(bypass->isEnabled());
    auto names = [](const cnsim::JournalEntry& e, const std::string& o) {
        return std::any_of(e.varbinds.begin(), e.varbinds.end(), [&](const auto& vb) { return vb.first == o; });
    };
    // Input 1 answered, input 2 asked and not answered: the round is out.
    ASSERT_TRUE(waitUntil(
        [&] {
            bool one = false, two = false;
            for (const auto& e : env().journal(ip, 0xA0)) {
                one = one || (names(e, g1) && e.answered);
                two = two || (one && names(e, g2));
            }
            return two;
        },
        std::chrono::seconds(10)));
    ASSERT_FALSE(p->fdr_InGain[0]->isEnabled()) << "input 1 was shown before the round was over";
    env().agent().clearJournal();
    user::click(bypass);
    const double users = *PanelKit::Shown(bypass);
    ASSERT_NE(users, before);
    ASSERT_EQ(env().journal(ip, 0xA3).size(), 1u);
    ASSERT_TRUE(env().journal(ip, 0xA3)[0].answered);
    std::vector<double> shown;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { shown.push_back(*PanelKit::Shown(bypass)); });
    sample.start(0);
    EXPECT_TRUE(waitUntil([&] { return p->fdr_InGain[0]->isEnabled(); }, std::chrono::seconds(10)));
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    sample.stop();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [&](double v) { return v == users; }))
        << "the bypass showed the answer fetched before the user's write";
    EXPECT_EQ(*PanelKit::Shown(bypass), users);
    u.dropRequestsNaming(g2, false);
    EXPECT_TRUE(quiet.Requests().empty());
}
