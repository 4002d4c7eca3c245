#include "StripWords.h"

#include "PanelWidgets.h"
#include "StripRecords.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace StripWords {

namespace {

// How far the encoder's word lies from WORD at X (none: no word at all).
std::optional<int64_t> off(const Encoder& e, double x, int32_t word) {
    const std::optional<int32_t> w = cruncher::toWord(e(x));
    if (!w)
        return std::nullopt;
    return int64_t(*w) - word;
}

int sign(int64_t v) { return (v > 0) - (v < 0); }

// The search steps outward from a value, doubling from far below its last
// digit up to its own size.
double firstStep(double x) { return std::max(std::abs(x), 1e-6) * 1e-16; }
double lastStep(double x) { return std::max(std::abs(x), 1.0); }

std::optional<Span> both(Span a, Span b) {
    const Span s{std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
    return s.lo <= s.hi ? std::optional<Span>(s) : std::nullopt;
}

// The bandwidths the searches span: the bandwidth word falls steadily from
// the narrowest to the widest (past some 46 octaves it no longer does).
constexpr Span kBandwidths{1e-5, 40.0};

}  // namespace

bool Gives(const Encoder& encode, double x, int32_t word) {
    const std::optional<int64_t> d = off(encode, x, word);
    return d && *d == 0;
}

std::optional<Span> ValuesOf(int32_t word, double near, const Encoder& encode) {
    if (!std::isfinite(near))
        return std::nullopt;
    const std::optional<int64_t> d0 = off(encode, near, word);
    if (!d0)
        return std::nullopt;
    const double h0 = firstStep(near), limit = lastStep(near);
    std::optional<double> x0;
    if (*d0 == 0)
        x0 = near;
    for (int dir : {1, -1}) {
        if (x0)
            break;
        double before = near;
        int64_t dBefore = *d0;
        for (double h = h0; h <= limit; h *= 2) {
            const double x = near + dir * h;
            const std::optional<int64_t> d = off(encode, x, word);
            if (!d)
                break;
            if (*d == 0) {
                x0 = x;
                break;
            }
            if (sign(*d) != sign(*d0)) {
                // The word lies between: halve until it is met, or the two
                // sides are neighbouring doubles (the encoder skips it).
                double a = before, b = x;
                for (;;) {
                    const double m = a + (b - a) / 2;
                    if (m == a || m == b)
                        break;
                    const std::optional<int64_t> dm = off(encode, m, word);
                    if (!dm)
                        break;
                    if (*dm == 0) {
                        x0 = m;
                        break;
                    }
                    (sign(*dm) == sign(*d0) ? a : b) = m;
                }
                break;
            }
            // Going away from the word: the other way.
            if (std::llabs(*d) > 4 * std::llabs(dBefore) + 4)
                break;
            before = x;
            dBefore = *d;
        }
    }
    if (!x0)
        return std::nullopt;
    auto edge = [&](int dir) {
        double in = *x0;
        for (double h = h0; h <= limit; h *= 2) {
            const double x = *x0 + dir * h;
            if (Gives(encode, x, word)) {
                in = x;
                continue;
            }
            double a = in, b = x;
            for (;;) {
                const double m = a + (b - a) / 2;
                if (m == a || m == b)
                    break;
                (Gives(encode, m, word) ? a : b) = m;
            }
            return a;
        }
        return in;
    };
    return Span{edge(-1), edge(1)};
}

std::optional<Span> ValuesWithin(int32_t word, Span s, const Encoder& encode) {
    const std::optional<int64_t> f0 = off(encode, s.lo, word), f1 = off(encode, s.hi, word);
    if (!f0 || !f1 || s.lo > s.hi)
        return std::nullopt;
    const bool up = *f1 >= *f0;
    auto reached = [up](int64_t d) { return up ? d >= 0 : d <= 0; };
    auto past = [up](int64_t d) { return up ? d > 0 : d < 0; };
    if (!reached(*f1) || past(*f0))
        return std::nullopt;
    // The lowest value that reaches the word, and the highest not past it.
    auto bisect = [&](double a, double b, auto&& atB) {
        for (;;) {
            const double m = a + (b - a) / 2;
            if (m == a || m == b)
                return std::pair{a, b};
            const std::optional<int64_t> d = off(encode, m, word);
            if (d && atB(*d))
                b = m;
            else
                a = m;
        }
    };
    const double lo = reached(*f0) ? s.lo : bisect(s.lo, s.hi, reached).second;
    const double hi = !past(*f1) ? s.hi : bisect(s.lo, s.hi, past).first;
    if (lo > hi || !Gives(encode, lo, word) || !Gives(encode, hi, word))
        return std::nullopt;
    return Span{lo, hi};
}

double Pick(Span s, Span range, const std::function<bool(double)>& gives) {
    for (double end : {range.lo, range.hi})
        if (s.Holds(end) && gives(end))
            return end;
    for (int k = 0; k <= 15; ++k) {
        const double p = std::pow(10.0, k);
        const double c = std::ceil(s.lo * p) / p;
        if (c > s.hi)
            continue;
        if (s.Holds(c) && gives(c))
            return c;
    }
    const double mid = s.lo + (s.hi - s.lo) / 2;
    return gives(mid) ? mid : s.lo;
}

double Exact(int32_t word, double decoded, const Encoder& encode, Span range) {
    const std::optional<Span> s = ValuesOf(word, decoded, encode);
    if (!s)
        return decoded;
    return Pick(*s, range, [&](double x) { return Gives(encode, x, word); });
}

double Kept(double v, Span range) { return PanelKit::KeptValue(v, range.lo, range.hi); }

// ---- the strips' own words ---------------------------------------------------

double GainDb(int32_t word, Span range) {
    return Exact(word, UNCRUNCH_Gain(word), [](double x) { return CRUNCHER_Gain(x); }, range);
}

double ShelfDb(bool high, int32_t g, int32_t a, double hz, Span range) {
    const Encoder eg = [high](double x) { return high ? CRUNCHER_HighShelf(0, x, 0.0) : CRUNCHER_LowShelf(0, x, 0.0); };
    const Encoder ea = [high, hz](double x) {
        return high ? CRUNCHER_HighShelf(1, hz, x) : CRUNCHER_LowShelf(1, hz, x);
    };
    const double decoded = high ? UNCRUNCH_HighShelf(0, g, 0.0) : UNCRUNCH_LowShelf(0, g, 0.0);
    const double v = Kept(Exact(g, decoded, eg, range), range);
    if (!std::isfinite(v) || Gives(ea, v, a))
        return v;
    // A cut moves the corner: of the gains the "g" word holds, one that
    // gives the corner's word too.
    std::optional<Span> s = ValuesOf(g, v, eg);
    if (s && range.Holds(v))
        s = both(*s, range);
    const std::optional<Span> t = s ? ValuesWithin(a, *s, ea) : std::nullopt;
    if (!t)
        return v;
    return Pick(*t, range, [&](double x) { return Gives(eg, x, g) && Gives(ea, x, a); });
}

double HighPassHz(int32_t wholeHz, int32_t a1, int32_t cosine, bool bypass, Span range) {
    const double whole = wholeHz;
    if (wholeHz < 0)
        return whole;
    const unsigned char b = bypass ? 1 : 0;
    const Encoder ecos = [b](double x) { return CRUNCHER_HP_LP_Filter(2, 2, 2, x, 0.0, b); };
    const Encoder ea1 = [b](double x) { return CRUNCHER_HP_LP_Filter(0, 2, 2, x, 0.0, b); };
    const Encoder ewhole = [](double x) { return x; };
    // The register holds the frequency cut to whole hertz; the filter's
    // words hold the rest.
    std::optional<Span> s = ValuesWithin(cosine, {whole, std::nextafter(whole + 1.0, whole)}, ecos);
    if (s && !bypass)
        s = ValuesWithin(a1, *s, ea1);
    if (!s)
        return whole;
    return Pick(*s, range, [&](double x) {
        return Gives(ewhole, x, wholeHz) && Gives(ecos, x, cosine) && (bypass || Gives(ea1, x, a1));
    });
}

Band BandOf(int32_t g, int32_t b, int32_t a, Span gainRange, Span hzRange, Span qRange) {
    const Encoder eg = [](double x) { return CRUNCHER_ParaEQ(2, 0.0, x, 0.0); };
    const Encoder eb = [](double x) { return CRUNCHER_ParaEQ(1, x, 0.0, 0.0); };
    Band band{};
    band.gain = Kept(Exact(g, UNCRUNCH_ParaEQ(2, g, 0.0, 0.0), eg, gainRange), gainRange);
    band.hz = Kept(Exact(b, UNCRUNCH_ParaEQ(3, b, 0.0, 0.0), eb, hzRange), hzRange);
    if (!std::isfinite(band.gain) || !std::isfinite(band.hz)) {
        band.q = UNCRUNCH_ParaEQ(4, a, band.hz, band.gain);
        return band;
    }
    const double gain = band.gain, hz = band.hz;
    const Encoder ea = [gain, hz](double x) { return CRUNCHER_ParaEQ(0, hz, gain, x); };
    const std::optional<Span> x = ValuesWithin(a, kBandwidths, ea);
    if (!x) {
        // No bandwidth gives the word with this frequency and gain: kept as
        // the unit's word, the knob past the end it lies beyond.
        const std::optional<int32_t> middle = cruncher::toWord(ea(1.0));
        band.q = middle && a > *middle ? kBandwidths.lo : kBandwidths.hi;
        band.a = a;
        return band;
    }
    band.q = Pick(*x, qRange, [&](double q) { return Gives(ea, q, a); });
    if (band.q == qRange.lo || band.q == qRange.hi)
        return band;
    // Not an end with the frequency and gain as decoded. The panel itself
    // writes an end with a frequency and gain its words round: the end is
    // the value where, of the frequencies and gains those words hold, one
    // gives the unit's word with the end's bandwidth (the end beyond a
    // value past the range, else the nearer one). Otherwise the bandwidth
    // stays as found: past the end, however close, is past it.
    const double end = band.q < qRange.lo || (qRange.Holds(band.q) && band.q - qRange.lo < qRange.hi - band.q)
                           ? qRange.lo
                           : qRange.hi;
    Span hs{hz, hz}, gs{gain, gain};
    if (hzRange.Holds(hz))
        if (const std::optional<Span> s = ValuesOf(b, hz, eb))
            hs = both(*s, hzRange).value_or(hs);
    // A boost leaves the bandwidth word as it is.
    if (gain < 0 && gainRange.Holds(gain))
        if (const std::optional<Span> s = ValuesOf(g, gain, eg))
            gs = both(*s, gainRange).value_or(gs);
    auto fits = [&](double h, double gn) {
        return Gives(eb, h, b) && Gives(eg, gn, g) && Gives([&](double) { return CRUNCHER_ParaEQ(0, h, gn, end); }, 0, a);
    };
    auto take = [&](double h, double gn) {
        band.hz = h;
        band.gain = gn;
        band.q = end;
    };
    // The frequency alone first (the gain as read, an end perhaps), then
    // both: the word rises with the frequency and the gain each, or falls,
    // so from the corner of the lowest word to that of the highest it moves
    // one way.
    const Encoder byHz = [&](double h) { return CRUNCHER_ParaEQ(0, h, gain, end); };
    if (const std::optional<Span> t = ValuesWithin(a, hs, byHz)) {
        const double h = Pick(*t, hzRange, [&](double x) { return fits(x, gain); });
        if (fits(h, gain)) {
            take(h, gain);
            return band;
        }
    }
    const std::array<std::pair<double, double>, 4> corners{
        {{hs.lo, gs.lo}, {hs.lo, gs.hi}, {hs.hi, gs.lo}, {hs.hi, gs.hi}}};
    auto at = [end](const std::pair<double, double>& c) { return CRUNCHER_ParaEQ(0, c.first, c.second, end); };
    const auto [low, high] = std::minmax_element(corners.begin(), corners.end(),
                                                 [&](const auto& p, const auto& q) { return at(p) < at(q); });
    const std::pair<double, double> from = *low, to = *high;
    auto point = [from, to](double t) {
        return std::pair{from.first + t * (to.first - from.first), from.second + t * (to.second - from.second)};
    };
    const Encoder along = [&](double t) { return at(point(t)); };
    const std::optional<Span> ts = ValuesWithin(a, {0.0, 1.0}, along);
    if (!ts)
        return band;
    for (double t : {ts->lo + (ts->hi - ts->lo) / 2, ts->lo}) {
        const auto [h, gn] = point(t);
        if (fits(h, gn)) {
            take(h, gn);
            break;
        }
    }
    return band;
}

double LimiterThreshold(int32_t word, Span range) {
    return Exact(word, UNCRUNCH_Compressor(2, word) - 23.0, [](double x) { return CRUNCHER_Compressor(2, x + 23.0); },
                 range);
}

double LimiterAttack(int32_t word, Span range) {
    return Exact(word, UNCRUNCH_Compressor(0, word), [](double x) { return CRUNCHER_Compressor(0, x); }, range);
}

double LimiterRelease(int32_t word, Span range) {
    return Exact(word, UNCRUNCH_Compressor(1, word), [](double x) { return CRUNCHER_Compressor(1, x); }, range);
}

double CrosspointDb(int32_t word, Span range) {
    // A negative word is no gain the panel can write, nor the 0 of -100 dB:
    // past the end.
    if (word < 0)
        return -HUGE_VAL;
    // As StripRecords::CrosspointWord makes the word, before its truncation.
    const Encoder e = [](double dB) {
        if (dB == -100.0 || std::isnan(dB))
            return 0.0;
        return 536870912.0 * std::pow(10.0, std::clamp(dB, -100.0, 0.0) * 0.05);
    };
    return Exact(word, StripRecords::CrosspointDb(word), e, range);
}

double Ducker(int selector, int32_t word, Span range) {
    return Exact(word, UNCRUNCH_Ducker(selector, word), [selector](double x) { return CRUNCHER_Ducker(selector, x); },
                 range);
}

}  // namespace StripWords
