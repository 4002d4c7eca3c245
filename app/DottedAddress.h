// Dotted IPv4 address texts as the user and the discovery component give them.
#pragma once

#include <cstdint>
#include <string>

namespace halvane {

// Four decimal parts 0-255 joined by "." (nothing else, no blanks, no empty
// parts). With `strict`, the first and the last part must not be 0 (host
// addresses; masks are parsed without it). The first part is the top byte.
// An invalid text gives 0.
uint32_t ParseDottedAddress(const std::string& text, bool strict);

// The same rule, telling an invalid text apart from 0.0.0.0.
bool IsDottedAddress(const std::string& text, bool strict);

}  // namespace halvane
