// CobraNet discovery: finds the units on one network adapter and hands out
// addresses to units that have none.
//
// The objects and methods keep the names the program has always called
// (Manager, Adapter, Device, StringVector; get_adapter_names, device_first,
// ...). Every method returns an HRESULT-like int: 0 success, 1 "nothing to
// do", negative on failure; results come back through out parameters.
//
// How it works:
// - Adapters are the machine's network interfaces, ordered by interface
//   index (then name), so a stored index keeps pointing at the same one.
//   An interface without an IPv4 address is listed and reports "0.0.0.0".
//   An adapter's addresses are read again on every pass; when they change
//   the probe starts again from the new ones.
// - After start, a thread sends an SNMP v1 GET of sysDescr, ifPhysAddress
//   and the CobraNet hardware id to the adapter's broadcast address about
//   once a second. Answers are taken only from addresses inside the
//   adapter's subnet, with a matching request id and community, the three
//   objects in order and a MAC of exactly 6 octets. One entry per MAC (12
//   lower-case hex digits) holds the sender's address and the monotonic time
//   it last answered.
// - With auto-assign on, the same thread serves BOOTP on the server port:
//   a request from a unit without an address (ciaddr 0, no relay, not DHCP)
//   is answered with a free address from the range, and only when the range
//   lies inside the adapter's subnet. The reply goes to the adapter's
//   broadcast address on the client port. When the server port cannot be
//   bound, this is said on stderr and in bootp_status(); discovery goes on.
// - Device::set_ip tells a unit with an address to take another one for now
//   by an SNMP SET of our current-address object (.1.3.6.1.3.9999.0.3.0,
//   data/README.md), sent to its current address; its stored static address
//   stays as it is. A unit without an address gets it in the next BOOTP reply.
// - Default range: the top 50 host addresses of the adapter's subnet (the
//   upper half when the subnet has fewer than 100); on loopback (127/8)
//   127.0.0.200 - 127.0.0.249, so simulated units on 127.0.0.2.. stay clear.
#pragma once

#include "snmp_defaults.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace discovery {

using HRESULT = int;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<int>(0x80004005u);
inline constexpr HRESULT E_POINTER = static_cast<int>(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = static_cast<int>(0x80070057u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<int>(0x8000FFFFu);
inline constexpr HRESULT E_BOUNDS = static_cast<int>(0x8000000Bu);

// Text for a result code, as shown in error boxes.
std::string hresult_message(HRESULT hr);

// Units listed per adapter; answers of further units are ignored. Well above
// the scale the program is built for (a thousand units).
constexpr size_t kMaxUnitsPerAdapter = 4096;

// Where the component talks. Values come from the settings (SnmpCommunity,
// SnmpPort, BootpServerPort, BootpClientPort) when built from them.
struct Config {
    std::string community = halvane::registry::kDefaultSnmpCommunity;
    uint16_t snmpPort = halvane::registry::kDefaultSnmpPort;
    uint16_t bootpServerPort = 67;  // 0 binds any free port (tests)
    uint16_t bootpClientPort = 68;
    // Binds port 67 for a program that may not (bootp_helper.cpp); empty: none.
    std::string bootpHelper;
    size_t maxUnits = kMaxUnitsPerAdapter;  // lower only in tests
    // Ages and forgetting go by this clock; empty: the steady clock. Tests
    // move time on with it while discovery runs.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

// Why the BOOTP server port could not be bound; the window's advice follows it.
enum class BootpFailure {
    None,
    NoRight,     // refused for lack of right, and the helper could not help
    NotInGroup,  // the helper is there, but this account may not run it
    InUse,       // another program holds the port
    Other,
};
struct BootpBindError {
    BootpFailure cause = BootpFailure::None;
    uint16_t port = 0;
    std::string text;   // the system's reason, and what was tried
    std::string group;  // NotInGroup: the group that may run the helper
};

// The group the installed BOOTP helper is for (README, "Privileges").
std::string bootpHelperGroup();

// Binds the BOOTP server port on the wildcard address, directly where the
// program may, else (port 67 only) through the helper. A non-blocking
// descriptor, or -1 with the reason in *err.
int bindBootpServerPort(uint16_t port, const std::string& helper, BootpBindError* err);

// Reads the settings layer; defaults where a value is missing or invalid.
Config configFromSettings();

// One network interface. Addresses in host byte order; 0 when none.
struct InterfaceInfo {
    std::string name;
    unsigned index = 0;
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t broadcast = 0;
};
std::vector<InterfaceInfo> systemInterfaces();
using InterfaceSource = std::function<std::vector<InterfaceInfo>()>;

class StringVector {
public:
    StringVector() = default;
    explicit StringVector(std::vector<std::string> items) : items_(std::move(items)) {}
    HRESULT get_length(long* out) const;
    HRESULT at(long index, std::string* out) const;

private:
    std::vector<std::string> items_;
};

struct AdapterCore;
struct DeviceSnapshot;

// One entry of a walk. A walk runs over a snapshot taken by device_first, so
// device_remove during a walk never invalidates the entry in hand.
class Device {
public:
    Device() = default;
    HRESULT get_ip(std::string* out) const;
    HRESULT set_ip(const std::string& dotted);
    HRESULT get_mac(std::string* out) const;
    HRESULT get_age(long* out) const;  // ms since it last answered
    HRESULT get_valid(uint8_t* out) const;

private:
    friend class Adapter;
    std::shared_ptr<const DeviceSnapshot> snap_;
    size_t index_ = 0;
    std::weak_ptr<AdapterCore> core_;
};

class Adapter {
public:
    enum class BootpStatus { Off, Serving, Unavailable };
    using ClockFn = std::function<std::chrono::steady_clock::time_point()>;

    Adapter();  // bound to no interface: every address reads "0.0.0.0"
    // With a source, the interface's addresses are read again from it on
    // every discovery pass (and by get_ip while discovery is stopped).
    Adapter(InterfaceInfo iface, Config cfg, std::shared_ptr<std::atomic<bool>> debug,
            InterfaceSource source = {});
    ~Adapter();  // stops discovery
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    HRESULT set_auto_assign(uint8_t on);
    HRESULT set_enabled(long on);  // 0 stops discovery
    HRESULT get_ip(std::string* out) const;
    HRESULT set_ip_end(const std::string& dotted);
    HRESULT get_ip_end_default(std::string* out) const;
    HRESULT set_ip_start(const std::string& dotted);
    HRESULT get_ip_start_default(std::string* out) const;
    HRESULT get_ip_subnet(std::string* out) const;
    // Needs set_enabled(1); starting again restarts. Throws std::system_error
    // when the system refuses discovery's thread (nothing is left open).
    HRESULT start();
    HRESULT device_first(Device* out);
    HRESULT device_next(const Device& prev, Device* out);
    HRESULT device_remove(const std::string& mac);

    // Ours, for callers and tests.
    std::string name() const;
    void set_probe_period(std::chrono::milliseconds p);
    void set_request_timeout(std::chrono::milliseconds t);  // set_ip's SET, per attempt
    BootpStatus bootp_status() const;
    std::string bootp_error() const;  // why the server port could not be bound
    BootpBindError bootp_failure() const;  // the same, with its cause
    uint16_t bootp_port() const;      // the bound server port, 0 when not serving
    bool unit_limit_reached() const;  // a unit was turned away since start
    size_t unit_limit() const;        // how many units this adapter lists at most
    void set_clock(ClockFn now);      // while stopped: ages and forgetting (tests)
    bool running() const;

private:
    InterfaceInfo current() const;
    std::shared_ptr<AdapterCore> core_;
};

class Manager {
public:
    Manager();  // the machine's interfaces, configuration from the settings
    explicit Manager(Config cfg, InterfaceSource source = systemInterfaces);

    HRESULT get_adapter_names(StringVector* out) const;
    // The same object while anyone holds it, so two callers asking for one
    // name never run two discoveries on one adapter.
    HRESULT adapter_get(const std::string& name, std::shared_ptr<Adapter>* out);
    HRESULT set_debug();  // verbose log to stderr from now on (never the community)

    const Config& config() const { return cfg_; }

private:
    Config cfg_;
    InterfaceSource source_;
    std::shared_ptr<std::atomic<bool>> debug_;
    std::vector<std::pair<std::string, std::weak_ptr<Adapter>>> adapters_;
};

}  // namespace discovery
