// A TessaroRev2 unit as the main program hands it to the plug-in host: a
// listed, active row with its device record (none in demo mode).
#pragma once

#include "PluginHost.h"
#include "app/device/TCNDevice.h"

#include <memory>
#include <string>

namespace tessarotest {

struct Target {
    std::unique_ptr<TCNDevice> device;
    TDeviceConfigTarget target;
    Target(const std::string& ip, bool demo) {
        target.selected = true;
        target.state = 3;
        target.description = QStringLiteral("Quenlor Vida Tessaro 4/2 Rev 2 CobraNet version 2.31.2");
        target.ipAddress = QString::fromStdString(ip);
        if (!demo) {
            device = std::make_unique<TCNDevice>(ip, "001EC2000000");
            target.device = device.get();
        }
    }
};

}  // namespace tessarotest
