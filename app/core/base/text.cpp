/*
 * Turns JSON values into QString by way of std::string and builds the chat's warning line.
 */
#include "base/text.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

QString jsonText(const nlohmann::ordered_json& value, JsonNull null)
{
    // Strings leave first, since dump() would put them in quotes.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null() && null == JsonNull::asEmpty)
        return QString();
    return QString::fromStdString(value.dump());
}

QString jsonString(const nlohmann::ordered_json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

QString warningSignLine(const QString& rest) { return QString(QChar(0x26A0)) + QChar(0xFE0F) + u' ' + rest; }

} // namespace cirrodesk
