/*
 * Turns knob and fader values into box text and scans typed text back into a number, with "." as
 * the decimal point in both directions. Both text functions bring the magnitude into the range 1
 * to 1000 by powers of a thousand, counting the steps for a prefix, and print through FormatFixed.
 * ParseTypedValue reads in three phases (before, in and after the number) and applies at most one
 * suffix.
 */
#include "ValueText.h"

#include <QLocale>
#include <cmath>

namespace qc {

// A negative value whose text holds only zeros and a point loses its sign: -0.0004 at 3 decimals
// prints "-0.000" and becomes "0.000".
QString FormatFixed(double v, int decimals)
{
    QString s = QString::number(v, 'f', decimals);
    if (s.startsWith(QLatin1Char('-'))) {
        bool allZero = true;
        for (int i = 1; i < s.size(); ++i)
            if (s[i] != QLatin1Char('0') && s[i] != QLatin1Char('.'))
                allZero = false;
        if (allZero)
            s.remove(0, 1);
    }
    return s;
}

namespace {
QString prefixFor(int n)
{
    switch (n) {
    case 2: return QStringLiteral("M");
    case 1: return QStringLiteral("k");
    case -1: return QStringLiteral("m");
    case -2: return QStringLiteral("u");
    default: return QString();
    }
}
} // namespace

// Scaling example: 0.0005 with units "s" is multiplied by 1000 twice to give 500 with n = -2, so
// it gets 0 decimals and the "u" prefix, giving "500us". A value of exactly 1000 is not scaled,
// because the test is strict.
QString KnobPosText(double v, const QString& units, bool scaleUnits)
{
    double p = std::fabs(v);
    int n = 0;
    // The scaling loops would never end on an infinite value.
    if (std::isfinite(v)) {
        if (scaleUnits) {
            if (p > 0 && p < 1) {
                while (p < 1) {
                    p *= 1000;
                    v *= 1000;
                    --n;
                }
            } else {
                while (p > 1000) {
                    p *= 0.001;
                    v *= 0.001;
                    ++n;
                }
            }
        } else {
            // Unscaled, p is rounded only to choose the decimals: 0.9996 rounds to 1, which picks
            // 2 decimals and prints "1.00" instead of "1.000".
            p = std::floor(p * 1000.0 + 0.5) / 1000.0;
        }
    }
    int decimals = 0;
    if (p == 0)
        decimals = 0;
    else if (p < 1)
        decimals = 3;
    else if (p < 10)
        decimals = 2;
    else if (p < 100)
        decimals = 1;
    QString s = FormatFixed(v, decimals);
    if (scaleUnits && !units.isEmpty())
        s += prefixFor(n);
    return s + units;
}

// The steps are counted even when scaleUnits is off, but the value is divided only when it is on:
// 12000 with "Hz" becomes 12 with n = 1, giving "12kHz".
QString FaderPosText(double v, const QString& units, bool scaleUnits)
{
    double p = std::fabs(v);
    int n = 0;
    if (std::isfinite(v)) {
        if (p > 0 && p < 1) {
            while (p < 1) {
                p *= 1000;
                --n;
            }
        } else {
            while (p > 1000) {
                p *= 0.001;
                ++n;
            }
        }
    }
    if (scaleUnits && n != 0)
        v /= std::pow(10.0, 3.0 * n);
    QString s = FormatFixed(v, 0);
    if (scaleUnits && !units.isEmpty())
        s += prefixFor(n);
    return s + units;
}

// Example: " 1.5 k" is trimmed to "1.5 k". The blank ends the number, "1.5" converts, the next
// blank is skipped and "k" multiplies the result to 1500. A suffix ends the scan.
bool ParseTypedValue(const QString& raw, double* value)
{
    // Trim blanks and control characters at both ends.
    int b = 0, e = raw.size();
    while (b < e && raw[b].unicode() <= ' ')
        ++b;
    while (e > b && raw[e - 1].unicode() <= ' ')
        --e;
    const QString text = raw.mid(b, e - b);

    enum { Before, InNumber, After } phase = Before;
    QString number;
    bool hasDigit = false, converted = false, suffixApplied = false;
    double v = 0;
    auto convert = [&]() {
        bool ok = false;
        v = QLocale::c().toDouble(number, &ok);
        converted = true;
        return ok;
    };
    for (QChar qc : text) {
        const char16_t ch = qc.unicode();
        const bool digit = ch >= '0' && ch <= '9';
        if (phase == Before) {
            // A digit, "." or anything at or below "-" (bytes >= 128 count, as signed) opens the number.
            if (digit || ch == '.' || ch <= '-' || ch >= 128) {
                number += qc;
                hasDigit = hasDigit || digit;
                phase = InNumber;
                continue;
            }
            return false;
        }
        if (phase == InNumber) {
            if (digit) {
                number += qc;
                hasDigit = true;
                continue;
            }
            if (ch == '.') {
                // A second point rejects the entry, as in "1.2.3".
                if (number.contains(QLatin1Char('.')))
                    return false;
                number += qc;
                continue;
            }
            // The first character that is neither a digit nor a point ends the number. The number
            // must contain a digit and convert in the C locale.
            if (!hasDigit || !convert())
                return false;
            phase = After;
        }
        // After the number.
        if (ch == ' ')
            continue;
        double scale = 0;
        switch (ch) {
        case 'm': scale = 0.001; break;
        case 'u': scale = 0.000001; break;
        case 'k':
        case 'K': scale = 1000; break;
        case 'M': scale = 1000000; break;
        default: return false;
        }
        v *= scale;
        suffixApplied = true;
        break;
    }
    if (!hasDigit)
        return false;
    // A number that runs to the end of the text is converted here. One already ended by a blank
    // was converted in the loop and is not converted again.
    if (!suffixApplied && !converted && !convert())
        return false;
    if (std::isnan(v))
        return false;
    *value = v;
    return true;
}

} // namespace qc
