#pragma once

#include <QMap>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace cirrodesk {

struct FileItem;

// A text that may be absent, in the room of one QString: absent is the null
// text, and an empty text that is given is kept as a non-null empty one.
// Reads like std::optional<QString>.
class OptionalText {
public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) { }
    OptionalText(const QString& text)
        : _text(text.isNull() ? QStringLiteral("") : text)
    {
    }
    OptionalText(const std::optional<QString>& text)
    {
        if (text)
            *this = OptionalText(*text);
    }

    bool has_value() const { return !_text.isNull(); }
    explicit operator bool() const { return has_value(); }
    const QString& operator*() const { return _text; }
    const QString* operator->() const { return &_text; }
    QString value_or(const QString& fallback) const { return has_value() ? _text : fallback; }
    void reset() { _text = QString(); }
    operator std::optional<QString>() const { return has_value() ? std::optional<QString>(_text) : std::nullopt; }

    friend bool operator==(const OptionalText& a, const OptionalText& b)
    {
        return a.has_value() == b.has_value() && a._text == b._text;
    }

private:
    QString _text;
};

// A shared, read-only FileItem (the folder an entry was listed in): the
// entries of one listing share one link, so a link copied costs no
// allocation. Reads like the std::shared_ptr it holds.
class FileItemLink {
public:
    FileItemLink() = default;
    FileItemLink(std::nullptr_t) { }
    FileItemLink(std::shared_ptr<const FileItem> item)
        : _item(std::move(item))
    {
    }
    FileItemLink(std::shared_ptr<FileItem> item)
        : _item(std::move(item))
    {
    }

    const FileItem* get() const { return _item.get(); }
    explicit operator bool() const { return bool(_item); }
    const FileItem& operator*() const { return *_item; }
    const FileItem* operator->() const { return _item.get(); }
    void reset() { _item.reset(); }
    operator std::shared_ptr<const FileItem>() const { return _item; }

    friend bool operator==(const FileItemLink& a, const FileItemLink& b) { return a.get() == b.get(); }

private:
    std::shared_ptr<const FileItem> _item;
};

// One entry of a folder listing. A large listing holds one per row: the
// fields are laid out so that nothing is padded but the flags at the end.
struct FileItem {
    QString id;
    QString mimeType;
    QString modTime;
    QString name;
    QString path;
    qint64 size = 0;
    // The remote name ("gdrive"), or the local fs ("/") for local folders.
    QString remote;
    OptionalText displayName;
    FileItemLink parent;
    bool isDir = false;
    bool dirty = false;

    // Absent when the listing did not ask for hashes; empty when it asked
    // and the backend knows none for the entry.
    std::optional<QMap<QString, QString>> hashes() const
    {
        return _hasHashes ? std::optional<QMap<QString, QString>>(_hashes) : std::nullopt;
    }
    void setHashes(std::optional<QMap<QString, QString>> hashes)
    {
        _hasHashes = hashes.has_value();
        _hashes = hashes ? std::move(*hashes) : QMap<QString, QString>();
    }

    // Reads one entry of operations/list (or the "item" of operations/stat).
    // Throws nlohmann::json::exception when a required key is missing or has
    // the wrong type.
    static FileItem fromJson(const nlohmann::ordered_json& json);

private:
    bool _hasHashes = false;
    QMap<QString, QString> _hashes;
};

// The one not-found entry ("Error", no path, size -1): callers that search a
// listing for a name answer it and test for it by address.
extern const FileItem kErrorFileItem;

} // namespace cirrodesk
