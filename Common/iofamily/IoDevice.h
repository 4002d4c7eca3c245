// The channel writes both interface families' device objects make: one
// object with a stereo partner's after it, or several objects with the
// partner's in the unit's own shape; and the gain word both units take.
#pragma once

#include "DspDeviceCore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace IoDevice {

// The words of a channel's gain: 0 when muted, negated when inverted.
std::optional<int32_t> GainWord(double dB, bool mute, bool invert);

template <class Channel>
using Field = std::string Channel::*;
template <class Channel>
using Fields = std::vector<std::pair<Field<Channel>, std::optional<int32_t>>>;

// FIELD of channel C, then partner P's in the same request; without a
// partner a single-object SET. OK: both channels are in the table.
template <class Channel>
int SetOne(TDspDeviceCore& core, const std::vector<Channel>& ch, Field<Channel> field, int c,
           std::optional<int32_t> word, int p, bool ok) {
    if (!ok)
        return kNoIdentifier;
    if (p < 0)
        return word ? core.SetInteger(ch[c].*field, *word) : kRefusedWord;
    return core.Set({{&(ch[c].*field), word}, {&(ch[p].*field), word}});
}

// ITEMS of channel C with partner P's in SHAPE, in one request.
template <class Channel>
int SetFields(TDspDeviceCore& core, const std::vector<Channel>& ch, const Fields<Channel>& items, int c, int p,
              bool ok, TDspDeviceCore::PartnerShape shape) {
    if (!ok)
        return kNoIdentifier;
    return core.SetFieldsWithPartner(items, ch[c], p >= 0 ? &ch[p] : nullptr, shape);
}

}  // namespace IoDevice
