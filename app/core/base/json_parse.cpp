/*
 * Reads JSON text within a size and a depth limit. The string_view form of readOutsideJson() does
 * the work: it checks the size, then runs the library's event parser over a JsonTreeSax, whose
 * put() files each finished value into the container around it or makes it the root. An event that
 * returns false ends the parse. The other functions convert the text to that form or turn a
 * failure into an exception or a discarded value.
 */
#include "base/json_parse.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cirrodesk {

namespace {

using Json = nlohmann::ordered_json;

// Objects up to this many members look a repeated name up by walking the
// members; larger ones through a hash table built for them.
constexpr std::size_t kJsonTreeLinearMembers = 8;

// Builds the tree from the library's parser events. The members of each open
// level gather in a buffer that is kept for the next container at that
// depth, so a long list of records costs no buffer growth after the first;
// an object is made from its finished members in one step, with room for
// all of them.
class JsonTreeSax : public nlohmann::json_sax<Json> {
public:
    // A negative maxDepth counts as 0, which admits a lone number or string but no container.
    explicit JsonTreeSax(int maxDepth)
        : _maxDepth(std::size_t(maxDepth > 0 ? maxDepth : 0))
    {
    }

    Json root;
    bool tooDeep = false;

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool value) override { return put(Json(value)); }
    bool number_integer(number_integer_t value) override { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
    bool string(string_t& value) override { return put(Json(std::move(value))); }
    bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override
    {
        Level* level = open();
        if (!level)
            return false;
        level->isObject = true;
        return true;
    }
    bool key(string_t& value) override
    {
        _levels[_depth - 1].key = std::move(value);
        return true;
    }
    bool end_object() override
    {
        // The level is closed before put() runs, so that the value lands in its parent. For
        // {"a":[1]} the depth rises to 2; the end of the array lowers it to 1 and stores the array
        // under a, the end of the object lowers it to 0 and sets root.
        Level& level = _levels[--_depth];
        keepLastOfRepeatedNames(level.members);
        // The range constructor takes the members as they come without looking for repeated names,
        // so those must be gone by now.
        Json::object_t members(std::make_move_iterator(level.members.begin()),
                               std::make_move_iterator(level.members.end()));
        level.members.clear();
        return put(Json(std::move(members)));
    }
    bool start_array(std::size_t) override
    {
        Level* level = open();
        if (!level)
            return false;
        // open() leaves items as the last use left it; put() needs an array here, since get_ref()
        // throws for a value of another type.
        level->items = Json::array();
        return true;
    }
    bool end_array() override
    {
        Json items = std::move(_levels[--_depth].items);
        return put(std::move(items));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    using Member = std::pair<std::string, Json>;

    // One open container. An object uses key, the name still waiting for its value, and members;
    // an array uses items.
    struct Level {
        bool isObject = false;
        std::string key;
        std::vector<Member> members;
        Json items;
    };

    // A repeated name keeps its first place and takes the last value given
    // for it; the later members of that name are dropped.
    static void keepLastOfRepeatedNames(std::vector<Member>& members)
    {
        const std::size_t count = members.size();
        if (count < 2)
            return;
        // Stays empty until a repeat turns up, which also tells the end of the method that nothing
        // needs moving.
        std::vector<bool> dropped;
        if (count <= kJsonTreeLinearMembers) {
            for (std::size_t later = 1; later < count; ++later) {
                for (std::size_t first = 0; first < later; ++first) {
                    if ((dropped.empty() || !dropped[first]) && members[first].first == members[later].first) {
                        if (dropped.empty())
                            dropped.assign(count, false);
                        // With a=1, b=2, a=3, a=4 the first place takes 3 and then 4, both later
                        // ones are dropped, and a=4, b=2 remain.
                        members[first].second = std::move(members[later].second);
                        dropped[later] = true;
                        break;
                    }
                }
            }
        } else {
            // The keys are views into the names in members, so no name may move while the table
            // lives; the loop moves values only.
            std::unordered_map<std::string_view, std::size_t> firstOf;
            firstOf.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                const auto [place, added] = firstOf.try_emplace(members[i].first, i);
                if (added)
                    continue;
                if (dropped.empty())
                    dropped.assign(count, false);
                members[place->second].second = std::move(members[i].second);
                dropped[i] = true;
            }
        }
        if (dropped.empty())
            return;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (dropped[i])
                continue;
            // Moving a member onto itself could lose its name, so those before the first gap stay
            // where they are.
            if (kept != i)
                members[kept] = std::move(members[i]);
            ++kept;
        }
        members.resize(kept);
    }

    // The next level, or none (and tooDeep) past the deepest allowed.
    Level* open()
    {
        // With a limit of 2, [[1]] is read and the third bracket of [[[1]]] is refused, as _depth
        // is 2 by then.
        if (_depth >= _maxDepth) {
            tooDeep = true;
            return nullptr;
        }
        // Growing can move the existing levels, so no pointer to a level may be kept across a call
        // of open().
        if (_depth == _levels.size())
            _levels.emplace_back();
        Level& level = _levels[_depth++];
        level.isObject = false;
        level.members.clear();
        return &level;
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
    // buffers for the next container at their depth.
    std::vector<Level> _levels;
    std::size_t _depth = 0;
    std::size_t _maxDepth;
};

std::string_view jsonTextView(const QByteArray& text) { return std::string_view(text.constData(), std::size_t(text.size())); }

} // namespace

std::optional<Json> readOutsideJson(std::string_view text, const JsonLimits& limits, JsonReadFailure* failure)
{
    const auto fail = [failure](JsonReadFault fault, std::string reason) -> std::optional<Json> {
        if (failure)
            *failure = JsonReadFailure { fault, std::move(reason) };
        return std::nullopt;
    };
    if (text.size() > limits.maxBytes) {
        return fail(JsonReadFault::tooLarge, std::to_string(text.size()) + " bytes, more than the "
                                                 + std::to_string(limits.maxBytes) + " accepted");
    }
    JsonTreeSax reader(limits.maxDepth);
    const bool read = Json::sax_parse(text.begin(), text.end(), &reader);
    // Asked before read, because a refusal for depth also makes sax_parse() return false and would
    // pass for notJson.
    if (reader.tooDeep)
        return fail(JsonReadFault::tooDeep, "nested deeper than " + std::to_string(limits.maxDepth) + " levels");
    if (!read)
        return fail(JsonReadFault::notJson, "not valid JSON");
    return std::move(reader.root);
}

std::optional<Json> readOutsideJson(const QByteArray& text, const JsonLimits& limits, JsonReadFailure* failure)
{
    return readOutsideJson(jsonTextView(text), limits, failure);
}

std::optional<Json> readOutsideJson(const QString& text, const JsonLimits& limits, JsonReadFailure* failure)
{
    // A text of more than maxBytes UTF-16 units has more than maxBytes bytes
    // of UTF-8: refused without converting it.
    if (std::size_t(text.size()) > limits.maxBytes) {
        if (failure) {
            *failure = JsonReadFailure { JsonReadFault::tooLarge,
                                         std::to_string(text.size()) + " characters, more than the "
                                             + std::to_string(limits.maxBytes) + " bytes accepted" };
        }
        return std::nullopt;
    }
    // UTF-8 can be longer than the unit count, so the bytes are checked again: four times é is 4
    // units but 8 bytes, and a limit of 5 refuses it only here.
    return readOutsideJson(text.toUtf8(), limits, failure);
}

// The base class is initialised first, so reason is read before failure is moved from.
OutsideJsonError::OutsideJsonError(const std::string& source, JsonReadFailure failure)
    : std::runtime_error(source + ": " + failure.reason)
    , _failure(std::move(failure))
{
}

Json readOutsideJsonOrThrow(std::string_view text, const std::string& source, const JsonLimits& limits)
{
    JsonReadFailure failure;
    std::optional<Json> value = readOutsideJson(text, limits, &failure);
    // failure has been filled in whenever value is empty, so the exception carries the fault and
    // its reason.
    if (!value)
        throw OutsideJsonError(source, std::move(failure));
    return std::move(*value);
}

Json readOutsideJsonOrThrow(const QByteArray& text, const std::string& source, const JsonLimits& limits)
{
    return readOutsideJsonOrThrow(jsonTextView(text), source, limits);
}

Json readOutsideJsonOrThrow(const QString& text, const std::string& source, const JsonLimits& limits)
{
    JsonReadFailure failure;
    std::optional<Json> value = readOutsideJson(text, limits, &failure);
    if (!value)
        throw OutsideJsonError(source, std::move(failure));
    return std::move(*value);
}

Json readOutsideJsonOrDiscarded(std::string_view text, const JsonLimits& limits)
{
    std::optional<Json> value = readOutsideJson(text, limits);
    // A discarded value differs from JSON null, so the text null is still told apart from an
    // unreadable one.
    return value ? std::move(*value) : Json(Json::value_t::discarded);
}

Json readOutsideJsonOrDiscarded(const QByteArray& text, const JsonLimits& limits)
{
    return readOutsideJsonOrDiscarded(jsonTextView(text), limits);
}

Json readOutsideJsonOrDiscarded(const QString& text, const JsonLimits& limits)
{
    std::optional<Json> value = readOutsideJson(text, limits);
    return value ? std::move(*value) : Json(Json::value_t::discarded);
}

} // namespace cirrodesk
