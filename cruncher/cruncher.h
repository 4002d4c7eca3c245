// Coefficient library: turns user values (dB, Hz, seconds, octaves, ratios)
// into the fixed-point words the DSP blocks take, and words back into values.
// Every function is pure and reentrant. Results are handed out as doubles,
// neither rounded nor limited; convert them with cruncher/word.h before
// sending them to a unit.
#ifndef CRUNCHER_CRUNCHER_H
#define CRUNCHER_CRUNCHER_H

#include <stdint.h>

#if defined(__GNUC__)
// Under GCC and Clang this keeps the exported functions visible even when the library is built
// with hidden default visibility; other compilers get an empty macro.
#define CRUNCHER_API __attribute__((visibility("default")))
#else
#define CRUNCHER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Static text "1.9", the same pointer on every call.
CRUNCHER_API const char* CRUNCHER_DLLVersion(void);

// Equaliser and filter blocks.
CRUNCHER_API double CRUNCHER_Gain(double dB);
// Every UNCRUNCH_ function maps a word back to the user value that its CRUNCHER_ partner was
// given, using the same selector and the same extra arguments.
CRUNCHER_API double UNCRUNCH_Gain(double word);
// Selector 0 reads a as a gain in dB, and selector 1 reads a as the corner in Hz and b as the gain
// in dB; any other selector returns a unchanged.
CRUNCHER_API double CRUNCHER_LowShelf(int32_t selector, double a, double b);
CRUNCHER_API double CRUNCHER_HighShelf(int32_t selector, double a, double b);
// The gain is needed because a cut moves the corner, so the inverse has to undo that shift with
// the same gain.
CRUNCHER_API double UNCRUNCH_LowShelf(int32_t selector, double word, double gainDb);
CRUNCHER_API double UNCRUNCH_HighShelf(int32_t selector, double word, double gainDb);
// Selector 0 gives the bandwidth word from octaves, 1 the centre-frequency word, and 2 the gain
// word.
CRUNCHER_API double CRUNCHER_ParaEQ(int32_t selector, double hz, double gainDb, double octaves);
// Uses its own numbering: 2 is gain, 3 is frequency, and 4 is bandwidth in octaves.
CRUNCHER_API double UNCRUNCH_ParaEQ(int32_t selector, double word, double hz, double gainDb);
// Selectors 0 to 5 describe the first two sections of the chain, 6 is the gain word, and any other
// selector gives the linear gain. The reserved argument is ignored, and a nonzero bypass reports
// both sections as bypassed.
CRUNCHER_API double CRUNCHER_HP_LP_Filter(int32_t selector, int32_t order, int32_t reserved,
                                          double hz, double gainDb, unsigned char bypass);
CRUNCHER_API double CRUNCHER_AllPass1stOrderFilter(double hz);
// Several of these inverses search over their forward function and return 0 when no value matches.
CRUNCHER_API double UNCRUNCH_AllPass1stOrderFilter(double word);
CRUNCHER_API double CRUNCHER_AllPass2ndOrderFilter(int32_t selector, double q, double hz);
CRUNCHER_API double UNCRUNCH_AllPass2ndOrderFilter(int32_t selector, double q, double word);
CRUNCHER_API double CRUNCHER_AllPassTelescopedFilter(double dB);
CRUNCHER_API double UNCRUNCH_AllPassTelescopedFilter(double word);
CRUNCHER_API double CRUNCHER_FIRFilter(double hz);
CRUNCHER_API double UNCRUNCH_FIRFilter(double word);

// Dynamics, delay, generator, detector and meter blocks.
CRUNCHER_API double CRUNCHER_Compressor(int32_t selector, double value);
CRUNCHER_API double UNCRUNCH_Compressor(int32_t selector, double word);
CRUNCHER_API double CRUNCHER_Ducker(int32_t selector, double value);
CRUNCHER_API double UNCRUNCH_Ducker(int32_t selector, double word);
CRUNCHER_API double CRUNCHER_GateZeroCross(int32_t selector, double value);
CRUNCHER_API double UNCRUNCH_GateZeroCross(int32_t selector, double word);
CRUNCHER_API double CRUNCHER_HardLimiter(int32_t selector, double value);
CRUNCHER_API double UNCRUNCH_HardLimiter(int32_t selector, double word);
// Unit 0 multiplies by 48, unit 2 is metres, unit 3 is feet, and any other unit is taken as
// samples.
CRUNCHER_API double CRUNCHER_Delay(int32_t selector, int32_t unit, double value);
CRUNCHER_API double UNCRUNCH_Delay(int32_t selector, int32_t unit, double word);
CRUNCHER_API double CRUNCHER_SignalPresenceDetector(int32_t selector, double value);
CRUNCHER_API double UNCRUNCH_SignalPresenceDetector(int32_t selector, double word);
CRUNCHER_API double CRUNCHER_SineWaveGenerator(int32_t selector, double value);
CRUNCHER_API double UNCRUNCH_SineWaveGenerator(int32_t selector, double word);
CRUNCHER_API double CRUNCHER_QuadratureGenerator(int32_t selector, double value);
CRUNCHER_API double UNCRUNCH_QuadratureGenerator(int32_t selector, double word);
CRUNCHER_API double CRUNCHER_DCGenerator(double dB);
CRUNCHER_API double UNCRUNCH_DCGenerator(double word);
CRUNCHER_API double CRUNCHER_PinkNoiseGenerator(double dB);
CRUNCHER_API double UNCRUNCH_PinkNoiseGenerator(double word);
CRUNCHER_API double CRUNCHER_WhiteNoiseGenerator(double dB);
CRUNCHER_API double UNCRUNCH_WhiteNoiseGenerator(double word);
// Selectors 0 and 1 give two coefficients from one time constant; together they add up to a
// full-scale word. Selector 2 scales tau by the control rate.
CRUNCHER_API double CRUNCHER_TruePeakandRMSMeter(int32_t selector, double tau);
CRUNCHER_API double UNCRUNCH_TruePeakandRMSMeter(int32_t selector, double word);

#ifdef __cplusplus
}
#endif

#endif
