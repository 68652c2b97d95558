#pragma once

// The entries of one folder listing, held compactly: the texts of all entries
// lie side by side in blocks of characters the store owns, and each entry is
// a small record of lengths and flags into them. A listing of a million
// entries is then a few large allocations instead of several million small
// ones. The store is read-only once built and shared between every order of
// it (a sort makes a new order, never a copy of the texts). Views of a text
// (QStringView) are valid while any ListingRows sharing the store lives; a
// FileItem is made only where one is asked for.

#include "rc/file_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QStringView>

#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

namespace cirrodesk {

class ListingRowsBuilder;

class ListingRows {
public:
    ListingRows();
    // The items in their order; the store of a list that is at hand (tests,
    // the photo library, a few injected folders).
    ListingRows(const QList<FileItem>& items);
    ListingRows(std::initializer_list<FileItem> items)
        : ListingRows(QList<FileItem>(items))
    {
    }

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }

    // A row as an item of its own (its texts copied).
    FileItem at(qsizetype row) const;
    FileItem operator[](qsizetype row) const { return at(row); }
    FileItem first() const { return at(0); }
    QList<FileItem> toItems() const;

    QStringView name(qsizetype row) const;
    // The display name when the entry has one, else its name.
    QStringView shownName(qsizetype row) const;
    QStringView path(qsizetype row) const;
    QStringView modTime(qsizetype row) const;
    QStringView mimeType(qsizetype row) const;
    QStringView id(qsizetype row) const;
    bool isDir(qsizetype row) const;
    qint64 fileSize(qsizetype row) const;
    bool isSpecialRow(qsizetype row) const;

    // The rows of the store in the given order (positions in the store, each
    // below storeSize()), without the leading row. Shares the store.
    ListingRows inStoreOrder(QList<quint32> order) const;
    qsizetype storeSize() const;
    // The position in the store of a row (not of the leading row).
    quint32 storeIndexOf(qsizetype row) const;
    // The same rows with one more row standing first (the "." or ".." row).
    ListingRows withLeadingRow(FileItem row) const;
    bool hasLeadingRow() const { return _leading != nullptr; }

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = FileItem;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = FileItem;
        const_iterator(const ListingRows* rows, qsizetype row)
            : _rows(rows)
            , _row(row)
        {
        }
        FileItem operator*() const { return _rows->at(_row); }
        const_iterator& operator++()
        {
            ++_row;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++_row;
            return before;
        }
        bool operator==(const const_iterator& other) const { return _row == other._row; }

    private:
        const ListingRows* _rows;
        qsizetype _row;
    };
    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, size() }; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

private:
    friend class ListingRowsBuilder;
    struct Entry;
    struct Store;

    // The entry of a row that is not the leading one.
    const Entry& entryAt(qsizetype row) const;
    QStringView text(const Entry& entry, int field) const;

    std::shared_ptr<const Store> _store;
    // Positions in the store; unused (and empty) while _inStoreOrder.
    QList<quint32> _order;
    bool _inStoreOrder = true;
    std::shared_ptr<const FileItem> _leading;
};

// Writes the entries of a listing into a new store, one after another.
class ListingRowsBuilder {
public:
    // The remote and the parent every entry appended with appendEntry gets.
    ListingRowsBuilder(const QString& remote, const FileItemLink& parent);
    ListingRowsBuilder();
    ~ListingRowsBuilder();
    ListingRowsBuilder(ListingRowsBuilder&&) noexcept;
    ListingRowsBuilder& operator=(ListingRowsBuilder&&) noexcept;

    void reserve(qsizetype entries);
    qsizetype size() const;

    // One entry of an operations/list answer, its texts in UTF-8: the ID is
    // the path when it is absent or empty, the name shares the path's
    // characters when it ends the path. An absent display name is nullptr.
    struct Utf8Entry {
        std::string_view path;
        std::string_view name;
        std::string_view mimeType;
        std::string_view modTime;
        std::string_view id;
        const std::string_view* displayName = nullptr;
        const QMap<QString, QString>* hashes = nullptr;
        qint64 size = 0;
        bool isDir = false;
        bool dirty = false;
    };
    void appendEntry(const Utf8Entry& entry);
    void append(const FileItem& item);
    // Moves the entries of another builder behind these, in their order.
    void appendAll(ListingRowsBuilder&& other);

    ListingRows finish();

private:
    std::unique_ptr<ListingRows::Store> _store;
    quint32 _context = 0;
    // The block being filled (none: -1) and the characters used in it.
    qsizetype _fill = -1;
    qsizetype _used = 0;
    QStringDecoder _decoder { QStringDecoder::Utf8, QStringDecoder::Flag::Stateless };
    // The position of each MIME type in the store's list of them.
    QHash<QString, quint32> _mimeTypeIndex;

    char16_t* room(qsizetype chars, quint32* block, quint32* offset);
    void commit(quint32 block, qsizetype chars);
    quint32 mimeIndex(QStringView type);
    quint32 contextIndex(const QString& remote, const FileItemLink& parent);
};

} // namespace cirrodesk
