// The meter thread of the Tessaro and Sollux panels: one design, one table
// per model. About five times a second it reads the unit's peak levels and
// gain reductions over a session of its own and hands meter positions to the
// panel; five time-outs in a row pass silently, the sixth is reported once.
#pragma once

#include "Snmpcommon.h"
#include "platform/thread/thread.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TMeterGroup {
    // Block paths: PREFIX + n + SUFFIX for n = 1..COUNT when NUMBERED,
    // otherwise the block PREFIX with parameters PARAM + n.
    std::string prefix;
    std::string suffix;
    int count;
    bool numbered;
    std::string param;
    const char* failText;   // an identifier of the group cannot be listed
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
};

class TPanelMeterThread : public TThread {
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

    std::atomic<uint8_t> MetersEnabled{1};
    // The panel keeps these copies of its automixer mode selectors current.
    void SetAutoMixerSelector(int input, int item);

    // Cycle period as sleeps of SLICE (20 x 10 ms normally).
    void SetPeriod(std::chrono::milliseconds slice, int slices);

    // The formulas, raw = value + 1 as an unsigned number.
    static int LevelPositionTessaro(double dB);
    static int LevelPositionSollux(double dB);
    static int LevelPosition(const TMeterModel& m, uint32_t raw);
    static int AutomixerPosition(uint32_t raw, bool direct);
    static int AutomixerLabel(int position) { return position / 5 - 20; }
    static int LimiterPosition(uint32_t raw);

    int TimeoutCount() const { return timeoutCount_.load(); }

protected:
    void Execute() override;

private:
    bool readOids(std::vector<std::string>& levels, std::vector<std::string>& reductions);
    bool createList(SnmpVarBindList& list, const std::vector<TMeterGroup>& groups,
                    const std::vector<std::string>& oids, const char* incomplete);
    bool poll(const SnmpVarBindList& prepared, std::vector<uint32_t>& raw, const char* copyFailText);
    void countTimeout();

    const TMeterModel& model_;
    std::string address_;
    QString folder_;
    Panel panel_;
    TSnmpCommon snmp_;
    LPSNMP_MGR_SESSION session_ = nullptr;
    std::atomic<int> timeoutCount_{0};
    std::array<std::atomic<int>, 18> automixerItem_{};
    std::atomic<int> sliceMs_{10};
    std::atomic<int> slices_{20};
};
