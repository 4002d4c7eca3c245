/*
 * Polls one firmware job on a worker thread and asks the dialog to refresh its progress after each
 * check. The first failed poll's status is kept and handed to the dialog through the termination
 * handler.
 */
#include "Firmwareupdatethread.h"

#include "Progressform.h"

FirmwareUpdateThread::FirmwareUpdateThread(TfrmProgressForm* form, firmware::Job job)
    : form_(form), job_(std::move(job))
{
    SetName("fw-poll");
    SetFreeOnTerminate(true);
    SetOnTerminate(form, [this] {
        // Runs on the user-interface thread just before this object goes.
        if (form_)
            form_->ThreadTerminated(failedHr_.load());
    });
    Resume();
}

FirmwareUpdateThread::~FirmwareUpdateThread()
{
    Terminate();
}

void FirmwareUpdateThread::Execute()
{
    // A guarded copy: if the dialog is destroyed meanwhile, the hand-overs do nothing.
    QPointer<TfrmProgressForm> form = form_;
    auto update = [form] {
        if (form)
            form->UpdateProgress();
    };
    while (!Terminated()) {
        long done = 0;
        const int hr = job_.get_done(&done);
        if (hr < 0) {
            // The dialog shows the failure on its own thread.
            failedHr_ = hr;
            return;
        }
        if (done != firmware::kRunning)
            break;
        Synchronize(update);
        // When SleepFor returns false, polling ends at once without a final refresh.
        if (!SleepFor(kPollPeriod))
            return;
    }
    // One last refresh after the job leaves the running state, so the final status and percent are
    // shown.
    Synchronize(update);
}
