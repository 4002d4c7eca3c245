// The test-tone dialog as each plug-in opens it from its panel, against cnsim:
// the unit's words set the knobs, a failed read warns and still writes the
// first change, a failed write puts the plug-in's own text in panel 2.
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

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;
using halvane::test::waitUntil;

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

void change(TLabeledKnob* k, double v) {
    k->SetKnobPosition(v);
    emit k->OnChange(k);
}

std::vector<cnsim::JournalEntry> setsOf(const std::string& ip, const std::string& oid) {
    std::vector<cnsim::JournalEntry> out;
    for (auto& e : env().journal(ip, 0xA3))
        if (!e.varbinds.empty() && e.varbinds[0].first == oid)
            out.push_back(e);
    return out;
}

}  // namespace

TEST(ToneDialog, EachPanelsCaptionWordsAndFailureTexts) {
    using Make = std::function<std::unique_ptr<TPanelBase>(const PluginEntry::PanelArgs&)>;
    const QString folder = QStringLiteral(HALVANE_BIN_DIR);
    struct Case {
        const char* model;
        std::string ip;
        QString file;
        QString caption;
        QString failure;
        bool red;
        Make make;
    };
    const Case cases[] = {
        {"Tessaro 4/2", "127.0.29.10", "Tessaro[DSP].xml", "Sine Wave Generator", "SNMP update failed", false,
         [&](const PluginEntry::PanelArgs& a) {
             return std::make_unique<Tfrm_TessaroCtl>(a, Tfrm_TessaroCtl::Options{folder});
         }},
        {"Tessaro 4/2 Rev 2", "127.0.29.11", "Tessaro42Rev2[DSP].xml", "Sine Wave Generator", "SNMP update failed",
         false,
         [&](const PluginEntry::PanelArgs& a) {
             return std::make_unique<Tfrm_TessaroRev2Ctl>(a, Tfrm_TessaroRev2Ctl::Options{folder});
         }},
        {"Kimbrel 4 I/O", "127.0.29.12", "Kimbrel[DSP].xml", "Test Tone Generator (Sine Wave)",
         "SNMP update failed.", true,
         [&](const PluginEntry::PanelArgs& a) {
             return std::make_unique<TKimbrelCtlForm>(a, TKimbrelCtlFormBase::Options{folder});
         }},
        {"Kimbrel 4 I/O PoE", "127.0.29.13", "KimbrelPoE[DSP].xml", "Test Tone Generator (Sine Wave)",
         "SNMP update failed.", true,
         [&](const PluginEntry::PanelArgs& a) {
             return std::make_unique<TKimbrelPoECtlForm>(a, TKimbrelCtlFormBase::Options{folder});
         }},
    };
    for (const Case& c : cases) {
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
            change(tone->findChild<TLabeledKnob*>("labknobGain"), -10);
            const auto sent = setsOf(c.ip, gain);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].varbinds[0].second.integer, word(-10, 0));
        });
        EXPECT_EQ(u.value(gain)->integer, word(-10, 0));

        // A write the unit refuses: the plug-in's own text in panel 2.
        withTone(panel.get(), [&](QDialog* tone) {
            u.failWith(5);
            change(tone->findChild<TLabeledKnob*>("labknobFreq"), 440);
            u.failWith(0);
        });
        EXPECT_EQ(panel->StatusPanel2->Text(), c.failure);
        EXPECT_EQ(panel->StatusPanel2->IsRed(), c.red);
        panel->close();
    }
}
