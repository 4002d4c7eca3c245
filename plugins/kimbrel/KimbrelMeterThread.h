// The meter thread of both Kimbrel panels (TKimbrelPoEMeterThread and
// TKimbrelMeterThread in one design, the differences in the model table):
// about five times a second it reads the levels, gain reductions and clip
// flags of the page the panel shows and hands the panel a snapshot.
#pragma once

#include "PollThread.h"

#include <atomic>
#include <functional>
#include <vector>

class TKimbrelMeterThread : public TPanelPollThread {
public:
    struct Snapshot {
        bool matrix = false;
        // Channel pages: raw in 1-4, local out 1-4, CobraNet in 1-8, CobraNet
        // out 1-8, processed in 1-4 (positions 0..137).
        std::vector<int> levels;
        // Compressors 1-4, then (KimbrelPoE) limiters 1-4.
        std::vector<int> reductions;
        // Input clip flags, then (KimbrelPoE) output clip flags.
        std::vector<uint8_t> clips;
        // Matrix page: processed in 1-4, local out 1-4, CobraNet in 1-8,
        // CobraNet out 1-8, the sine.
        std::vector<int> matrixLevels;
        // Outputs 1-12.
        std::vector<uint8_t> matrixClips;
    };
    struct Panel {
        std::function<void(const Snapshot&)> update;           // on the user-interface thread
        std::function<void(const QString&)> showUpdateFailed;  // status panel 2
    };

    // DEMO: the Kimbrel thread runs in demo mode too, but never polls.
    TKimbrelMeterThread(bool poe, std::string address, bool demo, QString folder, Panel panel);
    ~TKimbrelMeterThread() override;

    std::atomic<uint8_t> MatrixPage{0};

    // The formulas, raw = value + 1 as an unsigned number.
    static int LevelPosition(uint32_t raw);
    static int ReductionPosition(uint32_t raw);
    // Every identifier the thread looks up, in lookup order.
    static std::vector<TPollEntry> LookupOrder(bool poe);

protected:
    bool Prepare() override;
    void Cycle() override;
    void Release() override;

private:
    struct ListSpec {
        SnmpVarBindList list{};
        std::vector<int> index;   // into the lookup order
        bool built = false;
    };
    bool build(ListSpec& l, const std::vector<TPollEntry>& all, const std::vector<std::string>& oids,
               const QString& failText);
    // One reading of L's list into RAW; CLIPS: a clip list (else meters).
    bool read(ListSpec& l, std::vector<uint32_t>& raw, const QString& copyFail, bool clips);

    bool poe_;
    bool demo_;
    Panel panel_;
    ListSpec meters_, matrixMeters_, inClips_, outClips_, matrixClips_;
    Snapshot snap_;
    std::vector<uint32_t> raw_;
};
