#pragma once

// The reader of an operations/list answer: turns the text into rows as it
// goes (listing_body_decode.cpp, listing_parts.cpp).

#include "rc/listing_rows.h"

#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace cirrodesk::api_detail {

// Reads an operations/list answer straight into a row store, in one pass
// over the text and without building the whole document first. Any shape it does not
// expect ends it (false), and the caller decodes the document the ordinary
// way, which says what is wrong.
class ListingBodySax : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    ListingBodySax(const QString& remote, const FileItemLink& parent)
        : rows(remote, parent)
    {
    }

    ListingRowsBuilder rows;
    bool sawList = false;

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
            return false;
        }
        return true;
    }
    bool start_object(std::size_t) override
    {
        ++_depth;
        if (_depth == 1)
            return true;
        if (_depth == 3 && _inList) {
            _entry = ListingRowsBuilder::Utf8Entry();
            _id.clear();
            _hasDisplayName = false;
            _seen = 0;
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
                return false;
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
        ++_depth;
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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Kind { null, other };
    static constexpr int kIsDir = 1, kPath = 2, kName = 4, kMimeType = 8, kModTime = 16, kSize = 32;
    static constexpr int kRequired = kIsDir | kPath | kName | kMimeType | kModTime | kSize;

    // A value of the entry itself (not of an object inside it).
    bool inEntryField() const { return _inList && _depth == 3; }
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
            return false;
        if (kind == Kind::null)
            return true;
        return _key != "ID" && _key != "DisplayName" && _key != "Dirty" && _key != "Remote";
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
    QMap<QString, QString> _hashes;
};

} // namespace cirrodesk::api_detail
