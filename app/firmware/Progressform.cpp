/*
 * A modal progress dialog used twice per update: in upload mode it reads the unit's firmware data
 * through the updater, and in download mode it writes a chosen version to the unit. Either mode
 * gets a job and starts a FirmwareUpdateThread that polls it. UpdateProgress refreshes the label
 * and bar on each hand-over, and ThreadTerminated picks the closing result: mrOk, mrCancel or
 * mrAbort. While a thread runs, the dialog ignores close and reject. A mode setter must be called
 * before each exec.
 */
#include "Progressform.h"


#include "Firmwareupdatethread.h"
#include "hrcheck.h"
#include "platform/dialogs/dialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <system_error>

TfrmProgressForm::TfrmProgressForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmProgressForm"));
    setWindowTitle(QStringLiteral("Firmware Update"));
    // A dialog border without a close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    lbl_Progress = new QLabel(this);
    lbl_Progress->setObjectName(QStringLiteral("lbl_Progress"));
    lbl_Progress->setTextFormat(Qt::PlainText);   // status lines may carry device text
    lbl_Progress->setMinimumWidth(320);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    btn_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
    btn_Cancel->setAutoDefault(false);
    formTimer = new QTimer(this);
    formTimer->setObjectName(QStringLiteral("formTimer"));
    // In upload mode the show handler starts this timer, so the upload call runs from the event
    // loop after the dialog is on screen.
    formTimer->setInterval(50);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Cancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_Progress);
    layout->addWidget(ProgressBar);
    layout->addLayout(buttons);

    connect(formTimer, &QTimer::timeout, this, &TfrmProgressForm::formTimerTimer);
    connect(btn_Cancel, &QPushButton::clicked, this, &TfrmProgressForm::btn_CancelClick);
}

TfrmProgressForm::~TfrmProgressForm()
{
    // A thread still polling must not report to a dialog that is gone; its
    // hand-overs are guarded, so stopping it is enough.
    if (thread_)
        thread_->Terminate();
}

// Resets cancelled_ and shownOnce_, so the next exec runs FormShow again.
void TfrmProgressForm::SetUploadMode(firmware::Updater* updater, const std::string& ip)
{
    updater_ = updater;
    ip_ = ip;
    uploadMode_ = true;
    cancelled_ = false;
    shownOnce_ = false;
    btn_Cancel->setVisible(true);
    btn_Cancel->setEnabled(true);
}

void TfrmProgressForm::SetDownloadMode(const firmware::Unit& unit, const firmware::Version& version)
{
    unit_ = unit;
    version_ = version;
    uploadMode_ = false;
    cancelled_ = false;
    shownOnce_ = false;
    // With the button hidden, and reject refused while the thread runs, a write cannot be
    // cancelled from this dialog.
    btn_Cancel->setVisible(false);
}

// Negative results are failures. The flag stops further progress queries and makes
// ThreadTerminated close with mrAbort.
bool TfrmProgressForm::check(int hr, const char* call)
{
    if (hr >= 0)
        return true;
    componentFailed_ = true;
    discovery::HrCheck(hr, QString::fromLatin1(call), this);
    return false;
}

void TfrmProgressForm::finish(int result)
{
    formTimer->stop();
    done(result);
}

void TfrmProgressForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // showEvent can arrive more than once, so FormShow runs only once after each mode setter.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TfrmProgressForm::FormShow()
{
    if (uploadMode_) {
        lbl_Progress->setText(QStringLiteral("Locating firmware file data..."));
        ProgressBar->setValue(10);
        formTimer->start();
        return;
    }
    // Label and bar keep their last texts until the job reports.
    firmware::Job job;
    if (!check(unit_.download3(version_, 2, 1, 2, &job), "Unit.download3")) {
        // The close is queued on the event loop instead of being done inside the show handler.
        QTimer::singleShot(0, this, [this] { finish(mrAbort); });
        return;
    }
    job_ = job;
    startThread();
}

void TfrmProgressForm::formTimerTimer()
{
    formTimer->stop();   // fires once
    lbl_Progress->setText(QStringLiteral("Updating firmware file data..."));
    const QString folder = firmwareFolder_.isEmpty()
                               ? QCoreApplication::applicationDirPath() + QStringLiteral("/Firmware")
                               : firmwareFolder_;
    if (!updater_) {
        finish(mrAbort);
        return;
    }
    updater_->init(folder.toStdString());   // its result is not looked at
    firmware::Job job;
    if (!check(updater_->upload(ip_, &job), "Updater.upload")) {
        finish(mrAbort);
        return;
    }
    job_ = job;
    startThread();
}

void TfrmProgressForm::startThread()
{
    try {
        // The thread starts in its constructor and frees itself. thread_ only marks that one is
        // running, and ThreadTerminated clears it.
        thread_ = new FirmwareUpdateThread(this, job_);
    } catch (const std::system_error& e) {
        // Without its thread the dialog could not follow the job: the job is
        // stopped and the update reported as failed, never left running unseen.
        thread_ = nullptr;
        qWarning("firmware update: no thread to follow the job: %s", e.what());
        job_.cancel();
        Dialogs::ShowError(uploadMode_ ? QStringLiteral("Unable to retrieve device firmware data")
                                       : QStringLiteral("Downlaoding new firmware failure"),
                           this);
        finish(mrAbort);
    }
}

void TfrmProgressForm::btn_CancelClick()
{
    if (!job_.valid())
        return;   // nothing to stop yet
    job_.cancel();
    btn_Cancel->setEnabled(false);
    cancelled_ = true;
}

void TfrmProgressForm::UpdateProgress()
{
    // After a component failure nothing more is queried, so at most one error box appears.
    if (componentFailed_ || !job_.valid())
        return;
    std::string status;
    double percent = 0;
    if (!check(job_.get_status(&status), "Job.get_status") || !check(job_.get_percent(&percent), "Job.get_percent")) {
        if (thread_)
            thread_->Terminate();   // its handler then closes the dialog
        return;
    }
    lbl_Progress->setText(QString::fromStdString(status));
    if (!std::isfinite(percent))
        percent = 0;
    // 37.9 shows 37.
    ProgressBar->setValue(static_cast<int>(std::clamp(std::trunc(percent), 0.0, 100.0)));
}

// hr is the thread's failed poll status, or 0. Checks run in order: component failure, then the
// thread's error, then a fresh get_done. Cancel wins over failure, and only a job that ended
// neither cancelled nor failed gives mrOk.
void TfrmProgressForm::ThreadTerminated(int hr)
{
    thread_ = nullptr;
    if (componentFailed_) {
        finish(mrAbort);
        return;
    }
    long doneValue = 0;
    if (!check(hr, "Job.get_done") || !check(job_.get_done(&doneValue), "Job.get_done")) {
        finish(mrAbort);
        return;
    }
    // Cancelled first: a job that ended while the user was cancelling it
    // closes without an error box.
    if (cancelled_ || doneValue == firmware::kCancelled) {
        finish(mrCancel);
        return;
    }
    if (doneValue == firmware::kFailed) {
        qWarning("firmware update: %s", job_.error().c_str());
        Dialogs::ShowError(uploadMode_ ? QStringLiteral("Unable to retrieve device firmware data")
                                       : QStringLiteral("Downlaoding new firmware failure"),
                           this);
        finish(mrAbort);
        return;
    }
    finish(mrOk);
}

void TfrmProgressForm::reject()
{
    // Escape does nothing while the thread runs, so the dialog cannot close before
    // ThreadTerminated.
    if (thread_)
        return;
    formTimer->stop();   // closed before the job started: start none
    QDialog::reject();
}

void TfrmProgressForm::closeEvent(QCloseEvent* e)
{
    if (thread_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}
