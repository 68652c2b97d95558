/*
 * Fetches the promotion video into a local folder and hands the outcome to whoever waits for it.
 * The locale selects a language, which selects the address and the file name; a download then
 * accepts a file already there or streams the reply into a part file and renames it at the end. A
 * prefetch puts a time limit on a download and reduces it to ready or not. Each download ends
 * once, through finish(), which releases the reply and the part file before it signals; an empty
 * file name means that there is no video.
 */
#include "mobile/mobile_launch_video.h"

#include "mobile/mobile_launch_config.h"

#include "base/dprint.h"
#include "base/global.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <chrono>

namespace cirrodesk {

namespace {

// Keeps the ".part" names of two downloads of one video apart: the time in
// microseconds and a random number (not a secret).
QString mobileLaunchUniqueSuffix()
{
    // Static, so that calls within one millisecond continue one sequence instead of seeding the
    // same one again.
    static QRandomGenerator generator{ quint32(QDateTime::currentMSecsSinceEpoch()) };
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    return QString::number(qint64(micros.count())) + QString::number(generator.bounded(1048576));
}

} // namespace

QString mobileLaunchVideoLang(const QLocale& locale)
{
    QString language = QLocale::languageToCode(locale.language());
    // "in" is the old code for Indonesian; the list below knows it as "id".
    if (language == QLatin1String("in"))
        language = QStringLiteral("id");
    // Chinese is decided before the list: Traditional script and the three territories get
    // English, the rest zh-Hans.
    if (language == QLatin1String("zh")) {
        if (locale.script() == QLocale::TraditionalHanScript)
            return QStringLiteral("en");
        const QLocale::Territory territory = locale.territory();
        if (territory == QLocale::Taiwan || territory == QLocale::HongKong || territory == QLocale::Macao)
            return QStringLiteral("en");
        return QStringLiteral("zh-Hans");
    }
    static const QStringList own { QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("fr"),
                                   QStringLiteral("id"), QStringLiteral("ja"), QStringLiteral("ko") };
    return own.contains(language) ? language : QStringLiteral("en");
}

QUrl mobileLaunchVideoUriOnSite(const QString& site, const QString& lang)
{
    QString base = site.trimmed();
    // Trailing slashes go, so the joined address has a single one there. A site of nothing but
    // slashes counts as empty.
    while (base.endsWith(u'/'))
        base.chop(1);
    if (base.isEmpty())
        return QUrl();
    return QUrl(base + QStringLiteral("/assets/popup/mobile_launch/video/promo_") + lang + QStringLiteral(".mp4"));
}

QUrl mobileLaunchVideoUri(const QString& lang)
{
    return mobileLaunchVideoUriOnSite(QString::fromUtf8(CIRRODESK_MOBILE_LAUNCH_SITE), lang);
}

MobileLaunchVideoDownload::MobileLaunchVideoDownload(Options options, QObject* parent)
    : QObject(parent)
    , _options(std::move(options))
{
    // Must be set before start(), which reads it. As start() can finish at once, finished() may be
    // emitted before anyone is connected; users therefore look at the finished state first, as
    // result() and the prefetch do.
    _alreadyLocal = QFileInfo::exists(targetPath());
    start();
}

MobileLaunchVideoDownload::~MobileLaunchVideoDownload()
{
    // Whoever still waits for the result gets nothing.
    _aborted = true;
    // finish() still emits its signal here, which resumes a coroutine suspended in result().
    if (!_finished)
        finish(QString());
    else
        cleanUp();
}

QString MobileLaunchVideoDownload::targetPath() const
{
    return QDir(_options.folder).filePath(_options.fileName);
}

QCoro::Task<std::optional<QString>> MobileLaunchVideoDownload::result()
{
    // The object may be destroyed during the wait; self is then null and no member is touched.
    QPointer<MobileLaunchVideoDownload> self(this);
    if (!_finished)
        co_await qCoro(this, &MobileLaunchVideoDownload::finished);
    if (!self || self->_file.isEmpty())
        co_return std::nullopt;
    co_return self->_file;
}

void MobileLaunchVideoDownload::start()
{
    const QString target = targetPath();
    // This class gives a file its final name only after the body has been received, so its
    // existence is enough and no request is made.
    if (_alreadyLocal) {
        finish(target);
        return;
    }
    if (_options.url.isEmpty()) {
        // A build without the video's site: no request, the still image shows.
        finish(QString());
        return;
    }
    if (!QDir().mkpath(_options.folder)) {
        fail(QStringLiteral("cannot create ") + _options.folder);
        return;
    }
    _network = new QNetworkAccessManager(this);
    QNetworkRequest request(_options.url);
    // Redirects are not followed, so a 302 reaches onHead() and is refused for its status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Counts the time without any transferred data, not the length of the whole download.
    request.setTransferTimeout(30000);
    _reply = _network->get(request);
    // Holds at most this much of the body in memory before it is written.
    _reply->setReadBufferSize(64 * 1024);
    connect(_reply, &QNetworkReply::metaDataChanged, this, &MobileLaunchVideoDownload::onHead);
    connect(_reply, &QNetworkReply::readyRead, this, &MobileLaunchVideoDownload::onBody);
    connect(_reply, &QNetworkReply::finished, this, &MobileLaunchVideoDownload::onReplyFinished);
}

// Judges the response head once and opens the part file only after it passes, so a refused
// response leaves nothing on disk. It runs from its own signal and again from onBody();
// _headChecked turns the later calls into no-ops.
void MobileLaunchVideoDownload::onHead()
{
    if (_headChecked || _finished || !_reply)
        return;
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Nothing is decided without a status, and a later call tries again. If none ever comes,
    // onReplyFinished() reports the network error.
    if (!status.isValid())
        return;
    _headChecked = true;
    if (status.toInt() != 200) {
        fail(QStringLiteral("rejected: status ") + QString::number(status.toInt()));
        return;
    }
    const QString contentType = QString::fromUtf8(_reply->rawHeader(QByteArrayLiteral("Content-Type")));
    if (!contentType.toLower().startsWith(QLatin1String("video/"))) {
        fail(QStringLiteral("rejected: content-type \"") + contentType + u'"');
        return;
    }
    if (_reply->hasRawHeader(QByteArrayLiteral("Content-Length"))) {
        bool ok = false;
        _announced = _reply->rawHeader(QByteArrayLiteral("Content-Length")).trimmed().toLongLong(&ok);
        // -1 marks an unreadable length and switches off the comparison in onReplyFinished(); the
        // running count in onBody() still enforces the limit.
        if (!ok)
            _announced = -1;
        if (_announced > _options.sizeLimit) {
            fail(QStringLiteral("rejected: content-length ") + QString::number(_announced) + QStringLiteral(" > ")
                 + QString::number(_options.sizeLimit));
            return;
        }
    }
    // The part file lies beside its target, so the final rename stays within one folder.
    _partPath = targetPath() + u'.' + mobileLaunchUniqueSuffix() + QStringLiteral(".part");
    _part = std::make_unique<QFile>(_partPath);
    if (!_part->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("cannot write ") + _partPath + QStringLiteral(": ") + _part->errorString());
        return;
    }
}

void MobileLaunchVideoDownload::onBody()
{
    if (_finished || !_reply)
        return;
    onHead();
    // onHead() may just have failed and released the reply and the part file, so the state is
    // checked again.
    if (_finished || !_part)
        return;
    // The read buffer is bounded, so it has to be drained for the transfer to continue.
    while (_reply && _reply->bytesAvailable() > 0) {
        const QByteArray chunk = _reply->read(64 * 1024);
        _received += chunk.size();
        // Tested before writing, so the part file never grows past the limit; a body of exactly
        // sizeLimit bytes is accepted.
        if (_received > _options.sizeLimit) {
            fail(QStringLiteral("rejected: body larger than ") + QString::number(_options.sizeLimit) + QStringLiteral(" bytes"));
            return;
        }
        if (_part->write(chunk) != chunk.size()) {
            fail(QStringLiteral("cannot write ") + _partPath + QStringLiteral(": ") + _part->errorString());
            return;
        }
    }
}

void MobileLaunchVideoDownload::onReplyFinished()
{
    if (_finished || !_reply)
        return;
    // The last bytes may still sit in the reply's buffer.
    onBody();
    if (_finished)
        return;
    // Has to come before any use of _part, which does not exist until the head has been accepted.
    if (!_headChecked) {
        fail(_reply->errorString());
        return;
    }
    if (_reply->error() != QNetworkReply::NoError) {
        fail(_reply->errorString());
        return;
    }
    // A body cut short, say 900 bytes of an announced 1000, must not get the final name.
    if (_announced >= 0 && _received != _announced) {
        fail(QStringLiteral("rejected: body ") + QString::number(_received) + QStringLiteral(" bytes, content-length ")
             + QString::number(_announced));
        return;
    }
    // Buffered data is written out here, so that a full disk shows up as a failure before the
    // rename.
    if (!_part->flush()) {
        fail(QStringLiteral("cannot write ") + _partPath);
        return;
    }
    // Closed first, because Windows does not rename a file that is open.
    _part->close();
    const QString target = targetPath();
    // The rename does not overwrite an existing target but fails, which leads to the check below.
    if (QFile::rename(_partPath, target)) {
        // An empty path tells cleanUp() that there is no part file left to delete.
        _partPath.clear();
        finish(target);
        return;
    }
    if (QFileInfo::exists(target)) {
        // Another download of the same video finished first.
        QFile::remove(_partPath);
        _partPath.clear();
        finish(target);
        return;
    }
    fail(QStringLiteral("cannot rename ") + _partPath + QStringLiteral(" to ") + target);
}

void MobileLaunchVideoDownload::abort()
{
    if (_aborted)
        return;
    // Set first, so that a failure from here on is not logged as a warning.
    _aborted = true;
    if (!_finished)
        finish(QString());
    else
        cleanUp();
}

void MobileLaunchVideoDownload::fail(const QString& reason)
{
    if (_finished)
        return;
    if (!_aborted)
        appLogWarning(QStringLiteral("Mobile launch video: download failed (") + _options.url.toString() + QStringLiteral("): ")
                      + reason);
    finish(QString());
}

void MobileLaunchVideoDownload::finish(const QString& file)
{
    if (_finished)
        return;
    // The final state is set and the resources are released before the signal, so a receiver can
    // read the file at once, and a nested call returns early.
    _finished = true;
    _file = file;
    cleanUp();
    emit finished(file);
}

// May run more than once: each member is cleared when released, so a second call finds nothing to
// do.
void MobileLaunchVideoDownload::cleanUp()
{
    if (_reply) {
        QNetworkReply* reply = _reply;
        _reply = nullptr;
        // abort() emits the reply's finished signal; still connected, it would re-enter
        // onReplyFinished().
        reply->disconnect(this);
        reply->abort();
        // Deleted later, because this may be running inside one of the reply's own signals.
        reply->deleteLater();
    }
    if (_part) {
        // Closed before the removal below, since Windows does not delete an open file.
        _part->close();
        _part.reset();
    }
    if (!_partPath.isEmpty()) {
        QFile::remove(_partPath);
        _partPath.clear();
    }
    if (_network) {
        _network->deleteLater();
        _network = nullptr;
    }
}

MobileLaunchVideoDownload* downloadMobileLaunchVideo(const QUrl& uri, const QString& lang, QObject* parent)
{
    const QString temp = Global::tempFolder();
    MobileLaunchVideoDownload::Options options;
    options.url = uri;
    options.folder = temp.isEmpty() ? QString() : QDir(temp).filePath(QStringLiteral("mobile_launch"));
    options.fileName = QStringLiteral("promo_") + lang + QStringLiteral(".mp4");
    // Without an address start() ends before it creates a folder or sends a request.
    if (temp.isEmpty())
        options.url = QUrl(); // nowhere to put it
    return new MobileLaunchVideoDownload(std::move(options), parent);
}

MobileLaunchVideoPrefetch::MobileLaunchVideoPrefetch(MobileLaunchVideoDownload* download, std::chrono::milliseconds limit,
                                                     QObject* parent)
    : QObject(parent)
    , _download(download)
{
    // Only a download without a parent is taken over; one with an owner stays with it.
    if (_download && !_download->parent())
        _download->setParent(this);
    if (!_download) {
        complete(false);
        return;
    }
    // A download that ended in its constructor will not signal again, so its result is read
    // directly.
    if (_download->isFinished()) {
        complete(!_download->file().isEmpty());
        return;
    }
    connect(_download, &MobileLaunchVideoDownload::finished, this, [this](const QString& file) { complete(!file.isEmpty()); });
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, [this] {
        appLogWarning(QStringLiteral("Mobile launch video: prefetch not finished within 30s"));
        abort();
    });
    _timer->start(limit);
}

MobileLaunchVideoPrefetch::~MobileLaunchVideoPrefetch() = default;

QCoro::Task<bool> MobileLaunchVideoPrefetch::ready()
{
    QPointer<MobileLaunchVideoPrefetch> self(this);
    if (!_completed)
        co_await qCoro(this, &MobileLaunchVideoPrefetch::completed);
    // A prefetch destroyed during the wait counts as not ready.
    co_return self && self->_outcome;
}

void MobileLaunchVideoPrefetch::abort()
{
    // The outcome is settled first; the signal that aborting the download sends then finds it
    // completed.
    complete(false);
    if (_download)
        _download->abort();
}

void MobileLaunchVideoPrefetch::complete(bool ready)
{
    // The first outcome wins, whether it comes from the download, the timer or abort().
    if (_completed)
        return;
    _completed = true;
    _outcome = ready;
    if (_timer)
        _timer->stop();
    emit completed(ready);
}

MobileLaunchVideoPrefetch* startMobileLaunchVideoPrefetch(const QLocale& locale, QObject* parent)
{
    const QString lang = mobileLaunchVideoLang(locale);
    return new MobileLaunchVideoPrefetch(downloadMobileLaunchVideo(mobileLaunchVideoUri(lang), lang), std::chrono::seconds(30),
                                         parent);
}

} // namespace cirrodesk
