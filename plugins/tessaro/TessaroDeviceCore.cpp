/*
 * Owns one SNMP manager session to a unit and runs its requests. Resolve fills caller-owned
 * identifier strings from the DSP description file. Get and Set then send whole lists of those
 * identifiers in one request each, and RequestOne sends a single GET or SET. Once fail has run,
 * abandoned_ stays set and every request returns before sending. In demo mode no session exists,
 * so requests return the same way.
 */
#include "TessaroDeviceCore.h"

#include "platform/dspxml/dspconductorxml.h"

TTessaroDeviceCore::TTessaroDeviceCore(Options options)
    : address_(std::move(options.address)), demo_(options.demo), folder_(std::move(options.folder)),
      fatal_(std::move(options.fatal)) {}

// The session is released only if OpenSession made one; a demo object has none.
TTessaroDeviceCore::~TTessaroDeviceCore() {
    if (session_)
        snmp_.DestroySnmpManager(session_);
}

void TTessaroDeviceCore::fail(const QString& text) {
    // After a fatal report nothing goes to the unit any more.
    abandoned_ = true;
    if (fatal_)
        fatal_(text);
}

void TTessaroDeviceCore::OpenSession(const QString& sessionText) {
    if (demo_)
        return;   // on Linux 0.0.0.0 reaches the local host: a demo never opens one
    session_ = snmp_.CreateSnmpManager(nullptr, address_, kTimeoutMs, kRetries);
    if (!session_)
        fail(sessionText);
}

// Lookups are filled in order and stop at the first missing parameter, leaving later fields as
// they were. If the file itself does not load, the message names no block.
bool TTessaroDeviceCore::Resolve(const std::string& file, const std::vector<Lookup>& order) {
    // The user-interface thread builds us; the unit's blocking requests are
    // run at a lower priority for as long as the object lives.
    lowered_ = std::make_unique<ScopedThreadPriorityLowering>(2);
    TDspConductorXml xml;
    const std::string path = folder_.toStdString() + "/" + file;
    std::string failedBlock;
    bool ok = xml.LoadDeliverableXMLFile(path) != 0;
    if (ok) {
        for (const Lookup& l : order) {
            std::string oid = xml.FindDeviceParameterOID(l.block, l.param);
            if (oid.empty()) {
                failedBlock = l.block;
                ok = false;
                break;
            }
            *l.dest = std::move(oid);
        }
    }
    if (!ok)
        fail(QStringLiteral("Error, cannot read DSP configuration for: \n") + QString::fromStdString(failedBlock) +
             QStringLiteral("\nExiting..."));
    return ok;
}

// Every identifier is checked before the session, so a batch with one unresolved entry sends
// nothing and returns kNoIdentifier.
int TTessaroDeviceCore::Get(const std::vector<const std::string*>& oids, int32_t* out) {
    for (const std::string* o : oids)
        if (!o || o->empty())
            return kNoIdentifier;
    if (abandoned_ || !session_)
        return kNotConnected;
    SnmpVarBindList list;
    if (!snmp_.CreateList(list, static_cast<unsigned>(oids.size())))
        return SNMP_MGMTAPI_INVALID_LIST;
    for (unsigned i = 0; i < oids.size(); ++i)
        if (!snmp_.AddOidToList(list, *oids[i], i))
            return SNMP_MGMTAPI_INVALID_LIST;
    const int r = snmp_.GetList(session_, list);
    if (r != 0) {
        snmp_.DestroyList(list);
        return r;
    }
    // A unit that answers another type than a number answers garbage: the
    // caller's array stays as it was.
    std::vector<int32_t> words(oids.size());
    // Counters and gauges are cast to signed, so 0xFFFFFFFF arrives as -1. Words are gathered in a
    // local vector so that a bad type leaves OUT untouched.
    for (unsigned i = 0; i < oids.size(); ++i) {
        const AsnAny& v = list.list[i].value;
        if (v.asnType == ASN_INTEGER)
            words[i] = v.asnValue.number;
        else if (v.asnType == ASN_COUNTER32 || v.asnType == ASN_GAUGE32)
            words[i] = static_cast<int32_t>(v.asnValue.unsigned32);
        else {
            snmp_.DestroyList(list);
            return SNMP_ERRORSTATUS_GENERR;
        }
    }
    snmp_.DestroyList(list);
    std::copy(words.begin(), words.end(), out);
    return 0;
}

int TTessaroDeviceCore::Set(const std::vector<Item>& items) {
    // All items are checked before anything is sent, so a list is either sent whole or not sent at
    // all.
    for (const Item& it : items) {
        if (!it.first || it.first->empty())
            return kNoIdentifier;
        if (!it.second)
            return kRefusedWord;
    }
    if (abandoned_ || !session_)
        return kNotConnected;
    SnmpVarBindList list;
    if (!snmp_.CreateList(list, static_cast<unsigned>(items.size())))
        return SNMP_MGMTAPI_INVALID_LIST;
    for (unsigned i = 0; i < items.size(); ++i) {
        if (!snmp_.AddOidToList(list, *items[i].first, i))
            return SNMP_MGMTAPI_INVALID_LIST;
        // Every value goes as ASN_INTEGER, whatever type the object has.
        list.list[i].value.asnType = ASN_INTEGER;
        list.list[i].value.asnValue.number = *items[i].second;
    }
    const int r = snmp_.SetList(session_, list);
    snmp_.DestroyList(list);
    return r;
}

int TTessaroDeviceCore::RequestOne(BYTE pdu, const std::string& oid, int32_t setValue, int32_t* value, BYTE* type) {
    if (oid.empty())
        return kNoIdentifier;
    // A missing session here gives SNMP_ERRORSTATUS_GENERR, where Get and Set give kNotConnected.
    if (abandoned_ || !session_)
        return SNMP_ERRORSTATUS_GENERR;
    SnmpVarBindList list;
    if (!snmp_.CreateList(list, 1) || !snmp_.AddOidToList(list, oid, 0))
        return SNMP_ERRORSTATUS_GENERR;
    if (pdu == SNMP_PDU_SET) {
        list.list[0].value.asnType = ASN_INTEGER;
        list.list[0].value.asnValue.number = setValue;
    }
    AsnInteger status = 0, index = 0;
    const SNMPAPI ok = SnmpMgrRequest(session_, pdu, &list, &status, &index);
    if (!ok) {
        snmp_.DestroyList(list);
        return SNMP_ERRORSTATUS_GENERR;
    }
    // Returns the agent's error status. VALUE and TYPE are written only for a non-SET request that
    // succeeded, and either may be null.
    if (status == 0 && pdu != SNMP_PDU_SET) {
        if (type)
            *type = list.list[0].value.asnType;
        if (value)
            *value = list.list[0].value.asnValue.number;
    }
    snmp_.DestroyList(list);
    return status;
}
