// The Norrik panels made directly and driven offscreen as a user would,
// against cnsim: the initial read with the power-source limit, the words
// every control sends, demo mode, and saving and loading settings files.
#include "NorrikCtl.h"
#include "tests/support/SilenceListener.h"
#include "NorrikDevice.h"
#include "OutputTestSupport.h"

#include "TControlButton.h"
#include "TFader.h"
#include "TLED.h"

#include <QFile>
#include <algorithm>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>

using namespace outputtest;

namespace {

const std::string kCh = "1.3.6.1.4.1.2680.1.3.3.";
using Sent = std::vector<std::pair<std::string, int64_t>>;

void click(QWidget* w) {
    const QPointF p(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

void move(TFader* f, double position) {
    f->SetFaderPosition(position);
    emit f->OnChange(f);
}

template <class Form>
std::unique_ptr<Form> open(const std::string& ip, bool demo = false) {
    auto f = std::make_unique<Form>(args(ip, demo));
    f->show();
    EXPECT_TRUE(waitUntil([&] { return f->Filled(); }));
    return f;
}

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
    EXPECT_DOUBLE_EQ(f->faderVolume[1]->GetFaderPosition(), -20.0);
    EXPECT_TRUE(f->ctrlbtnInputSelect2[2]->GetBtnActive());
    EXPECT_FALSE(f->ctrlbtnInputSelect1[2]->GetBtnActive());
    EXPECT_TRUE(f->ctrlbtnMute[3]->GetBtnActive());
    f->grab().save(screenshotPath(QStringLiteral("norrik_q4")));

    // A typed master above the limit is sent at the limit.
    env().agent().clearJournal();
    move(f->faderMasterVolume, 15);
    EXPECT_EQ(sent(ip), (Sent{{TNorrikDevice::kMasterVolume, 85}}));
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
    move(f->faderVolume[0], -12.5);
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
    unit("Norrik Q4", ip).failWith(2);
    move(f->faderVolume[3], -3);
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    unit("Norrik Q4", ip).failWith(0);
    move(f->faderVolume[3], -3);
    EXPECT_EQ(f->StatusPanel2->Text(), QString());

    const std::string ip8 = "127.0.31.22";
    unit("Norrik Q8", ip8);
    auto f8 = open<TNorrikQ8CtlForm>(ip8);
    EXPECT_EQ(f8->size(), QSize(561, 325));
    ASSERT_TRUE(f8->btnFreezeSetup);
    env().agent().clearJournal();
    move(f8->faderVolume[7], 33.5);
    f8->btnFreezeSetup->click();   // no action
    EXPECT_EQ(sent(ip8), (Sent{{kCh + "6.1.8", 33}}));
    f8->grab().save(screenshotPath(QStringLiteral("norrik_q8")));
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
    EXPECT_TRUE(f->ctrlbtnInputSelect1[0]->GetBtnActive());
    EXPECT_FALSE(f->ctrlbtnMute[0]->GetBtnActive());
    move(f->faderVolume[0], -30);
    click(f->ctrlbtnInputSelect2[0]);
    EXPECT_TRUE(f->ctrlbtnInputSelect2[0]->GetBtnActive());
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
    f->faderVolume[0]->SetFaderPosition(-40);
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
    QFile out(loadPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    rec.Clear();
    env().agent().clearJournal();
    rec.Script({{Dialogs::Ok, loadPath}, {Dialogs::Yes, {}}});
    poe->btnLoadFile->click();
    ASSERT_EQ(rec.Requests().size(), 2u) << texts(rec).join("|").toStdString();
    const Sent s = sent(ip);
    ASSERT_EQ(s.size(), 14u);
    EXPECT_EQ(s[0], (std::pair<std::string, int64_t>{kCh + "6.1.1", 56}));
    EXPECT_EQ(s[1], (std::pair<std::string, int64_t>{kCh + "7.1.1", 0}));
    EXPECT_EQ(s[2], (std::pair<std::string, int64_t>{kCh + "8.1.1", 0}));
    EXPECT_EQ(s[4], (std::pair<std::string, int64_t>{kCh + "7.1.2", 1}));
    EXPECT_EQ(s[13], (std::pair<std::string, int64_t>{TNorrikDevice::kMasterVolume, 82}));
    EXPECT_DOUBLE_EQ(poe->faderVolume[0]->GetFaderPosition(), -20.0);
    EXPECT_DOUBLE_EQ(poe->faderMasterVolume->GetFaderPosition(), 6.0);

    // A cut file and a foreign one change nothing and send nothing.
    struct Bad {
        QByteArray bytes;
        const char* text;
    } bad[] = {{file.left(58), "Load Error: Cannot load Local Channel data"},
               {file.left(40), "File does not match device"},
               {NorrikFile::Encode(TNorrikModel::Q8(), {}), "File does not match device"}};
    for (const Bad& b : bad) {
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(b.bytes);
        out.close();
        rec.Clear();
        env().agent().clearJournal();
        rec.Script({{Dialogs::Ok, loadPath}, {Dialogs::Yes, {}}});
        poe->btnLoadFile->click();
        ASSERT_EQ(rec.Requests().size(), 3u);
        EXPECT_EQ(rec.Requests()[2].text, QString::fromLatin1(b.text));
        EXPECT_TRUE(sent(ip).empty());
        EXPECT_DOUBLE_EQ(poe->faderVolume[0]->GetFaderPosition(), -20.0);
    }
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
    // The panel's defaults are no settings of the unit: Save refuses them.
    rec.Clear();
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/q8.dcf");
    rec.Script({{Dialogs::Ok, name}});
    f->btn_SaveFileClick();
    EXPECT_EQ(texts(rec).value(1),
              QStringLiteral("Save Error: Could not write Local Channel data\n\nnot read from the unit"));
    EXPECT_FALSE(QFile::exists(name));
    u.replug();
}

// Save through the panel's own flow: the dialogs' texts after the name.
template <class Form>
QStringList saveAs(Form* f, const QString& name) {
    Dialogs::Recorder rec;
    rec.Script({{Dialogs::Ok, name}, {Dialogs::Ok, {}}});
    f->btn_SaveFileClick();
    QStringList t = texts(rec);
    if (!t.isEmpty())
        t.removeFirst();
    return t;
}

// What panel 2 says was not read: the whole note is its hint; its text is
// as much of it as the panel shows whole.
QString note(const TNorrikCtlForm* f) {
    const TStatusPanel* p = f->StatusPanel2;
    EXPECT_LE(p->fontMetrics().horizontalAdvance(p->Text()) + 4, p->width()) << p->Text().toStdString();
    EXPECT_EQ(p->Text().isEmpty(), p->toolTip().isEmpty());
    return p->toolTip();
}

const QString kUnreadChannels = QStringLiteral("Save Error: Could not write Local Channel data\n\nnot read from the unit");

TEST(NorrikPanel, OneReadThatFailsKeepsEverySaveOffUntilTheUserSetsIt) {
    // One channel, the master volume or the master mute answered with a
    // value of another type: the other reads go on, but the panel holds a
    // value the unit never gave, so Save refuses and writes nothing. The
    // controls stay usable (each sends only its own value), and once the
    // user has set every value that read should have given, Save writes.
    struct Case {
        const char* what;
        std::string oid;
        QString note;
        std::function<void(TNorrikQ4CtlForm*)> partly, rest;
    };
    const Case cases[] = {
        {"channel 3", kCh + "6.1.3", QStringLiteral("Ch3 not read from the unit"),
         [](TNorrikQ4CtlForm* f) { move(f->faderVolume[2], -30); },
         [](TNorrikQ4CtlForm* f) {
             click(f->ctrlbtnMute[2]);
             click(f->ctrlbtnInputSelect2[2]);
         }},
        {"master volume", kCh + "11.1.0", QStringLiteral("Master volume not read from the unit"), {},
         [](TNorrikQ4CtlForm* f) { move(f->faderMasterVolume, -10); }},
        {"master mute", kCh + "11.2.0", QStringLiteral("Master mute not read from the unit"), {},
         [](TNorrikQ4CtlForm* f) { click(f->ctrlbtnMasterMute); }}};
    const std::string ip = "127.0.31.40";
    auto& u = unit("Norrik Q4", ip);
    QTemporaryDir dir;
    for (const Case& c : cases) {
        u.wrongTypeFor(c.oid, true);
        Dialogs::Recorder rec;
        auto f = open<TNorrikQ4CtlForm>(ip);
        u.wrongTypeFor(c.oid, false);
        EXPECT_EQ(texts(rec), QStringList{QStringLiteral("errorStatus:5 in GetCurrentSettings.")}) << c.what;
        EXPECT_EQ(note(f.get()), c.note) << c.what;
        if (c.oid == kCh + "6.1.3")
            f->grab().save(screenshotPath(QStringLiteral("norrik_q4_channel_unread")));
        const QString name = dir.path() + QStringLiteral("/q4.dcf");
        EXPECT_EQ(saveAs(f.get(), name), QStringList{kUnreadChannels}) << c.what;
        EXPECT_FALSE(QFile::exists(name)) << c.what;
        if (c.partly) {
            // One value of three set: the other two are still unknown.
            c.partly(f.get());
            EXPECT_EQ(saveAs(f.get(), name), QStringList{kUnreadChannels}) << c.what;
            EXPECT_FALSE(QFile::exists(name)) << c.what;
        }
        // A set the unit refuses makes nothing known.
        u.failWith(5);
        c.rest(f.get());
        u.failWith(0);
        EXPECT_EQ(saveAs(f.get(), name), QStringList{kUnreadChannels}) << c.what;
        c.rest(f.get());
        EXPECT_EQ(note(f.get()), QString()) << c.what;
        EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")}) << c.what;
        EXPECT_TRUE(QFile::remove(name)) << c.what;
    }
}

TEST(NorrikPanel, AVolumeBelowTheFaderIsShownAtItsFloorButNeverSaved) {
    // A Q4 channel at the unit's floor (0, that is -76 dB) shows -60 dB, the
    // fader's floor: a file of -60 would load it 16 dB louder.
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
    EXPECT_EQ(note(f.get()), QStringLiteral("Ch2, Master volume not read from the unit"));
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/floor.dcf");
    EXPECT_EQ(saveAs(f.get(), name), QStringList{kUnreadChannels});
    EXPECT_FALSE(QFile::exists(name));
    // Set by the user, each counts as the unit's.
    move(f->faderVolume[1], -60);
    move(f->faderMasterVolume, -60);
    EXPECT_EQ(u.value(kCh + "6.1.2")->integer, 16);
    EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
    EXPECT_TRUE(QFile::exists(name));
}

TEST(NorrikPanel, AnUnreadPowerSourceCapsTheMasterAndSendsNothing) {
    // The limit is not known: the master fader is capped at the lowest one,
    // but the unit's master (+20 dB) is not written down without the user.
    const std::string ip = "127.0.31.42";
    auto& u = unit("Norrik Q4", ip);
    u.setValue(TNorrikDevice::kMasterVolume, cnsim::Value::makeInt(96));
    u.dropRequestsNaming(TNorrikDevice::kPowerSource, true);
    Dialogs::Recorder rec;
    env().agent().clearJournal();
    auto f = open<TNorrikQ4CtlForm>(ip);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    EXPECT_TRUE(sent(ip).empty());
    EXPECT_EQ(u.value(TNorrikDevice::kMasterVolume)->integer, 96);
    EXPECT_EQ(f->faderMasterVolume->GetMax(), 6);
    EXPECT_DOUBLE_EQ(f->faderMasterVolume->GetFaderPosition(), 6.0);
    // Shown at the cap, the master is no value Save may write.
    EXPECT_EQ(note(f.get()), QStringLiteral("Master volume not read from the unit"));
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/capped.dcf");
    EXPECT_EQ(saveAs(f.get(), name), QStringList{kUnreadChannels});
    EXPECT_FALSE(QFile::exists(name));
    // The user's own move is sent, and is then the unit's.
    move(f->faderMasterVolume, 3);
    EXPECT_EQ(sent(ip), (Sent{{TNorrikDevice::kMasterVolume, 79}}));
    EXPECT_EQ(saveAs(f.get(), name), QStringList{QStringLiteral("Configuration Saved")});
    u.dropRequestsNaming(TNorrikDevice::kPowerSource, false);
}

TEST(NorrikPanel, AFailedInputSelectShowsTheInputTheUnitKeeps) {
    const std::string ip = "127.0.31.26";
    auto& u = unit("Norrik Q4", ip);
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>(ip);
    ASSERT_TRUE(f->ctrlbtnInputSelect1[2]->GetBtnActive());
    u.dropRequestsNaming(kCh + "7.1.3", true);
    click(f->ctrlbtnInputSelect2[2]);
    u.dropRequestsNaming(kCh + "7.1.3", false);
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    EXPECT_TRUE(f->ctrlbtnInputSelect1[2]->GetBtnActive());
    EXPECT_FALSE(f->ctrlbtnInputSelect2[2]->GetBtnActive());
    // The next click sends again and is shown.
    env().agent().clearJournal();
    click(f->ctrlbtnInputSelect2[2]);
    EXPECT_EQ(sent(ip), (Sent{{kCh + "7.1.3", 1}}));
    EXPECT_TRUE(f->ctrlbtnInputSelect2[2]->GetBtnActive());
    EXPECT_FALSE(f->ctrlbtnInputSelect1[2]->GetBtnActive());
    EXPECT_EQ(f->StatusPanel2->Text(), QString());
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

TEST(NorrikPanel, ALoadWhoseChannelOrMasterSetFailsSaysSo) {
    const std::string ip = "127.0.31.27";
    auto& u = unit("Norrik Q4", ip);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/q4.dcf");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(NorrikFile::Encode(TNorrikModel::Q4(), [] {
        TNorrikSettings s;
        s.channels = {{-20, true, false}, {-10, false, true}, {-5, true, false}, {0, true, true}};
        s.masterVolume = 3;
        return s;
    }()));
    out.close();
    Dialogs::Recorder rec;
    auto f = open<TNorrikQ4CtlForm>(ip);
    for (const std::string& failing : {kCh + "6.1.2", std::string(TNorrikDevice::kMasterVolume)}) {
        SCOPED_TRACE(failing);
        rec.Clear();
        env().agent().clearJournal();
        u.dropRequestsNaming(failing, true);
        rec.Script({{Dialogs::Ok, path}, {Dialogs::Yes, {}}});
        f->btnLoadFile->click();
        u.dropRequestsNaming(failing, false);
        ASSERT_EQ(rec.Requests().size(), 3u) << texts(rec).join("|").toStdString();
        EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("Load Error: Cannot load Local Channel data"));
        EXPECT_EQ(rec.Requests()[2].kind, Dialogs::Kind::Warning);
        // The other channels still went out.
        const Sent s = sent(ip);
        EXPECT_NE(std::find(s.begin(), s.end(), std::pair<std::string, int64_t>{kCh + "6.1.4", 76}), s.end());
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
