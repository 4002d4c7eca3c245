/*
 * Watches hidraw nodes through a libudev monitor whose socket a QSocketNotifier reads on the
 * owner's thread, and parses HID_ID properties into vendor and product ids. start scans the nodes
 * already present into known_, a map from device node to ids. Each add event updates that map, and
 * each remove event takes its ids from it, since they can no longer be read once the device is
 * gone. stop releases the notifier, the monitor and the udev context in that order.
 */
#include "udev_watcher.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace Hid {

namespace {

bool parseHex(const std::string& s, unsigned long max, unsigned long& out) {
    // Allows at most eight hex digits with no sign, blanks or 0x prefix, so strtoul cannot
    // overflow and only the max check can refuse a parsed value.
    if (s.empty() || s.size() > 8) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    out = std::strtoul(s.c_str(), nullptr, 16);
    return out <= max;
}

std::optional<std::pair<uint16_t, uint16_t>> idsOf(udev_device* dev) {
    udev_device* parent = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
    if (!parent) return std::nullopt;
    const char* id = udev_device_get_property_value(parent, "HID_ID");
    return id ? ParseHidId(id) : std::nullopt;
}

}  // namespace

std::optional<std::pair<uint16_t, uint16_t>> ParseHidId(const std::string& text) {
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    // Requires exactly two colons: "0003:00001234:00005678" gives vendor 0x1234 and product
    // 0x5678, while a fourth field or a vendor of 0x12345 gives nullopt.
    if (second == std::string::npos || text.find(':', second + 1) != std::string::npos) return std::nullopt;
    unsigned long bus = 0, vendor = 0, product = 0;
    if (!parseHex(text.substr(0, first), 0xFFFF, bus) ||
        !parseHex(text.substr(first + 1, second - first - 1), 0xFFFF, vendor) ||
        !parseHex(text.substr(second + 1), 0xFFFF, product))
        return std::nullopt;
    return std::make_pair(uint16_t(vendor), uint16_t(product));
}

UdevWatcher::UdevWatcher(QObject* parent) : IDeviceWatcher(parent) {}

UdevWatcher::~UdevWatcher() { stop(); }

bool UdevWatcher::start() {
    if (monitor_) return true;
    udev_ = udev_new();
    if (!udev_) return false;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        // stop frees whatever was already created, leaving isRunning false.
        stop();
        return false;
    }
    // What is present now, so that a later removal can still be named.
    known_.clear();
    // The scan runs after receiving is enabled, so a node that appears meanwhile is still reported
    // by the monitor.
    if (udev_enumerate* en = udev_enumerate_new(udev_)) {
        udev_enumerate_add_match_subsystem(en, "hidraw");
        udev_enumerate_scan_devices(en);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
            udev_device* dev = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
            if (!dev) continue;
            const char* node = udev_device_get_devnode(dev);
            const auto ids = idsOf(dev);
            if (node && ids) known_[node] = *ids;
            udev_device_unref(dev);
        }
        udev_enumerate_unref(en);
    }
    notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UdevWatcher::onReadable);
    return true;
}

void UdevWatcher::stop() {
    // The notifier goes first so it never watches the monitor's descriptor after the monitor is
    // freed.
    delete notifier_;
    notifier_ = nullptr;
    if (monitor_) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    if (udev_) udev_unref(udev_);
    udev_ = nullptr;
}

void UdevWatcher::onReadable() {
    if (!monitor_) return;
    // The socket is non-blocking: drain what is queued.
    while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(dev);
        const char* node = udev_device_get_devnode(dev);
        if (action && node) {
            const bool add = std::strcmp(action, "add") == 0;
            // Ids are read only for add events; on removal, deliver takes them from known_.
            deliver(action, node, add ? idsOf(dev) : std::nullopt);
        }
        udev_device_unref(dev);
        if (!monitor_) break;  // a handler stopped us
    }
}

void UdevWatcher::deliver(const std::string& action, const std::string& devnode,
                          std::optional<std::pair<uint16_t, uint16_t>> ids) {
    const QString path = QString::fromStdString(devnode);
    // Actions other than add and remove, such as change, emit nothing.
    if (action == "add") {
        if (ids) known_[devnode] = *ids;
        else known_.erase(devnode);
        emit arrived(path, ids ? ids->first : 0, ids ? ids->second : 0);
    } else if (action == "remove") {
        const auto it = known_.find(devnode);
        std::pair<uint16_t, uint16_t> seen{0, 0};
        if (it != known_.end()) {
            seen = it->second;
            known_.erase(it);
        }
        emit removed(path, seen.first, seen.second);
    }
}

}  // namespace Hid
