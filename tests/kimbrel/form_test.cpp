// Both Kimbrel panels built in this process and driven as a user would,
// against cnsim: the read-back, the handlers' requests, the stereo link, the
// matrix mixer, storing in the unit, settings files (golden demo files,
// round trips, refusals) and screenshots of every page.
#include "tests/support/SilenceListener.h"
#include "KimbrelCtl.h"
#include "KimbrelDevice.h"
#include "KimbrelFile.h"
#include "KimbrelFormDriving.h"
#include "KimbrelFormSupport.h"
#include "KimbrelTestSupport.h"
#include "ReadBack.h"

#include "TAlignedEdit.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "ToneForm.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dspxml/dspconductorxml.h"
#include "platform/firmware/firmware.h"
#include "settings_store.h"
#include "tests/support/StoreWatch.h"

#include <QMouseEvent>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <set>

using namespace kimbreltest;
using namespace kimbreltest::form;
using tessarotest::waitUntil;
using namespace std::chrono_literals;

namespace {

// The unit's store and its progress (cnsim's settings store).
using halvane::test::kStoreOid;

// A save whose SECTION the panel did not read: refused with its text before
// any file dialog, so no file is written.
void expectSaveRefusesUnread(TKimbrelCtlFormBase* f, Dialogs::Recorder& rec, const QString& section) {
    rec.Clear();
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/k.dcf");
    rec.Script({{Dialogs::Ok, name}});
    f->btn_SaveFileClick();
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(rec.Requests()[0].text,
              QStringLiteral("Save Error: Could not write %1 data\n\nnot read from the unit").arg(section));
    EXPECT_FALSE(QFile::exists(name));
}
// The same while the crosspoint words wait to be written again: their own
// section is refused (the reason is the kit's).
void expectSaveRefusesTheWords(TKimbrelCtlFormBase* f, Dialogs::Recorder& rec) {
    rec.Clear();
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/k.dcf");
    rec.Script({{Dialogs::Ok, name}});
    f->btn_SaveFileClick();
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_TRUE(rec.Requests()[0].text.startsWith(
        QStringLiteral("Save Error: Could not write Matrix Mixer Crosspoint DSP value data\n\n")))
        << rec.Requests()[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(name));
}

std::string chIn(int c, const char* tail) { return "CH" + std::to_string(c + 1) + " Input Processing/" + tail; }
std::string chOut(int c, const char* tail) { return "CH" + std::to_string(c + 1) + " Output Processing/" + tail; }

}  // namespace

TEST(KimbrelForm, ReadsTheUnitOntoThePoEPanelAndKeepsACutShelfWhereItWas) {
    const std::string ip = "127.0.28.2";
    auto& u = unit(true, ip);
    // A low shelf at 400 Hz cut by 6 dB, link word 5, a muted output 2.
    const auto probe = probeOf<TKimbrelPoEDevice>(ip);
    u.setValue(bare(probe->InLowShelf[0].G), cnsim::Value::makeInt(w(CRUNCHER_LowShelf(0, -6, 0))));
    u.setValue(bare(probe->InLowShelf[0].A), cnsim::Value::makeInt(w(CRUNCHER_LowShelf(1, 400, -6))));
    u.setValue(bare(probe->StereoLink), cnsim::Value::makeInt(5));
    u.setValue(bare(probe->OutGain[1].UserInt2), cnsim::Value::makeInt(1));
    u.setValue(bare(probe->Compressor[2].Threshold), cnsim::Value::makeInt(23 << 23));
    Dialogs::Recorder rec;
    auto f = open(true, ip);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("KimbrelPoE Controls - 127.0.28.2"));
    EXPECT_TRUE(rec.Requests().empty());
    EXPECT_TRUE(child<QCheckBox>(f.get(), "cbInLink1")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(f.get(), "cbOutLink1")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(f.get(), "cbInLink2")->isChecked());
    EXPECT_TRUE(child<TControlButton>(f.get(), "cbtnOutGainMute2")->GetBtnActive());
    EXPECT_NEAR(child<TLabeledKnob>(f.get(), "cklInCompThresh3")->GetKnobPosition(), 0.0, 1e-9);
    EXPECT_NEAR(child<TLabeledKnob>(f.get(), "cklInEQLowShelfGain1")->GetKnobPosition(), -6.0, 0.01);
    EXPECT_NEAR(f->InLowShelfFreq[0], 400.0, 1.0);
    // A change of the gain sends the corner it read: 400 Hz, not 800.
    env().agent().clearJournal();
    change(child<TLabeledKnob>(f.get(), "cklInEQLowShelfGain1"), -5);
    const auto j = sets(ip);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 4u);   // linked to channel 2
    const double corner = UNCRUNCH_LowShelf(1, j[0].varbinds[2].second.integer, -5);
    EXPECT_NEAR(corner, 400.0, 1.0);
    // Screenshots of every page.
    QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
    auto* tabs = child<QTabWidget>(f.get(), "PageControl1");
    waitUntil([] { return false; }, 700ms);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        waitUntil([] { return false; }, 300ms);
        EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/kimbrel_poe_%1.png")
                                       .arg(tabs->widget(i) == f->MatrixSheet ? QStringLiteral("matrix")
                                                                              : QString::number(i + 1))));
    }
}

TEST(KimbrelForm, LinkedHandlersSendOneRequestAndThePartnerFollowsOnlyOnSuccess) {
    const std::string ip = "127.0.28.3";
    auto& u = unit(true, ip);
    Dialogs::Recorder rec;
    auto f = open(true, ip);
    auto* in1 = child<QCheckBox>(f.get(), "cbInLink1");
    in1->setChecked(true);   // from code: no request
    env().agent().clearJournal();
    change(child<TLabeledKnob>(f.get(), "cklInEQMidGain1"), 4);
    ASSERT_EQ(sets(ip).size(), 1u);
    EXPECT_EQ(sets(ip)[0].varbinds.size(), 4u);
    EXPECT_DOUBLE_EQ(child<TLabeledKnob>(f.get(), "cklInEQMidGain2")->GetKnobPosition(), 4.0);
    EXPECT_EQ(panel2(f.get()), QString());
    // The output link does not touch input handlers.
    env().agent().clearJournal();
    change(child<TLabeledKnob>(f.get(), "cklInCompRatio3"), 4);
    EXPECT_EQ(sets(ip)[0].varbinds.size(), 1u);
    // A refusal: the unit keeps its value, which the knob shows again; the
    // partner stays; the panel says so.
    u.failWith(5);
    change(child<TLabeledKnob>(f.get(), "cklInEQMidGain1"), -3);
    EXPECT_DOUBLE_EQ(child<TLabeledKnob>(f.get(), "cklInEQMidGain1")->GetKnobPosition(), 4.0);
    EXPECT_DOUBLE_EQ(child<TLabeledKnob>(f.get(), "cklInEQMidGain2")->GetKnobPosition(), 4.0);
    EXPECT_EQ(panel2(f.get()), QStringLiteral("SNMP update failed."));
    u.failWith(0);
    // Never answered: what the write carried is not known on either
    // channel, so those knobs alone are disabled and named; the rest of both
    // channels stays usable. The kit reads them again once the unit answers.
    u.dropAll(true);
    change(child<TLabeledKnob>(f.get(), "cklInEQMidGain1"), -5);
    u.dropAll(false);
    EXPECT_EQ(panel2(f.get()), QStringLiteral("SNMP update failed."));
    EXPECT_FALSE(f->Ch[0].cklInEQMidGain->isEnabled());
    EXPECT_FALSE(f->Ch[0].cklInEQMidFreq->isEnabled());
    EXPECT_FALSE(f->Ch[1].cklInEQMidGain->isEnabled());
    EXPECT_TRUE(f->Ch[0].fdrGain->isEnabled());
    EXPECT_TRUE(f->Ch[1].cklInEQMidFreq->isEnabled());
    EXPECT_TRUE(f->Ch[2].fdrGain->isEnabled());
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Input CH 1 (mid sweep frequency, mid sweep gain), Input CH 2 mid "
                                                   "sweep gain not read from the unit: reading again when it answers"));
    ASSERT_TRUE(waitUntil([&] { return f->Ch[0].cklInEQMidGain->isEnabled() && f->Ch[1].cklInEQMidGain->isEnabled(); },
                          5000ms));
    EXPECT_DOUBLE_EQ(f->Ch[0].cklInEQMidGain->GetKnobPosition(), 4.0);   // the unit never got -5
    EXPECT_DOUBLE_EQ(f->Ch[1].cklInEQMidGain->GetKnobPosition(), 4.0);
    EXPECT_EQ(f->ReadBack().Note(), QString());
    // Linked mute: one request, the partner's button lights.
    child<QCheckBox>(f.get(), "cbOutLink2")->setChecked(true);
    env().agent().clearJournal();
    click(child<TControlButton>(f.get(), "cbtnOutGainMute4"));
    ASSERT_EQ(sets(ip).size(), 1u);
    EXPECT_EQ(sets(ip)[0].varbinds.size(), 4u);
    EXPECT_TRUE(child<TControlButton>(f.get(), "cbtnOutGainMute3")->GetBtnActive());
    // The delay snaps to whole samples, the partner with it.
    change(child<TLabeledKnob>(f.get(), "cklOutDelay3"), 10.01);
    EXPECT_DOUBLE_EQ(child<TLabeledKnob>(f.get(), "cklOutDelay3")->GetKnobPosition(), 10.0);
    EXPECT_DOUBLE_EQ(child<TLabeledKnob>(f.get(), "cklOutDelay4")->GetKnobPosition(), 10.0);
}

TEST(KimbrelForm, StereoLinkCopiesTheFirstChannelInOneRequestAndRetriesOnlyWhenAsked) {
    const std::string ip = "127.0.28.4";
    auto& u = unit(true, ip);
    Dialogs::Recorder rec;
    auto f = open(true, ip);
    change(child<TLabeledKnob>(f.get(), "cklInCompRatio3"), 7);
    env().agent().clearJournal();
    click(child<QCheckBox>(f.get(), "cbInLink2"));
    auto j = sets(ip);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 28u);
    EXPECT_EQ(j[0].varbinds[27].second.integer, 2);
    EXPECT_NEAR(child<TLabeledKnob>(f.get(), "cklInCompRatio4")->GetKnobPosition(), 7.0, 1e-9);
    // Unlinking sends only the word.
    env().agent().clearJournal();
    click(child<QCheckBox>(f.get(), "cbInLink2"));
    j = sets(ip);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 1u);
    EXPECT_EQ(j[0].varbinds[0].second.integer, 0);
    // Fail, Yes, fail, No: two attempts, then unticked with the message.
    u.failWith(5);
    rec.Script({{Dialogs::Yes, {}}, {Dialogs::No, {}}});
    env().agent().clearJournal();
    click(child<QCheckBox>(f.get(), "cbOutLink1"));
    EXPECT_EQ(sets(ip).size(), 2u);
    EXPECT_FALSE(child<QCheckBox>(f.get(), "cbOutLink1")->isChecked());
    EXPECT_EQ(panel2(f.get()), QStringLiteral("SNMP update failed."));
    ASSERT_EQ(rec.Requests().size(), 2u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("SNMP Warning: Unable to enable stereo link.  Retry?"));
    // A failed unlink ticks the box again.
    u.failWith(0);
    click(child<QCheckBox>(f.get(), "cbInLink1"));
    u.failWith(5);
    click(child<QCheckBox>(f.get(), "cbInLink1"));
    EXPECT_TRUE(child<QCheckBox>(f.get(), "cbInLink1")->isChecked());
    u.failWith(0);
}

TEST(KimbrelForm, MatrixWordsSoloAndTheValueBox) {
    {
        // The words as the controls make them (a demo panel, its controls
        // set from code: the calculation alone). All at 0 dB: 2^29; input
        // inverted: negative; output +12; knob at -100 dB.
        Dialogs::Recorder quiet;
        auto d = open(false, "", true);
        for (int i = 0; i < kMatrixInputs; ++i)
            for (int o = 0; o < kMatrixOutputs; ++o)
                d->ckMatrix[i][o]->SetKnobPosition(0);
        EXPECT_EQ(d->CalculateMatrixValue(0, 0), 536870912);
        d->cbtnMatrixInInvert[0]->SetBtnActive(true);
        EXPECT_EQ(d->CalculateMatrixValue(0, 0), -536870912);
        d->cbtnMatrixInInvert[0]->SetBtnActive(false);
        d->fdrMatrixOut[0]->SetFaderPosition(12);
        EXPECT_EQ(d->CalculateMatrixValue(0, 0), 2137321597);
        d->fdrMatrixOut[0]->SetFaderPosition(0);
        d->ckMatrix[0][0]->SetKnobPosition(-100);
        EXPECT_EQ(d->CalculateMatrixValue(0, 0), 5368);
    }
    const std::string ip = "127.0.28.5";
    auto& u = unit(false, ip);
    const auto probe = probeOf<TKimbrelDevice>(ip);
    // Every crosspoint at 0 dB: a word passes as 2^29, a soloed-out one is 0.
    for (int i = 0; i < kMatrixInputs; ++i)
        for (int o = 0; o < kMatrixOutputs; ++o)
            u.setValue(bare(probe->Mixer.Level[i][o]), cnsim::Value::makeInt(0));
    Dialogs::Recorder rec;
    auto f = open(false, ip);
    // The unit's send words, and those the panel's buttons stand for.
    auto unitSends = [&] {
        std::vector<int32_t> out;
        for (int i = 0; i < kMatrixInputs; ++i)
            for (int o = 0; o < kMatrixOutputs; ++o)
                out.push_back(u.value(bare(probe->Mixer.Send[i][o]))->integer);
        return out;
    };
    auto shownSends = [&] {
        std::vector<int32_t> out;
        for (int i = 0; i < kMatrixInputs; ++i)
            for (int o = 0; o < kMatrixOutputs; ++o)
                out.push_back(f->CalculateMatrixValue(i, o));
        return out;
    };
    // Solo of input 2: 13 requests, every other row all zero.
    env().agent().clearJournal();
    click(f->cbtnMatrixInSolo[1]);
    auto j = sets(ip);
    ASSERT_EQ(j.size(), 13u);
    EXPECT_EQ(j[0].varbinds[3].second.integer, 0);
    EXPECT_EQ(j[1].varbinds[3].second.integer, 536870912);
    EXPECT_EQ(j[1].varbinds[12].second.integer, 2);
    EXPECT_EQ(unitSends(), shownSends());
    // Solo off with row 3 never answered: the click goes on (row 3 sent and
    // retried, then rows 4 to 13), each row counted. Row 3's buttons are
    // unknown and the unit's words a mix no read shows: named, and Save
    // refused, until the unit answers.
    const std::string row3 = bare(probe->Mixer.InputButton[2]);
    u.dropRequestsNaming(row3, true);
    env().agent().clearJournal();
    click(f->cbtnMatrixInSolo[1]);
    EXPECT_EQ(panel2(f.get()), QStringLiteral("SNMP update failed."));
    j = sets(ip);
    std::vector<std::string> registers;
    for (const auto& e : j)
        registers.push_back(e.varbinds.back().first);
    std::vector<std::string> expected;
    for (int i = 0; i < kMatrixInputs; ++i)
        for (int n = 0; n < (i == 2 ? 2 : 1); ++n)
            expected.push_back(bare(probe->Mixer.InputButton[i]));
    EXPECT_EQ(registers, expected);
    EXPECT_FALSE(f->cbtnMatrixInSolo[1]->GetBtnActive());
    for (TControlButton* b : {f->cbtnMatrixInMute[2], f->cbtnMatrixInSolo[2], f->cbtnMatrixInInvert[2]})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(f->cbtnMatrixInSolo[1]->isEnabled());
    EXPECT_TRUE(f->ckMatrix[0][0]->isEnabled());
    EXPECT_EQ(f->ReadBack().Note(),
              QStringLiteral("Matrix buttons (In 3 invert, In 3 mute, In 3 solo) not read from the unit: reading again "
                             "when it answers; Crosspoint words not written: writing again when it answers"));
    EXPECT_EQ(unitSends()[2 * kMatrixOutputs], 0);   // In 3 still soloed out at the unit
    EXPECT_NE(unitSends(), shownSends());
    expectSaveRefusesTheWords(f.get(), rec);
    // It answers: read, the words written again from what it holds; the
    // note goes only then.
    u.dropRequestsNaming(row3, false);
    ASSERT_TRUE(waitUntil([&] { return f->ReadBack().Note().isEmpty(); }, 5000ms));
    EXPECT_EQ(unitSends(), std::vector<int32_t>(kCrosspoints, 536870912));
    EXPECT_EQ(unitSends(), shownSends());
    EXPECT_TRUE(f->cbtnMatrixInSolo[2]->isEnabled());
    f.reset();
    f = open(false, ip);
    // The value box, typed into with the keyboard: before any crosspoint was
    // selected it is emptied and nothing is sent.
    auto* gb = child<QGroupBox>(f.get(), "gbMixerValue");
    auto* ed = child<QLineEdit>(f.get(), "edMixerValue");
    EXPECT_EQ(gb->title(), QStringLiteral("In   Out                 "));
    env().agent().clearJournal();
    type(ed, "-20", Qt::Key_Return);
    EXPECT_EQ(ed->text(), QString());
    EXPECT_TRUE(sets(ip).empty());
    // -20 on ck0305 is input 3, output 5, selected by a click on its face.
    auto* k = child<TControlKnob>(f.get(), "ck0305");
    clickFace(k);
    EXPECT_EQ(gb->title(), QStringLiteral("In 3 CO 1"));
    EXPECT_TRUE(sets(ip).empty());
    type(ed, "-20", Qt::Key_Return);
    j = sets(ip);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 2u);
    EXPECT_EQ(j[0].varbinds[0].first, bare(probe->Mixer.Send[2][4]));
    EXPECT_EQ(j[0].varbinds[1].first, bare(probe->Mixer.Level[2][4]));
    EXPECT_EQ(j[0].varbinds[1].second.integer, -20);
    EXPECT_EQ(ed->text(), QStringLiteral("-20"));
    for (const char* bad : {"abc", "-150", "5"}) {
        rec.Clear();
        type(ed, bad, Qt::Key_Return);
        ASSERT_EQ(rec.Requests().size(), 1u) << bad;
        EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Control value must be an integer between -100dB and 0dB"));
        EXPECT_EQ(ed->text(), QStringLiteral("-20")) << bad;   // back to the knob
    }
    EXPECT_EQ(sets(ip).size(), 1u);
    // Dragged: the box follows in whole dB while the button is down, nothing
    // is sent before the release; then the whole-dB level is sent and the
    // box shows the knob.
    env().agent().clearJournal();
    reach(k);
    const QPoint at = faceCentre(k);
    QTest::mousePress(k, Qt::LeftButton, {}, at);
    for (int step = 1; step <= 11; ++step) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at - QPoint(0, step)), QPointF(k->mapToGlobal(at - QPoint(0, step))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(k, &move);
    }
    const double dragged = k->GetKnobPosition();
    EXPECT_GT(dragged, -20.0);
    EXPECT_EQ(ed->text(), QString::number(std::trunc(dragged)));
    EXPECT_TRUE(sets(ip).empty());
    QTest::mouseRelease(k, Qt::LeftButton, {}, at - QPoint(0, 11));
    j = sets(ip);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].varbinds[1].second.integer, static_cast<int32_t>(std::trunc(dragged)));
    EXPECT_EQ(ed->text(), QString::number(dragged, 'g', 15));
    EXPECT_EQ(panel2(f.get()), QString());
    // A request the unit refuses: the knob and the box show what it holds.
    u.failWith(5);
    type(ed, "-30", Qt::Key_Return);
    u.failWith(0);
    EXPECT_DOUBLE_EQ(k->GetKnobPosition(), dragged);
    EXPECT_EQ(ed->text(), QString::number(dragged, 'g', 15));
    EXPECT_EQ(panel2(f.get()), QStringLiteral("SNMP update failed."));
    clickFace(f->ckMatrix[0][0]);
    EXPECT_EQ(gb->title(), QStringLiteral("In 1 Out 1"));
    clickFace(f->ckMatrix[5][6]);
    EXPECT_EQ(gb->title(), QStringLiteral("CI 2 CO 3"));
    // The rows' colours: Out1 to Out4, then CO 1 to CO 8.
    const VclColor rows[kMatrixOutputs] = {clRed,   clGreen, clYellow, clAqua, clBlack, clPurple,
                                           clYellow, clBlack, clGreen,  clGray, clWhite, clAqua};
    for (int o = 0; o < kMatrixOutputs; ++o)
        for (int i = 0; i < kMatrixInputs; ++i)
            EXPECT_EQ(f->ckMatrix[i][o]->GetKnobColor(), rows[o]) << i << "," << o;
    // Caption of the sine's row.
    clickFace(f->ckMatrix[12][2]);
    EXPECT_EQ(gb->title(), QStringLiteral("Sine Out 3"));
    QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
    auto* tabs = child<QTabWidget>(f.get(), "PageControl1");
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        waitUntil([] { return false; }, 300ms);
        EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/kimbrel_%1.png")
                                       .arg(tabs->widget(i) == f->MatrixSheet ? QStringLiteral("matrix")
                                                                              : QString::number(i + 1))));
    }
}

TEST(KimbrelForm, StoringInTheUnitSucceedsFailsAndTimesOutAndAlwaysGivesTheFormBack) {
    const std::string ip = "127.0.28.6";
    auto& u = unit(true, ip);
    cnsim::SettingsStore store(u, 300ms);
    Dialogs::Recorder rec;
    auto f = open(true, ip);
    f->btnFreezeSetupClick();
    EXPECT_EQ(panel2(f.get()), QStringLiteral("Settings saved..."));
    EXPECT_TRUE(f->isEnabled());
    EXPECT_EQ(f->ProgressBar->value(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    store.failStores(true);
    f->btnFreezeSetupClick();
    EXPECT_EQ(panel2(f.get()), QStringLiteral("Saved failed..."));
    store.failStores(false);
    f->StoreDeadline = 100ms;
    f->btnFreezeSetupClick();
    EXPECT_EQ(panel2(f.get()), QStringLiteral("Saved failed..."));
    EXPECT_TRUE(f->isEnabled());
    EXPECT_EQ(store.storesStarted(), 3);
    // The meters run again afterwards.
    env().agent().clearJournal();
    ASSERT_TRUE(waitUntil([&] { return env().journal(ip, 0xA0).size() > 2; }, 3000ms));
}

// While the unit stores its settings, panel 2 says how far it is and the bar
// shows the same percentage, rising, with the form held; both end as the
// store does.
TEST(KimbrelForm, AStoreShowsItsProgressInPanel2AndOnTheBar) {
    const std::string ip = "127.0.28.12";
    auto& u = unit(false, ip);
    cnsim::SettingsStore store(u, 1500ms);
    Dialogs::Recorder rec;
    auto f = open(false, ip);
    struct Seen {
        QString text;
        int bar;
        bool enabled;
    };
    std::vector<Seen> seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { seen.push_back({panel2(f.get()), f->ProgressBar->value(), f->isEnabled()}); });
    watch.start(40);
    f->btnFreezeSetupClick();
    watch.stop();
    const QString prefix = QStringLiteral("Saving DSP Settings...");
    std::vector<double> percents;
    int lastBar = 0;
    for (const Seen& s : seen) {
        if (!s.text.startsWith(prefix))
            continue;
        bool ok = false;
        const double percent = s.text.mid(prefix.size()).toDouble(&ok);
        ASSERT_TRUE(ok) << s.text.toStdString();
        EXPECT_EQ(s.text, TKimbrelCtlFormBase::StoreProgressText(percent));
        EXPECT_EQ(s.bar, static_cast<int>(percent));
        EXPECT_GE(s.bar, lastBar);
        EXPECT_FALSE(s.enabled);
        lastBar = s.bar;
        percents.push_back(percent);
    }
    ASSERT_GE(percents.size(), 3u);
    EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](double p) { return p > 0 && p < 100; }));
    EXPECT_LT(percents.front(), percents.back());
    EXPECT_EQ(panel2(f.get()), QStringLiteral("Settings saved..."));
    EXPECT_EQ(f->ProgressBar->value(), 0);
    EXPECT_TRUE(f->isEnabled());
    EXPECT_EQ(store.storesCompleted(), 1);
}

// While the unit stores its settings nothing is read or written again, as
// under a modal window: a threshold whose write was lost, its object
// answering again from the store's start, is read only once the store is
// over; no request but the store's own (and the device poll's) reaches the
// unit meanwhile.
TEST(KimbrelForm, NothingIsReadOrWrittenAgainWhileAStoreRuns) {
    const std::string ip = "127.0.28.70";
    auto& u = unit(false, ip);
    cnsim::SettingsStore store(u, 2500ms);
    Dialogs::Recorder rec;
    auto f = open(false, ip);
    const std::string threshold = oidOf(false, "CH1 Input Processing/Compressor/Compressor", "threshold");
    halvane::test::AnsweredOnceStoring answer(store, u, threshold);
    change(f->Ch[0].cklCompThresh, -30);
    ASSERT_FALSE(f->Ch[0].cklCompThresh->isEnabled());
    // Asked for while a round of the reading thread is out (its request
    // unanswered): the round ends before the store begins.
    ASSERT_TRUE(waitUntil([&] { return f->ReadBack().Asking(); }, 5000ms));
    rec.Clear();
    env().agent().clearJournal();
    click(f->btnFreezeSetup);
    const auto journal = env().agent().journal();
    EXPECT_EQ(panel2(f.get()), QStringLiteral("Settings saved..."));
    EXPECT_EQ(store.storesCompleted(), 1);
    EXPECT_TRUE(rec.Requests().empty());
    bool storing = false;
    for (const std::string& oid : halvane::test::RequestsWhileStoring(journal, ip, &storing))
        ADD_FAILURE() << "during the store: " << oid;
    EXPECT_TRUE(storing);
    ASSERT_TRUE(waitUntil([&] { return f->Ch[0].cklCompThresh->isEnabled(); }, 10000ms))
        << f->ReadBack().Note().toStdString();
    EXPECT_EQ(f->ReadBack().Note(), QString());
}

// Store as Default while the crosspoint words wait to be written again (a
// solo whose row went unanswered) is refused, naming them, as Save is:
// nothing is stored. Once the unit has taken them it stores.
TEST(KimbrelForm, AStoreIsRefusedWhileTheCrosspointWordsWait) {
    const std::string ip = "127.0.28.71";
    auto& u = unit(false, ip);
    cnsim::SettingsStore store(u, 200ms);
    Dialogs::Recorder rec;
    auto f = open(false, ip);
    const std::string row = oidOf(false, "Input Buttons", "user_int_6");
    u.dropRequestsNaming(row, true);
    click(f->cbtnMatrixInSolo[1]);
    ASSERT_TRUE(f->ReadBack().Note().endsWith(QStringLiteral("Crosspoint words not written: writing again when it answers")))
        << f->ReadBack().Note().toStdString();
    rec.Clear();
    env().agent().clearJournal();
    click(f->btnFreezeSetup);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(rec.Requests()[0].text,
              QStringLiteral("Store as Default: Crosspoint words not written to the unit: writing again when it answers"));
    EXPECT_EQ(store.storesStarted(), 0);
    for (const auto& e : sets(ip))
        for (const auto& vb : e.varbinds)
            EXPECT_NE(vb.first, kStoreOid);
    u.dropRequestsNaming(row, false);
    ASSERT_TRUE(waitUntil([&] { return f->ReadBack().Note().isEmpty(); }, 10000ms))
        << f->ReadBack().Note().toStdString();
    rec.Clear();
    click(f->btnFreezeSetup);
    EXPECT_TRUE(rec.Requests().empty());
    EXPECT_EQ(panel2(f.get()), QStringLiteral("Settings saved..."));
    EXPECT_EQ(store.storesCompleted(), 1);
}

TEST(KimbrelForm, AFailingStoreCallAsksThroughTheHrcheckBoxAndGivesTheFormBack) {
    const std::string ip = "127.0.28.9";
    unit(true, ip);
    Dialogs::Recorder rec;
    auto f = open(true, ip);
    // The store cannot start: the box, then the failure; no job is asked.
    f->StartStore = [](const std::string&, firmware::Job*) { return firmware::E_INVALIDARG; };
    f->btnFreezeSetupClick();
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].caption, QStringLiteral("HRCHECK: "));
    EXPECT_TRUE(rec.Requests()[0].text.startsWith(QStringLiteral("Deployer.save_dsp_args\n")));
    EXPECT_EQ(panel2(f.get()), QStringLiteral("Saved failed..."));
    // A job that cannot say how it is doing: each failed call is a box, and
    // going on asks again until the deadline; the form comes back after.
    // (Ending would end the test's application as well, so it is not taken.)
    f->StartStore = [](const std::string&, firmware::Job*) { return firmware::S_OK; };   // an empty job
    f->StoreDeadline = 300ms;
    rec.Clear();
    rec.Script(std::vector<Dialogs::Reply>(40, Dialogs::Reply{Dialogs::No, {}}));
    f->btnFreezeSetupClick();
    ASSERT_GE(rec.Requests().size(), 2u);
    EXPECT_TRUE(rec.Requests()[0].text.startsWith(QStringLiteral("Job.get_done\n")));
    EXPECT_TRUE(rec.Requests()[1].text.startsWith(QStringLiteral("Job.get_percent\n")));
    for (const auto& r : rec.Requests()) {
        EXPECT_EQ(r.caption, QStringLiteral("HRCHECK: "));
        EXPECT_EQ(r.buttons, Dialogs::Yes | Dialogs::No);
    }
    EXPECT_FALSE(AppServices::TerminateRequested());
    EXPECT_EQ(panel2(f.get()), QStringLiteral("Saved failed..."));
    EXPECT_TRUE(f->isEnabled());
    EXPECT_EQ(f->ProgressBar->value(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The meters run again afterwards.
    env().agent().clearJournal();
    EXPECT_TRUE(waitUntil([&] { return env().journal(ip, 0xA0).size() > 2; }, 3000ms));
}

TEST(KimbrelForm, CaptionsHintsAndNamesOfBothPanels) {
    for (bool poe : {true, false}) {
        Dialogs::Recorder rec;
        const std::string ip = poe ? "127.0.28.10" : "127.0.28.11";
        auto f = open(poe, ip);
        QWidget* panel = f.get();
        for (const char* name : {"btnSaveFile", "btnLoadFile", "cbMetersEnabled"})
            EXPECT_TRUE(panel->findChild<QWidget*>(name)) << name;
        const QString link12 = QStringLiteral("Enable/Disable Linking Channel 1 and 2 Controls together");
        const QString link34 = QStringLiteral("Enable/Disable Linking Channel 3 and 4 Controls together");
        const std::vector<std::tuple<const char*, const char*, QString>> boxes =
            poe ? std::vector<std::tuple<const char*, const char*, QString>>{
                      {"cbInLink1", "Link Input CH1-CH2", link12}, {"cbInLink2", "Link Input CH3-CH4", link34},
                      {"cbOutLink1", "Link Output CH1-CH2", link12}, {"cbOutLink2", "Link Output CH3-CH4", link34}}
                : std::vector<std::tuple<const char*, const char*, QString>>{
                      {"cbLink1", "Link Input CH1-CH2", link12}, {"cbLink2", "Link Input CH3-CH4", link34},
                      {"cbOutLink1", "Link Output CH1-CH2", link12}, {"cbOutLink2", "Link Output CH3-CH4", link34}};
        for (const auto& [name, caption, tip] : boxes) {
            auto* b = child<QCheckBox>(panel, name);
            EXPECT_EQ(b->text(), QString::fromLatin1(caption)) << name;
            EXPECT_EQ(b->toolTip(), tip) << name;
        }
        const QString n = poe ? QStringLiteral("In") : QString();
        std::vector<std::pair<QString, QString>> hints = {
            {"ckl" + n + "CompThresh2", "Compressor threshold from -100dB to 0dBFS"},
            {"ckl" + n + "CompRatio2", "Compressor ratio from 1 to 100"},
            {"ckl" + n + "CompAttack2", "Compressor attack from 1 ms to 1 s"},
            {"ckl" + n + "CompRelease2", "Compressor release from 10ms to 30s"},
            {"fdrMatrixIn3", "Input gain from -100dB to 0dB"},
            {"fdrMatrixOutLocal2", "Output Gain value from -100dB to 12dB"},
            {"fdrMatrixCNOut5", "CobraNet output gain value from -100dB to 12dB"},
            {"ck0711", "Crosspoint value from -100dB to 0dB"},
            {"edMixerValue", "Crosspoint value from -100dB to 0dB"},
            {"cbtnMatrixInMute13", "Mute for Sine Wave Generator"},
            {"cbtnMatrixInSolo13", "Solo for Sine Wave Generator"},
            {"cbtnMatrixInInvert13", "Signal invert for Sine Wave Generator"},
            {"btnSine", "Sine Wave Test Tone parameter setup"},
        };
        if (poe)
            hints.insert(hints.end(), {{"cklOutLimitThresh3", "Limiter threshold value from -100dB to 0dBFS"},
                                       {"cklOutLimitAttack3", "Limiter attack value from 1 ms to 1 s"},
                                       {"cklOutLimitRelease3", "Limiter release value from 10ms to 30s"},
                                       {"cklInLowPassFreq1", "High Cut Frequency from 2 kHz to 20 kHz"},
                                       {"cklOutEQFreq24", "Frequency from 20Hz to 20kHz"},
                                       {"cklOutEQGain24", "Gain from -12dB to 12dB"},
                                       {"cklOutHighPassFreq1", "Frequency from 20Hz to 20kHz"},
                                       {"cklOutDelay4", "Delay from 0 ms to 20 ms"}});
        else
            hints.insert(hints.end(), {{"cklLimitThresh3", "Limiter threshold value from -100dB to 0dBFS"},
                                       {"cklLimitAttack3", "Limiter attack value from 1 ms to 1 s"},
                                       {"cklLimitRelease3", "Limiter release value from 10ms to 30s"},
                                       {"cklEQFreq38", "Frequency from 20Hz to 20kHz"},
                                       {"cklEQGain38", "Gain from -12dB to 12dB"},
                                       {"cklEQBw38", "Bandwidth from .1 to 3 octaves"},
                                       {"cklLoShelfFreq1", "Frequency from 20Hz to 20kHz"},
                                       {"cklHiShelfGain4", "Gain from -12dB to 12dB"}});
        for (const auto& [name, tip] : hints)
            EXPECT_EQ(child<QWidget>(panel, name)->toolTip(), tip) << name.toStdString();
        // Every mute, invert, solo and bypass button names what it does and
        // where, at its own 15 x 15 (wider, the caption would stand beside
        // the face it is drawn on).
        QStringList seen;
        for (auto* b : panel->findChildren<TControlButton*>()) {
            const QString tip = b->toolTip();
            EXPECT_FALSE(tip.isEmpty()) << b->objectName().toStdString();
            EXPECT_FALSE(seen.contains(tip)) << tip.toStdString();
            seen << tip;
            EXPECT_EQ(b->size(), QSize(15, 15)) << b->objectName().toStdString();
        }
        EXPECT_EQ(seen.size(), poe ? 99 : 79);
        // The crosspoint knobs keep their own 35 x 35, side by side in the
        // grid: the whole face is drawn, its indicator at its centre.
        child<QTabWidget>(panel, "PageControl1")->setCurrentWidget(f->MatrixSheet);
        QCoreApplication::processEvents();
        for (int i = 0; i < kMatrixInputs; ++i)
            for (int o = 0; o < kMatrixOutputs; ++o) {
                TControlKnob* k = f->ckMatrix[i][o];
                EXPECT_EQ(k->size(), QSize(35, 35)) << k->objectName().toStdString();
                const QRect at(k->mapTo(panel, QPoint(0, 0)), k->size());
                for (TControlKnob* n : {i + 1 < kMatrixInputs ? f->ckMatrix[i + 1][o] : nullptr,
                                        o + 1 < kMatrixOutputs ? f->ckMatrix[i][o + 1] : nullptr}) {
                    if (n) {
                        EXPECT_FALSE(at.intersects(QRect(n->mapTo(panel, QPoint(0, 0)), n->size())))
                            << k->objectName().toStdString();
                    }
                }
                EXPECT_TRUE(k->visibleRegion().boundingRect() == k->rect()) << k->objectName().toStdString();
            }
        child<QTabWidget>(panel, "PageControl1")->setCurrentIndex(0);
        if (!poe)
            continue;
        // The filter knobs take whole hertz: 150.7 typed is 151 Hz everywhere.
        env().agent().clearJournal();
        change(child<TLabeledKnob>(panel, "cklInHighPassFreq2"), 150.7);
        auto j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        ASSERT_EQ(j[0].varbinds.size(), 6u);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(j[0].varbinds[k].second.integer, w(CRUNCHER_HP_LP_Filter(2 * k, 2, 2, 151, 0, 1))) << k;
        EXPECT_EQ(j[0].varbinds[4].second.integer, 151);
        EXPECT_DOUBLE_EQ(child<TLabeledKnob>(panel, "cklInHighPassFreq2")->GetKnobPosition(), 151.0);
        env().agent().clearJournal();
        type(child<TLabeledKnob>(panel, "cklInLowPassFreq2")->ValueBox(), QStringLiteral("12.3k"), Qt::Key_Return);
        j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].varbinds[4].second.integer, 12300);
        EXPECT_DOUBLE_EQ(child<TLabeledKnob>(panel, "cklInLowPassFreq2")->GetKnobPosition(), 12300.0);
    }
}

TEST(KimbrelForm, DemoPanelsShowTheirDemoValuesSendNothingAndSaveTheGoldenFiles) {
    QTemporaryDir dir;
    halvane::test::SilenceListener quiet(env().agent().port());
    for (bool poe : {true, false}) {
        env().agent().clearJournal();
        Dialogs::Recorder rec;
        const QString name = dir.path() + (poe ? "/poe.dcf" : "/kim.dcf");
        rec.Script({{Dialogs::Ok, name}, {Dialogs::Ok, {}}});
        auto f = open(poe, "0.0.0.0", true);
        EXPECT_EQ(f->StatusPanel0->text(), poe ? QStringLiteral("Demo mode") : QStringLiteral("Demo Mode"));
        EXPECT_FALSE(f->cb_MetersEnabled->isChecked());
        EXPECT_FALSE(f->btnFreezeSetup->isEnabled());
        EXPECT_TRUE(f->cbInLink[0]->isChecked() && f->cbInLink[1]->isChecked());
        EXPECT_TRUE(f->Ch[2].cbtnCompBypass->GetBtnActive());
        EXPECT_DOUBLE_EQ(f->ckMatrix[4][7]->GetKnobPosition(), -100);
        // Linked in demo mode: the partner follows, nothing is sent.
        change(f->Ch[1].cklCompRatio, 5);
        EXPECT_EQ(panel2(f.get()), QString());
        EXPECT_DOUBLE_EQ(f->Ch[0].cklCompRatio->GetKnobPosition(), 5);
        f->Ch[0].cklCompRatio->SetKnobPosition(1);
        f->Ch[1].cklCompRatio->SetKnobPosition(1);
        f->btn_SaveFileClick();
        const QByteArray golden = readFile(QStringLiteral(HALVANE_FIXTURES_DIR "/kimbrel/") +
                                           (poe ? "KimbrelPoE_demo.dcf" : "Kimbrel_demo.dcf"));
        EXPECT_EQ(readFile(name), golden);
        EXPECT_EQ(static_cast<size_t>(golden.size()), KimbrelFile::FileSize(poe));
        // No freeze question in demo mode; "Configuration Saved".
        ASSERT_FALSE(rec.Requests().empty());
        EXPECT_EQ(rec.Requests().back().text, QStringLiteral("Configuration Saved"));
        EXPECT_TRUE(env().agent().journal().empty());
        EXPECT_EQ(quiet.Count(), 0);
    }
}

TEST(KimbrelForm, LoadingWritesEverySectionAndRefusesTheOtherModelsFile) {
    const std::string ip = "127.0.28.7";
    unit(true, ip);
    Dialogs::Recorder rec;
    auto f = open(true, ip);
    const QString golden = QStringLiteral(HALVANE_FIXTURES_DIR "/kimbrel/KimbrelPoE_demo.dcf");
    env().agent().clearJournal();
    // The open dialog, then the question (information boxes), then the freeze question.
    rec.Script({{Dialogs::Ok, golden}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
    f->btn_LoadFileClick();
    auto j = sets(ip);
    // General, 4 inputs, 4 outputs, 4 + 4 crosspoint groups, faders, buttons.
    ASSERT_EQ(j.size(), 19u);
    ASSERT_EQ(rec.Requests().size(), 3u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::OpenFile);
    EXPECT_EQ(rec.Requests()[1].kind, Dialogs::Kind::Information);
    EXPECT_EQ(rec.Requests()[2].kind, Dialogs::Kind::Information);
    EXPECT_EQ(j[9].varbinds.size(), 39u);
    EXPECT_EQ(j[13].varbinds[0].second.integer, 5368);   // the file's words as they are
    EXPECT_TRUE(f->cbOutLink[1]->isChecked());
    // The other model's file changes nothing.
    env().agent().clearJournal();
    rec.Clear();
    rec.Script({{Dialogs::Ok, QStringLiteral(HALVANE_FIXTURES_DIR "/kimbrel/Kimbrel_demo.dcf")}, {Dialogs::Yes, {}}});
    f->btn_LoadFileClick();
    EXPECT_TRUE(sets(ip).empty());
    ASSERT_GE(rec.Requests().size(), 3u);
    EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("File does not match device"));
    // A file one byte short: refused whole, nothing shown or sent.
    QTemporaryDir dir;
    QByteArray bytes = readFile(golden);
    bytes.chop(1);
    QFile out(dir.path() + "/short.dcf");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    env().agent().clearJournal();
    rec.Clear();
    rec.Script({{Dialogs::Ok, out.fileName()}, {Dialogs::Yes, {}}});
    f->ckMatrix[0][0]->SetKnobPosition(-50);
    f->btn_LoadFileClick();
    EXPECT_TRUE(sets(ip).empty());
    EXPECT_DOUBLE_EQ(f->ckMatrix[0][0]->GetKnobPosition(), -50);
    ASSERT_GE(rec.Requests().size(), 3u);
    EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("Load Error: Cannot load Matrix Mixer Button data"));
}

TEST(KimbrelFile, RoundTripAndRefusals) {
    for (bool poe : {true, false}) {
        TKimbrelSettings s;
        s.general.InLink2 = true;
        s.general.SineGain = 15;   // the tone dialog goes up to 20 dB
        s.inputs[2].Gain = -4.25;
        s.outputs[3].HighPassBypass = 0.0;
        s.channels[1].ParametricEQFreq[7] = 12345;
        s.levels[17] = -33;
        s.sends[100] = 424242;
        s.buttons[40] = 1;
        const QByteArray b = KimbrelFile::Encode(poe, s);
        ASSERT_EQ(static_cast<size_t>(b.size()), KimbrelFile::FileSize(poe));
        auto d = KimbrelFile::Decode(poe, b);
        ASSERT_TRUE(d.headerOk);
        EXPECT_FALSE(d.failed);
        EXPECT_EQ(KimbrelFile::Encode(poe, d.settings), b);
        EXPECT_DOUBLE_EQ(d.settings.general.SineGain, 15.0);
        // The other model's header is refused; a version other than 1.0 too.
        EXPECT_FALSE(KimbrelFile::Decode(!poe, b).headerOk);
        QByteArray v = b;
        v[42] = '1';
        EXPECT_FALSE(KimbrelFile::Decode(poe, v).headerOk);
        // A number that is not one fails its section; out of range is held at the end.
        QByteArray nan = b;
        const double n = std::nan("");
        const int gainAt = poe ? 45 + 24 + 2 * 144 + 128 : 45 + 24 + 264;
        std::memcpy(nan.data() + gainAt, &n, 8);
        d = KimbrelFile::Decode(poe, nan);
        EXPECT_TRUE(d.failed);
        EXPECT_EQ(KimbrelFile::Name(d.failedSection), poe ? "Local Input Channel" : "Local Channel");
        // Past a control's range: kept as the file holds it (the panel shows
        // the end, names it and writes the file's value).
        QByteArray big = b;
        const double loud = 50;
        std::memcpy(big.data() + gainAt, &loud, 8);
        big[45 + 1] = 2;   // a flag byte of 2 is set
        d = KimbrelFile::Decode(poe, big);
        EXPECT_FALSE(d.failed);
        EXPECT_TRUE(d.settings.general.InLink2);
        EXPECT_DOUBLE_EQ(poe ? d.settings.inputs[2].Gain : d.settings.channels[0].Gain, 50.0);
    }
    // Kimbrel ignores general bytes 2-3.
    TKimbrelSettings s;
    QByteArray b = KimbrelFile::Encode(false, s);
    b[45 + 2] = 1;
    EXPECT_FALSE(KimbrelFile::Decode(false, b).settings.general.OutLink1);
}

TEST(KimbrelForm, TheToneDialogHoldsTheMetersAndSendsTheSineWords) {
    const std::string ip = "127.0.28.8";
    unit(false, ip);
    Dialogs::Recorder rec;
    auto f = open(false, ip);
    ASSERT_TRUE(waitUntil([&] { return env().journal(ip, 0xA0).size() > 8; }, 3000ms));
    reach(f->btnSine);   // first: reaching it serves the events waiting
    bool checked = false;
    QTimer::singleShot(0, [&] {
        QWidget* tone = nullptr;
        waitUntil([&] {
            tone = QApplication::activeModalWidget();
            return tone && tone->objectName() == QLatin1String("ToneForm");
        });
        ASSERT_TRUE(tone);
        // The dialog closes whatever a check below finds.
        const std::unique_ptr<QWidget, void (*)(QWidget*)> closer(tone, [](QWidget* t) { t->close(); });
        // The dialog read the general record: link, omega, gain in one GET.
        const auto gets = env().journal(ip, 0xA0);
        ASSERT_FALSE(gets.empty());
        const std::vector<std::string> general = {bare(f->Device->StereoLink), bare(f->Device->Sine.Omega),
                                                  bare(f->Device->Sine.Gain)};
        std::vector<std::string> read;
        for (const auto& vb : gets.back().varbinds)
            read.push_back(vb.first);
        EXPECT_EQ(read, general);
        // No meter reading while the dialog is open.
        env().agent().clearJournal();
        waitUntil([] { return false; }, 500ms);
        EXPECT_TRUE(env().journal(ip, 0xA0).empty());
        auto* g = tone->findChild<TLabeledKnob*>("labknobGain");
        ASSERT_TRUE(g);
        change(g, -10);
        const auto j = sets(ip);
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j[0].varbinds[0].second.integer, w(CRUNCHER_SineWaveGenerator(0, -10)));
        checked = true;
    });
    QTest::mouseClick(f->btnSine, Qt::LeftButton);
    EXPECT_TRUE(checked);
    env().agent().clearJournal();
    EXPECT_TRUE(waitUntil([&] { return !env().journal(ip, 0xA0).empty(); }, 3000ms));
}

TEST(KimbrelForm, AnUnpluggedUnitGivesOneBoxAndNothingUnreadIsSaved) {
    for (bool poe : {true, false}) {
        const std::string ip = poe ? "127.0.28.40" : "127.0.28.41";
        auto& u = unit(poe, ip);
        Dialogs::Recorder rec;
        PluginEntry::PanelArgs a;
        a.ipAddress = QString::fromStdString(ip);
        std::unique_ptr<TKimbrelCtlFormBase> f;
        if (poe)
            f = std::make_unique<TKimbrelPoECtlForm>(a, TKimbrelCtlFormBase::Options{QStringLiteral(HALVANE_BIN_DIR)});
        else
            f = std::make_unique<TKimbrelCtlForm>(a, TKimbrelCtlFormBase::Options{QStringLiteral(HALVANE_BIN_DIR)});
        u.unplug();
        f->show();
        QCoreApplication::processEvents();
        // The first read that is not answered ends the read-back.
        EXPECT_EQ(rec.Requests().size(), 1u);
        ASSERT_FALSE(rec.Requests().empty());
        EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:40 in GetCurrentSettings."));
        // The panel's defaults are no settings of the unit: Save refuses them.
        expectSaveRefusesUnread(f.get(), rec, QStringLiteral("General"));
        f.reset();
        u.replug();
    }
}

TEST(KimbrelForm, AReductionBeyondABarsRangeOrAWordOfZeroShowsTheBarsMaximum) {
    // A reduction of R dB is the word 2^31 * 10^(-R/20); a word of 0 is 187 dB.
    auto reduction = [](double dB) { return static_cast<int32_t>(2147483648.0 * std::pow(10.0, -dB / 20.0)); };
    for (bool poe : {true, false}) {
        const std::string ip = poe ? "127.0.28.50" : "127.0.28.51";
        auto& u = unit(poe, ip);
        // First 10 dB everywhere, then 40 dB on the first and third channels
        // and a word of 0 on the second and fourth: bars of 0..35 and 0..30.
        auto late = std::make_shared<std::atomic<bool>>(false);
        std::vector<std::string> blocks;
        for (int c = 0; c < 4; ++c) {
            blocks.push_back(chIn(c, "Compressor/Compressor"));
            if (poe)
                blocks.push_back(chOut(c, "Limiter/Compressor"));
        }
        for (const std::string& b : blocks) {
            const int c = b[2] - '1';
            u.setValue(oidOf(poe, b, "dsp_bypass"), cnsim::Value::makeInt(0));   // active: a bypassed one shows 0
            const int32_t lateWord = c % 2 == 0 ? reduction(40) : 0;
            u.setDynamic(oidOf(poe, b, "dsp_reduction"), [late, lateWord, early = reduction(10)] {
                return cnsim::Value::makeInt(*late ? lateWord : early);
            });
        }
        auto f = open(poe, ip);
        std::vector<QProgressBar*> bars;
        for (int c = 0; c < 4; ++c) {
            bars.push_back(f->Ch[c].mtrCompReduction);
            if (poe)
                bars.push_back(f->Ch[c].mtrLimiterReduction);
        }
        for (QProgressBar* b : bars)
            ASSERT_TRUE(b);
        EXPECT_EQ(bars[0]->maximum(), 35);
        EXPECT_EQ(bars[poe ? 4 : 2]->maximum(), 30);
        auto all = [&](auto value) {
            return waitUntil([&] {
                for (QProgressBar* b : bars)
                    if (b->value() != value(b))
                        return false;
                return true;
            }, 5000ms);
        };
        EXPECT_TRUE(all([](QProgressBar*) { return 10; }));
        *late = true;
        EXPECT_TRUE(all([](QProgressBar* b) { return b->maximum(); }));
        for (QProgressBar* b : bars)
            EXPECT_EQ(b->value(), b->maximum()) << b->objectName().toStdString();
        f.reset();
    }
}

// A sine level word counts by its magnitude (the tone's polarity cannot be
// heard), alike in the tone dialog and in a saved file; only a word of 0
// (silence) is the level knob's floor. Every file saved loads back.
TEST(KimbrelForm, TheSineLevelIsTheWordsMagnitudeInTheToneDialogAndInTheFile) {
    const std::string ip = "127.0.28.52";
    auto& u = unit(false, ip);
    QTemporaryDir dir;
    // -20 dB is the word -1342177 (1342177.28 truncated), 0 dB -13421772, 20 dB -134217728.
    const struct { int32_t word; double dB; int32_t loaded; } cases[] = {
        {0, -100, -134},                 {-1342177, -20, -1342177},    {1342177, -20, -1342177},
        {13421772, 0, -13421772},        {-134217728, 20, -134217728}, {134217728, 20, -134217728},
        {1, -100, -134},   // -142.6 dB: below the knob's floor, and Load clamps it there too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        auto f = open(false, ip);
        u.setValue(bare(f->Device->Sine.Gain), cnsim::Value::makeInt(c.word));
        TToneForm tone(f.get(), f->Device, TToneForm::Options{});
        EXPECT_NEAR(tone.labknobGain->GetKnobPosition(), c.dB, 1e-3);
        Dialogs::Recorder rec;
        const QString name = dir.path() + QStringLiteral("/sine%1.dcf").arg(c.word);
        // The save dialog, no freeze, "Configuration Saved".
        rec.Script({{Dialogs::Ok, name}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
        f->btn_SaveFileClick();
        ASSERT_FALSE(rec.Requests().empty());
        EXPECT_EQ(rec.Requests().back().text, QStringLiteral("Configuration Saved"));
        const KimbrelFile::Decoded d = KimbrelFile::Decode(false, readFile(name));
        ASSERT_TRUE(d.headerOk && !d.failed);
        EXPECT_NEAR(d.settings.general.SineGain, c.dB, 1e-4);
        // And the panel loads it: the unit gets the level's own word back.
        u.setValue(bare(f->Device->Sine.Gain), cnsim::Value::makeInt(7));
        rec.Clear();
        rec.Script({{Dialogs::Ok, name}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
        f->btn_LoadFileClick();
        ASSERT_EQ(rec.Requests().size(), 3u);
        EXPECT_EQ(rec.Requests()[2].text.left(22), QStringLiteral("Configuration loaded.\n"));
        EXPECT_NEAR(u.value(bare(f->Device->Sine.Gain))->integer, c.loaded, 1);
    }
}

TEST(KimbrelForm, ReadBackFailuresShowABoxPerReadAndAFailedChannelLeavesTheNextOneRead) {
    // Every read of an answering unit fails with its error status: one box per read.
    {
        const std::string ip = "127.0.28.53";
        auto& u = unit(true, ip);
        u.failWith(5);
        Dialogs::Recorder rec;
        auto f = open(true, ip);
        u.failWith(0);
        std::vector<QString> texts;
        for (const auto& r : rec.Requests())
            texts.push_back(r.text);
        const QString current = QStringLiteral("errorStatus:5 in GetCurrentSettings.");
        const std::vector<QString> expected = {
            current, current, current, current, current, current, current, current, current,
            QStringLiteral("SNMP status:5 - FaderData in GetCrosspointSetup"),
            QStringLiteral("SNMP status:5 - CrosspointData in GetCrosspointSetup"),
            QStringLiteral("SNMP status:5 - CrosspointData in GetCrosspointSetup"),
            QStringLiteral("SNMP status:5 - CrosspointData in GetCrosspointSetup"),
            QStringLiteral("SNMP status:5 - CrosspointData in GetCrosspointSetup"),
            QStringLiteral("SNMP status:5 - ButtonData in GetCrosspointSetup")};
        EXPECT_EQ(texts, expected);
        for (const auto& r : rec.Requests())
            EXPECT_EQ(r.kind, Dialogs::Kind::Warning);
        // Nothing was read: every strip, link and the whole matrix disabled.
        EXPECT_FALSE(f->Ch[0].fdrGain->isEnabled());
        EXPECT_FALSE(f->cbInLink[0]->isEnabled());
        EXPECT_FALSE(f->ckMatrix[0][0]->isEnabled());
        EXPECT_FALSE(f->fdrMatrixIn[3]->isEnabled());
        EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("Not read from the unit: reading again when it answers"));
    }
    // One crosspoint group not read: the whole matrix waits (every word of it
    // is made of faders, knobs and buttons together); the strips are usable.
    {
        const std::string ip = "127.0.28.57";
        auto& u = unit(true, ip);
        const auto probe = probeOf<TKimbrelPoEDevice>(ip);
        const std::string gone = bare(probe->Mixer.Level[5][4]);   // group 2 (outputs 4-6)
        const cnsim::Value kept = *u.value(gone);
        u.removeObject(gone);
        Dialogs::Recorder rec;
        auto f = open(true, ip);
        u.addObject(gone, kept);
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("SNMP status:2 - CrosspointData in GetCrosspointSetup"));
        for (int o : {0, 4, 11})
            EXPECT_FALSE(f->ckMatrix[5][o]->isEnabled()) << o;
        EXPECT_FALSE(f->fdrMatrixIn[0]->isEnabled());
        EXPECT_FALSE(f->cbtnMatrixOutMute[0]->isEnabled());
        EXPECT_TRUE(f->Ch[0].fdrGain->isEnabled());
        EXPECT_EQ(f->StatusPanel2->toolTip(), QStringLiteral("Crosspoint group 2 not read from the unit: reading again when it answers"));
        // A user's click on a matrix button sends nothing.
        env().agent().clearJournal();
        TControlButton* b = f->cbtnMatrixInMute[3];
        const QPointF at(b->width() / 2.0, b->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, b->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, b->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(b, &press);
        QCoreApplication::sendEvent(b, &release);
        EXPECT_FALSE(b->GetBtnActive());
        EXPECT_TRUE(sets(ip).empty());
    }
    // Output channel 3's read fails (the unit lacks one of its objects); 4 is still read.
    {
        const std::string ip = "127.0.28.54";
        auto& u = unit(true, ip);
        const std::string gone = oidOf(true, chOut(2, "Limiter/Compressor"), "threshold");
        const cnsim::Value kept = *u.value(gone);
        u.removeObject(gone);
        // Channel 4's limiter at -20 dB, where the panel's knob starts at 0 dB.
        u.setValue(oidOf(true, chOut(3, "Limiter/Compressor"), "threshold"),
                   cnsim::Value::makeInt(w(CRUNCHER_Compressor(2, -20.0 + 23.0))));
        Dialogs::Recorder rec;
        auto f = open(true, ip);
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:2 in GetCurrentSettings."));
        EXPECT_NEAR(f->Ch[3].cklLimitThresh->GetKnobPosition(), -20.0, 0.01);   // read after the failure
        // Output 3 stays unread: its controls are disabled, and panel 2 says so.
        EXPECT_FALSE(f->Ch[2].cklLimitThresh->isEnabled());
        EXPECT_FALSE(f->Ch[2].fdrOutGain->isEnabled());
        EXPECT_TRUE(f->Ch[3].fdrOutGain->isEnabled());
        EXPECT_TRUE(f->Ch[2].fdrGain->isEnabled());   // input 3 was read
        EXPECT_EQ(f->StatusPanel2->toolTip(), QStringLiteral("Output CH 3 not read from the unit: reading again when it answers"));
        // The outputs were not all read: Save refuses them.
        expectSaveRefusesUnread(f.get(), rec, QStringLiteral("Local Output Channel"));
        f.reset();
        u.addObject(gone, kept);
    }
}

// A value past a control's end is shown at the end but kept as the unit's:
// named in panel 2, saved as the unit holds it, carried by every write of a
// neighbour, until the user sets it (on a linked pair, on both channels).
TEST(KimbrelForm, AValueShownAtItsEndIsKeptSavedAndSentAsTheUnitsUntilTheUserSetsIt) {
    const std::string ip = "127.0.28.59";
    auto& u = unit(true, ip);
    const auto probe = probeOf<TKimbrelPoEDevice>(ip);
    // Outputs 1-2 linked, 3-4 not; limiter thresholds at +6 dB and delays at
    // 30 ms, past their knobs' 0 dB and 20 ms; output 3's band 2 at 22 kHz,
    // past its knob's 20 kHz.
    u.setValue(bare(probe->StereoLink), cnsim::Value::makeInt(4));
    const int32_t plus6 = w(CRUNCHER_Compressor(2, 6.0 + 23.0)), ms30 = w(CRUNCHER_Delay(1, 0, 30.0));
    for (int c = 0; c < 4; ++c) {
        u.setValue(bare(probe->Limiter[c].Threshold), cnsim::Value::makeInt(plus6));
        u.setValue(bare(probe->OutDelay[c]), cnsim::Value::makeInt(ms30));
    }
    const int32_t hz22k = w(CRUNCHER_ParaEQ(1, 22000, 0, 0));
    u.setValue(bare(probe->OutParametricEQ[2][1].B), cnsim::Value::makeInt(hz22k));
    const int32_t a22k = w(CRUNCHER_ParaEQ(0, 22000, 0, 0.5));
    u.setValue(bare(probe->OutParametricEQ[2][1].A), cnsim::Value::makeInt(a22k));
    // Output 4's band 1 five octaves wide: its decoder stops at 3.
    u.setValue(bare(probe->OutParametricEQ[3][0].A), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(0, 1000, 0, 5.0))));
    Dialogs::Recorder rec;
    auto f = open(true, ip);
    ASSERT_TRUE(rec.Requests().empty());
    EXPECT_DOUBLE_EQ(f->Ch[0].cklLimitThresh->GetKnobPosition(), 0.0);   // shown at its end
    EXPECT_DOUBLE_EQ(f->Ch[0].cklOutDelay->GetKnobPosition(), 20.0);
    EXPECT_DOUBLE_EQ(f->Ch[2].cklEQFreq[1]->GetKnobPosition(), 20000.0);
    EXPECT_TRUE(f->Ch[2].cklEQGain[1]->isEnabled());
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Output CH 1-4 outside a control's range"));
    // A gain change of that band sends its "a" word made with the unit's
    // band: 22 kHz and half an octave (not the decoder's 0.499).
    env().agent().clearJournal();
    change(f->Ch[2].cklEQGain[1], -3);
    auto j = sets(ip);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 2u);
    EXPECT_EQ(j[0].varbinds[1].first, bare(probe->OutParametricEQ[2][1].A));
    EXPECT_EQ(j[0].varbinds[1].second.integer, w(CRUNCHER_ParaEQ(0, 22000, -3, 0.5)));
    EXPECT_NE(j[0].varbinds[1].second.integer, w(CRUNCHER_ParaEQ(0, 20000, -3, 0.5)));
    // Saved as the unit holds them: +6 dB and 30 ms in every output record.
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/ends.dcf");
    rec.Script({{Dialogs::Ok, name}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
    f->btn_SaveFileClick();
    ASSERT_EQ(rec.Requests().size(), 3u);
    EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("Configuration Saved"));
    const QByteArray saved = readFile(name);
    ASSERT_EQ(saved.size(), 2824);
    for (int c = 0; c < 4; ++c) {
        const int at = 45 + 24 + 4 * 144 + 192 * c;
        double threshold = 0, delay = 0;
        std::memcpy(&threshold, saved.constData() + at + 144, 8);
        std::memcpy(&delay, saved.constData() + at + 184, 8);
        EXPECT_NEAR(threshold, UNCRUNCH_Compressor(2, plus6) - 23.0, 1e-9) << c;
        EXPECT_DOUBLE_EQ(delay, 30.0) << c;
    }
    // Set on channel 1, both values reach the unit for its partner too.
    change(f->Ch[0].cklLimitThresh, -3);
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Output CH 1-4 outside a control's range"));
    change(f->Ch[0].cklOutDelay, 10);
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Output CH 3-4 outside a control's range"));
    // Unlinked, each channel counts on its own. The very end it shows,
    // typed over the unit's value past it, is the user's entry: sent at
    // once, the end's word, not the unit's.
    env().agent().clearJournal();
    change(f->Ch[2].cklLimitThresh, 0);
    j = sets(ip);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 1u);
    EXPECT_EQ(j[0].varbinds[0].first, bare(probe->Limiter[2].Threshold));
    EXPECT_EQ(j[0].varbinds[0].second.integer, w(CRUNCHER_Compressor(2, 0.0 + 23.0)));
    // Typed again, the unit holds it now: the same word, nothing sent.
    env().agent().clearJournal();
    change(f->Ch[2].cklLimitThresh, 0);
    EXPECT_TRUE(sets(ip).empty());
    change(f->Ch[2].cklOutDelay, 10);
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Output CH 3-4 outside a control's range"));   // the band
    change(f->Ch[2].cklEQFreq[1], 1000);
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Output CH 4 outside a control's range"));
    env().agent().clearJournal();
    change(f->Ch[3].cklOutDelay, 20);
    j = sets(ip);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 1u);
    EXPECT_EQ(j[0].varbinds[0].first, bare(probe->OutDelay[3]));
    EXPECT_EQ(j[0].varbinds[0].second.integer, w(CRUNCHER_Delay(1, 0, 20.0)));
    change(f->Ch[3].cklLimitThresh, -3);
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Output CH 4 outside a control's range"));   // the band's width
    change(f->Ch[3].cklEQBw[0], 1.0);
    EXPECT_EQ(f->ReadBack().Note(), QString());
}

TEST(KimbrelForm, ASaveToASilentUnitKeepsTheOldFileAndNamesTheSection) {
    for (bool poe : {true, false}) {
        const std::string ip = poe ? "127.0.28.55" : "127.0.28.56";
        auto& u = unit(poe, ip);
        auto f = open(poe, ip);
        QTemporaryDir dir;
        const QString name = dir.path() + QStringLiteral("/old.dcf");
        QFile old(name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old file");
        old.close();
        u.unplug();
        Dialogs::Recorder rec;
        // The save dialog, then Yes to overwrite.
        rec.Script({{Dialogs::Ok, name}, {Dialogs::Yes, {}}});
        f->btn_SaveFileClick();
        u.replug();
        ASSERT_EQ(rec.Requests().size(), 3u);
        EXPECT_EQ(rec.Requests()[1].text, QStringLiteral("This file already exists\n\nOverwrite?"));
        EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("Save Error: Could not write General data"));
        EXPECT_EQ(readFile(name), QByteArray("the old file"));
    }
}

TEST(KimbrelForm, NoMeterIsReadWhileTheSaveAndLoadDialogsAreUp) {
    const std::string ip = "127.0.28.57";
    unit(true, ip);
    auto f = open(true, ip);
    ASSERT_TRUE(waitUntil([&] { return env().journal(ip, 0xA0).size() > 8; }, 3000ms));
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/k.dcf");
    Dialogs::Recorder rec;
    // At each box or file dialog: a while with no request at all to the unit.
    int quiet = 0, asked = 0;
    rec.onRequest = [&](const Dialogs::Request&) {
        ++asked;
        env().agent().clearJournal();
        waitUntil([] { return false; }, 400ms);
        quiet += env().journal(ip, 0xA0).empty();
    };
    auto metersRunAgain = [&] {
        env().agent().clearJournal();
        return waitUntil([&] { return !env().journal(ip, 0xA0).empty(); }, 3000ms);
    };
    // Save: the save dialog, no freeze, "Configuration Saved".
    rec.Script({{Dialogs::Ok, name}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
    f->btn_SaveFileClick();
    ASSERT_EQ(asked, 3);
    EXPECT_EQ(quiet, 3);
    EXPECT_TRUE(metersRunAgain());
    // Load: the open dialog, Yes, no freeze.
    rec.Script({{Dialogs::Ok, name}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
    f->btn_LoadFileClick();
    ASSERT_EQ(asked, 6);
    EXPECT_EQ(quiet, 6);
    EXPECT_TRUE(metersRunAgain());
}

// The matrix page as a user sees it: "S" lights green, "M" red and "I"
// yellow; an input fader dragged to its floor shows its whole value.
TEST(KimbrelForm, MatrixButtonsLightInTheirColoursAndAFaderAtItsFloorShowsMinus100) {
    env();
    Dialogs::Recorder rec;
    auto f = open(false, "", true);
    auto* tabs = child<QTabWidget>(f.get(), "PageControl1");
    tabs->setCurrentWidget(f->MatrixSheet);
    QCoreApplication::processEvents();
    for (int i = 0; i < kMatrixInputs; ++i) {
        const struct { TControlButton* b; const char* face; } buttons[] = {
            {f->cbtnMatrixInMute[i], "RED"}, {f->cbtnMatrixInSolo[i], "GREEN"}, {f->cbtnMatrixInInvert[i], "YELLOW"}};
        for (const auto& c : buttons) {
            QTest::mouseClick(c.b, Qt::LeftButton, {}, QPoint(7, 7));
            ASSERT_TRUE(c.b->GetBtnActive()) << c.b->objectName().toStdString();
            EXPECT_EQ(c.b->FaceName(), QString::fromLatin1(c.face)) << c.b->objectName().toStdString();
        }
    }
    // The face as drawn: an active "S" is green all over, not red.
    const QImage solo = f->cbtnMatrixInSolo[0]->grab().toImage();
    int red = 0, green = 0;
    for (int y = 0; y < solo.height(); ++y)
        for (int x = 0; x < solo.width(); ++x) {
            const QColor c = solo.pixelColor(x, y);
            red += c.red() > c.green() + 60;
            green += c.green() > c.red() + 60;
        }
    EXPECT_GT(green, 50);
    EXPECT_EQ(red, 0);
    solo.save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/kimbrel_solo_active.png"));
    for (int i = 0; i < kMatrixInputs; ++i)
        for (TControlButton* b : {f->cbtnMatrixInMute[i], f->cbtnMatrixInSolo[i], f->cbtnMatrixInInvert[i]})
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(7, 7));

    // Input 1 dragged all the way down.
    TFader* fader = f->fdrMatrixIn[0];
    EXPECT_GE(fader->height(), 100);
    const QPoint grip(fader->width() / 2, fader->HandleY() + 21);
    QTest::mousePress(fader, Qt::LeftButton, {}, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(0, 300)), QPointF(fader->mapToGlobal(grip + QPoint(0, 300))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fader, &move);
    QTest::mouseRelease(fader, Qt::LeftButton, {}, grip + QPoint(0, 300));
    EXPECT_EQ(fader->GetFaderPosition(), -100);
    TAlignedEdit* box = fader->ValueBox();
    EXPECT_EQ(box->text(), QStringLiteral("-100dB"));
    EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->text()), box->width() - 5);
    QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
    EXPECT_TRUE(f->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/kimbrel_matrix_fader_floor.png")));
}

// The clip LEDs the design keeps invisible belong to the form: found there
// under their names, hidden, and gone with it (none left behind per open).
TEST(KimbrelForm, HiddenClipLedsAreTheFormsOwnAndGoWithIt) {
    env();
    Dialogs::Recorder rec;
    auto orphanLeds = [] {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets())
            n += qobject_cast<TLED*>(w) && !w->parent();
        return n;
    };
    const int before = orphanLeds();
    for (bool poe : {false, true}) {
        for (int round = 0; round < 3; ++round) {
            auto f = open(poe, "", true);
            if (!poe) {
                for (int c = 1; c <= 4; ++c) {
                    QStringList names = {QStringLiteral("ledLoClip%1").arg(c), QStringLiteral("ledHiClip%1").arg(c)};
                    for (int b = 1; b <= 8; ++b)
                        names << QStringLiteral("ledEQClip%1%2").arg(c).arg(b);
                    for (const QString& n : names) {
                        auto* l = f->findChild<TLED*>(n);
                        ASSERT_TRUE(l) << n.toStdString();
                        EXPECT_FALSE(l->isVisible()) << n.toStdString();
                    }
                }
            }
            EXPECT_EQ(orphanLeds(), before) << (poe ? "PoE" : "Kimbrel");
        }
    }
    EXPECT_EQ(orphanLeds(), before);
}

TEST(KimbrelForm, StoreProgressTextGivesThePercentageInGeneralFormat) {
    const struct { double percent; const char* text; } cases[] = {
        {42.5, "Saving DSP Settings...42.5"},
        {100.0 / 3.0, "Saving DSP Settings...33.3333333333333"},
        {0, "Saving DSP Settings...0"},
        {100, "Saving DSP Settings...100"},
        {12.000000000000002, "Saving DSP Settings...12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TKimbrelCtlFormBase::StoreProgressText(c.percent), QString::fromLatin1(c.text)) << c.percent;
}

// A matrix fader read past its end shows the end, but every crosspoint word
// a neighbouring click sends is made with the unit's value.
TEST(KimbrelForm, AMatrixWordCarriesTheUnitsValueOfAFaderShownAtItsEnd) {
    const std::string ip = "127.0.28.60";
    auto& u = unit(false, ip);
    const auto probe = probeOf<TKimbrelDevice>(ip);
    // Input 1 at +6 dB (its fader stops at 0 dB), crosspoint 1 -> Out2 at 0 dB.
    u.setValue(bare(probe->Mixer.InputLevel[0]), cnsim::Value::makeInt(6));
    u.setValue(bare(probe->Mixer.Level[0][1]), cnsim::Value::makeInt(0));
    Dialogs::Recorder rec;
    auto f = open(false, ip);
    ASSERT_TRUE(rec.Requests().empty());
    EXPECT_EQ(f->fdrMatrixIn[0]->GetFaderPosition(), 0);
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Matrix faders outside a control's range"));
    EXPECT_TRUE(f->cbtnMatrixOutInvert[1]->isEnabled());
    // Output 2's invert: its column of 13 words and the button register.
    env().agent().clearJournal();
    click(f->cbtnMatrixOutInvert[1]);
    const auto j = sets(ip);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 14u);
    EXPECT_EQ(j[0].varbinds[0].first, bare(probe->Mixer.Send[0][1]));
    // 2^29 x 10^(6/20), inverted.
    const double word = std::trunc(536870912.0 * -std::pow(10.0, 6.0 / 20.0));
    EXPECT_NEAR(static_cast<double>(j[0].varbinds[0].second.integer), word, 1.0);
    EXPECT_EQ(j[0].varbinds[13].second.integer, 2);
    // Saved as the unit holds it.
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("Matrix faders outside a control's range"));
}

// A link copy the unit took makes the partner's controls the unit's: a value
// the partner showed at its end, or a partner whose read failed, is then read.
TEST(KimbrelForm, ALinkCopyTheUnitTookMakesThePartnersControlsTheUnits) {
    {
        const std::string ip = "127.0.28.61";
        auto& u = unit(true, ip);
        const auto probe = probeOf<TKimbrelPoEDevice>(ip);
        // Output 2's limiter at +6 dB (shown at 0 dB); input 2's read fails.
        u.setValue(bare(probe->Limiter[1].Threshold), cnsim::Value::makeInt(w(CRUNCHER_Compressor(2, 6.0 + 23.0))));
        u.wrongTypeFor(bare(probe->InGain[1].UserInt1), true);
        Dialogs::Recorder rec;
        auto f = open(true, ip);
        u.wrongTypeFor(bare(probe->InGain[1].UserInt1), false);
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_FALSE(f->Ch[1].fdrGain->isEnabled());
        EXPECT_EQ(f->ReadBack().Note(),
                  QStringLiteral("Input CH 2 not read from the unit: reading again when it answers; Output CH 2 outside a control's range"));
        // The copies: one request each, the partner then the unit's.
        change(f->Ch[0].cklCompRatio, 6);
        change(f->Ch[0].cklLimitThresh, -9);
        env().agent().clearJournal();
        click(f->cbOutLink[0]);
        click(f->cbInLink[0]);
        const auto j = sets(ip);
        ASSERT_EQ(j.size(), 2u);
        EXPECT_EQ(j[0].varbinds.size(), 30u);
        EXPECT_EQ(j[1].varbinds.size(), 28u);
        EXPECT_DOUBLE_EQ(f->Ch[1].cklLimitThresh->GetKnobPosition(), -9);
        EXPECT_DOUBLE_EQ(f->Ch[1].cklCompRatio->GetKnobPosition(), 6);
        EXPECT_TRUE(f->Ch[1].fdrGain->isEnabled());
        EXPECT_EQ(f->ReadBack().Note(), QString());
        // Nothing unread: Save goes as far as its dialog.
        rec.Clear();
        rec.Script({{Dialogs::Cancel, {}}});
        f->btn_SaveFileClick();
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::SaveFile);
    }
    {
        // Kimbrel: the limiter is not copied and keeps its own state.
        const std::string ip = "127.0.28.62";
        auto& u = unit(false, ip);
        const auto probe = probeOf<TKimbrelDevice>(ip);
        u.setValue(bare(probe->LowShelf[1].A), cnsim::Value::makeInt(w(CRUNCHER_LowShelf(1, 22000, 0))));
        u.setValue(bare(probe->Limiter[1].Threshold), cnsim::Value::makeInt(w(CRUNCHER_Compressor(2, 6.0 + 23.0))));
        Dialogs::Recorder rec;
        auto f = open(false, ip);
        ASSERT_TRUE(rec.Requests().empty());
        EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("CH 2 outside a control's range"));
        env().agent().clearJournal();
        click(f->cbInLink[0]);
        ASSERT_EQ(sets(ip).size(), 1u);
        EXPECT_EQ(sets(ip)[0].varbinds.size(), 37u);
        EXPECT_DOUBLE_EQ(f->Ch[1].cklLoShelfFreq->GetKnobPosition(), f->Ch[0].cklLoShelfFreq->GetKnobPosition());
        // Still named: its limiter's threshold is past the knob's 0 dB.
        EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("CH 2 outside a control's range"));
        change(f->Ch[1].cklLimitThresh, -4);
        EXPECT_EQ(f->ReadBack().Note(), QString());
    }
}

// A Kimbrel channel whose read failed keeps its limiter (on the matrix
// page) disabled with the rest of the channel; the other limiters work.
TEST(KimbrelForm, TheLimiterOfAnUnreadKimbrelChannelIsDisabled) {
    const std::string ip = "127.0.28.63";
    auto& u = unit(false, ip);
    const auto probe = probeOf<TKimbrelDevice>(ip);
    u.wrongTypeFor(bare(probe->Gain[1].UserInt1), true);
    Dialogs::Recorder rec;
    auto f = open(false, ip);
    u.wrongTypeFor(bare(probe->Gain[1].UserInt1), false);
    ASSERT_EQ(rec.Requests().size(), 1u);
    for (QWidget* w : std::initializer_list<QWidget*>{f->Ch[1].cklLimitThresh, f->Ch[1].cklLimitAttack,
                                                      f->Ch[1].cklLimitRelease, f->Ch[1].cbtnLimitBypass,
                                                      f->Ch[1].fdrGain})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    for (int c : {0, 2, 3})
        EXPECT_TRUE(f->Ch[c].cklLimitThresh->isEnabled()) << c;
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("CH 2 not read from the unit: reading again when it answers"));
}

// A load whose part the unit does not answer: that part is unread (disabled,
// refused by Save) until the kit has read it again, later parts are neither
// shown nor sent, and the box says what was loaded and what was not. A part
// the unit refuses leaves the unit as it was, and the panel shows that.
TEST(KimbrelForm, ALoadEndsAtThePartTheUnitDidNotTakeAndLeavesItUnread) {
    const std::string ip = "127.0.28.64";
    auto& u = unit(true, ip);
    const auto probe = probeOf<TKimbrelPoEDevice>(ip);
    Dialogs::Recorder rec;
    auto f = open(true, ip);
    ASSERT_TRUE(rec.Requests().empty());
    const double before = f->Ch[2].fdrOutGain->GetFaderPosition();
    // Output 2's channel write goes unanswered.
    u.dropRequestsNaming(bare(probe->OutDelay[1]), true);
    env().agent().clearJournal();
    rec.Script({{Dialogs::Ok, QStringLiteral(HALVANE_FIXTURES_DIR "/kimbrel/KimbrelPoE_distinct.dcf")},
                {Dialogs::Yes, {}},
                {Dialogs::Ok, {}}});
    f->btn_LoadFileClick();
    u.dropRequestsNaming(bare(probe->OutDelay[1]), false);
    ASSERT_EQ(rec.Requests().size(), 3u);
    EXPECT_EQ(rec.Requests()[2].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(rec.Requests()[2].text,
              QStringLiteral("Load Error: Cannot load Local Output Channel data\n\nLoaded: Links and sine, Input CH 1-4, "
                             "Output CH 1\nNot loaded: Output CH 2-4, Crosspoint group 1-4, Crosspoint words, "
                             "Matrix faders, Matrix buttons"));
    // Links, four inputs, output 1, output 2 (twice: sent and retried).
    EXPECT_EQ(sets(ip).size(), 8u);
    EXPECT_FALSE(f->Ch[1].fdrOutGain->isEnabled());
    EXPECT_TRUE(f->Ch[2].fdrOutGain->isEnabled());
    EXPECT_DOUBLE_EQ(f->Ch[2].fdrOutGain->GetFaderPosition(), before);   // not shown
    EXPECT_EQ(f->ReadBack().Note(),
              QStringLiteral("Output CH 2 not read from the unit: reading again when it answers"));
    expectSaveRefusesUnread(f.get(), rec, QStringLiteral("Local Output Channel"));
    // Read again once the unit answers, with the unit's values: the unit
    // took output 2's words, as it turns out.
    ASSERT_TRUE(waitUntil([&] { return f->Ch[1].fdrOutGain->isEnabled(); }, 5000ms));
    EXPECT_EQ(f->ReadBack().Note(), QString());
    EXPECT_EQ(f->Ch[1].fdrOutGain->GetFaderPosition(), u.value(bare(probe->OutGain[1].UserInt1))->integer);
    // Refused at once: nothing loaded; the links show what the unit kept.
    const KimbrelFile::Decoded file = KimbrelFile::Decode(
        true, readFile(QStringLiteral(HALVANE_FIXTURES_DIR "/kimbrel/KimbrelPoE_distinct.dcf")));
    const bool kept = !file.settings.general.InLink1;
    u.setValue(bare(probe->StereoLink), cnsim::Value::makeInt(kept ? 1 : 0));
    f.reset();
    f = open(true, ip);
    ASSERT_EQ(f->cbInLink[0]->isChecked(), kept);
    u.failWith(5);
    rec.Clear();
    rec.Script({{Dialogs::Ok, QStringLiteral(HALVANE_FIXTURES_DIR "/kimbrel/KimbrelPoE_distinct.dcf")},
                {Dialogs::Yes, {}},
                {Dialogs::Ok, {}}});
    f->btn_LoadFileClick();
    u.failWith(0);
    ASSERT_EQ(rec.Requests().size(), 3u);
    EXPECT_TRUE(rec.Requests()[2].text.startsWith(
        QStringLiteral("Load Error: Cannot load General data\n\nLoaded: none\nNot loaded: Links and sine, Input CH 1-4")));
    EXPECT_TRUE(f->cbInLink[0]->isEnabled());
    EXPECT_EQ(f->cbInLink[0]->isChecked(), kept);
    EXPECT_EQ(f->ReadBack().Note(), QString());
}
