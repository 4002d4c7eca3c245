/*
 * Holds one unit's session and turns each operation into a single SNMP request. Resolve fills in
 * the identifiers once from the description file. Get, Set and their variants then check every
 * identifier, every word and the session before building a list, pass it through exchange, and
 * destroy it. exchange is the only place a request leaves: it counts requests per thread, and it
 * routes each one to the unit or, while the kit reads again, to the replay. Once fail has run,
 * abandoned_ makes every later request return without sending.
 */
#include "DspDeviceCore.h"

#include "ReadAgain.h"
#include "WriteScope.h"

#include "platform/dspxml/dspconductorxml.h"

#include <algorithm>

// The fallback parameter defaults to PARAM: with fallback block "B" and no fallback parameter,
// B/PARAM is tried. Without a fallback block, an empty first result is returned as it is.
std::string FindWithFallback(const TDspConductorXml& xml, const std::string& block, const std::string& param,
                             const std::string& fallbackBlock, const std::string& fallbackParam) {
    std::string oid = xml.FindDeviceParameterOID(block, param);
    if (oid.empty() && !fallbackBlock.empty())
        oid = xml.FindDeviceParameterOID(fallbackBlock, fallbackParam.empty() ? param : fallbackParam);
    return oid;
}

namespace PanelKit {
namespace {
// Thread-local, so each thread sees only its own count. Only exchange raises it.
thread_local unsigned long t_out = 0;
}
unsigned long RequestsOut() { return t_out; }
}  // namespace PanelKit

// An empty lookupFailText is replaced by StandardLookupFailText, so lookupFailText_ can always be
// called.
TDspDeviceCore::TDspDeviceCore(Options options)
    : address_(std::move(options.address)), demo_(options.demo), folder_(std::move(options.folder)),
      fatal_(std::move(options.fatal)), timeoutMs_(options.timeoutMs), retries_(options.retries),
      lookupFailText_(options.lookupFailText ? std::move(options.lookupFailText) : StandardLookupFailText) {}

QString TDspDeviceCore::StandardLookupFailText(const std::string& block, const std::string&) {
    return QStringLiteral("Error, cannot read DSP configuration for: \n") + QString::fromStdString(block) +
           QStringLiteral("\nExiting...");
}

TDspDeviceCore::~TDspDeviceCore() {
    // A demo core, or one whose session failed to open, has no session to destroy.
    if (session_)
        snmp_.DestroySnmpManager(session_);
}

int TDspDeviceCore::exchange(BYTE pdu, SnmpVarBindList& list) {
    // Counted before the replay branch, so a request answered from the kit's reading counts too.
    ++PanelKit::t_out;
    // A user's write is never answered from the kit's reading again: it goes
    // to the unit, whatever runs around it.
    if (PanelKit::Replay* replay = PanelKit::Replay::Current(); replay && !PanelKit::UserWriteOpen())
        return replay->Exchange(address_, timeoutMs_, retries_, pdu, list);
    if (pdu == SNMP_PDU_SET) {
        PanelKit::NoteOwnWrite();
        return snmp_.SetList(session_, list);
    }
    return snmp_.GetList(session_, list);
}

void TDspDeviceCore::fail(const QString& text) {
    // After a fatal report nothing goes to the unit any more.
    abandoned_ = true;
    if (fatal_)
        fatal_(text);
}

void TDspDeviceCore::OpenSession(const QString& sessionText) {
    if (demo_)
        return;   // on Linux 0.0.0.0 reaches the local host: a demo never opens one
    session_ = snmp_.CreateSnmpManager(nullptr, address_, timeoutMs_, retries_);
    // A failed open leaves session_ null, so later requests return kNotConnected (RequestOne: 5)
    // without sending.
    if (!session_)
        fail(sessionText);
}

void TDspDeviceCore::LowerCallerPriority() {
    // A second lowering would outlive the first's restore (a K8 resolves twice).
    if (!lowered_)
        lowered_ = std::make_unique<ScopedThreadPriorityLowering>(2);
}

bool TDspDeviceCore::Resolve(const std::string& file, const std::vector<Lookup>& order,
                             const std::vector<Lookup>& optional) {
    LowerCallerPriority();
    TDspConductorXml xml;
    const std::string path = folder_.toStdString() + "/" + file;
    if (!xml.LoadDeliverableXMLFile(path)) {
        // The unreadable file is reported with an empty block and an empty parameter.
        fail(lookupFailText_(std::string(), std::string()));   // the file itself
        return false;
    }
    for (const Lookup& l : order) {
        std::string oid = FindWithFallback(xml, l.block, l.param, l.fallbackBlock, l.fallbackParam);
        // Entries before the missing one keep their identifiers; later entries are not touched.
        if (oid.empty()) {
            fail(lookupFailText_(l.block, l.param));
            return false;
        }
        *l.dest = std::move(oid);
    }
    for (const Lookup& l : optional)
        *l.dest = FindWithFallback(xml, l.block, l.param, l.fallbackBlock, l.fallbackParam);
    return true;
}

int TDspDeviceCore::Get(const std::vector<const std::string*>& oids, int32_t* out) {
    // Identifiers are checked before the session, so an incomplete table gives kNoIdentifier even
    // in demo mode.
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
    const int r = exchange(SNMP_PDU_GET, list);
    if (r != 0) {
        snmp_.DestroyList(list);
        return r;
    }
    // A unit that answers another type than a number answers garbage: the
    // caller's array stays as it was.
    std::vector<int32_t> words(oids.size());
    for (unsigned i = 0; i < oids.size(); ++i) {
        const AsnAny& v = list.list[i].value;
        // Counter32 and Gauge32 values are cast to int32, so 3000000000 arrives as -1294967296.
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
    // OUT must hold oids.size() words. It is written only here, after every answer has passed.
    std::copy(words.begin(), words.end(), out);
    return 0;
}

int TDspDeviceCore::Set(const std::vector<Item>& items) {
    // Never a word built from a value the unit has not given.
    if (PanelKit::WriteCarriesUnknown())
        return kNotRead;
    // Every item is checked before the list is built, so one missing identifier or NaN word
    // refuses the whole request.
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
        // Every value is sent as INTEGER; a request that mixes numbers with texts goes through
        // SetMixed.
        list.list[i].value.asnType = ASN_INTEGER;
        list.list[i].value.asnValue.number = *items[i].second;
    }
    const int r = exchange(SNMP_PDU_SET, list);
    snmp_.DestroyList(list);
    return r;
}

int TDspDeviceCore::RequestOne(BYTE pdu, const std::string& oid, int32_t setValue, int32_t* value, BYTE* type) {
    // Unlike Get and Set, this returns GENERR rather than kNotConnected for a missing or abandoned
    // session. The unknown-value check applies to SETs only.
    if (pdu == SNMP_PDU_SET && PanelKit::WriteCarriesUnknown())
        return kNotRead;
    if (oid.empty())
        return kNoIdentifier;
    if (abandoned_ || !session_)
        return SNMP_ERRORSTATUS_GENERR;
    SnmpVarBindList list;
    if (!snmp_.CreateList(list, 1) || !snmp_.AddOidToList(list, oid, 0))
        return SNMP_ERRORSTATUS_GENERR;
    if (pdu == SNMP_PDU_SET) {
        list.list[0].value.asnType = ASN_INTEGER;
        list.list[0].value.asnValue.number = setValue;
    }
    const int r = exchange(pdu, list);
    // kNotAskedYet and the unanswered codes are returned unchanged. Any other manager code from
    // SNMP_MGMTAPI_TIMEOUT up is folded into 5 below.
    if (r == kNotAskedYet || Unanswered(r)) {
        snmp_.DestroyList(list);
        return r;
    }
    // A request the unit never answered is told apart from a refusal: what
    // the unit holds after it is not known.
    const int status = r >= SNMP_MGMTAPI_TIMEOUT ? SNMP_ERRORSTATUS_GENERR : r;
    // VALUE is taken from the number field whatever the answer's type, so a caller that needs a
    // number checks TYPE, as GetInteger does.
    if (status == 0 && pdu != SNMP_PDU_SET) {
        if (type)
            *type = list.list[0].value.asnType;
        if (value)
            *value = list.list[0].value.asnValue.number;
    }
    snmp_.DestroyList(list);
    return status;
}

int TDspDeviceCore::SetWithPartner(const std::vector<Item>& items, const std::vector<const std::string*>& partner,
                                   PartnerShape shape) {
    // Without a partner this is a plain Set. A partner list of a different length is refused with
    // kNoIdentifier before anything is sent.
    if (partner.empty())
        return Set(items);
    if (partner.size() != items.size())
        return kNoIdentifier;
    std::vector<Item> all;
    all.reserve(items.size() * 2);
    switch (shape) {
    case PartnerShape::ChannelFirst:
        all = items;
        for (size_t i = 0; i < partner.size(); ++i)
            all.emplace_back(partner[i], items[i].second);
        break;
    case PartnerShape::PartnerFirst:
        for (size_t i = 0; i < partner.size(); ++i)
            all.emplace_back(partner[i], items[i].second);
        all.insert(all.end(), items.begin(), items.end());
        break;
    case PartnerShape::Interleaved:
        for (size_t i = 0; i < items.size(); ++i) {
            all.push_back(items[i]);
            all.emplace_back(partner[i], items[i].second);
        }
        break;
    }
    return Set(all);
}

int TDspDeviceCore::GetInteger(const std::string& oid, int32_t* value) {
    int32_t v = 0;
    BYTE type = 0;
    const int r = RequestOne(SNMP_PDU_GET, oid, 0, &v, &type);
    if (r != 0)
        return r;
    // Another type is no number of the unit's: never pass off a stale value.
    if (type != ASN_INTEGER && type != ASN_COUNTER32 && type != ASN_GAUGE32)
        return SNMP_ERRORSTATUS_GENERR;
    // VALUE is written only after both the status and the type have passed; on failure it keeps
    // its old value.
    if (value)
        *value = v;
    return 0;
}

int TDspDeviceCore::GetRaw(const std::vector<const std::string*>& oids, const RawReader& read) {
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
    int r = exchange(SNMP_PDU_GET, list);
    // READ runs while the list still exists, and the list is destroyed right after, so READ must
    // copy out what it needs. Without a READ, a successful GET simply returns 0.
    if (r == 0 && read && !read(list, snmp_))
        r = SNMP_ERRORSTATUS_GENERR;
    snmp_.DestroyList(list);
    return r;
}

int TDspDeviceCore::SetMixed(const std::vector<MixedItem>& items) {
    // Never a word built from a value the unit has not given.
    if (PanelKit::WriteCarriesUnknown())
        return kNotRead;
    for (const MixedItem& it : items) {
        if (!it.oid || it.oid->empty())
            return kNoIdentifier;
        // Each item needs octets or a number. When both are set, the octets are sent and the
        // number is ignored.
        if (!it.octets && !it.number)
            return kRefusedWord;
    }
    if (abandoned_ || !session_)
        return kNotConnected;
    SnmpVarBindList list;
    if (!snmp_.CreateList(list, static_cast<unsigned>(items.size())))
        return SNMP_MGMTAPI_INVALID_LIST;
    for (unsigned i = 0; i < items.size(); ++i) {
        const MixedItem& it = items[i];
        // An item with octets is added as a string, and the continue keeps the INTEGER fields
        // below from being set for it.
        if (it.octets) {
            if (!snmp_.AddStringToList(list, *it.oid, i, *it.octets))
                return SNMP_MGMTAPI_INVALID_LIST;
            continue;
        }
        if (!snmp_.AddOidToList(list, *it.oid, i))
            return SNMP_MGMTAPI_INVALID_LIST;
        list.list[i].value.asnType = ASN_INTEGER;
        list.list[i].value.asnValue.number = *it.number;
    }
    const int r = exchange(SNMP_PDU_SET, list);
    snmp_.DestroyList(list);
    return r;
}

int TDspDeviceCore::GetString(const std::string& oid, std::string* text) {
    if (oid.empty())
        return kNoIdentifier;
    if (abandoned_ || !session_)
        return kNotConnected;
    SnmpVarBindList list;
    if (!snmp_.CreateList(list, 1) || !snmp_.AddOidToList(list, oid, 0))
        return SNMP_MGMTAPI_INVALID_LIST;
    const int r = exchange(SNMP_PDU_GET, list);
    if (r != 0) {
        snmp_.DestroyList(list);
        return r;
    }
    // A number where a name belongs is garbage, not an empty name.
    if (list.list[0].value.asnType != ASN_OCTETSTRING) {
        snmp_.DestroyList(list);
        return SNMP_ERRORSTATUS_GENERR;
    }
    const std::string s = snmp_.ExtractString(list, 0);
    snmp_.DestroyList(list);
    // TEXT is written only after a string answer; a null TEXT just checks that the object can be
    // read.
    if (text)
        *text = s;
    return 0;
}

int TDspDeviceCore::SetString(const std::string& oid, const std::string& text) {
    // Never a word built from a value the unit has not given.
    if (PanelKit::WriteCarriesUnknown())
        return kNotRead;
    if (oid.empty())
        return kNoIdentifier;
    if (abandoned_ || !session_)
        return kNotConnected;
    SnmpVarBindList list;
    // If the list cannot be built, this returns SNMP_MGMTAPI_INVALID_LIST, not RequestOne's 5.
    if (!snmp_.CreateList(list, 1) || !snmp_.AddStringToList(list, oid, 0, text))
        return SNMP_MGMTAPI_INVALID_LIST;
    const int r = exchange(SNMP_PDU_SET, list);
    snmp_.DestroyList(list);
    return r;
}
