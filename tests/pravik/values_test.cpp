// The Pravik panels keep what the unit holds exactly, driven by real mouse
// and key input against cnsim: a linked partner shown at its end takes the
// value its write carried, a band no control can show is kept as the unit
// has it, and delays go to another unit as the samples the first one holds.
#include "PravikCtl.h"
#include "PanelTestSupport.h"

#include "IoWords.h"
#include "TLabeledKnob.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QRegularExpression>

#include <climits>
#include <cstring>
#include <optional>

using namespace iotest;
using namespace std::chrono_literals;

namespace {

using Panel = PanelOf<TPravikCtlForm, TPravikFormModel>;

int32_t w(double v) { return *cruncher::toWord(v); }

std::string oid(const char* model, const QString& block, const char* param) {
    return oidOf(QLatin1String(model), block, QLatin1String(param));
}

int64_t held(const cnsim::Unit& u, const std::string& o) { return u.value(o)->integer; }

}  // namespace

TEST(PravikValues, ALinkedPartnerAtItsEndTakesTheValueTheWriteCarried) {
    // Channel 2's mid sweep is -15 dB on the unit, shown at the knob's
    // -12; channel 1's is -11. The user types -12 on channel 1: both hold
    // -12 now, and channel 2's next band write carries -12, not -15.
    const std::string a = "127.0.32.2";
    auto& u = env().unit("Pravik K8", a);
    const auto band = [](int ch, const char* p) {
        return oid("PravikK8", QStringLiteral("CH%1 Input Processing/Parametric 1").arg(ch), p);
    };
    u.setValue(oid("PravikK8", "StereoLink", "user_int_1"), cnsim::Value::makeInt(1));
    u.setValue(band(1, "g"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(2, 0, -11, 0))));
    u.setValue(band(2, "g"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(2, 0, -15, 0))));
    u.setValue(band(2, "a"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(0, 1000, -15, 1.0))));
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    ASSERT_EQ(f->ReadBack().Note(), QStringLiteral("CH 2 outside a control's range"));
    TypeInto(f->EQGainKnobs[0], QStringLiteral("-12"));
    EXPECT_EQ(held(u, band(2, "g")), w(CRUNCHER_ParaEQ(2, 0, -12, 0)));
    EXPECT_EQ(PanelKit::Value(f->EQGainKnobs[1]), -12);
    EXPECT_EQ(f->ReadBack().Note(), QString());
    TypeInto(f->EQFreqKnobs[1], QStringLiteral("2000"));
    ASSERT_EQ(PanelKit::Value(f->EQFreqKnobs[1]), 2000);
    const int32_t word = w(CRUNCHER_ParaEQ(0, 2000, -12, f->EQBandwidth[1]));
    EXPECT_NE(word, w(CRUNCHER_ParaEQ(0, 2000, -15, f->EQBandwidth[1])));
    EXPECT_EQ(held(u, band(1, "a")), word);
    EXPECT_EQ(held(u, band(2, "a")), word);
    // Channel 2 took channel 1's band with its gain, and keeps it.
    EXPECT_EQ(f->EQBandwidth[1], f->EQBandwidth[0]);
    EXPECT_NEAR(*IoWords::Bandwidth(word, 2000, -12), f->EQBandwidth[0], 1e-6);
    QTemporaryDir dir;
    const QStringList saved = SaveTo(f, dir.path() + QStringLiteral("/pair.dcf"));
    ASSERT_EQ(saved.size(), 3) << saved.join('|').toStdString();
    EXPECT_EQ(saved[2], QStringLiteral("Configuration Saved"));
}

TEST(PravikValues, AMidBandIsKeptAsTheUnitHasIt) {
    // The band has no control: whatever its width, it is kept to the unit's
    // own "a" word, the band's writes keep it, and Save and Load give another
    // unit the same word; the 0.1 and 3 octave ends only where the end itself
    // makes that word (a tenth of an octave at 1 kHz and -6 dB, or at 300 Hz
    // and -12 dB, is not quite 0.1). For a boost the word does not depend on
    // the gain: a gain move sends the unit's own "a" word again. A word no
    // band gives is never rewritten and Save names it.
    struct Row {
        const char* name;
        double octaves;   // NaN: a word no band gives
        double hz, dB;
    };
    const Row rows[] = {{"five octaves", 5.0, 1000, -6},       {"a tenth at 1 kHz", 0.1, 1000, -6},
                        {"a tenth at 300 Hz", 0.1, 300, -12}, {"three octaves", 3.0, 2500, -3},
                        {"half an octave", 0.5, 1000, -6},    {"a boosted tenth", 0.1, 700, 3},
                        {"thirty octaves", 30, 1500, -9},     {"three hundred octaves", 300, 800, -4},
                        {"a word no band gives", std::nan(""), 1000, -6}};
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string a = "127.0.32." + std::to_string(30 + n), b = "127.0.32." + std::to_string(50 + n);
        ++n;
        auto& u = env().unit("Pravik K8", a);
        const auto band = [](const char* p) { return oid("PravikK8", "CH1 Input Processing/Parametric 1", p); };
        u.setValue(oid("PravikK8", "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
        u.setValue(band("g"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(2, 0, r.dB, 0))));
        u.setValue(band("b"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(1, r.hz, 0, 0))));
        const int32_t unitWord = std::isnan(r.octaves) ? INT32_MAX : w(CRUNCHER_ParaEQ(0, r.hz, r.dB, r.octaves));
        u.setValue(band("a"), cnsim::Value::makeInt(unitWord));
        std::optional<Panel> p;
        p.emplace(TPravikFormModel::K8(), a, false);
        auto* f = p->f.get();
        ASSERT_TRUE(f->Filled());
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/band.dcf");
        if (std::isnan(r.octaves)) {
            EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("CH 1 outside a control's range"));
            // No write may rewrite it: the band's moves are refused, the
            // unit keeps its word, and Save says why it cannot hold it.
            env().agent().clearJournal();
            TypeInto(f->EQGainKnobs[0], QStringLiteral("-3"));
            EXPECT_TRUE(env().journal(a, 0xA3).empty());
            EXPECT_EQ(held(u, band("a")), unitWord);
            EXPECT_NEAR(f->EQGainKnobs[0]->GetKnobPosition(), -6, 1e-6);
            EXPECT_EQ(p->panel2(), QStringLiteral("SNMP update failed."));
            const QStringList saved = SaveTo(f, path);
            ASSERT_EQ(saved.size(), 2) << saved.join('|').toStdString();
            EXPECT_EQ(saved[1], QStringLiteral("Save Error: Could not write Local Channel data\n\n"
                                               "the mid band's bandwidth of CH 1 is nan"));
            continue;
        }
        EXPECT_EQ(f->ReadBack().Note(), QString());
        const double hz = PanelKit::Value(f->EQFreqKnobs[0]), dB = PanelKit::Value(f->EQGainKnobs[0]);
        EXPECT_EQ(IoWords::BandWord(hz, dB, f->EQBandwidth[0]), unitWord);
        // Saved as the unit has it, and loaded into another unit word for word.
        const QStringList saved = SaveTo(f, path);
        ASSERT_EQ(saved.size(), 3) << saved.join('|').toStdString();
        EXPECT_EQ(saved[2], QStringLiteral("Configuration Saved"));
        {
            auto& other = env().unit("Pravik K8", b);
            other.setValue(band("a"), cnsim::Value::makeInt(0x2BADF00D));
            Panel q(TPravikFormModel::K8(), b, false);
            ASSERT_TRUE(q.f->Filled());
            const QStringList loaded = LoadFrom(q.f.get(), path);
            ASSERT_EQ(loaded.size(), 3) << loaded.join('|').toStdString();
            for (const char* x : {"a", "b", "g"})
                EXPECT_EQ(held(other, band(x)), held(u, band(x))) << x;
        }
        if (r.dB > 0) {
            // A boost's "a" word is the same at any gain: the unit's own.
            TypeInto(f->EQGainKnobs[0], QStringLiteral("4"));
            EXPECT_EQ(held(u, band("g")), w(CRUNCHER_ParaEQ(2, 0, 4, 0)));
            EXPECT_EQ(held(u, band("a")), unitWord);
        }
        // A frequency move carries the band the unit had.
        const double gain = PanelKit::Value(f->EQGainKnobs[0]);
        TypeInto(f->EQFreqKnobs[0], QStringLiteral("1200"));
        EXPECT_EQ(held(u, band("a")), IoWords::BandWord(1200, gain, f->EQBandwidth[0]));
        const std::optional<double> again = IoWords::Bandwidth(int32_t(held(u, band("a"))), 1200, gain);
        ASSERT_TRUE(again);
        EXPECT_EQ(IoWords::BandWord(1200, gain, *again), held(u, band("a")));
        // Past some 30 octaves many widths make one word: only the word tells.
        if (r.octaves <= 30) {
            EXPECT_NEAR(*again, r.octaves, 1e-4 * r.octaves);
        }
        EXPECT_EQ(f->ReadBack().Note(), QString());
    }
}

TEST(PravikValues, ALinkCopyCarriesTheBandTheUnitHas) {
    // Channel 1's band is five octaves wide on the unit: linking CH1-CH2
    // copies it to channel 2 as it is, and channel 2's next band write keeps
    // it, so channel 1's band is never rewritten narrower.
    const std::string a = "127.0.32.70";
    auto& u = env().unit("Pravik K8", a);
    const auto band = [](int ch, const char* p) {
        return oid("PravikK8", QStringLiteral("CH%1 Input Processing/Parametric 1").arg(ch), p);
    };
    u.setValue(oid("PravikK8", "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
    u.setValue(band(1, "g"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(2, 0, -6, 0))));
    u.setValue(band(1, "b"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(1, 1000, 0, 0))));
    const int32_t wide = w(CRUNCHER_ParaEQ(0, 1000, -6, 5.0));
    u.setValue(band(1, "a"), cnsim::Value::makeInt(wide));
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    ClickOn(f->LinkBoxes[0]);
    ASSERT_TRUE(f->LinkBoxes[0]->isChecked());
    EXPECT_EQ(held(u, band(2, "a")), wide);
    EXPECT_EQ(f->EQBandwidth[1], f->EQBandwidth[0]);
    TypeInto(f->EQFreqKnobs[1], QStringLiteral("1200"));
    const double gain = PanelKit::Value(f->EQGainKnobs[1]);
    for (int ch : {1, 2})
        EXPECT_NEAR(*IoWords::Bandwidth(int32_t(held(u, band(ch, "a"))), 1200, gain), 5.0, 1e-4) << ch;
    EXPECT_EQ(f->ReadBack().Note(), QString());
}

TEST(PravikValues, ADelayGoesToAnotherUnitAsTheSamplesTheUnitHolds) {
    // Delays are shown to 0.1 ms but kept as the unit's samples: a V2
    // sender typed 33.33 ms holds 1600 samples (shown 33.3, which would be
    // 1598), a J3 partner of a 2.22 ms sender 107 (shown 2.2, 106). Saved
    // from the panel, and after a reopen, the file gives another unit the
    // same samples.
    struct Case {
        const TPravikFormModel* m;
        const char* file;
        const char* unit;
        int32_t linkWord;
        int channel;          // typed into
        const char* typed;
        double shown;
        std::vector<int> held;   // channels holding the word
        int32_t samples;
    };
    const Case cases[] = {{&TPravikFormModel::V2(), "PravikV2", "Pravik V2", -1, 1, "33.33", 33.3, {1}, 1600},
                          {&TPravikFormModel::J3(), "PravikJ3", "Pravik J3", 1, 1, "2.22", 2.2, {1, 2}, 107}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string a = "127.0.32." + std::to_string(10 + n), b = "127.0.32." + std::to_string(20 + n);
        ++n;
        auto& u = env().unit(c.unit, a);
        auto& other = env().unit(c.unit, b);
        const std::string delayBlock = &c.m->device == &TPravikDeviceModel::V2() ? "Delay 50ms" : "Delay 10ms";
        const auto delay = [&](int ch) {
            return oid(c.file, QStringLiteral("CH%1 Input Processing/").arg(ch + 1) + QString::fromStdString(delayBlock),
                       "delay_1");
        };
        if (c.linkWord >= 0)
            u.setValue(oid(c.file, "StereoLink", "user_int_1"), cnsim::Value::makeInt(c.linkWord));
        QTemporaryDir dir;
        for (bool reopen : {false, true}) {
            SCOPED_TRACE(reopen);
            std::optional<Panel> p;
            p.emplace(*c.m, a, false);
            ASSERT_TRUE(p->f->Filled());
            if (!reopen) {
                TypeInto(p->f->DelayKnobs[c.channel], QString::fromLatin1(c.typed));
                for (int ch : c.held)
                    ASSERT_EQ(held(u, delay(ch)), c.samples) << ch;
                // The partner (or the V2's sender itself) shows what the word stands for.
                EXPECT_DOUBLE_EQ(p->f->DelayKnobs[c.held.back()]->GetKnobPosition(), c.shown);
            } else {
                for (int ch : c.held)
                    EXPECT_DOUBLE_EQ(p->f->DelayKnobs[ch]->GetKnobPosition(), c.shown) << ch;
            }
            const QString path = dir.path() + QStringLiteral("/delay%1.dcf").arg(reopen);
            const QStringList saved = SaveTo(p->f.get(), path);
            ASSERT_EQ(saved.size(), 3) << saved.join('|').toStdString();
            p.reset();
            for (int ch : c.held)
                other.setValue(delay(ch), cnsim::Value::makeInt(0));
            Panel q(*c.m, b, false);
            ASSERT_TRUE(q.f->Filled());
            const QStringList loaded = LoadFrom(q.f.get(), path);
            ASSERT_EQ(loaded.size(), 3) << loaded.join('|').toStdString();
            for (int ch : c.held)
                EXPECT_EQ(held(other, delay(ch)), c.samples) << ch;
        }
    }
}

namespace {

// The mixer the unit holds, rows by outputs.
TCrosspointData unitMatrix(const cnsim::Unit& u, const TPravikFormModel& m, const char* file) {
    TCrosspointData out(static_cast<size_t>(m.device.mixerInputs), std::array<int32_t, 8>{});
    for (int i = 0; i < m.device.mixerInputs; ++i)
        for (int o = 0; o < 8; ++o)
            out[i][o] = int32_t(held(u, oid(file, QLatin1String(m.device.mixerBlock),
                                            QStringLiteral("input_%1_output_%2_send").arg(i + 1).arg(o + 1)
                                                .toLatin1()
                                                .constData())));
    return out;
}

}  // namespace

TEST(PravikValues, AMixerTheUnitTookInPartIsWrittenAgainOnceTheLinkWordIsRead) {
    // A mono-mix or Single Channel Mode click (or a load's link part) whose
    // matrix the unit took only in part, or whose word's answer was lost:
    // the link word's boxes are named, with the crosspoints, and Save
    // refuses; once the unit answers, the boxes are read again and the whole
    // matrix their word stands for is written, after which every crosspoint
    // matches the boxes and Save writes the file.
    struct Case {
        const char* name;
        const TPravikFormModel* m;
        const char* file;
        const char* unit;
        const char* address;
        const char* dropped;   // a crosspoint whose requests go unanswered; none: the word's answer comes late
        std::function<void(TPravikCtlForm*)> act;
        std::vector<int> boxes;   // links, then mono mixes, as the unit holds them after
        bool single;
        bool boxesKnown = false;  // the unit's word is known while its mixer waits
    };
    const Case cases[] = {
        {"K8 mono mix, chunk 1 lost", &TPravikFormModel::K8(), "PravikK8", "Pravik K8", "127.0.32.80",
         "input_6_output_1_send", [](TPravikCtlForm* f) { ClickOn(f->MonoMixBoxes[0]); }, {0, 0, 0, 0, 1, 0, 0, 0},
         false},
        {"K8 mono mix, the word's answer lost", &TPravikFormModel::K8(), "PravikK8", "Pravik K8", "127.0.32.81",
         nullptr, [](TPravikCtlForm* f) { ClickOn(f->MonoMixBoxes[2]); }, {0, 0, 0, 0, 0, 0, 1, 0}, false},
        {"J3 Single Channel Mode, chunk 1 lost", &TPravikFormModel::J3(), "PravikJ3", "Pravik J3", "127.0.32.82",
         "input_6_output_2_send", [](TPravikCtlForm* f) { ClickOn(f->cbSingleChMode); }, {0, 0, 0, 0}, true},
        {"K8 load, chunk 2 lost", &TPravikFormModel::K8(), "PravikK8", "Pravik K8", "127.0.32.83",
         "input_11_output_1_send",
         [](TPravikCtlForm* f) {
             const QStringList boxes =
                 LoadFrom(f, QStringLiteral(HALVANE_SOURCE_DIR "/tests/fixtures/pravik/PravikK8.dcf"));
             ASSERT_EQ(boxes.size(), 3);
             EXPECT_TRUE(boxes[2].startsWith(QStringLiteral("Load Error: Cannot load Mono Mix data\n\n")))
                 << boxes[2].toStdString();
         },
         {1, 0, 1, 1, 0, 0, 1, 0}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& u = env().unit(c.unit, c.address);
        u.setValue(oid(c.file, "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
        Panel p(*c.m, c.address, false);
        auto* f = p.f.get();
        ASSERT_TRUE(f->Filled());
        ASSERT_EQ(f->ReadBack().Note(), QString());
        const std::string dropped = c.dropped ? oid(c.file, QLatin1String(c.m->device.mixerBlock), c.dropped) : "";
        if (c.dropped)
            u.dropRequestsNaming(dropped, true);
        else
            u.setDelay(600ms);
        c.act(f);
        // Not known, named, not saved while the unit stays silent on it.
        EXPECT_TRUE(f->ReadBack().Note().endsWith(
            QStringLiteral("Mono mix crosspoints not written: writing again when it answers")))
            << f->ReadBack().Note().toStdString();
        {
            // Boxes the action left unknown are named as not read; a load
            // whose word the unit took waits only for its mixer.
            Dialogs::Recorder rec;
            f->btn_SaveFileClick();
            ASSERT_EQ(rec.Requests().size(), 1u);
            EXPECT_EQ(rec.Requests()[0].text,
                      QStringLiteral("Save Error: Could not write General data\n\n") +
                          (c.boxesKnown ? QStringLiteral("not written to the unit: writing again when it answers")
                                        : QStringLiteral("not read from the unit")));
        }
        if (c.m == &TPravikFormModel::K8() && c.dropped && std::string(c.name).find("load") == std::string::npos) {
            // Panel 2 as it shows the note after the next action that succeeds.
            f->SetPanel2(QString());
            QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
            EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/pravik_k8_mixer_waits.png")));
        }
        serveFor(700ms);
        EXPECT_FALSE(f->ReadBack().Note().isEmpty());
        if (c.dropped)
            u.dropRequestsNaming(dropped, false);
        else
            u.setDelay(0ms);
        ASSERT_TRUE(waitUntil([&] { return f->ReadBack().Note().isEmpty(); }, 10000ms))
            << f->ReadBack().Note().toStdString();
        // The boxes as the unit holds them, and its whole mixer with them.
        std::vector<int> boxes;
        for (const auto* list : {&f->LinkBoxes, &f->MonoMixBoxes})
            for (QCheckBox* b : *list)
                boxes.push_back(b->isChecked() ? 1 : 0);
        EXPECT_EQ(boxes, c.boxes);
        if (f->cbSingleChMode) {
            EXPECT_EQ(f->cbSingleChMode->isChecked(), c.single);
            for (QCheckBox* b : f->MonoMixBoxes)
                EXPECT_EQ(b->isEnabled(), !c.single);
        }
        const TCrosspointData want = f->GenerateCrosspointValues();
        EXPECT_EQ(unitMatrix(u, *c.m, c.file), want);
        EXPECT_EQ(want, TPravikCtlForm::GenerateCrosspointValues(
                            c.m->device, std::vector<bool>(c.boxes.begin() + int(f->LinkBoxes.size()), c.boxes.end()),
                            c.single, 2));
        QTemporaryDir dir;
        const QStringList saved = SaveTo(f, dir.path() + QStringLiteral("/mix.dcf"));
        ASSERT_EQ(saved.size(), 3) << saved.join('|').toStdString();
        EXPECT_EQ(saved[2], QStringLiteral("Configuration Saved"));
    }
}

TEST(PravikValues, AMixerChunkTheUnitRefusesPutsTheWordAndMixerBack) {
    // The unit takes the word and the first chunk of a mono-mix click and
    // refuses the next (a crosspoint it will not write): the box goes back,
    // and the word and the rows already written are put back with it, so
    // the unit's mixer is again the one the boxes stand for.
    const std::string a = "127.0.32.90";
    auto& u = env().unit("Pravik K8", a);
    u.setValue(oid("PravikK8", "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    const TCrosspointData before = unitMatrix(u, TPravikFormModel::K8(), "PravikK8");
    ASSERT_EQ(before, f->GenerateCrosspointValues());
    const std::string refusing = oid("PravikK8", "17x8 Mixer", "input_7_output_1_send");
    u.addObject(refusing, *u.value(refusing), cnsim::Access::ReadOnly);
    ClickOn(f->MonoMixBoxes[0]);
    EXPECT_FALSE(f->MonoMixBoxes[0]->isChecked());
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    EXPECT_EQ(held(u, oid("PravikK8", "StereoLink", "user_int_1")), 0);
    EXPECT_EQ(unitMatrix(u, TPravikFormModel::K8(), "PravikK8"), before);
    EXPECT_EQ(f->ReadBack().Note(), QString());
    u.addObject(refusing, *u.value(refusing), cnsim::Access::ReadWrite);
}

namespace {

QString goldenK8() { return QStringLiteral(HALVANE_SOURCE_DIR "/tests/fixtures/pravik/PravikK8.dcf"); }

// Whether W is a crosspoint of a mixer input FIRST..LAST (1-based).
bool mixerInput(const PackedWord& w, int first, int last) {
    static const QRegularExpression re(QStringLiteral("^17x8 Mixer input_(\\d+)_output_\\d+_send$"));
    const QRegularExpressionMatch m = re.match(w.name);
    return m.hasMatch() && m.captured(1).toInt() >= first && m.captured(1).toInt() <= last;
}

// The sizes of the SETs in the journal of ADDRESS, in order.
std::vector<size_t> setSizes(const std::string& address) {
    std::vector<size_t> out;
    for (const auto& e : env().journal(address, 0xA3))
        out.push_back(e.varbinds.size());
    return out;
}

}  // namespace

TEST(PravikValues, AK8DescriptionWithoutACrosspointLoadsWhatItCanAndStillSaves) {
    // A K8 description may lack a crosspoint: the panel opens without a box,
    // and the chunk of five mixer inputs that holds it can never be written.
    // A Load still sends the link word, every channel and every other chunk,
    // in that order, and names the chunk it could not load; nothing waits to
    // be written again, and Save writes at once. A mono-mix click whose
    // matrix needs that chunk is refused before anything is sent; one that
    // does not (no mono mix uses inputs 16-17) goes out.
    struct Case {
        const char* name;
        const char* missing;
        int first, last;   // the mixer inputs of its chunk
        const char* loaded;
        std::vector<size_t> mixerSets;
        bool clickRefused;
        const char* address;
    };
    const Case cases[] = {
        {"input 7 missing", "input_7_output_1_send", 6, 10, "Links and mono mixes, CH 1-8, Mixer inputs 1-5, 11-17",
         {40, 40, 16}, true, "127.0.32.100"},
        {"input 17 missing", "input_17_output_8_send", 16, 17, "Links and mono mixes, CH 1-8, Mixer inputs 1-15",
         {40, 40, 40}, false, "127.0.32.101"},
    };
    const std::vector<PackedWord> words = PackedWords("pravik", "PravikK8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DescriptionFixture d(QStringLiteral("PravikK8"), QStringLiteral("17x8 Mixer"), QLatin1String(c.missing));
        auto& u = env().unit("Pravik K8", c.address);
        u.setValue(oid("PravikK8", "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
        for (const PackedWord& x : words)
            if (mixerInput(x, 1, 17))
                u.setValue(x.oid, cnsim::Value::makeInt(0x2BADF00D));
        Dialogs::Recorder quiet;
        std::optional<Panel> p;
        p.emplace(TPravikFormModel::K8(), c.address, false, 120000, d.path());
        auto* f = p->f.get();
        ASSERT_TRUE(f->Filled());
        EXPECT_TRUE(quiet.Requests().empty());
        EXPECT_EQ(f->ReadBack().Note(), QString());

        env().agent().clearJournal();
        const QStringList boxes = LoadFrom(f, goldenK8());
        ASSERT_EQ(boxes.size(), 3) << boxes.join('|').toStdString();
        EXPECT_EQ(boxes[2], QStringLiteral("Load Error: Cannot load Mono Mix data\n\nLoaded: %1\nNot loaded: Mixer inputs %2-%3")
                                .arg(QLatin1String(c.loaded))
                                .arg(c.first)
                                .arg(c.last));
        // The word, the channels, then every chunk the panel can write.
        std::vector<size_t> order = {1, 26, 26, 26, 26, 26, 26, 26, 26};
        order.insert(order.end(), c.mixerSets.begin(), c.mixerSets.end());
        EXPECT_EQ(setSizes(c.address), order);
        for (const PackedWord& x : words)
            EXPECT_EQ(held(u, x.oid), mixerInput(x, c.first, c.last) ? 0x2BADF00D : x.word) << x.name.toStdString();
        // Nothing waits to be written again: no request, no note, Save writes.
        env().agent().clearJournal();
        serveFor(1500ms);
        EXPECT_TRUE(env().journal(c.address, 0xA3).empty());
        EXPECT_EQ(f->ReadBack().Note(), QString());
        QTemporaryDir dir;
        const QStringList saved = SaveTo(f, dir.path() + QStringLiteral("/k8.dcf"));
        ASSERT_EQ(saved.size(), 3) << saved.join('|').toStdString();
        EXPECT_EQ(saved[2], QStringLiteral("Configuration Saved"));

        // Mono Mix CH1-CH2 (unchecked in the file).
        ASSERT_FALSE(f->MonoMixBoxes[0]->isChecked());
        env().agent().clearJournal();
        ClickOn(f->MonoMixBoxes[0]);
        if (c.clickRefused) {
            EXPECT_TRUE(env().journal(c.address, 0xA3).empty());
            EXPECT_FALSE(f->MonoMixBoxes[0]->isChecked());
            EXPECT_EQ(p->panel2(), QStringLiteral("SNMP update failed."));
            EXPECT_EQ(held(u, oid("PravikK8", "StereoLink", "user_int_1")), 77);
        } else {
            EXPECT_TRUE(f->MonoMixBoxes[0]->isChecked());
            EXPECT_EQ(setSizes(c.address), (std::vector<size_t>{1, 40, 40, 40}));
            EXPECT_EQ(held(u, oid("PravikK8", "StereoLink", "user_int_1")), 77 | 0x10);
        }
        EXPECT_EQ(f->ReadBack().Note(), QString());
    }
}

TEST(PravikValues, ALoadEndingAfterTheLinkWordWritesTheMixerOnceTheUnitAnswers) {
    // A load sends the link word first and the mixer its mono-mix flags stand
    // for last. One that ends between them (a channel refused or never
    // answered) or at the mixer itself leaves the unit's mixer unlike its
    // word: the crosspoints are named, Save refuses, and once the unit
    // answers the mixer of the boxes as read back is written, every
    // crosspoint then as the packer works it out, and Save writes.
    struct Case {
        const char* name;
        QString block;
        const char* param;
        bool dropped;   // else refused (read-only)
        const char* text;
        const char* address;
    };
    const QString channels = QStringLiteral("Load Error: Cannot load Local Channel data\n\nLoaded: Links and mono "
                                            "mixes, CH 1-3\nNot loaded: CH 4-8, Mono mix crosspoints");
    const QString mixer = QStringLiteral("Load Error: Cannot load Mono Mix data\n\nLoaded: Links and mono mixes, "
                                         "CH 1-8\nNot loaded: Mono mix crosspoints");
    const Case cases[] = {
        {"CH 4 refused", "CH4 Input Processing/Low Shelf", "a", false, "channels", "127.0.32.110"},
        {"CH 4 never answered", "CH4 Input Processing/Low Shelf", "a", true, "channels", "127.0.32.111"},
        {"mixer inputs 11-15 refused", "17x8 Mixer", "input_12_output_3_send", false, "mixer", "127.0.32.112"},
        {"mixer inputs 16-17 never answered", "17x8 Mixer", "input_16_output_1_send", true, "mixer", "127.0.32.113"},
    };
    const std::vector<PackedWord> words = PackedWords("pravik", "PravikK8");
    std::vector<PackedWord> crosspoints;
    for (const PackedWord& x : words)
        if (mixerInput(x, 1, 17))
            crosspoints.push_back(x);
    ASSERT_EQ(crosspoints.size(), 136u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& u = env().unit("Pravik K8", c.address);
        u.setValue(oid("PravikK8", "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
        for (const PackedWord& x : crosspoints)
            u.setValue(x.oid, cnsim::Value::makeInt(0x2BADF00D));
        Panel p(TPravikFormModel::K8(), c.address, false);
        auto* f = p.f.get();
        ASSERT_TRUE(f->Filled());
        const std::string faulty = oid("PravikK8", c.block, c.param);
        const auto fault = [&](bool on) {
            if (c.dropped)
                u.dropRequestsNaming(faulty, on);
            else
                u.addObject(faulty, *u.value(faulty), on ? cnsim::Access::ReadOnly : cnsim::Access::ReadWrite);
        };
        fault(true);
        const QStringList boxes = LoadFrom(f, goldenK8());
        fault(false);
        ASSERT_EQ(boxes.size(), 3) << boxes.join('|').toStdString();
        EXPECT_EQ(boxes[2], std::string(c.text) == "channels" ? channels : mixer);
        EXPECT_TRUE(f->ReadBack().Note().endsWith(
            QStringLiteral("Mono mix crosspoints not written: writing again when it answers")))
            << f->ReadBack().Note().toStdString();
        {
            // The link word was written and is known: what keeps the section
            // from Save is the mixer not yet written.
            Dialogs::Recorder rec;
            f->btn_SaveFileClick();
            ASSERT_EQ(rec.Requests().size(), 1u);
            EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Save Error: Could not write General data\n\nnot written "
                                                             "to the unit: writing again when it answers"));
        }
        ASSERT_TRUE(waitUntil([&] { return f->ReadBack().Note().isEmpty(); }, 10000ms))
            << f->ReadBack().Note().toStdString();
        ExpectUnitHolds(u, crosspoints);
        EXPECT_EQ(held(u, oid("PravikK8", "StereoLink", "user_int_1")), 77);
        QTemporaryDir dir;
        const QStringList saved = SaveTo(f, dir.path() + QStringLiteral("/k8.dcf"));
        ASSERT_EQ(saved.size(), 3) << saved.join('|').toStdString();
        EXPECT_EQ(saved[2], QStringLiteral("Configuration Saved"));
    }
}

TEST(PravikValues, AFileBandThePanelCouldNotReadBackIsRefusedAtLoad) {
    // Hand-made K8 files: the golden one with CH 3's mid band changed. A band
    // of 50 octaves at 1210 Hz and -5.5 dB has a word the panel cannot read
    // back from a unit (a unit holding it shows the band as having no
    // width); Load refuses the file naming the field before anything is
    // sent. One of 25 octaves at 2340 Hz and -3.5 dB loads, and a panel
    // opened on that unit afterwards reads it back as the unit has it.
    const QByteArray golden = ReadAll(goldenK8());
    ASSERT_EQ(golden.size(), 1269);
    const auto withBand = [&](double hz, double dB, double octaves) {
        QByteArray b = golden;
        const int at = 45 + 8 + 152 * 2;
        std::memcpy(b.data() + at + 72, &dB, 8);
        std::memcpy(b.data() + at + 80, &octaves, 8);
        std::memcpy(b.data() + at + 88, &hz, 8);
        return b;
    };
    const auto band = [](const char* p) { return oid("PravikK8", "CH3 Input Processing/Parametric 1", p); };
    const std::string a = "127.0.32.120";
    auto& u = env().unit("Pravik K8", a);
    u.setValue(oid("PravikK8", "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));

    // The wide band itself, on a unit: no width the panel can find.
    u.setValue(band("g"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(2, 0, -5.5, 0))));
    u.setValue(band("b"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(1, 1210, 0, 0))));
    u.setValue(band("a"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(0, 1210, -5.5, 50))));
    {
        Panel p(TPravikFormModel::K8(), a, false);
        ASSERT_TRUE(p.f->Filled());
        ASSERT_TRUE(std::isnan(p.f->EQBandwidth[2]));
        ASSERT_EQ(p.f->ReadBack().Note(), QStringLiteral("CH 3 outside a control's range"));
    }
    u.setValue(band("a"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(0, 1000, 0, 1.0))));
    u.setValue(band("b"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(1, 1000, 0, 0))));
    u.setValue(band("g"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(2, 0, 0, 0))));

    QTemporaryDir dir;
    const QString wide = dir.path() + QStringLiteral("/wide.dcf"), narrower = dir.path() + QStringLiteral("/25.dcf");
    for (const auto& [path, bytes] : {std::pair{wide, withBand(1210, -5.5, 50)}, std::pair{narrower, withBand(2340, -3.5, 25)}}) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    {
        Panel p(TPravikFormModel::K8(), a, false);
        auto* f = p.f.get();
        ASSERT_TRUE(f->Filled());
        const double threshold = f->CompThresholdKnobs[0]->GetKnobPosition();
        env().agent().clearJournal();
        const QStringList boxes = LoadFrom(f, wide);
        ASSERT_EQ(boxes.size(), 3) << boxes.join('|').toStdString();
        EXPECT_EQ(boxes[2], QStringLiteral("Load Error: Cannot load Local Channel data\n\n"
                                           "the mid band's bandwidth of CH 3 is 50"));
        EXPECT_TRUE(env().journal(a, 0xA3).empty());
        EXPECT_EQ(f->CompThresholdKnobs[0]->GetKnobPosition(), threshold);
        EXPECT_EQ(f->ReadBack().Note(), QString());

        const QStringList loaded = LoadFrom(f, narrower);
        ASSERT_EQ(loaded.size(), 3) << loaded.join('|').toStdString();
        EXPECT_TRUE(loaded[2].startsWith(QStringLiteral("Configuration loaded.")));
        EXPECT_EQ(held(u, band("a")), w(CRUNCHER_ParaEQ(0, 2340, -3.5, 25)));
    }
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    EXPECT_EQ(f->ReadBack().Note(), QString());
    EXPECT_NEAR(f->EQBandwidth[2], 25, 0.01);
    EXPECT_EQ(IoWords::BandWord(PanelKit::Value(f->EQFreqKnobs[2]), PanelKit::Value(f->EQGainKnobs[2]), f->EQBandwidth[2]),
              held(u, band("a")));
    const QStringList saved = SaveTo(f, dir.path() + QStringLiteral("/back.dcf"));
    ASSERT_EQ(saved.size(), 3) << saved.join('|').toStdString();
    EXPECT_EQ(saved[2], QStringLiteral("Configuration Saved"));
}
