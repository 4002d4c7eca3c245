// IDeviceWatcher on a libudev monitor of the "hidraw" subsystem, read through
// a QSocketNotifier on the owner's thread.
#pragma once

#include "platform/hid/hid.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace Hid {

// "0003:0000208D:00000001" (bus:vendor:product, hex) to vendor and product.
std::optional<std::pair<uint16_t, uint16_t>> ParseHidId(const std::string& text);

class UdevWatcher : public IDeviceWatcher {
    Q_OBJECT
public:
    explicit UdevWatcher(QObject* parent = nullptr);
    ~UdevWatcher() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return monitor_ != nullptr; }

    // One event as the monitor reports it. On removal the parent's sysfs
    // entry is already gone, so the ids come from what we saw earlier.
    void deliver(const std::string& action, const std::string& devnode,
                 std::optional<std::pair<uint16_t, uint16_t>> ids);

    std::size_t knownCount() const { return known_.size(); }

private:
    void onReadable();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::map<std::string, std::pair<uint16_t, uint16_t>> known_;
};

}  // namespace Hid
