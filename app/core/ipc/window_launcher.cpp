/*
 * Opens a further window by starting the running executable again as a detached process.
 * createClientWindow() first checks that the window server can be used, then gets an id from
 * nextWindowId() and passes it with the port and key to launchStandaloneWindow(). The main window
 * takes ids from its own counter, while a secondary window asks for one through CommClient and
 * tries again while another question is pending. Failures on the way become a log line and a
 * result value.
 */
#include "ipc/window_launcher.h"

#include "base/process_util.h"

#include "base/dprint.h"
#include "base/global.h"
#include "base/user_prompts.h"
#include "ipc/comm.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace cirrodesk {

namespace {

// Each process has its own copy of this counter, which is why nextWindowId() reads it directly
// only in the main window.
int g_nextWindowId = WindowLauncher::kFirstWindowId;

// How long the notice that no window can be opened stays.
constexpr std::chrono::seconds kRefusalNoticeTime { 8 };

void logLaunchError(const QString& error)
{
    appLogError(QStringLiteral("Error launching window (") + QString::fromLatin1(kClientWindowSwitch)
                + QStringLiteral("): ") + error);
}

// The id in the main window's answer; none for any other text.
std::optional<int> windowLauncherIdFromReply(const QString& reply)
{
    if (!reply.startsWith(QLatin1String(kNewWindowIdReply)))
        return std::nullopt;
    bool ok = false;
    // "new_window_id:7" gives 7. "new_window_id:x" and "new_window_id:0" give none, since 0 is the
    // main window's own id.
    const int id = reply.mid(qsizetype(qstrlen(kNewWindowIdReply))).trimmed().toInt(&ok);
    if (!ok || id < WindowLauncher::kFirstWindowId)
        return std::nullopt;
    return id;
}

} // namespace

int WindowLauncher::takeWindowId()
{
    // Returns the value before the increment: 1 first, then 2. An id whose launch fails is not
    // given back, so gaps can occur.
    return g_nextWindowId++;
}

// Repeats the initial values of the header; a default changed there has to be changed here too.
void WindowLauncher::resetForTests()
{
    g_nextWindowId = kFirstWindowId;
    executablePath = [] { return runningExecutable(); };
    idReplyLimit = std::chrono::seconds(5);
    busyRetryDelay = std::chrono::milliseconds(100);
    busyRetries = 50;
}

QString WindowLauncher::runningExecutable()
{
    const QString path = QCoreApplication::applicationFilePath();
    // canonicalFilePath() follows symbolic links and is empty when the file does not exist; the
    // unresolved path is used then.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

QCoro::Task<std::optional<int>> WindowLauncher::nextWindowId()
{
    if (Global::isMainWindow())
        co_return takeWindowId();
    // Looks at the prefix only. An answer with a bad number thus ends the wait and is logged,
    // instead of running into the time limit.
    const auto accepts = [](const QString& message) { return message.startsWith(QLatin1String(kNewWindowIdReply)); };
    // One question at a time goes to the main window; a second New Window
    // (or another request) waiting for its answer is waited out.
    for (int attempt = 0;; ++attempt) {
        try {
            const QString reply = co_await CommClient::instance().sendMessageAndReceiveResponse(
                QString::fromLatin1(kNewWindowIdRequest), accepts, idReplyLimit);
            const std::optional<int> id = windowLauncherIdFromReply(reply);
            if (!id)
                logLaunchError(QStringLiteral("the main window answered \"%1\"").arg(reply));
            co_return id;
        } catch (const PendingReplyInProgress&) {
            // With 50 retries the question is put at most 51 times, with 50 pauses of 100 ms
            // between: about 5 seconds in all, besides the time of the calls themselves.
            if (attempt >= busyRetries) {
                logLaunchError(QStringLiteral("the main window is busy with another request"));
                co_return std::nullopt;
            }
        } catch (const std::exception& error) {
            logLaunchError(QStringLiteral("no window id from the main window: ") + QString::fromStdString(error.what()));
            co_return std::nullopt;
        }
        // The pause stands after the handlers because C++ allows no co_await inside a catch block.
        // Only the busy case gets here.
        co_await QCoro::sleepFor(busyRetryDelay);
    }
}

QCoro::Task<WindowLaunch> WindowLauncher::createClientWindow()
{
    // The main window checks that its own server has a port; a secondary window checks that the
    // main window has answered it.
    const bool serverRuns = Global::isMainWindow() ? CommServer::instance().boundPort().has_value()
                                                   : CommClient::instance().mainWindowAnswered();
    if (!serverRuns) {
        // Expected when the window server could not start: the user is told,
        // nothing failed.
        logLaunchError(QStringLiteral("the window server is not running"));
        UserPrompts::instance().showNotice(textsOf().newWindowNeedsWindowServer(), std::nullopt, true,
                                           kRefusalNoticeTime);
        co_return WindowLaunch::refused;
    }
    const std::optional<int> id = co_await nextWindowId();
    // No log line here, as nextWindowId() has already written the reason.
    if (!id)
        co_return WindowLaunch::failed;
    const bool started
        = co_await launchStandaloneWindow(QString::number(*id), Global::commServerPort(), Global::commClientAuthKey());
    co_return started ? WindowLaunch::started : WindowLaunch::failed;
}

QCoro::Task<bool> WindowLauncher::launchStandaloneWindow(QString windowId, int serverPort, QString key)
{
    try {
        const SubWindowLaunchSpec spec = subWindowLaunchSpec(windowId, serverPort, key);
        const QString program = executablePath();
        // Thrown so that it ends in the same log line and false result as a failed process start.
        if (program.isEmpty())
            throw std::runtime_error("the running executable is unknown");
        // Nothing of the new window is connected to this one.
        const qint64 pid = startDetachedProcess(program, spec.arguments, spec.environment);
        appLogInfo(QStringLiteral("Opened window %1 (process %2)").arg(windowId).arg(pid));
        co_return true;
    } catch (const std::exception& error) {
        logLaunchError(QString::fromStdString(error.what()));
    }
    co_return false;
}

} // namespace cirrodesk
