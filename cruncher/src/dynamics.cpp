// Compressor, ducker, gate, hard limiter, delay, detector, generator and
// meter blocks.
#include "cruncher/cruncher.h"
#include "formats.h"
#include "stepping.h"

#include <cmath>
#include <cstdint>

using namespace cruncher;

namespace {

// Samples per metre (sound at 340 m/s) and per foot.
constexpr double kSamplesPerMetre = 141.1764705882353;
// 141.176... is 48000 / 340, and the foot value is that times 0.3048.
constexpr double kSamplesPerFoot = 43.03058823529412;

// The limiter's reference level, in dB.
double limiterReference()
{
    // Works out to 20 x (1.20412 + 1) + 3.0103, which is about 47.09 dB.
    return 20.0 * (std::log10(16.0) + 1.0) + 10.0 * std::log10(2.0);
}

// Generator levels keep 1/16 of headroom below full scale and are referred
// to a fixed offset in dB.
double levelWord(double dB, double offset, double scale)
{
    // A level equal to the offset gives 1/16 of scale. Each 20 dB above the offset multiplies the
    // word by ten.
    return dbToLinear(dB - offset) / 16.0 * scale;
}

double levelFromWord(double word, double offset, double invScale)
{
    // Multiplies the 16 back in before the logarithm, so a word made by levelWord with the same
    // offset and scale returns the original dB.
    return linearToDb(word * invScale * 16.0) + offset;
}

double toneLevelWord(double dB)
{
    // Tone levels are negative words referred to 20 dB: a 20 dB tone gives -kQ31 / 16.
    return -dbToLinear(dB - 20.0) / 16.0 * kQ31;
}

double toneLevelFromWord(double word)
{
    // Negates the word first, because linearToDb is given the magnitude of a negative level word.
    return linearToDb(-word * kInvQ31 * 16.0) + 20.0;
}

double toneFrequencyWord(double hz)
{
    // Scales the frequency by kInvNyquist and kQ31, and the inverse multiplies back by half of
    // kSampleRate.
    return hz * kInvNyquist * kQ31;
}

double toneFrequencyFromWord(double word)
{
    return word * kInvQ31 * kSampleRate * 0.5;
}

double meterTan(double tau)
{
    // A longer time constant gives a smaller t, which pushes the p used by the meter towards 1.
    return std::tan(0.5 / (kControlRate * tau));
}

} // namespace

extern "C" {

// The ratio word is (1/ratio - 1) x kQ31, so 1:1 gives 0 and 4:1 gives -0.75 x kQ31. Selector 3
// and unknown selectors give 0.
double CRUNCHER_Compressor(int32_t selector, double value)
{
    switch (selector) {
    case 0:
    case 1: return timeCoefficient(value, kControlRate);
    case 2: return value * kDbScale;
    case 4: return (1.0 / value - 1.0) * kQ31;
    case 5: return linearToDb(value * kInvQ31);
    default: return 0.0;
    }
}

double UNCRUNCH_Compressor(int32_t selector, double word)
{
    switch (selector) {
    case 0:
    case 1: return timeFromCoefficient(word, kControlRate);
    case 2: return word * kInvDbScale;
    // Reverses the ratio formula: -0.75 x kQ31 goes to 1 / (-0.75 + 1) = 4.
    case 4: return 1.0 / (word * kInvQ31 + 1.0);
    default: return 0.0;
    }
}

double CRUNCHER_Ducker(int32_t selector, double value)
{
    switch (selector) {
    case 0:
    case 1: return value * kDbScale;
    case 2:
    case 3: return timeCoefficient(value, kControlRate);
    // Selector 4 turns seconds into control-rate ticks.
    case 4: return value * kControlRate;
    default: return 0.0;
    }
}

double UNCRUNCH_Ducker(int32_t selector, double word)
{
    switch (selector) {
    case 0:
    case 1: return word * kInvDbScale;
    case 2:
    case 3: return timeFromCoefficient(word, kControlRate);
    case 4: return word / kControlRate;
    default: return 0.0;
    }
}

double CRUNCHER_GateZeroCross(int32_t selector, double value)
{
    switch (selector) {
    case 0: return value * kDbScale;
    // The gate threshold is stored as a negative linear word, and the inverse negates it back.
    case 1: return -dbToLinear(value) * kQ31;
    case 2: return value * kControlRate;
    default: return 0.0;
    }
}

double UNCRUNCH_GateZeroCross(int32_t selector, double word)
{
    switch (selector) {
    case 0: return word * kInvDbScale;
    case 1: return linearToDb(-word * kInvQ31);
    case 2: return word / kControlRate;
    default: return 0.0;
    }
}

double CRUNCHER_HardLimiter(int32_t selector, double value)
{
    switch (selector) {
    // A level equal to limiterReference gives kQ31; each 20 dB below it divides the word by ten.
    case 0: return dbToLinear(value - limiterReference()) * kQ31;
    case 1:
    // Limiter times use the sample rate, while the other dynamics blocks use the control rate.
    case 2: return timeCoefficient(value, kSampleRate);
    default: return 0.0;
    }
}

double UNCRUNCH_HardLimiter(int32_t selector, double word)
{
    switch (selector) {
    case 0: return limiterReference() + linearToDb(word * kInvQ31);
    case 1:
    case 2: return timeFromCoefficient(word, kSampleRate);
    default: return 0.0;
    }
}

double CRUNCHER_Delay(int32_t selector, int32_t unit, double value)
{
    switch (selector) {
    case 0: return dbToLinear(value) * kQ29;
    case 1:
        // The added half makes the caller's truncation round to the nearest
        // whole sample.
        switch (unit) {
        // For example, 2.51 becomes 120.98, and truncation gives 121 samples.
        case 0: return value * 48.0 + 0.5;
        case 2: return value * kSamplesPerMetre + 0.5;
        case 3: return value * kSamplesPerFoot + 0.5;
        default: return value + 0.5; // samples, negative units included
        }
    default: return 0.0;
    }
}

double UNCRUNCH_Delay(int32_t selector, int32_t unit, double word)
{
    switch (selector) {
    case 0: return linearToDb(word * kInvQ29);
    case 1:
        switch (unit) {
        // Rounds to a tenth: 121 samples is 2.5208, which becomes 25.208 + 0.5, truncates to 25,
        // and comes back as 2.5.
        case 0: return std::trunc(word / 48.0 * 10.0 + 0.5) * 0.1; // to 0.1 ms
        // Metres and feet come back unrounded, unlike unit 0.
        case 2: return word / kSamplesPerMetre;
        case 3: return word / kSamplesPerFoot;
        default: return word;
        }
    default: return 0.0;
    }
}

double CRUNCHER_SignalPresenceDetector(int32_t selector, double value)
{
    switch (selector) {
    case 0: return value * kControlRate;
    case 1: return levelWord(value, 23.0103, kQ31);
    default: return 0.0;
    }
}

double UNCRUNCH_SignalPresenceDetector(int32_t selector, double word)
{
    switch (selector) {
    case 0: return word * kInvControlRate;
    case 1: return levelFromWord(word, 23.0103, kInvQ31);
    default: return 0.0;
    }
}

double CRUNCHER_SineWaveGenerator(int32_t selector, double value)
{
    switch (selector) {
    case 0: return toneLevelWord(value);
    case 1: return toneFrequencyWord(value);
    default: return 0.0;
    }
}

double UNCRUNCH_SineWaveGenerator(int32_t selector, double word)
{
    switch (selector) {
    case 0: return toneLevelFromWord(word);
    case 1: return toneFrequencyFromWord(word);
    default: return 0.0;
    }
}

// Same formulas as the sine generator, selectors swapped.
double CRUNCHER_QuadratureGenerator(int32_t selector, double value)
{
    switch (selector) {
    case 0: return toneFrequencyWord(value);
    case 1: return toneLevelWord(value);
    default: return 0.0;
    }
}

double UNCRUNCH_QuadratureGenerator(int32_t selector, double word)
{
    switch (selector) {
    case 0: return toneFrequencyFromWord(word);
    case 1: return toneLevelFromWord(word);
    default: return 0.0;
    }
}

double CRUNCHER_DCGenerator(double dB)
{
    // Same offset as pink noise, but scaled by kQ30 instead of kQ31.
    return levelWord(dB, 23.0103, kQ30);
}

double UNCRUNCH_DCGenerator(double word)
{
    return levelFromWord(word, 23.0103, kInvQ30);
}

double CRUNCHER_PinkNoiseGenerator(double dB)
{
    return levelWord(dB, 23.0103, kQ31);
}

double UNCRUNCH_PinkNoiseGenerator(double word)
{
    return levelFromWord(word, 23.0103, kInvQ31);
}

double CRUNCHER_WhiteNoiseGenerator(double dB)
{
    // White noise uses its own offset, 18.2403, instead of 23.0103.
    return levelWord(dB, 18.2403, kQ31);
}

double UNCRUNCH_WhiteNoiseGenerator(double word)
{
    return levelFromWord(word, 18.2403, kInvQ31);
}

double CRUNCHER_TruePeakandRMSMeter(int32_t selector, double tau)
{
    switch (selector) {
    case 0:
    case 1: {
        const double t = meterTan(tau);
        // Selector 0 returns 1 - p and selector 1 returns p, so the two words always add up to
        // kQ31.
        const double p = (1.0 - t) / (1.0 + t);
        return selector == 0 ? (1.0 - p) * kQ31 : p * kQ31;
    }
    case 2: return tau * kControlRate;
    default: return 0.0;
    }
}

double UNCRUNCH_TruePeakandRMSMeter(int32_t selector, double word)
{
    switch (selector) {
    case 0:
    case 1: {
        auto forward = [selector](double tau) { return CRUNCHER_TruePeakandRMSMeter(selector, tau); };
        // Finds tau by searching over the forward function; when the search finds nothing, the
        // result is 0.
        return steppingSearch(forward, word, 0.0001, 0.0001, 10.0, 40.0).value_or(0.0);
    }
    // The inverse multiplies by kInvControlRate, while the other blocks here divide by
    // kControlRate.
    case 2: return word * kInvControlRate;
    default: return 0.0;
    }
}

} // extern "C"
