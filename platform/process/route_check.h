// The checks of a host-route request, shared by the program and the route
// helper that runs as root: no Qt, nothing but the C++ library.
#pragma once

#include <optional>
#include <string>

namespace Process {

// The network behind a partner controller.
inline constexpr const char* kRouteDestination = "10.10.0.0/16";

// A dotted IPv4 address of a host that can act as a gateway: four decimal
// parts, no leading zeros, not 0.x.x.x, not multicast or reserved, not the
// limited broadcast.
bool IsUsableGatewayText(const std::string& address);

struct RouteRequest {
    std::string verb;     // "add" or "del"
    std::string gateway;  // checked with IsUsableGatewayText
};

// The route helper's whole command line (argv[1..]): exactly "add"|"del",
// the fixed destination and a usable gateway. Anything else: nullopt and the
// reason in *why.
std::optional<RouteRequest> ParseRouteHelperArguments(int argc, const char* const* argv, std::string* why);

// The "ip" program from the system folders (never from PATH); empty when none.
std::string SystemIpProgram();

}  // namespace Process
