#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace cirrodesk {

// The language of the promotion video for an interface locale: "zh-Hans" for
// simplified Chinese, "en" for traditional Chinese (script Hant, or Taiwan,
// Hong Kong, Macao), the language code itself for en, de, es, fr, id (also
// the old code "in"), ja and ko, else "en".
QString mobileLaunchVideoLang(const QLocale& locale);
// The video's address on the site of this build (CIRRODESK_MOBILE_LAUNCH_SITE):
// "/assets/popup/mobile_launch/video/promo_<lang>.mp4"; empty when the build
// has no site, and then no video is fetched.
QUrl mobileLaunchVideoUri(const QString& lang);
QUrl mobileLaunchVideoUriOnSite(const QString& site, const QString& lang);

// One download of the promotion video into "mobile_launch/promo_<lang>.mp4"
// of the process's temporary folder. Only a 200 answer with a video/* content
// type and at most sizeLimit bytes of body is kept; redirects are not
// followed. The body streams into a ".part" file beside the target, renamed
// to the target once complete, so that no partial file ever carries the
// target's name; no ".part" file outlives the download, abort included. Two
// downloads of one video end with one complete file. A target that exists
// already is the result at once, without a request. Interface thread only.
class MobileLaunchVideoDownload : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSizeLimit = 8 * 1024 * 1024;

    struct Options {
        QUrl url;
        QString folder;   // created when missing
        QString fileName; // "promo_<lang>.mp4"
        qint64 sizeLimit = kSizeLimit;
    };

    // Starts at once.
    explicit MobileLaunchVideoDownload(Options options, QObject* parent = nullptr);
    ~MobileLaunchVideoDownload() override;

    // Whether the target file existed when the download was made.
    bool alreadyLocal() const { return _alreadyLocal; }
    bool isFinished() const { return _finished; }
    // The target file once finished with it; empty while running or when the
    // video is not available.
    QString file() const { return _file; }
    QString targetPath() const;
    // The video file, or nothing when it is not available.
    QCoro::Task<std::optional<QString>> result();

    // Ends the download with nothing (not logged); a second call does nothing.
    void abort();

signals:
    void finished(const QString& file);

private:
    void start();
    void onHead();
    void onBody();
    void onReplyFinished();
    void fail(const QString& reason);
    void finish(const QString& file);
    void cleanUp();

    Options _options;
    bool _alreadyLocal = false;
    bool _finished = false;
    bool _aborted = false;
    bool _headChecked = false;
    qint64 _announced = -1;
    qint64 _received = 0;
    QString _file;
    QString _partPath;
    std::unique_ptr<QFile> _part;
    QNetworkAccessManager* _network = nullptr;
    QPointer<QNetworkReply> _reply;
};

// The download for the language's video in this process's temporary folder.
MobileLaunchVideoDownload* downloadMobileLaunchVideo(const QUrl& uri, const QString& lang, QObject* parent = nullptr);

// A download wrapped for the automatic showing: ready() answers true once the
// video file is there, false when it is not available, aborted, or not done
// within the limit (then the download is aborted).
class MobileLaunchVideoPrefetch : public QObject {
    Q_OBJECT
public:
    MobileLaunchVideoPrefetch(MobileLaunchVideoDownload* download,
                              std::chrono::milliseconds limit = std::chrono::seconds(30), QObject* parent = nullptr);
    ~MobileLaunchVideoPrefetch() override;

    bool isCompleted() const { return _completed; }
    bool outcome() const { return _outcome; }
    QCoro::Task<bool> ready();
    void abort();
    MobileLaunchVideoDownload* download() const { return _download; }

signals:
    void completed(bool ready);

private:
    void complete(bool ready);

    QPointer<MobileLaunchVideoDownload> _download;
    QTimer* _timer = nullptr;
    bool _completed = false;
    bool _outcome = false;
};

// The prefetch of the locale's video.
MobileLaunchVideoPrefetch* startMobileLaunchVideoPrefetch(const QLocale& locale, QObject* parent = nullptr);

} // namespace cirrodesk
