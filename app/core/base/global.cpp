/*
 * Holds the process-wide values behind the static Global functions. Most of them live in one state
 * object that is created on first access and dropped as a whole by resetForTests. The application
 * logger is kept apart with its own locking, so that logging from another thread does not touch
 * the unlocked state. Some values, such as the start time, the client key and the temporary
 * folder, are filled in when first asked for and then kept.
 */
#include "base/global.h"

#include "base/app_log_file.h"
#include "base/app_logger.h"
#include "base/random_secret.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>

#include <atomic>
#include <memory>
#include <optional>

namespace cirrodesk {

namespace {

// The first eight characters of a UUID are hexadecimal digits, 32 bits in all: enough for a label,
// but no guarantee of uniqueness.
QString shortUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

struct GlobalState {
    int windowId = 0;
    std::optional<QDateTime> appStartTime;
    int commServerPort = Global::kDefaultCommServerPort;
    std::optional<QString> commClientAuthKey;
    QString sessionId = shortUuid();
    QString rcloneRunId = shortUuid();
    Observable<bool> rcloneReady { false };
    Observable<bool> remotesLoaded { false };
    Observable<bool> uiReady { false };
    Observable<bool> appLocked { false };
    Observable<StartupPhase> startupPhase { StartupPhase::starting };
    std::optional<QString> tempFolder;
    Brightness brightness = Brightness::light;
    QList<QPointer<QObject>> keptUntilReset;

    ~GlobalState()
    {
        // The destructor body runs before the members go, so these objects are deleted while the
        // observables still exist. One that was destroyed elsewhere has a null pointer here, and
        // deleting that does nothing.
        for (const QPointer<QObject>& object : keptUntilReset)
            delete object.data();
    }
};

std::unique_ptr<GlobalState>& stateHolder()
{
    static std::unique_ptr<GlobalState> holder;
    return holder;
}

GlobalState& state()
{
    auto& holder = stateHolder();
    if (!holder)
        holder = std::make_unique<GlobalState>();
    return *holder;
}

// The logger is the one member that other threads reach (by logging).
QMutex g_loggerMutex;
std::atomic<AppLogger*> g_logger { nullptr };

std::unique_ptr<AppLogger>& loggerHolder()
{
    static std::unique_ptr<AppLogger> holder;
    return holder;
}

// "_" and the window id in a secondary window, nothing in the main one. The
// window id, not the server client count (which is 0 in every secondary
// window): each window keeps its own keys.
QString windowIdKeySuffix()
{
    return Global::windowId() >= 1 ? u'_' + QString::number(Global::windowId()) : QString();
}

} // namespace

AppLogger& Global::appLogger()
{
    // Once the logger is published, callers skip the mutex. This acquire pairs with the release
    // store below, so a thread that sees the pointer also sees a finished logger.
    if (AppLogger* logger = g_logger.load(std::memory_order_acquire))
        return *logger;
    QMutexLocker lock(&g_loggerMutex);
    auto& holder = loggerHolder();
    // Checked again under the lock, since another thread may have made the logger after the load
    // above.
    if (!holder) {
        holder = std::make_unique<AppLogger>();
        // The first call may come from a worker thread, which the new object would then belong to.
        // Only that thread may move it away, so this happens at creation; without an application
        // object the logger stays with its creator.
        if (QCoreApplication::instance())
            holder->moveToThread(QCoreApplication::instance()->thread());
        holder->addObserver(std::make_shared<AppLogFileObserver>());
        // Published last, so the path without the lock never returns a logger that lacks its file
        // observer.
        g_logger.store(holder.get(), std::memory_order_release);
    }
    return *holder;
}

int Global::windowId() { return state().windowId; }
void Global::setWindowId(int windowId) { state().windowId = windowId; }
bool Global::isMainWindow() { return windowId() == 0; }

QDateTime Global::appStartTime()
{
    auto& time = state().appStartTime;
    // If setAppStartTime has not run, the first call fixes the time and later calls repeat it.
    if (!time)
        time = QDateTime::currentDateTime();
    return *time;
}

void Global::setAppStartTime(const QDateTime& time) { state().appStartTime = time; }

int Global::commServerPort() { return state().commServerPort; }
void Global::setCommServerPort(int port) { state().commServerPort = port; }

QString Global::commClientAuthKey()
{
    auto& key = state().commClientAuthKey;
    if (!key)
        key = generateCommAuthKey();
    return *key;
}

void Global::setCommClientAuthKey(const QString& key) { state().commClientAuthKey = key; }

QString Global::generateCommAuthKey()
{
    return randomBase64Url(32);
}

void Global::keepUntilReset(QObject* object) { state().keptUntilReset.append(object); }

QString Global::sessionId() { return state().sessionId; }
QString Global::rcloneRunId() { return state().rcloneRunId; }
// Only the run id changes; the session id lasts as long as the state.
void Global::newRcloneRunId() { state().rcloneRunId = shortUuid(); }

// These references point into the current state, so they must be fetched again after
// resetForTests.
Observable<bool>& Global::rcloneReady() { return state().rcloneReady; }
Observable<bool>& Global::remotesLoaded() { return state().remotesLoaded; }
Observable<bool>& Global::uiReady() { return state().uiReady; }
Observable<bool>& Global::appLocked() { return state().appLocked; }
Observable<StartupPhase>& Global::startupPhase() { return state().startupPhase; }

QString Global::tempFolder()
{
    auto& folder = state().tempFolder;
    if (!folder) {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/cirro_deskXXXXXX"));
        // Otherwise the folder would be deleted as soon as dir leaves this block.
        dir.setAutoRemove(false);
        // A failure is kept as an empty path, so later calls return that instead of trying again.
        folder = dir.isValid() ? dir.path() : QString();
    }
    return *folder;
}

Brightness Global::brightness() { return state().brightness; }
void Global::setBrightness(Brightness brightness) { state().brightness = brightness; }

int Global::majorVersionFromOsVersionText(const QString& versionText)
{
    static const QRegularExpression pattern(QStringLiteral("Version (\\d+)"));
    const QRegularExpressionMatch match = pattern.match(versionText);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const int version = match.captured(1).toInt(&ok);
    // Digits too large for an int give 0, the same as text without a match; "Version 14.2" gives
    // 14.
    return ok ? version : 0;
}

QString Global::selectedConnectionKey()
{
    return QStringLiteral("selectedConnection") + windowIdKeySuffix();
}

QString Global::panelTabsKey(int panel)
{
    // Panel 1 gives "tabs_1" in the main window and "tabs_1_2" in window 2.
    return QStringLiteral("tabs_") + QString::number(panel) + windowIdKeySuffix();
}

void Global::resetForTests()
{
    stateHolder().reset();
    {
        QMutexLocker lock(&g_loggerMutex);
        // The pointer is cleared before the logger is destroyed, so the next appLogger call takes
        // the locked path and builds a new one. References obtained earlier are no longer valid.
        g_logger.store(nullptr, std::memory_order_release);
        loggerHolder().reset();
    }
    // This callback is not part of the state object, so it is put back separately.
    commServerClientCount = [] { return 0; };
}

} // namespace cirrodesk
