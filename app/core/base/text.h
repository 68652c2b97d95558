#pragma once

// The converters from JSON values to Qt text. A field of an object is read
// with the readers of base/json_read.h; std::string and QString convert with
// Qt's own fromStdString/toStdString (both UTF-8).

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace cirrodesk {

// How jsonText writes a null.
enum class JsonNull {
    asJson,  // "null"
    asEmpty, // ""
};

// A JSON value as text: a string as it is (without quotes), any other value
// as its compact JSON text ("42", "1.5", "true", "[1,2]", "{\"a\":1}"), null
// as "null" or, with JsonNull::asEmpty, as "".
QString jsonText(const nlohmann::ordered_json& value, JsonNull null = JsonNull::asJson);

// A JSON string's text; throws nlohmann::json::type_error for any other value.
QString jsonString(const nlohmann::ordered_json& value);

// A chat line that starts with the warning sign: U+26A0 U+FE0F, a blank,
// then rest.
QString warningSignLine(const QString& rest);

} // namespace cirrodesk
