#include "DeviceWalk.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace halvane {

bool IsBlank(const std::string& text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

std::vector<DeviceRow> DemoRows() {
    struct Model { const char* vendor; const char* model; };
    static const Model models[] = {
        {"Quenlor Vida", "Kimbrel 4 I/O"},  {"Quenlor Vida", "Kimbrel 4 I/O PoE"},
        {"Quenlor Vida", "Pravik J3"},      {"Quenlor Vida", "Pravik K8"},
        {"Quenlor Vida", "Pravik V2"},      {"Quenlor Vida", "Zunder K8"},
        {"Quenlor Vida", "Zunder V2"},      {"Quenlor Vida", "Sollux 18/6"},
        {"Quenlor Vida", "Tessaro 4/2"},    {"Quenlor Vida", "Tessaro 4/2 Rev 2"},
        {"Quenlor Vida", "Norrik Q4"},      {"Quenlor Vida", "Lummet"},
        {"Ombrell Audio", "TRQ100-2"},
    };
    std::vector<DeviceRow> rows;
    int n = 0;
    for (const Model& m : models) {
        ++n;
        char mac[16];
        std::snprintf(mac, sizeof mac, "001ec2000%02X", n);
        DeviceRow row;
        row.mac = mac;
        row.ip = "192.168.2." + std::to_string(n + 1);
        row.description = std::string(m.vendor) + " " + m.model + " version Demo";
        row.location = " ";
        row.error = "0/0";
        row.state = kStateActive;
        rows.push_back(row);
    }
    return rows;
}

DeviceWalk::Entry* DeviceWalk::find(const std::string& mac) {
    const auto it = byMac_.find(mac);
    return it == byMac_.end() ? nullptr : &entries_[it->second];
}

const DeviceWalk::Entry* DeviceWalk::find(const std::string& mac) const {
    const auto it = byMac_.find(mac);
    return it == byMac_.end() ? nullptr : &entries_[it->second];
}

void DeviceWalk::add(Entry e) {
    byMac_.emplace(e.row.mac, entries_.size());
    entries_.push_back(std::move(e));
    hooks_.rowAdded(entries_.back().row);
}

void DeviceWalk::clear() {
    // Every thread is told to end before the first record waits for its own,
    // so shut-down takes the longest single wait, not their sum.
    for (Entry& e : entries_)
        if (e.record) e.record->requestStop();
    entries_.clear();
    byMac_.clear();
    retiring_.clear();  // told to end when they gave up their places
}

bool DeviceWalk::hostProcessorAnswered(const std::string& mac) {
    Entry* e = find(mac);
    if (!e || e->row.state != kStateSolluxPending) return false;
    e->row.state = kStateActive;
    return true;
}

void DeviceWalk::addDemoRows() {
    if (!entries_.empty()) return;
    for (DeviceRow& row : DemoRows()) {
        add(Entry{row, nullptr});
    }
}

void DeviceWalk::markLost(Entry& e) {
    if (e.row.state == kStateLost) return;
    e.row.state = kStateLost;
    if (hooks_.isSelectedDevice(e.row.mac)) hooks_.selectedDeviceLost(e.row);
    if (e.record) e.record->markLost();
}

void DeviceWalk::forget(Entry& e) {
    markLost(e);
    if (e.record) e.record->requestStop();
    e.waiting = false;
    e.placed = false;
    e.forgotten = true;
    e.forgottenSeq = ++forgetSeq_;
}

void DeviceWalk::retire(Entry& e) {
    if (e.record) {
        e.record->requestStop();
        retiring_.push_back({e.row.mac, std::move(e.record)});
    }
    e.placed = false;
}

void DeviceWalk::dispose(const std::string& mac, std::unique_ptr<WalkRecord> record) {
    if (record && hooks_.recordInUse(mac)) retiring_.push_back({mac, std::move(record)});
}

void DeviceWalk::removeAt(size_t index) {
    const std::string mac = entries_[index].row.mac;
    hooks_.rowRemoved(mac);
    dispose(mac, std::move(entries_[index].record));
    byMac_.erase(mac);
    if (index + 1 != entries_.size()) {
        entries_[index] = std::move(entries_.back());
        byMac_[entries_[index].row.mac] = index;
    }
    entries_.pop_back();
}

bool DeviceWalk::makeRoom() {
    if (entries_.size() < bound_) return true;
    size_t oldest = entries_.size();
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].forgotten &&
            (oldest == entries_.size() || entries_[i].forgottenSeq < entries_[oldest].forgottenSeq))
            oldest = i;
    if (oldest == entries_.size()) return false;
    removeAt(oldest);
    return true;
}

void DeviceWalk::noteFailure(const std::string& what) {
    if (failures_++ == 0) firstFailure_ = what;
}

std::unique_ptr<WalkRecord> DeviceWalk::create(const DiscoveredDevice& d, std::string* why) {
    // A record starts threads; when the system refuses one, the unit waits
    // for a later pass instead of ending the program.
    std::string what;
    try {
        return hooks_.createRecord(d.ip, d.mac);
    } catch (const std::exception& ex) {
        what = ex.what();
    } catch (...) {
    }
    if (what.empty()) what = "unknown failure";
    noteFailure(what);
    if (why) *why = what;
    return nullptr;
}

namespace {
bool hasAddress(const DiscoveredDevice& d) { return d.ip != "0.0.0.0"; }
// Heard recently enough not to read lost.
bool answers(const DiscoveredDevice& d) { return d.age < (hasAddress(d) ? kLostAgeMs : kLostAgeNoAddressMs); }
}  // namespace

static void resetToFound(DeviceRow& row, const std::string& ip) {
    row.ip = ip;
    row.description = " ";
    row.location = " ";
    row.error = "/";
    row.state = kStateFound;
}

// Listed, but nothing asks it anything: its row shows only what discovery
// knows, and why.
void DeviceWalk::keepWaiting(Entry& e, const DiscoveredDevice& d, PassCounts& counts, const std::string& why) {
    dispose(e.row.mac, std::move(e.record));  // a forgotten one's, told to end when it was forgotten
    e.forgotten = false;
    e.waiting = true;
    e.placed = false;
    resetToFound(e.row, d.ip);
    e.row.description = kNotMonitoredPrefix + why;
    if (!answers(d))
        e.row.state = kStateLost;
    else if (hasAddress(d))
        ++counts.active;
}

// Units that answer and wait for a place are more than the places left: lost
// monitored units give theirs up, as many as are wanted, the one silent
// longest first. Each keeps its lost row with its last texts, its record is
// told to end, and it waits; it takes a place again once it answers. A
// record a dialog works on keeps its place. Returns the places freed.
size_t DeviceWalk::yieldPlaces(const std::vector<DiscoveredDevice>& list, size_t monitored) {
    size_t wanted = 0;
    std::vector<std::pair<long, Entry*>> lost;
    for (const DiscoveredDevice& d : list) {
        Entry* e = find(d.mac);
        const bool holds = e && e->record && !e->forgotten && e->placed;
        if (!answers(d)) {
            if (holds && !hooks_.recordInUse(d.mac)) lost.emplace_back(d.age, e);
        } else if (hasAddress(d) && !holds) {
            ++wanted;
        }
    }
    const size_t left = monitorBound_ > monitored ? monitorBound_ - monitored : 0;
    if (wanted <= left || lost.empty()) return 0;
    std::stable_sort(lost.begin(), lost.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const size_t n = std::min(wanted - left, lost.size());
    for (size_t i = 0; i < n; ++i) {
        Entry& e = *lost[i].second;
        markLost(e);
        retire(e);
        e.waiting = true;
    }
    return n;
}

DeviceWalk::PassCounts DeviceWalk::runPass(const std::vector<DiscoveredDevice>& list) {
    PassCounts counts;
    failures_ = 0;
    firstFailure_.clear();
    // Told to end a pass ago; those a dialog still holds stay.
    std::erase_if(retiring_, [this](const Retired& r) { return !hooks_.recordInUse(r.mac); });
    // A unit that discovery no longer lists (it forgets units that never took
    // an address) is lost like a silent one, and its threads end: otherwise
    // made-up requests would leave rows and threads behind without end.
    ++pass_;
    for (const DiscoveredDevice& d : list)
        if (Entry* e = find(d.mac)) e->seenPass = pass_;
    // Records that ask a unit at an address are made only while the
    // open-file limit leaves room for them: past it, a status session more
    // would take a descriptor the window, its plug-ins and its files need. A
    // unit without an address holds no session and needs no place.
    size_t monitored = 0;
    for (Entry& e : entries_) {
        if ((e.record || e.waiting) && !e.forgotten && e.seenPass != pass_) forget(e);
        if (e.record && !e.forgotten && e.placed) ++monitored;
    }
    monitored -= yieldPlaces(list, monitored);

    for (const DiscoveredDevice& d : list) {
        ++counts.seen;
        const bool addressed = hasAddress(d);
        Entry* e = find(d.mac);
        if (!e) {
            if (!makeRoom()) continue;
            Entry fresh;
            fresh.row.mac = d.mac;
            fresh.seenPass = pass_;
            if (addressed && monitored >= monitorBound_) {
                keepWaiting(fresh, d, counts, kOpenFileLimitReason);
                add(std::move(fresh));
                continue;
            }
            fresh.record = create(d);
            if (!fresh.record) continue;
            fresh.placed = addressed;
            if (addressed) ++monitored;
            resetToFound(fresh.row, d.ip);
            add(std::move(fresh));
            ++counts.active;
            continue;
        }
        if (e->forgotten || e->waiting) {
            // Silent while it waits: its row reads lost and keeps its texts,
            // and it takes no place until it answers.
            if (e->waiting && !answers(d)) {
                e->row.state = kStateLost;
                continue;
            }
            // Listed again, or room made for a waiting unit: a fresh record,
            // as for a new unit, in its old row.
            if (addressed && monitored >= monitorBound_) {
                keepWaiting(*e, d, counts, kOpenFileLimitReason);
                continue;
            }
            std::string why;
            std::unique_ptr<WalkRecord> rec = create(d, &why);
            if (!rec) {
                // Room, but no thread: the row says why, and the next pass
                // tries again.
                keepWaiting(*e, d, counts, why);
                continue;
            }
            e->placed = addressed;
            if (addressed) ++monitored;
            dispose(e->row.mac, std::move(e->record));  // a forgotten one's
            e->record = std::move(rec);
            e->forgotten = false;
            e->waiting = false;
            resetToFound(e->row, d.ip);
            ++counts.active;
            continue;
        }
        DeviceRow& row = e->row;
        WalkRecord* rec = e->record.get();
        if (!rec) continue;  // a demo row never meets the discovery list

        if (addressed) {
            bool readdressed = false;
            if (row.ip != d.ip) {
                if (!e->placed) {
                    // A unit that has taken an address: its record will ask
                    // it there, which takes a place.
                    if (monitored >= monitorBound_) {
                        retire(*e);
                        keepWaiting(*e, d, counts, kOpenFileLimitReason);
                        continue;
                    }
                    e->placed = true;
                    ++monitored;
                }
                row.ip = d.ip;
                row.description.clear();
                row.location.clear();
                row.error.clear();
                rec->resetErrorBaseline();
                rec->changeDeviceAddress(d.ip);
                readdressed = true;  // its texts are stale until the new thread reads
            }
            if (!readdressed) {
                if (rec->description() != "0" && IsBlank(row.description))
                    row.description = rec->description();
                std::string err = rec->errorText();
                if (err != row.error) row.error = err;
            }
            // A status thread the system refused (reading the error text just
            // tried again): the row says so, and it is no longer shown active,
            // since nothing reads the unit.
            const std::string refused = rec->startFailure();
            if (!refused.empty()) {
                noteFailure(refused);
                e->unmonitored = true;
                row.description = kNotMonitoredPrefix + refused;
                if (row.state > kStateFound) {
                    row.state = kStateFound;
                    if (hooks_.isSelectedDevice(row.mac)) hooks_.selectedDeviceLost(row);
                }
            } else if (e->unmonitored) {
                e->unmonitored = false;
                row.description.clear();  // filled when the thread has read it
            }
            if (d.age < kLostAgeMs) {
                ++counts.active;
                if (!IsBlank(row.description) && rec->description() != "0" && row.state != kStateLost) {
                    switch (row.state) {
                    case kStateFound:
                        if (rec->fault())
                            row.state = kStateFault;
                        else if (!rec->solluxUnit() || rec->probeSolluxController())
                            row.state = kStateActive;
                        else
                            row.state = kStateSolluxPending;
                        row.location = rec->location();
                        row.error = rec->errorText();
                        if (hooks_.isSelectedRow(row.mac)) hooks_.selectedRowActivated(row, *rec);
                        break;
                    case kStateSolluxPending:
                        if (rec->probeSolluxController()) row.state = kStateActive;
                        break;
                    default:  // active or fault
                        row.state = rec->fault() ? kStateFault : kStateActive;
                        break;
                    }
                } else if (row.state == kStateLost) {
                    // Heard again: start over as found.
                    row.description.clear();
                    row.location.clear();
                    row.error.clear();
                    rec->markFound();
                    rec->resetErrorBaseline();
                    row.state = kStateFound;
                }
            } else {
                markLost(*e);
            }
        } else {
            if (d.age < kLostAgeNoAddressMs) {
                if (row.state == kStateLost) {
                    row.state = kStateFound;
                    row.ip = "0.0.0.0";
                    row.description.clear();
                    row.location.clear();
                    row.error.clear();
                    rec->resetErrorBaseline();
                }
            } else {
                markLost(*e);
            }
        }
    }
    // Said once per pass however many units it concerns: under a lasting
    // refusal a line per unit would flood the log.
    if (failures_ > 0) hooks_.recordFailed(firstFailure_, failures_);
    return counts;
}

}  // namespace halvane
