// What the Tessaro device objects share: the unit's session, the object table
// resolved once from the model's description file, and the request pattern
// (one PDU per operation, every identifier checked before anything is sent).
// A model adds only its table and its operations.
#pragma once

#include "Snmpcommon.h"
#include "platform/thread/priority.h"

#include <QString>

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

class TTessaroDeviceCore {
public:
    struct Lookup {
        std::string block;
        std::string param;
        std::string* dest;
    };
    struct Options {
        std::string address;     // dotted IPv4, "0.0.0.0" in demo mode
        bool demo = false;       // no session at all: a demo panel sends nothing
        QString folder;          // where the description file is
        TFatalReporter fatal;    // set-up failures and nothing else
    };

    explicit TTessaroDeviceCore(Options options);
    ~TTessaroDeviceCore();
    TTessaroDeviceCore(const TTessaroDeviceCore&) = delete;
    TTessaroDeviceCore& operator=(const TTessaroDeviceCore&) = delete;

    // Opens the session; reports SESSIONTEXT when that fails (never in demo mode).
    void OpenSession(const QString& sessionText);
    // Loads FILE and resolves ORDER; the first failure is reported and stops it.
    // True when every entry was found.
    bool Resolve(const std::string& file, const std::vector<Lookup>& order);

    const std::string& Address() const { return address_; }
    bool Abandoned() const { return abandoned_; }
    bool Demo() const { return demo_; }

    // One GET of OIDS; OUT (OIDS.size() words) is written only on success.
    int Get(const std::vector<const std::string*>& oids, int32_t* out);
    // One SET of every (identifier, word); a missing word (NaN) refuses the
    // whole request.
    using Item = std::pair<const std::string*, std::optional<int32_t>>;
    int Set(const std::vector<Item>& items);

    // Single-object requests through the manager's own request call: 5 when
    // the request itself fails. VALUE/TYPE receive the answer.
    int RequestOne(BYTE pdu, const std::string& oid, int32_t setValue, int32_t* value, BYTE* type);

    // The unit's own time-out and retries (75 ms, 2 retries).
    static constexpr int kTimeoutMs = 75;
    static constexpr int kRetries = 2;

private:
    void fail(const QString& text);
    std::string address_;
    bool demo_ = false;
    QString folder_;
    TFatalReporter fatal_;
    bool abandoned_ = false;
    TSnmpCommon snmp_;
    LPSNMP_MGR_SESSION session_ = nullptr;
    std::unique_ptr<ScopedThreadPriorityLowering> lowered_;
};
