// The Norrik settings file: the 45-byte header, one 3-byte record per
// channel (volume as a signed byte, input 1 lit, mute) and the 2-byte master
// record. A file is checked whole before anything of it is shown or sent: a
// volume the unit cannot hold is refused, and the master never goes past the
// limit the panel has for it.
#pragma once

#include "NorrikModel.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct TNorrikSettings {
    struct Channel {
        int8_t volume = 0;     // Q4 dB -76..0, Q8 0..100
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
    // A volume refused: its offset in the file and the value it held.
    std::size_t offset = 0;
    int value = 0;
};
// MASTERMAX: the master's limit on the unit; a file's master above it (but
// one the unit could hold) is brought down to it. Nothing: the limit is not
// known, and the master stays as the file has it.
Decoded Decode(const TNorrikModel& m, const QByteArray& file, std::optional<int> masterMax);

// The field at OFFSET, as a refusal names it ("the volume of Ch2").
QString FieldName(const TNorrikModel& m, std::size_t offset);

inline constexpr char kHeaderRefused[] = "File does not match device";
inline constexpr char kRecordsRefused[] = "Load Error: Cannot load Local Channel data";

}  // namespace NorrikFile
