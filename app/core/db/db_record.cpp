#include "db/db_record.h"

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
    if (isReal(value)) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return qint64(std::llround(d));
    }
    if (isNumber(value))
        return value.toLongLong();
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
    if (isNumber(value))
        return value.toDouble() != 0;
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

void appendString(QByteArray& out, const QString& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size() + 2);
    out.append('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (byte < 0x20) {
                const char escaped[] = { '\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF] };
                out.append(escaped, sizeof escaped);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

} // namespace cirrodesk::dbjson
