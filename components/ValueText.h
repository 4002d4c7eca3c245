#pragma once
// Value texts of the knob and fader boxes and the typed-entry scanner they share.
// Numbers use "." in both directions, whatever the locale.

#include "QuenlorComponentsGlobal.h"
#include <QString>

namespace qc {

// The labelled knob's text: scaled prefix, decimals by magnitude, units.
QC_EXPORT QString KnobPosText(double v, const QString& units, bool scaleUnits);
// The fader's text: always whole numbers.
QC_EXPORT QString FaderPosText(double v, const QString& units, bool scaleUnits);
// printf-like "%.Nf" with "-0" shown as "0".
QC_EXPORT QString FormatFixed(double v, int decimals);

// Scans a typed value (number, optional blanks, optional suffix m u k K M).
// Returns false for a rejected entry; *value is set only on success.
QC_EXPORT bool ParseTypedValue(const QString& text, double* value);

} // namespace qc
