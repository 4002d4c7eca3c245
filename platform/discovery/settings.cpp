#include "discovery.h"

#include "registry.h"

namespace discovery {

namespace {
uint16_t portSetting(const halvane::registry::Key& key, const char* name, uint16_t fallback)
{
    const auto r = key.readInteger(QString::fromLatin1(name), fallback);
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
    const halvane::registry::Key key;
    if (key.isValid()) {
        c.bootpServerPort = portSetting(key, "BootpServerPort", c.bootpServerPort);
        c.bootpClientPort = portSetting(key, "BootpClientPort", c.bootpClientPort);
    }
    return c;
}

}  // namespace discovery
