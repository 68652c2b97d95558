#include "base/json_parse.h"

#include <string>
#include <utility>
#include <vector>

namespace cirrodesk {

namespace {

using Json = nlohmann::ordered_json;

// Builds each object from its finished members in one go, with room for all
// of them, so that no member is copied when the object grows.
class JsonTreeSax : public nlohmann::json_sax<Json> {
public:
    Json root;

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool value) override { return put(Json(value)); }
    bool number_integer(number_integer_t value) override { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
    bool string(string_t& value) override { return put(Json(std::move(value))); }
    bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override
    {
        _open.emplace_back();
        _open.back().isObject = true;
        return true;
    }
    bool key(string_t& value) override
    {
        _open.back().key = std::move(value);
        return true;
    }
    bool end_object() override
    {
        Level level = std::move(_open.back());
        _open.pop_back();
        Json object = Json::object();
        auto& members = object.get_ref<Json::object_t&>();
        members.reserve(level.members.size());
        for (auto& [name, value] : level.members) {
            const auto placed = members.emplace(name, std::move(value));
            if (!placed.second)
                placed.first->second = std::move(value);
        }
        return put(std::move(object));
    }
    bool start_array(std::size_t) override
    {
        _open.emplace_back();
        _open.back().items = Json::array();
        return true;
    }
    bool end_array() override
    {
        Json items = std::move(_open.back().items);
        _open.pop_back();
        return put(std::move(items));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Level {
        bool isObject = false;
        std::string key;
        std::vector<std::pair<std::string, Json>> members;
        Json items;
    };

    bool put(Json value)
    {
        if (_open.empty()) {
            root = std::move(value);
        } else if (Level& level = _open.back(); level.isObject) {
            level.members.emplace_back(std::move(level.key), std::move(value));
        } else {
            level.items.get_ref<Json::array_t&>().push_back(std::move(value));
        }
        return true;
    }

    std::vector<Level> _open;
};

} // namespace

Json parseJsonText(const char* begin, const char* end)
{
    JsonTreeSax reader;
    if (!Json::sax_parse(begin, end, &reader))
        return Json(Json::value_t::discarded);
    return std::move(reader.root);
}

} // namespace cirrodesk
