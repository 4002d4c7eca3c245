// Storing a unit's DSP settings as its power-up settings, on request over
// SNMP (objects on our own experimental arc):
//   .1.3.6.1.3.9999.0.1.0  INTEGER rw: SET 1 starts a store; reads 0 idle,
//                          1 storing, 2 stored, 3 failed
//   .1.3.6.1.3.9999.0.2.0  INTEGER ro: progress of the store, 0..100
// A store takes `duration` and then reads as stored (a simulated unit has no
// flash: what it "stores" is only the answer the program follows).
#pragma once

#include "cnsim.h"

#include <chrono>
#include <memory>

namespace cnsim {

class SettingsStore {
public:
    // Adds the two objects to UNIT. The store must outlive the unit's use.
    explicit SettingsStore(Unit& unit, std::chrono::milliseconds duration = std::chrono::milliseconds(1500));
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Fault switch: the next stores fail half-way.
    void failStores(bool on);
    int storesStarted() const;
    int storesCompleted() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

}  // namespace cnsim
