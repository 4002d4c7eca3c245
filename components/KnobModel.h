#pragma once
// Value model shared by both knobs: range, linear or logarithmic scale,
// fraction of travel, the vertical drag rule and the indicator end point.
// Plain C++ so it can be checked without widgets.

#include "QuenlorComponentsGlobal.h"

namespace qc {

class QC_EXPORT KnobModel {
public:
    KnobModel() { CalculateMultiplier(); }

    double Min() const { return m_min; }
    double Max() const { return m_max; }
    double Value() const { return m_value; }
    double Fraction() const { return m_fraction; }
    double Multiplier() const { return m_multiplier; }
    bool LogScale() const { return m_log; }
    double StartAngle() const { return m_angleStart; }
    double EndAngle() const { return m_angleEnd; }

    // Each returns true when something changed (the control then redraws).
    bool SetMin(double v);
    bool SetMax(double v);
    bool SetLogScale(bool on);
    bool SetStartAngle(double a);
    bool SetEndAngle(double a);

    // Stores an already clamped and rounded value and recomputes the fraction.
    void StoreValue(double v);
    // A drag sets the fraction first; the value then follows without moving it.
    void SetDraggedValue(double v) { m_value = v; }
    // Clamps to the range; NaN stays NaN (callers drop it).
    double Clamp(double v) const;

    void CalculateMultiplier();
    void CalculatePercentPos();                  // value -> fraction
    double CalculateActualPos(double fraction) const; // fraction -> value (unrounded)
    double FractionOf(double v) const;

    // Drag: remembers the press, then gives the new percentage for a mouse y.
    void BeginDrag(int y)
    {
        m_dragY = y;
        m_dragPercent = m_fraction * 100.0;
        rebasePress();
    }
    double DragPercent(int y) const;
    double PressPercent() const { return m_dragPercent; }
    // Whether the mouse at Y is a drag step away from the press, whatever
    // the value makes of it (pushed on past an end, the value stays).
    bool DragAway(int y) const { return DragSteps(y > m_dragY ? y - m_dragY : m_dragY - y) > 0; }
    // Puts back the value and fraction the press found: a drag that ends
    // where it began, or that never ends, leaves the value as it was rather
    // than as the travel rounds it. True when they had moved.
    bool BackToPress();
    // Whole percents for a drag of d pixels: the rule "trunc(d * 0.666...)"
    // evaluated with extended precision, in exact integer form.
    static int DragSteps(int d) { return d >= 1 ? (2 * d - 1) / 3 : 0; }
    // Applies a percentage: false when it equals the current one.
    bool SetFractionPercent(double p);

    double IndicatorAngle() const { return m_angleStart + m_fraction * (m_angleEnd - m_angleStart); }
    // End point of the indicator for radius r and horizontal offset dx.
    void IndicatorEnd(int r, int dx, int* x, int* y) const;

private:
    void rebasePress();

    double m_min = 0, m_max = 0, m_value = 0, m_fraction = 0, m_multiplier = 0;
    bool m_log = false;
    double m_angleStart = -157.5, m_angleEnd = 157.5;
    int m_dragY = 0;
    double m_dragPercent = 0;
    double m_pressValue = 0, m_pressFraction = 0;
};

// Rounding steps shared by the controls.
QC_EXPORT double RoundThousandthsAway(double x); // halves away from zero
QC_EXPORT double RoundThousandthsNearest(double x);

} // namespace qc
