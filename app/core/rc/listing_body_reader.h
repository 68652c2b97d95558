#pragma once

// The reader of an operations/list answer: turns the text into rows as it
// goes (listing_body_decode.cpp, listing_parts.cpp).

#include "base/json_parse.h"
#include "rc/api_listings.h"
#include "rc/listing_rows.h"

#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace cirrodesk::api_detail {

// The longest text (a path, a name, a key, a hash...) an answer may hold:
// more than the longest path of any file system (32,767 UTF-16 units on
// Windows, at most about 96 KiB of UTF-8).
inline constexpr std::size_t kListingTextMostBytes = 128 * 1024;
// The most members one entry may have, with those of the objects inside it:
// an entry of rclone has about a dozen, a few dozen with its metadata.
inline constexpr int kListingEntryMostMembers = 4096;

// Why an answer longer than a daemon's answer may be (mostBytes) is refused,
// the same whether it is read whole or while it arrives.
inline std::string listingAnswerTooLargeReason(std::size_t mostBytes)
{
    return "more than the " + std::to_string(mostBytes) + " bytes accepted";
}

// Reads an operations/list answer straight into a row store, in one pass
// over the text and without building the whole document first. It keeps the
// bounds of every daemon answer (no container nested deeper than
// kOutsideJsonDepth) and those of an entry above. Anything else it does not
// expect ends it (false), with the fault and the reason.
class ListingBodySax : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    ListingBodySax(const QString& remote, const FileItemLink& parent)
        : rows(remote, parent)
    {
    }

    ListingRowsBuilder rows;
    bool sawList = false;
    // Why the reader stopped: none while it reads on.
    ListingAnswerFault fault = ListingAnswerFault::none;
    std::string refusal;

    bool null() override { return entryValue(Kind::null); }
    bool boolean(bool value) override
    {
        if (!inEntryField())
            return true;
        if (_key == "IsDir") {
            _entry.isDir = value;
            _seen |= kIsDir;
            return true;
        }
        if (_key == "Dirty") {
            _entry.dirty = value;
            return true;
        }
        return entryValue(Kind::other);
    }
    bool number_integer(number_integer_t value) override { return size(qint64(value)); }
    bool number_unsigned(number_unsigned_t value) override { return size(qint64(value)); }
    bool number_float(number_float_t, const string_t&) override { return entryValue(Kind::other); }
    bool binary(binary_t&) override { return entryValue(Kind::other); }
    bool string(string_t& value) override
    {
        if (value.size() > kListingTextMostBytes)
            return textTooLong(value.size());
        if (_depth == 4 && _inHashes) {
            _hashes.insert(QString::fromStdString(_key), QString::fromStdString(value));
            return true;
        }
        if (!inEntryField())
            return true;
        if (_key == "Path") {
            _path = value;
            _seen |= kPath;
        } else if (_key == "Name") {
            _name = value;
            _seen |= kName;
        } else if (_key == "MimeType") {
            _mimeType = value;
            _seen |= kMimeType;
        } else if (_key == "ModTime") {
            _modTime = value;
            _seen |= kModTime;
        } else if (_key == "ID") {
            _id = value;
        } else if (_key == "DisplayName") {
            _displayName = value;
            _hasDisplayName = true;
        } else if (_key == "Size" || _key == "IsDir" || _key == "Dirty") {
            return wrongType();
        }
        return true;
    }
    bool start_object(std::size_t) override
    {
        if (!deeper())
            return false;
        if (_depth == 1)
            return true;
        if (_depth == 3 && _inList) {
            _entry = ListingRowsBuilder::Utf8Entry();
            _id.clear();
            _hasDisplayName = false;
            _seen = 0;
            _members = 0;
            _hashes.clear();
            _hasHashes = false;
            return true;
        }
        if (_depth == 4 && _inList && _key == "Hashes") {
            _inHashes = true;
            _hasHashes = true;
        }
        return true;
    }
    bool key(string_t& value) override
    {
        if (value.size() > kListingTextMostBytes)
            return textTooLong(value.size());
        if (_inList && _depth >= 3 && ++_members > kListingEntryMostMembers) {
            return refuse(ListingAnswerFault::tooLarge,
                          "an entry has more than " + std::to_string(kListingEntryMostMembers) + " members");
        }
        if (_depth == 1 || _depth == 3 || (_depth == 4 && _inHashes))
            _key = value;
        return true;
    }
    bool end_object() override
    {
        if (_depth == 4 && _inHashes)
            _inHashes = false;
        if (_depth == 3 && _inList) {
            if ((_seen & kRequired) != kRequired)
                return lacksField();
            _entry.path = _path;
            _entry.name = _name;
            _entry.mimeType = _mimeType;
            _entry.modTime = _modTime;
            _entry.id = _id;
            const std::string_view displayName(_displayName);
            _entry.displayName = _hasDisplayName ? &displayName : nullptr;
            _entry.hashes = _hasHashes ? &_hashes : nullptr;
            rows.appendEntry(_entry);
        }
        --_depth;
        return true;
    }
    bool start_array(std::size_t size) override
    {
        if (!deeper())
            return false;
        if (_depth == 2 && _key == "list") {
            _inList = true;
            sawList = true;
            if (size != std::size_t(-1))
                rows.reserve(qsizetype(size));
        } else if (_depth == 2) {
            _key.clear();
        }
        return true;
    }
    bool end_array() override
    {
        if (_depth == 2)
            _inList = false;
        --_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return refuse(ListingAnswerFault::notJson, "the answer is no JSON");
    }

private:
    enum class Kind { null, other };
    static constexpr int kIsDir = 1, kPath = 2, kName = 4, kMimeType = 8, kModTime = 16, kSize = 32;
    static constexpr int kRequired = kIsDir | kPath | kName | kMimeType | kModTime | kSize;

    // A value of the entry itself (not of an object inside it).
    bool inEntryField() const { return _inList && _depth == 3; }
    bool refuse(ListingAnswerFault why, std::string reason)
    {
        fault = why;
        refusal = std::move(reason);
        return false;
    }
    bool wrongType() { return refuse(ListingAnswerFault::wrongShape, "an entry's \"" + _key + "\" is of an unexpected type"); }
    bool lacksField()
    {
        static constexpr std::pair<int, const char*> kFields[] = { { kPath, "Path" },         { kName, "Name" },
                                                                   { kSize, "Size" },         { kIsDir, "IsDir" },
                                                                   { kMimeType, "MimeType" }, { kModTime, "ModTime" } };
        for (const auto& [bit, name] : kFields) {
            if (!(_seen & bit))
                return refuse(ListingAnswerFault::wrongShape, std::string("an entry has no \"") + name + "\"");
        }
        return false;
    }
    bool textTooLong(std::size_t bytes)
    {
        return refuse(ListingAnswerFault::tooLarge, "a text of " + std::to_string(bytes) + " bytes, more than the "
                                                         + std::to_string(kListingTextMostBytes) + " accepted");
    }
    // One level deeper, unless that is deeper than any daemon answer goes.
    bool deeper()
    {
        if (_depth >= kOutsideJsonDepth)
            return refuse(ListingAnswerFault::tooDeep,
                          "nested deeper than " + std::to_string(kOutsideJsonDepth) + " levels");
        ++_depth;
        return true;
    }
    bool size(qint64 value)
    {
        if (!inEntryField())
            return true;
        if (_key == "Size") {
            _entry.size = value;
            _seen |= kSize;
            return true;
        }
        return entryValue(Kind::other);
    }
    // A value the reader does not keep: fine unless it stands where a kept
    // field of another type belongs (a null ID or DisplayName is none).
    bool entryValue(Kind kind)
    {
        if (!inEntryField())
            return true;
        if (_key == "Path" || _key == "Name" || _key == "MimeType" || _key == "ModTime" || _key == "Size"
            || _key == "IsDir")
            return wrongType();
        if (kind == Kind::null)
            return true;
        if (_key == "ID" || _key == "DisplayName" || _key == "Dirty" || _key == "Remote")
            return wrongType();
        return true;
    }

    int _depth = 0;
    bool _inList = false;
    bool _inHashes = false;
    bool _hasHashes = false;
    std::string _key;
    // The texts of the entry being read, kept until it ends.
    ListingRowsBuilder::Utf8Entry _entry;
    std::string _path, _name, _mimeType, _modTime, _id, _displayName;
    bool _hasDisplayName = false;
    int _seen = 0;
    // Members of the entry being read, with those of the objects in it.
    int _members = 0;
    QMap<QString, QString> _hashes;
};

} // namespace cirrodesk::api_detail
