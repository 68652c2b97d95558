#pragma once

// A row record (see db_record.h) as a JSON object of its columns, in field
// order: unset and null fields are null, texts are UTF-8. appendRecordJson
// writes the same text as recordToJson(record).dump() straight into a
// buffer, for lists of many rows.

#include "db/db_record.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <charconv>
#include <type_traits>

namespace cirrodesk {

template <typename R>
nlohmann::ordered_json recordToJson(const R& record)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    R::fields(record, [&json](const char* name, const auto& field) {
        if (!field.hasValue())
            json[name] = nullptr;
        else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*field)>, QString>)
            json[name] = field->toStdString();
        else
            json[name] = *field;
    });
    return json;
}

namespace dbjson {
// A text as a JSON string: quotes, backslashes and control characters
// escaped as the JSON library writes them, everything else as UTF-8.
void appendString(QByteArray& out, const QString& text);
} // namespace dbjson

template <typename R>
void appendRecordJson(QByteArray& out, const R& record)
{
    out.append('{');
    bool first = true;
    R::fields(record, [&out, &first](const char* name, const auto& field) {
        if (!first)
            out.append(',');
        first = false;
        out.append('"').append(name).append("\":");
        using T = std::remove_cvref_t<decltype(*field)>;
        if (!field.hasValue()) {
            out.append("null");
        } else if constexpr (std::is_same_v<T, QString>) {
            dbjson::appendString(out, *field);
        } else if constexpr (std::is_same_v<T, bool>) {
            out.append(*field ? "true" : "false");
        } else if constexpr (std::is_integral_v<T>) {
            char digits[24];
            const auto written = std::to_chars(digits, digits + sizeof digits, *field);
            out.append(digits, written.ptr - digits);
        } else {
            out.append(QByteArray::fromStdString(nlohmann::ordered_json(*field).dump()));
        }
    });
    out.append('}');
}

} // namespace cirrodesk
