/*
 * Keeps the texts of many listing entries as UTF-16 in shared character blocks and reads them back
 * through lengths and flags. The builder asks room() for space, writes an entry's texts one behind
 * the other, and lets commit() count the characters that stayed; finish() then hands the store to
 * a ListingRows. Reading goes the other way: a row becomes a store position, that finds the entry,
 * and text() adds up lengths to find the characters. The two append methods and text() therefore
 * have to agree on the order of the texts and on what each flag leaves out. Orders and a leading
 * row lie on top of the store and never change it.
 */
#include "rc/listing_rows.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <utility>

namespace cirrodesk {

namespace {

// Characters of one block; a longer run of texts than an eighth of it gets a
// block of its own, of its own size.
constexpr qsizetype kListingBlockChars = 1 << 15;

// The "InPath" and "IsPath" flags mean that a text was not written a second time, so text() must
// not count its length when it skips to the texts behind it. The "Has" flags tell an absent value
// from an empty one.
enum ListingEntryFlag : quint8 {
    kEntryIsDir = 1,
    kEntryDirty = 2,
    kEntryNameInPath = 4,
    kEntryIdIsPath = 8,
    kEntryHasDisplayName = 16,
    kEntryHasHashes = 32,
};

enum ListingTextField { kFieldPath, kFieldName, kFieldModTime, kFieldId, kFieldDisplayName };

// Whether name is the last part of path (after a "/", or the whole of it).
bool listingNameEndsPath(QStringView path, QStringView name)
{
    // For the path "a/b.txt" and the name "b.txt" the offset is 2 and the character before it is
    // "/", so the name matches. "txt" has offset 4 with "." before it and is refused, although the
    // path ends with it.
    const qsizetype offset = path.size() - name.size();
    return !name.isEmpty() && offset >= 0 && (offset == 0 || path.at(offset - 1) == u'/') && path.endsWith(name);
}

// The same for a UTF-8 name that is plain ASCII, compared without decoding
// it; false when it is not ASCII.
bool listingAsciiNameEndsPath(QStringView path, std::string_view name)
{
    const qsizetype size = qsizetype(name.size());
    const qsizetype offset = path.size() - size;
    // The offset is checked before it is used as an index, so a name longer than the path never
    // reaches path.at().
    if (size == 0 || offset < 0 || (offset > 0 && path.at(offset - 1) != u'/'))
        return false;
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(name[std::size_t(i)]);
        // From 0x80 on, a byte is part of a longer UTF-8 sequence and cannot be compared with one
        // UTF-16 unit. The false sends appendEntry to the slower way, which decodes the name and
        // compares again.
        if (byte >= 0x80 || path.at(offset + i).unicode() != byte)
            return false;
    }
    return true;
}

} // namespace

// Locates one entry's texts: they start at offset in the given block and follow each other as
// path, name, modification time, ID, display name. Lengths count UTF-16 units, not bytes. mimeType
// and context are positions in the store's lists, which is why appendAll has to translate them.
struct ListingRows::Entry {
    qint64 size = 0;
    quint32 block = 0;
    quint32 offset = 0;
    quint32 pathLength = 0;
    quint32 nameLength = 0;
    quint32 modTimeLength = 0;
    quint32 idLength = 0;
    quint32 displayNameLength = 0;
    quint32 mimeType = 0;
    quint32 context = 0;
    quint8 flags = 0;
};

// Holds what the entries refer to by number. Remote and parent are kept once per distinct pair,
// MIME types once per distinct text, and hashes under the entry's position in the store, for those
// entries that have them.
struct ListingRows::Store {
    struct Context {
        QString remote;
        FileItemLink parent;
    };
    // The entries in runs of a fixed number each: a store of a million
    // entries grows without moving the ones it holds, and one put together
    // from parts takes theirs in without needing room for all of them beside
    // theirs. The first run grows as a list does, so a small folder takes no
    // more than its entries.
    class Entries {
    public:
        static constexpr std::size_t kRun = std::size_t(1) << 13;

        std::size_t size() const { return _size; }
        // The division works because each run but the last is full: index 10000 is position 1808
        // of run 1, as 10000 - 8192 = 1808.
        const Entry& operator[](std::size_t index) const { return _runs[index / kRun][index % kRun]; }
        void reserve(std::size_t entries)
        {
            // Prepares the first run only, and at most one run's worth of it; push_back reserves
            // the later ones when it starts them.
            if (_runs.empty())
                _runs.emplace_back();
            if (_runs.size() == 1)
                _runs.front().reserve(std::min(entries, kRun));
        }
        void push_back(const Entry& entry)
        {
            // Starting a run may move the vectors in the outer list, but not the entries they
            // hold.
            if (_runs.empty() || _runs.back().size() == kRun) {
                _runs.emplace_back();
                if (_runs.size() > 1)
                    _runs.back().reserve(kRun);
            }
            _runs.back().push_back(entry);
            ++_size;
        }
        // Calls take(entry) for each entry in order, letting go of each run
        // once it is taken.
        template <typename Take>
        void drain(Take take)
        {
            for (std::vector<Entry>& run : _runs) {
                for (const Entry& entry : run)
                    take(entry);
                // Swapping with an empty vector gives the memory back at once; clear() would keep
                // the capacity until the whole drain is over.
                std::vector<Entry>().swap(run);
            }
            _runs.clear();
            _size = 0;
        }

    private:
        std::vector<std::vector<Entry>> _runs;
        std::size_t _size = 0;
    };
    Entries entries;
    std::vector<std::unique_ptr<char16_t[]>> blocks;
    QStringList mimeTypes;
    QList<Context> contexts;
    QHash<quint32, QMap<QString, QString>> hashes;
};

ListingRows::ListingRows() = default;

ListingRows::ListingRows(const QList<FileItem>& items)
{
    ListingRowsBuilder builder;
    builder.reserve(items.size());
    for (const FileItem& item : items)
        builder.append(item);
    *this = builder.finish();
}

qsizetype ListingRows::storeSize() const
{
    // A default-constructed ListingRows has no store, so the pointer is tested here, and size()
    // can rely on it.
    return _store ? qsizetype(_store->entries.size()) : 0;
}

qsizetype ListingRows::size() const
{
    return (_leading ? 1 : 0) + (_inStoreOrder ? storeSize() : _order.size());
}

quint32 ListingRows::storeIndexOf(qsizetype row) const
{
    // The leading row shifts the others by one: with a leading row and the order {2, 0, 1}, row 1
    // is store position 2. Row 0 would give -1 then, so the accessors answer for the leading row
    // before they come here.
    const qsizetype at = row - (_leading ? 1 : 0);
    return _inStoreOrder ? quint32(at) : _order.at(at);
}

const ListingRows::Entry& ListingRows::entryAt(qsizetype row) const
{
    return _store->entries[storeIndexOf(row)];
}

QStringView ListingRows::text(const Entry& entry, int field) const
{
    const char16_t* base = _store->blocks[entry.block].get() + entry.offset;
    // A name that lies inside the path takes no characters of its own, so the texts behind it
    // start right after the path.
    const qsizetype ownName = entry.flags & kEntryNameInPath ? 0 : entry.nameLength;
    switch (field) {
    case kFieldPath:
        return QStringView(base, entry.pathLength);
    case kFieldName:
        // Counts back from the end of the path: a path of 7 characters and a name of 5 give a view
        // starting at character 2.
        if (entry.flags & kEntryNameInPath)
            return QStringView(base + entry.pathLength - entry.nameLength, entry.nameLength);
        return QStringView(base + entry.pathLength, entry.nameLength);
    case kFieldModTime:
        return QStringView(base + entry.pathLength + ownName, entry.modTimeLength);
    case kFieldId:
        if (entry.flags & kEntryIdIsPath)
            return QStringView(base, entry.pathLength);
        return QStringView(base + entry.pathLength + ownName + entry.modTimeLength, entry.idLength);
    case kFieldDisplayName: {
        // The flag decides, not the length: appendEntry leaves idLength set when it drops an ID
        // equal to the path, and adding it would move the display name too far.
        const qsizetype ownId = entry.flags & kEntryIdIsPath ? 0 : entry.idLength;
        return QStringView(base + entry.pathLength + ownName + entry.modTimeLength + ownId, entry.displayNameLength);
    }
    }
    return {};
}

QStringView ListingRows::name(qsizetype row) const
{
    if (_leading && row == 0)
        return _leading->name;
    return text(entryAt(row), kFieldName);
}

QStringView ListingRows::shownName(qsizetype row) const
{
    // A display name that is present but empty is still the one shown; only an absent one falls
    // back to the name. The stored entries below follow the same rule through their flag.
    if (_leading && row == 0)
        return _leading->displayName ? QStringView(*_leading->displayName) : QStringView(_leading->name);
    const Entry& entry = entryAt(row);
    return text(entry, entry.flags & kEntryHasDisplayName ? kFieldDisplayName : kFieldName);
}

QStringView ListingRows::path(qsizetype row) const
{
    if (_leading && row == 0)
        return _leading->path;
    return text(entryAt(row), kFieldPath);
}

QStringView ListingRows::modTime(qsizetype row) const
{
    if (_leading && row == 0)
        return _leading->modTime;
    return text(entryAt(row), kFieldModTime);
}

QStringView ListingRows::mimeType(qsizetype row) const
{
    if (_leading && row == 0)
        return _leading->mimeType;
    return _store->mimeTypes.at(entryAt(row).mimeType);
}

QStringView ListingRows::id(qsizetype row) const
{
    if (_leading && row == 0)
        return _leading->id;
    return text(entryAt(row), kFieldId);
}

bool ListingRows::isDir(qsizetype row) const
{
    if (_leading && row == 0)
        return _leading->isDir;
    return entryAt(row).flags & kEntryIsDir;
}

qint64 ListingRows::fileSize(qsizetype row) const
{
    if (_leading && row == 0)
        return _leading->size;
    return entryAt(row).size;
}

bool ListingRows::isSpecialRow(qsizetype row) const
{
    // Every stored entry has an ID (its path when the answer gave none), so
    // only a row without one can be "." or "..".
    if (!isDir(row) || !id(row).isEmpty())
        return false;
    const QStringView text = name(row);
    return text == u"." || text == u"..";
}

FileItem ListingRows::at(qsizetype row) const
{
    if (_leading && row == 0)
        return *_leading;
    // The store position is kept as well as the entry, because the hashes are filed under it and
    // not under the row, which changes with the order.
    const quint32 index = storeIndexOf(row);
    const Entry& entry = _store->entries[index];
    FileItem item;
    item.id = text(entry, kFieldId).toString();
    item.mimeType = _store->mimeTypes.at(entry.mimeType);
    item.modTime = text(entry, kFieldModTime).toString();
    item.path = text(entry, kFieldPath).toString();
    item.name = text(entry, kFieldName).toString();
    item.size = entry.size;
    const Store::Context& context = _store->contexts.at(entry.context);
    item.remote = context.remote;
    item.parent = context.parent;
    if (entry.flags & kEntryHasDisplayName)
        item.displayName = text(entry, kFieldDisplayName).toString();
    item.isDir = entry.flags & kEntryIsDir;
    item.dirty = entry.flags & kEntryDirty;
    if (entry.flags & kEntryHasHashes)
        item.setHashes(_store->hashes.value(index));
    return item;
}

QList<FileItem> ListingRows::toItems() const
{
    QList<FileItem> items;
    items.reserve(size());
    for (qsizetype row = 0; row < size(); ++row)
        items.append(at(row));
    return items;
}

ListingRows ListingRows::inStoreOrder(QList<quint32> order) const
{
    // Starts from an empty ListingRows, so a leading row is not carried over. The order holds
    // store positions even when these rows are already reordered, and is not combined with the
    // present one.
    ListingRows rows;
    rows._store = _store;
    rows._order = std::move(order);
    rows._inStoreOrder = false;
    return rows;
}

ListingRows ListingRows::withLeadingRow(FileItem row) const
{
    ListingRows rows = *this;
    // Replaces a leading row that is already there, so there is at most one. The copy shares the
    // store and keeps the order.
    rows._leading = std::make_shared<const FileItem>(std::move(row));
    return rows;
}

ListingRowsBuilder::ListingRowsBuilder()
    : _store(std::make_unique<ListingRows::Store>())
{
}

ListingRowsBuilder::ListingRowsBuilder(const QString& remote, const FileItemLink& parent)
    : ListingRowsBuilder()
{
    // appendEntry gives this position to its entries, while append looks up a context for each
    // item and ignores it.
    _context = contextIndex(remote, parent);
}

// The destructor and the moves are defaulted here and not in the header, because deleting the
// store through its unique_ptr needs the complete Store type.
ListingRowsBuilder::~ListingRowsBuilder() = default;
ListingRowsBuilder::ListingRowsBuilder(ListingRowsBuilder&&) noexcept = default;
ListingRowsBuilder& ListingRowsBuilder::operator=(ListingRowsBuilder&&) noexcept = default;

void ListingRowsBuilder::reserve(qsizetype entries)
{
    _store->entries.reserve(std::size_t(entries));
}

qsizetype ListingRowsBuilder::size() const
{
    return qsizetype(_store->entries.size());
}

// Finds space for up to chars characters in one piece and reports where it lies. Nothing is marked
// as used until commit(), so a caller may ask for more than it fills, but must commit before it
// asks again.
char16_t* ListingRowsBuilder::room(qsizetype chars, quint32* block, quint32* offset)
{
    ListingRows::Store& store = *_store;
    // With blocks of 32768 characters the limit is 4096: a run of 5000 gets its own block, while
    // _fill and _used stay as they are.
    if (chars > kListingBlockChars / 8) {
        // A block of its own; filling goes on in the block being filled.
        store.blocks.push_back(std::make_unique<char16_t[]>(std::size_t(chars)));
        *block = quint32(store.blocks.size() - 1);
        *offset = 0;
        return store.blocks.back().get();
    }
    // A run is never split over two blocks. With 30000 used, a run of 3000 would end at 33000, so
    // a new block is started and the rest of the old one stays empty; given the limit above, that
    // is less than 4096 characters.
    if (_fill < 0 || _used + chars > kListingBlockChars) {
        store.blocks.push_back(std::make_unique<char16_t[]>(std::size_t(kListingBlockChars)));
        _fill = qsizetype(store.blocks.size() - 1);
        _used = 0;
    }
    *block = quint32(_fill);
    *offset = quint32(_used);
    return store.blocks[std::size_t(_fill)].get() + _used;
}

void ListingRowsBuilder::commit(quint32 block, qsizetype chars)
{
    // A run in a block of its own changes nothing here, since that block takes no further texts.
    if (qsizetype(block) == _fill)
        _used += chars;
}

// Gives the position of a type in the store's list, adding it when it is new. Types are only ever
// appended, so positions already written into entries stay right.
quint32 ListingRowsBuilder::mimeIndex(QStringView type)
{
    QStringList& types = _store->mimeTypes;
    // A folder has a handful of types: the last few are compared first.
    for (qsizetype i = types.size() - 1; i >= 0 && i >= types.size() - 8; --i) {
        if (types.at(i) == type)
            return quint32(i);
    }
    // The others through an index of every type, so that a folder of many
    // different types takes no search through all of them for each entry.
    QString text = type.toString();
    if (const auto found = _mimeTypeIndex.constFind(text); found != _mimeTypeIndex.cend())
        return *found;
    const quint32 index = quint32(types.size());
    types.append(text);
    _mimeTypeIndex.insert(std::move(text), index);
    return index;
}

quint32 ListingRowsBuilder::contextIndex(const QString& remote, const FileItemLink& parent)
{
    QList<ListingRows::Store::Context>& contexts = _store->contexts;
    // Searching from the end finds the context added last in one step, which suits runs of entries
    // with the same remote and parent.
    for (qsizetype i = contexts.size() - 1; i >= 0; --i) {
        if (contexts.at(i).parent == parent && contexts.at(i).remote == remote)
            return quint32(i);
    }
    contexts.append({ remote, parent });
    return quint32(contexts.size() - 1);
}

void ListingRowsBuilder::appendEntry(const Utf8Entry& in)
{
    // requiredSpace() gives an upper bound for the decoded length. Room for all five texts is
    // asked for before any is decoded, so that they lie in one block behind a single offset.
    const qsizetype pathRoom = _decoder.requiredSpace(qsizetype(in.path.size()));
    const qsizetype nameRoom = _decoder.requiredSpace(qsizetype(in.name.size()));
    const qsizetype modTimeRoom = _decoder.requiredSpace(qsizetype(in.modTime.size()));
    const qsizetype idRoom = _decoder.requiredSpace(qsizetype(in.id.size()));
    const qsizetype displayRoom = in.displayName ? _decoder.requiredSpace(qsizetype(in.displayName->size())) : 0;
    ListingRows::Entry entry;
    char16_t* const start
        = room(pathRoom + nameRoom + modTimeRoom + idRoom + displayRoom, &entry.block, &entry.offset);
    char16_t* at = start;
    const auto write = [this, &at](std::string_view text) -> quint32 {
        char16_t* const from = at;
        // The decoder returns the end of what it wrote, from which the true length follows. It is
        // stateless, so an incomplete sequence at the end of one text does not run into the next.
        at = reinterpret_cast<char16_t*>(_decoder.appendToBuffer(
            reinterpret_cast<QChar*>(at), QByteArrayView(text.data(), qsizetype(text.size()))));
        return quint32(at - from);
    };
    entry.size = in.size;
    entry.flags = (in.isDir ? kEntryIsDir : 0) | (in.dirty ? kEntryDirty : 0);
    entry.pathLength = write(in.path);
    const QStringView path(start, entry.pathLength);
    // The cheap test comes first: an ASCII name that ends the path is neither decoded nor written.
    if (listingAsciiNameEndsPath(path, in.name)) {
        entry.nameLength = quint32(in.name.size());
        entry.flags |= kEntryNameInPath;
    } else {
        char16_t* const nameStart = at;
        entry.nameLength = write(in.name);
        // The name was written behind the path to be compared. If it matches, the write position
        // goes back and the modification time overwrites it: for "docs/é.txt" it returns from 15
        // to 10, and the name is read from characters 5 to 9 of the path.
        if (listingNameEndsPath(path, QStringView(nameStart, entry.nameLength))) {
            entry.flags |= kEntryNameInPath;
            at = nameStart;
        }
    }
    entry.modTimeLength = write(in.modTime);
    if (in.id.empty()) {
        entry.flags |= kEntryIdIsPath;
    } else {
        char16_t* const idStart = at;
        entry.idLength = write(in.id);
        // An ID equal to the path is taken back in the same way, and text() answers with the
        // path's characters.
        if (QStringView(idStart, entry.idLength) == path) {
            entry.flags |= kEntryIdIsPath;
            at = idStart;
        }
    }
    if (in.displayName) {
        entry.flags |= kEntryHasDisplayName;
        entry.displayNameLength = write(*in.displayName);
    }
    // Counts only the characters that stayed, usually fewer than were asked for, so the next entry
    // starts directly behind this one.
    commit(entry.block, at - start);
    {
        // The MIME type decoded only when it is not the last one seen.
        QString type = QString::fromUtf8(in.mimeType.data(), qsizetype(in.mimeType.size()));
        entry.mimeType = mimeIndex(type);
    }
    entry.context = _context;
    if (in.hashes) {
        entry.flags |= kEntryHasHashes;
        // The number of entries before push_back is the position this entry is about to get, so
        // the hashes have to be filed first.
        _store->hashes.insert(quint32(_store->entries.size()), *in.hashes);
    }
    _store->entries.push_back(entry);
}

void ListingRowsBuilder::append(const FileItem& item)
{
    // The texts are UTF-16 already, so what can be shared is known before room() is called, and
    // nothing has to be taken back afterwards.
    const qsizetype ownName = listingNameEndsPath(item.path, item.name) ? 0 : item.name.size();
    // An empty ID stays empty here, whereas appendEntry turns it into the path. This is what lets
    // isSpecialRow recognise a "." or ".." item that was appended.
    const bool idIsPath = !item.id.isEmpty() && item.id == item.path;
    const qsizetype ownId = idIsPath ? 0 : item.id.size();
    const qsizetype display = item.displayName ? item.displayName->size() : 0;
    ListingRows::Entry entry;
    const qsizetype chars = item.path.size() + ownName + item.modTime.size() + ownId + display;
    char16_t* at = room(std::max<qsizetype>(chars, 1), &entry.block, &entry.offset);
    char16_t* const start = at;
    const auto write = [&at](QStringView text) {
        // A null text has no characters to copy (and no pointer to copy from).
        if (!text.isEmpty())
            std::memcpy(at, text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
        at += text.size();
        return quint32(text.size());
    };
    entry.size = item.size;
    entry.flags = (item.isDir ? kEntryIsDir : 0) | (item.dirty ? kEntryDirty : 0);
    entry.pathLength = write(item.path);
    // ownName is 0 for an empty name too, so the second test keeps the flag for names that really
    // lie in the path.
    if (ownName == 0 && !item.name.isEmpty()) {
        entry.nameLength = quint32(item.name.size());
        entry.flags |= kEntryNameInPath;
    } else {
        entry.nameLength = write(item.name);
    }
    entry.modTimeLength = write(item.modTime);
    if (idIsPath)
        entry.flags |= kEntryIdIsPath;
    else
        entry.idLength = write(item.id);
    if (item.displayName) {
        entry.flags |= kEntryHasDisplayName;
        entry.displayNameLength = write(*item.displayName);
    }
    commit(entry.block, at - start);
    entry.mimeType = mimeIndex(item.mimeType);
    entry.context = contextIndex(item.remote, item.parent);
    if (const auto hashes = item.hashes()) {
        entry.flags |= kEntryHasHashes;
        _store->hashes.insert(quint32(_store->entries.size()), *hashes);
    }
    _store->entries.push_back(entry);
}

void ListingRowsBuilder::appendAll(ListingRowsBuilder&& other)
{
    ListingRows::Store& store = *_store;
    ListingRows::Store& added = *other._store;
    // Both bases are read before anything is added. With 3 blocks and 100 entries here, the
    // other's block 0 becomes block 3 and its hashes of entry 5 move to entry 105.
    const quint32 blockBase = quint32(store.blocks.size());
    const quint32 entryBase = quint32(store.entries.size());
    QList<quint32> mimes;
    mimes.reserve(added.mimeTypes.size());
    // Builds a table from the other's positions to the ones here, so each type is looked up once
    // and not once per entry.
    for (const QString& type : std::as_const(added.mimeTypes))
        mimes.append(mimeIndex(type));
    QList<quint32> contexts;
    contexts.reserve(added.contexts.size());
    for (const ListingRows::Store::Context& context : std::as_const(added.contexts))
        contexts.append(contextIndex(context.remote, context.parent));
    // The offsets stay as they are, because the blocks are taken over whole. Each of the other's
    // runs is freed once copied, which keeps the extra memory near one run.
    added.entries.drain([&](ListingRows::Entry entry) {
        entry.block += blockBase;
        entry.mimeType = mimes.at(entry.mimeType);
        entry.context = contexts.at(entry.context);
        store.entries.push_back(entry);
    });
    for (auto it = added.hashes.begin(); it != added.hashes.end(); ++it)
        store.hashes.insert(it.key() + entryBase, std::move(it.value()));
    // Only the pointers move; the characters stay where they are in memory.
    for (std::unique_ptr<char16_t[]>& block : added.blocks)
        store.blocks.push_back(std::move(block));
    // Filling goes on in the block the other was filling.
    if (other._fill >= 0) {
        // What was left free in this builder's own block is given up. If the other never started a
        // shared block, filling goes on in the one here.
        _fill = other._fill + qsizetype(blockBase);
        _used = other._used;
    }
    added = ListingRows::Store();
    other._mimeTypeIndex.clear();
}

ListingRows ListingRowsBuilder::finish()
{
    ListingRows rows;
    // The shared pointer takes over the store without copying it, and from here on it can only be
    // read.
    rows._store = std::shared_ptr<const ListingRows::Store>(std::move(_store));
    _store = std::make_unique<ListingRows::Store>();
    _mimeTypeIndex.clear();
    return rows;
}

} // namespace cirrodesk
