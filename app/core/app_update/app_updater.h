#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QTimer;

namespace cirrodesk {

// The newest release an update feed lists.
struct AppRelease {
    QString version;
    // The page or file the user downloads it from (http or https only).
    QUrl downloadUrl;
};

struct AppUpdateCheckResult {
    enum class Outcome { upToDate, updateAvailable, failed, noFeed };
    Outcome outcome = Outcome::failed;
    std::optional<AppRelease> release;
    QString error;
};

// The application's update check: reads the update feed (an RSS document
// whose items carry the release's version and download address) and compares
// its newest release with the running version. Nothing is downloaded or
// installed here: a newer release is offered as an address that the user
// opens in the browser. The feed is given at start-up in the main window only.
class AppUpdater : public QObject {
    Q_OBJECT
public:
    // The feed document below the maker's update address.
    static constexpr const char* kFeedDocument = "appcast/appcast-mac.xml";
    static inline QString feedBaseAddress = QStringLiteral("https://cirrodesk.app/");
    static inline std::chrono::milliseconds requestLimit { std::chrono::seconds(30) };
    // Feeds larger than this are refused.
    static constexpr qint64 kMaxFeedBytes = 2 * 1024 * 1024;

    static AppUpdater& instance();
    static void resetInstance();

    // Sets the feed and checks every interval from now on (in the background).
    void setFeed(const QUrl& feedUrl, std::chrono::milliseconds interval);
    std::optional<QUrl> feedUrl() const { return _feed; }

    // One check now. noFeed when no feed was set (a secondary window).
    QCoro::Task<AppUpdateCheckResult> checkForUpdates();

    // The newest release of a feed document; none when it lists none that
    // can be used. Throws std::runtime_error when it is not a feed.
    static std::optional<AppRelease> newestRelease(const QByteArray& feed);
    // Whether candidate is newer than running ("1.10.0" > "1.9.2").
    static bool isNewerVersion(const QString& candidate, const QString& running);

signals:
    // A background check found a newer release.
    void updateFound(const cirrodesk::AppRelease& release);

private:
    AppUpdater();
    QCoro::Task<void> backgroundCheck();

    std::optional<QUrl> _feed;
    QTimer* _timer = nullptr;
    QNetworkAccessManager* _network;
};

} // namespace cirrodesk
