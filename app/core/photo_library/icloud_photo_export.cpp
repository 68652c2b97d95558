#include "photo_library/icloud_photo_export.h"

#include "base/app_logger.h"
#include "base/dprint.h"
#include "base/global.h"
#include "base/user_prompts.h"
#include "batch/existing_files_list.h"
#include "jobs/job_group_info.h"
#include "jobs/job_status_notifier.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "photo_library/icloud_download_service.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "rc/api_jobs.h"
#include "rc/api_transport.h"
#include "rc/rc_cancellation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace cirrodesk {

namespace {

const AppLocalizations& icloudExportTexts(const QPointer<QObject>& context)
{
    return textsOf(context ? context.data() : UserPrompts::instance().mainPage().data());
}

// One message for everything that went wrong, once the rest was started.
void icloudExportShow(const QPointer<QObject>& context, const QString& message)
{
    UserPrompts& prompts = UserPrompts::instance();
    const AppLocalizations& texts = icloudExportTexts(context);
    const QPointer<QObject> where = context ? context : prompts.mainPage();
    prompts.alert(where, texts.ok(), message, texts.iCloudPhotosNotTransferredTitle());
}

// The photo service of the session: the current one, else one restored from
// the saved sign-in.
QCoro::Task<std::optional<PhotosService>> icloudExportService(ICloudJobSession session)
{
    std::optional<PhotosService> service = session.current ? session.current() : std::nullopt;
    if (!service && session.restore && co_await session.restore())
        service = session.current ? session.current() : std::nullopt;
    co_return service;
}

// Collects the photos that were not transferred, each with its reason.
struct ICloudExportFailures {
    QStringList lines;
    void add(const FileItem& item, const QString& reason)
    {
        appLogWarning(QStringLiteral("Photo \"") + item.name + QStringLiteral("\" not transferred: ") + reason);
        lines.append(item.name + QStringLiteral(": ") + reason);
    }
};

// Looks the photo up and downloads its original to path; the reason of a
// failure, none on success.
QCoro::Task<std::optional<QString>> icloudExportDownload(PhotosService service, ICloudPhotoCacheDb* cache,
                                                         ICloudDownloadService* downloads, FileItem item, QString path,
                                                         QPointer<QObject> context,
                                                         QPointer<RcCancellation> cancellation)
{
    const std::optional<PhotoAsset> asset = co_await cache->getAssetByRecordName(item.id);
    if (!asset)
        co_return icloudExportTexts(context).iCloudPhotosNotInCache();
    const ICloudResult<QString> url = co_await service.getDownloadUrl(*asset, PhotoVersion::original);
    if (url.isFailure())
        co_return url.error().message;
    ICloudDownloadOptions options;
    options.cancellation = cancellation;
    const qint64 expected = asset->versions.value(PhotoVersion::original).size;
    if (expected > 0)
        options.maxBytes = expected;
    const ICloudResult<QString> downloaded = co_await downloads->downloadFile(url.value(), path, options);
    if (downloaded.isFailure())
        co_return downloaded.error().message;
    co_return std::nullopt;
}

// The private folder of one copy out of the library: held by the loop that
// downloads into it and by every copy still reading a file from it, and
// removed when the last of them lets go (not while photos still come in).
class ICloudExportFolder {
public:
    explicit ICloudExportFolder(QString path)
        : _path(std::move(path))
    {
    }
    void hold() { ++_holders; }
    void release()
    {
        if (--_holders == 0)
            QDir().rmdir(_path);
    }

private:
    QString _path;
    int _holders = 1;
};

// A copy's file goes when its copy has ended, and the private folder with
// the last holder.
QCoro::Task<void> icloudExportCopyEnded(QString file, std::shared_ptr<ICloudExportFolder> folder,
                                        std::shared_ptr<bool> ended)
{
    if (*ended)
        co_return;
    *ended = true;
    QFile::remove(file);
    folder->release();
}

// One photo to transfer: the listing's entry and where it goes below the
// target folder (none: a name that cannot be written).
struct ICloudExportPhoto {
    FileItem item;
    std::optional<QString> relativePath;
};

// The folder a selected entry lies in, as the photo jobs cut a source path.
QString icloudExportParentPath(const FileItem& item)
{
    if (!item.name.isEmpty() && item.path.endsWith(QLatin1Char('/') + item.name))
        return item.path.left(item.path.size() - item.name.size() - 1);
    const qsizetype slash = item.path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : item.path.left(slash);
}

// The photos of the selection in order: a selected photo under its listed
// name; the photos of a selected folder (a year, a month, a day, an album)
// walked as the photo jobs walk a job's source, each under the folder's own
// name and the folders between. A folder that cannot be listed is one
// failure.
QCoro::Task<QList<ICloudExportPhoto>> icloudExportPhotos(QList<FileItem> items, ICloudExportFailures* failures)
{
    QList<ICloudExportPhoto> photos;
    for (const FileItem& item : std::as_const(items)) {
        if (!item.isDir) {
            photos.append({ item, icloudExportFileName(item.name) });
            continue;
        }
        QList<FileItem> files;
        QString listingError;
        try {
            files = co_await collectICloudFiles(item.path);
        } catch (const std::exception& error) {
            listingError = QString::fromUtf8(error.what());
        }
        if (!listingError.isEmpty()) {
            failures->add(item, listingError);
            continue;
        }
        const QString parent = icloudExportParentPath(item);
        for (const FileItem& file : std::as_const(files))
            photos.append({ file, icloudJobDestinationPath(file, parent, QString()) });
    }
    co_return photos;
}

// Why a photo is not transferred before anything is asked for it.
std::optional<QString> icloudExportRefusal(const ICloudExportPhoto& photo, const AppLocalizations& texts)
{
    if (photo.item.id.isEmpty() || !photo.relativePath)
        return texts.iCloudPhotosNotInCache();
    return std::nullopt;
}

// Shows how far a download got, with a Cancel button, for as long as it
// lives.
class ICloudDownloadProgress {
public:
    ICloudDownloadProgress(QPointer<QObject> context, int total, QPointer<RcCancellation> cancellation)
        : _context(std::move(context))
        , _total(total)
    {
        if (total == 0)
            return;
        const AppLocalizations& texts = icloudExportTexts(_context);
        NoticeAction cancel { texts.cancel(), [cancellation] {
                                 if (cancellation)
                                     cancellation->cancel();
                             } };
        _notice = UserPrompts::instance().showNotice(texts.iCloudPhotosDownloading(0, total), std::move(cancel), false,
                                                     std::nullopt);
    }
    ~ICloudDownloadProgress() { UserPrompts::instance().dismissNotice(_notice); }
    ICloudDownloadProgress(const ICloudDownloadProgress&) = delete;
    ICloudDownloadProgress& operator=(const ICloudDownloadProgress&) = delete;

    void reached(int done)
    {
        UserPrompts::instance().updateNotice(_notice, icloudExportTexts(_context).iCloudPhotosDownloading(done, _total));
    }

private:
    QPointer<QObject> _context;
    int _total;
    QPointer<QObject> _notice;
};

} // namespace

std::optional<QString> icloudExportFileName(const QString& name)
{
    QString file = name;
    file.replace(QLatin1Char('/'), QChar(0xFF0F));
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String(".."))
        return std::nullopt;
    return file;
}

QCoro::Task<qint64> copyICloudPhotosOut(ICloudJobSession session, QPointer<QObject> context, QList<FileItem> items,
                                        FileItem target)
{
    // The daemon copies the downloaded file by its path on this computer.
    if (!isLoopbackRcloneUrl(API::serverURL())) {
        icloudExportShow(context, icloudExportTexts(context).iCloudPhotosJobNeedsLocalRclone());
        co_return -1;
    }
    const std::optional<PhotosService> service = co_await icloudExportService(session);
    if (!service) {
        icloudExportShow(context, icloudExportTexts(context).iCloudPhotosServiceUnavailable());
        co_return -1;
    }
    ICloudPhotoCacheDb* cache = session.cache ? session.cache : &ICloudPhotoCacheDb::instance();

    // Owner-only, one per copy: other users can neither read the photos nor
    // swap a file under the daemon.
    const QString base = Global::tempFolder().isEmpty() ? QDir::tempPath() : Global::tempFolder();
    QTemporaryDir privateFolder(base + QStringLiteral("/photo_copy_XXXXXX"));
    if (!privateFolder.isValid()) {
        icloudExportShow(context, icloudExportTexts(context).iCloudPhotosNotCopied(privateFolder.errorString()));
        co_return -1;
    }
    privateFolder.setAutoRemove(false);
    const QString folder = privateFolder.path();
    const auto holders = std::make_shared<ICloudExportFolder>(folder);

    ICloudDownloadService downloads(icloudSyncJobSettings().download);
    ICloudExportFailures failures;
    const QList<ICloudExportPhoto> photos = co_await icloudExportPhotos(items, &failures);
    qint64 last = -1;
    int turn = 0;
    // Named, not temporaries of the awaited calls: GCC 12 mishandles those.
    const QPointer<RcCancellation> uncancelled;
    for (const ICloudExportPhoto& photo : photos) {
        const FileItem& item = photo.item;
        const AppLocalizations& texts = icloudExportTexts(context);
        if (const std::optional<QString> refusal = icloudExportRefusal(photo, texts)) {
            failures.add(item, *refusal);
            continue;
        }
        // A name of the copy's own: nothing of the photo's name reaches
        // this folder.
        const QString file = folder + QStringLiteral("/photo-") + QString::number(++turn);
        std::optional<QString> failure;
        try {
            failure = co_await icloudExportDownload(*service, cache, &downloads, item, file, context, uncancelled);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (failure) {
            QFile::remove(file);
            failures.add(item, *failure);
            continue;
        }
        const QString dstPath = target.path.isEmpty() ? *photo.relativePath
                                                      : target.path + QLatin1Char('/') + *photo.relativePath;
        const qint64 jobId = co_await API::copyFileJob(QStringLiteral("/"), file, target.remote, dstPath, true, context);
        if (jobId < 0) {
            QFile::remove(file);
            failures.add(item, icloudExportTexts(context).iCloudPhotosCopyNotStarted());
            continue;
        }
        JobRegistration registration;
        registration.paths = { target.remote + QLatin1Char(':') + target.path };
        registration.jobGroupType = JobGroupType::copy;
        registration.srcRemote = QStringLiteral("iCloud Photos: ") + item.name;
        registration.dstRemote = target.remote + QLatin1Char(':') + dstPath;
        holders->hold();
        registration.onJobFinished = [file, holders, ended = std::make_shared<bool>(false)](std::shared_ptr<JobGroupInfo>) {
            return icloudExportCopyEnded(file, holders, ended);
        };
        co_await JobStatusNotifier::instance().addJobStatusFetch(jobId, std::move(registration));
        last = jobId;
    }
    // Gone at once when no copy holds a file in it.
    holders->release();
    if (!failures.lines.isEmpty())
        icloudExportShow(context, icloudExportTexts(context).iCloudPhotosNotCopied(failures.lines.join(u'\n')));
    co_return last;
}

QCoro::Task<int> downloadICloudPhotos(ICloudJobSession session, QPointer<QObject> context, QList<FileItem> items,
                                      QString folder)
{
    const std::optional<PhotosService> service = co_await icloudExportService(session);
    if (!service) {
        icloudExportShow(context, icloudExportTexts(context).iCloudPhotosServiceUnavailable());
        co_return 0;
    }
    ICloudPhotoCacheDb* cache = session.cache ? session.cache : &ICloudPhotoCacheDb::instance();
    ICloudDownloadService downloads(icloudSyncJobSettings().download);
    ICloudExportFailures failures;
    const QList<ICloudExportPhoto> photos = co_await icloudExportPhotos(items, &failures);
    RcCancellation cancellation;
    const QPointer<RcCancellation> cancelling(&cancellation);
    int downloaded = 0;
    {
        ICloudDownloadProgress progress(context, int(photos.size()), cancelling);
        int done = 0;
        for (const ICloudExportPhoto& photo : photos) {
            if (cancellation.isCancelled())
                break;
            const FileItem& item = photo.item;
            if (const std::optional<QString> refusal = icloudExportRefusal(photo, icloudExportTexts(context))) {
                failures.add(item, *refusal);
                progress.reached(++done);
                continue;
            }
            const QString file = folder + QLatin1Char('/') + *photo.relativePath;
            std::optional<QString> failure;
            // A folder's photos keep the folders below it; a folder that
            // cannot be made fails the photo's download with its reason.
            QDir().mkpath(QFileInfo(file).absolutePath());
            try {
                failure = co_await icloudExportDownload(*service, cache, &downloads, item, file, context, cancelling);
            } catch (const std::exception& error) {
                failure = QString::fromUtf8(error.what());
            }
            // A photo under way when the user cancelled is left out, with
            // nothing of it written.
            if (cancellation.isCancelled())
                break;
            if (failure)
                failures.add(item, *failure);
            else
                ++downloaded;
            progress.reached(++done);
        }
    }
    if (!failures.lines.isEmpty())
        icloudExportShow(context, icloudExportTexts(context).iCloudPhotosNotDownloaded(failures.lines.join(u'\n')));
    co_return downloaded;
}

} // namespace cirrodesk
