// One-shot reader of a device's bundle numbers: how many transmitters and
// receivers it has and the bundle each one carries. Used by a device record
// (to learn its counts) and by the main window's Bundles page.
#pragma once

#include "platform/thread/thread.h"

#include <cstdint>
#include <functional>
#include <string>

struct TBundleReadResult {
    int status = 0;                  // of the last request made (0 or an SNMP error)
    int32_t transmitterCount = 0;
    int32_t receiverCount = 0;
    int32_t transmitterBundles[8] = {};
    int32_t receiverBundles[8] = {};
    // The unit answered at least one request (with a value or an error
    // status); false when every request went unanswered.
    bool answered = false;
};

class TMainFormBundleThread : public TThread {
public:
    TMainFormBundleThread(const std::string& ipAddress, bool demo);
    ~TMainFormBundleThread() override;

    // Called on the user-interface thread with a copy of the result, handed
    // over by Synchronize when the read ends; dropped when the read was
    // cancelled meanwhile. Set it before Start().
    void SetOnDone(std::function<void(const TBundleReadResult&)> onDone);

    void Start() { Resume(); }
    // Cancels the read and waits for it; a reader that never ran ends at once.
    void Stop();
    bool IsRunning() const { return Started() && !Finished(); }

    const std::string& IPAddress() const { return ipAddress_; }
    bool Demo() const { return demo_; }
    // The result; complete once the thread has ended (read it from the
    // termination handler or after Stop()).
    const TBundleReadResult& Result() const { return result_; }

    // Per-request time-out and retries of the reader's session.
    static constexpr int kTimeoutMs = 50;
    static constexpr int kRetries = 3;

protected:
    void Execute() override;

private:
    std::string ipAddress_;
    bool demo_;
    TBundleReadResult result_;
    std::function<void(const TBundleReadResult&)> onDone_;
};
