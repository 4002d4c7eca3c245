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

// A linked partner's own gain strip. A gain write carries no mute-invert
// word and a mute or invert write no whole-dB register, so the partner's
// gain word in such a write is built from its own part of the strip, or
// its word and the register it keeps would play different gains.
struct Strip {
    double dB;
    bool mute, invert;
};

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

// ITEMS of channel C, each followed in SHAPE by partner P's own word (THEIRS,
// in the same order), in one request.
template <class Channel>
int SetFieldsOwn(TDspDeviceCore& core, const std::vector<Channel>& ch, const Fields<Channel>& items,
                 const std::vector<std::optional<int32_t>>& theirs, int c, int p, bool ok,
                 TDspDeviceCore::PartnerShape shape) {
    if (!ok || p < 0 || theirs.size() != items.size())
        return kNoIdentifier;
    using Item = TDspDeviceCore::Item;
    std::vector<Item> mine, partner, all;
    for (size_t i = 0; i < items.size(); ++i) {
        mine.emplace_back(&(ch[c].*items[i].first), items[i].second);
        partner.emplace_back(&(ch[p].*items[i].first), theirs[i]);
    }
    switch (shape) {
    case TDspDeviceCore::PartnerShape::ChannelFirst:
        all = mine;
        all.insert(all.end(), partner.begin(), partner.end());
        break;
    case TDspDeviceCore::PartnerShape::PartnerFirst:
        all = partner;
        all.insert(all.end(), mine.begin(), mine.end());
        break;
    case TDspDeviceCore::PartnerShape::Interleaved:
        for (size_t i = 0; i < mine.size(); ++i) {
            all.push_back(mine[i]);
            all.push_back(partner[i]);
        }
        break;
    }
    return core.Set(all);
}

}  // namespace IoDevice
