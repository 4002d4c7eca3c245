#include "StoreAsDefault.h"

#include "platform/discovery/hrcheck.h"
#include "platform/firmware/firmware.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <set>

TStoreAsDefault::TStoreAsDefault(Start start)
    : deployer_(std::make_unique<firmware::Deployer>()), start_(std::move(start)) {
    if (!start_)
        start_ = [d = deployer_.get()](const std::string& address, Job* out) {
            auto job = std::make_shared<firmware::Job>();
            const int hr = d->save_dsp_args(address, job.get());
            if (job->valid())
                *out = {[job](long* v) { return job->get_done(v); }, [job](double* v) { return job->get_percent(v); },
                        [job](std::string* v) { return job->get_status(v); }, [job] { return job->cancel(); }};
            return hr;
        };
}

TStoreAsDefault::~TStoreAsDefault() = default;

bool TStoreAsDefault::Run(const std::string& address, const Ui& ui, std::chrono::milliseconds deadline) {
    auto panel2 = [&ui](const QString& t) {
        if (ui.panel2)
            ui.panel2(t);
    };
    // A failing call is shown once per store, so that a job whose calls keep
    // failing does not raise a box every 50 ms. False: the user chose to end.
    std::set<QString> reported;
    bool ended = false;
    auto passed = [&](int hr, const char* call) {
        if (hr >= 0)
            return true;
        const QString name = QString::fromLatin1(call);
        // A box owned by the disabled form would be disabled with it.
        QWidget* owner = ui.form && ui.form->isEnabled() ? ui.form : nullptr;
        if (reported.insert(name).second && discovery::HrCheck(hr, name, owner) == discovery::HrAnswer::Terminate)
            ended = true;
        return false;
    };
    if (ui.progress)
        ui.progress->setValue(0);
    Job job;
    passed(start_(address, &job), "Deployer.save_dsp_args");
    // Without a job there is nothing to follow, and no job is asked that the
    // call did not give back.
    if (ended || !job.valid()) {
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
        // A box shown below runs its own loop: no tick may come in meanwhile.
        timer.stop();
        long done = firmware::kFailed;
        if (!passed(job.get_done(&done), "Job.get_done") || done != firmware::kRunning || ended) {
            loop.quit();
            return;
        }
        if (elapsed.elapsed() > deadline.count()) {
            late = true;
            loop.quit();
            return;
        }
        std::string status;
        passed(job.get_status(&status), "Job.get_status");   // read, never shown
        double percent = 0;
        const bool havePercent = passed(job.get_percent(&percent), "Job.get_percent");
        if (ended) {
            loop.quit();
            return;
        }
        if (havePercent) {
            panel2(QStringLiteral("Saving DSP Settings...") + QString::number(percent));
            if (ui.progress && std::isfinite(percent))
                ui.progress->setValue(static_cast<int>(std::clamp(std::trunc(percent), 0.0, 100.0)));
        }
        timer.start();
    });
    timer.start();
    loop.exec();
    timer.stop();
    // Past the deadline or ended by the user: the job is abandoned.
    if (late || ended)
        passed(job.cancel(), "Job.cancel");
    if (ui.progress)
        ui.progress->setValue(100);
    if (ui.form)
        ui.form->setEnabled(true);
    QApplication::restoreOverrideCursor();
    long done = firmware::kFailed;
    const bool ok = !late && !ended && passed(job.get_done(&done), "Job.get_done") && done == firmware::kSucceeded;
    panel2(ok ? QStringLiteral("Settings saved...") : QStringLiteral("Saved failed..."));
    if (ui.progress)
        ui.progress->setValue(0);
    return ok;
}
