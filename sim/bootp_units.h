// Units without an address: each asks for one by BOOTP (from the client port
// to the server port on a broadcast address) until it is answered, then
// becomes an ordinary unit of the agent at the address it was given, keeping
// its own MAC address. The BOOTP side is written here on its own, apart from
// the program's discovery code.
#pragma once

#include "cnsim.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cnsim {

struct BootpOptions {
    uint16_t serverPort = 67;
    uint16_t clientPort = 68;                 // 0 takes a free port; clientPort() tells which
    std::string broadcast = "127.255.255.255";
    std::chrono::milliseconds period{500};    // between two requests of a unit still waiting
};

class BootpUnits {
public:
    explicit BootpUnits(Agent& agent, BootpOptions o = {});
    ~BootpUnits();  // stops asking
    BootpUnits(const BootpUnits&) = delete;
    BootpUnits& operator=(const BootpUnits&) = delete;

    // MAC as 12 hex digits (":" or "-" between pairs allowed). Throws
    // std::invalid_argument for an unknown model or a bad MAC.
    void add(const std::string& model, const std::string& mac);

    void start();  // binds the client port; throws std::runtime_error when it cannot
    void stop();
    uint16_t clientPort() const;

    // The address a unit took, once it has one.
    std::optional<std::string> addressOf(const std::string& mac) const;
    bool waitForAddress(const std::string& mac, std::chrono::milliseconds timeout) const;
    uint64_t requestsSent() const;

    // Parses a MAC text as add() does.
    static std::optional<std::array<uint8_t, 6>> parseMac(const std::string& text);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace cnsim
