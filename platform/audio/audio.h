// Capture and playback devices of the machine, numbered in the order of our
// enumeration, as the monitor dialog lists them and the monitor opens them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Audio {

enum class Direction { Capture, Playback };

struct DeviceCaps {
    std::string name;          // what ALSA opens ("hw:CARD=x,DEV=0", "default", ...)
    std::string description;   // the product name shown to the user, one line
};

// The device list itself could not be read.
class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IDeviceEnumerator {
public:
    virtual ~IDeviceEnumerator() = default;
    // Number of devices in `direction`; throws AudioError when the list
    // cannot be read. Refreshes what Query answers from.
    virtual int Count(Direction direction) = 0;
    // Capabilities of device `number`, or nothing when the query fails.
    virtual std::optional<DeviceCaps> Query(Direction direction, int number) = 0;
};

// Every PCM that ALSA's name hints offer for `direction`, in ALSA's order;
// the index is the device number. Throws AudioError.
std::vector<DeviceCaps> AlsaPcmList(Direction direction);

// Whether the PCM can be opened in `direction`; a device that exists but is
// busy (the monitor may hold it) counts as usable.
bool AlsaPcmUsable(const std::string& name, Direction direction, std::string* error = nullptr);

class AlsaDeviceEnumerator : public IDeviceEnumerator {
public:
    int Count(Direction direction) override;
    // Fails for a number out of range and for a device that cannot be opened.
    std::optional<DeviceCaps> Query(Direction direction, int number) override;

private:
    std::vector<DeviceCaps> capture_;
    std::vector<DeviceCaps> playback_;
};

}  // namespace Audio
