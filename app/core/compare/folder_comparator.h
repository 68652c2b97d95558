#pragma once

// Compares two folders, each on any remote of the selected connection (local
// disks included), through rclone's listings: both sides of a folder level
// are listed (left first), their entries paired by name, and the level's rows
// handed out as one batch before the comparison descends, depth first, into
// the level's folders. The engine neither filters nor counts: the comparison
// run does that with the batches.

#include "compare/compare_item.h"

#include <QList>
#include <QString>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>

namespace cirrodesk {

class RemoteItem;

class FolderComparator {
public:
    FolderComparator(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath);
    ~FolderComparator();
    FolderComparator(const FolderComparator&) = delete;
    FolderComparator& operator=(const FolderComparator&) = delete;

    void setRemote(const QString& left, const QString& right);
    void setFolderPath(const QString& left, const QString& right);
    // Clears the stop flag and the failures of the previous comparison.
    void reset();
    // The listing under way finishes; nothing is requested after it and the
    // stream ends.
    void stop();

    QString srcRemote() const { return _state->srcRemote; }
    QString srcPath() const { return _state->srcPath; }
    QString dstRemote() const { return _state->dstRemote; }
    QString dstPath() const { return _state->dstPath; }
    bool isStopped() const { return _state->isStopped; }
    // One entry for every subfolder of the current comparison that could not
    // be listed, in the order met.
    QList<FolderListingException> listingFailures() const { return _state->listingFailures; }

    // The rows of one folder level and of everything below it, one batch per
    // level. A path that is none means the folder is absent on that side and
    // is not listed. folderRow heads the level's batch (none at the top).
    // The top level's listing failure ends the stream with
    // FolderListingException before anything was emitted; a subfolder that
    // cannot be listed is emitted alone, marked hasError, and recorded in
    // listingFailures.
    QCoro::AsyncGenerator<QList<CompareItem>> compareFolders(std::optional<QString> leftPath,
                                                             std::optional<QString> rightPath,
                                                             std::optional<QString> hashType,
                                                             std::optional<CompareItem> folderRow = std::nullopt);

    // The entries of one folder; throws FolderListingException. Empty without
    // a request once the comparator is stopped.
    QCoro::Task<QList<CompactFileItem>> fetchFileList(QString remote, QString path, std::optional<QString> hashType);

    // What the running streams share with the comparator; they keep it alive
    // on their own, so a stream outliving its comparator touches nothing freed.
    struct State {
        QString srcRemote;
        QString srcPath;
        QString dstRemote;
        QString dstPath;
        bool isStopped = false;
        QList<FolderListingException> listingFailures;
        // Listings of subfolders started before their turn, by side ("L" or
        // "R") and path, so that the daemon answers while the level before
        // them is compared.
        std::map<QString, QCoro::Task<QList<CompactFileItem>>> ahead;
    };

private:
    std::shared_ptr<State> _state;
};

// The rclone hash name a comparison of the two remotes asks for, or none:
// "crc32" for two local sides; with one local side the other side's "crc32"
// when it has it, else its first hash; between two remotes "crc32", then
// "md5", then the first left hash the right also has, and none when either
// lists no hash. Capabilities of non-local sides are fetched together.
QCoro::Task<std::optional<QString>> hashTypeForCompare(RemoteItem leftRemote, RemoteItem rightRemote);
// The pure choice of hashTypeForCompare, on hash lists already known (a
// local side's list is not read).
std::optional<QString> chooseCompareHash(bool leftLocal, const QStringList& leftHashes, bool rightLocal,
                                         const QStringList& rightHashes);

// The remote of that name from the remote list, else the first of the given
// items of that name, else none.
std::optional<RemoteItem> compareBrowseRemoteItem(const QString& remoteName, const QList<RemoteItem>& remoteItems);

} // namespace cirrodesk
