#pragma once

// A row record (see db_record.h) as a JSON object of its columns, in field
// order: unset and null fields are null, texts are UTF-8.

#include "db/db_record.h"

#include <nlohmann/json.hpp>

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

} // namespace cirrodesk
