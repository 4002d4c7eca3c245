/*
 * Simulates a timed settings store behind two SNMP objects. A SET of 1 starts a store, and reads
 * report its state and progress. No timer runs: each read, SET or count calls advance under the
 * mutex, which ends the store once its time has passed. The callbacks hold only a weak pointer, so
 * once the store is destroyed, reads give 0 and SETs do nothing.
 */
#include "settings_store.h"

#include <mutex>

namespace cnsim {

namespace {
const char kStoreOid[] = "1.3.6.1.3.9999.0.1.0";
const char kProgressOid[] = "1.3.6.1.3.9999.0.2.0";
using Clock = std::chrono::steady_clock;
}  // namespace

struct SettingsStore::State {
    std::mutex m;
    std::chrono::milliseconds duration{0};
    bool storing = false;
    bool fail = false;
    bool failedLast = false;
    bool storedOnce = false;
    Clock::time_point started;
    int begun = 0;
    int completed = 0;

    // Advances the store as time passes; called with m held.
    void advance() {
        if (!storing) return;
        const auto elapsed = Clock::now() - started;
        // A failing store ends at half the duration: with 1500 ms, a read at 750 ms gives state 3
        // and progress 50, uncounted as completed.
        if (fail && elapsed >= duration / 2) {
            storing = false;
            failedLast = true;
        } else if (elapsed >= duration) {
            storing = false;
            storedOnce = true;
            ++completed;
        }
    }
    int state() {
        advance();
        if (storing) return 1;
        // A failure outranks an earlier success until the next start clears failedLast.
        if (failedLast) return 3;
        return storedOnce ? 2 : 0;
    }
    int progress() {
        advance();
        if (!storing) return failedLast ? 50 : (storedOnce ? 100 : 0);
        // With 1500 ms, a read 600 ms after the start gives 40.
        const double f = std::chrono::duration<double>(Clock::now() - started) / std::chrono::duration<double>(duration);
        return int(100 * std::min(1.0, f));
    }
};

SettingsStore::SettingsStore(Unit& unit, std::chrono::milliseconds duration) : s_(std::make_shared<State>()) {
    // Zero or negative becomes 1 ms, so progress never divides by zero.
    s_->duration = duration.count() > 0 ? duration : std::chrono::milliseconds(1);
    unit.addObject(kStoreOid, Value::makeInt(0), Access::ReadWrite);
    unit.addObject(kProgressOid, Value::makeInt(0), Access::ReadOnly);
    std::weak_ptr<State> w = s_;
    unit.setDynamic(kStoreOid, [w] {
        auto s = w.lock();
        if (!s) return Value::makeInt(0);
        std::lock_guard l(s->m);
        return Value::makeInt(s->state());
    });
    unit.setDynamic(kProgressOid, [w] {
        auto s = w.lock();
        if (!s) return Value::makeInt(0);
        std::lock_guard l(s->m);
        return Value::makeInt(s->progress());
    });
    unit.onSet(kStoreOid, [w](const Value& v) {
        auto s = w.lock();
        // Only integer 1 starts a store.
        if (!s || v.type != Value::Integer || v.integer != 1) return;
        std::lock_guard l(s->m);
        s->advance();
        if (s->storing) return;   // one store at a time
        s->storing = true;
        s->failedLast = false;
        s->started = Clock::now();
        ++s->begun;
    });
}

SettingsStore::~SettingsStore() = default;

void SettingsStore::failStores(bool on) {
    std::lock_guard l(s_->m);
    s_->fail = on;
}

int SettingsStore::storesStarted() const {
    std::lock_guard l(s_->m);
    return s_->begun;
}

int SettingsStore::storesCompleted() const {
    std::lock_guard l(s_->m);
    s_->advance();
    return s_->completed;
}

}  // namespace cnsim
