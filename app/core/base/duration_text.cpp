/*
 * Writes a nanosecond count as text in one of several styles, and converts floating-point seconds
 * to such a count. formatDuration splits the value into a sign and an unsigned magnitude, lets a
 * helper write the magnitude, and puts the minus sign back only if the magnitude reaches the
 * smallest step the style shows. The helpers therefore never meet a negative number, and their
 * integer divisions drop whatever is finer than their last unit.
 */
#include "base/duration_text.h"

#include <cmath>
#include <iterator>

namespace cirrodesk {

namespace {

constexpr quint64 kNanosecondsPerMicrosecond = 1000;
constexpr quint64 kNanosecondsPerMillisecond = 1000 * kNanosecondsPerMicrosecond;
constexpr quint64 kNanosecondsPerSecond = 1000 * kNanosecondsPerMillisecond;
constexpr quint64 kNanosecondsPerMinute = 60 * kNanosecondsPerSecond;
constexpr quint64 kNanosecondsPerHour = 60 * kNanosecondsPerMinute;

struct DurationTextUnit {
    const char* name;
    quint64 nanoseconds;
};

// The largest unit that divides magnitude exactly; the last unit, rounded
// towards zero, when none does.
QString largestExactUnitText(quint64 magnitude, const DurationTextUnit* units, size_t count, QLatin1String separator)
{
    // Zero is a multiple of every unit and would otherwise take the first one in the table, giving
    // "0h" for the style that starts with hours.
    if (magnitude == 0)
        return QLatin1String("0") + separator + QLatin1String("s");
    for (size_t i = 0; i < count; ++i) {
        // The table must run from the largest unit to the smallest, because the first exact
        // divisor wins: 90 minutes is no whole number of hours and gives "90m". With only s and ms
        // in the table, 1500400 ns divides by neither, so the last entry takes it and gives 1 ms.
        if (magnitude % units[i].nanoseconds == 0 || i + 1 == count)
            return QString::number(magnitude / units[i].nanoseconds) + separator + QLatin1String(units[i].name);
    }
    return QString();
}

QString clockText(quint64 magnitude, bool precise)
{
    const quint64 hours = magnitude / kNanosecondsPerHour;
    const quint64 minutes = magnitude / kNanosecondsPerMinute % 60;
    const quint64 seconds = magnitude / kNanosecondsPerSecond % 60;
    // Hours do not wrap at 24, and the field width is only a minimum, so 100 hours gives
    // "100:00:00".
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(hours, precise ? 1 : 2, 10, QLatin1Char('0'))
                       .arg(minutes, 2, 10, QLatin1Char('0'))
                       .arg(seconds, 2, 10, QLatin1Char('0'));
    if (precise) {
        // What is left below one second, in whole microseconds. The padding to six digits keeps
        // the decimal place right: 1000 ns is 1 microsecond and becomes ".000001".
        const quint64 microseconds = magnitude % kNanosecondsPerSecond / kNanosecondsPerMicrosecond;
        text += QStringLiteral(".%1").arg(microseconds, 6, 10, QLatin1Char('0'));
    }
    return text;
}

QString minutesAndSecondsText(quint64 magnitude)
{
    const quint64 seconds = magnitude / kNanosecondsPerSecond;
    if (seconds == 0)
        return QStringLiteral("< 1s");
    // Minutes do not wrap into hours: 3725 s gives "62m 5s".
    const quint64 minutes = seconds / 60;
    return (minutes > 0 ? QString::number(minutes) + QStringLiteral("m ") : QString()) + QString::number(seconds % 60)
        + u's';
}

QString compoundUnitsText(quint64 magnitude)
{
    const quint64 hours = magnitude / kNanosecondsPerHour;
    const quint64 minutes = magnitude / kNanosecondsPerMinute % 60;
    const quint64 seconds = magnitude / kNanosecondsPerSecond % 60;
    const quint64 milliseconds = magnitude / kNanosecondsPerMillisecond % 1000;
    QString text;
    if (hours > 0)
        text += QString::number(hours) + u'h';
    if (minutes > 0)
        text += QString::number(minutes) + u'm';
    if (seconds > 0)
        text += QString::number(seconds) + u's';
    // From one minute on the milliseconds are dropped, so 60.5 s gives "1m" while 2.25 s gives
    // "2s250ms".
    if (milliseconds > 0 && hours == 0 && minutes == 0)
        text += QString::number(milliseconds) + QStringLiteral("ms");
    // A magnitude below one millisecond adds no unit above, so the text is still empty here.
    return text.isEmpty() ? QStringLiteral("0s") : text;
}

} // namespace

QString formatDuration(std::chrono::nanoseconds duration, DurationStyle style)
{
    const qint64 count = duration.count();
    const bool negative = count < 0;
    // Unsigned, so that the smallest value has a magnitude too.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(count) : static_cast<quint64>(count);

    QString text;
    switch (style) {
    case DurationStyle::clock:
    case DurationStyle::preciseClock:
        text = clockText(magnitude, style == DurationStyle::preciseClock);
        break;
    case DurationStyle::largestExactUnit: {
        static constexpr DurationTextUnit units[] = { { "h", kNanosecondsPerHour },
                                                      { "m", kNanosecondsPerMinute },
                                                      { "s", kNanosecondsPerSecond },
                                                      { "ms", kNanosecondsPerMillisecond },
                                                      { "us", kNanosecondsPerMicrosecond },
                                                      { "ns", 1 } };
        text = largestExactUnitText(magnitude, units, std::size(units), QLatin1String());
        break;
    }
    case DurationStyle::secondsOrMilliseconds:
    case DurationStyle::compactSecondsOrMilliseconds: {
        static constexpr DurationTextUnit units[] = { { "s", kNanosecondsPerSecond },
                                                      { "ms", kNanosecondsPerMillisecond } };
        text = largestExactUnitText(magnitude, units, std::size(units),
                                    style == DurationStyle::secondsOrMilliseconds ? QLatin1String(" ")
                                                                                  : QLatin1String());
        break;
    }
    case DurationStyle::minutesAndSeconds:
        text = minutesAndSecondsText(magnitude);
        break;
    case DurationStyle::compoundUnits:
        text = compoundUnitsText(magnitude);
        break;
    }
    // The finest step the style shows: a duration that rounds to zero in it
    // has no sign.
    quint64 step = 1;
    // With clock, -0.5 s lies below the step of one second and gives "00:00:00", while -1.5 s
    // gives "-00:00:01". largestExactUnit keeps the step of 1 because its table goes down to
    // single nanoseconds, so any negative value shows its sign.
    if (style == DurationStyle::clock || style == DurationStyle::minutesAndSeconds)
        step = kNanosecondsPerSecond;
    else if (style == DurationStyle::preciseClock)
        step = kNanosecondsPerMicrosecond;
    else if (style == DurationStyle::secondsOrMilliseconds || style == DurationStyle::compactSecondsOrMilliseconds
             || style == DurationStyle::compoundUnits)
        step = kNanosecondsPerMillisecond;
    return negative && magnitude >= step ? QLatin1Char('-') + text : text;
}

std::chrono::nanoseconds durationFromSeconds(double seconds)
{
    // NaN would fail both range checks below and reach the cast, whose result is undefined for it.
    if (std::isnan(seconds))
        return std::chrono::nanoseconds(0);
    const double nanoseconds = seconds * 1e9;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (nanoseconds >= 9223372036854775808.0)
        return std::chrono::nanoseconds::max();
    // Both range checks must come before the cast, since converting a double outside the range of
    // qint64 is undefined. They also catch the two infinities.
    if (nanoseconds <= -9223372036854775808.0)
        return std::chrono::nanoseconds::min();
    // The cast cuts off any fraction of a nanosecond towards zero; 0.5 s gives 500000000.
    return std::chrono::nanoseconds(static_cast<qint64>(nanoseconds));
}

} // namespace cirrodesk
