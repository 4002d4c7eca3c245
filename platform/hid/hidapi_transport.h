// IHidTransport on hidapi's hidraw backend. The feature-report length comes
// from the descriptor in sysfs (hidapi 0.13 cannot tell it).
#pragma once

#include "platform/hid/hid.h"

struct hid_device_;

namespace Hid {

class HidapiTransport : public IHidTransport {
public:
    // sysRoot: where sysfs is mounted; tests point it at a fixture tree.
    explicit HidapiTransport(std::string sysRoot = "/sys");
    ~HidapiTransport() override;
    HidapiTransport(const HidapiTransport&) = delete;
    HidapiTransport& operator=(const HidapiTransport&) = delete;

    std::vector<DeviceInfo> enumerate(uint16_t vendorId = 0, uint16_t productId = 0) override;
    bool open(const std::string& path) override;
    bool isOpen() const override { return device_ != nullptr; }
    int featureReportLength() const override { return device_ ? featureLength_ : 0; }
    int getFeature(uint8_t* buf, std::size_t len) override;
    int setFeature(const uint8_t* buf, std::size_t len) override;
    void close() override;

    // Why the last open left the length unknown (empty when it is known).
    const std::string& lengthError() const { return lengthError_; }

private:
    std::string sysRoot_;
    hid_device_* device_ = nullptr;
    int featureLength_ = 0;
    std::string lengthError_;
};

}  // namespace Hid
