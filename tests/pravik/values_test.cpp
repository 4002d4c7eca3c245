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

#include <climits>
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
    // A band wider than the 3 octaves a control could show is kept as it is
    // and named, and the band's writes keep it; one no bandwidth gives is
    // never rewritten; a band inside is kept to the unit's own word, not the
    // decoder's step below it.
    struct Row {
        const char* name;
        const char* address;
        double octaves;           // the band the unit holds (NaN: a word no band gives)
        bool named;
    };
    const Row rows[] = {{"five octaves", "127.0.32.3", 5.0, true},
                        {"a word no band gives", "127.0.32.4", std::nan(""), true},
                        {"half an octave", "127.0.32.5", 0.5, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto& u = env().unit("Pravik K8", r.address);
        const auto band = [](const char* p) { return oid("PravikK8", "CH1 Input Processing/Parametric 1", p); };
        u.setValue(oid("PravikK8", "StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
        u.setValue(band("g"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(2, 0, -6, 0))));
        u.setValue(band("b"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(1, 1000, 0, 0))));
        const int32_t unitWord = std::isnan(r.octaves) ? INT32_MAX : w(CRUNCHER_ParaEQ(0, 1000, -6, r.octaves));
        u.setValue(band("a"), cnsim::Value::makeInt(unitWord));
        Panel p(TPravikFormModel::K8(), r.address, false);
        auto* f = p.f.get();
        ASSERT_TRUE(f->Filled());
        const QString named = r.named ? QStringLiteral("CH 1 outside a control's range") : QString();
        EXPECT_EQ(f->ReadBack().Note(), named);
        // What a band write of channel 1 sends for its "a" word.
        const auto bandAt = [&](double hz, double dB) {
            return w(CRUNCHER_ParaEQ(0, hz, dB, f->EQBandwidth[0]));
        };
        if (std::isnan(r.octaves)) {
            // No write may rewrite it: the band's moves are refused, the
            // unit keeps its word, and Save says why it cannot hold it.
            env().agent().clearJournal();
            TypeInto(f->EQGainKnobs[0], QStringLiteral("-3"));
            EXPECT_TRUE(env().journal(r.address, 0xA3).empty());
            EXPECT_EQ(held(u, band("a")), unitWord);
            EXPECT_NEAR(f->EQGainKnobs[0]->GetKnobPosition(), -6, 1e-6);
            EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
            QTemporaryDir dir;
            const QStringList saved = SaveTo(f, dir.path() + QStringLiteral("/x.dcf"));
            ASSERT_EQ(saved.size(), 2) << saved.join('|').toStdString();
            EXPECT_EQ(saved[1], QStringLiteral("Save Error: Could not write Local Channel data\n\n"
                                               "the mid band's bandwidth of CH 1 is nan"));
            continue;
        }
        EXPECT_NEAR(f->EQBandwidth[0], r.octaves, 1e-6);
        EXPECT_EQ(bandAt(PanelKit::Value(f->EQFreqKnobs[0]), PanelKit::Value(f->EQGainKnobs[0])), unitWord);
        TypeInto(f->EQFreqKnobs[0], QStringLiteral("1200"));
        EXPECT_EQ(held(u, band("a")), bandAt(1200, PanelKit::Value(f->EQGainKnobs[0])));
        EXPECT_NEAR(*IoWords::Bandwidth(int32_t(held(u, band("a"))), 1200, PanelKit::Value(f->EQGainKnobs[0])),
                    r.octaves, 1e-6);
        TypeInto(f->EQGainKnobs[0], QStringLiteral("-3"));
        EXPECT_EQ(held(u, band("a")), bandAt(1200, -3));
        EXPECT_NEAR(*IoWords::Bandwidth(int32_t(held(u, band("a"))), 1200, -3), r.octaves, 1e-6);
        EXPECT_EQ(f->ReadBack().Note(), named);
        if (r.named) {
            QTemporaryDir dir;
            const QStringList saved = SaveTo(f, dir.path() + QStringLiteral("/x.dcf"));
            ASSERT_EQ(saved.size(), 2) << saved.join('|').toStdString();
            EXPECT_TRUE(saved[1].startsWith(QStringLiteral("Save Error: Could not write Local Channel data\n\n"
                                                           "the mid band's bandwidth of CH 1 is 4.99999")))
                << saved[1].toStdString();
        }
    }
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
