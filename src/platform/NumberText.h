#pragma once
#include <QString>
#include <cmath>

// A number as people write it: all its digits, never in exponent form ("1e+20"), up to fifteen
// significant digits (so 0.1 + 0.2 shows as 0.3) and without trailing zeros after the point.
inline QString plainNumber(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const int magnitude = value == 0 ? 0 : int(std::floor(std::log10(std::fabs(value))));
    const int decimals = qBound(0, 14 - magnitude, 20);
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    if (text == QStringLiteral("-0"))
        text = QStringLiteral("0");
    return text;
}
