// The test-tone dialog as each plug-in opens it from its panel, against cnsim,
// driven by real mouse and key input: the unit's words set the knobs, a
// failed read warns and still writes the first change, a failed write puts
// the plug-in's own text in panel 2, and every real entry is sent, whatever
// word the dialog read or wrote before (a plain click and Enter on a box left
// as given enter nothing and send nothing).
#include "KimbrelCtl.h"
#include "PanelBase.h"
#include "TLabeledKnob.h"
#include "TessaroCtl.h"
#include "TessaroRev2Ctl.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/EventWait.h"
#include "tests/support/SimTestEnv.h"
#include "tests/tessaro/UserInput.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;
using halvane::test::waitUntil;
namespace user = tessarotest::user;

namespace {

halvane::test::SimAgentEnv& env() { return halvane::test::sharedSimEnv(); }

int32_t word(double v, int which) { return cruncher::toWord(CRUNCHER_SineWaveGenerator(which, v)).value_or(0); }

// Runs DURING while the panel's tone dialog is open, then closes it.
void withTone(TPanelBase* panel, const std::function<void(QDialog*)>& during) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
        QDialog* tone = nullptr;
        waitUntil([&] {
            tone = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            return tone && tone->objectName() == QLatin1String("ToneForm");
        });
        ran = tone != nullptr;
        if (tone) {
            during(tone);
            tone->close();
        }
    });
    auto* b = panel->findChild<QPushButton*>(QStringLiteral("btnSine"));
    ASSERT_TRUE(b);
    b->click();
    EXPECT_TRUE(ran);
}

TLabeledKnob* knob(QDialog* tone, const char* name) { return tone->findChild<TLabeledKnob*>(QString::fromLatin1(name)); }

std::vector<cnsim::JournalEntry> setsOf(const std::string& ip, const std::string& oid) {
    std::vector<cnsim::JournalEntry> out;
    for (auto& e : env().journal(ip, 0xA3))
        if (!e.varbinds.empty() && e.varbinds[0].first == oid)
            out.push_back(e);
    return out;
}

using Make = std::function<std::unique_ptr<TPanelBase>(const PluginEntry::PanelArgs&)>;
struct PanelCase {
    const char* model;
    std::string ip;
    QString file;
    QString caption;
    QString failure;
    bool red;
    Make make;
};

// Every panel with a tone dialog, at addresses from BLOCK on.
std::vector<PanelCase> panels(int block) {
    const QString folder = QStringLiteral(HALVANE_BIN_DIR);
    const std::string at = "127.0." + std::to_string(block) + ".";
    return {
        {"Tessaro 4/2", at + "10", "Tessaro[DSP].xml", "Sine Wave Generator", "SNMP update failed", false,
         [folder](const PluginEntry::PanelArgs& a) {
             return std::make_unique<Tfrm_TessaroCtl>(a, Tfrm_TessaroCtl::Options{folder});
         }},
        {"Tessaro 4/2 Rev 2", at + "11", "Tessaro42Rev2[DSP].xml", "Sine Wave Generator", "SNMP update failed", false,
         [folder](const PluginEntry::PanelArgs& a) {
             return std::make_unique<Tfrm_TessaroRev2Ctl>(a, Tfrm_TessaroRev2Ctl::Options{folder});
         }},
        {"Kimbrel 4 I/O", at + "12", "Kimbrel[DSP].xml", "Test Tone Generator (Sine Wave)", "SNMP update failed.",
         true,
         [folder](const PluginEntry::PanelArgs& a) {
             return std::make_unique<TKimbrelCtlForm>(a, TKimbrelCtlFormBase::Options{folder});
         }},
        {"Kimbrel 4 I/O PoE", at + "13", "KimbrelPoE[DSP].xml", "Test Tone Generator (Sine Wave)",
         "SNMP update failed.", true,
         [folder](const PluginEntry::PanelArgs& a) {
             return std::make_unique<TKimbrelPoECtlForm>(a, TKimbrelCtlFormBase::Options{folder});
         }},
    };
}

}  // namespace

TEST(ToneDialog, EachPanelsCaptionWordsAndFailureTexts) {
    for (const PanelCase& c : panels(29)) {
        SCOPED_TRACE(c.model);
        auto& u = env().unitOf(c.model, c.ip);
        const std::string omega = halvane::test::descriptionOid(c.file, QStringLiteral("Sine"), QStringLiteral("omega"));
        const std::string gain = halvane::test::descriptionOid(c.file, QStringLiteral("Sine"), QStringLiteral("gain"));
        ASSERT_FALSE(omega.empty() || gain.empty());
        u.setValue(omega, cnsim::Value::makeInt(89478485));
        u.setValue(gain, cnsim::Value::makeInt(-134217728));
        Dialogs::Recorder rec;
        PluginEntry::PanelArgs a;
        a.ipAddress = QString::fromStdString(c.ip);
        auto panel = c.make(a);
        panel->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(rec.Requests().empty()) << rec.Requests()[0].text.toStdString();

        // The unit's words: 1000 Hz at 20 dB, under the plug-in's caption;
        // the labels at their designed widths, wider only where the font
        // needs it for the whole text.
        withTone(panel.get(), [&](QDialog* tone) {
            EXPECT_EQ(tone->windowTitle(), c.caption);
            for (const auto& [name, width] : {std::pair{"LabelFrequency", 55}, {"LabelGain", 25}}) {
                auto* l = tone->findChild<QLabel*>(QString::fromLatin1(name));
                ASSERT_TRUE(l) << name;
                const int text = l->fontMetrics().horizontalAdvance(l->text());
                EXPECT_EQ(l->width(), std::max(width, text)) << name;
                EXPECT_TRUE(tone->rect().contains(l->geometry())) << name;
            }
            EXPECT_NEAR(tone->findChild<TLabeledKnob*>("labknobFreq")->GetKnobPosition(), 1000, 0.01);
            EXPECT_NEAR(tone->findChild<TLabeledKnob*>("labknobGain")->GetKnobPosition(), 20, 0.01);
        });
        EXPECT_TRUE(rec.Requests().empty());
        // A level word counts by its magnitude (the polarity cannot be heard);
        // only 0, silence, is the knob's floor.
        for (const auto& [level, dB] : {std::pair{1342177, -20.0}, {-1342177, -20.0}, {0, -100.0}}) {
            u.setValue(gain, cnsim::Value::makeInt(level));
            withTone(panel.get(), [&](QDialog* tone) {
                EXPECT_NEAR(tone->findChild<TLabeledKnob*>("labknobGain")->GetKnobPosition(), dB, 0.001) << level;
            });
        }
        EXPECT_TRUE(rec.Requests().empty());

        // A read that is not answered: one warning, and the first change is still written.
        u.dropRequestsNaming(omega, true);
        env().agent().clearJournal();
        withTone(panel.get(), [&](QDialog* tone) {
            u.dropRequestsNaming(omega, false);
            ASSERT_EQ(rec.Requests().size(), 1u);
            EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
            EXPECT_EQ(rec.Requests()[0].caption, QStringLiteral("Warning"));
            EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("ToneForm: Unable to retrieve values"));
            user::type(knob(tone, "labknobGain"), QStringLiteral("-10"));
            const auto sent = setsOf(c.ip, gain);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].varbinds[0].second.integer, word(-10, 0));
        });
        EXPECT_EQ(u.value(gain)->integer, word(-10, 0));

        // A write the unit refuses: the plug-in's own text in panel 2.
        withTone(panel.get(), [&](QDialog* tone) {
            u.failWith(5);
            user::type(knob(tone, "labknobFreq"), QStringLiteral("440"));
            u.failWith(0);
        });
        EXPECT_EQ(panel->StatusPanel2->Text(), c.failure);
        EXPECT_EQ(panel->StatusPanel2->IsRed(), c.red);
        panel->close();
    }
}

TEST(ToneDialog, EveryEntryIsSentAndNothingElse) {
    // The unit holds 22 kHz (past the knob's 20 kHz top) and a level word a
    // hair from 0 dB's (the knob shows 0, whose word is -13421772).
    const int32_t past = 1968526677;
    const int32_t oddLevel = -13421773;
    for (const PanelCase& c : panels(30)) {
        SCOPED_TRACE(c.model);
        auto& u = env().unitOf(c.model, c.ip);
        const std::string omega = halvane::test::descriptionOid(c.file, QStringLiteral("Sine"), QStringLiteral("omega"));
        const std::string gain = halvane::test::descriptionOid(c.file, QStringLiteral("Sine"), QStringLiteral("gain"));
        ASSERT_FALSE(omega.empty() || gain.empty());
        u.setValue(omega, cnsim::Value::makeInt(past));
        u.setValue(gain, cnsim::Value::makeInt(oddLevel));
        Dialogs::Recorder rec;
        PluginEntry::PanelArgs a;
        a.ipAddress = QString::fromStdString(c.ip);
        auto panel = c.make(a);
        panel->show();
        QCoreApplication::processEvents();
        withTone(panel.get(), [&](QDialog* tone) {
            TLabeledKnob* freq = knob(tone, "labknobFreq");
            TLabeledKnob* level = knob(tone, "labknobGain");
            EXPECT_EQ(freq->GetKnobPosition(), 20000);
            env().agent().clearJournal();
            // A plain click on each face, and Enter on each box left as
            // given: nothing entered, nothing sent, the unit as it was.
            for (TLabeledKnob* k : {freq, level}) {
                user::pressFace(k);
                user::enter(k->ValueBox());
            }
            EXPECT_TRUE(env().journal(c.ip, 0xA3).empty());
            EXPECT_EQ(u.value(omega)->integer, past);
            EXPECT_EQ(u.value(gain)->integer, oddLevel);
            // The top dragged onto over the unit's 22 kHz: the top's word.
            user::dragFace(freq, -30);
            ASSERT_EQ(freq->GetKnobPosition(), 20000);
            auto sent = setsOf(c.ip, omega);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].varbinds[0].second.integer, word(20000, 1));
            // Typed: 1 kHz, the same again, then 20 kHz: each entry sent.
            env().agent().clearJournal();
            user::type(freq, QStringLiteral("1k"));
            user::type(freq, QStringLiteral("1000"));
            user::type(freq, QStringLiteral("20k"));
            sent = setsOf(c.ip, omega);
            ASSERT_EQ(sent.size(), 3u);
            EXPECT_EQ(sent[0].varbinds[0].second.integer, word(1000, 1));
            EXPECT_EQ(sent[1].varbinds[0].second.integer, word(1000, 1));
            EXPECT_EQ(sent[2].varbinds[0].second.integer, word(20000, 1));
            // The level typed as the knob shows it: 0 dB's own word, not the
            // unit's odd one.
            env().agent().clearJournal();
            ASSERT_EQ(level->GetKnobPosition(), 0);
            user::type(level, QStringLiteral("0"));
            sent = setsOf(c.ip, gain);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].varbinds[0].second.integer, word(0, 0));
            EXPECT_EQ(u.value(gain)->integer, word(0, 0));
        });
        EXPECT_TRUE(rec.Requests().empty());
        panel->close();
    }
}

// The unit's tone set by other means while the dialog is open (another
// controller, a restart with its stored tone): an entry of the word the
// dialog read at opening, or of the word it wrote last, is sent all the same.
TEST(ToneDialog, AnEntryIsSentAfterTheUnitsToneChangedBehindTheDialog) {
    struct Row {
        const char* name;
        const char* knob;
        bool frequency;
        const char* first;   // typed before the change; none: the word read at opening
        int32_t behind;      // what the unit is set to meanwhile
        const char* again;   // then typed
        double value;        // what it makes
    };
    const Row rows[] = {
        {"the frequency read at opening", "labknobFreq", true, nullptr, word(440, 1), "1k", 1000},
        {"the frequency written last", "labknobFreq", true, "2k", word(440, 1), "2k", 2000},
        {"the level read at opening", "labknobGain", false, nullptr, word(-30, 0), "-20", -20},
        {"the level written last", "labknobGain", false, "-10", word(-30, 0), "-10", -10},
    };
    for (const PanelCase& c : panels(34)) {
        SCOPED_TRACE(c.model);
        auto& u = env().unitOf(c.model, c.ip);
        const std::string omega = halvane::test::descriptionOid(c.file, QStringLiteral("Sine"), QStringLiteral("omega"));
        const std::string gain = halvane::test::descriptionOid(c.file, QStringLiteral("Sine"), QStringLiteral("gain"));
        ASSERT_FALSE(omega.empty() || gain.empty());
        Dialogs::Recorder rec;
        PluginEntry::PanelArgs a;
        a.ipAddress = QString::fromStdString(c.ip);
        auto panel = c.make(a);
        panel->show();
        QCoreApplication::processEvents();
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            // Opened on 1 kHz at -20 dB.
            u.setValue(omega, cnsim::Value::makeInt(word(1000, 1)));
            u.setValue(gain, cnsim::Value::makeInt(word(-20, 0)));
            const std::string& oid = r.frequency ? omega : gain;
            const int which = r.frequency ? 1 : 0;
            withTone(panel.get(), [&](QDialog* tone) {
                TLabeledKnob* k = knob(tone, r.knob);
                if (r.first) {
                    user::type(k, QString::fromLatin1(r.first));
                    ASSERT_EQ(u.value(oid)->integer, word(r.value, which));
                }
                u.setValue(oid, cnsim::Value::makeInt(r.behind));
                env().agent().clearJournal();
                user::type(k, QString::fromLatin1(r.again));
                const auto sent = setsOf(c.ip, oid);
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0].varbinds[0].second.integer, word(r.value, which));
            });
            EXPECT_EQ(u.value(oid)->integer, word(r.value, which));
        }
        EXPECT_TRUE(rec.Requests().empty());
        panel->close();
    }
}
