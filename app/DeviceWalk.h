// The device list's model: one row and one record per MAC address, kept in
// step with the discovery component's list by the 3 s timer pass. No widgets
// here: the window mirrors the rows, tests drive it with a fake list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace halvane {

// Row states, which are also the indexes of the state icons.
enum RowState : int {
    kStateLost = 0,
    kStateFound = 1,
    kStateSolluxPending = 2,  // a Sollux unit whose host processor has not answered yet
    kStateActive = 3,
    kStateFault = 4,
};

// Not heard for this long: lost. Units without an address get one more ms.
inline constexpr long kLostAgeMs = 5000;
inline constexpr long kLostAgeNoAddressMs = 5001;

// One entry of the discovery component's list, as one pass sees it.
struct DiscoveredDevice {
    std::string ip;
    std::string mac;
    long age = 0;  // ms since it last answered
};

// The columns of one list row. Rows are matched by MAC, never by position.
struct DeviceRow {
    std::string mac;          // caption and "MAC Address"
    std::string ip;           // "IP Address"
    std::string description;  // "Description"
    std::string location;     // "Location"
    std::string error;        // "Error Code/Count"
    int state = kStateFound;
};

// What a pass needs of a device record (the window wraps a TCNDevice).
class WalkRecord {
public:
    virtual ~WalkRecord() = default;
    virtual std::string description() const = 0;  // "0" until read
    virtual std::string location() const = 0;
    virtual std::string errorText() = 0;           // reading it may resume the status thread
    virtual bool fault() const = 0;
    virtual bool solluxUnit() const = 0;
    virtual bool probeSolluxController() = 0;
    virtual void markLost() = 0;
    virtual void markFound() = 0;
    virtual void resetErrorBaseline() = 0;
    virtual void changeDeviceAddress(const std::string& ip) = 0;
    // Why the record's status thread is not running (the system refused it
    // at an address change); empty while it runs. Reading the error text
    // tries again.
    virtual std::string startFailure() const { return {}; }
    // Tells the record's threads to end without waiting for them.
    virtual void requestStop() {}
};

// The window's side of a pass.
class WalkHooks {
public:
    virtual ~WalkHooks() = default;
    virtual std::unique_ptr<WalkRecord> createRecord(const std::string& ip, const std::string& mac) = 0;
    // A new row was appended; the window shows it and redoes selection tracking.
    virtual void rowAdded(const DeviceRow&) {}
    // A forgotten unit's row made room for a new one; the window drops it.
    virtual void rowRemoved(const std::string& /*mac*/) {}
    // Once at the end of a pass in which `units` units could not be
    // monitored (no thread could be started for a new record or at an
    // address change); `what` is the first reason. They are tried again on
    // the next pass.
    virtual void recordFailed(const std::string& /*what*/, size_t /*units*/) {}
    virtual bool isSelectedRow(const std::string& /*mac*/) const { return false; }
    virtual bool isSelectedDevice(const std::string& /*mac*/) const { return false; }
    // The selected row just became active (state 1 left for 2, 3 or 4).
    virtual void selectedRowActivated(const DeviceRow&, WalkRecord&) {}
    // The selected device was marked lost: its pages are disabled.
    virtual void selectedDeviceLost(const DeviceRow&) {}
    // A dialog works on the unit's record now: a lost unit keeps its record
    // (and its place) until the dialog is closed.
    virtual bool recordInUse(const std::string& /*mac*/) const { return false; }
};

class DeviceWalk {
public:
    struct Entry {
        DeviceRow row;
        std::unique_ptr<WalkRecord> record;  // none for demo rows and waiting ones
        // Discovery no longer lists the unit: its row reads lost, its
        // threads were told to end, and it is the first to make room.
        bool forgotten = false;
        uint64_t forgottenSeq = 0;
        uint64_t seenPass = 0;
        // The row says its record's status thread could not be started.
        bool unmonitored = false;
        // Listed, but not monitored: the open-file limit leaves no room (or
        // no record could be made when there was). The row has no record (no
        // thread, no session); it says why while the unit answers, and keeps
        // its texts while it is silent.
        bool waiting = false;
        // The record asks the unit at an address: it holds one of the
        // monitor bound's places (a session). A unit without an address
        // holds none.
        bool placed = false;
    };
    struct PassCounts {
        int active = 0;
        int seen = 0;
    };

    explicit DeviceWalk(WalkHooks& hooks) : hooks_(hooks) {}

    // Most rows (and records) the list keeps: the adapter's bound. A unit
    // beyond it replaces the row forgotten longest ago, or waits.
    void setBound(size_t bound) { bound_ = bound; }
    size_t bound() const { return bound_; }

    // Most units monitored at once, each by a record with its status thread
    // and sessions: what the open-file limit leaves room for. Only units
    // with an address count. Units beyond it are listed without a record and
    // wait; a place freed by a monitored unit that goes (forgotten by
    // discovery, or lost while units wait) goes to the first waiting unit
    // that answers, in list order.
    void setMonitorBound(size_t bound) { monitorBound_ = bound; }
    size_t monitorBound() const { return monitorBound_; }

    // One timer pass over a snapshot of the discovery list.
    PassCounts runPass(const std::vector<DiscoveredDevice>& list);

    // The 13 example rows of demo mode (no records); only when empty.
    void addDemoRows();

    // Destroys every record and row (Refresh, adapter change, shut-down).
    // All records are told to stop first, so their threads end together.
    void clear();

    // A Sollux unit's host processor answered (a hand-over from its probe):
    // a row waiting for it becomes active. True when the row changed.
    bool hostProcessorAnswered(const std::string& mac);

    const std::vector<Entry>& entries() const { return entries_; }
    Entry* find(const std::string& mac);
    const Entry* find(const std::string& mac) const;
    bool empty() const { return entries_.empty(); }

private:
    void markLost(Entry& e);
    void add(Entry e);
    void forget(Entry& e);
    bool makeRoom();
    void removeAt(size_t index);
    std::unique_ptr<WalkRecord> create(const DiscoveredDevice& d, std::string* why = nullptr);
    void noteFailure(const std::string& what);
    void keepWaiting(Entry& e, const DiscoveredDevice& d, PassCounts& counts, const std::string& why);
    void retire(Entry& e);
    // Frees a record taken out of its row, told to end already; one a
    // dialog holds is kept until the dialog lets it go.
    void dispose(const std::string& mac, std::unique_ptr<WalkRecord> record);
    size_t yieldPlaces(const std::vector<DiscoveredDevice>& list, size_t monitored);

    WalkHooks& hooks_;
    std::vector<Entry> entries_;
    // Records that gave up their place, told to end; freed on the next pass
    // (or at clear), once their threads have had time to end, so that the
    // pass never waits for a request running into its time-outs. A record a
    // dialog holds waits here, whatever took it out of its row, until the
    // dialog lets it go.
    struct Retired {
        std::string mac;
        std::unique_ptr<WalkRecord> record;
    };
    std::vector<Retired> retiring_;
    // MAC -> index in entries_: a pass looks up every unit, and a scan per
    // unit grows with the square of the units.
    std::unordered_map<std::string, size_t> byMac_;
    size_t bound_ = std::numeric_limits<size_t>::max();
    size_t monitorBound_ = std::numeric_limits<size_t>::max();
    uint64_t pass_ = 0;
    uint64_t forgetSeq_ = 0;
    // The units of this pass that could not be monitored, and the first reason.
    size_t failures_ = 0;
    std::string firstFailure_;
};

// What a row shows in its description column while its unit cannot be
// monitored.
inline constexpr char kNotMonitoredPrefix[] = "Not monitored: ";
// Why, for a unit beyond the monitor bound.
inline constexpr char kOpenFileLimitReason[] = "open-file limit";

// The demo rows, in the order they are added.
std::vector<DeviceRow> DemoRows();

// Text blank after trimming (the list shows " " until a value is read).
bool IsBlank(const std::string& text);

}  // namespace halvane
