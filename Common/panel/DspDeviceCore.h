// What every panel's device object shares: the unit's session, the object
// table resolved once from the model's description file, and the request
// pattern (one PDU per operation, every identifier checked before anything is
// sent). A model adds only its table and its operations.
#pragma once

#include "Snmpcommon.h"
#include "platform/thread/priority.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using TFatalReporter = std::function<void(const QString&)>;

// Results an operation gives without sending anything.
inline constexpr int kRefusedWord = SNMP_ERRORSTATUS_BADVALUE;  // a value that has no word (NaN)
inline constexpr int kNoIdentifier = SNMP_ERRORSTATUS_GENERR;   // the table is incomplete
inline constexpr int kNotConnected = SNMP_MGMTAPI_INVALID_SESSION;
// A write that would have carried a value the unit has not given (one a lost
// write made unknown, still being read again): not sent.
inline constexpr int kNotRead = 90;
// Several requests of one action (a load part) of which the unit took some
// and refused a later one: what it holds is neither what it held nor what
// was sent.
inline constexpr int kTakenInPart = 91;
// While the kit reads the unit again: the request is asked off the window's
// thread, and its answer comes with the kit's next run of the reader.
inline constexpr int kNotAskedYet = 92;
// A request that went out and got no answer: whether the unit took it is not
// known (a refusal, local or the unit's, leaves its value as it was).
inline bool Unanswered(int result) {
    return result == SNMP_MGMTAPI_TIMEOUT || result == SNMP_MGMTAPI_REQUEST_FAILED;
}

// One entry of a model's object table: where the identifier is found in the
// description file, and where it is kept. A fallback block (and parameter,
// when it differs) is tried only when the first yields nothing.
struct TDspLookup {
    std::string block;
    std::string param;
    std::string* dest;
    std::string fallbackBlock = {};
    std::string fallbackParam = {};
};

class TDspConductorXml;

namespace PanelKit {
// How many requests of this thread went out so far (to the unit, or to the
// kit's reading thread); one refused before anything was sent (an
// identifier the description lacks, a word with no value, no session) does
// not count.
unsigned long RequestsOut();
}  // namespace PanelKit

// The identifier of BLOCK/PARAM in XML, or of the fallback block (and
// parameter, when one is given) when the first yields nothing; empty when
// neither has it.
std::string FindWithFallback(const TDspConductorXml& xml, const std::string& block, const std::string& param,
                             const std::string& fallbackBlock, const std::string& fallbackParam);

class TDspDeviceCore {
public:
    using Lookup = TDspLookup;
    // The text a failed lookup reports: the block and the parameter (both
    // empty when the file itself cannot be read).
    using LookupFailText = std::function<QString(const std::string& block, const std::string& param)>;

    struct Options {
        std::string address;     // dotted IPv4, "0.0.0.0" in demo mode
        bool demo = false;       // no session at all: a demo panel sends nothing
        QString folder;          // where the description file is
        TFatalReporter fatal;    // set-up failures and nothing else
        int timeoutMs = 75;      // the unit's own time-out and retries
        int retries = 2;
        LookupFailText lookupFailText = {};   // empty: StandardLookupFailText
    };

    explicit TDspDeviceCore(Options options);
    ~TDspDeviceCore();
    TDspDeviceCore(const TDspDeviceCore&) = delete;
    TDspDeviceCore& operator=(const TDspDeviceCore&) = delete;

    // "Error, cannot read DSP configuration for: \n<block>\nExiting..."
    static QString StandardLookupFailText(const std::string& block, const std::string& param);

    // Opens the session; reports SESSIONTEXT when that fails (never in demo mode).
    void OpenSession(const QString& sessionText);
    // The user-interface thread builds the core and makes the unit's blocking
    // requests: they run at a lower priority while the core lives. Once per
    // core, however often it is asked; restored when the core goes.
    void LowerCallerPriority();
    // Loads FILE and resolves ORDER (lowering the caller's priority first);
    // the first failure is reported and stops it. True when every entry was
    // found. Then, from the same file, OPTIONAL: an entry the file lacks is
    // left empty, and what needs it fails without sending.
    bool Resolve(const std::string& file, const std::vector<Lookup>& order, const std::vector<Lookup>& optional = {});

    const std::string& Address() const { return address_; }
    bool Abandoned() const { return abandoned_; }
    bool Demo() const { return demo_; }

    // One GET of OIDS; OUT (OIDS.size() words) is written only on success.
    // An answer that is not a number fails the whole read.
    int Get(const std::vector<const std::string*>& oids, int32_t* out);
    // One SET of every (identifier, word); a missing word (NaN) refuses the
    // whole request.
    using Item = std::pair<const std::string*, std::optional<int32_t>>;
    int Set(const std::vector<Item>& items);
    // The same words also to a stereo partner, in the same request, in one of
    // the orders the units were always written in (ITEMS a, b; PARTNER A, B):
    //   ChannelFirst  a b A B
    //   PartnerFirst  A B a b
    //   Interleaved   a A b B
    // PARTNER[i] takes the word of ITEMS[i]; an empty PARTNER is a plain Set.
    enum class PartnerShape { ChannelFirst, PartnerFirst, Interleaved };
    int SetWithPartner(const std::vector<Item>& items, const std::vector<const std::string*>& partner,
                       PartnerShape shape = PartnerShape::ChannelFirst);
    // The same with the identifiers kept as fields of a channel record: the
    // FIELDS of CH, and of PARTNER when there is one (nullptr: none).
    template <class Channel>
    using Fields = std::vector<std::pair<std::string Channel::*, std::optional<int32_t>>>;
    template <class Channel>
    int SetFieldsWithPartner(const Fields<Channel>& fields, const Channel& ch, const Channel* partner,
                             PartnerShape shape) {
        std::vector<Item> mine;
        std::vector<const std::string*> theirs;
        for (const auto& [field, word] : fields) {
            mine.emplace_back(&(ch.*field), word);
            if (partner)
                theirs.push_back(&(partner->*field));
        }
        return SetWithPartner(mine, theirs, shape);
    }

    // Single-object requests through the manager's own request call: the
    // manager's own code when the request went unanswered (40 for a
    // time-out), 5 for any other failure of our own. VALUE/TYPE receive the
    // answer.
    int RequestOne(BYTE pdu, const std::string& oid, int32_t setValue, int32_t* value, BYTE* type);
    // One number: a GET whose answer is not INTEGER, Counter32 or Gauge32
    // fails (5) and leaves VALUE alone.
    int GetInteger(const std::string& oid, int32_t* value);
    int SetInteger(const std::string& oid, int32_t value) { return RequestOne(SNMP_PDU_SET, oid, value, nullptr, nullptr); }

    // Requests whose values are not all numbers (texts, addresses).
    // One GET of OIDS; READ sees the answer (only on success) and may refuse
    // it by returning false, which fails the request.
    using RawReader = std::function<bool(const SnmpVarBindList& answer, const TSnmpCommon& snmp)>;
    int GetRaw(const std::vector<const std::string*>& oids, const RawReader& read);
    // One SET of numbers and octet strings, in order; a missing number (NaN)
    // refuses the whole request.
    struct MixedItem {
        const std::string* oid;
        std::optional<int32_t> number;
        std::optional<std::string> octets;   // set: sent as an OCTET STRING
    };
    int SetMixed(const std::vector<MixedItem>& items);
    // One OCTET STRING (names): TEXT receives the octets up to the first zero
    // and is written only on success; an answer of another type fails (5).
    // The result is the agent's status, or the request's own failure code
    // (40 and up) when it could not be sent or was not answered.
    int GetString(const std::string& oid, std::string* text);
    // One SET of TEXT's octets as an OCTET STRING.
    int SetString(const std::string& oid, const std::string& text);
    // A fatal failure the model's own operation found: reported like a set-up
    // failure, and nothing is sent afterwards.
    void Abandon(const QString& text) { fail(text); }

private:
    void fail(const QString& text);
    // One request of LIST through the own session, or, while the kit reads
    // again, answered by what its reading thread brought back: the result as
    // TSnmpCommon::GetList/SetList give it.
    int exchange(BYTE pdu, SnmpVarBindList& list);
    std::string address_;
    bool demo_ = false;
    QString folder_;
    TFatalReporter fatal_;
    int timeoutMs_;
    int retries_;
    LookupFailText lookupFailText_;
    bool abandoned_ = false;
    TSnmpCommon snmp_;
    LPSNMP_MGR_SESSION session_ = nullptr;
    std::unique_ptr<ScopedThreadPriorityLowering> lowered_;
};
