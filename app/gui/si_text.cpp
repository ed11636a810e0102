/*
 * Formats numbers with an SI prefix chosen by groups of three powers of ten, and picks round 1-2-5
 * axis steps.
 */
#include "si_text.h"

#include <algorithm>
#include <cmath>

QString siText(double v, const char* unit, double step)
{
    if (!std::isfinite(v))
        return QStringLiteral("-");
    static const char* const kPrefix[] = {"p", "n", "\u00b5", "m", "", "k", "M", "G"};
    const double ref = step > 0 ? step * 10 : std::fabs(v);
    // Example: v = 0.00125 with no step gives log10 -2.9, /3 -0.97, floor -1, so the prefix is
    // "m", scaled is 1.25 and 3 decimals give "1.250 m".
    int e3 = ref > 0 ? static_cast<int>(std::floor(std::log10(ref) / 3)) : 0;
    // Clamping keeps e3+4 inside the eight prefixes.
    e3 = std::max(-4, std::min(3, e3));
    const double scaled = v / std::pow(10.0, 3 * e3);
    int decimals;
    if (step > 0) {
        const double s = step / std::pow(10.0, 3 * e3);
        // Example: step 0.0005 gives e3 -1 and s 0.5; ceil(0.301) gives 1 decimal. The 1e-9 keeps
        // exact powers of ten such as s = 0.1 at 1 decimal.
        decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(s) - 1e-9)));
    } else {
        const double a = std::fabs(scaled);
        decimals = a >= 100 ? 1 : a >= 10 ? 2 : 3;
    }
    // QString::number writes the C notation whatever the locale.
    return QString::number(scaled, 'f', std::min(decimals, 6)) + QLatin1Char(' ') + QString::fromUtf8(kPrefix[e3 + 4]) +
           QString::fromLatin1(unit);
}

double axisStep(double span, int n)
{
    if (!(span > 0))
        return 1.0;
    const double raw = span / n;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / p;
    // Example: span 10 with n 4 gives raw 2.5, p 1 and m 2.5, so the step is 2.
    return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * p;
}
