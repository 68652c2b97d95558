/*
 * Reads typed values out of a JSON object and turns optionals back into JSON. Each reader first
 * asks field() for the value, answers nullopt when there is none, and then checks the type itself,
 * so that a mismatch ends in wrongType() with the key in the message.
 */
#pragma once

// Strict readers of optional JSON fields for the daemon's answer records:
// absent or null gives nullopt, a value of another type throws.

#include <QString>

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace cirrodesk::jsonread {

using Json = nlohmann::ordered_json;

// The pointer refers into json and is good only while that object lives unchanged.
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

inline std::optional<qint64> integer(const Json& json, const char* key)
{
    const Json* value = field(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        wrongType(key);
    // Reals are cut toward zero: 2.9 gives 2 and -2.9 gives -2. Infinity and NaN have no integer
    // value, so they count as a wrong type.
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d))
            wrongType(key);
        return qint64(std::trunc(d));
    }
    if (value->is_number_unsigned())
        return qint64(value->get<quint64>());
    return value->get<qint64>();
}

inline std::optional<double> real(const Json& json, const char* key)
{
    const Json* value = field(json, key);
    if (!value)
        return std::nullopt;
    // Accepts integers too, so 5 reads as 5.0.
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

// The reverse of the readers: an unset value becomes null, which field() treats as absent. QString
// takes its own branch because the JSON library has no conversion for it.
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
