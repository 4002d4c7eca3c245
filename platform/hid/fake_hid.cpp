/*
 * Acts as an HID transport over a list of scripted devices that the test adds, finds and removes
 * by path. open records only the chosen path, and each transfer looks the device up again by that
 * path. Every transfer is logged with the bytes handed in, whether it succeeds or not.
 */
#include "fake_hid.h"

#include <algorithm>

namespace Hid {

FakeHidTransport::Device& FakeHidTransport::add(DeviceInfo info) {
    devices_.push_back(Device{});
    devices_.back().info = std::move(info);
    return devices_.back();
}

void FakeHidTransport::remove(const std::string& path) {
    // Removing the open device leaves openPath_ set, so isOpen stays true while its transfers
    // return -1.
    std::erase_if(devices_, [&](const Device& d) { return d.info.path == path; });
}

FakeHidTransport::Device* FakeHidTransport::find(const std::string& path) {
    for (Device& d : devices_)
        if (d.info.path == path) return &d;
    return nullptr;
}

std::vector<DeviceInfo> FakeHidTransport::enumerate(uint16_t vendorId, uint16_t productId) {
    ++enumerations;
    std::vector<DeviceInfo> out;
    for (const Device& d : devices_)
        if ((!vendorId || d.info.vendorId == vendorId) && (!productId || d.info.productId == productId))
            out.push_back(d.info);
    return out;
}

bool FakeHidTransport::open(const std::string& path) {
    // Closing first counts as a close only when something was open.
    close();
    Device* d = find(path);
    if (!d || d->openFails) return false;
    ++opens;
    openPath_ = path;
    return true;
}

int FakeHidTransport::featureReportLength() const {
    for (const Device& d : devices_)
        if (d.info.path == openPath_) return d.featureLength;
    return 0;
}

int FakeHidTransport::getFeature(uint8_t* buf, std::size_t len) {
    Device* d = isOpen() ? find(openPath_) : nullptr;
    // Logged before the device check, so a transfer to a vanished device still shows up.
    transfers.push_back({false, openPath_, std::vector<uint8_t>(buf, buf + len)});
    if (!d) return -1;  // unplugged under us
    if (d->getResult != -2) return d->getResult;
    // A default get zeroes everything after the report id and puts the device's code in byte 1;
    // setFeature stores byte 1 as that code, so a get after a set reads it back.
    std::fill(buf + 1, buf + len, 0);
    if (len > 1) buf[1] = d->code;
    return int(len);
}

int FakeHidTransport::setFeature(const uint8_t* buf, std::size_t len) {
    Device* d = isOpen() ? find(openPath_) : nullptr;
    transfers.push_back({true, openPath_, std::vector<uint8_t>(buf, buf + len)});
    if (!d) return -1;
    if (d->setResult != -2) return d->setResult;
    if (len > 1) d->code = buf[1];
    return int(len);
}

void FakeHidTransport::close() {
    if (!openPath_.empty()) ++closes;
    openPath_.clear();
}

}  // namespace Hid
