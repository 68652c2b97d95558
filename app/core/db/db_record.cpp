/*
 * Converts loosely typed database values and times to the types of record fields, and writes JSON
 * text straight into a byte array. The conversions answer nullopt for null and for what they
 * cannot read; the read() overloads then leave the field untouched, while readField stores a null
 * itself. TextWriter writes through a raw pointer into spare room of the array, so room must be
 * ensured before bytes are put. The array has its true length again only once the writer is
 * destroyed.
 */
#include "db/db_record.h"

#include "db/db_record_json.h"

#include <algorithm>
#include <cmath>

namespace cirrodesk::dbvalue {

namespace {

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Told apart from the other numbers because toInteger has to round these.
bool isReal(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

QString variantText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

} // namespace

std::optional<QString> toText(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return variantText(value);
}

std::optional<qint64> toInteger(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    // Rounds to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    // Infinity and NaN have no integer and give nullopt.
    if (isReal(value)) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return qint64(std::llround(d));
    }
    if (isNumber(value))
        return value.toLongLong();
    // Text is tried as an integer first, since a double cannot hold every large one:
    // 9007199254740993 would lose its last digit. Only then is it read as a real, so " 12.6 "
    // gives 13 and "1e3" gives 1000.
    const QString text = variantText(value).trimmed();
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok);
    if (ok)
        return parsed;
    const double d = text.toDouble(&ok);
    if (ok && std::isfinite(d))
        return qint64(std::llround(d));
    return std::nullopt;
}

std::optional<double> toReal(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isNumber(value))
        return value.toDouble();
    bool ok = false;
    const double d = variantText(value).trimmed().toDouble(&ok);
    if (ok)
        return d;
    return std::nullopt;
}

std::optional<bool> toBool(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Any number but zero is true, 0.5 and -1 included. Booleans are stored as 1 and 0, so they
    // come back this way.
    if (isNumber(value))
        return value.toDouble() != 0;
    // The two words must be in lower case: "True" is no number either and gives nullopt, while "0"
    // gives false and "2" true.
    const QString text = variantText(value).trimmed();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (ok)
        return d != 0;
    return std::nullopt;
}

QString isoLocal(const QDateTime& time)
{
    // Fields of fixed width, padded with zeros, make texts sort in the order of local clock time:
    // "2024-03-05T07:04:09.000" comes before "2024-03-05T10:00:00.000". The format has to stay
    // this way for comparing stored times as text.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> parseTime(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid()) {
        QString withT = trimmed;
        // The date fills positions 0 to 9, so the separator stands at 10. The size is checked
        // first because a bare date ends before it.
        if (withT.size() > 10 && withT.at(10) == u' ')
            withT[10] = u'T';
        time = QDateTime::fromString(withT, Qt::ISODateWithMs);
    }
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<QDateTime> parseTime(const DbField<QString>& field)
{
    if (!field.hasValue())
        return std::nullopt;
    return parseTime(*field);
}

// Bounds have the same form as isoLocal's times, so the two can be compared as text.
QString rangeStart(const std::optional<QDateTime>& start)
{
    return isoLocal(start.value_or(QDateTime(QDate(2000, 1, 1), QTime(0, 0))));
}

QString rangeEnd(const std::optional<QDateTime>& end)
{
    return isoLocal(end.value_or(QDateTime(QDate(2100, 1, 1), QTime(0, 0))));
}

} // namespace cirrodesk::dbvalue

namespace cirrodesk::dbjson {

TextWriter::TextWriter(QByteArray& out)
    : _out(out)
{
    // New text goes after what the array already holds. Starting with no room makes the first
    // write obtain it through grow.
    _at = _out.data() + _out.size();
    _end = _at;
}

TextWriter::~TextWriter()
{
    // Cuts off the room that was never written. Until then the array's size says nothing about how
    // much of it is text.
    _out.truncate(_at - _out.constData());
}

void TextWriter::grow(qsizetype more)
{
    // The array's whole capacity is the room: written to the end, then cut
    // to what was written. Past it, the room doubles.
    const qsizetype used = _at - _out.constData();
    // With 90 bytes used of a capacity of 100, 5 more fit without reallocation; 30 more need 120
    // and get 200; 300 more get exactly 390.
    const qsizetype needed = used + more;
    const qsizetype capacity = _out.capacity();
    _out.resize(needed <= capacity ? capacity : std::max(needed, 2 * capacity));
    // Resizing may move the array, so both pointers are found anew from the saved offset.
    _at = _out.data() + used;
    _end = _out.data() + _out.size();
}

void TextWriter::string(const QString& text)
{
    const QStringView view(text);
    const char16_t* const chars = view.utf16();
    const qsizetype size = view.size();
    // Room for both quotes and one byte per character, which lets the loop below write without
    // checking.
    ensure(size + 2);
    put('"');
    // Plain ASCII, the common case, is copied as it is; from the first
    // character that needs more on, the text goes through UTF-8.
    qsizetype plain = 0;
    for (; plain < size; ++plain) {
        const char16_t c = chars[plain];
        if (c >= 0x80 || c < 0x20 || c == u'"' || c == u'\\')
            break;
        *_at++ = char(c);
    }
    // In ab"c, ab is already copied and only "c goes on. The split cannot part a surrogate pair,
    // as both halves are above 0x80 and stop the loop at the first.
    if (plain < size)
        escapedRest(view.sliced(plain));
    // The rest may have used up the room first set aside for the closing quote.
    ensure(1);
    put('"');
}

void TextWriter::escapedRest(QStringView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    // At most six bytes for each byte of UTF-8 (a control character as \u00XX).
    ensure(6 * utf8.size());
    for (const char c : utf8) {
        // Unsigned, so that bytes of 0x80 and above, the parts of longer UTF-8 characters, do not
        // turn negative and pass for control characters. They are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            put("\\\"", 2);
            break;
        case '\\':
            put("\\\\", 2);
            break;
        case '\b':
            put("\\b", 2);
            break;
        case '\f':
            put("\\f", 2);
            break;
        case '\n':
            put("\\n", 2);
            break;
        case '\r':
            put("\\r", 2);
            break;
        case '\t':
            put("\\t", 2);
            break;
        default:
            if (byte < 0x20) {
                const char escaped[] = { '\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF] };
                put(escaped, sizeof escaped);
            } else {
                put(c);
            }
        }
    }
}

// Appends the text as it stands, without quotes or escapes, so it must already be valid JSON.
void TextWriter::other(const std::string& dumped)
{
    ensure(qsizetype(dumped.size()));
    put(dumped.data(), qsizetype(dumped.size()));
}

} // namespace cirrodesk::dbjson
