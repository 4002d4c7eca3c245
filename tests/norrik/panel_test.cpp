// The Norrik panels made directly and driven offscreen as a user would,
// against cnsim: the initial read with the power-source limit, the words
// every control sends, demo mode, what was not read or not taken, and saving
// and loading settings files (the packer's goldens in both directions).
#include "NorrikCtl.h"
#include "tests/support/SilenceListener.h"
#include "GoldenWords.h"
#include "NorrikDevice.h"
#include "OutputTestSupport.h"
#include "ReadBack.h"
#include "UserInput.h"

#include "TControlButton.h"
#include "TFader.h"
#include "TLED.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>

using namespace outputtest;

namespace {

const std::string kCh = "1.3.6.1.4.1.2680.1.3.3.";
using Sent = std::vector<std::pair<std::string, int64_t>>;

using userinput::click;
using userinput::clickBox;
using userinput::drag;
using userinput::dragBack;
using userinput::enter;
using userinput::press;
using userinput::type;

template <class Form>
std::unique_ptr<Form> open(const std::string& ip, bool demo = false) {
    auto f = std::make_unique<Form>(args(ip, demo));
    f->show();
    EXPECT_TRUE(waitUntil([&] { return f->Filled(); }));
    return f;
}

std::unique_ptr<TNorrikCtlForm> openModel(const TNorrikModel& m, const std::string& ip) {
    if (m.powerSource)
        return open<TNorrikQ4CtlForm>(ip);
    return open<TNorrikQ8CtlForm>(ip);
}

// Save through the panel's own flow into NAME, a new file: the boxes it
// showed.
template <class Form>
QStringList saveAs(Form* f, const QString& name) {
    return saveWith(name, [f] { f->btn_SaveFileClick(); });
}

// Load BYTES through the panel's own flow: the boxes after the question.
template <class Form>
QStringList loadBytes(Form* f, const QByteArray& bytes, const QString& path) {
    return loadWith(bytes, path, [f] { f->btn_LoadFileClick(); });
}

// Whether panel 2 draws its text whole (at the stretch it chose).
void expectWhole(const TStatusPanel* p) {
    const TStatusPanel::Drawn d = p->Fitted();
    QFont font = p->font();
    font.setStretch(d.stretch);
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(d.text) + 4, p->width()) << d.text.toStdString();
    EXPECT_FALSE(d.text.contains(QChar(0x2026))) << d.text.toStdString();
}

// What panel 2 says was not read: the whole note is its hint; its text is
// as much of it as the panel shows whole.
QString note(const TNorrikCtlForm* f) {
    const TStatusPanel* p = f->StatusPanel2;
    expectWhole(p);
    EXPECT_EQ(p->Text().isEmpty(), p->toolTip().isEmpty());
    return p->toolTip();
}

const QString kUnreadChannels = QStringLiteral("Save Error: Could not write Local Channel data\n\nnot read from the unit");
const QString kLoadError = QStringLiteral("Load Error: Cannot load Local Channel data");

// The controls against the words a unit holds, each decoded here from its
// own word by the objects' table: a volume is the fader value plus the
// model's offset, an input select of 0 lights button 1, a mute of 1 lights
// the mute.
void expectShows(const TNorrikCtlForm* f, const std::vector<Word>& words, const QString& what) {
    const TNorrikModel& m = f->Model();
    int seen = 0;
    for (const Word& w : words) {
        SCOPED_TRACE(what.toStdString() + " " + w.oid + " = " + std::to_string(w.number));
        if (const int c = arcAfter(w.oid, kCh + "6.1."); c > 0) {
            EXPECT_DOUBLE_EQ(f->faderVolume[c - 1]->GetFaderPosition(), double(w.number - m.volumeOffset));
        } else if (const int c = arcAfter(w.oid, kCh + "7.1."); c > 0) {
            EXPECT_EQ(f->ctrlbtnInputSelect1[c - 1]->GetBtnActive(), w.number == 0);
            EXPECT_EQ(f->ctrlbtnInputSelect2[c - 1]->GetBtnActive(), w.number != 0);
        } else if (const int c = arcAfter(w.oid, kCh + "8.1."); c > 0) {
            EXPECT_EQ(f->ctrlbtnMute[c - 1]->GetBtnActive(), w.number != 0);
        } else if (w.oid == TNorrikDevice::kMasterVolume) {
            EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), double(w.number - m.volumeOffset));
        } else if (w.oid == TNorrikDevice::kMasterMute) {
            EXPECT_EQ(f->ctrlbtnMasterMute->GetBtnActive(), w.number != 0);
        } else {
            ADD_FAILURE() << "a word no control shows";
            continue;
        }
        ++seen;
    }
    EXPECT_EQ(seen, 3 * m.channels + 2) << what.toStdString();
}

// The Q4 fader position the unit's word at OID stands for.
double FaderOf(cnsim::Unit& u, const std::string& oid) { return double(u.value(oid)->integer) - 76; }

void serve(cnsim::Unit& u, const std::vector<Word>& words) {
    for (const Word& w : words)
        u.setValue(w.oid, cnsim::Value::makeInt(static_cast<int32_t>(w.number)));
}

struct Model {
    const TNorrikModel* m;
    const char* sim;
    std::string ip;
};
const Model kModels[] = {{&TNorrikModel::Q4(), "Norrik Q4", "127.0.31.60"},
                         {&TNorrikModel::Q8(), "Norrik Q8", "127.0.31.61"}};

}  // namespace

TEST(NorrikPanel, PowerSourceLimitsTheMasterAndWritesItDown) {
    const std::string ip = "127.0.31.20";
    auto& u = unit("Norrik Q4", ip);
    u.setValue(TNorrikDevice::kPowerSource, cnsim::Value::makeInt(240));
    u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(90));
    u.setValue(kCh + "6.1.2", cnsim::Value::makeInt(56));
    u.setValue(kCh + "7.1.3", cnsim::Value::makeInt(1));
    u.setValue(kCh + "8.1.4", cnsim::Value::makeInt(1));
    Dialogs::Recorder rec;
    env().agent().clearJournal();
    auto f = open<TNorrikQ4CtlForm>(ip);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Norrik Q4 Controls - 127.0.31.20"));
    EXPECT_EQ(f->size(), QSize(357, 372));
    EXPECT_EQ(f->faderMasterVolume->GetMax(), 9);
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 9.0);
    EXPECT_EQ(sent(ip), (Sent{{TNorrikDevice::kMasterVolume, 85}}));
    EXPECT_EQ(u.value(TNorrikDevice::kMasterVolume)->integer, 85);
    EXPECT_EQ(f->StatusPanel2->Text(), QString());
    EXPECT_DOUBLE_EQ(f->faderVolume[1]->GetFaderPosition(), -20.0);
    EXPECT_TRUE(f->ctrlbtnInputSelect2[2]->GetBtnActive());
    EXPECT_FALSE(f->ctrlbtnInputSelect1[2]->GetBtnActive());
    EXPECT_TRUE(f->ctrlbtnMute[3]->GetBtnActive());
    f->grab().save(screenshotPath(QStringLiteral("norrik_q4")));

    // A typed master above the limit is sent at the limit; typed while the
    // unit holds the limit already, it moves nothing and sends nothing.
    env().agent().clearJournal();
    type(f->faderMasterVolume, "15");
    EXPECT_TRUE(sent(ip).empty());
    type(f->faderMasterVolume, "3");
    type(f->faderMasterVolume, "15");
    EXPECT_EQ(sent(ip), (Sent{{TNorrikDevice::kMasterVolume, 79}, {TNorrikDevice::kMasterVolume, 85}}));
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 9.0);
}

TEST(NorrikPanel, AWriteDownTheUnitDoesNotTakeCountsForNothing) {
    // Power source 240 (limit 9 dB) and a master of +14 dB (90). Refused
    // (the object is read-only): the unit keeps +14, which the fader shows
    // at its cap and Save writes; the failure is shown after the note.
    // Never answered: what the unit holds is not known, so the master is
    // unread and Save refuses it.
    const std::string ip = "127.0.31.43";
    auto& u = unit("Norrik Q4", ip);
    u.setValue(TNorrikDevice::kPowerSource, cnsim::Value::makeInt(240));
    u.addObject(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(90), cnsim::Access::ReadOnly);
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/q4.dcf");
    {
        Dialogs::Recorder rec;
        env().agent().clearJournal();
        auto f = open<TNorrikQ4CtlForm>(ip);
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
        EXPECT_EQ(sent(ip), (Sent{{TNorrikDevice::kMasterVolume, 85}}));
        EXPECT_EQ(u.value(TNorrikDevice::kMasterVolume)->integer, 90);
        EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
        EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 9.0);
        EXPECT_TRUE(f->faderMasterVolume->isEnabled());
        EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
        EXPECT_EQ(int8_t(readAll(name).at(57)), 14);
        // The next action says what the panel holds.
        click(f->ctrlbtnMute[0]);
        EXPECT_EQ(note(f.get()), QStringLiteral("Master volume outside a control's range"));
        QFile::remove(name);
    }
    u.addObject(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(90), cnsim::Access::ReadWrite);
    // Unanswered: the GET of the master is answered, every try of the SET
    // after it is dropped. What the unit holds is not known until it is
    // read again, and reading again never writes down again. The unit kept
    // +14 dB: shown at the cap and named, as a refused write-down is; or it
    // took the limit and only its answer was lost: 9 dB, nothing to name.
    struct After {
        const char* what;
        int32_t holds;
        QString note;
        int8_t saved;
    };
    const After afters[] = {{"the unit kept its master", 90, QStringLiteral("Master volume outside a control's range"), 14},
                            {"the unit took the limit, its answer lost", 85, QString(), 9}};
    for (const After& a : afters) {
        SCOPED_TRACE(a.what);
        u.setDynamic(TNorrikDevice::kMasterVolume, [&u] {
            u.dropNext(1000);
            return cnsim::Value::makeInt(90);
        });
        Dialogs::Recorder rec;
        auto f = open<TNorrikQ4CtlForm>(ip);
        u.dropNext(0);
        u.setDynamic(TNorrikDevice::kMasterVolume, {});
        u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(a.holds));
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
        EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
        EXPECT_FALSE(f->faderMasterVolume->isEnabled());
        EXPECT_EQ(saveAs(f.get(), name), QStringList{kUnreadChannels});
        EXPECT_FALSE(QFile::exists(name));
        env().agent().clearJournal();
        ASSERT_TRUE(waitUntil([&] { return f->faderMasterVolume->isEnabled(); }, std::chrono::seconds(6)));
        EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 9.0);
        EXPECT_EQ(f->ReadBack().Note(), a.note);
        // Read, nothing waits: no write-down, no further read.
        serveFor(std::chrono::milliseconds(1500));
        EXPECT_TRUE(env().journal(ip, 0xA3).empty());
        EXPECT_EQ(env().journal(ip, 0xA0).size(), 1u);
        EXPECT_EQ(u.value(TNorrikDevice::kMasterVolume)->integer, a.holds);
        EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
        EXPECT_EQ(int8_t(readAll(name).at(57)), a.saved);
        QFile::remove(name);
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    }
    u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(76));
    u.setValue(TNorrikDevice::kPowerSource, cnsim::Value::makeInt(255));
}

TEST(NorrikPanel, PowerSourceTable) {
    struct Case {
        int power;
        bool lamp24, lampPlus, lampPoE;
        int maximum;
    } cases[] = {{255, true, false, false, 20}, {240, false, true, false, 9}, {15, false, false, true, 6},
                 {3, false, false, false, 6}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string ip = "127.0.31." + std::to_string(30 + n++);
        unit("Norrik Q4", ip).setValue(TNorrikDevice::kPowerSource, cnsim::Value::makeInt(c.power));
        Dialogs::Recorder rec;
        auto f = open<TNorrikQ4CtlForm>(ip);
        auto lit = [](TLED* l) { return l->FaceName() == QLatin1String("LED_GREEN"); };
        EXPECT_EQ(lit(f->ledPower24V), c.lamp24) << c.power;
        EXPECT_EQ(lit(f->ledPowerPoEPlus), c.lampPlus) << c.power;
        EXPECT_EQ(lit(f->ledPowerPoE), c.lampPoE) << c.power;
        EXPECT_EQ(f->faderMasterVolume->GetMax(), c.maximum) << c.power;
    }
    // A source that cannot be read: no lamp, the lowest limit.
    const std::string ip = "127.0.31.39";
    auto& u = unit("Norrik Q4", ip);
    u.dropRequestsNaming(TNorrikDevice::kPowerSource, true);
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>(ip);
    EXPECT_EQ(f->faderMasterVolume->GetMax(), 6);
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(NorrikPanel, ControlsSendTheirValues) {
    const std::string ip = "127.0.31.21";
    unit("Norrik Q4", ip);
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>(ip);
    env().agent().clearJournal();
    type(f->faderVolume[0], "-12.5");
    click(f->ctrlbtnMute[1]);
    click(f->ctrlbtnInputSelect1[2]);   // already lit: nothing
    click(f->ctrlbtnInputSelect2[2]);
    click(f->ctrlbtnInputSelect2[2]);   // now lit: nothing
    click(f->ctrlbtnInputSelect1[2]);
    click(f->ctrlbtnMasterMute);
    EXPECT_EQ(sent(ip), (Sent{{kCh + "6.1.1", 63},
                              {kCh + "8.1.2", 1},
                              {kCh + "7.1.3", 1},
                              {kCh + "7.1.3", 0},
                              {TNorrikDevice::kMasterMute, 1}}));
    EXPECT_TRUE(f->ctrlbtnInputSelect1[2]->GetBtnActive());
    EXPECT_FALSE(f->ctrlbtnInputSelect2[2]->GetBtnActive());
    EXPECT_EQ(f->StatusPanel2->Text(), QString());
    // A real drag from the level the unit gave: down is quieter.
    env().agent().clearJournal();
    drag(f->faderVolume[3], 6);
    const Sent dragged = sent(ip);
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_EQ(dragged[0].first, kCh + "6.1.4");
    EXPECT_LT(dragged[0].second, 70);

    const std::string ip8 = "127.0.31.22";
    unit("Norrik Q8", ip8);
    auto f8 = open<TNorrikQ8CtlForm>(ip8);
    EXPECT_EQ(f8->size(), QSize(561, 325));
    ASSERT_TRUE(f8->btnFreezeSetup);
    env().agent().clearJournal();
    type(f8->faderVolume[7], "33.5");
    f8->btnFreezeSetup->click();   // no action
    EXPECT_EQ(sent(ip8), (Sent{{kCh + "6.1.8", 33}}));
    f8->grab().save(screenshotPath(QStringLiteral("norrik_q8")));
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

TEST(NorrikPanel, ATypedHalfDecibelIsTheLevelTheUnitTook) {
    // The unit takes trunc(position + 76): -12.5 dB typed is -13 dB sent,
    // -0.5 dB on the master -1 dB. Once taken, the fader stands at that
    // level, Save writes it, a fresh read of the unit saves the same file,
    // and the file loads back into a unit as the same words.
    const std::string ip = "127.0.31.45";
    auto& u = unit("Norrik Q4", ip);
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>(ip);
    env().agent().clearJournal();
    type(f->faderVolume[1], "-12.5");
    type(f->faderMasterVolume, "-0.5");
    EXPECT_EQ(sent(ip), (Sent{{kCh + "6.1.2", 63}, {TNorrikDevice::kMasterVolume, 75}}));
    EXPECT_DOUBLE_EQ(f->faderVolume[1]->GetFaderPosition(), -13.0);
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), -1.0);
    QTemporaryDir dir;
    const QString typed = dir.path() + QStringLiteral("/typed.dcf");
    EXPECT_EQ(saveAs(f.get(), typed), QStringList{QStringLiteral("Configuration Saved")});
    const QByteArray file = readAll(typed);
    ASSERT_EQ(file.size(), 59);
    EXPECT_EQ(int8_t(file[48]), -13);
    EXPECT_EQ(int8_t(file[57]), -1);
    // A fresh read of the same unit saves the same file.
    auto again = open<TNorrikQ4CtlForm>(ip);
    const QString read = dir.path() + QStringLiteral("/read.dcf");
    EXPECT_EQ(saveAs(again.get(), read), QStringList{QStringLiteral("Configuration Saved")});
    EXPECT_EQ(readAll(read).toHex(), file.toHex());
    // Loaded into another unit: the words the first one took.
    const std::string ip2 = "127.0.31.46";
    auto& u2 = unit("Norrik Q4", ip2);
    auto g = open<TNorrikQ4CtlForm>(ip2);
    EXPECT_EQ(loadBytes(g.get(), file, dir.path() + "/in.dcf"), QStringList{});
    for (const std::string& oid : {kCh + "6.1.2", std::string(TNorrikDevice::kMasterVolume)})
        EXPECT_EQ(u2.value(oid)->integer, u.value(oid)->integer) << oid;
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

TEST(NorrikPanel, AnUnreadChannelsButtonsShowNoInputAndReadTheChannelFirst) {
    // Channel 3's read is answered with garbage: the unit plays input 2 and
    // is muted there, but the panel does not know it. Its input pair shows
    // neither input, both buttons take a click; the first click on any of
    // its buttons reads the channel once more, so that it acts on what the
    // unit holds: a click that asks for what the unit has sends nothing.
    const std::string ip = "127.0.31.47";
    auto& u = unit("Norrik Q4", ip);
    const std::string input = kCh + "7.1.3", mute = kCh + "8.1.3", volume = kCh + "6.1.3";
    struct Case {
        const char* what;
        std::function<void(TNorrikQ4CtlForm*)> act;
        bool stillRefused;   // the unit answers garbage again
        Sent sent;
        bool input1, muted;   // shown afterwards
    };
    const Case cases[] = {
        {"input 2, which it plays", [](TNorrikQ4CtlForm* f) { click(f->ctrlbtnInputSelect2[2]); }, false, {},
         false, true},
        {"input 1", [](TNorrikQ4CtlForm* f) { click(f->ctrlbtnInputSelect1[2]); }, false, {{input, 0}}, true,
         true},
        {"mute, which it has", [](TNorrikQ4CtlForm* f) { click(f->ctrlbtnMute[2]); }, false, {}, false, true},
        {"input 1, read again in vain", [](TNorrikQ4CtlForm* f) { click(f->ctrlbtnInputSelect1[2]); }, true,
         {{input, 0}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u.setValue(input, cnsim::Value::makeInt(1));
        u.setValue(mute, cnsim::Value::makeInt(1));
        u.setValue(volume, cnsim::Value::makeInt(50));
        u.wrongTypeFor(volume, true);
        Dialogs::Recorder rec;
        auto f = open<TNorrikQ4CtlForm>(ip);
        u.wrongTypeFor(volume, c.stillRefused);
        for (TControlButton* b : {f->ctrlbtnInputSelect1[2], f->ctrlbtnInputSelect2[2]}) {
            EXPECT_FALSE(b->GetBtnActive()) << b->objectName().toStdString();
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        }
        EXPECT_FALSE(f->faderVolume[2]->isEnabled());
        env().agent().clearJournal();
        c.act(f.get());
        u.wrongTypeFor(volume, false);
        EXPECT_EQ(sent(ip), c.sent);
        EXPECT_EQ(f->ctrlbtnInputSelect1[2]->GetBtnActive(), c.input1);
        EXPECT_EQ(f->ctrlbtnInputSelect2[2]->GetBtnActive(), !c.input1);
        EXPECT_EQ(f->ctrlbtnMute[2]->GetBtnActive(), c.muted);
        EXPECT_EQ(u.value(input)->integer, c.input1 ? 0 : 1);
        // Read once more, the channel is the unit's; in vain, it stays unread.
        EXPECT_EQ(f->faderVolume[2]->isEnabled(), !c.stillRefused);
        if (!c.stillRefused) {
            EXPECT_DOUBLE_EQ(f->faderVolume[2]->GetFaderPosition(), -26.0);
            EXPECT_EQ(note(f.get()), QString());
        }
    }
}

TEST(NorrikPanel, AClickThatReadsAnUnreadChannelFirstThenSendsTheMute) {
    // Channel 3 was not read at show, and the unit has since fallen silent.
    // A click on its mute reads it first, through the panel's own session as
    // the write that follows (the user's action, not the kit's); the mute
    // the user asked for is then sent as any write is.
    const std::string ip = "127.0.31.55";
    auto& u = unit("Norrik Q4", ip);
    const std::string volume = kCh + "6.1.3";
    u.wrongTypeFor(volume, true);
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>(ip);
    u.wrongTypeFor(volume, false);
    ASSERT_FALSE(f->faderVolume[2]->isEnabled());
    env().agent().clearJournal();
    u.dropAll(true);
    click(f->ctrlbtnMute[2]);
    u.dropAll(false);
    std::set<int32_t> reads;
    for (const auto& e : env().journal(ip, 0xA0))
        if (!e.varbinds.empty() && e.varbinds.front().first.rfind(kCh + "6.1.3", 0) == 0)
            reads.insert(e.requestId);
    EXPECT_GE(reads.size(), 1u) << "the click did not read the channel first";
    EXPECT_EQ(env().journal(ip, 0xA3).size(), 21u);
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    EXPECT_EQ(texts(rec), QStringList{QStringLiteral("errorStatus:5 in GetCurrentSettings.")});
}

TEST(NorrikPanel, ALostWriteMakesOnlyWhatItCarriedUnknownUntilTheUnitAnswers) {
    // The unit leaves one object's requests unanswered for a while. The
    // write the user made there is lost: only what it carried is disabled
    // and named, the rest stays usable. The unit meanwhile holds another
    // value; within seconds of it answering again the kit has read it, the
    // control shows it and takes the user's next move.
    struct Case {
        const char* what;
        const TNorrikModel* model;
        std::string oid;
        std::function<void(TNorrikCtlForm*)> act;
        std::function<std::vector<QWidget*>(TNorrikCtlForm*)> carried;
        QString named;
        int32_t meanwhile;   // what the unit then holds
        std::function<void(TNorrikCtlForm*)> expectMeanwhile, actAgain;
    };
    const Case cases[] = {
        {"Q4 fader", &TNorrikModel::Q4(), kCh + "6.1.2", [](TNorrikCtlForm* f) { drag(f->faderVolume[1], 8); },
         [](TNorrikCtlForm* f) { return std::vector<QWidget*>{f->faderVolume[1]}; }, QStringLiteral("Ch2 volume"), 40,
         [](TNorrikCtlForm* f) { EXPECT_DOUBLE_EQ(f->faderVolume[1]->GetFaderPosition(), -36.0); },
         [](TNorrikCtlForm* f) { type(f->faderVolume[1], "-30"); }},
        {"Q4 mute", &TNorrikModel::Q4(), kCh + "8.1.3", [](TNorrikCtlForm* f) { click(f->ctrlbtnMute[2]); },
         [](TNorrikCtlForm* f) { return std::vector<QWidget*>{f->ctrlbtnMute[2]}; }, QStringLiteral("Ch3 mute"), 0,
         [](TNorrikCtlForm* f) { EXPECT_FALSE(f->ctrlbtnMute[2]->GetBtnActive()); },
         [](TNorrikCtlForm* f) { click(f->ctrlbtnMute[2]); }},
        {"Q4 input select", &TNorrikModel::Q4(), kCh + "7.1.4",
         [](TNorrikCtlForm* f) { click(f->ctrlbtnInputSelect2[3]); },
         [](TNorrikCtlForm* f) { return std::vector<QWidget*>{f->ctrlbtnInputSelect1[3], f->ctrlbtnInputSelect2[3]}; },
         QStringLiteral("Ch4 input"), 0,
         [](TNorrikCtlForm* f) {
             EXPECT_TRUE(f->ctrlbtnInputSelect1[3]->GetBtnActive());
             EXPECT_FALSE(f->ctrlbtnInputSelect2[3]->GetBtnActive());
         },
         [](TNorrikCtlForm* f) { click(f->ctrlbtnInputSelect2[3]); }},
        {"Q4 master fader", &TNorrikModel::Q4(), TNorrikDevice::kMasterVolume,
         [](TNorrikCtlForm* f) { type(f->faderMasterVolume, "-20"); },
         [](TNorrikCtlForm* f) { return std::vector<QWidget*>{f->faderMasterVolume}; },
         QStringLiteral("Master volume"), 70,
         [](TNorrikCtlForm* f) { EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), -6.0); },
         [](TNorrikCtlForm* f) { drag(f->faderMasterVolume, 6); }},
        {"Q4 master mute", &TNorrikModel::Q4(), TNorrikDevice::kMasterMute,
         [](TNorrikCtlForm* f) { click(f->ctrlbtnMasterMute); },
         [](TNorrikCtlForm* f) { return std::vector<QWidget*>{f->ctrlbtnMasterMute}; }, QStringLiteral("Master mute"),
         0, [](TNorrikCtlForm* f) { EXPECT_FALSE(f->ctrlbtnMasterMute->GetBtnActive()); },
         [](TNorrikCtlForm* f) { click(f->ctrlbtnMasterMute); }},
        {"Q8 fader", &TNorrikModel::Q8(), kCh + "6.1.5", [](TNorrikCtlForm* f) { type(f->faderVolume[4], "12"); },
         [](TNorrikCtlForm* f) { return std::vector<QWidget*>{f->faderVolume[4]}; }, QStringLiteral("Ch5 volume"), 88,
         [](TNorrikCtlForm* f) { EXPECT_DOUBLE_EQ(f->faderVolume[4]->GetFaderPosition(), 88.0); },
         [](TNorrikCtlForm* f) { drag(f->faderVolume[4], 5); }},
        {"Q8 mute", &TNorrikModel::Q8(), kCh + "8.1.2", [](TNorrikCtlForm* f) { click(f->ctrlbtnMute[1]); },
         [](TNorrikCtlForm* f) { return std::vector<QWidget*>{f->ctrlbtnMute[1]}; }, QStringLiteral("Ch2 mute"), 0,
         [](TNorrikCtlForm* f) { EXPECT_FALSE(f->ctrlbtnMute[1]->GetBtnActive()); },
         [](TNorrikCtlForm* f) { click(f->ctrlbtnMute[1]); }},
        {"Q8 input select", &TNorrikModel::Q8(), kCh + "7.1.8",
         [](TNorrikCtlForm* f) { click(f->ctrlbtnInputSelect2[7]); },
         [](TNorrikCtlForm* f) { return std::vector<QWidget*>{f->ctrlbtnInputSelect1[7], f->ctrlbtnInputSelect2[7]}; },
         QStringLiteral("Ch8 input"), 0,
         [](TNorrikCtlForm* f) { EXPECT_TRUE(f->ctrlbtnInputSelect1[7]->GetBtnActive()); },
         [](TNorrikCtlForm* f) { click(f->ctrlbtnInputSelect2[7]); }},
        {"Q8 master fader", &TNorrikModel::Q8(), TNorrikDevice::kMasterVolume,
         [](TNorrikCtlForm* f) { drag(f->faderMasterVolume, -6); },
         [](TNorrikCtlForm* f) { return std::vector<QWidget*>{f->faderMasterVolume}; },
         QStringLiteral("Master volume"), 15,
         [](TNorrikCtlForm* f) { EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 15.0); },
         [](TNorrikCtlForm* f) { type(f->faderMasterVolume, "25"); }},
    };
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/lost.dcf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool q4 = c.model->powerSource;
        const std::string ip = q4 ? "127.0.31.48" : "127.0.31.49";
        auto& u = unit(q4 ? "Norrik Q4" : "Norrik Q8", ip);
        Dialogs::Recorder rec;
        auto f = openModel(*c.model, ip);
        u.dropRequestsNaming(c.oid, true);
        c.act(f.get());
        // Only what the write carried is disabled; every other control works.
        const std::vector<QWidget*> carried = c.carried(f.get());
        std::vector<QWidget*> all(f->faderVolume.begin(), f->faderVolume.end());
        for (int ch = 0; ch < c.model->channels; ++ch)
            all.insert(all.end(), {f->ctrlbtnMute[ch], f->ctrlbtnInputSelect1[ch], f->ctrlbtnInputSelect2[ch]});
        all.insert(all.end(), {f->faderMasterVolume, f->ctrlbtnMasterMute});
        for (QWidget* w : all)
            EXPECT_EQ(w->isEnabled(), std::find(carried.begin(), carried.end(), w) == carried.end())
                << w->objectName().toStdString();
        EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
        EXPECT_EQ(f->ReadBack().Note(), c.named + QStringLiteral(" not read from the unit: reading again when it answers"));
        // A click on what is unknown neither sends nor changes its face.
        env().agent().clearJournal();
        for (QWidget* w : carried)
            if (auto* b = qobject_cast<TControlButton*>(w)) {
                const bool face = b->GetBtnActive();
                click(b);
                EXPECT_EQ(b->GetBtnActive(), face) << b->objectName().toStdString();
            }
        EXPECT_TRUE(sent(ip).empty());
        EXPECT_EQ(saveAs(f.get(), name), QStringList{kUnreadChannels});
        // Still silent on that object while the kit tries; then it answers.
        u.setValue(c.oid, cnsim::Value::makeInt(c.meanwhile));
        ASSERT_TRUE(ReadAgainOnceItAnswers(u, c.oid, carried, f->ReadBack()));
        c.expectMeanwhile(f.get());
        env().agent().clearJournal();
        c.actAgain(f.get());
        const Sent again = sent(ip);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].first, c.oid);
        EXPECT_EQ(u.value(c.oid)->integer, again[0].second);
        EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    }
}

TEST(NorrikPanel, ASilentUnitIsAskedAgainAtGrowingIntervals) {
    // After a lost write the kit reads again at growing intervals, one
    // request a try (from its reading thread: the window is not held), and
    // the control comes back once the unit answers.
    const std::string ip = "127.0.31.50";
    auto& u = unit("Norrik Q8", ip);
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ8CtlForm>(ip);
    ExpectPacedReadsWhileSilent(u, ip, f->ctrlbtnMute[4], [&] { click(f->ctrlbtnMute[4]); });
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

TEST(NorrikPanel, ASetTheUnitRefusesShowsTheUnitsValueAgain) {
    // Every control's SET answered with an error: the unit keeps its value,
    // the control shows it again, panel 2 says so whole (narrow as the Q4's
    // panel is), and Save writes what the unit holds.
    const std::string ip = "127.0.31.28";
    auto& u = unit("Norrik Q4", ip);
    u.setValue(kCh + "6.1.1", cnsim::Value::makeInt(70));
    u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(66));
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>(ip);
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<void()> expectUnits;
    };
    const Case cases[] = {
        {"channel fader", [&] { type(f->faderVolume[0], "-33"); },
         [&] { EXPECT_DOUBLE_EQ(f->faderVolume[0]->GetFaderPosition(), -6.0); }},
        {"channel mute", [&] { click(f->ctrlbtnMute[1]); },
         [&] { EXPECT_FALSE(f->ctrlbtnMute[1]->GetBtnActive()); }},
        {"input select",
         [&] { click(f->ctrlbtnInputSelect2[2]); },
         [&] {
             EXPECT_TRUE(f->ctrlbtnInputSelect1[2]->GetBtnActive());
             EXPECT_FALSE(f->ctrlbtnInputSelect2[2]->GetBtnActive());
         }},
        {"master fader", [&] { type(f->faderMasterVolume, "3"); },
         [&] { EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), -10.0); }},
        {"master mute", [&] { click(f->ctrlbtnMasterMute); },
         [&] { EXPECT_FALSE(f->ctrlbtnMasterMute->GetBtnActive()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u.failWith(2);
        c.act();
        u.failWith(0);
        c.expectUnits();
        EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
        const TStatusPanel::Drawn d = f->StatusPanel2->Fitted();
        EXPECT_TRUE(d.text == QStringLiteral("SNMP update failed.") || d.text == QStringLiteral("Update failed."))
            << d.text.toStdString();
        expectWhole(f->StatusPanel2);
        if (d.text != f->StatusPanel2->Text()) {
            EXPECT_EQ(f->StatusPanel2->toolTip(), QStringLiteral("SNMP update failed."));
        }
    }
    f->grab().save(screenshotPath(QStringLiteral("norrik_q4_update_failed")));
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/q4.dcf");
    EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
    const QByteArray saved = readAll(name);
    ASSERT_EQ(saved.size(), 59);
    EXPECT_EQ(int8_t(saved[45]), -6);   // channel 1's volume
    EXPECT_EQ(saved[50], 0);            // channel 2's mute
    EXPECT_EQ(saved[52], 1);            // channel 3: input 1
    EXPECT_EQ(int8_t(saved[57]), -10);  // master volume
    EXPECT_EQ(saved[58], 0);            // master mute
}

TEST(NorrikPanel, ASetNeverAnsweredLeavesWhatItCarriedUnknownUntilReadAgain) {
    // An input select the unit never answers: what it plays is not known.
    // The pair shows neither input and is disabled; the channel's fader and
    // mute, and every other channel, stay as they were; Save refuses. Once
    // the unit answers, the kit reads the channel again and the pair shows
    // the unit's input and takes clicks.
    const std::string ip = "127.0.31.26";
    auto& u = unit("Norrik Q4", ip);
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>(ip);
    ASSERT_TRUE(f->ctrlbtnInputSelect1[2]->GetBtnActive());
    u.dropRequestsNaming(kCh + "7.1.3", true);
    click(f->ctrlbtnInputSelect2[2]);
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    EXPECT_FALSE(f->ctrlbtnInputSelect1[2]->GetBtnActive());
    EXPECT_FALSE(f->ctrlbtnInputSelect2[2]->GetBtnActive());
    EXPECT_FALSE(f->ctrlbtnInputSelect1[2]->isEnabled());
    EXPECT_FALSE(f->ctrlbtnInputSelect2[2]->isEnabled());
    EXPECT_TRUE(f->faderVolume[2]->isEnabled());
    EXPECT_TRUE(f->ctrlbtnMute[2]->isEnabled());
    EXPECT_TRUE(f->ctrlbtnInputSelect2[1]->isEnabled());
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Ch3 input not read from the unit: reading again when it answers"));
    // The next action that succeeds shows the note, as much as panel 2
    // holds whole, the whole of it in the hint.
    click(f->ctrlbtnMute[0]);
    EXPECT_EQ(note(f.get()), QStringLiteral("Ch3 input not read from the unit: reading again when it answers"));
    f->grab().save(screenshotPath(QStringLiteral("norrik_q4_reading_again")));
    click(f->ctrlbtnMute[0]);
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/q4.dcf");
    EXPECT_EQ(saveAs(f.get(), name), QStringList{kUnreadChannels});
    EXPECT_FALSE(QFile::exists(name));
    // A click on the disabled pair sends nothing.
    env().agent().clearJournal();
    click(f->ctrlbtnInputSelect2[2]);
    EXPECT_TRUE(sent(ip).empty());
    u.dropRequestsNaming(kCh + "7.1.3", false);
    ASSERT_TRUE(waitUntil([&] { return f->ctrlbtnInputSelect2[2]->isEnabled(); }, std::chrono::seconds(6)));
    EXPECT_TRUE(f->ctrlbtnInputSelect1[2]->GetBtnActive());
    EXPECT_FALSE(f->ctrlbtnInputSelect2[2]->GetBtnActive());
    EXPECT_EQ(f->ReadBack().Note(), QString());
    env().agent().clearJournal();
    click(f->ctrlbtnInputSelect2[2]);
    EXPECT_EQ(sent(ip), (Sent{{kCh + "7.1.3", 1}}));
    EXPECT_TRUE(f->ctrlbtnInputSelect2[2]->GetBtnActive());
    EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
    EXPECT_EQ(readAll(name).at(52), 0);   // channel 3: input 2
    click(f->ctrlbtnInputSelect1[2]);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

TEST(NorrikPanel, ReadFailuresAreReportedPerRequest) {
    const std::string ip = "127.0.31.23";
    unit("Norrik Q8", ip).failWith(2);
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ8CtlForm>(ip);
    unit("Norrik Q8", ip).failWith(0);
    ASSERT_EQ(rec.Requests().size(), 10u);   // 8 channels, master mute, master volume
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:2 in GetCurrentSettings."));
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
}

TEST(NorrikPanel, DemoModeSendsNothingAndShowsItsValues) {
    unit("Norrik Q4", "127.0.31.24");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>("", true);
    EXPECT_EQ(f->StatusPanel0->text(), QStringLiteral("Demo mode"));
    EXPECT_EQ(f->faderMasterVolume->GetMax(), 20);
    EXPECT_DOUBLE_EQ(f->faderVolume[2]->GetFaderPosition(), 0.0);
    EXPECT_TRUE(f->faderVolume[2]->isEnabled());
    EXPECT_TRUE(f->ctrlbtnInputSelect1[0]->GetBtnActive());
    EXPECT_FALSE(f->ctrlbtnMute[0]->GetBtnActive());
    // Every control takes what the user does and shows it; none tries to
    // send (an attempt would fail without a session, and panel 2 say so).
    type(f->faderVolume[0], "-30");
    drag(f->faderMasterVolume, 10);
    click(f->ctrlbtnInputSelect2[0]);
    click(f->ctrlbtnMute[1]);
    click(f->ctrlbtnMasterMute);
    EXPECT_DOUBLE_EQ(f->faderVolume[0]->GetFaderPosition(), -30.0);
    EXPECT_LT(f->faderMasterVolume->GetFaderPosition(), 0.0);
    EXPECT_TRUE(f->ctrlbtnInputSelect2[0]->GetBtnActive());
    EXPECT_FALSE(f->ctrlbtnInputSelect1[0]->GetBtnActive());
    EXPECT_TRUE(f->ctrlbtnMute[1]->GetBtnActive());
    EXPECT_TRUE(f->ctrlbtnMasterMute->GetBtnActive());
    EXPECT_EQ(f->StatusPanel2->Text(), QString());
    auto f8 = open<TNorrikQ8CtlForm>("", true);
    EXPECT_DOUBLE_EQ(f8->faderVolume[5]->GetFaderPosition(), 70.0);
    EXPECT_DOUBLE_EQ(f8->faderMasterVolume->GetFaderPosition(), 70.0);
    serveFor(std::chrono::milliseconds(50));
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(NorrikPanel, SaveAndLoadSettingsFiles) {
    const std::string ip = "127.0.31.25";
    auto& u = unit("Norrik Q4", ip);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/q4.dcf");
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>(ip);
    // Save: the dialog's name, then "Configuration Saved".
    rec.Script({{Dialogs::Ok, path}, {Dialogs::Ok, {}}});
    f->btnSaveFile->click();
    ASSERT_EQ(rec.Requests().size(), 2u);
    EXPECT_EQ(rec.Requests()[0].caption, QStringLiteral("Norrik Configuration Save"));
    EXPECT_EQ(rec.Requests()[1].text, QStringLiteral("Configuration Saved"));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.size(), 59);
    saved.close();

    // Declining "Overwrite?" writes nothing.
    rec.Clear();
    type(f->faderVolume[0], "-40");
    rec.Script({{Dialogs::Ok, path}, {Dialogs::No, {}}});
    f->btnSaveFile->click();
    ASSERT_EQ(rec.Requests().size(), 2u);
    EXPECT_EQ(rec.Requests()[1].text, QStringLiteral("This file already exists\n\nOverwrite?"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(int8_t(saved.readAll()[45]), -6);   // still the unit's -6 dB

    // Load a file with channel 1 (-20, 1, 0) and a +20 dB master onto a PoE unit.
    QByteArray file = NorrikFile::Encode(TNorrikModel::Q4(), [] {
        TNorrikSettings s;
        s.channels = {{-20, true, false}, {-10, false, true}, {0, true, false}, {0, true, false}};
        s.masterVolume = 20;
        return s;
    }());
    u.setValue(TNorrikDevice::kPowerSource, cnsim::Value::makeInt(15));
    auto poe = open<TNorrikQ4CtlForm>(ip);
    ASSERT_EQ(poe->faderMasterVolume->GetMax(), 6);
    const QString loadPath = dir.path() + QStringLiteral("/load.dcf");
    env().agent().clearJournal();
    EXPECT_EQ(loadBytes(poe.get(), file, loadPath), QStringList{});
    const Sent s = sent(ip);
    ASSERT_EQ(s.size(), 14u);
    EXPECT_EQ(s[0], (std::pair<std::string, int64_t>{kCh + "6.1.1", 56}));
    EXPECT_EQ(s[1], (std::pair<std::string, int64_t>{kCh + "7.1.1", 0}));
    EXPECT_EQ(s[2], (std::pair<std::string, int64_t>{kCh + "8.1.1", 0}));
    EXPECT_EQ(s[4], (std::pair<std::string, int64_t>{kCh + "7.1.2", 1}));
    EXPECT_EQ(s[13], (std::pair<std::string, int64_t>{TNorrikDevice::kMasterVolume, 82}));
    EXPECT_DOUBLE_EQ(poe->faderVolume[0]->GetFaderPosition(), -20.0);
    EXPECT_DOUBLE_EQ(poe->faderMasterVolume->GetFaderPosition(), 6.0);

    // A cut file, a foreign one and one with a volume no unit holds change
    // nothing and send nothing.
    QByteArray loud = file;
    loud[45 + 3] = char(5);   // channel 2 at +5 dB
    struct Bad {
        QByteArray bytes;
        const char* text;
    } bad[] = {{file.left(58), "Load Error: Cannot load Local Channel data"},
               {file.left(40), "File does not match device"},
               {NorrikFile::Encode(TNorrikModel::Q8(), {}), "File does not match device"},
               {loud, "Load Error: Cannot load Local Channel data"}};
    for (const Bad& b : bad) {
        env().agent().clearJournal();
        EXPECT_EQ(loadBytes(poe.get(), b.bytes, loadPath), QStringList{QString::fromLatin1(b.text)});
        EXPECT_TRUE(sent(ip).empty());
        EXPECT_DOUBLE_EQ(poe->faderVolume[0]->GetFaderPosition(), -20.0);
    }
    u.setValue(TNorrikDevice::kPowerSource, cnsim::Value::makeInt(255));
}

TEST(NorrikPanel, AnUnpluggedUnitGivesOneBoxAndNothingUnreadIsSaved) {
    const std::string ip = "127.0.31.29";
    auto& u = unit("Norrik Q8", ip);
    Dialogs::Recorder rec;
    auto f = std::make_unique<TNorrikQ8CtlForm>(args(ip, false));
    u.unplug();
    f->show();
    EXPECT_TRUE(waitUntil([&] { return f->Filled(); }, std::chrono::milliseconds(30000)));
    // The first read that is not answered ends the read-back.
    EXPECT_EQ(texts(rec), QStringList{QStringLiteral("errorStatus:40 in GetCurrentSettings.")});
    EXPECT_FALSE(f->faderVolume[0]->isEnabled());
    EXPECT_FALSE(f->faderMasterVolume->isEnabled());
    EXPECT_TRUE(f->ctrlbtnMute[0]->isEnabled());
    // The panel's defaults are no settings of the unit: Save refuses them
    // before any file is asked for.
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/q8.dcf");
    Dialogs::Recorder save;
    save.Script({{Dialogs::Ok, name}});
    f->btn_SaveFileClick();
    EXPECT_EQ(texts(save), QStringList{kUnreadChannels});
    EXPECT_FALSE(QFile::exists(name));
    u.replug();
}

TEST(NorrikPanel, AnUnreadFaderIsDisabledTheRestUsable) {
    // One read answered with a value of another type: the panel goes on
    // reading, but the fader that read should have set stays disabled (a
    // drag from where it is drawn would send a level the unit never had),
    // and Save refuses. The buttons send their own values and stay usable;
    // a click on one reads its section once more first. Only a read or a
    // load gives a fader its value back.
    struct Case {
        const char* what;
        std::string oid;
        QString note;
        std::function<TFader*(TNorrikQ4CtlForm*)> unread;   // none: the master mute
    };
    const Case cases[] = {
        {"channel 3", kCh + "6.1.3", QStringLiteral("Ch3 not read from the unit: reading again when it answers"),
         [](TNorrikQ4CtlForm* f) { return f->faderVolume[2]; }},
        {"master volume", kCh + "11.1.0", QStringLiteral("Master volume not read from the unit: reading again when it answers"),
         [](TNorrikQ4CtlForm* f) { return f->faderMasterVolume; }},
        {"master mute", kCh + "11.2.0", QStringLiteral("Master mute not read from the unit: reading again when it answers"), {}}};
    const std::string ip = "127.0.31.40";
    auto& u = unit("Norrik Q4", ip);
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/q4.dcf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u.wrongTypeFor(c.oid, true);
        Dialogs::Recorder rec;
        auto f = open<TNorrikQ4CtlForm>(ip);
        // The kit asks it again at its back-off: the unit goes on answering
        // garbage until the case lets it answer.
        EXPECT_EQ(texts(rec), QStringList{QStringLiteral("errorStatus:5 in GetCurrentSettings.")});
        EXPECT_EQ(note(f.get()), c.note);
        std::vector<TFader*> faders(f->faderVolume.begin(), f->faderVolume.end());
        faders.push_back(f->faderMasterVolume);
        TFader* off = c.unread ? c.unread(f.get()) : nullptr;
        for (TFader* fader : faders)
            EXPECT_EQ(fader->isEnabled(), fader != off) << fader->objectName().toStdString();
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_TRUE(f->ctrlbtnMute[ch]->isEnabled());
            EXPECT_TRUE(f->ctrlbtnInputSelect1[ch]->isEnabled());
            EXPECT_TRUE(f->ctrlbtnInputSelect2[ch]->isEnabled());
        }
        EXPECT_TRUE(f->ctrlbtnMasterMute->isEnabled());
        if (c.oid == kCh + "6.1.3")
            f->grab().save(screenshotPath(QStringLiteral("norrik_q4_channel_unread")));
        EXPECT_EQ(saveAs(f.get(), name), QStringList{kUnreadChannels});
        EXPECT_FALSE(QFile::exists(name));
        if (off) {
            // A real drag on it sends nothing; on a read one it sends.
            env().agent().clearJournal();
            const double shown = off->GetFaderPosition();
            drag(off, 6);
            EXPECT_TRUE(sent(ip).empty());
            EXPECT_DOUBLE_EQ(off->GetFaderPosition(), shown);
            drag(f->faderVolume[0], 6);
            EXPECT_EQ(sent(ip).size(), 1u);
            if (c.oid == kCh + "6.1.3") {
                // Its channel's buttons still work: a click reads the channel
                // first (it answers now), which gives the fader the unit's
                // level, and sends the mute the user set.
                u.wrongTypeFor(c.oid, false);
                env().agent().clearJournal();
                click(f->ctrlbtnMute[2]);
                EXPECT_EQ(sent(ip), (Sent{{kCh + "8.1.3", 1}}));
                EXPECT_TRUE(off->isEnabled());
                EXPECT_DOUBLE_EQ(off->GetFaderPosition(), FaderOf(u, kCh + "6.1.3"));
                click(f->ctrlbtnMute[2]);
            } else {
                EXPECT_EQ(saveAs(f.get(), name), QStringList{kUnreadChannels});
                // A file loaded and taken gives the fader the unit's value.
                TNorrikSettings s;
                s.channels = {{-20, true, false}, {-10, false, true}, {-5, true, false}, {0, true, true}};
                s.masterVolume = 3;
                EXPECT_EQ(loadBytes(f.get(), NorrikFile::Encode(TNorrikModel::Q4(), s), dir.path() + "/l.dcf"),
                          QStringList{});
                EXPECT_TRUE(off->isEnabled());
            }
        } else {
            // A set the unit refuses makes nothing known; one it takes does.
            u.failWith(5);
            click(f->ctrlbtnMasterMute);
            u.failWith(0);
            EXPECT_EQ(saveAs(f.get(), name), QStringList{kUnreadChannels});
            click(f->ctrlbtnMasterMute);
        }
        u.wrongTypeFor(c.oid, false);
        EXPECT_EQ(note(f.get()), QString());
        EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
        EXPECT_TRUE(QFile::remove(name));
    }
}

TEST(NorrikPanel, AVolumeBeyondAFaderIsKeptAndSavedWhereAFileHoldsIt) {
    // A Q4 channel at the unit's floor (0, that is -76 dB) and a master at
    // -66 dB are read: shown at the fader's floor, kept, named as outside
    // the faders' range, saved as the unit holds them and loaded back the
    // same. A channel above 0 dB is no volume a file holds: Save names it.
    const std::string ip = "127.0.31.41";
    auto& u = unit("Norrik Q4", ip);
    u.setValue(kCh + "6.1.2", cnsim::Value::makeInt(0));
    u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(10));
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>(ip);
    EXPECT_TRUE(rec.Requests().empty());
    EXPECT_DOUBLE_EQ(f->faderVolume[1]->GetFaderPosition(), -60.0);
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), -60.0);
    EXPECT_TRUE(f->faderVolume[1]->isEnabled());
    EXPECT_EQ(note(f.get()), QStringLiteral("Ch2, Master volume outside a control's range"));
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/floor.dcf");
    EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
    const QByteArray saved = readAll(name);
    ASSERT_EQ(saved.size(), 59);
    EXPECT_EQ(int8_t(saved[48]), -76);
    EXPECT_EQ(int8_t(saved[57]), -66);
    // Loaded into a unit, the file gives it the same words.
    const std::string ip2 = "127.0.31.44";
    auto& u2 = unit("Norrik Q4", ip2);
    auto g = open<TNorrikQ4CtlForm>(ip2);
    EXPECT_EQ(loadBytes(g.get(), saved, dir.path() + "/copy.dcf"), QStringList{});
    EXPECT_EQ(u2.value(kCh + "6.1.2")->integer, 0);
    EXPECT_EQ(u2.value(TNorrikDevice::kMasterVolume)->integer, 10);
    EXPECT_DOUBLE_EQ(g->faderVolume[1]->GetFaderPosition(), -60.0);
    // Loaded as read: named as outside the faders' range.
    EXPECT_EQ(note(g.get()), QStringLiteral("Ch2, Master volume outside a control's range"));
    const QString again = dir.path() + QStringLiteral("/again.dcf");
    EXPECT_EQ(saveAs(g.get(), again), QStringList{QStringLiteral("Configuration Saved")});
    EXPECT_EQ(readAll(again).toHex(), saved.toHex());
    // Typed at the floor it shows, over the unit's -76 dB, the floor is the
    // user's setting: sent (-60 dB is 16), and no longer named. Set by the
    // user, the fader's own value is the unit's.
    env().agent().clearJournal();
    type(f->faderVolume[1], "-60");
    EXPECT_EQ(sent(ip), (Sent{{kCh + "6.1.2", 16}}));
    EXPECT_EQ(note(f.get()), QStringLiteral("Master volume outside a control's range"));
    type(f->faderVolume[1], "-59");
    EXPECT_EQ(u.value(kCh + "6.1.2")->integer, 17);
    EXPECT_EQ(note(f.get()), QStringLiteral("Master volume outside a control's range"));

    // +14 dB on a channel: shown at 0 dB, and Save names it.
    u.setValue(kCh + "6.1.1", cnsim::Value::makeInt(90));
    auto loud = open<TNorrikQ4CtlForm>(ip);
    u.setValue(kCh + "6.1.1", cnsim::Value::makeInt(70));
    EXPECT_DOUBLE_EQ(loud->faderVolume[0]->GetFaderPosition(), 0.0);
    const QString refused = dir.path() + QStringLiteral("/loud.dcf");
    EXPECT_EQ(saveAs(loud.get(), refused),
              QStringList{QStringLiteral("Save Error: Could not write Local Channel data\n\nthe volume of Ch1 is 14")});
    EXPECT_FALSE(QFile::exists(refused));
}

TEST(NorrikPanel, AnEndEnteredOverAUnitValuePastItIsSent) {
    // The unit holds a volume past a fader's end: the fader shows the end,
    // keeps the unit's value and names it. The user types the end, drags
    // onto it or types a value beyond it: each is the user's setting of the
    // end, sent once as the end's word by the objects' table (a Q4 volume
    // is dB + 76, a Q8 volume the number itself); then the note no longer
    // names it and Save writes the end. An input that entered nothing (a
    // press on the handle, Enter on the untouched box, a drag back to its
    // press) sends nothing and leaves the note. On the Q4 whose power source
    // is not read, the master's end is the lowest limit: a value typed past
    // it is never written down to that guess, but refused with the reason.
    struct Row {
        const char* what;
        const TNorrikModel* model;
        std::string oid;
        int32_t unitWord;    // past the fader's end
        int end;             // the end the fader shows it at
        int32_t endWord;     // that end by the objects' table
        std::size_t fileAt;  // its byte in a settings file
        QString named;
        const char* beyond;  // a typed value past the end
        int towardEnd;       // pixels a drag goes past the end
        std::function<TFader*(TNorrikCtlForm*)> fader;
    };
    const Row rows[] = {
        {"Q4 channel below the floor", &TNorrikModel::Q4(), kCh + "6.1.2", 0, -60, -60 + 76, 48, QStringLiteral("Ch2"),
         "-75", 40, [](TNorrikCtlForm* f) { return f->faderVolume[1]; }},
        {"Q4 channel above the top", &TNorrikModel::Q4(), kCh + "6.1.1", 90, 0, 0 + 76, 45, QStringLiteral("Ch1"), "12",
         -40, [](TNorrikCtlForm* f) { return f->faderVolume[0]; }},
        {"Q4 master above an unknown limit", &TNorrikModel::Q4(), TNorrikDevice::kMasterVolume, 96, 6, 6 + 76, 57,
         QStringLiteral("Master volume"), "15", -40, [](TNorrikCtlForm* f) { return f->faderMasterVolume; }},
        {"Q8 channel above the top", &TNorrikModel::Q8(), kCh + "6.1.3", 130, 100, 100, 51, QStringLiteral("Ch3"),
         "150", -40, [](TNorrikCtlForm* f) { return f->faderVolume[2]; }},
        {"Q8 master below the floor", &TNorrikModel::Q8(), TNorrikDevice::kMasterVolume, -5, 0, 0, 69,
         QStringLiteral("Master volume"), "-10", 40, [](TNorrikCtlForm* f) { return f->faderMasterVolume; }},
    };
    using Gesture = userinput::FaderGesture<Row>;
    const std::vector<Gesture> gestures = userinput::faderGestures<Row>();
    const QString powerWaits = QStringLiteral("Power source not read from the unit: reading again when it answers");
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/end.dcf");
    for (const Row& row : rows) {
        const bool q4 = row.model->powerSource;
        const std::string ip = q4 ? "127.0.31.51" : "127.0.31.52";
        auto& u = unit(q4 ? "Norrik Q4" : "Norrik Q8", ip);
        // The Q4's limit is known only with its power source: answered with
        // a text, it is not.
        u.wrongTypeFor(TNorrikDevice::kPowerSource, true);
        const QString before = (q4 ? powerWaits + QStringLiteral("; ") : QString()) + row.named +
                               QStringLiteral(" outside a control's range");
        for (const Gesture& g : gestures) {
            SCOPED_TRACE(std::string(row.what) + ", " + g.what);
            u.setValue(row.oid, cnsim::Value::makeInt(row.unitWord));
            Dialogs::Recorder rec;
            auto f = openModel(*row.model, ip);
            TFader* fader = row.fader(f.get());
            ASSERT_DOUBLE_EQ(fader->GetFaderPosition(), row.end);
            ASSERT_EQ(note(f.get()), before);
            env().agent().clearJournal();
            g.act(fader, row);
            EXPECT_DOUBLE_EQ(fader->GetFaderPosition(), row.end);
            const bool pastUnknownLimit =
                fader == f->faderMasterVolume && q4 && g.entered && QString::fromLatin1(g.what).contains("beyond");
            if (!g.entered || pastUnknownLimit) {
                EXPECT_TRUE(sent(ip).empty());
                EXPECT_EQ(u.value(row.oid)->integer, row.unitWord);
                EXPECT_EQ(f->ReadBack().Note(), before);
                if (pastUnknownLimit) {
                    EXPECT_EQ(texts(rec), QStringList{QStringLiteral(
                                              "Master volume 15 dB not sent: the power source, which sets its limit, "
                                              "is not read from the unit (every source allows 6 dB)")});
                }
                continue;
            }
            EXPECT_EQ(sent(ip), (Sent{{row.oid, row.endWord}}));
            EXPECT_EQ(u.value(row.oid)->integer, row.endWord);
            EXPECT_EQ(note(f.get()), q4 ? powerWaits : QString());
            EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
            EXPECT_EQ(int8_t(readAll(name).at(row.fileAt)), row.end);
            EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
        }
        u.wrongTypeFor(TNorrikDevice::kPowerSource, false);
        u.setValue(row.oid, cnsim::Value::makeInt(q4 ? 76 : 70));
    }
}

TEST(NorrikPanel, WhatTheUserTypesIsNeverTakenByAReadAgain) {
    // Channel 2's mute was lost: the channel waits to be read again, and
    // meanwhile its volume was changed behind the panel (70 to 40). The
    // user types "55" into channel 2's box as the unit answers again. The
    // kit's read of the channel never changes what is being typed, nor
    // mixes the unit's "40" into it: Enter sends 55 (never 540 or 5540,
    // which the fader would take as 100), and the read comes after.
    struct Case {
        const char* what;
        bool firstKeyBeforeTheRead;
    };
    const Case cases[] = {{"the box clicked, the read due before the first key", false},
                          {"the first key typed, the read due before the second", true}};
    const std::string ip = "127.0.31.53";
    auto& u = unit("Norrik Q8", ip);
    const std::string volume = kCh + "6.1.2", mute = kCh + "8.1.2";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u.setValue(volume, cnsim::Value::makeInt(70));
        u.setValue(mute, cnsim::Value::makeInt(0));
        Dialogs::Recorder rec;
        auto f = open<TNorrikQ8CtlForm>(ip);
        // Typed into as a user types: the window active, the box given the focus.
        f->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
        TFader* fader = f->faderVolume[1];
        u.dropRequestsNaming(mute, true);
        click(f->ctrlbtnMute[1]);
        u.dropRequestsNaming(mute, false);
        ASSERT_FALSE(f->ctrlbtnMute[1]->isEnabled());
        u.setValue(volume, cnsim::Value::makeInt(40));
        env().agent().clearJournal();
        clickBox(fader);
        if (c.firstKeyBeforeTheRead) {
            QTest::keyClicks(fader->ValueBox(), QStringLiteral("5"));
            // Held while the box holds what the user typed: not read, though
            // the unit answers and the read is long due.
            serveFor(std::chrono::milliseconds(2500));
            EXPECT_FALSE(f->ctrlbtnMute[1]->isEnabled());
            EXPECT_TRUE(env().journal(ip, 0xA0).empty());
            EXPECT_EQ(fader->ValueBox()->text(), QStringLiteral("5"));
            QTest::keyClicks(fader->ValueBox(), QStringLiteral("5"));
        } else {
            // Read while the box has the focus, nothing typed yet.
            ASSERT_TRUE(waitUntil([&] { return f->ctrlbtnMute[1]->isEnabled(); }, std::chrono::seconds(6)));
            QTest::keyClicks(fader->ValueBox(), QStringLiteral("55"));
        }
        enter(fader);
        EXPECT_EQ(sent(ip), (Sent{{volume, 55}}));
        EXPECT_EQ(u.value(volume)->integer, 55);
        ASSERT_TRUE(waitUntil([&] { return f->ctrlbtnMute[1]->isEnabled(); }, std::chrono::seconds(6)));
        EXPECT_DOUBLE_EQ(fader->GetFaderPosition(), 55.0);
        EXPECT_EQ(f->ReadBack().Note(), QString());
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    }
}

TEST(NorrikPanel, AUnitFarAwayGetsItsLostControlBack) {
    // A unit 180 ms away answers the panel's requests late: the opening
    // reads wait for it; a mute whose SET it never answered is unknown; once
    // it answers again, the kit's read (its reading thread waits longer than
    // the unit's distance) reaches it and the mute is back.
    const std::string ip = "127.0.31.54";
    auto& u = unit("Norrik Q8", ip);
    u.setValue(kCh + "8.1.6", cnsim::Value::makeInt(0));
    u.setDelay(std::chrono::milliseconds(180));
    Dialogs::Recorder rec;
    auto f = std::make_unique<TNorrikQ8CtlForm>(args(ip, false));
    f->show();
    ASSERT_TRUE(waitUntil([&] { return f->Filled(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    EXPECT_EQ(f->ReadBack().Note(), QString());
    u.dropRequestsNaming(kCh + "8.1.6", true);
    click(f->ctrlbtnMute[5]);
    EXPECT_FALSE(f->ctrlbtnMute[5]->isEnabled());
    u.setValue(kCh + "8.1.6", cnsim::Value::makeInt(1));
    u.dropRequestsNaming(kCh + "8.1.6", false);
    env().agent().clearJournal();
    const bool back = waitUntil([&] { return f->ctrlbtnMute[5]->isEnabled(); }, std::chrono::seconds(10));
    u.setDelay(std::chrono::milliseconds(0));
    ASSERT_TRUE(back);
    EXPECT_TRUE(f->ctrlbtnMute[5]->GetBtnActive());
    EXPECT_EQ(f->ReadBack().Note(), QString());
    // Asked once: the late answer to its first datagram was taken.
    std::set<int32_t> reads;
    for (const auto& e : env().journal(ip, 0xA0))
        reads.insert(e.requestId);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

// Lamps as the unit's power source lights them: +24 V DC, 12 V DC / PoE+, PoE.
std::vector<bool> lamps(const TNorrikCtlForm* f) {
    auto lit = [](TLED* l) { return l->FaceName() == QLatin1String("LED_GREEN"); };
    return {lit(f->ledPower24V), lit(f->ledPowerPoEPlus), lit(f->ledPowerPoE)};
}

// A Q4 file with every channel at -30 dB and the master at MASTER dB, muted.
QByteArray q4File(int8_t master) {
    TNorrikSettings s;
    s.channels = {{-30, true, false}, {-30, false, false}, {-30, true, true}, {-30, true, false}};
    s.masterVolume = master;
    s.masterMute = true;
    return NorrikFile::Encode(TNorrikModel::Q4(), s);
}

const QString kPowerWaits = QStringLiteral("Power source not read from the unit: reading again when it answers");

QString limitUnknown(int db) {
    return QStringLiteral("Master volume %1 dB not sent: the power source, which sets its limit, is not read from "
                          "the unit (every source allows 6 dB)")
        .arg(db);
}

TEST(NorrikPanel, APowerSourceNotReadAtOpeningIsReadAgainOnceTheUnitAnswers) {
    // A +24 V DC unit (limit +20 dB) holding a master of +14 dB is silent
    // while the panel opens: one box, nothing read, no lamp, the master
    // fader at what every source allows. Once the unit answers, the kit
    // reads the power source again with the rest: its lamp, its limit, the
    // master at +14 dB with nothing written down; a typed 12 dB writes
    // 12 dB, and a +15 dB file loads as +15 dB.
    const std::string ip = "127.0.31.62";
    auto& u = unit("Norrik Q4", ip);
    u.setValue(TNorrikDevice::kPowerSource, cnsim::Value::makeInt(255));
    u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(90));
    u.dropAll(true);
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>(ip);
    EXPECT_EQ(texts(rec), QStringList{QStringLiteral("errorStatus:40 in GetCurrentSettings.")});
    EXPECT_EQ(lamps(f.get()), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(f->faderMasterVolume->GetMax(), 6);
    EXPECT_FALSE(f->faderMasterVolume->isEnabled());
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Not read from the unit: reading again when it answers"));
    env().agent().clearJournal();
    u.dropAll(false);
    ASSERT_TRUE(waitUntil([&]() -> bool { return f->faderMasterVolume->isEnabled() && lamps(f.get())[0]; },
                          std::chrono::seconds(8)));
    EXPECT_EQ(lamps(f.get()), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(f->faderMasterVolume->GetMax(), 20);
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 14.0);
    EXPECT_EQ(note(f.get()), QString());
    EXPECT_TRUE(sent(ip).empty());
    EXPECT_EQ(u.value(TNorrikDevice::kMasterVolume)->integer, 90);

    type(f->faderMasterVolume, "12");
    EXPECT_EQ(sent(ip), (Sent{{TNorrikDevice::kMasterVolume, 88}}));
    EXPECT_EQ(u.value(TNorrikDevice::kMasterVolume)->integer, 88);
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 12.0);

    QTemporaryDir dir;
    env().agent().clearJournal();
    EXPECT_EQ(loadBytes(f.get(), q4File(15), dir.path() + QStringLiteral("/loud.dcf")), QStringList{});
    EXPECT_EQ(u.value(TNorrikDevice::kMasterVolume)->integer, 91);
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 15.0);
    EXPECT_EQ(rec.Requests().size(), 1u) << texts(rec).join("|").toStdString();
    u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(76));
}

TEST(NorrikPanel, AMasterAboveWhatEverySourceAllowsWaitsForThePowerSource) {
    // The power source alone goes unanswered: the rest is read and usable,
    // the master's fader spans what every source allows (to +6 dB), the
    // unit's +20 dB master is shown at that cap and kept, nothing is written
    // down, and panel 2 names the power source. A master typed or loaded
    // above +6 dB is not written down to that guess: the power source is
    // read first, and while it does not answer the master is refused with
    // the reason (a load's master part is not loaded, the channels are).
    // Once it answers, the same entries write what was given.
    const std::string ip = "127.0.31.42";
    auto& u = unit("Norrik Q4", ip);
    u.setValue(TNorrikDevice::kPowerSource, cnsim::Value::makeInt(255));
    u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(96));
    u.setValue(TNorrikDevice::kMasterMute, cnsim::Value::makeInt(0));
    u.dropRequestsNaming(TNorrikDevice::kPowerSource, true);
    Dialogs::Recorder rec;
    env().agent().clearJournal();
    auto f = open<TNorrikQ4CtlForm>(ip);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    EXPECT_TRUE(sent(ip).empty());
    EXPECT_EQ(u.value(TNorrikDevice::kMasterVolume)->integer, 96);
    EXPECT_EQ(lamps(f.get()), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(f->faderMasterVolume->GetMax(), 6);
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 6.0);
    EXPECT_TRUE(f->faderMasterVolume->isEnabled());
    EXPECT_EQ(note(f.get()), kPowerWaits + QStringLiteral("; Master volume outside a control's range"));
    f->grab().save(screenshotPath(QStringLiteral("norrik_q4_power_not_read")));
    // Shown at the cap, the master is kept: Save writes the unit's +20 dB.
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/capped.dcf");
    EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
    EXPECT_EQ(int8_t(readAll(name).at(57)), 20);

    // Typed above the cap: refused with the reason, the unit's +20 dB kept.
    env().agent().clearJournal();
    type(f->faderMasterVolume, "12");
    EXPECT_TRUE(sent(ip).empty());
    EXPECT_EQ(texts(rec), QStringList{limitUnknown(12)});
    EXPECT_EQ(u.value(TNorrikDevice::kMasterVolume)->integer, 96);
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 6.0);
    EXPECT_EQ(f->ReadBack().Note(), kPowerWaits + QStringLiteral("; Master volume outside a control's range"));
    // Inside what every source allows, the user's move is sent.
    rec.Clear();
    type(f->faderMasterVolume, "3");
    EXPECT_EQ(sent(ip), (Sent{{TNorrikDevice::kMasterVolume, 79}}));
    EXPECT_EQ(note(f.get()), kPowerWaits);
    EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
    EXPECT_EQ(int8_t(readAll(name).at(57)), 3);

    // A file's +15 dB master: the channels load, the master part does not.
    env().agent().clearJournal();
    EXPECT_EQ(loadBytes(f.get(), q4File(15), dir.path() + QStringLiteral("/loud.dcf")),
              QStringList{QStringLiteral("Load Error: Cannot load Local Channel data\n\n") + limitUnknown(15) +
                          QStringLiteral("\n\nLoaded: Ch1-4\nNot loaded: Master")});
    for (const auto& [oid, v] : sent(ip))
        EXPECT_TRUE(oid != TNorrikDevice::kMasterVolume && oid != TNorrikDevice::kMasterMute) << oid << " = " << v;
    EXPECT_EQ(u.value(kCh + "6.1.4")->integer, 46);
    EXPECT_EQ(u.value(TNorrikDevice::kMasterVolume)->integer, 79);
    EXPECT_EQ(u.value(TNorrikDevice::kMasterMute)->integer, 0);
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 3.0);
    EXPECT_FALSE(f->ctrlbtnMasterMute->GetBtnActive());
    EXPECT_EQ(note(f.get()), kPowerWaits);

    // The unit answers: the entry reads the power source first and takes
    // the master up to the unit's limit.
    u.dropRequestsNaming(TNorrikDevice::kPowerSource, false);
    rec.Clear();
    env().agent().clearJournal();
    type(f->faderMasterVolume, "12");
    EXPECT_EQ(sent(ip), (Sent{{TNorrikDevice::kMasterVolume, 88}}));
    EXPECT_EQ(lamps(f.get()), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(f->faderMasterVolume->GetMax(), 20);
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 12.0);
    EXPECT_EQ(note(f.get()), QString());
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(76));
}

TEST(NorrikPanel, AMasterShownAtTheLowestCapIsShownAtItsOwnValueOnceTheLimitIsRead) {
    // The master (+18 dB) was read while the power source was not: shown at
    // +6 dB and named. Once the kit reads the power source (+24 V DC), the
    // master shows the unit's +18 dB, nothing named, nothing written.
    const std::string ip = "127.0.31.64";
    auto& u = unit("Norrik Q4", ip);
    u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(94));
    u.dropRequestsNaming(TNorrikDevice::kPowerSource, true);
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>(ip);
    ASSERT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 6.0);
    ASSERT_EQ(note(f.get()), kPowerWaits + QStringLiteral("; Master volume outside a control's range"));
    env().agent().clearJournal();
    u.dropRequestsNaming(TNorrikDevice::kPowerSource, false);
    ASSERT_TRUE(waitUntil([&]() -> bool { return lamps(f.get())[0]; }, std::chrono::seconds(8)));
    EXPECT_EQ(f->faderMasterVolume->GetMax(), 20);
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 18.0);
    EXPECT_EQ(note(f.get()), QString());
    EXPECT_TRUE(sent(ip).empty());
    EXPECT_EQ(u.value(TNorrikDevice::kMasterVolume)->integer, 94);
    // Its own value, unmoved: Enter on the box as it is sends nothing.
    clickBox(f->faderMasterVolume);
    enter(f->faderMasterVolume);
    EXPECT_TRUE(sent(ip).empty());
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(76));
}

TEST(NorrikPanel, ALoadReadsAPowerSourceNotReadBeforeItsMaster) {
    // The power source went unanswered at opening and answers now, before
    // the kit has read it again: a Load reads it first, so its +15 dB
    // master is written as the file has it on a +24 V DC unit, and at the
    // limit on a PoE+ unit, as a master above a known limit always is.
    struct Case {
        int32_t power;
        int32_t written;
        double shown;
        std::vector<bool> lit;
    } cases[] = {{255, 91, 15.0, {true, false, false}}, {240, 85, 9.0, {false, true, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.power);
        const std::string ip = "127.0.31.63";
        auto& u = unit("Norrik Q4", ip);
        u.setValue(TNorrikDevice::kPowerSource, cnsim::Value::makeInt(c.power));
        u.dropRequestsNaming(TNorrikDevice::kPowerSource, true);
        Dialogs::Recorder rec;
        auto f = open<TNorrikQ4CtlForm>(ip);
        u.dropRequestsNaming(TNorrikDevice::kPowerSource, false);
        ASSERT_EQ(f->faderMasterVolume->GetMax(), 6);
        QTemporaryDir dir;
        env().agent().clearJournal();
        EXPECT_EQ(loadBytes(f.get(), q4File(15), dir.path() + QStringLiteral("/loud.dcf")), QStringList{});
        EXPECT_EQ(u.value(TNorrikDevice::kMasterVolume)->integer, c.written);
        EXPECT_EQ(u.value(TNorrikDevice::kMasterMute)->integer, 1);
        EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), c.shown);
        EXPECT_EQ(lamps(f.get()), c.lit);
        EXPECT_EQ(note(f.get()), QString());
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
        u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(76));
        u.setValue(TNorrikDevice::kMasterMute, cnsim::Value::makeInt(0));
        u.setValue(TNorrikDevice::kPowerSource, cnsim::Value::makeInt(255));
    }
}

TEST(NorrikPanel, ALoadCountsOnlyWhatTheUnitTook) {
    // A load stops at the first channel (or the master) the unit does not
    // take, later ones are neither shown nor sent, and the box names both.
    // Refused, the unit kept what it had: the part shows the unit's values
    // again, usable, and Save writes them. Never answered, or refused after
    // an earlier SET of the part was taken: what the unit holds is not
    // known, so the part is unread (disabled, Save refused) until the kit
    // has read it again, and then shows what the unit holds.
    const std::string ip = "127.0.31.27";
    auto& u = unit("Norrik Q4", ip);
    QTemporaryDir dir;
    TNorrikSettings s;
    s.channels = {{-20, true, false}, {-10, false, true}, {-5, true, false}, {-1, true, true}};
    s.masterVolume = 3;
    s.masterMute = true;
    const QByteArray file = NorrikFile::Encode(TNorrikModel::Q4(), s);
    const QString channels = QStringLiteral("Loaded: Ch1\nNot loaded: Ch2-4, Master");
    const QString master = QStringLiteral("Loaded: Ch1-4\nNot loaded: Master");
    // What channel 2 and the master hold before the load: -26 dB, input 1,
    // not muted; -16 dB, not muted.
    auto expectChannel2 = [](TNorrikQ4CtlForm* f, double volume, bool input1, bool muted) {
        EXPECT_TRUE(f->faderVolume[1]->isEnabled());
        EXPECT_DOUBLE_EQ(f->faderVolume[1]->GetFaderPosition(), volume);
        EXPECT_EQ(f->ctrlbtnInputSelect1[1]->GetBtnActive(), input1);
        EXPECT_EQ(f->ctrlbtnInputSelect2[1]->GetBtnActive(), !input1);
        EXPECT_EQ(f->ctrlbtnMute[1]->GetBtnActive(), muted);
    };
    auto expectMaster = [](TNorrikQ4CtlForm* f, double volume, bool muted) {
        EXPECT_TRUE(f->faderMasterVolume->isEnabled());
        EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), volume);
        EXPECT_EQ(f->ctrlbtnMasterMute->GetBtnActive(), muted);
    };
    struct Case {
        const char* what;
        std::string failing;
        bool refused;   // answered with an error; else never answered
        QString outcome;
        std::vector<std::string> notSent;
        // Read again: the part's fader, disabled until then.
        std::function<TFader*(TNorrikQ4CtlForm*)> readAgain;
        std::function<void(TNorrikQ4CtlForm*)> expectShown;   // what the part then shows
        std::vector<std::pair<std::size_t, int8_t>> saved;   // refused: bytes Save writes
    };
    const Case cases[] = {
        {"channel 2 unanswered", kCh + "6.1.2", false, channels,
         {kCh + "7.1.2", kCh + "6.1.3", kCh + "6.1.4", TNorrikDevice::kMasterMute},
         [](TNorrikQ4CtlForm* f) { return f->faderVolume[1]; },
         [&](TNorrikQ4CtlForm* f) { expectChannel2(f, -26, true, false); }, {}},
        {"channel 2 refused", kCh + "6.1.2", true, channels,
         {kCh + "7.1.2", kCh + "6.1.3", TNorrikDevice::kMasterMute}, {},
         [&](TNorrikQ4CtlForm* f) { expectChannel2(f, -26, true, false); },
         {{45, -20}, {48, -26}, {49, 1}, {50, 0}}},
        {"channel 2 input refused after its volume was taken", kCh + "7.1.2", true, channels,
         {kCh + "8.1.2", kCh + "6.1.3"}, [](TNorrikQ4CtlForm* f) { return f->faderVolume[1]; },
         [&](TNorrikQ4CtlForm* f) { expectChannel2(f, -10, true, false); }, {}},
        {"master mute refused", TNorrikDevice::kMasterMute, true, master, {TNorrikDevice::kMasterVolume}, {},
         [&](TNorrikQ4CtlForm* f) { expectMaster(f, -16, false); }, {{57, -16}, {58, 0}}},
        {"master volume refused after its mute was taken", TNorrikDevice::kMasterVolume, true, master, {},
         [](TNorrikQ4CtlForm* f) { return f->faderMasterVolume; },
         [&](TNorrikQ4CtlForm* f) { expectMaster(f, -16, true); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [oid, v] : std::vector<std::pair<std::string, int>>{
                 {kCh + "6.1.2", 50}, {kCh + "7.1.2", 0}, {kCh + "8.1.2", 0},
                 {TNorrikDevice::kMasterVolume, 60}, {TNorrikDevice::kMasterMute, 0}})
            u.setValue(oid, cnsim::Value::makeInt(v));
        Dialogs::Recorder rec;
        auto f = open<TNorrikQ4CtlForm>(ip);
        env().agent().clearJournal();
        const int32_t held = static_cast<int32_t>(u.value(c.failing)->integer);
        if (c.refused)
            u.addObject(c.failing, cnsim::Value::makeInt(held), cnsim::Access::ReadOnly);
        else
            u.dropRequestsNaming(c.failing, true);
        EXPECT_EQ(loadBytes(f.get(), file, dir.path() + "/q4.dcf"), QStringList{kLoadError + "\n\n" + c.outcome});
        u.dropRequestsNaming(c.failing, false);
        u.addObject(c.failing, cnsim::Value::makeInt(held), cnsim::Access::ReadWrite);
        const Sent sets = sent(ip);
        for (const std::string& oid : c.notSent)
            EXPECT_EQ(std::count_if(sets.begin(), sets.end(), [&](const auto& p) { return p.first == oid; }), 0)
                << oid;
        EXPECT_EQ(u.value(c.failing)->integer, held);
        EXPECT_TRUE(f->faderVolume[0]->isEnabled());
        const QString name = dir.path() + QStringLiteral("/after.dcf");
        if (c.readAgain) {
            TFader* off = c.readAgain(f.get());
            EXPECT_FALSE(off->isEnabled());
            EXPECT_EQ(saveAs(f.get(), name), QStringList{kUnreadChannels});
            EXPECT_FALSE(QFile::exists(name));
            ASSERT_TRUE(waitUntil([&] { return off->isEnabled(); }, std::chrono::seconds(6)));
        }
        c.expectShown(f.get());
        EXPECT_EQ(note(f.get()), QString());
        EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
        const QByteArray saved = readAll(name);
        for (const auto& [offset, v] : c.saved)
            EXPECT_EQ(int8_t(saved.at(offset)), v) << offset;
        // Channel 2's pair takes a click on the input it does not light.
        env().agent().clearJournal();
        const bool input1 = f->ctrlbtnInputSelect1[1]->GetBtnActive();
        click(input1 ? f->ctrlbtnInputSelect2[1] : f->ctrlbtnInputSelect1[1]);
        EXPECT_EQ(sent(ip), (Sent{{kCh + "7.1.2", input1 ? 1 : 0}}));
    }
    u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(76));
}

TEST(NorrikPanel, EveryControlShowsTheWordOfItsOwnObject) {
    // The unit holds the packer's words: every volume its own, the buttons
    // in the patterns of the channel numbers' bits. Each control shows what
    // its own word says, and a Save gives the packer's file byte for byte.
    QTemporaryDir dir;
    for (const Model& model : kModels) {
        auto& u = unit(model.sim, model.ip);
        for (const QString& base : fixtureSet(QStringLiteral("norrik/") + QString::fromLatin1(model.m->plugin))) {
            SCOPED_TRACE(base.toStdString());
            const std::vector<Word> words = fixtureWords(base);
            serve(u, words);
            Dialogs::Recorder rec;
            auto f = openModel(*model.m, model.ip);
            EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
            expectShows(f.get(), words, base);
            EXPECT_EQ(f->StatusPanel2->Text(), QString());
            const QString name = dir.path() + QStringLiteral("/read.dcf");
            EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
            EXPECT_EQ(readAll(name).toHex(), fixtureBytes(base + QStringLiteral(".dcf")).toHex());
        }
    }
}

TEST(NorrikPanel, APackedFileLoadsWordForWordAndSavesBackWhole) {
    // Each golden into a panel of a unit holding another golden's words: the
    // SETs are the packer's words in its order, the unit holds them, every
    // control shows its own, and a Save gives the golden back byte for byte.
    QTemporaryDir dir;
    for (const Model& model : kModels) {
        auto& u = unit(model.sim, model.ip);
        const QStringList set = fixtureSet(QStringLiteral("norrik/") + QString::fromLatin1(model.m->plugin));
        ASSERT_GE(set.size(), 2);
        for (int k = 0; k < set.size(); ++k) {
            const QString base = set[k];
            SCOPED_TRACE(base.toStdString());
            serve(u, fixtureWords(set[(k + 1) % set.size()]));
            Dialogs::Recorder rec;
            auto f = openModel(*model.m, model.ip);
            env().agent().clearJournal();
            EXPECT_EQ(loadBytes(f.get(), fixtureBytes(base + QStringLiteral(".dcf")), dir.path() + "/in.dcf"),
                      QStringList{});
            const std::vector<Word> words = fixtureWords(base);
            Sent expected;
            for (const Word& w : words)
                expected.emplace_back(w.oid, w.number);
            EXPECT_EQ(sent(model.ip), expected);
            for (const Word& w : words)
                EXPECT_EQ(u.value(w.oid)->integer, w.number) << w.oid;
            expectShows(f.get(), words, base);
            EXPECT_EQ(f->StatusPanel2->Text(), QString());
            const QString name = dir.path() + QStringLiteral("/out.dcf");
            EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
            EXPECT_EQ(readAll(name).toHex(), fixtureBytes(base + QStringLiteral(".dcf")).toHex());
        }
    }
}

TEST(NorrikPanel, EveryWordReadsAtItsLevelAndEveryLevelTypedSendsItsWord) {
    // Every word the unit can hold for a channel and for the master (the
    // objects' table: a Q4 volume is dB + 76 from 0, -76 dB; a Q8 volume the
    // number itself), read: the fader stands at its level, exactly at an end
    // where the end makes that word, named only below the fader's floor;
    // Save writes the level. Every whole level typed sends its own word.
    struct Row {
        const TNorrikModel* model;
        const char* sim;
        std::string ip;
        int32_t channelTop, masterTop;   // the unit's highest words
        int offset;
        std::size_t masterAt;            // the master's byte in a file
    };
    const Row rows[] = {{&TNorrikModel::Q4(), "Norrik Q4", "127.0.31.56", 76, 96, 76, 57},
                        {&TNorrikModel::Q8(), "Norrik Q8", "127.0.31.57", 100, 100, 0, 69}};
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/word.dcf");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sim);
        auto& u = unit(row.sim, row.ip);
        const double floor = row.model->faderMin;
        for (int32_t w = 0; w <= row.masterTop; ++w) {
            SCOPED_TRACE(w);
            const int32_t ch = std::min(w, row.channelTop);
            u.setValue(kCh + "6.1.1", cnsim::Value::makeInt(ch));
            u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(w));
            Dialogs::Recorder rec;
            auto f = openModel(*row.model, row.ip);
            const double chLevel = ch - row.offset, masterLevel = w - row.offset;
            EXPECT_DOUBLE_EQ(f->faderVolume[0]->GetFaderPosition(), std::max(chLevel, floor));
            EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), std::max(masterLevel, floor));
            QStringList named;
            if (chLevel < floor)
                named << QStringLiteral("Ch1");
            if (masterLevel < floor)
                named << QStringLiteral("Master volume");
            EXPECT_EQ(f->ReadBack().Note(),
                      named.isEmpty() ? QString() : named.join(QStringLiteral(", ")) + " outside a control's range");
            EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
            const QByteArray file = readAll(name);
            ASSERT_EQ(file.size(), row.model->FileSize());
            EXPECT_EQ(int8_t(file.at(45)), chLevel);
            EXPECT_EQ(int8_t(file.at(row.masterAt)), masterLevel);
            EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
        }
        Dialogs::Recorder rec;
        auto f = openModel(*row.model, row.ip);
        ASSERT_NE(f->faderVolume[1]->GetFaderPosition(), floor);
        env().agent().clearJournal();
        Sent expected;
        for (int level = int(floor); level <= int(row.model->faderMax); ++level) {
            type(f->faderVolume[1], QString::number(level));
            expected.emplace_back(kCh + "6.1.2", level + row.offset);
        }
        EXPECT_EQ(sent(row.ip), expected);
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    }
}

TEST(NorrikPanel, DemoShowsTheTwentyFourVoltLamp) {
    app();
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>("", true);
    EXPECT_EQ(f->ledPower24V->FaceName(), QStringLiteral("LED_GREEN"));
    EXPECT_EQ(f->ledPowerPoEPlus->FaceName(), QStringLiteral("LED_OFF"));
    EXPECT_EQ(f->ledPowerPoE->FaceName(), QStringLiteral("LED_OFF"));
}
