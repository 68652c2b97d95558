/*
 * Decides whether the application quits and then takes it down. A host request reaches
 * AppQuitChannel, is answered at once and runs the registered handler: quitBeforeMainPage() at
 * first, AppQuitFlow::run() after useFullQuitFlow(). The full flow asks the user when transfers
 * may be running. A quit that goes ahead starts FinalExit::closeAppAndKillRclone() detached, which
 * ends the work, stops the daemon if wanted, sends approveQuit and exits; a declined one sends
 * quitCancelled. The channel state and g_finalExitStarted are shared by the whole process.
 */
#include "lifecycle/quit_flow.h"

#include "base/detached_task.h"
#include "lifecycle/app_lock.h"
#include "jobs/core_stats_notifier.h"
#include "daemon/embedded_rclone_manager.h"
#include "l10n/app_localizations.h"
#include "base/global.h"
#include "platform/app_window.h"
#include "platform/method_channel.h"
#include "ipc/comm_server.h"
#include "base/user_prompts.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "base/service_slot.h"
#include "l10n/texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThread>

#include <memory>

namespace cirrodesk {

namespace {

// The messenger is not owned: once it is destroyed the QPointer reads as null, and send() then
// logs and returns instead of calling it.
struct ChannelState {
    QPointer<ChannelMessenger> messenger;
    std::function<QCoro::Task<bool>(QuitOrigin)> quit;
};

ChannelState& channelState()
{
    static ChannelState state;
    return state;
}

// Set when the final exit begins and cleared only by resetForTests(), so the exit sequence runs
// once per process.
bool g_finalExitStarted = false;

// Runs during static initialisation through g_defaultsInstalled, and again from resetForTests() to
// put back what a test replaced.
void installFinalExitDefaults()
{
    FinalExit::hideWindow.install([]() -> QCoro::Task<void> {
        AppWindow::hide();
        co_return;
    });
    FinalExit::stopDaemon.install([]() -> QCoro::Task<void> { co_await EmbeddedRcloneManager::instance().kill(); });
    FinalExit::daemonEndsWithProgram.install([] { EmbeddedRcloneManager::instance().endWithTheProgram(); });
    FinalExit::destroyWindow.install([] { AppWindow::destroy(); });
    FinalExit::exitProcess.install([](int code) {
        const QString temp = Global::tempFolder();
        // The check for an empty name matters: QDir treats an empty path as the current directory,
        // which would then be deleted.
        if (!temp.isEmpty() && QDir(temp).exists())
            QDir(temp).removeRecursively();
        // QCoreApplication::exit() has no effect unless an event loop is running, so a quit before
        // the loop starts has to end through std::exit().
        if (QCoreApplication::instance() && QThread::currentThread()->loopLevel() > 0)
            QCoreApplication::exit(code);
        else
            std::exit(code);
    });
}

const bool g_defaultsInstalled = [] {
    installFinalExitDefaults();
    return true;
}();

ServiceSlot<AppQuitFlow> g_appQuitFlowSlot([] { return new AppQuitFlow(AppQuitFlow::mainWindowOperations()); });

} // namespace

QCoro::Task<bool> readKillRcloneWithAppSetting()
{
    // A setting that was never stored counts as on, so rclone is stopped by default.
    co_return Preferences::instance().getBool(QStringLiteral("tovir.killRcloneWithApp")).value_or(true);
}

// ---- the native quit channel -------------------------------------------------

void AppQuitChannel::install(ChannelMessenger& messenger)
{
    ChannelState& state = channelState();
    state.messenger = &messenger;
    // A handler registered before install() is kept; otherwise the simple quit serves until the
    // main page brings the full one.
    if (!state.quit)
        state.quit = &quitBeforeMainPage;
    messenger.setHandler(ChannelMessenger::Side::App, channels::appQuit,
                         [](const QString& method, const QVariant& arguments, MethodReply reply) {
                             if (method != QLatin1String("quitRequested")) {
                                 reply(MethodResponse { MethodResponse::Kind::NotImplemented, {}, {},
                                                        QStringLiteral("app_quit_channel: ") + method });
                                 return;
                             }
                             // Answered at once; the sequence answers the host by itself.
                             reply(MethodResponse::success(true));
                             // Missing or malformed arguments convert to an empty map and then to
                             // false, so such a request is treated as one from a person who can be
                             // asked.
                             const bool unattended = arguments.toMap().value(QStringLiteral("unattended")).toBool();
                             // The handler is looked up for each request, so a later
                             // registerAppQuitHandler() takes effect without installing the
                             // channel again.
                             runDetached(handleQuitRequest(channelState().quit,
                                                           unattended ? QuitOrigin::signal : QuitOrigin::request),
                                         QStringLiteral("quit request"));
                         });
}

void AppQuitChannel::attach(ChannelMessenger& messenger)
{
    // Changes only where send() delivers; no handler for incoming requests is set on this
    // messenger.
    channelState().messenger = &messenger;
}

void AppQuitChannel::uninstall()
{
    ChannelState& state = channelState();
    if (state.messenger)
        state.messenger->setHandler(ChannelMessenger::Side::App, channels::appQuit, {});
    state.messenger = nullptr;
    // Clearing the handler lets the next install() start again with quitBeforeMainPage().
    state.quit = nullptr;
}

void AppQuitChannel::registerAppQuitHandler(std::function<QCoro::Task<bool>(QuitOrigin)> quit)
{
    channelState().quit = std::move(quit);
}

// Turns the handler's outcome into the message for the host: an exception sends terminateNow,
// false sends quitCancelled, and true sends nothing here because the final exit sends approveQuit
// itself. The handler is taken by value, so registering another one during the wait does not
// destroy the one running.
QCoro::Task<void> AppQuitChannel::handleQuitRequest(std::function<QCoro::Task<bool>(QuitOrigin)> quit, QuitOrigin origin)
{
    bool exiting = false;
    bool failed = false;
    try {
        if (!quit)
            throw std::runtime_error("no quit handler");
        exiting = co_await quit(origin);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("quit: quit flow failed (") + QString::fromStdString(error.what()) + QStringLiteral("); terminating"));
        failed = true;
    }
    if (failed) {
        co_await send(QStringLiteral("terminateNow"));
        co_return;
    }
    if (exiting)
        co_return;
    appLogInfo(QStringLiteral("quit: cancelled by the user"));
    co_await send(QStringLiteral("quitCancelled"));
}

// Delivery is best effort: a missing messenger, a timeout, an error answer or a standard exception
// is logged and the caller carries on, so a silent host cannot hold up the exit.
QCoro::Task<void> AppQuitChannel::send(QString method)
{
    QPointer<ChannelMessenger> messenger = channelState().messenger;
    if (!messenger) {
        appLogWarning(QStringLiteral("quit: ") + method + QStringLiteral(" not delivered: no host channel"));
        co_return;
    }
    // Shared with the call below, so that an answer written after this function has stopped
    // waiting still finds a live object.
    auto outcome = std::make_shared<MethodResponse>();
    try {
        // The values are passed as parameters rather than captured: parameters are copied into the
        // coroutine frame, while captures would be gone with the temporary lambda at the end of
        // this statement.
        QCoro::Task<void> task = [](QPointer<ChannelMessenger> host, QString message,
                                    std::shared_ptr<MethodResponse> answer) -> QCoro::Task<void> {
            *answer = co_await host->call(ChannelMessenger::Side::Host, channels::appQuit, message);
        }(messenger, method, outcome);
        const bool inTime = co_await finishWithin(std::move(task), sendLimit);
        if (!inTime)
            appLogWarning(QStringLiteral("quit: ") + method + QStringLiteral(" not delivered: timed out"));
        else if (!outcome->isSuccess())
            appLogWarning(QStringLiteral("quit: ") + method + QStringLiteral(" not delivered: ") + outcome->describe());
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("quit: ") + method + QStringLiteral(" not delivered: ") + QString::fromStdString(error.what()));
    }
}

QCoro::Task<void> AppQuitChannel::approveAppQuit()
{
    co_await send(QStringLiteral("approveQuit"));
}

// ---- the final exit ----------------------------------------------------------

bool FinalExit::started() { return g_finalExitStarted; }

void FinalExit::resetForTests()
{
    g_finalExitStarted = false;
    hideLimit = std::chrono::seconds(1);
    stopLimit = std::chrono::seconds(20);
    endWorkLimit = std::chrono::seconds(5);
    endWork = [](bool) -> QCoro::Task<void> { co_return; };
    installFinalExitDefaults();
}

// Each wait before the exit has a limit, and a step that fails or times out is logged and passed
// over. With the limits set in resetForTests(), stopping rclone allows 5 s for the work, 1 s for
// hiding and 20 s for the daemon, 26 s in all before approveQuit; leaving it running allows only
// the first 5 s.
QCoro::Task<void> FinalExit::closeAppAndKillRclone(bool killRclone)
{
    if (g_finalExitStarted) {
        appLogInfo(QStringLiteral("quit: already exiting"));
        co_return;
    }
    // Set before the first suspension, so a second call made during the waits below returns at
    // once instead of repeating the steps.
    g_finalExitStarted = true;
    appLogInfo(QStringLiteral("quit: exiting (stop rclone: %1)").arg(killRclone ? "true" : "false"));
    // Called ahead of the waits, so it is already in effect while the window's work is being
    // ended.
    if (killRclone && daemonEndsWithProgram)
        daemonEndsWithProgram();
    try {
        if (endWork) {
            QCoro::Task<void> ending = endWork(killRclone);
            const bool ended = co_await finishWithin(std::move(ending), endWorkLimit);
            if (!ended)
                appLogWarning(QStringLiteral("quit: ending the window's work timed out"));
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("quit: ending the window's work failed: ") + QString::fromStdString(error.what()));
    }
    if (killRclone) {
        try {
            // Hidden before the daemon is stopped; otherwise the window would stay visible for as
            // long as stopLimit.
            if (hideWindow) {
                QCoro::Task<void> hiding = hideWindow();
                const bool hidden = co_await finishWithin(std::move(hiding), hideLimit);
                if (!hidden)
                    appLogWarning(QStringLiteral("quit: hiding the window failed: timed out"));
            }
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("quit: hiding the window failed: ") + QString::fromStdString(error.what()));
        }
        try {
            if (stopDaemon) {
                QCoro::Task<void> stopping = stopDaemon();
                const bool stopped = co_await finishWithin(std::move(stopping), stopLimit);
                if (!stopped)
                    appLogError(QStringLiteral("quit: stopping rclone failed: it did not stop within %1 ms")
                                    .arg(stopLimit.count()));
            }
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("quit: stopping rclone failed: ") + QString::fromStdString(error.what()));
        }
    }
    // Has to be sent while the process and its window still exist, because exitProcess may not
    // return.
    co_await AppQuitChannel::approveAppQuit();
    if (destroyWindow)
        destroyWindow();
    if (exitProcess)
        exitProcess(0);
}

// The quit used until the full flow is registered: it asks nothing and ignores the origin. If the
// setting cannot be read, rclone is stopped.
QCoro::Task<bool> quitBeforeMainPage(QuitOrigin)
{
    bool killRclone = true;
    try {
        killRclone = co_await readKillRcloneWithAppSetting();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("quit: ") + QString::fromStdString(error.what()));
    }
    // Detached so that the handler can report true now rather than wait for an exit that ends the
    // process.
    runDetached(FinalExit::closeAppAndKillRclone(killRclone), QStringLiteral("closing the app"));
    co_return true;
}

// ---- the quit sequence -------------------------------------------------------

AppQuitFlow::AppQuitFlow(Operations operations)
    : _operations(std::move(operations))
{
}

AppQuitFlow::~AppQuitFlow() { g_appQuitFlowSlot.uninstall(this); }

AppQuitFlow& AppQuitFlow::instance() { return g_appQuitFlowSlot.get(); }

void AppQuitFlow::setInstance(AppQuitFlow* flow) { g_appQuitFlowSlot.install(flow); }

void AppQuitFlow::resetForTests()
{
    g_appQuitFlowSlot.resetForTests();
    logQuitEventHook = []() -> QCoro::Task<void> { co_return; };
    flushUsageDataHook = []() -> QCoro::Task<void> { co_return; };
    flushLimit = std::chrono::seconds(3);
}

QString AppQuitFlow::confirmationText(bool killRclone)
{
    const AppLocalizations& l = textsOf();
    return killRclone ? l.confirmQuitAppAndCancelAllActiveTransfers() : l.confirmCloseAppWhenJobsRunning();
}

AppQuitFlow::Operations AppQuitFlow::mainWindowOperations()
{
    Operations operations;
    operations.readKillSetting = &readKillRcloneWithAppSetting;
    operations.hasLocalTransfers = [] { return !CoreStatsNotifier::instance().jobs().isEmpty(); };
    operations.subWindowIds = [] { return CommServer::instance().getClients(); };
    operations.askSubWindowTransfers = [](int id) { return CommServer::instance().sendMessageAndReceiveResponse(id); };
    // The lock's gate comes first, so the window is not raised from here unless the gate admits
    // the user; a refusal returns false and the quit is dropped.
    operations.revealWindow = []() -> QCoro::Task<bool> {
        const bool admitted = co_await AppLock::instance().showGate();
        if (!admitted)
            co_return false;
        AppWindow::show();
        AppWindow::focus();
        co_return true;
    };
    operations.confirm = [](bool killRclone) -> QCoro::Task<bool> {
        const AppLocalizations& l = textsOf();
        const QList<PromptChoice> choices { PromptChoice { l.ok(), true }, PromptChoice { l.cancel(), false } };
        const QString title = l.exitApp();
        const QString text = confirmationText(killRclone);
        const std::optional<QVariant> answer = co_await UserPrompts::instance().choose(title, text, choices);
        // A dialog closed without a choice gives no answer and counts as Cancel.
        co_return answer && answer->toBool();
    };
    // The hook is called through a lambda, so a replacement set after these operations were made
    // is still the one used.
    operations.logQuitEvent = [] { return logQuitEventHook(); };
    operations.flushUsageData = [] { return flushUsageDataHook(); };
    operations.terminateSubWindows = [] { CommServer::instance().broadcastMessage(QStringLiteral("terminate")); };
    operations.closeApp = [](bool killRclone) { return FinalExit::closeAppAndKillRclone(killRclone); };
    return operations;
}

// Returns true when the application is exiting. Requests that overlap share one run, so the user
// is asked once; a joining call's own origin has no effect, as the origin of the first call is the
// one captured.
QCoro::Task<bool> AppQuitFlow::run(QuitOrigin origin)
{
    if (_exiting || FinalExit::started()) {
        appLogInfo(QStringLiteral("quit: already exiting"));
        co_return true;
    }
    auto operation = [this, origin]() { return runOnce(origin); };
    auto onJoin = [] { appLogInfo(QStringLiteral("quit: a quit is already in progress; joining it")); };
    co_return co_await _flight.run(operation, onJoin);
}

// The early steps may fail without ending the quit, but a failure while asking does end it, with
// false. After the question nothing cancels the quit any more: flushing the usage data and telling
// the secondary windows are only logged when they fail.
QCoro::Task<bool> AppQuitFlow::runOnce(QuitOrigin origin)
{
    const Operations ops = _operations;
    try {
        if (ops.logQuitEvent)
            co_await ops.logQuitEvent();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("quit: ") + QString::fromStdString(error.what()));
    }

    bool killRclone = true;
    try {
        killRclone = co_await ops.readKillSetting();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("quit: reading \"Stop rclone on App Exit\" failed (") + QString::fromStdString(error.what())
                      + QStringLiteral("); stopping rclone"));
        killRclone = true;
    }

    // Ask when a transfer runs, and also when a window cannot tell; a quit
    // by signal has nobody to ask.
    bool askUser = false;
    try {
        if (origin == QuitOrigin::signal) {
            appLogInfo(QStringLiteral("quit: asked to quit by a signal; quitting without asking"));
        } else if (ops.hasLocalTransfers()) {
            askUser = true;
        } else {
            // Only a clear "no" from each window avoids the question. With windows 1, 2 and 3
            // answering "no", an empty text and "yes", window 2 already sets askUser and window 3
            // ends the loop. A window that fails to answer also sets it, and the loop moves on.
            for (const int id : ops.subWindowIds()) {
                QString answer;
                try {
                    answer = co_await ops.askSubWindowTransfers(id);
                } catch (const std::exception& error) {
                    appLogWarning(QStringLiteral("quit: sub-window %1 did not say whether it has transfers: ").arg(id)
                                  + QString::fromStdString(error.what()));
                    askUser = true;
                    continue;
                }
                if (answer == QLatin1String("yes")) {
                    askUser = true;
                    break;
                }
                if (answer != QLatin1String("no"))
                    askUser = true;
            }
        }
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("quit: checking for running transfers failed (") + QString::fromStdString(error.what())
                    + QStringLiteral("); asking"));
        // When the check itself breaks, transfers are assumed to be possible and the user decides.
        askUser = true;
    }

    if (askUser) {
        try {
            // A quit from the lock dialog skips this step, which would otherwise send the user
            // through the lock's gate just to confirm.
            if (origin != QuitOrigin::lockDialog) {
                const bool shown = co_await ops.revealWindow();
                if (!shown) {
                    // Without a visible window there is no one to confirm, so the application
                    // stays open; through the channel the host then hears quitCancelled.
                    appLogInfo(QStringLiteral("quit: the window could not be shown for the confirmation; not quitting"));
                    co_return false;
                }
            }
            const bool confirmed = co_await ops.confirm(killRclone);
            if (!confirmed)
                co_return false;
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("quit: asking to quit failed (") + QString::fromStdString(error.what())
                        + QStringLiteral("); not quitting"));
            co_return false;
        }
    }

    try {
        if (ops.flushUsageData) {
            QCoro::Task<void> flushing = ops.flushUsageData();
            // Limits how long a slow flush can delay the exit.
            const bool flushed = co_await finishWithin(std::move(flushing), flushLimit);
            if (!flushed)
                appLogWarning(QStringLiteral("quit: sending the usage data timed out"));
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("quit: ") + QString::fromStdString(error.what()));
    }
    try {
        if (ops.terminateSubWindows)
            ops.terminateSubWindows();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("quit: telling the sub-windows to exit failed: ") + QString::fromStdString(error.what()));
    }
    // Set before closeApp() starts, so a further request during the exit gets true at once and
    // does not repeat the sequence.
    _exiting = true;
    runDetached(ops.closeApp(killRclone), QStringLiteral("Closing the app"));
    co_return true;
}

// ---- wiring ------------------------------------------------------------------

void QuitFlow::install(ChannelMessenger& messenger)
{
    AppQuitChannel::install(messenger);
}

void QuitFlow::useFullQuitFlow()
{
    // The instance is fetched for each request, so a flow installed later through setInstance() is
    // the one that runs.
    AppQuitChannel::registerAppQuitHandler([](QuitOrigin origin) { return AppQuitFlow::instance().run(origin); });
}

} // namespace cirrodesk
