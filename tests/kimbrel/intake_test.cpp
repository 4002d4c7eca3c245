// What both Kimbrel panels take in, checked with distinct values in both
// directions against the tables of tests/fixtures/kimbrel/make_golden.py:
// the unit serves a word of its own for every object the panel reads, and
// every control must show the value its own word was made from; a golden
// file loaded into a live panel must reach the unit as exactly the requests
// the packer lists, show each value on its control, and save back as the
// same bytes. Objects are named by block and parameter in the model's
// description file, never through the panel's device object.
#include "KimbrelCtl.h"
#include "KimbrelDevice.h"
#include "KimbrelFormSupport.h"
#include "KimbrelTestSupport.h"
#include "ReadBack.h"

#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dspxml/dspconductorxml.h"

#include <QCheckBox>
#include <QFile>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

using namespace kimbreltest;

namespace {

constexpr uint8_t kSet = 0xA3;

QString fixture(const QString& name) { return QStringLiteral(HALVANE_FIXTURES_DIR "/kimbrel/") + name; }

QByteArray readFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The lines of a table, each split at its tabs.
std::vector<QStringList> table(const QString& name) {
    std::vector<QStringList> rows;
    for (const QString& line : QString::fromUtf8(readFile(fixture(name))).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows.push_back(line.split(QLatin1Char('\t')));
    EXPECT_FALSE(rows.empty()) << name.toStdString();
    return rows;
}

// A value of the packer's tables: an integer, or a coefficient conversion
// (see make_golden.py), truncated toward zero as the unit takes it.
int32_t evaluate(const QString& text) {
    static const QRegularExpression call(QStringLiteral("^([A-Z]+)\\((.*)\\)$"));
    const QRegularExpressionMatch m = call.match(text);
    if (!m.hasMatch()) {
        bool ok = false;
        const int v = text.toInt(&ok);
        EXPECT_TRUE(ok) << text.toStdString();
        return v;
    }
    std::vector<double> a;
    for (const QString& x : m.captured(2).split(QLatin1Char(',')))
        a.push_back(x.toDouble());
    const QString f = m.captured(1);
    auto word = [&](double v) {
        const std::optional<int32_t> w = cruncher::toWord(v);
        EXPECT_TRUE(w) << text.toStdString();
        return w.value_or(0);
    };
    const int sel = static_cast<int>(a[0]);
    if (f == QLatin1String("HPLP"))
        return word(CRUNCHER_HP_LP_Filter(sel, static_cast<int>(a[1]), static_cast<int>(a[2]), a[3], a[4],
                                          static_cast<unsigned char>(a[5])));
    if (f == QLatin1String("LOWSHELF"))
        return word(CRUNCHER_LowShelf(sel, a[1], a[2]));
    if (f == QLatin1String("HIGHSHELF"))
        return word(CRUNCHER_HighShelf(sel, a[1], a[2]));
    if (f == QLatin1String("PARAEQ"))
        return word(CRUNCHER_ParaEQ(sel, a[1], a[2], a[3]));
    if (f == QLatin1String("COMP"))
        return word(CRUNCHER_Compressor(sel, a[1]));
    if (f == QLatin1String("DELAY"))
        return word(CRUNCHER_Delay(sel, static_cast<int>(a[1]), a[2]));
    if (f == QLatin1String("SINE"))
        return word(CRUNCHER_SineWaveGenerator(sel, a[1]));
    if (f == QLatin1String("GAINWORD"))
        return static_cast<int32_t>(word(CRUNCHER_Gain(a[0])) * (a[1] != 0 ? 0 : 1) * (a[2] != 0 ? -1 : 1));
    ADD_FAILURE() << "unknown conversion " << text.toStdString();
    return 0;
}

// The unit's identifier of BLOCK/PARAM in the model's description file.
class Objects {
public:
    explicit Objects(bool poe) {
        EXPECT_TRUE(xml_.LoadDeliverableXMLFile(std::string(HALVANE_BIN_DIR "/") + fileName(poe).toStdString()));
    }
    std::string operator()(const QString& block, const QString& param) {
        const std::string oid = bare(xml_.FindDeviceParameterOID(block.toStdString(), param.toStdString()));
        EXPECT_FALSE(oid.empty()) << block.toStdString() << " " << param.toStdString();
        return oid;
    }

private:
    TDspConductorXml xml_;
};

// What the control NAME shows (or a value the panel keeps without one).
std::optional<double> shown(TKimbrelCtlFormBase* f, const QString& name) {
    static const QRegularExpression kept(QStringLiteral("^(InLowShelfFreq|InMidBandwidth|InHighShelfFreq)([1-4])$"));
    if (const QRegularExpressionMatch m = kept.match(name); m.hasMatch()) {
        const int c = m.captured(2).toInt() - 1;
        const QString what = m.captured(1);
        return what == QLatin1String("InLowShelfFreq") ? f->InLowShelfFreq[c]
             : what == QLatin1String("InMidBandwidth") ? f->InMidBandwidth[c] : f->InHighShelfFreq[c];
    }
    QObject* o = f->findChild<QObject*>(name);
    if (auto* k = qobject_cast<TLabeledKnob*>(o))
        return k->GetKnobPosition();
    if (auto* k = qobject_cast<TControlKnob*>(o))
        return k->GetKnobPosition();
    if (auto* d = qobject_cast<TFader*>(o))
        return d->GetFaderPosition();
    if (auto* b = qobject_cast<TControlButton*>(o))
        return b->GetBtnActive() ? 1.0 : 0.0;
    if (auto* b = qobject_cast<QCheckBox*>(o))
        return b->isChecked() ? 1.0 : 0.0;
    return std::nullopt;
}

// Every control of the table shows its value (within its tolerance); every
// knob, fader and button of the panel is in the table.
void expectControls(TKimbrelCtlFormBase* f, const QString& controls) {
    std::set<QString> listed;
    for (const QStringList& row : table(controls)) {
        ASSERT_EQ(row.size(), 3) << row.join(QLatin1Char(' ')).toStdString();
        listed.insert(row[0]);
        const std::optional<double> v = shown(f, row[0]);
        ASSERT_TRUE(v) << row[0].toStdString();
        EXPECT_NEAR(*v, row[1].toDouble(), row[2].toDouble()) << controls.toStdString() << ": " << row[0].toStdString();
    }
    for (QObject* o : f->findChildren<QObject*>()) {
        const bool value = qobject_cast<TLabeledKnob*>(o) || qobject_cast<TControlKnob*>(o) ||
                           qobject_cast<TFader*>(o) || qobject_cast<TControlButton*>(o);
        EXPECT_TRUE(!value || listed.count(o->objectName())) << o->objectName().toStdString() << " not in " << controls.toStdString();
    }
}

// The unit's SET requests since the journal was cleared, against the table.
void expectRequests(const std::string& ip, Objects& obj, const QString& sets) {
    std::vector<std::vector<std::pair<std::string, int32_t>>> want;
    for (const QStringList& row : table(sets)) {
        if (row.size() == 1 && row[0] == QLatin1String("request")) {
            want.emplace_back();
            continue;
        }
        ASSERT_EQ(row.size(), 3);
        ASSERT_FALSE(want.empty());
        want.back().emplace_back(obj(row[0], row[1]), evaluate(row[2]));
    }
    const auto got = env().journal(ip, kSet);
    ASSERT_EQ(got.size(), want.size()) << sets.toStdString();
    for (size_t q = 0; q < want.size(); ++q) {
        ASSERT_EQ(got[q].varbinds.size(), want[q].size()) << sets.toStdString() << " request " << q;
        for (size_t e = 0; e < want[q].size(); ++e) {
            EXPECT_EQ(got[q].varbinds[e].first, want[q][e].first) << sets.toStdString() << " request " << q << " entry " << e;
            EXPECT_EQ(got[q].varbinds[e].second.integer, want[q][e].second)
                << sets.toStdString() << " request " << q << " entry " << e;
        }
    }
}

// The model's tables: (PoE or not, first or second).
struct Case {
    bool poe;
    int variant;
    const char* ip;
    QString model() const { return poe ? QStringLiteral("KimbrelPoE") : QStringLiteral("Kimbrel"); }
};

}  // namespace

// Every channel, band, crosspoint, fader and button bit read from a word of
// its own: a field shown on the wrong control, from the wrong bit or from a
// neighbour's word shows.
TEST(KimbrelIntake, EveryFieldIsReadFromItsOwnWord) {
    const Case cases[] = {{true, 1, "127.0.29.1"}, {true, 2, "127.0.29.2"}, {false, 1, "127.0.29.3"},
                          {false, 2, "127.0.29.4"}};
    for (const Case& c : cases) {
        const QString name = c.model() + QStringLiteral("_read%1").arg(c.variant);
        SCOPED_TRACE(name.toStdString());
        auto& u = unit(c.poe, c.ip);
        Objects obj(c.poe);
        for (const QStringList& row : table(name + QStringLiteral(".words"))) {
            ASSERT_EQ(row.size(), 3);
            u.setValue(obj(row[0], row[1]), cnsim::Value::makeInt(evaluate(row[2])));
        }
        Dialogs::Recorder rec;
        auto f = open(c.poe, c.ip);
        EXPECT_TRUE(rec.Requests().empty());
        // All read, nothing past an end.
        EXPECT_EQ(f->ReadBack().Note(), QString());
        expectControls(f.get(), name + QStringLiteral(".controls"));
    }
}

// What the panel reads it writes back word for word: a unit holding the
// packer's words (bands, shelves, dynamics, delays, tone, matrix), read and
// saved, then loaded into another unit, gives that unit the same words, and
// a Save there the same file. A value decoded to one that re-encodes a word
// off shows here.
TEST(KimbrelIntake, EveryWordReadSavesAndLoadsIntoAnotherUnitAsTheSameWord) {
    const struct {
        Case c;
        const char* other;
    } cases[] = {{{true, 1, "127.0.29.31"}, "127.0.29.41"},
                 {{true, 2, "127.0.29.32"}, "127.0.29.42"},
                 {{false, 1, "127.0.29.33"}, "127.0.29.43"},
                 {{false, 2, "127.0.29.34"}, "127.0.29.44"}};
    QTemporaryDir dir;
    for (const auto& [c, otherIp] : cases) {
        const QString name = c.model() + QStringLiteral("_read%1").arg(c.variant);
        SCOPED_TRACE(name.toStdString());
        auto& from = unit(c.poe, c.ip);
        auto& to = unit(c.poe, otherIp);
        Objects obj(c.poe);
        std::vector<std::pair<QString, std::string>> objects;
        for (const QStringList& row : table(name + QStringLiteral(".words"))) {
            ASSERT_EQ(row.size(), 3);
            const std::string oid = obj(row[0], row[1]);
            from.setValue(oid, cnsim::Value::makeInt(evaluate(row[2])));
            objects.emplace_back(row[0] + QLatin1Char(' ') + row[1], oid);
        }
        // Words whose plain decoding gives a value that makes the next word
        // (found by scanning the coefficient library): a frequency, a gain, a
        // ratio and a cut shelf's corner; a band written at 0.1 octave with a
        // frequency of many digits, whose width read back lies a hair below
        // the knob's end; and (KimbrelPoE) 952 samples, 19.833 ms, which no
        // delay to a tenth of a millisecond gives.
        const QString in = QStringLiteral("CH4 Input Processing/");
        const QString bands = c.poe ? QStringLiteral("CH4 Output Processing/Parametric ") : in + QStringLiteral("Parametric ");
        const double hz = 7241.3631529106924, cut = -11.827, corner = 21.118729212790726, ratio = 1.0700000000000001;
        const std::vector<std::tuple<QString, QString, int32_t>> more = {
            {bands + QStringLiteral("4"), QStringLiteral("g"), *KimbrelWords::PeqG(cut)},
            {bands + QStringLiteral("4"), QStringLiteral("b"), *KimbrelWords::PeqB(hz)},
            {bands + QStringLiteral("4"), QStringLiteral("a"), *KimbrelWords::PeqA(hz, cut, 1.3)},
            {bands + QStringLiteral("5"), QStringLiteral("g"), *KimbrelWords::PeqG(0)},
            {bands + QStringLiteral("5"), QStringLiteral("b"), 2147476197},   // 20.123456 Hz
            {bands + QStringLiteral("5"), QStringLiteral("a"), 2147091505},   // 0.1 octave there
            {in + QStringLiteral("Compressor/Compressor"), QStringLiteral("dsp_ratio"), *KimbrelWords::Ratio(ratio)},
            {in + QStringLiteral("Low Shelf"), QStringLiteral("g"), *KimbrelWords::ShelfG(false, -5)},
            {in + QStringLiteral("Low Shelf"), QStringLiteral("a"), *KimbrelWords::ShelfA(false, corner, -5)},
        };
        for (const auto& [block, param, word] : more) {
            const std::string oid = obj(block, param);
            from.setValue(oid, cnsim::Value::makeInt(word));
            objects.emplace_back(block + QLatin1Char(' ') + param, oid);
        }
        if (c.poe) {
            const std::string delay = obj(QStringLiteral("CH2 Output Processing/Delay 20ms"), QStringLiteral("delay_1"));
            from.setValue(delay, cnsim::Value::makeInt(952));
            objects.emplace_back(QStringLiteral("a delay of 952 samples"), delay);
        }
        Dialogs::Recorder rec;
        const QString first = dir.path() + QStringLiteral("/") + name + QStringLiteral("_a.dcf");
        const QString second = dir.path() + QStringLiteral("/") + name + QStringLiteral("_b.dcf");
        {
            auto f = open(c.poe, c.ip);
            ASSERT_TRUE(rec.Requests().empty());
            rec.Script({{Dialogs::Ok, first}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
            f->btn_SaveFileClick();
            ASSERT_EQ(rec.Requests().size(), 3u);
            ASSERT_EQ(rec.Requests()[2].text, QStringLiteral("Configuration Saved"));
        }
        auto g = open(c.poe, otherIp);
        rec.Clear();
        rec.Script({{Dialogs::Ok, first}, {Dialogs::Yes, {}}, {Dialogs::No, {}},
                    {Dialogs::Ok, second}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
        g->btn_LoadFileClick();
        g->btn_SaveFileClick();
        ASSERT_EQ(rec.Requests().size(), 6u);
        EXPECT_TRUE(rec.Requests()[2].text.startsWith(QStringLiteral("Configuration loaded.")));
        EXPECT_EQ(rec.Requests()[5].text, QStringLiteral("Configuration Saved"));
        for (const auto& [what, oid] : objects)
            EXPECT_EQ(to.value(oid)->integer, from.value(oid)->integer) << what.toStdString();
        EXPECT_EQ(readFile(second), readFile(first));
    }
}

// A golden file loaded into a live panel: the unit gets exactly the packer's
// requests, every control shows the file's value, and a Save right after
// gives the file back.
TEST(KimbrelIntake, AGoldenFileLoadsIntoTheUnitAndTheControlsAndSavesBackTheSame) {
    const Case cases[] = {{true, 1, "127.0.29.11"}, {true, 2, "127.0.29.12"}, {false, 1, "127.0.29.13"},
                          {false, 2, "127.0.29.14"}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString name = c.model() + (c.variant == 1 ? QStringLiteral("_distinct") : QStringLiteral("_distinct2"));
        SCOPED_TRACE(name.toStdString());
        unit(c.poe, c.ip);
        Objects obj(c.poe);
        Dialogs::Recorder rec;
        auto f = open(c.poe, c.ip);
        ASSERT_TRUE(rec.Requests().empty());
        env().agent().clearJournal();
        // The open dialog, the question, no freeze.
        rec.Script({{Dialogs::Ok, fixture(name + QStringLiteral(".dcf"))}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
        f->btn_LoadFileClick();
        ASSERT_EQ(rec.Requests().size(), 3u);
        EXPECT_TRUE(rec.Requests()[2].text.startsWith(QStringLiteral("Configuration loaded.")));
        expectRequests(c.ip, obj, name + QStringLiteral(".sets"));
        expectControls(f.get(), name + QStringLiteral(".controls"));
        EXPECT_EQ(f->ReadBack().Note(), QString());
        // Saved right after: the same bytes (the unit's sine and crosspoint
        // words included: the tone's words read back as the values they were
        // made from).
        rec.Clear();
        const QString saved = dir.path() + QStringLiteral("/") + name + QStringLiteral(".dcf");
        rec.Script({{Dialogs::Ok, saved}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
        f->btn_SaveFileClick();
        ASSERT_EQ(rec.Requests().size(), 3u);
        EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("Configuration Saved"));
        const QByteArray back = readFile(saved);
        const QByteArray golden = readFile(fixture(name + QStringLiteral(".dcf")));
        ASSERT_EQ(back.size(), golden.size());
        for (qsizetype i = 0; i < golden.size(); ++i)
            if (back[i] != golden[i]) {
                ADD_FAILURE() << "first difference at byte " << i;
                break;
            }
    }
}

// A demo panel whose controls are set to the first table's values (by their
// names, not through the panel's records) saves the first golden file: the
// crosspoint words computed from the matrix, the demo's tone.
TEST(KimbrelIntake, ADemoPanelSetToTheTableSavesTheDistinctFile) {
    env();   // the application and the simulated network
    QTemporaryDir dir;
    for (bool poe : {true, false}) {
        const QString name = poe ? QStringLiteral("KimbrelPoE_distinct") : QStringLiteral("Kimbrel_distinct");
        SCOPED_TRACE(name.toStdString());
        Dialogs::Recorder rec;
        const QString saved = dir.path() + QStringLiteral("/") + name + QStringLiteral(".dcf");
        rec.Script({{Dialogs::Ok, saved}, {Dialogs::Ok, {}}});
        auto f = open(poe, "0.0.0.0", true);
        static const QRegularExpression kept(QStringLiteral("^(InLowShelfFreq|InMidBandwidth|InHighShelfFreq)([1-4])$"));
        for (const QStringList& row : table(name + QStringLiteral(".controls"))) {
            const double v = row[1].toDouble();
            if (const QRegularExpressionMatch m = kept.match(row[0]); m.hasMatch()) {
                const int c = m.captured(2).toInt() - 1;
                (m.captured(1) == QLatin1String("InLowShelfFreq")   ? f->InLowShelfFreq
                 : m.captured(1) == QLatin1String("InMidBandwidth") ? f->InMidBandwidth
                                                                    : f->InHighShelfFreq)[c] = v;
                continue;
            }
            QObject* o = f->findChild<QObject*>(row[0]);
            if (auto* k = qobject_cast<TLabeledKnob*>(o))
                k->SetKnobPosition(v);
            else if (auto* k = qobject_cast<TControlKnob*>(o))
                k->SetKnobPosition(v);
            else if (auto* d = qobject_cast<TFader*>(o))
                d->SetFaderPosition(v);
            else if (auto* b = qobject_cast<TControlButton*>(o))
                b->SetBtnActive(v != 0);
            else if (auto* b = qobject_cast<QCheckBox*>(o)) {
                const QSignalBlocker quiet(b);
                b->setChecked(v != 0);
            } else
                ADD_FAILURE() << row[0].toStdString();
        }
        f->btn_SaveFileClick();
        const QByteArray golden = readFile(fixture(name + QStringLiteral(".dcf")));
        const QByteArray back = readFile(saved);
        ASSERT_EQ(back.size(), golden.size());
        for (qsizetype i = 0; i < golden.size(); ++i)
            if (back[i] != golden[i]) {
                ADD_FAILURE() << "first difference at byte " << i;
                break;
            }
    }
}

namespace {

// The level a meter word stands for (value + 1 as the thread keeps it): 1.25
// steps per dB, 100 at -24.1 dB below full scale, 0 below about -103 dB.
int levelOf(int32_t word) {
    const double l = static_cast<double>(static_cast<uint32_t>(word) + 1u) / 2147483648.0;
    const double C = 10.0 * std::log10(2.0) + 20.0 * std::log10(16.0) - 3.0;
    return l > 7e-06 ? static_cast<int>((20.0 * std::log10(l) + C) * 1.25 + 100.0) : 0;
}
int reductionOf(int32_t word) {
    const double l = static_cast<double>(static_cast<uint32_t>(word) + 1u) / 2147483648.0;
    return l == 0.0 ? 0 : static_cast<int>(-20.0 * std::log10(l) + 0.5);
}

}  // namespace

// Every level meter, reduction bar and clip LED of both pages shows its own
// object's word: levels that differ from meter to meter, reductions of
// their own (zero where the block is bypassed), clip flags set on every
// third LED.
TEST(KimbrelIntake, EveryMeterBarAndClipLedShowsItsOwnObject) {
    for (bool poe : {true, false}) {
        SCOPED_TRACE(poe ? "KimbrelPoE" : "Kimbrel");
        const std::string ip = poe ? "127.0.29.21" : "127.0.29.22";
        auto& u = unit(poe, ip);
        Objects obj(poe);
        auto fixed = [&](const QString& block, const QString& param, int32_t v) {
            u.setDynamic(obj(block, param), [v] { return cnsim::Value::makeInt(v); });
        };
        auto n = [](int k) { return QString::number(k); };
        // Meters: name, block, parameter; each a level 1.2 steps above the last.
        std::vector<std::tuple<QString, QString, QString>> meters, matrixMeters;
        for (int c = 1; c <= 4; ++c) {
            meters.push_back({"Meter" + n(c), "Raw Input Meters", "pk_" + n(c)});
            meters.push_back({"outLocal" + n(c), "Local Out Meters", "pk_" + n(c)});
            meters.push_back({(poe ? "mtrInGain" : "mtrModInput") + n(c), "Processed Input Meters", "pk_" + n(c)});
            if (poe)
                meters.push_back({"mtrOutGain" + n(c), "Local Out Meters", "pk_" + n(c)});
            matrixMeters.push_back({"mtrMatrixIn" + n(c), "Processed Input Meters", "pk_" + n(c)});
            matrixMeters.push_back({"mtrMatrixOut" + n(c), "Local Out Meters", "pk_" + n(c)});
        }
        for (int k = 1; k <= 8; ++k) {
            meters.push_back({"cn_inMeter" + n(k), "CN IN Meters", "pk_" + n(k)});
            meters.push_back({"cn_outMeter" + n(k), "CN Out Meters", "pk_" + n(k)});
            matrixMeters.push_back({"mtrMatrixIn" + n(4 + k), "CN IN Meters", "pk_" + n(k)});
            matrixMeters.push_back({"mtrMatrixOut" + n(4 + k), "CN Out Meters", "pk_" + n(k)});
        }
        matrixMeters.push_back({"mtrMatrixIn13", "Sine Wave Meter", "pk_1"});
        std::map<std::pair<QString, QString>, int32_t> words;
        double at = 1.0e6;
        for (const auto* list : {&meters, &matrixMeters})
            for (const auto& [name, block, param] : *list)
                if (!words.count({block, param})) {
                    words[{block, param}] = static_cast<int32_t>(at);
                    at *= 1.12;
                }
        for (const auto& [key, v] : words)
            fixed(key.first, key.second, v);
        // Reductions of 3, 5, 7 ... dB; compressor 1 and limiter 3 bypassed.
        std::vector<std::tuple<QString, QString, int>> bars;   // name, block, reduction shown
        int dB = 3;
        for (int c = 1; c <= 4; ++c) {
            const QString comp = "CH" + n(c) + " Input Processing/Compressor/Compressor";
            const int32_t compWord = static_cast<int32_t>(2147483648.0 * std::pow(10.0, -dB / 20.0)) - 1;
            bars.push_back({(poe ? "mtrInCompReduction" : "mtr_Reduction") + n(c), comp, c == 1 ? 0 : reductionOf(compWord)});
            fixed(comp, "dsp_reduction", compWord);
            u.setValue(obj(comp, "dsp_bypass"), cnsim::Value::makeInt(c == 1 ? 1 : 0));
            dB += 2;
            if (!poe)
                continue;
            const QString lim = "CH" + n(c) + " Output Processing/Limiter/Compressor";
            const int32_t limWord = static_cast<int32_t>(2147483648.0 * std::pow(10.0, -dB / 20.0)) - 1;
            bars.push_back({"mtrOutLimiterReduction" + n(c), lim, c == 3 ? 0 : reductionOf(limWord)});
            fixed(lim, "dsp_reduction", limWord);
            u.setValue(obj(lim, "dsp_bypass"), cnsim::Value::makeInt(c == 3 ? 1 : 0));
            dB += 2;
        }
        // Clip LEDs in the meter thread's order, each with its object(s).
        std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> leds, matrixLeds;
        for (int c = 1; c <= 4; ++c) {
            const QString in = "CH" + n(c) + " Input Processing/", out = "CH" + n(c) + " Output Processing/";
            if (poe) {
                const std::pair<const char*, const char*> inLeds[] = {{"ledLowCut", "High Pass"},   {"ledLowEQ", "Low Shelf"},
                                                                      {"ledMidSweep", "Parametric 1"}, {"ledHighEQ", "High Shelf"},
                                                                      {"ledHighCut", "Low Pass"},     {"ledInGain", "Gain"}};
                for (const auto& [led, block] : inLeds)
                    leds.push_back({led + n(c), {{in + block, "clip"}}});
                for (int b = 1; b <= 5; ++b)
                    leds.push_back({"ledEQClip" + n(c) + n(b), {{out + "Parametric " + n(b), "clip"}}});
                leds.push_back({"ledHighPass" + n(c), {{out + "High Pass", "clip"}}});
                leds.push_back({"ledOutGain" + n(c), {{out + "Gain", "clip"}}});
            } else {
                leds.push_back({"ledLoClip" + n(c), {{in + "Low Shelf", "clip"}}});
                for (int b = 1; b <= 8; ++b)
                    leds.push_back({"ledEQClip" + n(c) + n(b), {{in + "Parametric " + n(b), "clip"}}});
                leds.push_back({"ledHiClip" + n(c), {{in + "High Shelf", "clip"}}});
                leds.push_back({"ledGain" + n(c), {{in + "Gain", "clip"}}});
            }
            matrixLeds.push_back({"ledMatrixOutClip" + n(c), {{"Crosspoint Mixer", "output_clip_" + n(c)},
                                                              {"CS496122/DAO Levels", "channel_clip_" + n(c)}}});
        }
        for (int k = 1; k <= 8; ++k)
            matrixLeds.push_back({"ledMatrixOutClip" + n(4 + k), {{"CS496122/NetTX Levels", "channel_clip_" + n(k)}}});
        // Every third LED clips; of the local outputs' two objects, the
        // mixer's on output 1 and the converter's on output 4.
        std::map<QString, bool> lit;
        for (size_t k = 0; k < leds.size(); ++k) {
            lit[leds[k].first] = k % 3 == 0;
            fixed(leds[k].second[0].first, leds[k].second[0].second, k % 3 == 0 ? 1 : 0);
        }
        for (size_t o = 0; o < matrixLeds.size(); ++o) {
            const auto& objs = matrixLeds[o].second;
            for (size_t j = 0; j < objs.size(); ++j) {
                const bool on = o < 4 ? (o == 0 && j == 0) || (o == 3 && j == 1) : o % 3 == 1;
                fixed(objs[j].first, objs[j].second, on ? 1 : 0);
                lit[matrixLeds[o].first] = lit[matrixLeds[o].first] || on;
            }
        }
        Dialogs::Recorder rec;
        auto f = open(poe, ip);
        auto levelsShown = [&](const auto& list) {
            for (const auto& [name, block, param] : list) {
                auto* m = f->findChild<TLevelMeter*>(name);
                if (!m || m->GetLevel() != levelOf(words[{block, param}]))
                    return false;
            }
            return true;
        };
        auto ledsShown = [&](const auto& list) {
            for (const auto& l : list) {
                auto* led = f->findChild<TLED*>(l.first);
                if (!led || (led->FaceName() == QLatin1String("LED_RED")) != lit[l.first])
                    return false;
            }
            return true;
        };
        auto barsShown = [&] {
            for (const auto& [name, block, reduction] : bars) {
                auto* b = f->findChild<QProgressBar*>(name);
                if (!b || b->value() != reduction)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(tessarotest::waitUntil([&] { return levelsShown(meters) && ledsShown(leds) && barsShown(); },
                                           std::chrono::milliseconds(5000)));
        for (const auto& [name, block, param] : meters)
            EXPECT_EQ(f->findChild<TLevelMeter*>(name)->GetLevel(), levelOf(words[{block, param}])) << name.toStdString();
        for (const auto& l : leds)
            EXPECT_EQ(f->findChild<TLED*>(l.first)->FaceName() == QLatin1String("LED_RED"), lit[l.first])
                << l.first.toStdString();
        for (const auto& [name, block, reduction] : bars)
            EXPECT_EQ(f->findChild<QProgressBar*>(name)->value(), reduction) << name.toStdString();
        // The matrix page reads its own lists.
        f->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentWidget(f->MatrixSheet);
        EXPECT_TRUE(tessarotest::waitUntil([&] { return levelsShown(matrixMeters) && ledsShown(matrixLeds); },
                                           std::chrono::milliseconds(5000)));
        for (const auto& [name, block, param] : matrixMeters)
            EXPECT_EQ(f->findChild<TLevelMeter*>(name)->GetLevel(), levelOf(words[{block, param}])) << name.toStdString();
        for (const auto& l : matrixLeds)
            EXPECT_EQ(f->findChild<TLED*>(l.first)->FaceName() == QLatin1String("LED_RED"), lit[l.first])
                << l.first.toStdString();
    }
}
