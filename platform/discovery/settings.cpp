/*
 * Builds the discovery Config from the settings layer: SNMP community and port from
 * readSnmpSettings, the BOOTP helper path beside the executable when a Qt application object
 * exists, and the two BOOTP ports from the settings key when it opens.
 */
#include "discovery.h"

#include "registry.h"

#include <QCoreApplication>

namespace discovery {

namespace {
uint16_t portSetting(const halvane::registry::Key& key, const char* name, uint16_t fallback)
{
    const auto r = key.readInteger(QString::fromLatin1(name), fallback);
    // A failed read or an out-of-range value keeps the default, so 0 or 70000 leaves 67 for the
    // server port.
    if (!r.ok || r.value < 1 || r.value > 65535)
        return fallback;
    return uint16_t(r.value);
}
}  // namespace

Config configFromSettings()
{
    Config c;
    const auto snmp = halvane::registry::readSnmpSettings();
    c.community = snmp.community;
    c.snmpPort = snmp.port;
    if (QCoreApplication::instance())
        c.bootpHelper = (QCoreApplication::applicationDirPath() + "/halvane-bootp-helper").toStdString();
    const halvane::registry::Key key;
    if (key.isValid()) {
        c.bootpServerPort = portSetting(key, "BootpServerPort", c.bootpServerPort);
        c.bootpClientPort = portSetting(key, "BootpClientPort", c.bootpClientPort);
    }
    return c;
}

}  // namespace discovery
