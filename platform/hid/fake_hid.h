// Scripted stand-ins for the HID layer: devices, codes, lengths and failures
// set by the test, every transfer recorded.
#pragma once

#include "platform/hid/hid.h"

#include <deque>
#include <map>

namespace Hid {

class FakeHidTransport : public IHidTransport {
public:
    struct Device {
        DeviceInfo info;
        int featureLength = 65;     // counting the report id byte
        bool openFails = false;
        uint8_t code = 0;           // what a get returns in byte 1
        int getResult = -2;         // -2: the full length; else this result
        int setResult = -2;
    };
    struct Transfer {
        bool set = false;
        std::string path;
        std::vector<uint8_t> bytes;   // the bytes handed over (len of them)
    };

    Device& add(DeviceInfo info);
    void remove(const std::string& path);
    Device* find(const std::string& path);

    std::vector<DeviceInfo> enumerate(uint16_t vendorId = 0, uint16_t productId = 0) override;
    bool open(const std::string& path) override;
    bool isOpen() const override { return !openPath_.empty(); }
    int featureReportLength() const override;
    int getFeature(uint8_t* buf, std::size_t len) override;
    int setFeature(const uint8_t* buf, std::size_t len) override;
    void close() override;

    const std::string& openPath() const { return openPath_; }
    std::vector<Transfer> transfers;
    int opens = 0;
    int closes = 0;
    int enumerations = 0;

private:
    std::deque<Device> devices_;
    std::string openPath_;
};

class FakeDeviceWatcher : public IDeviceWatcher {
    Q_OBJECT
public:
    using IDeviceWatcher::IDeviceWatcher;
    bool start() override { running_ = true; ++starts; return true; }
    void stop() override { running_ = false; }
    bool isRunning() const override { return running_; }

    // Delivered only while running, like the real monitor.
    void emitArrived(const QString& path, quint16 vid, quint16 pid) {
        if (running_) emit arrived(path, vid, pid);
    }
    void emitRemoved(const QString& path, quint16 vid, quint16 pid) {
        if (running_) emit removed(path, vid, pid);
    }
    int starts = 0;

private:
    bool running_ = false;
};

}  // namespace Hid
