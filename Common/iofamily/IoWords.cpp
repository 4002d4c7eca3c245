#include "IoWords.h"

#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <cmath>

namespace IoWords {

using cruncher::toWord;

double Exact(int32_t word, const std::function<double(double)>& decode, const std::function<double(double)>& encode) {
    const double plain = decode(word);
    if (!std::isfinite(plain) || toWord(encode(plain)) == word)
        return plain;
    // The middle of the step the encoder's result truncates into.
    const double middle = word > 0 ? word + 0.5 : word < 0 ? word - 0.5 : 0.0;
    const double v = decode(middle);
    return std::isfinite(v) && toWord(encode(v)) == word ? v : plain;
}

double DelayMs(int32_t samples) {
    // The delay as shown when its word is this one (1.0 ms, 2.5 ms);
    // otherwise the samples themselves, the middle of their step.
    const double shown = ShownDelayMs(samples);
    if (DelayWord(shown) == samples)
        return shown;
    const double ms = samples / 48.0;
    return DelayWord(ms) == samples ? ms : shown;
}

double ShownDelayMs(int32_t samples) { return UNCRUNCH_Delay(1, 0, samples); }

std::optional<int32_t> DelayWord(double ms) { return toWord(CRUNCHER_Delay(1, 0, ms)); }

std::optional<int32_t> BandWord(double hz, double gainDb, double octaves) {
    return toWord(CRUNCHER_ParaEQ(0, hz, gainDb, octaves));
}

std::optional<double> Bandwidth(int32_t word, double hz, double gainDb) {
    if (!std::isfinite(hz) || !std::isfinite(gainDb))
        return std::nullopt;
    // The word falls as the band widens. From a ten-thousandth of an octave
    // (the word at its top) to 400 octaves (at its bottom), in steps of the
    // logarithm, since the span is so wide.
    constexpr double kNarrowest = 1e-4, kWidest = 400.0;
    const auto at = [&](double octaves) { return toWord(CRUNCHER_ParaEQ(0, hz, gainDb, octaves)); };
    const std::optional<int32_t> top = at(kNarrowest), bottom = at(kWidest);
    if (!top || !bottom || *top < word || *bottom > word)
        return std::nullopt;
    // The first bandwidth whose word is at most LIMIT.
    auto first = [&](int64_t limit) {
        double lo = std::log(kNarrowest), hi = std::log(kWidest);
        for (int i = 0; i < 200 && hi - lo > 1e-15 * std::abs(hi); ++i) {
            const double mid = lo + (hi - lo) * 0.5;
            const std::optional<int32_t> w = at(std::exp(mid));
            if (!w)
                return std::exp(hi);
            (*w > limit ? lo : hi) = mid;
        }
        return std::exp(hi);
    };
    // The bands whose word is WORD lie between the first that falls to it
    // and the first below it: the middle of them.
    const double from = first(word);
    const double to = word == INT32_MIN ? from : first(int64_t(word) - 1);
    for (double octaves : {(from + to) / 2, from}) {
        if (at(octaves) == word)
            return octaves;
    }
    return std::nullopt;
}

}  // namespace IoWords
