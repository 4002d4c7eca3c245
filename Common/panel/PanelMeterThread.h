// The meter thread of the Tessaro and Sollux panels: one design, one table
// per model, on the kit's polling base. About five times a second it reads
// the unit's peak levels and gain reductions and hands meter positions to the
// panel; five time-outs in a row pass silently, the sixth is reported once.
#pragma once

#include "PollThread.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TMeterGroup {
    // Block paths: PREFIX + n + SUFFIX for n = FIRST.. when NUMBERED,
    // otherwise the block PREFIX with parameters PARAM + n.
    std::string prefix;
    std::string suffix;
    int count;
    bool numbered;
    std::string param;
    const char* failText;   // an identifier of the group cannot be listed
    int first = 1;
};

struct TMeterModel {
    const char* className;
    const char* descriptionFile;
    const char* sessionFailText;
    std::vector<TMeterGroup> levels;
    std::vector<TMeterGroup> reductions;
    int automixers;                  // the first reductions are automixers, the rest limiters
    int (*levelPosition)(double dB);
    bool handOverAlways;             // Sollux: after every cycle
    const char* reductionIncompleteText;

    static const TMeterModel& TessaroRev2();
    static const TMeterModel& Tessaro();
    static const TMeterModel& Sollux();

    // The entries of GROUPS in list order.
    static std::vector<TPollEntry> Entries(const std::vector<TMeterGroup>& groups);
};

class TPanelMeterThread : public TPanelPollThread {
public:
    struct Positions {
        std::vector<int> levels;
        std::vector<int> reductions;
    };
    struct Panel {
        std::function<void(const Positions&)> updateMeters;   // on the user-interface thread
        std::function<void(const QString&)> showUpdateFailed; // status panel 2
    };

    TPanelMeterThread(const TMeterModel& model, std::string address, QString folder, Panel panel);
    ~TPanelMeterThread() override;

    // The panel keeps these copies of its automixer mode selectors current.
    void SetAutoMixerSelector(int input, int item);

    // The formulas, raw = value + 1 as an unsigned number.
    static int LevelPositionTessaro(double dB);
    static int LevelPositionSollux(double dB);
    static int LevelPosition(const TMeterModel& m, uint32_t raw);
    static int AutomixerPosition(uint32_t raw, bool direct);
    static int AutomixerLabel(int position) { return position / 5 - 20; }
    static int LimiterPosition(uint32_t raw);

protected:
    bool Prepare() override;
    void Cycle() override;
    void Release() override;

private:
    const TMeterModel& model_;
    Panel panel_;
    std::vector<TPollEntry> levelEntries_, reductionEntries_;
    SnmpVarBindList levelList_, reductionList_;
    Positions pos_;
    std::vector<uint32_t> rawLevels_, rawReductions_;
    std::array<std::atomic<int>, 18> automixerItem_{};
};
