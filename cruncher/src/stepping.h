// Stepping search: the inverse of a forward function without a closed form.
#ifndef CRUNCHER_STEPPING_H
#define CRUNCHER_STEPPING_H

#include <optional>

namespace cruncher {

// Candidates start, start + step, ... built by repeated addition (the units'
// tables were made that way, rounding of the running sum included), while the
// candidate is at most end. The first candidate whose forward value lies
// within tolerance of the word wins, even if a later one is closer. Empty when
// nothing matches, so a caller can tell that from a genuine 0 answer; the C
// exports turn it into 0.0.
template <class Forward>
std::optional<double> steppingSearch(Forward forward, double word, double start, double step,
                                     double end, double tolerance)
{
    double x = start;
    do {
        const double r = forward(x);
        if (r - tolerance <= word && word <= r + tolerance)
            return x;
        x += step;
    } while (x <= end);
    return std::nullopt;
}

} // namespace cruncher

#endif
