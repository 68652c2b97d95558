// The versions text of a stored photo, written from and read into its
// versions map.

#include "photo_library/icloud_photo_cache_db.h"

#include "base/json_parse.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// Reads the versions text of a stored photo straight into its versions,
// without building a JSON tree for every row. The text is an object of
// versions by name; a name that is no version is skipped, never taken for
// the original. A version whose "size" is no integer, or whose
// "fileChecksum" or "fileType" is neither text nor null, is left out; of a
// name or member given twice the last one holds. Text that is no JSON
// object, or that is longer or nested deeper than a stored text may be,
// gives no versions.
class CacheVersionsReader : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    QMap<PhotoVersion, AssetVersionInfo> versions;

    bool null() override { return scalar(Kind::null); }
    bool boolean(bool) override { return scalar(Kind::other); }
    bool number_integer(number_integer_t value) override
    {
        _number = value;
        return scalar(Kind::integer);
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        _number = static_cast<qint64>(value);
        return scalar(Kind::integer);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(Kind::other); }
    bool string(string_t& value) override
    {
        _text = &value;
        return scalar(Kind::text);
    }
    bool binary(binary_t&) override { return scalar(Kind::other); }
    bool start_object(std::size_t) override
    {
        if (_depth >= kOutsideJsonDepth)
            return false;
        ++_depth;
        if (_depth == 1) {
            _isObject = true;
        } else if (_depth == 2 && _isObject) {
            _inVersion = true;
            _size.reset();
            _sizeBad = _checksumBad = _typeBad = _textBad = false;
            _info = AssetVersionInfo();
        } else if (_depth == 3) {
            spoilField();
        }
        return true;
    }
    bool end_object() override
    {
        if (_depth == 2 && _inVersion) {
            _inVersion = false;
            if (_version) {
                if (_size && !_sizeBad && !_textBad) {
                    _info.size = *_size;
                    versions.insert(*_version, _info);
                } else {
                    versions.remove(*_version);
                }
            }
        }
        --_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (_depth >= kOutsideJsonDepth)
            return false;
        ++_depth;
        if (_depth == 2 && _isObject && _version)
            versions.remove(*_version);
        else if (_depth == 3)
            spoilField();
        return true;
    }
    bool end_array() override
    {
        --_depth;
        return true;
    }
    bool key(string_t& name) override
    {
        if (_depth == 1) {
            _version = versionNamed(name);
        } else if (_depth == 2 && _inVersion) {
            _field = name == "size"           ? Field::size
                     : name == "fileChecksum" ? Field::checksum
                     : name == "fileType"     ? Field::type
                                              : Field::none;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Kind { null, integer, text, other };
    enum class Field { none, size, checksum, type };

    static std::optional<PhotoVersion> versionNamed(const std::string& name)
    {
        return photoVersionNamed(QString::fromUtf8(name.data(), qsizetype(name.size())));
    }

    bool scalar(Kind kind)
    {
        if (_depth == 1 && _version) {
            versions.remove(*_version);
        } else if (_depth == 2 && _inVersion) {
            switch (_field) {
            case Field::none:
                break;
            case Field::size:
                _sizeBad = kind != Kind::integer;
                if (!_sizeBad)
                    _size = _number;
                break;
            case Field::checksum:
            case Field::type: {
                std::optional<QString>& target = _field == Field::checksum ? _info.fileChecksum : _info.fileType;
                target.reset();
                if (kind == Kind::text)
                    target = QString::fromStdString(*_text);
                markText(kind != Kind::text && kind != Kind::null);
                break;
            }
            }
        }
        return true;
    }
    // A member given twice counts by its last value.
    void markText(bool bad)
    {
        if (_field == Field::checksum)
            _checksumBad = bad;
        else
            _typeBad = bad;
        _textBad = _checksumBad || _typeBad;
    }
    void spoilField()
    {
        if (!_inVersion || _depth != 3)
            return;
        if (_field == Field::size) {
            _sizeBad = true;
        } else if (_field == Field::checksum || _field == Field::type) {
            (_field == Field::checksum ? _info.fileChecksum : _info.fileType).reset();
            markText(true);
        }
    }

    int _depth = 0;
    bool _isObject = false;
    bool _inVersion = false;
    std::optional<PhotoVersion> _version;
    Field _field = Field::none;
    std::optional<qint64> _size;
    bool _sizeBad = false;
    bool _checksumBad = false;
    bool _typeBad = false;
    bool _textBad = false;
    AssetVersionInfo _info;
    qint64 _number = 0;
    const std::string* _text = nullptr;
};

} // namespace

QString ICloudPhotoCacheDb::versionsToJson(const QMap<PhotoVersion, AssetVersionInfo>& versions)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (auto it = versions.cbegin(); it != versions.cend(); ++it)
        json[nameOf(it.key()).toStdString()] = it.value().toJson();
    return QString::fromStdString(json.dump());
}

QMap<PhotoVersion, AssetVersionInfo> ICloudPhotoCacheDb::versionsFromJson(const QString& text)
{
    if (text.isEmpty())
        return {};
    return versionsFromJson(QByteArrayView(text.toUtf8()));
}

QMap<PhotoVersion, AssetVersionInfo> ICloudPhotoCacheDb::versionsFromJson(QByteArrayView utf8)
{
    if (utf8.isEmpty() || std::size_t(utf8.size()) > kStoredJsonLimits.maxBytes)
        return {};
    CacheVersionsReader reader;
    if (!nlohmann::ordered_json::sax_parse(utf8.begin(), utf8.end(), &reader))
        return {};
    return std::move(reader.versions);
}

} // namespace cirrodesk
