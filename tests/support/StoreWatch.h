// What a test of Store as Default watches: an object the unit answers again
// only once a store has begun, and what else reached the unit while it stored.
#pragma once

#include "sim/cnsim.h"
#include "sim/settings_store.h"

#include <QObject>
#include <QTimer>

#include <string>
#include <vector>

namespace halvane::test {

// The unit's store command and its progress (cnsim::SettingsStore's objects).
inline const std::string kStoreOid = "1.3.6.1.3.9999.0.1.0", kProgressOid = "1.3.6.1.3.9999.0.2.0";

// Drops UNIT's requests naming OID until STORE has begun (checked on the
// test's event loop).
class AnsweredOnceStoring {
public:
    AnsweredOnceStoring(cnsim::SettingsStore& store, cnsim::Unit& unit, std::string oid) {
        unit.dropRequestsNaming(oid, true);
        QObject::connect(&timer_, &QTimer::timeout, [this, &store, &unit, oid] {
            if (store.storesStarted() > 0) {
                unit.dropRequestsNaming(oid, false);
                timer_.stop();
            }
        });
        timer_.start(10);
    }

private:
    QTimer timer_;
};

// The objects of JOURNAL's requests to ADDRESS from the store's SET on, but
// the store's own and the MIB-II ones (the device poll's); STORED: whether
// a store's SET is there at all.
inline std::vector<std::string> RequestsWhileStoring(const std::vector<cnsim::JournalEntry>& journal,
                                                     const std::string& address, bool* stored) {
    std::vector<std::string> out;
    bool storing = false;
    for (const cnsim::JournalEntry& e : journal) {
        if (e.unitAddress != address)
            continue;
        for (const auto& [oid, value] : e.varbinds) {
            const bool own = oid == kStoreOid || oid == kProgressOid;
            storing = storing || (own && e.pduType == 0xA3);
            if (storing && !own && oid.rfind("1.3.6.1.2.1.", 0) != 0)
                out.push_back(oid);
        }
    }
    *stored = storing;
    return out;
}

}  // namespace halvane::test
