#include "base/json_parse.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace cirrodesk {

namespace {

using Json = nlohmann::ordered_json;

// Builds each object from its finished members in one go, with room for all
// of them, so that no member is copied when the object grows. The members of
// each open level gather in a buffer that is kept for the next object at that
// depth, so a long list of records costs no buffer growth after the first.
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
        open().isObject = true;
        return true;
    }
    bool key(string_t& value) override
    {
        _levels[_depth - 1].key = std::move(value);
        return true;
    }
    bool end_object() override
    {
        Level& level = _levels[--_depth];
        Json object = Json::object();
        auto& members = object.get_ref<Json::object_t&>();
        members.reserve(level.members.size());
        // The object's own storage, filled without the copy of every name
        // that the map's emplace makes; a repeated name keeps its first
        // place and takes the last value, as the map would.
        auto& placed = static_cast<Json::object_t::Container&>(members);
        for (auto& [name, value] : level.members) {
            const auto same = std::find_if(placed.begin(), placed.end(),
                                           [&name](const auto& member) { return member.first == name; });
            if (same != placed.end())
                same->second = std::move(value);
            else
                placed.emplace_back(std::move(name), std::move(value));
        }
        level.members.clear();
        return put(std::move(object));
    }
    bool start_array(std::size_t) override
    {
        open().items = Json::array();
        return true;
    }
    bool end_array() override
    {
        Json items = std::move(_levels[--_depth].items);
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

    Level& open()
    {
        if (_depth == _levels.size())
            _levels.emplace_back();
        Level& level = _levels[_depth++];
        level.isObject = false;
        level.members.clear();
        return level;
    }

    bool put(Json value)
    {
        if (_depth == 0) {
            root = std::move(value);
        } else if (Level& level = _levels[_depth - 1]; level.isObject) {
            level.members.emplace_back(std::move(level.key), std::move(value));
        } else {
            level.items.get_ref<Json::array_t&>().push_back(std::move(value));
        }
        return true;
    }

    // The open levels are the first _depth; those past it keep their
    // buffers for the next object at their depth.
    std::vector<Level> _levels;
    std::size_t _depth = 0;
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
