// HID device access as the Grellan configuration dialog needs it: find
// interfaces by vendor and product, open one, move feature reports, and hear
// about interfaces coming and going. The dialog talks only to these
// interfaces, so it runs against a scripted double in tests.
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Hid {

struct DeviceInfo {
    std::string path;            // as enumeration gives it; never user input
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0;        // device release number (firmware version)
    uint16_t usagePage = 0;      // top-level collection
    uint16_t usage = 0;
};

class IHidTransport {
public:
    virtual ~IHidTransport() = default;

    // Every HID interface present; 0 for vendor or product matches any.
    virtual std::vector<DeviceInfo> enumerate(uint16_t vendorId = 0, uint16_t productId = 0) = 0;
    // Opens one interface; an open one is closed first.
    virtual bool open(const std::string& path) = 0;
    virtual bool isOpen() const = 0;
    // Bytes of the longest feature report of the open interface, counting the
    // report id byte; 0 when unknown or nothing is open.
    virtual int featureReportLength() const = 0;
    // buf[0] holds the report id. Both return the bytes moved (report id byte
    // included) or -1.
    virtual int getFeature(uint8_t* buf, std::size_t len) = 0;
    virtual int setFeature(const uint8_t* buf, std::size_t len) = 0;
    virtual void close() = 0;
};

// Arrival and removal of HID interfaces. Events are delivered only between
// start() and stop(), on the thread that owns the watcher.
class IDeviceWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IDeviceWatcher() override = default;

    virtual bool start() = 0;   // idempotent
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

signals:
    // vendor and product are 0 when they could not be learned.
    void arrived(const QString& path, quint16 vendorId, quint16 productId);
    void removed(const QString& path, quint16 vendorId, quint16 productId);
};

}  // namespace Hid
