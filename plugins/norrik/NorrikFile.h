// The Norrik settings file: the 45-byte header, one 3-byte record per
// channel (volume as a signed byte, input 1 lit, mute) and the 2-byte master
// record. Loaded values are checked and brought into the panel's limits
// before anything is shown or sent.
#pragma once

#include "NorrikModel.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

struct TNorrikSettings {
    struct Channel {
        int8_t volume = 0;     // Q4 dB -60..0, Q8 0..100
        bool input1 = true;    // input-select button 1 lit
        bool mute = false;
    };
    std::vector<Channel> channels;
    int8_t masterVolume = 0;
    bool masterMute = false;
};

namespace NorrikFile {

QByteArray Encode(const TNorrikModel& m, const TNorrikSettings& s);

enum class Refusal { None, Header, Records };
struct Decoded {
    std::optional<TNorrikSettings> settings;
    Refusal refusal = Refusal::None;
};
// MASTERMAX: the master fader's current maximum; a file never takes the
// master past it, nor a channel out of its range.
Decoded Decode(const TNorrikModel& m, const QByteArray& file, int masterMax);

inline constexpr char kHeaderRefused[] = "File does not match device";
inline constexpr char kRecordsRefused[] = "Load Error: Cannot load Local Channel data";

}  // namespace NorrikFile
