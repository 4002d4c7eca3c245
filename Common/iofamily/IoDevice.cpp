/*
 * Builds a channel's gain word: muted gives 0, a gain the cruncher cannot make gives no word,
 * inverted negates.
 */
#include "IoDevice.h"

#include "cruncher/cruncher.h"
#include "cruncher/word.h"

std::optional<int32_t> IoDevice::GainWord(double dB, bool mute, bool invert) {
    if (mute)
        return 0;
    const std::optional<int32_t> w = cruncher::toWord(CRUNCHER_Gain(dB));
    if (!w)
        return w;
    return invert ? -*w : *w;
}
