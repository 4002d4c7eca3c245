/*
 * Converts between a knob's value and its fraction of travel, linearly or along an exponential
 * curve, and turns vertical mouse movement into whole percents. The range and scale setters
 * recompute the multiplier and fraction and move the press record to the current value, so a drag
 * put back later returns to the newest value. A drag runs BeginDrag, then DragPercent and
 * SetFractionPercent for each step, and BackToPress undoes it. IndicatorEnd turns the fraction
 * into an angle and an end point.
 */
#include "KnobModel.h"

#include <cmath>

namespace qc {

namespace {
// On the log scale a fraction f maps to the multiplier times exp(8f) - 1, which is 0 at f = 0 and
// this span at f = 1, that is, the whole range.
const double kLogSpan = std::exp(8.0) - 1.0;
}

double RoundThousandthsAway(double x)
{
    if (!std::isfinite(x))
        return x;
    // Adding half a thousandth before truncating rounds halves away from zero: 1.2345 gives 1.235
    // and -1.2345 gives -1.235, as far as binary representation allows.
    double r = x >= 0 ? std::trunc((x + 0.0005) * 1000.0) * 0.001 : std::trunc((x - 0.0005) * 1000.0) * 0.001;
    // Beyond about 1e300 the scaled value overflows; such values have no thousandths anyway.
    return std::isfinite(r) ? r : x;
}

double RoundThousandthsNearest(double x)
{
    if (!std::isfinite(x))
        return x;
    // nearbyint follows the current rounding mode, which by default sends halves to the even
    // neighbour.
    double r = std::nearbyint(x * 1000.0) / 1000.0;
    return std::isfinite(r) ? r : x;
}

void KnobModel::CalculateMultiplier()
{
    // Computed whether or not the log scale is on; min 0 and max 2980.96 (about e^8 - 1) give a
    // multiplier near 1.
    m_multiplier = (m_max - m_min) / kLogSpan;
}

double KnobModel::FractionOf(double v) const
{
    double f = 0;
    if (m_log) {
        // An empty range (m = 0) or a value below the minimum has no logarithm: fraction 0.
        if (m_multiplier > 0 && v > m_min)
            f = std::min(1.0, std::log((v - m_min) / m_multiplier + 1.0) / 8.0);
    } else if (m_max != m_min) {
        // Linear case: min 10, max 20 and value 15 give 0.5, and a value outside the range gives a
        // fraction below 0 or above 1, unclamped here.
        f = (v - m_min) / (m_max - m_min);
    }
    return std::isfinite(f) ? f : 0.0;
}

void KnobModel::CalculatePercentPos()
{
    m_fraction = FractionOf(m_value);
}

double KnobModel::CalculateActualPos(double fraction) const
{
    // Inverse of FractionOf's log branch: fraction 0.5 with min 0 and multiplier 1 gives e^4 - 1,
    // about 53.6.
    if (m_log)
        return m_min + m_multiplier * (std::exp(8.0 * fraction) - 1.0);
    return m_min + fraction * (m_max - m_min);
}

double KnobModel::Clamp(double v) const
{
    // NaN fails both comparisons and passes through unchanged.
    if (v < m_min)
        v = m_min;
    if (v > m_max)
        v = m_max;
    return v;
}

void KnobModel::StoreValue(double v)
{
    m_value = v;
    CalculatePercentPos();
    rebasePress();
}

void KnobModel::rebasePress()
{
    // A value set meanwhile (a read from the unit, a typed entry, a range
    // that moved it) is what a drag put back returns to, never the older one
    // of its press.
    m_pressValue = m_value;
    m_pressFraction = m_fraction;
}

bool KnobModel::SetMin(double v)
{
    if (!std::isfinite(v) || v == m_min)
        return false;
    m_min = v;
    if (m_log)
        CalculateMultiplier();
    // Raising the minimum above the value carries the value up with it before the fraction is
    // recomputed.
    if (m_value < m_min)
        m_value = m_min;
    CalculatePercentPos();
    rebasePress();
    return true;
}

bool KnobModel::SetMax(double v)
{
    if (!std::isfinite(v) || v == m_max)
        return false;
    m_max = v;
    if (m_log)
        CalculateMultiplier();
    if (m_value > m_max)
        m_value = m_max;
    CalculatePercentPos();
    rebasePress();
    return true;
}

bool KnobModel::SetLogScale(bool on)
{
    if (on == m_log)
        return false;
    m_log = on;
    // Recomputed when switching either way, since SetMin and SetMax refresh the multiplier only
    // while the log scale is on.
    CalculateMultiplier();
    CalculatePercentPos();
    rebasePress();
    return true;
}

bool KnobModel::SetStartAngle(double a)
{
    // The start must lie between -180 and the current end, so it never passes the end; an
    // unchanged value is refused.
    if (!(a != m_angleStart && a >= -180.0 && a <= m_angleEnd))
        return false;
    m_angleStart = a;
    return true;
}

bool KnobModel::SetEndAngle(double a)
{
    if (!(a != m_angleEnd && a >= m_angleStart && a <= 180.0))
        return false;
    m_angleEnd = a;
    return true;
}

double KnobModel::DragPercent(int y) const
{
    if (y > m_dragY) {
        // Moving down lowers the percent: with the press at y 100 and 50 percent, y 106 gives
        // DragSteps(6) = 3, so 47; the result is held to 0..100.
        double p = m_dragPercent - DragSteps(y - m_dragY);
        return p > 0 ? p : 0.0;
    }
    double p = m_dragPercent + DragSteps(m_dragY - y);
    return p >= 100 ? 100.0 : p;
}

bool KnobModel::BackToPress()
{
    // Exact comparisons: only an identical value and fraction count as unmoved.
    if (m_value == m_pressValue && m_fraction == m_pressFraction)
        return false;
    m_value = m_pressValue;
    m_fraction = m_pressFraction;
    return true;
}

bool KnobModel::SetFractionPercent(double p)
{
    // Compared with the fraction scaled to percent, so a step landing on the same percent leaves
    // the model alone.
    if (p == m_fraction * 100.0)
        return false;
    m_fraction = p * 0.01;
    return true;
}

void KnobModel::IndicatorEnd(int r, int dx, int* x, int* y) const
{
    // Angles are degrees clockwise from straight up, since x uses the sine and y the negated
    // cosine with y growing downward: for r 20, angle 0 gives (20, 0) and 90 gives (40, 20),
    // before dx.
    const double a = IndicatorAngle() * M_PI / 180.0;
    double ex = std::trunc(r + std::sin(a) * r);
    double ey = std::trunc(r - std::cos(a) * r);
    // A non-finite result, such as one from a NaN fraction, puts the end at the centre (r, r).
    if (!std::isfinite(ex) || !std::isfinite(ey)) {
        ex = r;
        ey = r;
    }
    *x = int(ex) + dx;
    *y = int(ey);
}

} // namespace qc
