// The values a strip's words hold, as the panel keeps them: each one the
// panel's own encoder (truncation toward zero) turns back into exactly the
// unit's word, so that a save after a read and a load of that file give the
// unit the words it had. A decoder alone may land a hair beside its word
// (the word was truncated, the decoder rounds), and one word off is another
// value on the unit.
//
// Where several values give the word, the one kept is a control's end when
// the end gives it (what a panel wrote at an end reads back as that end),
// else the value with the fewest decimals (what was typed reads back as
// typed), else the middle of them. A value no search reaches is left as the
// decoder gives it, for the kit to judge against the control's range.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace StripWords {

// A coefficient before its truncation to a word.
using Encoder = std::function<double(double)>;

// An interval of values, both ends included; also a control's range.
struct Span {
    double lo, hi;
    bool Holds(double x) const { return x >= lo && x <= hi; }
};

// A knob's or fader's range.
template <class Control>
Span RangeOf(const Control* c) {
    return {double(c->GetMin()), double(c->GetMax())};
}

// Whether ENCODE turns X into WORD.
bool Gives(const Encoder& encode, double x, int32_t word);
// The values around NEAR that ENCODE turns into WORD; none when none near
// does (the word lies beyond what the encoder reaches there).
std::optional<Span> ValuesOf(int32_t word, double near, const Encoder& encode);
// The values within S that ENCODE turns into WORD, for an encoder monotonic
// over S; none when none does.
std::optional<Span> ValuesWithin(int32_t word, Span s, const Encoder& encode);
// The value to keep of S, all of whose values give the word: an end of
// RANGE within it, else the one with the fewest decimals, else the middle.
double Pick(Span s, Span range, const std::function<bool(double)>& gives);
// The value a control of RANGE keeps for WORD, DECODED being the decoder's
// answer.
double Exact(int32_t word, double decoded, const Encoder& encode, Span range);
// The kit's rule (PanelKit::KeptValue) on RANGE.
double Kept(double v, Span range);

// ---- the strips' own words ---------------------------------------------------

// A gain fader's word.
double GainDb(int32_t word, Span range);
// A shelf's gain from its "g" word, and from its "a" word at HZ where a
// value gives both (a cut moves the corner).
double ShelfDb(bool high, int32_t g, int32_t a, double hz, Span range);
// The high pass's frequency: its whole hertz (user_int_2) and, where they
// agree with it, the filter's "a_1" and cosine ("b_1") words, which hold the
// part of a hertz the register cuts off. Whole hertz where they do not.
double HighPassHz(int32_t wholeHz, int32_t a1, int32_t cosine, bool bypass, Span range);

// A parametric band from its "g", "b" and "a" words.
struct Band {
    double gain, hz, q;
    // The unit's "a" word where no bandwidth gives it with the band's
    // frequency and gain: carried as it is by a write of the band that does
    // not change its bandwidth. Q is then past an end of its range.
    std::optional<int32_t> a;
};
Band BandOf(int32_t g, int32_t b, int32_t a, Span gainRange, Span hzRange, Span qRange);

// The limiter's threshold, attack and release words.
double LimiterThreshold(int32_t word, Span range);
double LimiterAttack(int32_t word, Span range);
double LimiterRelease(int32_t word, Span range);
// A crosspoint word in dB (-100: off; a negative word, which no knob gives,
// -inf).
double CrosspointDb(int32_t word, Span range);
// A ducker's threshold (0), depth (1) and hold time (4) words.
double Ducker(int selector, int32_t word, Span range);

}  // namespace StripWords
