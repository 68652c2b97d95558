#pragma once

// Readers of optional JSON fields for the daemon's answer records: absent or
// null gives nullopt; a value of another type throws, or, for the lenient
// readers, gives nullopt too.

#include <QString>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace cirrodesk::jsonread {

using Json = nlohmann::ordered_json;

inline const Json* field(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] inline void wrongType(const char* key)
{
    throw std::invalid_argument(std::string("unexpected type of \"") + key + "\"");
}

// A number as an integer, a real one cut toward zero; none for a non-finite
// real or a value that is no number.
inline std::optional<qint64> asInteger(const Json& value)
{
    if (!value.is_number())
        return std::nullopt;
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 is the first value past the 64-bit range (and exact as a
        // double); a number outside it is no integer this reader gives.
        constexpr double kPastRange = 9223372036854775808.0;
        if (!std::isfinite(d) || d >= kPastRange || d < -kPastRange)
            return std::nullopt;
        return qint64(std::trunc(d));
    }
    if (value.is_number_unsigned()) {
        const quint64 u = value.get<quint64>();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    return value.get<qint64>();
}

inline std::optional<qint64> integer(const Json& json, const char* key)
{
    const Json* value = field(json, key);
    if (!value)
        return std::nullopt;
    const std::optional<qint64> number = asInteger(*value);
    if (!number)
        wrongType(key);
    return number;
}

inline std::optional<double> real(const Json& json, const char* key)
{
    const Json* value = field(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        wrongType(key);
    return value->get<double>();
}

inline std::optional<bool> boolean(const Json& json, const char* key)
{
    const Json* value = field(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key);
    return value->get<bool>();
}

inline std::optional<QString> text(const Json& json, const char* key)
{
    const Json* value = field(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key);
    return QString::fromStdString(value->get<std::string>());
}

// Readers that pass over a value of another type instead of failing.
namespace lenient {

inline std::optional<qint64> integer(const Json& json, const char* key)
{
    const Json* value = field(json, key);
    return value ? asInteger(*value) : std::nullopt;
}

inline std::optional<double> real(const Json& json, const char* key)
{
    const Json* value = field(json, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

inline std::optional<bool> boolean(const Json& json, const char* key)
{
    const Json* value = field(json, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

inline std::optional<QString> text(const Json& json, const char* key)
{
    const Json* value = field(json, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// A text field as its UTF-8 bytes; "" when it is absent, of another type, or
// when json is no object.
inline std::string utf8Text(const Json& json, const char* key)
{
    const Json* value = field(json, key);
    if (!value || !value->is_string())
        return {};
    return value->get<std::string>();
}

} // namespace lenient

template <class T>
Json write(const std::optional<T>& value)
{
    if (!value)
        return nullptr;
    if constexpr (std::is_same_v<T, QString>)
        return value->toStdString();
    else
        return *value;
}

} // namespace cirrodesk::jsonread
