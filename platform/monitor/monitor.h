// The Grellan monitor: copies what a capture device records to a playback
// device on a thread of its own until stopped. Devices are named by their
// numbers in the audio layer's enumeration, as the monitor dialog lists them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace Audio {
enum class Direction;
}

// Results of Start and Stop.
enum : long {
    GN_OK = 0,
    GN_E_BADDEVICE = -1,   // a number of -1 or outside the device list
    GN_E_DEVICELIST = -2,  // the device list could not be read
    GN_E_OPEN = -3,        // a device could not be opened or set up
    GN_E_CHANGED = -4,     // a number names another device than the one listed
    GN_E_THREAD = -5,      // the system refused the copy thread
};

class GN_MonitorInterface {
public:
    virtual ~GN_MonitorInterface() = default;
    virtual long Stop() = 0;
    virtual long Start(long waveInDevice, long waveOutDevice) = 0;
    // Start with the devices as a list showed them: `inPcm` and `outPcm` are
    // the names the numbers had there. Devices come and go (a USB sound
    // device, the Grellan itself), and the numbers with them: when a number
    // names another device now, nothing starts (GN_E_CHANGED). An empty name
    // is not checked.
    virtual long StartListed(long waveInDevice, long waveOutDevice, const std::string& inPcm,
                             const std::string& outPcm) = 0;
    // Why the last Start did not start, or why the copy ended; empty when
    // it runs.
    virtual std::string LastError() const = 0;
};

class GN_Monitor : public GN_MonitorInterface {
public:
    // What we copy: 16-bit little-endian, 48 kHz, stereo, in periods of 10 ms.
    static constexpr unsigned kRate = 48000;
    static constexpr unsigned kChannels = 2;
    static constexpr unsigned kPeriodFrames = 480;

    GN_Monitor() = default;
    ~GN_Monitor() override;
    GN_Monitor(const GN_Monitor&) = delete;
    GN_Monitor& operator=(const GN_Monitor&) = delete;

    // Opens both devices, then copies on a thread. Start while running
    // restarts with the new devices. Returns GN_OK or an error; on an error
    // nothing runs.
    long Start(long waveInDevice, long waveOutDevice) override;
    long StartListed(long waveInDevice, long waveOutDevice, const std::string& inPcm,
                     const std::string& outPcm) override;
    // Stops the copy and closes both devices; harmless when nothing runs.
    long Stop() override;

    bool IsRunning() const { return running_.load(); }
    uint64_t FramesCopied() const { return frames_.load(); }
    std::string LastError() const override;

private:
    long start(long waveInDevice, long waveOutDevice, const std::string& inPcm, const std::string& outPcm);
    void run(void* capture, void* playback);
    void setError(const std::string& text);

    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> frames_{0};
    mutable std::mutex errorLock_;
    std::string lastError_;
};
