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

double Exact(int32_t word, const std::function<double(double)>& decode, const std::function<double(double)>& encode,
             double lo, double hi) {
    for (double end : {lo, hi})
        if (toWord(encode(end)) == word)
            return end;
    return Exact(word, decode, encode);
}

std::optional<int32_t> Coding::Word(double value) const { return toWord(encode(value)); }

double Coding::Value(int32_t word, double lo, double hi) const { return Exact(word, decode, encode, lo, hi); }

// The threshold word is dB + 23 scaled, as the units have always taken it.
const Coding& Threshold() {
    static const Coding c{[](double dB) { return CRUNCHER_Compressor(2, dB + 23.0); },
                          [](double w) { return UNCRUNCH_Compressor(2, w) - 23.0; }};
    return c;
}
const Coding& Ratio() {
    static const Coding c{[](double r) { return CRUNCHER_Compressor(4, r); },
                          [](double w) { return UNCRUNCH_Compressor(4, w); }};
    return c;
}
const Coding& Attack() {
    static const Coding c{[](double s) { return CRUNCHER_Compressor(0, s); },
                          [](double w) { return UNCRUNCH_Compressor(0, w); }};
    return c;
}
const Coding& Release() {
    static const Coding c{[](double s) { return CRUNCHER_Compressor(1, s); },
                          [](double w) { return UNCRUNCH_Compressor(1, w); }};
    return c;
}
const Coding& Level() {
    static const Coding c{[](double dB) { return CRUNCHER_ParaEQ(2, 0.0, dB, 0.0); },
                          [](double w) { return UNCRUNCH_ParaEQ(2, w, 0, 0); }};
    return c;
}
const Coding& MidFreq() {
    static const Coding c{[](double hz) { return CRUNCHER_ParaEQ(1, hz, 0.0, 0.0); },
                          [](double w) { return UNCRUNCH_ParaEQ(3, w, 0, 0); }};
    return c;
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
    const auto at = [&](double octaves) { return toWord(CRUNCHER_ParaEQ(0, hz, gainDb, octaves)); };
    const std::optional<int32_t> top = at(kNarrowestBand), bottom = at(kWidestBand);
    if (!top || !bottom || *top < word || *bottom > word)
        return std::nullopt;
    // The first bandwidth whose word is at most LIMIT.
    auto first = [&](int64_t limit) {
        double lo = std::log(kNarrowestBand), hi = std::log(kWidestBand);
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
