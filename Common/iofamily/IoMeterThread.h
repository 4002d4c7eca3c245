// The meter thread of the input and output interface panels (Pravik K8, V2,
// J3; Zunder K8, V2): every 200 ms one GET of all meter objects, turned into
// level-meter positions, compressor reductions (Pravik) and clip flags on
// the thread, and handed to the panel. One design; the models differ in a
// table.
#pragma once

#include "PollThread.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

struct TIoMeterModel {
    enum class Role { Level, Reduction, Clip, Raw, CnIn, CnOut, BlockClip };
    struct Entry {
        TPollEntry poll;
        Role role;
        int index;          // channel (or meter) from 0
    };
    std::string className;       // "TPravikK8MeterThread"
    QString sessionFailText;
    std::string file;            // "PravikK8[DSP].xml"
    int channels = 0;
    bool roundLevels = false;    // K8 and J3 show level + 0.5
    bool levelNamesBlock = false;   // a failed level lookup names its block (Zunder)
    std::vector<Entry> lookups;  // in lookup order
    std::vector<Role> listOrder; // groups of the prepared list, in order
    QString incompleteText;
    QString copyFailText;

    static const TIoMeterModel& PravikK8();
    static const TIoMeterModel& PravikV2();
    static const TIoMeterModel& PravikJ3();
    static const TIoMeterModel& ZunderK8();
    static const TIoMeterModel& ZunderV2();
};

class TIoMeterThread : public TPanelPollThread {
public:
    static constexpr int kMaxChannels = 8;
    struct Values {
        std::array<int, kMaxChannels> levels{};
        std::array<int, kMaxChannels> reductions{};   // dB, before any bypass rule
        std::array<bool, kMaxChannels> clips{};
    };
    using Update = std::function<void(const Values&)>;
    struct Panel {
        Update update;                        // on the user-interface thread
        ShowUpdateFailed showUpdateFailed;    // status panel 2
    };
    TIoMeterThread(const TIoMeterModel& model, const std::string& address, const QString& folder, Panel panel);
    ~TIoMeterThread() override;

    // The display values of one stored word.
    static int Level(uint32_t stored, bool round);
    static int Reduction(uint32_t stored);
    static QString LookupFailText(const std::string& name);

    const TIoMeterModel& Model() const { return model_; }

protected:
    bool Prepare() override;
    void Cycle() override;
    void Release() override;

private:
    const TIoMeterModel& model_;
    Panel panel_;
    SnmpVarBindList list_{};
    bool listMade_ = false;
    std::vector<TIoMeterModel::Entry> listed_;   // the prepared list's entries, in order
    Values values_;
};
