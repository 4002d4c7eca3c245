// The Lummet panel made directly and driven offscreen against cnsim: the
// initial read, the entry dialog, the handlers, demo mode, settings files and
// the Test button's override to a loopback test port.
#include "LummetCtl.h"
#include "tests/support/SilenceListener.h"
#include "LummetStrEdit.h"
#include "tests/norrik/GoldenWords.h"
#include "tests/norrik/OutputTestSupport.h"

#include "platform/dialogs/app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <set>

using namespace outputtest;

namespace {

const std::string kL = "1.3.6.1.4.1.2680.1.3.3.5.";
using Sent = std::vector<std::pair<std::string, int64_t>>;

std::unique_ptr<TLummetCtlForm> openPanel(const std::string& ip, bool demo = false,
                                     TLummetCtlForm::Options o = {}, const QString& mask = {}) {
    auto f = std::make_unique<TLummetCtlForm>(args(ip, demo, mask), o);
    f->show();
    EXPECT_TRUE(waitUntil([&] { return f->Filled(); }));
    return f;
}

// Answers the next entry dialog: checks it, types TEXT and presses OK.
void answerEntry(const QString& text, int maxLength, const QString& caption) {
    QTimer::singleShot(0, [=] {
        QWidget* w = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            w = QApplication::activeModalWidget();
            return w && w->objectName() == QLatin1String("LummetStrEditFrm");
        }));
        auto* e = static_cast<TLummetStrEditFrm*>(w);
        EXPECT_EQ(e->editString->maxLength(), maxLength);
        EXPECT_EQ(e->windowTitle(), caption);
        e->editString->setText(text);
        e->btnOK->click();
    });
}

QStringList saveAs(TLummetCtlForm* f, const QString& path) {
    return saveWith(path, [f] { f->btnSaveFile->click(); });
}

// Load BYTES through the panel's button: the boxes after the question.
QStringList loadBytes(TLummetCtlForm* f, const QByteArray& bytes, const QString& path) {
    return loadWith(bytes, path, [f] { f->btnLoadFile->click(); });
}

const QString kLoadError = QStringLiteral("Load Error: Cannot load Local Channel data");

// The controls against the words a unit holds, each decoded here from its
// own word by the objects' table: names as Latin-1 octets, bundles as
// numbers, a submap n as list item n, group box i as bit i of the mask.
void expectShows(const TLummetCtlForm* f, const std::vector<Word>& words, const QString& what) {
    int seen = 0;
    for (const Word& w : words) {
        SCOPED_TRACE(what.toStdString() + " " + w.oid);
        const QString name = QString::fromLatin1(w.octets.data(), qsizetype(w.octets.size()));
        if (const int c = arcAfter(w.oid, kL + "6."); c > 0) {
            EXPECT_EQ(f->stxtChannelName[c - 1]->text(), name);
        } else if (const int c = arcAfter(w.oid, kL + "5."); c > 0) {
            EXPECT_EQ(f->stxtChannelBundle[c - 1]->text(), QString::number(w.number));
        } else if (const int c = arcAfter(w.oid, kL + "13."); c > 0) {
            EXPECT_EQ(f->cbChannelSubmap[c - 1]->currentText(), QString::number(w.number));
        } else if (w.oid == TLummetDevice::kOverrideName) {
            EXPECT_EQ(f->stxtOverrideName->text(), name);
        } else if (w.oid == TLummetDevice::kOverrideBundle) {
            EXPECT_EQ(f->stxtOverrideBundle->text(), QString::number(w.number));
        } else if (w.oid == TLummetDevice::kOverrideSubmap) {
            EXPECT_EQ(f->cbOverrideSubmap->currentText(), QString::number(w.number));
        } else if (w.oid == TLummetDevice::kOverrideVolume) {
            EXPECT_EQ(f->tbOverrideVolume->value(), w.number);
        } else if (w.oid == TLummetDevice::kOverrideGroups) {
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(f->CheckBox[i]->isChecked(), ((w.number >> i) & 1) != 0) << "group " << i + 1;
        } else {
            ADD_FAILURE() << "a word no control shows";
            continue;
        }
        ++seen;
    }
    EXPECT_EQ(seen, 17 + 32 + 4) << what.toStdString();
}

void serve(cnsim::Unit& u, const std::vector<Word>& words) {
    for (const Word& w : words)
        u.setValue(w.oid, w.text ? cnsim::Value::makeString(w.octets)
                                 : cnsim::Value::makeInt(static_cast<int32_t>(w.number)));
}

// Save through the panel's button into PATH ("Configuration Saved"), and
// the file decoded.
LummetFile::Decoded saveAndDecode(TLummetCtlForm* f, const QString& path) {
    Dialogs::Recorder rec;
    rec.Script({{Dialogs::Ok, path}, {Dialogs::Ok, {}}});
    f->btnSaveFile->click();
    EXPECT_EQ(texts(rec).value(1), QStringLiteral("Configuration Saved"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray saved = file.readAll();
    EXPECT_EQ(saved.size(), 478);
    return LummetFile::Decode(saved);
}

}  // namespace

TEST(LummetEntry, BundleEntriesAreWholeNumbersUpTo65535) {
    app();
    Dialogs::Recorder rec;
    struct Case {
        int tag;
        const char* text;
        bool accepted;
    } cases[] = {{1, "65535", true}, {1, "0", true},  {1, "65536", false}, {1, "-1", false},
                 {3, "12a", false},  {3, "", false},  {0, "", true},       {2, "any name", true}};
    for (const Case& c : cases) {
        rec.Clear();
        TLummetStrEditFrm f(nullptr);
        f.SetTag(c.tag);
        f.editString->setText(QString::fromLatin1(c.text));
        f.btnOKClick();
        EXPECT_EQ(f.result() == QDialog::Accepted, c.accepted) << c.text;
        EXPECT_EQ(texts(rec), c.accepted ? QStringList{} : QStringList{QStringLiteral("Invalid Entry")}) << c.text;
    }
    TLummetStrEditFrm f(nullptr);
    EXPECT_EQ(f.size(), QSize(193, 105));
}

TEST(LummetPanel, ReadsTheUnitAndSendsEveryChange) {
    const std::string ip = "127.0.32.20";
    auto& u = unit("Lummet", ip);
    u.setValue(kL + "6.16", cnsim::Value::makeString("Lobby <b>E</b>"));
    u.setValue(kL + "6.8", cnsim::Value::makeString("WWWWWWWWWWWWWWWW"));
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Lummet Controls - 127.0.32.20"));
    EXPECT_EQ(f->size(), QSize(633, 462));
    EXPECT_EQ(f->stxtChannelName[0]->text(), QStringLiteral("Zone 1"));
    EXPECT_EQ(f->stxtChannelName[15]->text(), QStringLiteral("Lobby <b>E</b>"));
    EXPECT_EQ(f->stxtChannelName[15]->textFormat(), Qt::PlainText);
    EXPECT_EQ(f->stxtChannelBundle[9]->text(), QStringLiteral("1002"));
    EXPECT_EQ(f->cbChannelSubmap[10]->currentText(), QStringLiteral("3"));
    EXPECT_EQ(f->stxtOverrideName->text(), QStringLiteral("Paging"));
    EXPECT_EQ(f->tbOverrideVolume->value(), 12);
    EXPECT_TRUE(f->CheckBox[0]->isChecked());
    EXPECT_TRUE(f->CheckBox[1]->isChecked());
    EXPECT_FALSE(f->CheckBox[2]->isChecked());
    EXPECT_TRUE(f->btn_Test->isEnabled());
    f->grab().save(screenshotPath(QStringLiteral("lummet")));
    // Sixteen wide letters are drawn narrower, and named whole in the hint.
    EXPECT_EQ(f->stxtChannelName[7]->text(), QStringLiteral("WWWWWWWWWWWWWWWW"));
    EXPECT_EQ(f->stxtChannelName[7]->toolTip(), QStringLiteral("WWWWWWWWWWWWWWWW"));
    EXPECT_EQ(f->stxtChannelName[0]->toolTip(), QString());
    u.setValue(kL + "6.8", cnsim::Value::makeString("Zone 8"));

    env().agent().clearJournal();
    f->cbChannelSubmap[4]->setCurrentIndex(6);
    emit f->cbChannelSubmap[4]->activated(6);
    f->tbOverrideVolume->setValue(20);
    f->CheckBox[15]->click();
    EXPECT_EQ(sent(ip), (Sent{{kL + "13.5", 7}, {kL + "11.0", 20}, {kL + "10.0", 0x8003}}));

    // Entry dialogs: the label changes only once the unit took the value.
    env().agent().clearJournal();
    answerEntry(QStringLiteral("4001"), 16, QStringLiteral("Channel 3"));
    f->btnChannelBundle[2]->click();
    answerEntry(QStringLiteral("65535"), 5, QStringLiteral("Override"));
    f->btnOverrideBundle->click();
    EXPECT_EQ(sent(ip), (Sent{{kL + "5.3", 4001}, {kL + "7.0", 65535}}));
    EXPECT_EQ(f->stxtChannelBundle[2]->text(), QStringLiteral("4001"));
    EXPECT_EQ(f->stxtOverrideBundle->text(), QStringLiteral("65535"));
    u.failWith(2);
    answerEntry(QStringLiteral("Caf\u00e9"), 16, QStringLiteral("Channel 2"));
    f->btnChannelName[1]->click();
    EXPECT_EQ(f->stxtChannelName[1]->text(), QStringLiteral("Zone 2"));
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    u.failWith(0);
    answerEntry(QStringLiteral("Caf\u00e9"), 16, QStringLiteral("Override"));
    f->btnOverrideName->click();
    EXPECT_EQ(f->stxtOverrideName->text(), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(u.value(kL + "9.0")->octets, "Caf\xe9");
    EXPECT_EQ(f->StatusPanel2->Text(), QString());
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

TEST(LummetPanel, AFailedReadStopsTheReadingThere) {
    const std::string ip = "127.0.32.21";
    auto& u = unit("Lummet", ip);
    u.wrongTypeFor(kL + "6.5", true);
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    u.wrongTypeFor(kL + "6.5", false);
    EXPECT_EQ(texts(rec), QStringList{QStringLiteral("errorStatus:5 in GetCurrentSettings.")});
    EXPECT_EQ(f->stxtChannelName[3]->text(), QStringLiteral("Zone 4"));
    EXPECT_EQ(f->stxtChannelName[4]->text(), QStringLiteral("<Channel Name 5>"));
    EXPECT_EQ(f->stxtChannelName[15]->text(), QStringLiteral("<Channel Name 16>"));
    EXPECT_EQ(f->stxtOverrideName->text(), QString());
    // What was read is usable; what was not is disabled.
    EXPECT_TRUE(f->btnChannelName[3]->isEnabled());
    EXPECT_TRUE(f->cbChannelSubmap[3]->isEnabled());
    EXPECT_FALSE(f->btnChannelName[4]->isEnabled());
    EXPECT_FALSE(f->cbChannelSubmap[4]->isEnabled());
    EXPECT_FALSE(f->btnChannelBundle[15]->isEnabled());
    EXPECT_FALSE(f->tbOverrideVolume->isEnabled());
    EXPECT_FALSE(f->CheckBox[0]->isEnabled());
    // Values never read are never saved: refused before a file is asked for.
    QTemporaryDir dir;
    EXPECT_EQ(saveAs(f.get(), dir.path() + QStringLiteral("/x.dcf")),
              QStringList{QStringLiteral("Save Error: Could not write Name data\n\nnot read from the unit")});
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/x.dcf")));
}

TEST(LummetPanel, DemoModeSendsNothing) {
    unit("Lummet", "127.0.32.22");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    Dialogs::Recorder rec;
    auto f = openPanel("", true);
    EXPECT_EQ(f->StatusPanel0->text(), QStringLiteral("Demo mode"));
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(f->stxtChannelName[c]->text(), QStringLiteral("Ch %1").arg(c + 1));
        EXPECT_EQ(f->stxtChannelBundle[c]->text(), c < 8 ? QStringLiteral("301") : QStringLiteral("302"));
        EXPECT_EQ(f->cbChannelSubmap[c]->currentIndex(), c % 8);
        EXPECT_FALSE(f->CheckBox[c]->isChecked());
    }
    EXPECT_EQ(f->stxtOverrideName->text(), QStringLiteral("** Override **"));
    EXPECT_EQ(f->stxtOverrideBundle->text(), QStringLiteral("302"));
    EXPECT_EQ(f->cbOverrideSubmap->currentText(), QStringLiteral("2"));
    EXPECT_EQ(f->tbOverrideVolume->value(), 10);
    EXPECT_FALSE(f->btn_Test->isEnabled());
    f->tbOverrideVolume->setValue(3);
    f->CheckBox[3]->click();
    f->btn_TestClick();
    serveFor(std::chrono::milliseconds(50));
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(LummetPanel, SaveAndLoadSettingsFiles) {
    const std::string ip = "127.0.32.23";
    auto& u = unit("Lummet", ip);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/l.dcf");
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    const auto d = saveAndDecode(f.get(), path);
    ASSERT_TRUE(d.settings);
    QFile file(path);
    EXPECT_EQ(d.settings->names[0], QStringLiteral("Zone 1"));
    EXPECT_EQ(d.settings->bundles[8], 1002);
    EXPECT_EQ(d.settings->override_.groups, 3);

    // Load: mask 0x8001 checks "1" and "16" (and clears "2") and sends 32769.
    TLummetSettings s = *d.settings;
    s.names[6] = QStringLiteral("Caf\u00e9");
    s.override_.groups = 0x8001;
    s.override_.volume = 4;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(*LummetFile::Encode(s));
    file.close();
    rec.Clear();
    env().agent().clearJournal();
    rec.Script({{Dialogs::Ok, path}, {Dialogs::Yes, {}}});
    f->btnLoadFile->click();
    EXPECT_EQ(rec.Requests().size(), 2u) << texts(rec).join("|").toStdString();
    EXPECT_TRUE(f->CheckBox[0]->isChecked());
    EXPECT_FALSE(f->CheckBox[1]->isChecked());
    EXPECT_TRUE(f->CheckBox[15]->isChecked());
    EXPECT_EQ(f->stxtChannelName[6]->text(), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(u.value(kL + "6.7")->octets, "Caf\xe9");
    EXPECT_EQ(u.value(kL + "10.0")->integer, 32769);
    EXPECT_EQ(u.value(kL + "11.0")->integer, 4);
    const auto sets = env().journal(ip, 0xA3);
    EXPECT_EQ(sets.size(), 17u + 16u + 1u);
    EXPECT_EQ(sets.back().varbinds.size(), 4u);

    // Refused files change nothing and send nothing.
    QByteArray bad = *LummetFile::Encode(s);
    bad[470] = char(25);   // volume 25
    struct Bad {
        QByteArray bytes;
        const char* text;
    } cases[] = {{bad, "Load Error: Cannot load Local Channel data"},
                 {bad.left(45 + 100), "Load Error: Cannot load Local Channel data"},
                 {bad.left(44), "File does not match device"}};
    for (const Bad& b : cases) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(b.bytes);
        file.close();
        rec.Clear();
        env().agent().clearJournal();
        rec.Script({{Dialogs::Ok, path}, {Dialogs::Yes, {}}});
        f->btnLoadFile->click();
        EXPECT_EQ(texts(rec).value(2), QString::fromLatin1(b.text));
        EXPECT_TRUE(env().journal(ip, 0xA3).empty());
        EXPECT_EQ(f->tbOverrideVolume->value(), 4);
    }
}

TEST(LummetPanel, TestButtonSendsToTheDevice) {
    const std::string ip = "127.0.32.24";
    unit("Lummet", ip);
    QUdpSocket rx;
    ASSERT_TRUE(rx.bind(QHostAddress(QString::fromStdString(ip)), 0));
    Dialogs::Recorder rec;
    TLummetCtlForm::Options o;
    o.overridePort = rx.localPort();
    // A host mask: the target is the device's own (loopback) address.
    auto f = openPanel(ip, false, o, QStringLiteral("255.255.255.255"));
    QTimer::singleShot(0, [&] {
        QWidget* w = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            w = QApplication::activeModalWidget();
            return w && w->objectName() == QLatin1String("LummetOverrideTestFrm");
        }));
        auto* t = static_cast<TLummetOverrideTestFrm*>(w);
        EXPECT_EQ(t->stxtOverrideName->text(), QStringLiteral("Paging"));
        EXPECT_EQ(t->tbOverrideVolume->value(), 12);
        t->CheckBox[0]->setChecked(true);
        t->btnStart->click();
        EXPECT_TRUE(t->Running());
        t->close();   // sends the stop first
    });
    f->btn_Test->click();
    std::vector<QByteArray> got;
    waitUntil([&] {
        while (rx.hasPendingDatagrams()) {
            QByteArray d(int(rx.pendingDatagramSize()), '\0');
            rx.readDatagram(d.data(), d.size());
            got.push_back(d);
        }
        return got.size() >= 2;
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][10], char(1));
    EXPECT_EQ(got[1], QByteArray(34, '\0'));
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

TEST(LummetPanel, AUnitThatAnswersNothingGivesOneBoxAndThePanelStays) {
    // The first name read goes unanswered: the usual box, the reading ends
    // there, and the panel stays open with everything unread; the program
    // goes on.
    const std::string ip = "127.0.32.29";
    auto& u = unit("Lummet", ip);
    AppServices::ResetTerminateRequest();
    Dialogs::Recorder rec;
    u.unplug();
    auto f = std::make_unique<TLummetCtlForm>(args(ip, false), TLummetCtlForm::Options{});
    f->show();
    EXPECT_TRUE(waitUntil([&] { return f->Filled(); }, std::chrono::milliseconds(30000)));
    serveFor(std::chrono::milliseconds(100));
    EXPECT_EQ(texts(rec), QStringList{QStringLiteral("errorStatus:40 in GetCurrentSettings.")});
    EXPECT_FALSE(AppServices::TerminateRequested());
    EXPECT_FALSE(f->Terminated());
    EXPECT_TRUE(f->isVisible());
    for (int c = 0; c < 16; ++c) {
        EXPECT_FALSE(f->btnChannelName[c]->isEnabled()) << c;
        EXPECT_FALSE(f->btnChannelBundle[c]->isEnabled()) << c;
        EXPECT_FALSE(f->cbChannelSubmap[c]->isEnabled()) << c;
        EXPECT_FALSE(f->CheckBox[c]->isEnabled()) << c;
    }
    EXPECT_FALSE(f->btnOverrideName->isEnabled());
    EXPECT_FALSE(f->btnOverrideBundle->isEnabled());
    EXPECT_FALSE(f->cbOverrideSubmap->isEnabled());
    EXPECT_FALSE(f->tbOverrideVolume->isEnabled());
    EXPECT_EQ(f->StatusPanel2->toolTip(), QStringLiteral("Not read from the unit"));
    f->grab().save(screenshotPath(QStringLiteral("lummet_unread")));
    QTemporaryDir dir;
    EXPECT_EQ(saveAs(f.get(), dir.path() + QStringLiteral("/x.dcf")),
              QStringList{QStringLiteral("Save Error: Could not write Name data\n\nnot read from the unit")});
    u.replug();
    f.reset();
    EXPECT_FALSE(AppServices::TerminateRequested());
}

TEST(LummetPanel, ABundleTheFileCannotHoldIsNeverSaved) {
    // The edges of the range save and load back; a unit's number outside it
    // (channel or override) is read and shown as it can be, and Save refuses
    // it by name before writing.
    const std::string ip = "127.0.32.30";
    auto& u = unit("Lummet", ip);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/l.dcf");
    u.setValue(TLummetDevice::ChannelBundleOID(0), cnsim::Value::makeInt(0));
    u.setValue(TLummetDevice::ChannelBundleOID(15), cnsim::Value::makeInt(65535));
    {
        auto f = openPanel(ip);
        const auto d = saveAndDecode(f.get(), path);
        ASSERT_TRUE(d.settings);
        EXPECT_EQ(d.settings->bundles[0], 0);
        EXPECT_EQ(d.settings->bundles[15], 65535);
        QFile::remove(path);
    }
    // A bundle the file cannot hold, a submap no item stands for, an override
    // volume past the slider's end: shown (the volume at the slider's end),
    // named as outside a control's range, never saved.
    struct Case {
        std::string oid;
        int32_t value;
        QString note, field;
    };
    const Case cases[] = {
        {TLummetDevice::ChannelBundleOID(3), 65536, QStringLiteral("Bundle 4 outside a control's range"),
         QStringLiteral("the bundle of channel 4 is 65536")},
        {TLummetDevice::kOverrideBundle, 65536, QStringLiteral("Override outside a control's range"),
         QStringLiteral("the override bundle is 65536")},
        {TLummetDevice::ChannelSubmapOID(5), 9, QStringLiteral("Bundle 6 outside a control's range"),
         QStringLiteral("the submap of channel 6 is 9")},
        {TLummetDevice::kOverrideSubmap, 0, QStringLiteral("Override outside a control's range"),
         QStringLiteral("the override submap is 0")},
        {TLummetDevice::kOverrideVolume, 30, QStringLiteral("Override outside a control's range"),
         QStringLiteral("the override volume is 30")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oid);
        const int32_t kept = static_cast<int32_t>(u.value(c.oid)->integer);
        u.setValue(c.oid, cnsim::Value::makeInt(c.value));
        Dialogs::Recorder rec;
        auto f = openPanel(ip);
        u.setValue(c.oid, cnsim::Value::makeInt(kept));
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
        EXPECT_EQ(f->StatusPanel2->toolTip(), c.note);
        if (c.oid == TLummetDevice::kOverrideBundle)
            EXPECT_EQ(f->stxtOverrideBundle->text(), QStringLiteral("65536"));
        else if (c.oid == TLummetDevice::kOverrideVolume)
            EXPECT_EQ(f->tbOverrideVolume->value(), 24);
        else if (c.oid == TLummetDevice::kOverrideSubmap)
            EXPECT_EQ(f->cbOverrideSubmap->currentIndex(), -1);
        else if (c.value == 9)
            EXPECT_EQ(f->cbChannelSubmap[5]->currentIndex(), -1);
        else
            EXPECT_EQ(f->stxtChannelBundle[3]->text(), QStringLiteral("65536"));
        EXPECT_EQ(saveAs(f.get(), path), QStringList{QStringLiteral("Save Error: Could not write Integerdata\n\n") + c.field});
        EXPECT_FALSE(QFile::exists(path));
    }
    // The volume the user sets is the unit's from then on.
    u.setValue(TLummetDevice::kOverrideVolume, cnsim::Value::makeInt(30));
    auto f = openPanel(ip);
    f->tbOverrideVolume->setValue(12);
    EXPECT_EQ(u.value(TLummetDevice::kOverrideVolume)->integer, 12);
    const auto d = saveAndDecode(f.get(), path);
    ASSERT_TRUE(d.settings);
    EXPECT_EQ(d.settings->override_.volume, 12);
}

TEST(LummetPanel, ALoadCountsOnlyWhatTheUnitTook) {
    // A load stops at the first part the unit does not take (a name never
    // answered, an override record refused): that part is unread (disabled,
    // Save refused), later parts are neither shown nor sent, and the box
    // names what was loaded and what was not.
    const std::string ip = "127.0.32.25";
    auto& u = unit("Lummet", ip);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/l.dcf");
    TLummetSettings s;
    for (int c = 0; c < TLummetDevice::kChannels; ++c) {
        s.names[c] = QStringLiteral("N%1").arg(c);
        s.bundles[c] = 2000 + c;
        s.submaps[c] = 1 + c % 8;
    }
    s.overrideName = QStringLiteral("Alarm");
    s.override_ = {3001, 2, 5, 0x0101};
    const QByteArray file = *LummetFile::Encode(s);
    struct Case {
        const char* what;
        std::string failing;
        bool refused;   // answered with an error; else never answered
        QString outcome, saveRefusal;
        std::function<QWidget*(TLummetCtlForm*)> unread, read;
        std::function<bool(const std::string&)> sendable;
    };
    const Case cases[] = {
        {"name 3 unanswered", TLummetDevice::ChannelNameOID(2), false,
         QStringLiteral("Loaded: Name 1-2\nNot loaded: Name 3-16, Override name, Bundle 1-16, Override"),
         QStringLiteral("Save Error: Could not write Name data\n\nnot read from the unit"),
         [](TLummetCtlForm* f) { return f->btnChannelName[2]; }, [](TLummetCtlForm* f) { return f->btnChannelName[1]; },
         [](const std::string& oid) {
             return oid == TLummetDevice::ChannelNameOID(0) || oid == TLummetDevice::ChannelNameOID(1) ||
                    oid == TLummetDevice::ChannelNameOID(2);
         }},
        {"override refused", TLummetDevice::kOverrideGroups, true,
         QStringLiteral("Loaded: Name 1-16, Override name, Bundle 1-16\nNot loaded: Override"),
         QStringLiteral("Save Error: Could not write Integerdata\n\nnot read from the unit"),
         [](TLummetCtlForm* f) { return f->CheckBox[0]; }, [](TLummetCtlForm* f) { return f->cbChannelSubmap[15]; },
         [](const std::string&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialogs::Recorder rec;
        auto f = openPanel(ip);
        const cnsim::Value held = *u.value(c.failing);
        if (c.refused)
            u.addObject(c.failing, held, cnsim::Access::ReadOnly);
        else
            u.dropRequestsNaming(c.failing, true);
        env().agent().clearJournal();
        EXPECT_EQ(loadBytes(f.get(), file, path), QStringList{kLoadError + "\n\n" + c.outcome});
        u.dropRequestsNaming(c.failing, false);
        u.addObject(c.failing, held, cnsim::Access::ReadWrite);
        for (const auto& e : env().journal(ip, 0xA3))
            for (const auto& vb : e.varbinds)
                EXPECT_TRUE(c.sendable(vb.first)) << vb.first;
        EXPECT_EQ(*u.value(c.failing), held);
        EXPECT_FALSE(c.unread(f.get())->isEnabled());
        EXPECT_TRUE(c.read(f.get())->isEnabled());
        EXPECT_EQ(saveAs(f.get(), path), QStringList{c.saveRefusal});
        EXPECT_FALSE(QFile::exists(path));
    }
    EXPECT_NE(u.value(TLummetDevice::kOverrideBundle)->integer, 3001);
}

TEST(LummetPanel, ASetTheUnitRefusesShowsTheUnitsValueAgain) {
    // Refused: the list, the slider and the group box show the unit's value
    // again, and Save writes what the unit holds. Never answered: that part
    // is unread until the unit is read again.
    const std::string ip = "127.0.32.26";
    auto& u = unit("Lummet", ip);
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    u.failWith(2);
    f->cbChannelSubmap[4]->setCurrentIndex(6);
    emit f->cbChannelSubmap[4]->activated(6);
    EXPECT_EQ(f->cbChannelSubmap[4]->currentText(), QStringLiteral("5"));
    f->cbOverrideSubmap->setCurrentIndex(3);
    emit f->cbOverrideSubmap->activated(3);
    EXPECT_EQ(f->cbOverrideSubmap->currentText(), QStringLiteral("1"));
    f->tbOverrideVolume->setValue(20);
    EXPECT_EQ(f->tbOverrideVolume->value(), 12);
    f->CheckBox[5]->click();
    EXPECT_FALSE(f->CheckBox[5]->isChecked());
    f->CheckBox[0]->click();
    EXPECT_TRUE(f->CheckBox[0]->isChecked());
    u.failWith(0);
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/l.dcf");
    const auto d = saveAndDecode(f.get(), path);
    ASSERT_TRUE(d.settings);
    EXPECT_EQ(d.settings->submaps[4], 5);
    EXPECT_EQ(d.settings->override_.submap, 1);
    EXPECT_EQ(d.settings->override_.volume, 12);
    EXPECT_EQ(d.settings->override_.groups, 3);
    // A group box the unit takes: the mask carries the other fifteen.
    env().agent().clearJournal();
    f->CheckBox[5]->click();
    EXPECT_EQ(sent(ip), (Sent{{kL + "10.0", 0x23}}));

    // Unanswered: the channel's bundle and submap are unread.
    u.dropRequestsNaming(TLummetDevice::ChannelSubmapOID(4), true);
    emit f->cbChannelSubmap[4]->activated(2);
    u.dropRequestsNaming(TLummetDevice::ChannelSubmapOID(4), false);
    EXPECT_FALSE(f->cbChannelSubmap[4]->isEnabled());
    EXPECT_FALSE(f->btnChannelBundle[4]->isEnabled());
    EXPECT_TRUE(f->cbChannelSubmap[3]->isEnabled());
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    EXPECT_EQ(saveAs(f.get(), path),
              QStringList{QStringLiteral("Save Error: Could not write Integerdata\n\nnot read from the unit")});
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

TEST(LummetPanel, EveryControlShowsTheWordOfItsOwnObject) {
    // The unit holds the packer's words: every name and bundle its own, the
    // submaps and group boxes in patterns that tell any two apart. Each
    // control shows its own word, and a Save gives the packer's file back.
    const std::string ip = "127.0.32.60";
    auto& u = unit("Lummet", ip);
    QTemporaryDir dir;
    const QStringList set = fixtureSet(QStringLiteral("lummet/Lummet"));
    ASSERT_GE(set.size(), 2);
    for (const QString& base : set) {
        SCOPED_TRACE(base.toStdString());
        const std::vector<Word> words = fixtureWords(base);
        serve(u, words);
        Dialogs::Recorder rec;
        auto f = openPanel(ip);
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
        expectShows(f.get(), words, base);
        EXPECT_EQ(f->StatusPanel2->Text(), QString());
        if (base == set.last())
            f->grab().save(screenshotPath(QStringLiteral("lummet_distinct")));
        const QString path = dir.path() + QStringLiteral("/read.dcf");
        EXPECT_EQ(saveAs(f.get(), path), QStringList{QStringLiteral("Configuration Saved")});
        EXPECT_EQ(readAll(path).toHex(), fixtureBytes(base + QStringLiteral(".dcf")).toHex());
    }
}

TEST(LummetPanel, APackedFileLoadsWordForWordAndSavesBackWhole) {
    // Each golden into a panel of a unit holding another golden's words: the
    // SETs carry the packer's words in its order, the unit holds them, every
    // control shows its own, and a Save gives the golden back byte for byte.
    const std::string ip = "127.0.32.61";
    auto& u = unit("Lummet", ip);
    QTemporaryDir dir;
    const QStringList set = fixtureSet(QStringLiteral("lummet/Lummet"));
    ASSERT_GE(set.size(), 2);
    for (int k = 0; k < set.size(); ++k) {
        const QString base = set[k];
        SCOPED_TRACE(base.toStdString());
        serve(u, fixtureWords(set[(k + 1) % set.size()]));
        Dialogs::Recorder rec;
        auto f = openPanel(ip);
        env().agent().clearJournal();
        EXPECT_EQ(loadBytes(f.get(), fixtureBytes(base + QStringLiteral(".dcf")), dir.path() + "/in.dcf"),
                  QStringList{});
        const std::vector<Word> words = fixtureWords(base);
        std::vector<Word> got;
        for (const auto& e : env().journal(ip, 0xA3))
            for (const auto& vb : e.varbinds) {
                Word w;
                w.oid = vb.first;
                w.text = vb.second.type == cnsim::Value::OctetString;
                w.number = w.text ? 0 : vb.second.integer;
                w.octets = vb.second.octets;
                got.push_back(w);
            }
        ASSERT_EQ(got.size(), words.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(got[i].oid, words[i].oid) << i;
            EXPECT_EQ(got[i].text, words[i].text) << i;
            EXPECT_EQ(got[i].number, words[i].number) << words[i].oid;
            EXPECT_EQ(got[i].octets, words[i].octets) << words[i].oid;
            const cnsim::Value held = *u.value(words[i].oid);
            EXPECT_EQ(words[i].text ? held.octets : std::to_string(held.integer),
                      words[i].text ? words[i].octets : std::to_string(words[i].number))
                << words[i].oid;
        }
        expectShows(f.get(), words, base);
        EXPECT_EQ(f->StatusPanel2->Text(), QString());
        const QString path = dir.path() + QStringLiteral("/out.dcf");
        EXPECT_EQ(saveAs(f.get(), path), QStringList{QStringLiteral("Configuration Saved")});
        EXPECT_EQ(readAll(path).toHex(), fixtureBytes(base + QStringLiteral(".dcf")).toHex());
    }
}
