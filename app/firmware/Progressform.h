// Modal progress dialog of a firmware update: starts one job of the firmware
// component (reading the unit's firmware data, or writing a new version) and
// shows its status line and percentage until the job ends.
#pragma once

#include "firmware.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class FirmwareUpdateThread;

// Modal results, as the update flow tells them apart.
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;

class TfrmProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProgressForm(QWidget* owner);
    ~TfrmProgressForm() override;

    // Upload: reads the unit's firmware data; Cancel is offered.
    void SetUploadMode(firmware::Updater* updater, const std::string& ip);
    // Download: writes VERSION into UNIT; there is no Cancel.
    void SetDownloadMode(const firmware::Unit& unit, const firmware::Version& version);
    // Where the image files are; the "Firmware" folder beside the executable
    // unless set.
    void SetFirmwareFolder(const QString& folder) { firmwareFolder_ = folder; }

    const firmware::Job& job() const { return job_; }
    bool uploadMode() const { return uploadMode_; }
    bool cancelled() const { return cancelled_; }
    // A component call failed (the "HRCHECK: " box was shown): the update
    // ends without further calls.
    bool componentFailed() const { return componentFailed_; }
    bool jobRunning() const { return thread_ != nullptr; }

    QLabel* lbl_Progress = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* btn_Cancel = nullptr;
    QTimer* formTimer = nullptr;

    void FormShow();
    void formTimerTimer();
    void btn_CancelClick();
    // On the user-interface thread, from the polling thread.
    void UpdateProgress();
    // On the user-interface thread once the polling thread has ended; HR is
    // the failure of its own get_done, 0 when there was none.
    void ThreadTerminated(int hr);

public slots:
    // Esc and the close box do nothing while a job runs: the polling thread
    // reports to this dialog until its job ends.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void startThread();
    bool check(int hr, const char* call);   // false after the "HRCHECK: " box
    void finish(int result);

    firmware::Updater* updater_ = nullptr;
    std::string ip_;
    bool uploadMode_ = true;
    bool cancelled_ = false;
    bool componentFailed_ = false;
    bool shownOnce_ = false;
    firmware::Job job_;
    firmware::Unit unit_;
    firmware::Version version_;
    FirmwareUpdateThread* thread_ = nullptr;
    QString firmwareFolder_;
};
