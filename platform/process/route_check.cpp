/*
 * Checks a host-route request with the plain C++ library alone, so that the program and the root
 * route helper apply the same rules, and finds the system's ip program in fixed folders.
 */
#include "platform/process/route_check.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>

namespace Process {

bool IsUsableGatewayText(const std::string& address) {
    if (address.empty() || address.size() > 15 || address.find('\0') != std::string::npos)
        return false;
    // inet_pton takes exactly four decimal parts and no leading zeros.
    in_addr in{};
    if (inet_pton(AF_INET, address.c_str(), &in) != 1)
        return false;
    const uint32_t first = ntohl(in.s_addr) >> 24;
    return first != 0 && first < 224;  // "this network", multicast, reserved, broadcast
}

std::optional<RouteRequest> ParseRouteHelperArguments(int argc, const char* const* argv, std::string* why) {
    auto refuse = [why](const char* reason) -> std::optional<RouteRequest> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // Four: argv[0] plus the three words.
    if (argc != 4 || !argv || !argv[1] || !argv[2] || !argv[3])
        return refuse("expected: add|del 10.10.0.0/16 ADDRESS");
    const std::string verb = argv[1];
    if (verb != "add" && verb != "del")
        return refuse("the action must be add or del");
    if (std::strcmp(argv[2], kRouteDestination) != 0)
        return refuse("the destination must be 10.10.0.0/16");
    if (!IsUsableGatewayText(argv[3]))
        return refuse("the gateway must be a dotted unicast IPv4 address");
    return RouteRequest{verb, argv[3]};
}

std::string SystemIpProgram() {
    // The first executable in this fixed order wins.
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(p, X_OK) == 0)
            return p;
    return {};
}

}  // namespace Process
