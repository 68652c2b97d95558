/*
 * Scales a byte count by a power of 1024, rounds the result and writes it with the matching unit.
 */
#include "base/filesize_formatter.h"

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {

// The number with at most `digits` fraction digits, rounded half away from
// zero, without grouping and without trailing zeros.
QString formatNumber(double value, int digits)
{
    // Rounding can leave a zero to trim: 1.96 with one digit scales to 19.6, rounds to 20 and
    // prints as "2.0", which becomes "2".
    const double scale = std::pow(10.0, digits);
    const double rounded = std::round(value * scale) / scale;
    QString text = QString::number(rounded, 'f', digits);
    if (digits > 0 && text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

QString FileSizeFormatter::readableFileSize(double size)
{
    if (size < 0) {
        // Within this bound a double holds whole numbers exactly. They go through qint64 because
        // the double overload would write -12345678 as "-1.23457e+07".
        if (std::isfinite(size) && size == std::floor(size) && size > -9.0e15)
            return QString::number(qint64(size));
        return QString::number(size);
    }
    if (size < 1)
        return QStringLiteral("0 B");
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    // The whole part of the base-1024 logarithm picks the unit: 1500000 gives 2, so the value is
    // about 1.43 and the text "1.4 MB". The clamp keeps larger sizes at YB.
    const int k = std::clamp(int(std::floor(std::log(size) / std::log(1024.0))), 0, 8);
    const double value = size / std::pow(1024.0, k);
    return formatNumber(value, k < 2 ? 0 : 1) + QLatin1Char(' ') + QLatin1String(units[k]);
}

} // namespace cirrodesk
