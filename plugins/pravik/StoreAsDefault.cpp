/*
 * Starts a device's save-DSP-settings job through the firmware Deployer and follows it to its end
 * while the form is disabled and the wait cursor shows. Run polls the job every 50 ms from a local
 * QEventLoop and echoes its percent to panel2 and the progress bar. Polling stops when the job
 * leaves the running state or the deadline passes, and a late job is cancelled. Form and cursor
 * are then restored, success means the job ended in kSucceeded, and the bar returns to 0.
 */
#include "StoreAsDefault.h"

#include "platform/firmware/firmware.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

TStoreAsDefault::TStoreAsDefault() : deployer_(std::make_unique<firmware::Deployer>()) {}

TStoreAsDefault::~TStoreAsDefault() = default;

bool TStoreAsDefault::Run(const std::string& address, const Ui& ui, std::chrono::milliseconds deadline) {
    auto panel2 = [&ui](const QString& t) {
        if (ui.panel2)
            ui.panel2(t);
    };
    if (ui.progress)
        ui.progress->setValue(0);
    firmware::Job job;
    // A job that cannot be created or is invalid is refused before the form is disabled or the
    // cursor is changed, so nothing needs restoring.
    if (deployer_->save_dsp_args(address, &job) < 0 || !job.valid()) {
        panel2(QStringLiteral("Saved failed..."));
        return false;
    }
    if (ui.form)
        ui.form->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Polled from a local loop: the user-interface thread never sleeps, and
    // the disabled form takes no input meanwhile.
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(50);
    QElapsedTimer elapsed;
    elapsed.start();
    bool late = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        long done = 0;
        // A failing get_done ends polling just like a finished job; the outcome is judged after
        // the loop.
        if (job.get_done(&done) < 0 || done != firmware::kRunning) {
            loop.quit();
            return;
        }
        if (elapsed.elapsed() > deadline.count()) {
            late = true;
            loop.quit();
            return;
        }
        std::string status;
        job.get_status(&status);   // read, never shown
        double percent = 0;
        job.get_percent(&percent);
        panel2(QStringLiteral("Saving DSP Settings...") + QString::number(percent));
        if (ui.progress && std::isfinite(percent))
            ui.progress->setValue(static_cast<int>(std::clamp(std::trunc(percent), 0.0, 100.0)));
    });
    timer.start();
    loop.exec();
    timer.stop();
    if (late)
        job.cancel();
    if (ui.progress)
        ui.progress->setValue(100);
    if (ui.form)
        ui.form->setEnabled(true);
    QApplication::restoreOverrideCursor();
    long done = 0;
    // A job that ran past the deadline counts as failed even if it finished after being cancelled.
    const bool ok = !late && job.get_done(&done) >= 0 && done == firmware::kSucceeded;
    panel2(ok ? QStringLiteral("Settings saved...") : QStringLiteral("Saved failed..."));
    if (ui.progress)
        ui.progress->setValue(0);
    return ok;
}
