#pragma once

// The one reader of JSON text that comes from outside the program: files the
// user imports, preferences and rows that other programs can write, answers
// of a daemon or a service, requests to the web server, chat frames.
//
// Each source gives the most it accepts (JsonLimits). The text is refused
// before any value is built when it is longer than that, or as soon as the
// parser reaches a container nested deeper than allowed, so that no value
// deeper than the limit ever exists: copying, writing out and comparing
// values recurse once a level, and a deep one would end the program.
// Objects are built in time linear in their members (the library's own tree
// builder looks every new member up among those already read). Members keep
// their order; a repeated name keeps its first place and takes its last
// value, as the library's parser does.

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cirrodesk {

// How deep outside JSON may nest: a value inside at most this many objects
// and arrays. No format the program reads comes near it.
inline constexpr int kOutsideJsonDepth = 64;

struct JsonLimits {
    std::size_t maxBytes = 0;
    int maxDepth = kOutsideJsonDepth;
};

// A JSON text kept in a preference or in a column of a database row (a job's
// configuration, a template list): far more than the forms that write them
// can make, read again in full whenever it is used.
inline constexpr JsonLimits kStoredJsonLimits { 4 * 1024 * 1024 };

enum class JsonReadFault {
    tooLarge, // longer than maxBytes: not read at all
    tooDeep,  // nested deeper than maxDepth
    notJson,  // no JSON text, or text after the value
};

struct JsonReadFailure {
    JsonReadFault fault = JsonReadFault::notJson;
    // "2000000 bytes, more than the 1048576 accepted", "nested deeper than
    // 64 levels", "not valid JSON".
    std::string reason;
};

// The text as JSON, or none with the reason in *failure.
std::optional<nlohmann::ordered_json> readOutsideJson(std::string_view text, const JsonLimits& limits,
                                                      JsonReadFailure* failure = nullptr);
std::optional<nlohmann::ordered_json> readOutsideJson(const QByteArray& text, const JsonLimits& limits,
                                                      JsonReadFailure* failure = nullptr);
std::optional<nlohmann::ordered_json> readOutsideJson(const QString& text, const JsonLimits& limits,
                                                      JsonReadFailure* failure = nullptr);

// Text from outside that cannot be read; what() names the source:
// "the job file: nested deeper than 64 levels".
class OutsideJsonError : public std::runtime_error {
public:
    OutsideJsonError(const std::string& source, JsonReadFailure failure);
    JsonReadFault fault() const { return _failure.fault; }
    const std::string& reason() const { return _failure.reason; }

private:
    JsonReadFailure _failure;
};

// The text as JSON; throws OutsideJsonError naming source.
nlohmann::ordered_json readOutsideJsonOrThrow(std::string_view text, const std::string& source,
                                              const JsonLimits& limits);
nlohmann::ordered_json readOutsideJsonOrThrow(const QByteArray& text, const std::string& source,
                                              const JsonLimits& limits);
nlohmann::ordered_json readOutsideJsonOrThrow(const QString& text, const std::string& source,
                                              const JsonLimits& limits);

// The text as JSON, or a discarded value (is_discarded()) when it cannot be
// read, for readers that treat any unreadable text alike.
nlohmann::ordered_json readOutsideJsonOrDiscarded(std::string_view text, const JsonLimits& limits);
nlohmann::ordered_json readOutsideJsonOrDiscarded(const QByteArray& text, const JsonLimits& limits);
nlohmann::ordered_json readOutsideJsonOrDiscarded(const QString& text, const JsonLimits& limits);

} // namespace cirrodesk
