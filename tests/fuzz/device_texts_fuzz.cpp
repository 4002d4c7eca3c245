// Texts a unit reports that the main program takes apart: the description
// (vendor and model, which may name a device program), MAC texts and dotted
// addresses (as discovery and the route helper read them).
#include "DeviceModel.h"
#include "DottedAddress.h"
#include "platform/process/process.h"
#include "wire.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const QString q = QString::fromUtf8(text.data(), qsizetype(text.size()));

    if (const auto model = DeviceConfig::ModelFromDescription(q)) {
        DeviceConfig::IsUserDspModel(*model);
        // Whatever a unit calls itself, the program name stays a plain file name.
        const QString program = DeviceConfig::DeviceProgramName(*model);
        if (!program.isEmpty() && program.startsWith('.')) __builtin_trap();
        for (QChar c : program)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && !QStringLiteral("_.+-").contains(c)) __builtin_trap();
    }

    const bool dotted = DeviceConfig::IsDottedIPv4(q);
    for (bool strict : {false, true}) {
        const uint32_t a = halvane::ParseDottedAddress(text, strict);
        if (a != 0 && !halvane::IsDottedAddress(text, strict)) __builtin_trap();
        // What discovery accepts it writes back as an address it reads the same.
        if (const auto w = discovery::wire::parseDotted(text, strict))
            if (discovery::wire::parseDotted(discovery::wire::formatDotted(*w), strict) != w) __builtin_trap();
    }
    if (const auto args = Process::RouteArguments(Process::RouteAction::Add, q))
        if (!dotted) __builtin_trap();   // only a checked address reaches the command
    Process::IsUsableGatewayAddress(q);

    if (const auto mac = discovery::wire::normaliseMac(text))
        if (mac->size() != 12) __builtin_trap();
    return 0;
}
