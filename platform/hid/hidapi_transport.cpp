/*
 * Wraps hidapi with one process-wide hid_init and one open device at a time. Enumeration results
 * are copied into DeviceInfo records. The feature-report length is read from the sysfs descriptor
 * when a device opens, and transfers pass straight to hidapi once the handle and buffer are
 * checked.
 */
#include "hidapi_transport.h"

#include "report_descriptor.h"

#include <hidapi.h>

#include <mutex>

namespace Hid {

namespace {

bool hidapiReady() {
    static std::once_flag once;
    static bool ok = false;
    // call_once runs hid_init a single time even across threads; a failure is remembered, and
    // later calls return false without retrying.
    std::call_once(once, [] { ok = hid_init() == 0; });
    return ok;
}

}  // namespace

HidapiTransport::HidapiTransport(std::string sysRoot) : sysRoot_(std::move(sysRoot)) {}

HidapiTransport::~HidapiTransport() { close(); }

std::vector<DeviceInfo> HidapiTransport::enumerate(uint16_t vendorId, uint16_t productId) {
    std::vector<DeviceInfo> out;
    if (!hidapiReady()) return out;
    hid_device_info* list = hid_enumerate(vendorId, productId);
    for (const hid_device_info* d = list; d; d = d->next) {
        DeviceInfo info;
        info.path = d->path ? d->path : "";
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.release = d->release_number;
        info.usagePage = d->usage_page;
        info.usage = d->usage;
        // Entries without a path cannot be opened, so they are dropped.
        if (!info.path.empty()) out.push_back(std::move(info));
    }
    hid_free_enumeration(list);
    return out;
}

bool HidapiTransport::open(const std::string& path) {
    close();
    if (!hidapiReady()) return false;
    device_ = hid_open_path(path.c_str());
    if (!device_) return false;
    lengthError_.clear();
    // A length that cannot be read leaves 0 and a reason in lengthError_, but the device still
    // counts as open.
    featureLength_ = FeatureReportLengthFromSysfs(path, sysRoot_, &lengthError_);
    return true;
}

int HidapiTransport::getFeature(uint8_t* buf, std::size_t len) {
    if (!device_ || !buf || len == 0) return -1;
    return hid_get_feature_report(device_, buf, len);
}

int HidapiTransport::setFeature(const uint8_t* buf, std::size_t len) {
    if (!device_ || !buf || len == 0) return -1;
    return hid_send_feature_report(device_, buf, len);
}

void HidapiTransport::close() {
    if (device_) hid_close(device_);
    device_ = nullptr;
    featureLength_ = 0;
}

}  // namespace Hid
