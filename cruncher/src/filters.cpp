// Gain, shelving, parametric, high/low-pass, all-pass and FIR blocks.
#include "cruncher/cruncher.h"
#include "formats.h"
#include "stepping.h"

#include <cmath>
#include <cstdint>
#include <numbers>

using namespace cruncher;

namespace {

enum class Shelf { Low, High };

// Returns the first-order all-pass word (t - 1)/(t + 1) x kQ31. When t = 1 the word is 0, and a
// larger t moves it towards +kQ31.
double shelfCorner(Shelf shelf, double hz, double gainDb)
{
    const double V = dbToLinear(gainDb);
    double t = std::tan(angular(hz) / 2.0);
    // A cut moves the corner; a boost keeps the plain first-order corner.
    if (V < 1.0)
        t = (shelf == Shelf::Low) ? t / V : t * V;
    return (t - 1.0) / (t + 1.0) * kQ31;
}

double shelfForward(Shelf shelf, int32_t selector, double a, double b)
{
    switch (selector) {
    case 0: return dbToLinear(a) * kQ29;
    case 1: return shelfCorner(shelf, a, b);
    // Any selector other than 0 or 1 passes a through unchanged.
    default: return a;
    }
}

double shelfInverse(Shelf shelf, int32_t selector, double word, double gainDb)
{
    switch (selector) {
    case 0: return linearToDb(word * kInvQ29);
    case 1: {
        const double y = word * kInvQ31;
        // Inverts y = (t - 1)/(t + 1), then reverses the cut scaling with the opposite operation,
        // so gainDb must be the one given to the forward call.
        double t = (1.0 + y) / (1.0 - y);
        const double V = dbToLinear(gainDb);
        if (V < 1.0)
            t = (shelf == Shelf::Low) ? t * V : t / V;
        return hertz(2.0 * std::atan(t));
    }
    default: return word;
    }
}

// k and cosine are words. kind is -1 for a bypassed section, 0 for a first-order section and 1 for
// a second-order section.
struct Section {
    double k;
    double cosine;
    double kind;
};

// Section i of an order-N chain. Sections the chain does not have are
// reported as bypassed ones, never as garbage.
Section hplpSection(int64_t i, int64_t order, int64_t sections, int64_t count, double w)
{
    // The cosine word is filled in even for bypassed sections.
    const double cosine = std::cos(w) * kQ31;
    if (i >= sections || count == 0)
        return {0.0, cosine, -1.0};
    if (count == 1) {
        const double s = std::sin(w), c = std::cos(w);
        // A single pole left over gives a first-order section.
        return {(s + c - 1.0) / (c - s - 1.0) * kQ31, cosine, 0.0};
    }
    // For order 4, section 0 gets 3π/8 and section 1 gets π/8. For order 3, section 0 gets π/6.
    const double theta =
        (2.0 * static_cast<double>(order / 2 - i) - 1.0) * std::numbers::pi / (2.0 * static_cast<double>(order));
    const double r = 2.0 * std::sin(theta) * std::sin(w);
    double k = (2.0 - r) / (2.0 + r);
    // Above a quarter of the sample rate in angle, k changes sign.
    if (w > std::numbers::pi / 2.0)
        k = -k;
    return {k * kQ31, cosine, 1.0};
}

} // namespace

extern "C" {

double CRUNCHER_Gain(double dB)
{
    return dbToLinear(dB) * kQ29;
}

double UNCRUNCH_Gain(double word)
{
    return linearToDb(word * kInvQ29);
}

double CRUNCHER_LowShelf(int32_t selector, double a, double b)
{
    return shelfForward(Shelf::Low, selector, a, b);
}

double CRUNCHER_HighShelf(int32_t selector, double a, double b)
{
    return shelfForward(Shelf::High, selector, a, b);
}

double UNCRUNCH_LowShelf(int32_t selector, double word, double gainDb)
{
    return shelfInverse(Shelf::Low, selector, word, gainDb);
}

double UNCRUNCH_HighShelf(int32_t selector, double word, double gainDb)
{
    return shelfInverse(Shelf::High, selector, word, gainDb);
}

double CRUNCHER_ParaEQ(int32_t selector, double hz, double gainDb, double octaves)
{
    const double w = angular(hz);
    switch (selector) {
    case 0: {
        // For one octave A = √2, so q = √2 / (2 - 1) ≈ 1.414.
        const double A = std::pow(2.0, octaves / 2.0);
        const double q = A / (A * A - 1.0);
        double k = bandwidthK(lowerEdge(q, w), w);
        // Only cuts scale k, by the linear gain, so boosts and cuts of the same size give
        // different words.
        if (gainDb < 0.0)
            k *= dbToLinear(gainDb);
        return bandwidthWord(k, w);
    }
    case 1: return std::cos(w) * kQ31;
    case 2: return dbToLinear(gainDb) * kQ29;
    default: return gainDb;
    }
}

double UNCRUNCH_ParaEQ(int32_t selector, double word, double hz, double gainDb)
{
    switch (selector) {
    case 2: return linearToDb(word * kInvQ29);
    case 3: return hertz(std::acos(word * kInvQ31));
    case 4: {
        // The word falls as the bandwidth grows. The answer is the lower end
        // of the last interval, as the panels have always shown it.
        double lo = 0.1, hi = 3.0;
        while (hi - lo > 0.001) {
            const double mid = lo + (hi - lo) * 0.5;
            const double c = std::trunc(CRUNCHER_ParaEQ(0, hz, gainDb, mid));
            if (c > word)
                lo = mid;
            else
                hi = mid;
        }
        return lo;
    }
    default: return 0.0;
    }
}

double CRUNCHER_HP_LP_Filter(int32_t selector, int32_t order, int32_t /*reserved*/, double hz,
                             double gainDb, unsigned char bypass)
{
    double w = angular(hz);
    // The angle is clamped to fixed limits before any trigonometry.
    if (w < 3.272492347489368e-7)
        w = 3.272492347489368e-7;
    else if (w > 2.8797932657906435)
        w = 2.8797932657906435;
    const double V = dbToLinear(gainDb);

    // Only the first two sections are reported, and a section depends only on
    // those before it, so the rest of a long chain is never computed.
    const int64_t n = order;
    // Order 4 gives 2 sections, order 3 gives 2, order 1 gives 1, and order 0 or below gives none.
    const int64_t sections = (n + 1) / 2;
    int64_t count = bypass != 0 ? 0 : n;
    const Section s0 = hplpSection(0, n, sections, count, w);
    if (sections > 0 && count != 0)
        count = (count == 1) ? 0 : count - 2;
    const Section s1 = hplpSection(1, n, sections, count, w);

    switch (selector) {
    case 0: return s0.k;
    case 1: return s1.k;
    case 2: return s0.cosine;
    case 3: return s1.cosine;
    case 4: return s0.kind;
    case 5: return s1.kind;
    // Selector 6 scales the gain by kQ30, and any other selector returns it as a plain linear
    // value.
    case 6: return V * kQ30;
    default: return V;
    }
}

double CRUNCHER_AllPass1stOrderFilter(double hz)
{
    const double t = std::tan(angular(hz) / 2.0);
    return (t - 1.0) / (t + 1.0) * kQ31;
}

double UNCRUNCH_AllPass1stOrderFilter(double word)
{
    // Finds the frequency by searching over the forward function; when the search finds nothing,
    // the result is 0.
    return steppingSearch(CRUNCHER_AllPass1stOrderFilter, word, 0.25, 0.25, 25000.0, 40000.0)
        .value_or(0.0);
}

double CRUNCHER_AllPass2ndOrderFilter(int32_t selector, double q, double hz)
{
    const double w = angular(hz);
    switch (selector) {
    // Same bandwidth path as ParaEQ selector 0, but q is given directly and there is no gain
    // scaling.
    case 0: return bandwidthWord(bandwidthK(lowerEdge(q, w), w), w);
    case 1: return std::cos(w) * kQ31;
    default: return 0.0;
    }
}

double UNCRUNCH_AllPass2ndOrderFilter(int32_t selector, double q, double word)
{
    auto forward = [selector, q](double hz) { return CRUNCHER_AllPass2ndOrderFilter(selector, q, hz); };
    switch (selector) {
    case 0: return steppingSearch(forward, word, 1.0, 1.0, 20000.0, 2500.0).value_or(0.0);
    case 1: return steppingSearch(forward, word, 0.1, 0.01, 10.0, 0.5).value_or(0.0);
    default: return 0.0;
    }
}

double CRUNCHER_AllPassTelescopedFilter(double dB)
{
    // Anything below -100 dB gives 0, and the cap keeps the word one step below kQ31, so 0 dB and
    // any boost give the same word.
    double a = dB < -100.0 ? 0.0 : dbToLinear(dB);
    constexpr double kCap = 1.0 - kInvQ31;
    if (a > kCap)
        a = kCap;
    return a * kQ31;
}

double UNCRUNCH_AllPassTelescopedFilter(double word)
{
    // The running sum is the magnitude; the candidate is its negative.
    auto forward = [](double m) { return CRUNCHER_AllPassTelescopedFilter(0.0 - m); };
    // Searches over the magnitude and negates the result, which gives a dB value at or below 0.
    const auto m = steppingSearch(forward, word, 0.0, 0.1, 100.0, 125.0);
    return m ? 0.0 - *m : 0.0;
}

double CRUNCHER_FIRFilter(double hz)
{
    const double w = angular(hz == 0.0 ? 0.001 : hz);
    // D is w x 0.618...
    const double D = w * (std::sqrt(5.0) - 1.0) / 2.0;
    return bandwidthWord(bandwidthK(D, w), w);
}

double UNCRUNCH_FIRFilter(double word)
{
    const bool negative = word < 0.0;
    // Searches on the magnitude of the word, then puts the sign back on the frequency it finds.
    const auto hz = steppingSearch(CRUNCHER_FIRFilter, negative ? -word : word, 0.0, 0.0001, 1.0, 10.0);
    if (!hz)
        return 0.0;
    return negative ? 0.0 - *hz : *hz;
}

} // extern "C"
