// The values a unit's words stand for, taken so that the panel's own
// encoders give exactly those words again: what a panel reads, saves and
// loads back must reach another unit word for word. A word is the encoder's
// result truncated toward zero, so a decoded value that lands a hair below
// the word's step re-encodes one word off; these take a value inside it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace IoWords {

// The value of WORD: DECODE's answer when ENCODE gives WORD back from it,
// otherwise DECODE's answer for the middle of the word's step. NaN and
// infinities come back as DECODE gives them.
double Exact(int32_t word, const std::function<double(double)>& decode, const std::function<double(double)>& encode);
// The same for a control ranging LO..HI: an end where ENCODE turns that end
// into WORD (what a panel wrote at an end reads back as the end itself);
// otherwise as above, so a word of its own a hair past an end stays past it.
double Exact(int32_t word, const std::function<double(double)>& decode, const std::function<double(double)>& encode,
             double lo, double hi);

// One kind of value as the units' words hold it: the device objects send
// Word(value), the panels show Value(word). Value gives back a value that
// Word turns into the same word.
struct Coding {
    double (*encode)(double value);
    double (*decode)(double word);
    // None for NaN.
    std::optional<int32_t> Word(double value) const;
    // Of a control ranging LO..HI (its ends exactly where they give WORD).
    double Value(int32_t word, double lo, double hi) const;
};
// Compressor and limiter threshold (dB), ratio, attack and release (s).
const Coding& Threshold();
const Coding& Ratio();
const Coding& Attack();
const Coding& Release();
// A gain word of 2^29 at 0 dB: the shelves' and the mid band's "g".
const Coding& Level();
// The mid band's "b" word: its centre frequency (Hz).
const Coding& MidFreq();

// A delay word (whole samples at 48 kHz): the delay in ms whose word it is,
// and the delay as the panels show it (to 0.1 ms).
double DelayMs(int32_t samples);
double ShownDelayMs(int32_t samples);
// The word a delay in ms is sent as; none for NaN.
std::optional<int32_t> DelayWord(double ms);

// The parametric band's bandwidth in octaves whose "a" word at HZ and GAINDB
// is WORD, searched far beyond the 0.1 to 3 octaves a control could show, so
// that a wide band is kept as the unit has it. None when no bandwidth gives
// that word (a degenerate frequency, a word no band reaches).
std::optional<double> Bandwidth(int32_t word, double hz, double gainDb);
// The bandwidths the search spans, in octaves.
inline constexpr double kNarrowestBand = 1e-4;
inline constexpr double kWidestBand = 400.0;
// The band's "a" word; none when it has no number.
std::optional<int32_t> BandWord(double hz, double gainDb, double octaves);

}  // namespace IoWords
