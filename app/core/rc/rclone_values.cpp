/*
 * Reads and writes the short texts for durations, sizes, flags and permissions. Parsers trim their
 * input, match it strictly and answer none for bad syntax or a value beyond 64 bits. Whole numbers
 * are computed in checked integer arithmetic, and only fractions go through double and rounding.
 * The formatters test the special "off" values before choosing a unit, since those numbers would
 * otherwise be printed as ordinary amounts.
 */
#include "rc/rclone_values.h"

#include "base/duration_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {

struct DurationUnit {
    const char16_t* name;
    qint64 nanoseconds;
    // Marks units that cannot be combined with another part.
    bool calendar;
};

// Lookup is case-sensitive: "m" is a minute and "M" a month of 30 days. A year is 365 days.
constexpr DurationUnit kDurationUnits[] = {
    { u"ns", 1LL, false },
    { u"us", 1000LL, false },
    { u"\u00B5s", 1000LL, false },  // micro sign
    { u"\u03BCs", 1000LL, false },  // Greek mu
    { u"ms", 1000000LL, false },
    { u"s", 1000000000LL, false },
    { u"m", 60000000000LL, false },
    { u"h", 3600000000000LL, false },
    { u"d", 86400000000000LL, true },
    { u"w", 604800000000000LL, true },
    { u"M", 2592000000000000LL, true },
    { u"y", 31536000000000000LL, true },
};

const DurationUnit* findDurationUnit(const QString& name)
{
    for (const DurationUnit& unit : kDurationUnits) {
        if (name == QStringView(unit.name))
            return &unit;
    }
    return nullptr;
}

// Rounds to the nearest integer, halves away from zero; none outside 64 bits.
std::optional<qint64> roundToInt64(double value)
{
    // NaN would pass both range comparisons below, so it has to be caught before the cast.
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(rounded);
}

} // namespace

std::optional<bool> parseBoolValue(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("true"))
        return true;
    if (trimmed == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<qint64> parseRcloneDurationNs(const QString& text)
{
    QString rest = text.trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    if (rest == QLatin1String("off"))
        return kRcloneDurationOff;

    bool negative = false;
    if (rest.startsWith(QLatin1Char('-')) || rest.startsWith(QLatin1Char('+'))) {
        negative = rest.startsWith(QLatin1Char('-'));
        rest = rest.mid(1);
        if (rest.isEmpty())
            return std::nullopt;
    }
    // Zero is the only number accepted without a unit, with or without a sign.
    if (rest == QLatin1String("0"))
        return 0;

    static const QRegularExpression part(QStringLiteral("([0-9]+(?:\\.[0-9]+)?|\\.[0-9]+)([^0-9.]+)"));
    qsizetype position = 0;
    // Two sums run side by side. The integer sum stays exact and is used when no part has a
    // fraction; the double sum includes the whole parts too, so "1h1.5m" gives 3690000000000.
    qint64 exactTotal = 0;
    double floatTotal = 0.0;
    bool anyFraction = false;
    bool anyCalendar = false;
    int parts = 0;
    while (position < rest.size()) {
        // Each match must begin exactly where the last one ended. An unanchored search would skip
        // over stray characters between the parts.
        const QRegularExpressionMatch match =
            part.match(rest, position, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch())
            return std::nullopt;
        const QString number = match.captured(1);
        const DurationUnit* unit = findDurationUnit(match.captured(2));
        if (unit == nullptr)
            return std::nullopt;
        ++parts;
        anyCalendar = anyCalendar || unit->calendar;
        if (number.contains(QLatin1Char('.'))) {
            anyFraction = true;
            floatTotal += number.toDouble() * static_cast<double>(unit->nanoseconds);
        } else {
            bool ok = false;
            const qint64 whole = number.toLongLong(&ok);
            if (!ok)
                return std::nullopt;
            qint64 product = 0;
            if (__builtin_mul_overflow(whole, unit->nanoseconds, &product)
                || __builtin_add_overflow(exactTotal, product, &exactTotal)) {
                return std::nullopt;
            }
            floatTotal += static_cast<double>(whole) * static_cast<double>(unit->nanoseconds);
        }
        position = match.capturedEnd(0);
    }
    // "1.5d" passes, but "1d2h" is refused, as is "1d1d".
    if (anyCalendar && parts >= 2)
        return std::nullopt;

    qint64 result = exactTotal;
    if (anyFraction) {
        const auto rounded = roundToInt64(floatTotal);
        if (!rounded)
            return std::nullopt;
        result = *rounded;
    }
    // The sign applies to the whole text, so "-1h30m" is minus 90 minutes. The sum is never
    // negative before this point, so the negation cannot overflow.
    return negative ? -result : result;
}

// The pattern admits no sign, so no written size can collide with the -1 that stands for "off".
std::optional<qint64> parseRcloneSizeBytes(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed == QLatin1String("off"))
        return kRcloneSizeOff;

    // After a unit letter, "i" or "iB" may follow but not "B" alone: "10K", "10Ki" and "10KiB"
    // match, "10KB" does not.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]+(?:\\.[0-9]+)?|\\.[0-9]+)(?:([KMGTPkmgtp])(?:[iI]|i[bB])?|([bB]))?$"));
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;

    // Applies when neither group matched: "10" is 10240 bytes, while "10b" is 10.
    qint64 multiplier = 1024;
    if (match.hasCaptured(3) && !match.captured(3).isEmpty()) {
        multiplier = 1;
    } else if (match.hasCaptured(2) && !match.captured(2).isEmpty()) {
        switch (match.captured(2).toUpper().at(0).toLatin1()) {
        case 'K': multiplier = 1LL << 10; break;
        case 'M': multiplier = 1LL << 20; break;
        case 'G': multiplier = 1LL << 30; break;
        case 'T': multiplier = 1LL << 40; break;
        case 'P': multiplier = 1LL << 50; break;
        default: return std::nullopt;
        }
    }

    const QString number = match.captured(1);
    // "1.5K" is 1.5 times 1024, or 1536. Fractions of a byte are rounded, so ".5b" gives 1.
    if (number.contains(QLatin1Char('.')))
        return roundToInt64(number.toDouble() * static_cast<double>(multiplier));
    bool ok = false;
    const qint64 whole = number.toLongLong(&ok);
    qint64 product = 0;
    if (!ok || __builtin_mul_overflow(whole, multiplier, &product))
        return std::nullopt;
    return product;
}

// Checks the form only; a number too long for 64 bits still passes, and a leading plus does not.
bool isValidInt(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+$"));
    return pattern.match(text.trimmed()).hasMatch();
}

bool isValidOctalPerm(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-7]{3,4}$"));
    return pattern.match(text.trimmed()).hasMatch();
}

std::optional<qint64> parseOctalPermBits(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The digit check comes first because toLongLong would also accept a sign.
    if (trimmed.isEmpty() || !std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c >= u'0' && c <= u'7'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 8);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString formatDurationNs(qint64 nanoseconds)
{
    if (nanoseconds == kRcloneDurationOff)
        return QStringLiteral("off");
    return formatDuration(std::chrono::nanoseconds(nanoseconds), DurationStyle::largestExactUnit);
}

QString formatSizeBytes(qint64 bytes)
{
    if (bytes == kRcloneSizeOff)
        return QStringLiteral("off");
    // Zero is divisible by every unit and would otherwise come out as "0T".
    if (bytes == 0)
        return QStringLiteral("0B");
    static constexpr struct {
        char letter;
        qint64 bytes;
    } units[] = { { 'T', 1LL << 40 }, { 'G', 1LL << 30 }, { 'M', 1LL << 20 }, { 'K', 1LL << 10 } };
    // Units run from large to small, so the first exact divisor wins: 2048 gives "2K", while 1536
    // fits none and gives "1536B".
    for (const auto& unit : units) {
        if (bytes % unit.bytes == 0)
            return QString::number(bytes / unit.bytes) + QLatin1Char(unit.letter);
    }
    // The "B" is required, because parseRcloneSizeBytes reads a bare number as kibibytes.
    return QString::number(bytes) + QLatin1Char('B');
}

QString statsGroupOfJob(qint64 jobId)
{
    return QStringLiteral("job/") + QString::number(jobId);
}

} // namespace cirrodesk
