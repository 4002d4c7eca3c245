// The firmware update as a user goes through it, offscreen, against a
// simulated unit that takes the image by TFTP. Modal boxes are answered by
// the dialogs recorder; the two dialogs are driven by clicks and keys.
#include "FirmwareUpdate.h"
#include "Progressform.h"
#include "Updateform.h"
#include "fw_test_util.h"
#include "tests/support/ThreadRefusal.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

using namespace std::chrono_literals;

namespace {

// Builds the one QApplication on the first call and returns the same object after that. argc and
// argv are static because QApplication keeps referring to them for as long as it lives. The object
// is never deleted, so it outlives every widget of every test.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "firmware_ui_test";
    static char* argv[] = {name, nullptr};
    // The platform is set only when the variable is unset, so a platform given from outside wins.
    // It has to be in place before the QApplication below is built, which is why the check comes
    // first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Saves a picture of W as NAME in the screenshots folder one level above the build's bin folder;
// mkpath creates that folder and does nothing if it already exists.
void screenshot(QWidget* w, const QString& name)
{
    const QString dir = QString(HALVANE_BIN_DIR) + "/../screenshots";
    QDir().mkpath(dir);
    w->grab().save(dir + "/" + name);
}

// Returns the active modal widget as a T, or null when no modal is open or the open one is another
// type. Steps use this both as their readiness test and to reach the dialog.
template <class T>
T* modal()
{
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

// Steps run from a timer while the flow's modal loops run; each waits until
// its condition holds. A step that never comes closes the open dialog so the
// test ends instead of hanging.
class Driver {
public:
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    // A QTimer fires only while an event loop runs, and here those are the modal loops that run()
    // opens, so tests queue all their steps before calling run().
    Driver()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }
    // Each call resets the deadline to 20 s from now, so the first step's clock starts at the last
    // then(), not at construction. Each later step gets its 20 s from the moment the step before
    // it acted.
    void then(std::string what, std::function<bool()> ready, std::function<void()> act)
    {
        steps_.push_back({std::move(what), std::move(ready), std::move(act)});
        deadline_ = std::chrono::steady_clock::now() + 20s;
    }
    // Called at every tick, whatever step is due (sampling the bar).
    std::function<void()> everyTick;
    // Also true after a missed deadline, because that clears the queue; the ADD_FAILURE recorded
    // then is what fails the test.
    bool allDone() const { return steps_.empty(); }

private:
    // everyTick runs first whether or not a step is due. Only the front step is ever tested, so
    // steps act strictly in order and at most one per tick.
    void tick()
    {
        if (everyTick)
            everyTick();
        if (steps_.empty())
            return;
        if (steps_.front().ready()) {
            // The step leaves the queue before it acts. If act opens a modal loop, tick runs
            // inside that loop, and the already popped queue stops that nested tick from running
            // the same step again and lets it reach the next one.
            Step s = std::move(steps_.front());
            steps_.pop_front();
            // The deadline is reset before act, so time spent inside act's own loops counts
            // against the next step.
            deadline_ = std::chrono::steady_clock::now() + 20s;
            s.act();
        } else if (std::chrono::steady_clock::now() > deadline_) {
            // Records the failure, drops the remaining steps and finishes the active dialog with
            // 0. Its exec then returns and run() can unwind instead of waiting forever.
            ADD_FAILURE() << "step never came: " << steps_.front().what;
            steps_.clear();
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->done(0);
        }
    }
    QTimer timer_;
    std::deque<Step> steps_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + 20s;
};

// Sends a real mouse click at the centre of the item's rectangle, so selection and the OK button
// react as they would for a user. The ASSERT on exactly one exact match returns from this helper
// only; the calling step goes on.
void clickItem(QListWidget* lb, const QString& text)
{
    const auto items = lb->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, lb->visualItemRect(items[0]).center());
}

QStringList entries(QListWidget* lb)
{
    QStringList out;
    for (int i = 0; i < lb->count(); ++i)
        out << lb->item(i)->text();
    return out;
}

// Compared whole, character for character, with what the recorder receives: kWarning is the first
// box of a flow and kSuccess the last.
const QString kWarning = "Updating the firmware re-programs the boot code and configuration records. \n"
                         "The CobraNet device may become inoperable in the event of a failure.\n"
                         "Are you sure you wish to contiune?";
const QString kSuccess = "Firmware update sucessful\nPower-cycle the device to complete the update process";

class FirmwareUpdateFlow : public ::testing::Test {
protected:
    void SetUp() override { app(); }

    // Makes four images in a fresh folder. 2.11 and 2.12 list both hardware ids. 3.0 lists only
    // 49612, so it never shows for the default unit. 2.10 is built with its digest corrupted and a
    // name of its own. 2.12, the image the tests send, has the largest payload at 60000.
    void prepare(const std::string& ip, int hardwareId = 49611)
    {
        ASSERT_TRUE(fwtest::makeImage(folder.file("CobraNet_2_11.qfw"), "2.11", "49611,49612", 20000, 1));
        ASSERT_TRUE(fwtest::makeImage(folder.file("CobraNet_2_12.qfw"), "2.12", "49611,49612", 60000, 2));
        ASSERT_TRUE(fwtest::makeImage(folder.file("CobraNet_3_0.qfw"), "3.0", "49612", 20000, 3));
        ASSERT_TRUE(fwtest::makeImage(folder.file("CobraNet_2_10.qfw"), "2.10", "49611", 20000, 4,
                                      {"--name", "2.10 damaged", "--corrupt", "digest"}));
        sim = std::make_unique<fwtest::SimUnit>(ip, hardwareId);
        // Built from the unit's config, so the updater talks to the simulated ports with the short
        // time-outs.
        updater = std::make_unique<firmware::Updater>(sim->config());
    }
    void TearDown() override
    {
        updater.reset();
        sim.reset();
    }
    // Blocks in the flow's modal loops until the flow ends, with owner passed as parent; the
    // Driver's steps act from inside those loops.
    FirmwareUpdateOutcome run(const std::string& ip)
    {
        return RunFirmwareUpdate(&owner, ip, *updater, QIcon(), folder.path);
    }
    // Chooses NAME in the version dialog and presses OK.
    void choose(Driver& d, const QString& name)
    {
        d.then("version dialog", [] { return modal<TfrmFirmwareUpdate>() != nullptr; }, [name] {
            auto* dlg = modal<TfrmFirmwareUpdate>();
            EXPECT_FALSE(dlg->btn_OK->isEnabled());
            clickItem(dlg->lb_Versions, name);
            EXPECT_TRUE(dlg->btn_OK->isEnabled());
            QTest::mouseClick(dlg->btn_OK, Qt::LeftButton);
        });
    }

    // Members are built in declaration order and before SetUp runs, so this member is what makes
    // the QApplication exist before owner, a QWidget, is constructed.
    struct AppFirst {
        AppFirst() { app(); }
    } appFirst_;   // before any widget member
    QWidget owner;
    fwtest::Folder folder;
    std::unique_ptr<fwtest::SimUnit> sim;
    std::unique_ptr<firmware::Updater> updater;
};

}  // namespace

TEST_F(FirmwareUpdateFlow, UpdatesTheUnitWithProgressAndSaysSo)
{
    prepare("127.0.0.71");
    // Holds back each TFTP acknowledgement to this unit by 3 ms, spreading the transfer over many
    // 10 ms ticks.
    sim->tftp->ackDelay(sim->address, 3ms);
    Dialogs::Recorder rec;
    rec.Answer(Dialogs::Yes);   // the warning
    rec.Answer(Dialogs::Ok);    // the success box
    Driver d;
    std::vector<int> bar;
    QStringList labels;
    // Samples only the download form, and only once its label has moved on. labels adds a text
    // only when it differs from the last one, so it ends up as the sequence of distinct texts
    // shown.
    d.everyTick = [&] {
        // Until the download job first reports, label and bar still show
        // the end of the upload.
        if (auto* p = modal<TfrmProgressForm>();
            p && !p->uploadMode() && p->lbl_Progress->text() != "Device firmware data read") {
            bar.push_back(p->ProgressBar->value());
            if (labels.isEmpty() || labels.back() != p->lbl_Progress->text())
                labels << p->lbl_Progress->text();
        }
    };
    d.then("upload progress", [] { return modal<TfrmProgressForm>() != nullptr; }, [] {
        auto* p = modal<TfrmProgressForm>();
        EXPECT_EQ(p->windowTitle(), "Firmware Update");
        EXPECT_TRUE(p->btn_Cancel->isVisible());
        EXPECT_FALSE(p->windowFlags() & Qt::WindowCloseButtonHint);
    });
    d.then("version dialog", [] { return modal<TfrmFirmwareUpdate>() != nullptr; }, [] {
        auto* dlg = modal<TfrmFirmwareUpdate>();
        EXPECT_EQ(dlg->edit_CurrentVersion->text(), "2.11");
        EXPECT_FALSE(dlg->edit_CurrentVersion->isEnabled());
        // Sorted, only what fits 49611; the damaged one is named apart.
        EXPECT_EQ(entries(dlg->lb_Versions), (QStringList{"2.11", "2.12"}));
        EXPECT_FALSE(dlg->btn_OK->isEnabled());
        clickItem(dlg->lb_Versions, "2.12");
        EXPECT_TRUE(dlg->btn_OK->isEnabled());
        screenshot(dlg, "firmware_versions.png");
        QTest::mouseClick(dlg->btn_OK, Qt::LeftButton);
    });
    // Waits until the bar is past 20, so the checks below see a job in mid-transfer rather than at
    // its start.
    d.then("download progress", [] {
        auto* p = modal<TfrmProgressForm>();
        return p && !p->uploadMode() && p->lbl_Progress->text() == "Sending firmware to device..." &&
               p->ProgressBar->value() > 20;
    }, [] {
        auto* p = modal<TfrmProgressForm>();
        EXPECT_FALSE(p->btn_Cancel->isVisible());
        screenshot(p, "firmware_progress.png");
        // Esc and the close box are ignored while the job runs.
        QTest::keyClick(p, Qt::Key_Escape);
        p->close();
        EXPECT_TRUE(p->isVisible());
        EXPECT_EQ(modal<TfrmProgressForm>(), p);
    });

    EXPECT_EQ(run(sim->address), FirmwareUpdateOutcome::Updated);
    EXPECT_TRUE(d.allDone());

    // Expects exactly two boxes: the warning, asked as Yes or No, and the success information.
    ASSERT_EQ(rec.Requests().size(), 2u);
    EXPECT_EQ(rec.Requests()[0].text, kWarning);
    EXPECT_EQ(rec.Requests()[0].buttons, Dialogs::Yes | Dialogs::No);
    EXPECT_EQ(rec.Requests()[1].kind, Dialogs::Kind::Information);
    EXPECT_EQ(rec.Requests()[1].text, kSuccess);

    // The bar moved through the transfer, never back, and the label showed the steps.
    ASSERT_FALSE(bar.empty());
    // is_sorted allows equal neighbours, so the bar may stall but never go back.
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    // At least one sample strictly between 5 and 90 shows the bar passed through the middle
    // instead of jumping from start to end.
    EXPECT_TRUE(std::any_of(bar.begin(), bar.end(), [](int v) { return v > 5 && v < 90; }));
    EXPECT_TRUE(labels.contains("Sending firmware to device...")) << labels.join("|").toStdString();
    EXPECT_TRUE(labels.contains("Waiting for device to restart...")) << labels.join("|").toStdString();

    // The unit runs the new version, read back over SNMP.
    firmware::Job job;
    // Starts a fresh read job outside the dialogs, bounded to 10 s, to get the unit's state after
    // its restart.
    ASSERT_EQ(updater->upload(sim->address, &job), firmware::S_OK);
    ASSERT_TRUE(job.wait(10s));
    firmware::Unit unit;
    ASSERT_EQ(job.result(&unit), firmware::S_OK);
    firmware::Version v;
    std::string name;
    unit.get_ver(&v);
    v.get_name(&name);
    EXPECT_EQ(name, "2.12");
    // The read-back goes over SNMP, so the download is still the only TFTP transfer.
    const auto t = sim->tftp->transfers();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].fileName, "fw_b2_c1_f2.bin");   // boot 2, code 1, configuration 2
}

TEST_F(FirmwareUpdateFlow, AFailedDownloadBringsTheChoiceBack)
{
    prepare("127.0.0.72");
    // The server breaks this unit's transfer with an error packet at 50 percent, as the recorded
    // outcome below confirms.
    sim->tftp->failAt(sim->address, 50, cnsim::TftpServer::Fault::ErrorPacket);
    Dialogs::Recorder rec;
    rec.Answer(Dialogs::Yes);
    rec.Answer(Dialogs::Ok);
    Driver d;
    choose(d, "2.12");
    // After the error box the choice comes back with the same list, nothing selected and OK
    // disabled; Cancel then ends the flow.
    d.then("version dialog again", [] { return modal<TfrmFirmwareUpdate>() != nullptr; }, [] {
        auto* dlg = modal<TfrmFirmwareUpdate>();
        EXPECT_EQ(entries(dlg->lb_Versions), (QStringList{"2.11", "2.12"}));
        EXPECT_FALSE(dlg->btn_OK->isEnabled());
        QTest::mouseClick(dlg->btn_Cancel, Qt::LeftButton);
    });
    EXPECT_EQ(run(sim->address), FirmwareUpdateOutcome::NoneChosen);
    EXPECT_TRUE(d.allDone());
    ASSERT_EQ(rec.Requests().size(), 2u);
    EXPECT_EQ(rec.Requests()[1].kind, Dialogs::Kind::Error);
    EXPECT_EQ(rec.Requests()[1].text, "Downlaoding new firmware failure");
    EXPECT_EQ(sim->intValue(fwtest::kMinor), 11);
    // Waits up to 5 s for the server to record its one transfer before reading that transfer's
    // outcome.
    ASSERT_TRUE(sim->tftp->waitForFinished(1, 5s));
    EXPECT_EQ(sim->tftp->transfers()[0].outcome, "failed at 50%");
}

TEST_F(FirmwareUpdateFlow, ABadImageIsRefusedBeforeAnythingIsSent)
{
    prepare("127.0.0.73");
    Dialogs::Recorder rec;
    rec.Answer(Dialogs::Yes);
    rec.Answer(Dialogs::Ok);
    Driver d;
    // Damaged after the list was read: the check before sending refuses it.
    d.then("version dialog", [] { return modal<TfrmFirmwareUpdate>() != nullptr; }, [this] {
        // Overwrites three bytes at offset 5000 while the dialog is already open. 2.12 is still
        // listed but fails the check made before sending.
        QFile image(folder.file("CobraNet_2_12.qfw"));
        ASSERT_TRUE(image.open(QIODevice::ReadWrite));
        ASSERT_TRUE(image.seek(5000));
        ASSERT_EQ(image.write("\xff\x00\xff", 3), 3);
        image.close();
        auto* dlg = modal<TfrmFirmwareUpdate>();
        clickItem(dlg->lb_Versions, "2.12");
        QTest::mouseClick(dlg->btn_OK, Qt::LeftButton);
    });
    d.then("version dialog again", [] { return modal<TfrmFirmwareUpdate>() != nullptr; },
           [] { QTest::mouseClick(modal<TfrmFirmwareUpdate>()->btn_Cancel, Qt::LeftButton); });
    EXPECT_EQ(run(sim->address), FirmwareUpdateOutcome::NoneChosen);
    ASSERT_EQ(rec.Requests().size(), 2u);
    EXPECT_EQ(rec.Requests()[1].text, "Downlaoding new firmware failure");
    // No TFTP request reached the server, and the unit still reports minor version 11.
    EXPECT_EQ(sim->tftp->requestsReceived(), 0u);
    EXPECT_EQ(sim->intValue(fwtest::kMinor), 11);
}

TEST_F(FirmwareUpdateFlow, NoToTheWarningStartsNothing)
{
    prepare("127.0.0.74");
    Dialogs::Recorder rec;
    // Only one answer is queued: No, for the warning.
    rec.Answer(Dialogs::No);
    Driver d;
    choose(d, "2.12");
    d.then("still the version dialog", [] { return modal<TfrmFirmwareUpdate>() != nullptr; }, [&] {
        auto* dlg = modal<TfrmFirmwareUpdate>();
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(rec.Requests().size(), 1u);
        // With nothing selected the handler says so (the button is disabled then).
        dlg->lb_Versions->clearSelection();
        EXPECT_FALSE(dlg->btn_OK->isEnabled());
        // Called directly, because a click on the disabled button would do nothing.
        dlg->btn_OKClick();
        QTest::mouseClick(dlg->btn_Cancel, Qt::LeftButton);
    });
    EXPECT_EQ(run(sim->address), FirmwareUpdateOutcome::NoneChosen);
    ASSERT_EQ(rec.Requests().size(), 2u);
    EXPECT_EQ(rec.Requests()[0].text, kWarning);
    EXPECT_EQ(rec.Requests()[1].text, "Version not selected");
    EXPECT_EQ(sim->tftp->requestsReceived(), 0u);
}

TEST_F(FirmwareUpdateFlow, CancelDuringTheUploadClosesWithoutAnError)
{
    prepare("127.0.0.75");
    // The unit answers after 1.5 s, and the updater is rebuilt with a 3 s SNMP time-out, so the
    // read is still running, neither failed nor finished, when Cancel is pressed.
    sim->unit->setDelay(1500ms);
    auto cfg = sim->config();
    cfg.snmpTimeoutMs = 3000;
    updater = std::make_unique<firmware::Updater>(cfg);
    Dialogs::Recorder rec;
    Driver d;
    bool versionsShown = false;
    // Latches to true if the version dialog ever becomes the active modal.
    d.everyTick = [&] { versionsShown = versionsShown || modal<TfrmFirmwareUpdate>(); };
    d.then("upload running", [] {
        auto* p = modal<TfrmProgressForm>();
        return p && p->jobRunning();
    }, [] {
        auto* p = modal<TfrmProgressForm>();
        QTest::mouseClick(p->btn_Cancel, Qt::LeftButton);
        EXPECT_FALSE(p->btn_Cancel->isEnabled());
        EXPECT_TRUE(p->cancelled());
    });
    // Cancelling the read ends the flow as NotRead, with no box at all and no version dialog.
    EXPECT_EQ(run(sim->address), FirmwareUpdateOutcome::NotRead);
    EXPECT_TRUE(d.allDone());
    EXPECT_TRUE(rec.Requests().empty());
    EXPECT_FALSE(versionsShown);
}

TEST_F(FirmwareUpdateFlow, AnUnreachableUnitIsReported)
{
    prepare("127.0.0.76");
    // With the unit unplugged the read fails, and a single error box is the whole flow.
    sim->unit->unplug();
    Dialogs::Recorder rec;
    rec.Answer(Dialogs::Ok);
    EXPECT_EQ(run(sim->address), FirmwareUpdateOutcome::NotRead);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Error);
    EXPECT_EQ(rec.Requests()[0].text, "Unable to retrieve device firmware data");
}

TEST_F(FirmwareUpdateFlow, NoThreadForTheJobIsReportedAndEndsTheDialog)
{
    // The system refuses threads while the dialog starts the job: neither
    // the job nor the dialog's poll thread can run, and that is said, never
    // thrown out of the timer's slot. (Refused only around the start: Qt's
    // own painting waits for threads of its pool.)
    prepare("127.0.0.79");
    Dialogs::Recorder rec;
    rec.Answer(Dialogs::Ok);
    // The form is never shown: formTimerTimer is called directly, so the refusal covers just the
    // start of the job.
    TfrmProgressForm form(&owner);
    form.SetUploadMode(updater.get(), sim->address);
    {
        halvane::test::ThreadRefusal refusal;
        // On a build where the refusal can't take effect, the test is skipped instead of passing.
        if (!refusal.Refused())
            GTEST_SKIP() << "this build sizes thread stacks itself";
        form.formTimerTimer();
    }
    EXPECT_FALSE(form.jobRunning());
    EXPECT_EQ(form.result(), mrAbort);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Error);
    EXPECT_EQ(rec.Requests()[0].text, "Unable to retrieve device firmware data");
}

TEST_F(FirmwareUpdateFlow, NoFittingVersionLeavesTheListEmpty)
{
    // 496121 is in no image's hardware list, so the version list stays empty and OK can't be
    // enabled.
    prepare("127.0.0.77", 496121);
    Dialogs::Recorder rec;
    Driver d;
    d.then("version dialog", [] { return modal<TfrmFirmwareUpdate>() != nullptr; }, [] {
        auto* dlg = modal<TfrmFirmwareUpdate>();
        EXPECT_EQ(dlg->lb_Versions->count(), 0);
        EXPECT_FALSE(dlg->btn_OK->isEnabled());
        EXPECT_EQ(dlg->edit_CurrentVersion->text(), "2.11");   // named after the unit's numbers
        QTest::mouseClick(dlg->btn_Cancel, Qt::LeftButton);
    });
    EXPECT_EQ(run(sim->address), FirmwareUpdateOutcome::NoneChosen);
    EXPECT_TRUE(rec.Requests().empty());
}

// Files of the folder that are no sane images are named with the reason
// when the version list opens.
TEST_F(FirmwareUpdateFlow, ImagesThatFailTheirChecksAreNamedWithTheReason)
{
    prepare("127.0.0.78");
    {
        // Adds a file that is no image at all, next to the damaged 2.10.
        QFile junk(folder.file("Junk.qfw"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("<b>not</b> an image at all");
    }
    Dialogs::Recorder rec;
    Driver d;
    d.then("version dialog", [] { return modal<TfrmFirmwareUpdate>() != nullptr; }, [] {
        auto* dlg = modal<TfrmFirmwareUpdate>();
        EXPECT_TRUE(dlg->lbl_LeftOut->isVisibleTo(dlg));
        const QString text = dlg->lbl_LeftOut->text();
        EXPECT_TRUE(text.contains("Junk.qfw: ")) << text.toStdString();
        EXPECT_TRUE(text.contains("CobraNet_2_10.qfw: checksum mismatch: the image is damaged")) << text.toStdString();
        EXPECT_EQ(text.count('\n'), 2) << text.toStdString();  // the heading and two files
        // The label is plain text, so names and reasons are shown as written and never read as
        // markup.
        EXPECT_EQ(dlg->lbl_LeftOut->textFormat(), Qt::PlainText);
        screenshot(dlg, "firmware_versions_left_out.png");
        EXPECT_EQ(entries(dlg->lb_Versions), (QStringList{"2.11", "2.12"}));
        QTest::mouseClick(dlg->btn_Cancel, Qt::LeftButton);
    });
    EXPECT_EQ(run(sim->address), FirmwareUpdateOutcome::NoneChosen);
    EXPECT_TRUE(rec.Requests().empty());
}

TEST_F(FirmwareUpdateFlow, AFailingComponentCallShowsTheCheckBoxAndEnds)
{
    prepare("127.0.0.78");
    Dialogs::Recorder rec;
    rec.Answer(Dialogs::No);   // go on: the update still ends
    EXPECT_EQ(run("0.0.0.0"), FirmwareUpdateOutcome::ComponentFailed);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].caption, "HRCHECK: ");
    EXPECT_TRUE(rec.Requests()[0].text.startsWith("Updater.upload\n")) << rec.Requests()[0].text.toStdString();
    EXPECT_FALSE(AppServices::TerminateRequested());
}
