// The Lummet panel made directly and driven offscreen against cnsim: the
// initial read, the entry dialog, the handlers, demo mode, settings files and
// the Test button's override to a loopback test port.
#include "LummetCtl.h"
#include "tests/support/SilenceListener.h"
#include "LummetStrEdit.h"
#include "ReadBack.h"
#include "tests/norrik/GoldenWords.h"
#include "tests/norrik/OutputTestSupport.h"
#include "tests/norrik/UserInput.h"

#include "platform/dialogs/app.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QWheelEvent>

#include <set>

using namespace outputtest;
using userinput::click;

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

// The entry dialog once it is up.
TLummetStrEditFrm* entryDialog() {
    QWidget* w = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        w = QApplication::activeModalWidget();
        return w && w->objectName() == QLatin1String("LummetStrEditFrm");
    }));
    return static_cast<TLummetStrEditFrm*>(w);
}

// Types TEXT into the next entry dialog as a user does (all of what it
// offers replaced) and presses Enter.
void typeEntry(const QString& text) {
    QTimer::singleShot(0, [=] {
        TLummetStrEditFrm* e = entryDialog();
        if (!e)
            return;
        QTest::keyClick(e->editString, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(e->editString, text);
        QTest::keyClick(e->editString, Qt::Key_Return);
    });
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
    QTest::keyClick(f->cbChannelSubmap[4], Qt::Key_7);   // the item typed
    QTest::keyClick(f->tbOverrideVolume, Qt::Key_End);
    click(f->CheckBox[15]);
    EXPECT_EQ(sent(ip), (Sent{{kL + "13.5", 7}, {kL + "11.0", 24}, {kL + "10.0", 0x8003}}));

    // Entry dialogs: the label changes only once the unit took the value.
    env().agent().clearJournal();
    answerEntry(QStringLiteral("4001"), 16, QStringLiteral("Channel 3"));
    click(f->btnChannelBundle[2]);
    answerEntry(QStringLiteral("65535"), 5, QStringLiteral("Override"));
    click(f->btnOverrideBundle);
    EXPECT_EQ(sent(ip), (Sent{{kL + "5.3", 4001}, {kL + "7.0", 65535}}));
    EXPECT_EQ(f->stxtChannelBundle[2]->text(), QStringLiteral("4001"));
    EXPECT_EQ(f->stxtOverrideBundle->text(), QStringLiteral("65535"));
    u.failWith(2);
    answerEntry(QStringLiteral("Caf\u00e9"), 16, QStringLiteral("Channel 2"));
    click(f->btnChannelName[1]);
    EXPECT_EQ(f->stxtChannelName[1]->text(), QStringLiteral("Zone 2"));
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    u.failWith(0);
    answerEntry(QStringLiteral("Caf\u00e9"), 16, QStringLiteral("Override"));
    click(f->btnOverrideName);
    EXPECT_EQ(f->stxtOverrideName->text(), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(u.value(kL + "9.0")->octets, "Caf\xe9");
    EXPECT_EQ(f->StatusPanel2->Text(), QString());
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

// A wheel step on W, up (towards the maximum) for a positive STEPS.
void wheel(QWidget* w, int steps) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// A unit volume past an end of the slider (30 over its top of 24, -6 under
// its floor of 0): a key or wheel step that finds the slider at that end
// moves no position, yet sets the end, once: the next one sends nothing.
// One towards the other end moves the slider and sends where it stops.
TEST(LummetPanel, AKeyOrWheelStepAtAnEndOverAUnitVolumePastItSendsTheEnd) {
    const std::string ip = "127.0.32.44";
    auto& u = unit("Lummet", ip);
    struct Step {
        const char* what;
        std::function<void(QSlider*)> act;
    };
    auto key = [](Qt::Key k) { return [k](QSlider* s) { QTest::keyClick(s, k); }; };
    const Step up[] = {{"End", key(Qt::Key_End)},         {"Up", key(Qt::Key_Up)},
                       {"Right", key(Qt::Key_Right)},     {"PageUp", key(Qt::Key_PageUp)},
                       {"wheel up", [](QSlider* s) { wheel(s, 1); }}};
    const Step down[] = {{"Home", key(Qt::Key_Home)},     {"Down", key(Qt::Key_Down)},
                         {"Left", key(Qt::Key_Left)},     {"PageDown", key(Qt::Key_PageDown)},
                         {"wheel down", [](QSlider* s) { wheel(s, -1); }}};
    struct Row {
        int32_t unit;    // past an end
        int end;         // that end
        const Step* atEnd;
        const Step* away;
        int awayStops;   // where the first step away stops
    };
    const Row rows[] = {{30, 24, up, down, 0}, {-6, 0, down, up, 24}};
    for (const Row& row : rows)
        for (int i = 0; i < 5; ++i) {
            for (bool toward : {true, false}) {
                const Step& st = toward ? row.atEnd[i] : row.away[i];
                SCOPED_TRACE(std::to_string(row.unit) + ", " + st.what);
                u.setValue(kL + "11.0", cnsim::Value::makeInt(row.unit));
                Dialogs::Recorder rec;
                auto f = openPanel(ip);
                ASSERT_EQ(f->tbOverrideVolume->value(), row.end);
                ASSERT_EQ(f->ReadBack().Note(), QStringLiteral("Override outside a control's range"));
                env().agent().clearJournal();
                st.act(f->tbOverrideVolume);
                const int32_t stops = toward ? row.end : f->tbOverrideVolume->value();
                EXPECT_EQ(sent(ip), (Sent{{kL + "11.0", stops}}));
                EXPECT_EQ(u.value(kL + "11.0")->integer, stops);
                EXPECT_EQ(f->ReadBack().Note(), QString());
                if (!toward) {
                    EXPECT_NE(stops, row.end);
                    if (i == 0) {
                        EXPECT_EQ(stops, row.awayStops);
                    }
                    continue;
                }
                // The unit holds the end now: the same step again is no move.
                env().agent().clearJournal();
                st.act(f->tbOverrideVolume);
                EXPECT_TRUE(sent(ip).empty());
                EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
            }
        }
    u.setValue(kL + "11.0", cnsim::Value::makeInt(12));
}

TEST(LummetPanel, AFailedReadStopsTheReadingThere) {
    // Channel 5's name is answered with a number while the panel opens, and
    // for a while after: one box, the reading stops there. What it skipped
    // waits and is read by the kit without a box; the refused name waits
    // too, asked again at the kit's back-off, and comes back once the unit
    // gives it.
    const std::string ip = "127.0.32.21";
    auto& u = unit("Lummet", ip);
    u.wrongTypeFor(kL + "6.5", true);
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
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
    const QString path = dir.path() + QStringLiteral("/x.dcf");
    EXPECT_EQ(saveAs(f.get(), path),
              QStringList{QStringLiteral("Save Error: Could not write Name data\n\nnot read from the unit")});
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Name 5-16, Bundle 5-16, Override name, Override, Groups not read "
                                                   "from the unit: reading again when it answers"));
    env().agent().clearJournal();
    ASSERT_TRUE(waitUntil([&] { return f->CheckBox[0]->isEnabled(); }, std::chrono::seconds(6)));
    for (QWidget* w : std::initializer_list<QWidget*>{f->btnChannelName[5], f->btnChannelName[15], f->cbChannelSubmap[4],
                                                       f->btnChannelBundle[15], f->btnOverrideName,
                                                       f->btnOverrideBundle, f->tbOverrideVolume, f->CheckBox[15]})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(f->stxtChannelName[5]->text(), QStringLiteral("Zone 6"));
    EXPECT_EQ(f->stxtOverrideName->text(), QStringLiteral("Paging"));
    EXPECT_EQ(f->tbOverrideVolume->value(), 12);
    // Still refused: asked again, and still waiting.
    const auto asked = [&] {
        int n = 0;
        for (const auto& e : env().journal(ip, 0xA0))
            for (const auto& vb : e.varbinds)
                n += vb.first == kL + "6.5";
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return asked() >= 2; }, std::chrono::seconds(6)));
    EXPECT_FALSE(f->btnChannelName[4]->isEnabled());
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Name 5 not read from the unit: reading again when it answers"));
    // The unit gives it: the name, its entry and Save are back.
    u.wrongTypeFor(kL + "6.5", false);
    ASSERT_TRUE(waitUntil([&] { return f->btnChannelName[4]->isEnabled(); }, std::chrono::seconds(10)));
    EXPECT_EQ(f->stxtChannelName[4]->text(), QStringLiteral("Zone 5"));
    EXPECT_EQ(f->ReadBack().Note(), QString());
    EXPECT_EQ(saveAs(f.get(), path), QStringList{QStringLiteral("Configuration Saved")});
    const LummetFile::Decoded d = LummetFile::Decode(readAll(path));
    ASSERT_TRUE(d.settings);
    EXPECT_EQ(d.settings->names[4], QStringLiteral("Zone 5"));
    EXPECT_TRUE(env().journal(ip, 0xA3).empty());
    EXPECT_EQ(texts(rec), QStringList{QStringLiteral("errorStatus:5 in GetCurrentSettings.")});
    f->grab().save(screenshotPath(QStringLiteral("lummet_refused_read")));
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
    // Every control takes what the user does and shows it; none tries to
    // send (an attempt would fail without a session, and panel 2 say so).
    QTest::keyClick(f->tbOverrideVolume, Qt::Key_Left);
    QTest::keyClick(f->cbChannelSubmap[2], Qt::Key_Down);
    QTest::keyClick(f->cbOverrideSubmap, Qt::Key_Up);
    click(f->CheckBox[3]);
    EXPECT_EQ(f->tbOverrideVolume->value(), 9);
    EXPECT_EQ(f->cbChannelSubmap[2]->currentText(), QStringLiteral("4"));
    EXPECT_EQ(f->cbOverrideSubmap->currentText(), QStringLiteral("1"));
    EXPECT_TRUE(f->CheckBox[3]->isChecked());
    EXPECT_EQ(f->StatusPanel2->Text(), QString());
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
    // Unanswered: read again once it answers.
    EXPECT_EQ(f->StatusPanel2->toolTip(), QStringLiteral("Not read from the unit: reading again when it answers"));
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
    QTest::keyClick(f->tbOverrideVolume, Qt::Key_PageDown);
    QTest::keyClick(f->tbOverrideVolume, Qt::Key_Left);
    QTest::keyClick(f->tbOverrideVolume, Qt::Key_Left);
    EXPECT_EQ(f->tbOverrideVolume->value(), 12);
    EXPECT_EQ(u.value(TLummetDevice::kOverrideVolume)->integer, 12);
    const auto d = saveAndDecode(f.get(), path);
    ASSERT_TRUE(d.settings);
    EXPECT_EQ(d.settings->override_.volume, 12);
}

TEST(LummetPanel, ALoadCountsOnlyWhatTheUnitTook) {
    // A load stops at the first part the unit does not take, later parts
    // are neither shown nor sent, and the box names what was loaded and what
    // was not. Never answered, the part is unread (disabled, Save refused)
    // until the kit has read it again. Refused, the unit kept what it had
    // (each part is one request): the part shows the unit's values again,
    // usable, and Save writes them.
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
    // The unit's own before the load.
    const TOverrideRecord unitOverride{4321, 7, 17, 0x0A50};
    struct Case {
        const char* what;
        std::string failing;
        bool refused;   // answered with an error; else never answered
        QString outcome, saveRefusal;
        std::function<QWidget*(TLummetCtlForm*)> unread, read;
        std::function<bool(const std::string&)> sendable;
        std::function<void(TLummetCtlForm*, const TLummetSettings&)> expectShown;
    };
    const Case cases[] = {
        {"name 3 unanswered", TLummetDevice::ChannelNameOID(2), false,
         QStringLiteral("Loaded: Name 1-2\nNot loaded: Name 3-16, Override name, Bundle 1-16, Override"),
         QStringLiteral("Save Error: Could not write Name data\n\nnot read from the unit"),
         [](TLummetCtlForm* f) { return f->btnChannelName[2]; }, [](TLummetCtlForm* f) { return f->btnChannelName[1]; },
         [](const std::string& oid) {
             return oid == TLummetDevice::ChannelNameOID(0) || oid == TLummetDevice::ChannelNameOID(1) ||
                    oid == TLummetDevice::ChannelNameOID(2);
         },
         [](TLummetCtlForm* f, const TLummetSettings&) {
             EXPECT_EQ(f->stxtChannelName[2]->text(), QStringLiteral("Paging 3"));
         }},
        {"name 3 refused", TLummetDevice::ChannelNameOID(2), true,
         QStringLiteral("Loaded: Name 1-2\nNot loaded: Name 3-16, Override name, Bundle 1-16, Override"), {}, {},
         [](TLummetCtlForm* f) { return f->btnChannelName[2]; },
         [](const std::string& oid) {
             return oid == TLummetDevice::ChannelNameOID(0) || oid == TLummetDevice::ChannelNameOID(1) ||
                    oid == TLummetDevice::ChannelNameOID(2);
         },
         [](TLummetCtlForm* f, const TLummetSettings& saved) {
             EXPECT_EQ(f->stxtChannelName[1]->text(), QStringLiteral("N1"));
             EXPECT_EQ(f->stxtChannelName[2]->text(), QStringLiteral("Paging 3"));
             EXPECT_EQ(saved.names[2], QStringLiteral("Paging 3"));
         }},
        {"override refused", TLummetDevice::kOverrideGroups, true,
         QStringLiteral("Loaded: Name 1-16, Override name, Bundle 1-16\nNot loaded: Override"), {}, {},
         [](TLummetCtlForm* f) { return f->CheckBox[0]; }, [](const std::string&) { return true; },
         [&](TLummetCtlForm* f, const TLummetSettings& saved) {
             EXPECT_EQ(f->stxtOverrideBundle->text(), QStringLiteral("4321"));
             EXPECT_EQ(f->cbOverrideSubmap->currentText(), QStringLiteral("7"));
             EXPECT_EQ(f->tbOverrideVolume->value(), 17);
             for (int i = 0; i < 16; ++i)
                 EXPECT_EQ(f->CheckBox[i]->isChecked(), ((unitOverride.groups >> i) & 1) != 0) << i;
             EXPECT_EQ(saved.override_.bundle, unitOverride.bundle);
             EXPECT_EQ(saved.override_.submap, unitOverride.submap);
             EXPECT_EQ(saved.override_.volume, unitOverride.volume);
             EXPECT_EQ(saved.override_.groups, unitOverride.groups);
             EXPECT_EQ(saved.bundles[15], 2015);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u.setValue(TLummetDevice::ChannelNameOID(2), cnsim::Value::makeString("Paging 3"));
        u.setValue(TLummetDevice::kOverrideBundle, cnsim::Value::makeInt(unitOverride.bundle));
        u.setValue(TLummetDevice::kOverrideSubmap, cnsim::Value::makeInt(unitOverride.submap));
        u.setValue(TLummetDevice::kOverrideVolume, cnsim::Value::makeInt(unitOverride.volume));
        u.setValue(TLummetDevice::kOverrideGroups, cnsim::Value::makeInt(unitOverride.groups));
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
        EXPECT_TRUE(c.read(f.get())->isEnabled());
        if (c.unread) {
            QWidget* off = c.unread(f.get());
            EXPECT_FALSE(off->isEnabled());
            EXPECT_EQ(saveAs(f.get(), path), QStringList{c.saveRefusal});
            EXPECT_FALSE(QFile::exists(path));
            ASSERT_TRUE(waitUntil([&] { return off->isEnabled(); }, std::chrono::seconds(6)));
        }
        EXPECT_EQ(f->ReadBack().Note(), QString());
        QFile::remove(path);
        const auto d = saveAndDecode(f.get(), path);
        ASSERT_TRUE(d.settings);
        c.expectShown(f.get(), *d.settings);
    }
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
    QTest::keyClick(f->cbChannelSubmap[4], Qt::Key_7);
    EXPECT_EQ(f->cbChannelSubmap[4]->currentText(), QStringLiteral("5"));
    QTest::keyClick(f->cbOverrideSubmap, Qt::Key_4);
    EXPECT_EQ(f->cbOverrideSubmap->currentText(), QStringLiteral("1"));
    QTest::keyClick(f->tbOverrideVolume, Qt::Key_End);
    EXPECT_EQ(f->tbOverrideVolume->value(), 12);
    click(f->CheckBox[5]);
    EXPECT_FALSE(f->CheckBox[5]->isChecked());
    click(f->CheckBox[0]);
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
    click(f->CheckBox[5]);
    EXPECT_EQ(sent(ip), (Sent{{kL + "10.0", 0x23}}));

    // Unanswered: the submap is unknown, and only it: the channel's bundle
    // entry stays usable. Once the unit answers it is read again.
    u.dropRequestsNaming(TLummetDevice::ChannelSubmapOID(4), true);
    QTest::keyClick(f->cbChannelSubmap[4], Qt::Key_Down);
    EXPECT_FALSE(f->cbChannelSubmap[4]->isEnabled());
    EXPECT_TRUE(f->btnChannelBundle[4]->isEnabled());
    EXPECT_TRUE(f->cbChannelSubmap[3]->isEnabled());
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    EXPECT_EQ(saveAs(f.get(), path),
              QStringList{QStringLiteral("Save Error: Could not write Integerdata\n\nnot read from the unit")});
    u.dropRequestsNaming(TLummetDevice::ChannelSubmapOID(4), false);
    ASSERT_TRUE(waitUntil([&] { return f->cbChannelSubmap[4]->isEnabled(); }, std::chrono::seconds(6)));
    EXPECT_EQ(f->cbChannelSubmap[4]->currentText(), QStringLiteral("5"));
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

TEST(LummetPanel, GroupBitsAboveSixteenAreCarriedAndNamed) {
    // The unit's mask 0x10003 has a bit no box shows (group 17). The read
    // names it; a click carries it; Save names the mask rather than write
    // another one.
    const std::string ip = "127.0.32.31";
    auto& u = unit("Lummet", ip);
    u.setValue(TLummetDevice::kOverrideGroups, cnsim::Value::makeInt(0x10003));
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(f->CheckBox[i]->isChecked(), i < 2) << i;
    EXPECT_EQ(f->StatusPanel2->toolTip(), QStringLiteral("Groups outside a control's range"));
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/l.dcf");
    EXPECT_EQ(saveAs(f.get(), path),
              QStringList{QStringLiteral("Save Error: Could not write Integerdata\n\nthe override group mask is 65539")});
    EXPECT_FALSE(QFile::exists(path));
    env().agent().clearJournal();
    click(f->CheckBox[2]);
    click(f->CheckBox[0]);
    EXPECT_EQ(sent(ip), (Sent{{kL + "10.0", 0x10007}, {kL + "10.0", 0x10006}}));
    EXPECT_EQ(u.value(TLummetDevice::kOverrideGroups)->integer, 0x10006);
    // Refused, the box shows the unit's value again, and the bits stay.
    u.failWith(2);
    click(f->CheckBox[5]);
    u.failWith(0);
    EXPECT_FALSE(f->CheckBox[5]->isChecked());
    click(f->CheckBox[1]);
    EXPECT_EQ(u.value(TLummetDevice::kOverrideGroups)->integer, 0x10004);
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Groups outside a control's range"));
    EXPECT_EQ(saveAs(f.get(), path),
              QStringList{QStringLiteral("Save Error: Could not write Integerdata\n\nthe override group mask is 65540")});
    u.setValue(TLummetDevice::kOverrideGroups, cnsim::Value::makeInt(3));
}

TEST(LummetPanel, TheBundleDialogNeverOffersACutNumber) {
    // A unit's bundle of seven digits: the override's box takes five, so it
    // offers nothing rather than "12345", and OK on that refuses; the
    // channel's box takes sixteen and offers the whole number, which OK
    // refuses as well. Nothing the user did not type is sent.
    const std::string ip = "127.0.32.32";
    auto& u = unit("Lummet", ip);
    u.setValue(TLummetDevice::kOverrideBundle, cnsim::Value::makeInt(1234567));
    u.setValue(TLummetDevice::ChannelBundleOID(6), cnsim::Value::makeInt(1234567));
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    EXPECT_EQ(f->stxtOverrideBundle->text(), QStringLiteral("1234567"));
    struct Case {
        const char* what;
        QPushButton* button;
        QString offered;
    } cases[] = {{"override", f->btnOverrideBundle, QString()},
                 {"channel 7", f->btnChannelBundle[6], QStringLiteral("1234567")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.Clear();
        env().agent().clearJournal();
        QString offered = QStringLiteral("?");
        QTimer::singleShot(0, [&] {
            TLummetStrEditFrm* e = entryDialog();
            if (!e)
                return;
            offered = e->editString->text();
            // OK as offered: refused, and the dialog stays.
            QTest::keyClick(e->editString, Qt::Key_Return);
            EXPECT_TRUE(e->isVisible());
            QTest::keyClick(e->editString, Qt::Key_Escape);
        });
        click(c.button);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(texts(rec), QStringList{QStringLiteral("Invalid Entry")});
        EXPECT_TRUE(env().journal(ip, 0xA3).empty());
    }
    EXPECT_EQ(u.value(TLummetDevice::kOverrideBundle)->integer, 1234567);
    // A number the user types goes.
    typeEntry(QStringLiteral("4321"));
    click(f->btnOverrideBundle);
    EXPECT_EQ(u.value(TLummetDevice::kOverrideBundle)->integer, 4321);
    EXPECT_EQ(f->stxtOverrideBundle->text(), QStringLiteral("4321"));
    u.setValue(TLummetDevice::ChannelBundleOID(6), cnsim::Value::makeInt(1001));
}

TEST(LummetPanel, ALostWriteMakesOnlyWhatItCarriedUnknownUntilTheUnitAnswers) {
    // The unit leaves one object's requests unanswered for a while. The
    // write the user made there is lost: only what it carried is disabled
    // and named (a group click carried the whole mask, nothing more). The
    // unit meanwhile holds another value; within seconds of it answering
    // again the kit has read it, the control shows it and takes the user's
    // next move.
    const std::string ip = "127.0.32.33";
    auto& u = unit("Lummet", ip);
    struct Case {
        const char* what;
        std::string oid;
        std::function<void(TLummetCtlForm*)> act;
        std::function<std::vector<QWidget*>(TLummetCtlForm*)> carried;
        QString named;
        cnsim::Value meanwhile;
        std::function<void(TLummetCtlForm*)> expectMeanwhile, actAgain;
    };
    const Case cases[] = {
        {"channel submap", TLummetDevice::ChannelSubmapOID(4),
         [](TLummetCtlForm* f) { QTest::keyClick(f->cbChannelSubmap[4], Qt::Key_Down); },
         [](TLummetCtlForm* f) { return std::vector<QWidget*>{f->cbChannelSubmap[4]}; },
         QStringLiteral("Bundle 5 submap"), cnsim::Value::makeInt(8),
         [](TLummetCtlForm* f) { EXPECT_EQ(f->cbChannelSubmap[4]->currentText(), QStringLiteral("8")); },
         [](TLummetCtlForm* f) { QTest::keyClick(f->cbChannelSubmap[4], Qt::Key_Up); }},
        {"override submap", TLummetDevice::kOverrideSubmap,
         [](TLummetCtlForm* f) { QTest::keyClick(f->cbOverrideSubmap, Qt::Key_Down); },
         [](TLummetCtlForm* f) { return std::vector<QWidget*>{f->cbOverrideSubmap}; },
         QStringLiteral("Override submap"), cnsim::Value::makeInt(6),
         [](TLummetCtlForm* f) { EXPECT_EQ(f->cbOverrideSubmap->currentText(), QStringLiteral("6")); },
         [](TLummetCtlForm* f) { QTest::keyClick(f->cbOverrideSubmap, Qt::Key_Down); }},
        {"volume slider", TLummetDevice::kOverrideVolume,
         [](TLummetCtlForm* f) { QTest::keyClick(f->tbOverrideVolume, Qt::Key_Right); },
         [](TLummetCtlForm* f) { return std::vector<QWidget*>{f->tbOverrideVolume}; },
         QStringLiteral("Override volume"), cnsim::Value::makeInt(20),
         [](TLummetCtlForm* f) { EXPECT_EQ(f->tbOverrideVolume->value(), 20); },
         [](TLummetCtlForm* f) { QTest::keyClick(f->tbOverrideVolume, Qt::Key_PageDown); }},
        {"group box", TLummetDevice::kOverrideGroups, [](TLummetCtlForm* f) { click(f->CheckBox[2]); },
         [](TLummetCtlForm* f) { return std::vector<QWidget*>(f->CheckBox.begin(), f->CheckBox.end()); },
         QStringLiteral("Groups"), cnsim::Value::makeInt(0x8110),
         [](TLummetCtlForm* f) {
             for (int i = 0; i < 16; ++i)
                 EXPECT_EQ(f->CheckBox[i]->isChecked(), i == 4 || i == 8 || i == 15) << i;
         },
         [](TLummetCtlForm* f) { click(f->CheckBox[9]); }},
        {"bundle entry", TLummetDevice::ChannelBundleOID(2),
         [](TLummetCtlForm* f) {
             typeEntry(QStringLiteral("4001"));
             click(f->btnChannelBundle[2]);
         },
         [](TLummetCtlForm* f) { return std::vector<QWidget*>{f->btnChannelBundle[2]}; }, QStringLiteral("Bundle 3"),
         cnsim::Value::makeInt(777),
         [](TLummetCtlForm* f) { EXPECT_EQ(f->stxtChannelBundle[2]->text(), QStringLiteral("777")); },
         [](TLummetCtlForm* f) {
             typeEntry(QStringLiteral("778"));
             click(f->btnChannelBundle[2]);
         }},
        {"name entry", TLummetDevice::kOverrideName,
         [](TLummetCtlForm* f) {
             typeEntry(QStringLiteral("Fire"));
             click(f->btnOverrideName);
         },
         [](TLummetCtlForm* f) { return std::vector<QWidget*>{f->btnOverrideName}; }, QStringLiteral("Override name"),
         cnsim::Value::makeString("Lobby"),
         [](TLummetCtlForm* f) { EXPECT_EQ(f->stxtOverrideName->text(), QStringLiteral("Lobby")); },
         [](TLummetCtlForm* f) {
             typeEntry(QStringLiteral("Yard"));
             click(f->btnOverrideName);
         }},
    };
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/lost.dcf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialogs::Recorder rec;
        auto f = openPanel(ip);
        u.dropRequestsNaming(c.oid, true);
        c.act(f.get());
        // Only what the write carried is disabled; every other control works.
        const std::vector<QWidget*> carried = c.carried(f.get());
        std::vector<QWidget*> all(f->CheckBox.begin(), f->CheckBox.end());
        for (int ch = 0; ch < 16; ++ch)
            all.insert(all.end(), {f->btnChannelName[ch], f->btnChannelBundle[ch], f->cbChannelSubmap[ch]});
        all.insert(all.end(), {f->btnOverrideName, f->btnOverrideBundle, f->cbOverrideSubmap, f->tbOverrideVolume});
        for (QWidget* w : all)
            EXPECT_EQ(w->isEnabled(), std::find(carried.begin(), carried.end(), w) == carried.end())
                << w->objectName().toStdString();
        EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
        EXPECT_EQ(f->ReadBack().Note(), c.named + QStringLiteral(" not read from the unit: reading again when it answers"));
        if (c.oid == TLummetDevice::kOverrideGroups)
            f->grab().save(screenshotPath(QStringLiteral("lummet_groups_lost")));
        EXPECT_EQ(saveAs(f.get(), path).size(), 1);
        EXPECT_FALSE(QFile::exists(path));
        // Still silent on that object while the kit tries; then it answers.
        const cnsim::Value before = *u.value(c.oid);
        u.setValue(c.oid, c.meanwhile);
        ASSERT_TRUE(ReadAgainOnceItAnswers(u, c.oid, carried, f->ReadBack()));
        c.expectMeanwhile(f.get());
        env().agent().clearJournal();
        c.actAgain(f.get());
        const auto again = env().journal(ip, 0xA3);
        ASSERT_EQ(again.size(), 1u);
        ASSERT_EQ(again[0].varbinds.size(), 1u);
        EXPECT_EQ(again[0].varbinds[0].first, c.oid);
        EXPECT_EQ(*u.value(c.oid), again[0].varbinds[0].second);
        EXPECT_NE(*u.value(c.oid), c.meanwhile);
        EXPECT_EQ(saveAs(f.get(), path), QStringList{QStringLiteral("Configuration Saved")});
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
        u.setValue(c.oid, before);
    }
}

TEST(LummetPanel, ASilentUnitIsAskedAgainAtGrowingIntervals) {
    // After a lost write the kit reads again at growing intervals, one
    // request a try (from its reading thread: the window is not held), and
    // the boxes come back once the unit answers.
    const std::string ip = "127.0.32.34";
    auto& u = unit("Lummet", ip);
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    ExpectPacedReadsWhileSilent(u, ip, f->CheckBox[6], [&] { click(f->CheckBox[6]); });
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

TEST(LummetPanel, AUnitFarAwayGetsItsLostControlBack) {
    // A receiver 180 ms away answers late: the opening reads wait for it; a
    // group box whose SET it never answered is unknown; once it answers
    // again, the kit's read (its reading thread waits longer than the
    // unit's distance) reaches it and the boxes are back.
    const std::string ip = "127.0.32.36";
    auto& u = unit("Lummet", ip);
    u.setDelay(std::chrono::milliseconds(180));
    Dialogs::Recorder rec;
    auto f = std::make_unique<TLummetCtlForm>(args(ip, false), TLummetCtlForm::Options{});
    f->show();
    ASSERT_TRUE(waitUntil([&] { return f->Filled(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
    EXPECT_EQ(f->ReadBack().Note(), QString());
    u.dropRequestsNaming(TLummetDevice::kOverrideGroups, true);
    click(f->CheckBox[6]);
    EXPECT_FALSE(f->CheckBox[6]->isEnabled());
    u.setValue(TLummetDevice::kOverrideGroups, cnsim::Value::makeInt(0x41));
    u.dropRequestsNaming(TLummetDevice::kOverrideGroups, false);
    env().agent().clearJournal();
    const bool back = waitUntil([&] { return f->CheckBox[6]->isEnabled(); }, std::chrono::seconds(10));
    u.setDelay(std::chrono::milliseconds(0));
    ASSERT_TRUE(back);
    EXPECT_TRUE(f->CheckBox[6]->isChecked());
    EXPECT_TRUE(f->CheckBox[0]->isChecked());
    EXPECT_FALSE(f->CheckBox[1]->isChecked());
    EXPECT_EQ(f->ReadBack().Note(), QString());
    // Asked once: the late answer to its first datagram was taken.
    std::set<int32_t> reads;
    for (const auto& e : env().journal(ip, 0xA0))
        reads.insert(e.requestId);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

TEST(LummetPanel, AChoiceOrEntryLeftAsItWasSendsNothing) {
    // The item a list shows chosen again from its popup, or Enter on the
    // text an entry dialog offered (the unit's own name or number), is no
    // change: nothing is sent, and panel 2 stays as it was.
    const std::string ip = "127.0.32.35";
    unit("Lummet", ip);
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    for (QPushButton* b : {f->btnChannelName[3], f->btnChannelBundle[3], f->btnOverrideName, f->btnOverrideBundle}) {
        SCOPED_TRACE(b->objectName().toStdString());
        env().agent().clearJournal();
        QTimer::singleShot(0, [] {
            if (TLummetStrEditFrm* e = entryDialog())
                QTest::keyClick(e->editString, Qt::Key_Return);
        });
        click(b);
        EXPECT_TRUE(env().journal(ip, 0xA3).empty());
        EXPECT_EQ(f->StatusPanel2->Text(), QString());
    }
    for (QComboBox* box : {f->cbChannelSubmap[3], f->cbOverrideSubmap}) {
        SCOPED_TRACE(box->objectName().toStdString());
        env().agent().clearJournal();
        const QString before = box->currentText();
        box->showPopup();
        QAbstractItemView* view = box->view();
        ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !view->isVisible(); }));
        EXPECT_EQ(box->currentText(), before);
        EXPECT_TRUE(env().journal(ip, 0xA3).empty());
        EXPECT_EQ(f->StatusPanel2->Text(), QString());
    }
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}
