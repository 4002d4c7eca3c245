// The defaults of the SNMP settings, in one place for every layer that
// carries them (no Qt here, so the plain layers can use it too).
#pragma once

#include <cstdint>

namespace halvane::registry {

inline constexpr char kDefaultSnmpCommunity[] = "quombex";
inline constexpr uint16_t kDefaultSnmpPort = 161;

}  // namespace halvane::registry
