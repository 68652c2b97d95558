#pragma once

// Folder listings of the remote-control client: the listing engine with its
// retries (api_listing_engine.cpp), the reading of its answers
// (listing_body_decode.cpp, listing_parts.cpp), its short-lived cache
// (listing_cache.cpp), and the listings, folder checks and existence tests
// built on it (api_listings.cpp).

#include "base/hook.h"
#include "rc/sign_in_gate.h"
#include "rc/file_item.h"
#include "rc/listing_rows.h"
#include "rc/listing_status.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QObject;

namespace cirrodesk {

class RcCancellation;

// How a folder is listed.
struct ListingOptions {
    bool filesOnly = false;
    std::optional<QString> hashType;
    int maxRetries = 3;
    // Send although the sign-in check could not reach the host.
    bool sendOnConnectionFailure = false;
    std::shared_ptr<ListingStatus> status;
    bool useCache = false;
};

// A listing result kept for a few seconds.
struct FileItemCacheEntry {
    ListingRows rows;
    qint64 storedAtUs = 0;
    quint64 serial = 0;
};

// Why an operations/list answer is not read.
enum class ListingAnswerFault {
    none,
    notJson,    // no JSON text
    tooLarge,   // longer than a daemon's answer may be, or an entry or a text in it
    tooDeep,    // nested deeper than a daemon's answer may be
    wrongShape, // no list of entries, or an entry without a field or with one of another type
};

namespace API {

// ---- Listing engine (api_listing_engine.cpp) ------------------------------

// What the listing engine needs of the sign-in guard, the statistics
// groups and the remote list. The defaults do nothing.
struct ListingHooks {
    // The error recorded in a listing's statistics group, if any.
    static Hook<QCoro::Task<std::optional<QString>>(QString group)> statsGroupError;
    // A real call was rejected at sign-in; answers the remotes concerned.
    static Hook<QStringList(const QString& remote, const QString& error)> noteRealCallAuthFailure;
    // A real call could not reach the server; answers the remotes concerned
    // when the text is a refused connection or a time-out.
    static Hook<QStringList(const QString& remote, const std::optional<QString>& error)>
        noteRealCallConnectionFailure;
    // The remotes behind a remote that sign in with a password.
    static Hook<QStringList(const QString& remote)> signInTargetsOf;
    // Starts fetching a remote's file-system information, not waited for.
    static Hook<void(const QString& remote)> fetchFsInfo;
    // The pause between attempts.
    static Hook<QCoro::Task<void>(std::chrono::milliseconds)> wait;
    // Microseconds since the epoch, for the cache's age.
    static Hook<qint64()> nowUs;
};

// Lists with retries: up to maxRetries attempts, waiting 1 s, 2 s, 4 s, 5 s...
// between them; HTTP 404 is not retried. Fills status on failure and
// answers the items (an empty list on failure or cancellation). Never throws.
QCoro::Task<ListingRows> _retryRequest(QString command, nlohmann::ordered_json body,
                                       std::shared_ptr<const FileItem> parent, int maxRetries = 3,
                                       std::optional<QString> cacheKey = std::nullopt, QString statsGroup = QString(),
                                       std::shared_ptr<ListingStatus> status = nullptr,
                                       std::shared_ptr<RcCancellation> cancellation = nullptr);

// ---- Reading an answer (listing_body_decode.cpp) ----------------------------

// The items of an operations/list answer, or why they cannot be read (error,
// for the log, and its fault); each item gets the remote and the parent.
struct DecodedListingBody {
    ListingRows rows;
    std::optional<QString> error;
    ListingAnswerFault fault = ListingAnswerFault::none;
};
// An answer of at least two of these is read by several workers side by
// side, one part each (at most eight).
inline constexpr qsizetype kListingBytesPerReader = 1 << 20;

// ---- Cache (listing_cache.cpp) ----------------------------------------------

// The cached listing under the key while it is at most 3 s old (the rows
// are shared).
std::optional<ListingRows> cachedListingRows(const QString& key);
void clearFileItemCache();

// ---- Listings (api_listings.cpp) ------------------------------------------

// The sign-in guard as the listings and information reads ask it.
struct SignInHooks {
    static Hook<QCoro::Task<SignInGate>(QString text, bool sendOnConnectionFailure)> admit;
};

// The photo library is no rclone remote: its folders come from its local
// cache. Nothing is signed in until that part installs its own.
struct PhotoLibraryHooks {
    static Hook<bool(const FileItem& parent)> isPhotoLibrary;
    static Hook<bool()> adapterPresent;
    // Throws on a cache or path error.
    static Hook<QCoro::Task<QList<FileItem>>(QString path)> listDirectory;
};

using ListingOptions = cirrodesk::ListingOptions;

// The children of a folder. Never throws: a failure gives an empty list
// and, when options.status is given, says what happened there.
QCoro::Task<QList<FileItem>> fetchChildFileItems(std::shared_ptr<const FileItem> parent, bool dirsOnly,
                                                 ListingOptions options = {});
// The same as rows of a compact store, as the explorer holds them.
QCoro::Task<ListingRows> fetchChildRows(std::shared_ptr<const FileItem> parent, bool dirsOnly,
                                        ListingOptions options = {});
// "kxlist/<microseconds>-<counter>".
QString listingStatsGroup();
// The error rclone counted in the group, or none; deletes the group.
QCoro::Task<std::optional<QString>> listingErrorOfStatsGroup(QString group);
// Lists the remote's root; throws RcloneCallError with rclone's text on
// failure.
QCoro::Task<void> checkRemoteConnection(QString remote, std::optional<int> lowLevelRetries = std::nullopt,
                                        std::optional<QString> probeTag = std::nullopt);
// The folder's entry (operations/stat, folders only); none when rclone
// answers that there is no such folder. Throws when that cannot be told:
// RcloneCallError when the request failed (daemonUnreachable() without an
// HTTP answer) or the answer cannot be read, SignInGateException when the
// sign-in gate held the request back.
QCoro::Task<std::optional<FileItem>> checkFolderExists(QString fs, QString path);
// none when it cannot tell.
QCoro::Task<std::optional<bool>> pathExists(QString fs, QString path);
// The files already on a copy's destination; throws RcloneCallError.
QCoro::Task<QStringList> listExistingFilePaths(QString dstFs, nlohmann::ordered_json extraFilter,
                                               QPointer<QObject> context, QString srcFs);

} // namespace API

namespace api_detail {
// The real behaviour behind the listing hooks.
QCoro::Task<void> defaultWait(std::chrono::milliseconds delay);
qint64 defaultNowUs();
QCoro::Task<std::optional<QString>> defaultStatsGroupError(QString group);
QCoro::Task<SignInGate> defaultAdmit(QString text, bool sendOnConnectionFailure);
} // namespace api_detail

} // namespace cirrodesk
