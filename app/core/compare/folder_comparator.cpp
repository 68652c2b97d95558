/*
 * Compares two folder trees depth first and hands out the result as batches of rows from an async
 * generator. Each level lists both sides, pairs files by name and size, yields the file rows, and
 * then runs the same generator for the subfolder names found on either side. The runs of one
 * comparator share a State with the roots, the stop flag, the failures and the listings started
 * ahead; stop ends a run early, and reset must follow before another. The remaining functions pick
 * the hash type for two remotes and look up a remote by name.
 */
#include "compare/folder_comparator.h"

#include "base/dprint.h"
#include "rc/api_listings.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <utility>

namespace cirrodesk {

namespace {

using ComparatorState = std::shared_ptr<FolderComparator::State>;

// One side's entries keyed by ID in listing order; a repeated ID replaces the
// earlier entry in its place.
QList<CompactFileItem> compareEntriesById(const QList<CompactFileItem>& items)
{
    QList<CompactFileItem> out;
    QHash<QString, qsizetype> at;
    for (const CompactFileItem& item : items) {
        const auto found = at.constFind(item.ID);
        if (found != at.cend()) {
            out[*found] = item;
        } else {
            at.insert(item.ID, out.size());
            out.append(item);
        }
    }
    return out;
}

// The path of a subfolder of a listed folder: the name alone under the root.
QString compareChildPath(const QString& folder, const QString& name)
{
    // For the name docs, an empty folder gives docs, "/" gives "/docs" and "a/b" gives "a/b/docs",
    // without a doubled slash.
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// The arguments are taken by value because the task may still run when the caller's variables are
// gone; its own pointer keeps the State alive.
QCoro::Task<QList<CompactFileItem>> listCompareFolder(ComparatorState state, QString remote, QString path,
                                                     std::optional<QString> hashType)
{
    // A stopped run gets an empty list, not an error, so a caller has to check isStopped before it
    // takes the folder for empty. compareLevel does so after its awaits.
    if (state->isStopped)
        co_return QList<CompactFileItem>();
    auto folder = std::make_shared<FileItem>();
    folder->remote = remote;
    folder->path = path;
    folder->isDir = true;
    folder->size = -1;
    ListingOptions options;
    options.hashType = hashType;
    options.maxRetries = 3;
    options.status = std::make_shared<ListingStatus>();
    const std::shared_ptr<ListingStatus> status = options.status;
    const QList<FileItem> items = co_await API::fetchChildFileItems(folder, false, std::move(options));
    // An answer that never came is no empty folder either.
    if (status->failed || status->cancelled)
        throw FolderListingException(remote, path, status->errorText);
    QList<CompactFileItem> out;
    out.reserve(items.size());
    for (const FileItem& item : items)
        out.append(CompactFileItem::fromFileItem(item, path));
    co_return out;
}

// How many subfolders of a level are listed ahead of the one compared.
constexpr qsizetype kCompareFoldersListedAhead = 4;

// The side is part of the key: a folder docs on both sides needs two listings, Ldocs and Rdocs.
// Remote and hash type are not, so listings kept ahead must be cleared before a run with other
// ones.
QString compareListingKey(bool leftSide, const QString& path)
{
    return (leftSide ? QStringLiteral("L") : QStringLiteral("R")) + path;
}

// The listing of one side's folder: the one started ahead when there is one,
// else a new one.
QCoro::Task<QList<CompactFileItem>> takeCompareListing(const ComparatorState& state, bool leftSide,
                                                       const QString& path, const std::optional<QString>& hashType)
{
    const auto found = state->ahead.find(compareListingKey(leftSide, path));
    if (found != state->ahead.end()) {
        QCoro::Task<QList<CompactFileItem>> listing = std::move(found->second);
        state->ahead.erase(found);
        return listing;
    }
    return listCompareFolder(state, leftSide ? state->srcRemote : state->dstRemote, path, hashType);
}

void startCompareListingAhead(const ComparatorState& state, bool leftSide, const QString& path,
                              const std::optional<QString>& hashType)
{
    const QString key = compareListingKey(leftSide, path);
    if (state->isStopped || state->ahead.find(key) != state->ahead.end())
        return;
    // The task begins at once without being awaited. An error stays inside it until compareLevel
    // takes and awaits it, so it is reported for the folder it belongs to.
    state->ahead.emplace(key, listCompareFolder(state, leftSide ? state->srcRemote : state->dstRemote, path, hashType));
}

// Compares one level. A side without a path has no such folder, so its list stays empty and the
// other side's entries come out unpaired. folderRow heads the level's rows. absorbFailure is false
// only for the top folder, whose listing error goes to the caller; below it an error costs just
// that folder and what it contains.
QCoro::AsyncGenerator<QList<CompareItem>> compareLevel(ComparatorState state, std::optional<QString> leftPath,
                                                        std::optional<QString> rightPath,
                                                        std::optional<QString> hashType,
                                                        std::optional<CompareItem> folderRow, bool absorbFailure)
{
    if (state->isStopped)
        co_return;
    QList<CompactFileItem> leftListed;
    QList<CompactFileItem> rightListed;
    std::optional<FolderListingException> failure;
    // Both sides are asked at once.
    std::optional<QCoro::Task<QList<CompactFileItem>>> leftListing;
    std::optional<QCoro::Task<QList<CompactFileItem>>> rightListing;
    if (leftPath)
        leftListing.emplace(takeCompareListing(state, true, *leftPath, hashType));
    if (rightPath)
        rightListing.emplace(takeCompareListing(state, false, *rightPath, hashType));
    try {
        if (leftListing)
            leftListed = co_await std::move(*leftListing);
        if (!state->isStopped && rightListing)
            rightListed = co_await std::move(*rightListing);
    } catch (const FolderListingException& error) {
        if (!absorbFailure)
            throw;
        // Copied out because an exception handler may neither await nor yield.
        failure = error;
    }
    if (failure) {
        appLogWarning(QStringLiteral("compare: skipping ") + failure->location() + QStringLiteral(" -- listing failed: ")
                      + failure->reason.value_or(QStringLiteral("no reason")));
        state->listingFailures.append(*failure);
        // One failed side is enough to give up the folder: its row goes out alone with hasError
        // set, and nothing of the other side is shown as if it were unpaired.
        if (folderRow) {
            QList<CompareItem> alone;
            alone.append(*folderRow);
            alone.first().hasError = true;
            co_yield alone;
        }
        co_return;
    }
    if (state->isStopped)
        co_return;

    const QList<CompactFileItem> left = compareEntriesById(leftListed);
    const QList<CompactFileItem> right = compareEntriesById(rightListed);

    QHash<QString, QList<qsizetype>> rightFilesByName;
    for (qsizetype i = 0; i < right.size(); ++i) {
        if (!right[i].IsDir)
            rightFilesByName[right[i].Name].append(i);
    }
    QSet<QString> leftFileNames;
    QList<CompareItem> rows;
    QStringList folderNames;
    QHash<QString, CompactFileItem> leftFolders;
    QHash<QString, CompactFileItem> rightFolders;
    for (const CompactFileItem& entry : left) {
        if (entry.IsDir) {
            // A repeated folder name is visited once, at its first place, while the later entry is
            // the one kept.
            if (!leftFolders.contains(entry.Name))
                folderNames.append(entry.Name);
            leftFolders.insert(entry.Name, entry);
            continue;
        }
        leftFileNames.insert(entry.Name);
        const QList<qsizetype> matches = rightFilesByName.value(entry.Name);
        if (matches.isEmpty()) {
            rows.append(CompareItem(entry, std::nullopt));
            continue;
        }
        // At most two rows per left file: the first match of another size, then the first of the
        // same size. A left file of 10 bytes against right files of 10 and 12 gives 10 with 12,
        // then 10 with 10.
        for (qsizetype i : matches) {
            if (right[i].Size != entry.Size) {
                rows.append(CompareItem(entry, right[i]));
                break;
            }
        }
        for (qsizetype i : matches) {
            if (right[i].Size == entry.Size) {
                rows.append(CompareItem(entry, right[i]));
                break;
            }
        }
    }
    for (const CompactFileItem& entry : right) {
        if (entry.IsDir) {
            if (!leftFolders.contains(entry.Name) && !rightFolders.contains(entry.Name))
                folderNames.append(entry.Name);
            rightFolders.insert(entry.Name, entry);
        } else if (!leftFileNames.contains(entry.Name)) {
            rows.append(CompareItem(std::nullopt, entry));
        }
    }
    // The folder's own row travels with its file rows. A folder without files of its own sends no
    // row here, though its subfolders may send theirs.
    if (!rows.isEmpty()) {
        QList<CompareItem> batch;
        batch.reserve(rows.size() + 1);
        if (folderRow)
            batch.append(*folderRow);
        batch.append(rows);
        co_yield batch;
    }

    // The paths can be dereferenced: a side's folder hash has entries only if that side had a path
    // to list.
    const auto subfolderPaths = [&leftFolders, &rightFolders, &leftPath, &rightPath](const QString& name) {
        std::pair<std::optional<QString>, std::optional<QString>> paths;
        if (leftFolders.contains(name))
            paths.first = compareChildPath(*leftPath, name);
        if (rightFolders.contains(name))
            paths.second = compareChildPath(*rightPath, name);
        return paths;
    };
    // With ten subfolders, index 0 starts 1 to 4 ahead; index 1 then adds only 5, because 2 to 4
    // are already waiting. Each nested level has such a window of its own.
    for (qsizetype index = 0; index < folderNames.size(); ++index) {
        if (state->isStopped)
            co_return;
        // The next few subfolders are listed while this one is compared.
        for (qsizetype next = index + 1; next < folderNames.size() && next <= index + kCompareFoldersListedAhead; ++next) {
            const auto [leftNext, rightNext] = subfolderPaths(folderNames.at(next));
            if (leftNext)
                startCompareListingAhead(state, true, *leftNext, hashType);
            if (rightNext)
                startCompareListingAhead(state, false, *rightNext, hashType);
        }
        const QString& name = folderNames.at(index);
        std::optional<CompactFileItem> leftFolder;
        std::optional<CompactFileItem> rightFolder;
        if (const auto it = leftFolders.constFind(name); it != leftFolders.cend()) {
            leftFolder = *it;
            leftFolder->Name = compareRelativePath(leftFolder->Path, state->srcPath);
        }
        if (const auto it = rightFolders.constFind(name); it != rightFolders.cend()) {
            rightFolder = *it;
            rightFolder->Name = compareRelativePath(rightFolder->Path, state->dstPath);
        }
        const auto [leftSub, rightSub] = subfolderPaths(name);
        QCoro::AsyncGenerator<QList<CompareItem>> below
            = compareLevel(state, leftSub, rightSub, hashType, CompareItem(leftFolder, rightFolder, true), true);
        auto it = co_await below.begin();
        while (it != below.end()) {
            co_yield *it;
            co_await ++it;
        }
    }
}

} // namespace

FolderComparator::FolderComparator(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath)
    : _state(std::make_shared<State>())
{
    _state->srcRemote = std::move(srcRemote);
    _state->srcPath = std::move(srcPath);
    _state->dstRemote = std::move(dstRemote);
    _state->dstPath = std::move(dstPath);
}

// A run reads these for each listing it starts, so they are to be changed between runs.
void FolderComparator::setRemote(const QString& left, const QString& right)
{
    _state->srcRemote = left;
    _state->dstRemote = right;
}

// These roots serve to make folder names in the rows relative; where a run starts is decided by
// the paths given to compareFolders.
void FolderComparator::setFolderPath(const QString& left, const QString& right)
{
    _state->srcPath = left;
    _state->dstPath = right;
}

FolderComparator::~FolderComparator()
{
    // A listing started ahead holds the shared state: let it go.
    _state->ahead.clear();
}

// If the stop flag stayed set, the next run would end at once with no rows. A stopped run that is
// still suspended shares this flag and would go on once it is cleared, so it has to end first.
void FolderComparator::reset()
{
    _state->isStopped = false;
    _state->listingFailures.clear();
    _state->ahead.clear();
}

// The run ends at its next check of the flag, with no special sign to the consumer; a batch
// already built may still arrive.
void FolderComparator::stop()
{
    _state->isStopped = true;
    _state->ahead.clear();
}

// Nothing is listed until the caller begins to iterate. The generator holds the State itself, so
// that data can outlive the comparator.
QCoro::AsyncGenerator<QList<CompareItem>> FolderComparator::compareFolders(std::optional<QString> leftPath,
                                                                           std::optional<QString> rightPath,
                                                                           std::optional<QString> hashType,
                                                                           std::optional<CompareItem> folderRow)
{
    return compareLevel(_state, std::move(leftPath), std::move(rightPath), std::move(hashType), std::move(folderRow),
                        false);
}

QCoro::Task<QList<CompactFileItem>> FolderComparator::fetchFileList(QString remote, QString path,
                                                                    std::optional<QString> hashType)
{
    return listCompareFolder(_state, std::move(remote), std::move(path), std::move(hashType));
}

std::optional<QString> chooseCompareHash(bool leftLocal, const QStringList& leftHashes, bool rightLocal,
                                         const QStringList& rightHashes)
{
    const QString crc32 = QStringLiteral("crc32");
    if (leftLocal && rightLocal)
        return crc32;
    // With one local side the other side's list decides alone: sha1, md5 gives sha1, but crc32
    // anywhere in it comes first.
    if (leftLocal || rightLocal) {
        const QStringList& other = leftLocal ? rightHashes : leftHashes;
        if (other.contains(crc32))
            return crc32;
        if (!other.isEmpty())
            return other.first();
        return std::nullopt;
    }
    if (leftHashes.isEmpty() || rightHashes.isEmpty())
        return std::nullopt;
    if (leftHashes.contains(crc32) && rightHashes.contains(crc32))
        return crc32;
    const QString md5 = QStringLiteral("md5");
    if (leftHashes.contains(md5) && rightHashes.contains(md5))
        return md5;
    // The left order decides: sha256, sha1 against sha1, sha256 gives sha256.
    for (const QString& hash : leftHashes) {
        if (rightHashes.contains(hash))
            return hash;
    }
    return std::nullopt;
}

namespace {

// The hash names of a non-local remote: the listed record's capabilities,
// fetched once; a record the list does not hold is asked on its own copy.
QCoro::Task<QStringList> compareRemoteHashes(RemoteItem remote)
{
    FetchRemoteList& list = FetchRemoteList::instance();
    if (list.getRemoteItem(remote.remoteName)) {
        co_await list.fetchFsInfo(remote.remoteName);
        // Looked up again because the earlier answer was taken before the fetch. If the record is
        // gone or still has no fsInfo, the copy below is asked instead.
        if (const std::optional<RemoteItem> listed = FetchRemoteList::instance().getRemoteItem(remote.remoteName);
            listed && listed->fsInfo)
            co_return listed->getHashes();
    }
    auto own = std::make_shared<RemoteItem>(remote);
    try {
        // A failure is only logged; the answer is then whatever hashes the copy holds, and an
        // empty list makes chooseCompareHash return none.
        co_await RemoteItem::fetchFsInfo(own);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("The capabilities of ") + remote.remoteName
                      + QStringLiteral(" could not be read: ") + QString::fromUtf8(error.what()));
    }
    co_return own->getHashes();
}

} // namespace

QCoro::Task<std::optional<QString>> hashTypeForCompare(RemoteItem leftRemote, RemoteItem rightRemote)
{
    // Both fetches start before either is awaited.
    std::optional<QCoro::Task<QStringList>> leftFetch;
    std::optional<QCoro::Task<QStringList>> rightFetch;
    // A local side needs no fetch: its list stays empty and chooseCompareHash does not read it.
    if (!leftRemote.isLocal)
        leftFetch.emplace(compareRemoteHashes(leftRemote));
    if (!rightRemote.isLocal)
        rightFetch.emplace(compareRemoteHashes(rightRemote));
    QStringList leftHashes;
    QStringList rightHashes;
    if (leftFetch)
        leftHashes = co_await std::move(*leftFetch);
    if (rightFetch)
        rightHashes = co_await std::move(*rightFetch);
    co_return chooseCompareHash(leftRemote.isLocal, leftHashes, rightRemote.isLocal, rightHashes);
}

std::optional<RemoteItem> compareBrowseRemoteItem(const QString& remoteName, const QList<RemoteItem>& remoteItems)
{
    // The loaded list wins over the one passed in, which serves only for names it does not hold.
    if (std::optional<RemoteItem> listed = FetchRemoteList::instance().getRemoteItem(remoteName))
        return listed;
    for (const RemoteItem& item : remoteItems) {
        if (item.remoteName == remoteName)
            return item;
    }
    return std::nullopt;
}

} // namespace cirrodesk
