// Number formats, constants and the rules every block shares.
#ifndef CRUNCHER_FORMATS_H
#define CRUNCHER_FORMATS_H

#include <cmath>

namespace cruncher {

inline constexpr double kQ31 = 2147483648.0;      // 2^31
inline constexpr double kQ30 = 1073741824.0;      // 2^30
inline constexpr double kQ29 = 536870912.0;       // 2^29
inline constexpr double kDbScale = 8388608.0;     // 2^23, decibel words
inline constexpr double kInvQ31 = 1.0 / kQ31;     // powers of two: exact
inline constexpr double kInvQ30 = 1.0 / kQ30;
inline constexpr double kInvQ29 = 1.0 / kQ29;
inline constexpr double kInvDbScale = 1.0 / kDbScale;

inline constexpr double kSampleRate = 48000.0;
inline constexpr double kControlRate = 3000.0;
// The units were tuned with these exact factors, so they are kept as given
// rather than recomputed from pi.
inline constexpr double kRadPerHz = 0.0001308996938995747;
inline constexpr double kInvTwoPi = 0.15915494309189535;
inline constexpr double kInvNyquist = 4.1666666666666665e-05;
inline constexpr double kInvControlRate = 0.0003333333333333333;

inline double dbToLinear(double dB) { return std::pow(10.0, dB * 0.05); }
inline double linearToDb(double x) { return 20.0 * std::log10(x); }

inline double angular(double hz) { return hz * kRadPerHz; }
inline double hertz(double w) { return w * kSampleRate * kInvTwoPi; }

// One-pole smoother coefficient for a time t in seconds at the given rate.
inline double timeCoefficient(double seconds, double rate)
{
    return (1.0 - std::exp(-1.0 / (rate * seconds))) * kQ31;
}

inline double timeFromCoefficient(double word, double rate)
{
    return -1.0 / (rate * std::log(1.0 - word * kInvQ31));
}

// Bandwidth coefficient shared by the bell, the second-order all-pass and
// the FIR block: D is the lower band edge, w the centre, both in radians.
inline double bandwidthK(double D, double w)
{
    return std::sin(D) * std::sin(w) / (2.0 * (std::cos(D) - std::cos(w)));
}

inline double bandwidthWord(double k, double w)
{
    const double s = std::sin(w);
    return (2.0 * k - s) / (2.0 * k + s) * kQ31;
}

inline double lowerEdge(double q, double w)
{
    return (std::sqrt(4.0 * q * q + 1.0) - 1.0) * w / (2.0 * q);
}

} // namespace cruncher

#endif
