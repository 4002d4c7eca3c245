// The status thread of one device record: polls the device about every 4 s
// with its own session and hands each reading to the record on the
// user-interface thread.
#pragma once

#include "platform/thread/thread.h"

#include <chrono>
#include <cstdint>
#include <string>

class TCNDevice;

class TCNDeviceThread : public TThread {
public:
    // Kinds of pass, chosen from the description of the previous reading.
    enum Kind { kFirst = 0, kCobraNet = 1, kPartnerAmplifier = 2, kPartnerController = 3 };

    // Created suspended; the record resumes it. The record must outlive it.
    TCNDeviceThread(TCNDevice* record, const std::string& address);
    ~TCNDeviceThread() override;

    // Terminates, lifts any pause and waits for the end.
    void Stop();

    const std::string& Address() const { return address_; }

    // Kind of the next pass from a description.
    static int KindFromDescription(const std::string& description);

    // Pauses between passes: after a good reading, after a failed one, and
    // while the device has no address. Tests shorten them.
    static void SetPeriods(std::chrono::milliseconds afterReading,
                           std::chrono::milliseconds afterFailure,
                           std::chrono::milliseconds withoutAddress);
    // The wait for each copy of a request (100 ms). Tests lengthen it, so a
    // request they hold is certainly still out while they look. ResetPeriods
    // restores it.
    static void SetRequestTimeout(std::chrono::milliseconds perCopy);
    static void ResetPeriods();
    // Folder of "WDX[DSP].xml"; empty means the program's own folder.
    static void SetDescriptionFolder(const std::string& folder);

protected:
    void Execute() override;

private:
    bool ReadDSPOids();

    TCNDevice* record_;
    std::string address_;
    std::string dspOids_[9];        // "user_int_1" .. "user_int_9"; empty until read
    bool dspWarningShown_ = false;  // the missing-file warning comes once per thread
    // The last readable values: an odd answer of one object keeps these.
    int32_t errorCode_ = 0;
    int32_t errorCount_ = 0;
    bool fault_ = false;
};
