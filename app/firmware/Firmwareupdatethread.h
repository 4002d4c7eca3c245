// Polls one firmware job every 50 ms and hands the progress to its dialog.
#pragma once

#include "firmware.h"
#include "platform/thread/thread.h"

#include <QPointer>

class TfrmProgressForm;

class FirmwareUpdateThread : public TThread {
public:
    // Runs at once and frees itself when it ends; the dialog's termination
    // handler runs then.
    FirmwareUpdateThread(TfrmProgressForm* form, firmware::Job job);
    ~FirmwareUpdateThread() override;

    static constexpr std::chrono::milliseconds kPollPeriod{50};

protected:
    void Execute() override;

private:
    QPointer<TfrmProgressForm> form_;
    firmware::Job job_;
    std::atomic<int> failedHr_{0};
};
