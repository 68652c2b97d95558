/*
 * Fetches one file over HTTP as a coroutine and puts it at its target path only when it is
 * complete. The address, the client and the cancellation are checked before a temporary file is
 * opened or a request sent. While the transfer runs, signal handlers append each chunk and record
 * in flags why they aborted it. After the wait, those flags, the reply's error and status, the
 * leftover bytes and the announced length are checked in turn, and the commit comes last.
 */
#include "photo_library/icloud_download_service.h"

#include "base/network_wait.h"
#include "photo_library/cloudkit_client.h"
#include "rc/rc_cancellation.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace cirrodesk {

// Without a client from the caller, the service creates one that has no parent, so the destructor
// has to release it. _ownClient stays null when the client was passed in, which marks that one as
// the caller's.
ICloudDownloadService::ICloudDownloadService(ICloudDownloadSettings settings, QNetworkAccessManager* httpClient)
    : _settings(settings)
{
    if (!httpClient) {
        _ownClient = new QNetworkAccessManager();
        httpClient = _ownClient;
    }
    _httpClient = httpClient;
}

ICloudDownloadService::~ICloudDownloadService()
{
    if (_ownClient)
        _ownClient->deleteLater();
}

QCoro::Task<ICloudResult<QString>> ICloudDownloadService::downloadFile(QString url, QString path,
                                                                       ICloudDownloadOptions options)
{
    const auto failure = [](ICloudErrorType type, const QString& message, std::optional<int> status = std::nullopt) {
        return ICloudResult<QString>(ICloudFailure {{type, message, status}});
    };
    // Tested before the file or the network is touched, so a refused address leaves no trace.
    if (!isAllowedPhotoAddress(url, _settings.allowLoopbackHttp))
        co_return failure(ICloudErrorType::unknown, QStringLiteral("Download error: the download address is not https"));
    // The client is held weakly: if its owner has deleted it, the pointer is null and the call
    // ends as cancelled.
    QPointer<QNetworkAccessManager> network = _httpClient;
    const QPointer<RcCancellation> cancellation = options.cancellation;
    if (!network || (cancellation && cancellation->isCancelled()))
        co_return failure(ICloudErrorType::unknown, QStringLiteral("Download cancelled"));

    // Removes its temporary file unless committed, also when this coroutine
    // is destroyed part-way.
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        co_return failure(ICloudErrorType::unknown, QStringLiteral("Download error: ") + file->errorString());

    QNetworkRequest request {QUrl(url)};
    request.setRawHeader("User-Agent", CloudKitClient::userAgent());
    // Both cookie attributes are manual, so the client's jar neither adds cookies to this request
    // nor stores any from the answer.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Qt restarts this limit whenever bytes arrive, so it bounds silence and not the whole
    // download. A value of 0 would switch the limit off, hence the minimum of 1 ms.
    request.setTransferTimeout(int(std::max<qint64>(1, _settings.stallLimit.count())));
    QPointer<QNetworkReply> reply = network->get(request);
    const ReplyDisposer dropReply(reply);

    qint64 written = 0;
    bool tooLong = false;
    bool writeFailed = false;
    QSaveFile* target = file.get();
    const std::optional<qint64> maxBytes = options.maxBytes;
    const auto onProgress = options.onProgress;
    QObject::connect(reply.data(), &QNetworkReply::readyRead, reply.data(),
                     [reply, target, maxBytes, onProgress, &written, &tooLong, &writeFailed] {
                         // Chunks still signalled after a failure are ignored, so nothing more is
                         // appended.
                         if (!reply || tooLong || writeFailed)
                             return;
                         const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                         // The body of an error answer stays unread here, so it never gets into
                         // the file; the status check after the wait reports it.
                         if (status < 200 || status > 299)
                             return;
                         const QByteArray chunk = reply->readAll();
                         // Checked before writing: with a limit of 100 and 90 bytes written, a
                         // chunk of 10 is accepted (100), while one of 11 aborts (101).
                         if (maxBytes && written + chunk.size() > *maxBytes) {
                             // Set before abort(), which emits finished() from within the call:
                             // the waiting coroutine must find the reason when it resumes. The
                             // same order holds for writeFailed.
                             tooLong = true;
                             reply->abort();
                             return;
                         }
                         if (target->write(chunk) != chunk.size()) {
                             writeFailed = true;
                             reply->abort();
                             return;
                         }
                         written += chunk.size();
                         // Called after the count has grown, so the received figure includes this
                         // chunk. Without a Content-Length header the total is -1.
                         if (onProgress)
                             onProgress(written, reply->header(QNetworkRequest::ContentLengthHeader).isValid()
                                                     ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                                                     : -1);
                     });
    // Shared with the connection, which may outlive this frame until the
    // reply is deleted.
    const auto abandoned = std::make_shared<bool>(false);
    if (cancellation) {
        // The flag is raised before the abort because a cancelled reply and a timed-out one carry
        // the same error code; only the flag tells them apart.
        QObject::connect(cancellation.data(), &RcCancellation::cancelled, reply.data(), [reply, abandoned] {
            *abandoned = true;
            if (reply)
                reply->abort();
        });
    }
    co_await qCoro(reply.data()).waitForFinished();
    // Comes before the checks on the reply's error, otherwise a cancelled download would be
    // reported as timed out.
    if (!reply || *abandoned) {
        co_return failure(ICloudErrorType::unknown, QStringLiteral("Download cancelled"));
    }
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Stays empty when the connection failed before any HTTP answer came.
    const std::optional<int> status = statusValue.isValid() ? std::optional<int>(statusValue.toInt()) : std::nullopt;
    // Every early return drops the file unsaved: QSaveFile removes its
    // temporary file and leaves the target as it was.
    if (tooLong)
        co_return failure(ICloudErrorType::unknown, QStringLiteral("Download error: the file is longer than expected"), status);
    if (writeFailed)
        co_return failure(ICloudErrorType::unknown, QStringLiteral("Download error: ") + file->errorString(), status);
    // The handlers' own aborts have returned above, so what remains under this code is the
    // transfer limit running out.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        co_return failure(ICloudErrorType::networkError, QStringLiteral("Download timed out"), status);
    if (reply->error() != QNetworkReply::NoError || !status || *status < 200 || *status > 299) {
        // Qt's own texts for an HTTP status name the address, which carries a
        // grant: the status alone then.
        QString message = status ? QStringLiteral("Download failed: HTTP %1").arg(*status) : reply->errorString();
        // Without a status the text is Qt's own and may name the host, as when a lookup fails; it
        // is then replaced by the plain message.
        if (message.contains(QUrl(url).host()) && !QUrl(url).host().isEmpty())
            message.clear();
        co_return failure(ICloudErrorType::networkError, message.isEmpty() ? QStringLiteral("Download failed") : message,
                          status);
    }
    // Whatever is left after the last readyRead.
    const QByteArray rest = reply->readAll();
    // The size limit applies to these bytes too, and they count towards the length check below,
    // but they are not reported to onProgress.
    if (!rest.isEmpty()) {
        if (maxBytes && written + rest.size() > *maxBytes)
            co_return failure(ICloudErrorType::unknown, QStringLiteral("Download error: the file is longer than expected"), status);
        if (file->write(rest) != rest.size())
            co_return failure(ICloudErrorType::unknown, QStringLiteral("Download error: ") + file->errorString(), status);
        written += rest.size();
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Catches a body cut short: 1000 bytes announced and 900 written fails. Without the header
    // there is nothing to compare, and the file is accepted as it is.
    if (length.isValid() && length.toLongLong() != written)
        co_return failure(ICloudErrorType::networkError, QStringLiteral("Download incomplete"), status);
    // Only here does the target change: the temporary file replaces it in one step, or the call
    // fails and the old file stays.
    if (!file->commit())
        co_return failure(ICloudErrorType::unknown, QStringLiteral("Download error: ") + file->errorString(), status);
    co_return ICloudSuccess<QString> {path};
}

} // namespace cirrodesk
