/*
 * Erases the application's stored data and ends the program, or gets the main window to do so.
 * run() chooses the path from isMainWindowProcess: resetHere() tells the secondary windows to end,
 * wipes and exits, while handOver() asks over the window channel, confirms an accepted request and
 * then closes its own window. On the receiving side handleRequest() enters the same resetHere(),
 * so a requested reset and a local one share the _reset flight. The steps that reach other
 * services are taken from Operations, which processOperations() fills for a real process.
 */
#include "lifecycle/app_reset.h"

#include "base/dprint.h"
#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "base/service_slot.h"
#include "base/user_prompts.h"
#include "daemon/embedded_rclone_manager.h"
#include "db/job_database.h"
#include "ipc/comm.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "lifecycle/quit_flow.h"
#include "lifecycle/window_visibility.h"
#include "platform/app_window.h"

#include <qcoro/qcorotimer.h>

namespace cirrodesk {

namespace {

ServiceSlot<AppReset> g_appResetSlot([] { return new AppReset(AppReset::processOperations()); });

// Rethrows the stored exception, the only way to get at its type and message; one not derived from
// std::exception becomes "unknown error". The pointer must not be null, as rethrow_exception
// requires.
QString appResetErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The exit of the app lock with the daemon stopped. The secondary windows
// were told to end when the reset began, before the wipe.
QCoro::Task<void> appResetExitMainWindow()
{
    appLogInfo(QStringLiteral("quit: exit from the app lock"));
    // The argument is fixed at true rather than read from the saved setting, because the wipe has
    // cleared the preferences by now.
    co_await FinalExit::closeAppAndKillRclone(true);
}

} // namespace

AppReset::AppReset(Operations operations)
    : _operations(std::move(operations))
{
}

AppReset::~AppReset() { g_appResetSlot.uninstall(this); }

AppReset& AppReset::instance() { return g_appResetSlot.get(); }

void AppReset::setInstance(AppReset* reset) { g_appResetSlot.install(reset); }

void AppReset::resetForTests() { g_appResetSlot.resetForTests(); }

AppReset::Operations AppReset::processOperations()
{
    Operations operations;
    operations.isMainWindowProcess = [] { return Global::isMainWindow(); };
    operations.terminateSubWindows = [] { CommServer::instance().broadcastMessage(QStringLiteral("terminate")); };
    operations.wipe = []() -> QCoro::Task<void> {
        // A daemon that an earlier run left behind is known only from the
        // saved internal connection, which the wipe removes: note it first so
        // that the exit stops it.
        co_await EmbeddedRcloneManager::instance().findSavedDaemonBeforeInit();
        co_await wipeAppData();
    };
    operations.exitAfterReset = &appResetExitMainWindow;
    operations.showFailure = &AppReset::showResetFailedNotice;
    operations.askMainWindow = [](QString request, std::function<bool(const QString&)> accepts,
                                  std::chrono::milliseconds limit) {
        return CommClient::instance().sendMessageAndReceiveResponse(std::move(request), std::move(accepts), limit);
    };
    operations.confirmHandOver = [] { return CommClient::instance().sendMessageAndFlush(); };
    operations.closeThisWindow = &WindowVisibility::closeSubWindowProcess;
    return operations;
}

QCoro::Task<void> AppReset::run()
{
    // An unset isMainWindowProcess counts as a secondary window, so an incomplete Operations never
    // leads to a wipe in this process.
    if (_operations.isMainWindowProcess && _operations.isMainWindowProcess())
        co_await resetHere();
    else
        co_await handOver();
}

QCoro::Task<void> AppReset::resetHere()
{
    // The running reset gets its own copy, and resetOnce() is static, so the steps after a
    // suspension do not read the member.
    const Operations operations = _operations;
    auto onJoin = [] { appLogInfo(QStringLiteral("reset: a reset is already in progress; joining it")); };
    // Started outside the co_await expression: GCC 12 destroys the captures
    // of a lambda made inside one twice.
    QCoro::Task<void> run = _reset.run([operations] { return resetOnce(operations); }, onJoin);
    co_await std::move(run);
}

// Steps run in a fixed order: tell the secondary windows, wait, wipe, exit. An exception from the
// wipe leaves before the exit step, so the process keeps running and the caller learns of the
// failure. Unset operations are skipped.
QCoro::Task<void> AppReset::resetOnce(Operations operations)
{
    appLogInfo(QStringLiteral("reset: resetting the app"));
    try {
        // A failed broadcast is only logged; the reset goes on without the secondary windows
        // having been told.
        if (operations.terminateSubWindows)
            operations.terminateSubWindows();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("reset: telling the sub-windows to exit failed: ")
                      + QString::fromStdString(error.what()));
    }
    // The broadcast brings no answer to wait for, so this pause (500 ms by default) is the time
    // the secondary windows get to end before their data is removed.
    co_await QCoro::sleepFor(operations.settleDelay);
    if (operations.wipe)
        co_await operations.wipe();
    if (operations.exitAfterReset)
        co_await operations.exitAfterReset();
}

QCoro::Task<void> AppReset::handOver()
{
    const Operations operations = _operations;
    auto onJoin = [] { appLogInfo(QStringLiteral("reset: a reset request is already in progress; joining it")); };
    QCoro::Task<void> run = _handOver.run([operations] { return askMainWindowToReset(operations); }, onJoin);
    co_await std::move(run);
}

// Returns normally only after the main window has accepted; a missing or different answer becomes
// AppResetUnavailable. Only a busy channel is retried, once: with the defaults that is a 300 ms
// pause and then up to 3 s for the second reply. A timeout on the first request is not repeated.
QCoro::Task<void> AppReset::askMainWindowToReset(Operations operations)
{
    const QString request = QStringLiteral("reset_app_request");
    QString reply;
    std::exception_ptr failure;
    bool retry = false;
    try {
        reply = co_await operations.askMainWindow(request, &isResetAppReply, operations.replyLimit);
    } catch (const PendingReplyInProgress&) {
        // Only a flag is set here because co_await is not allowed inside a catch handler; the
        // pause and second request follow below it.
        retry = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (retry) {
        appLogInfo(QStringLiteral("reset: another request is in flight; retrying once"));
        co_await QCoro::sleepFor(operations.retryDelay);
        try {
            // A channel that is still busy now lands in the catch-all and counts as a failure, so
            // there is no third request.
            reply = co_await operations.askMainWindow(request, &isResetAppReply, operations.replyLimit);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        appLogWarning(QStringLiteral("reset: the main window did not answer the reset request: ")
                      + appResetErrorText(failure));
        throw AppResetUnavailable();
    }
    // The filter may also let a refusal through, so the text is checked again. Only the beginning
    // has to match; an empty reply ends here too.
    if (!reply.startsWith(QLatin1String("reset_app_accepted"))) {
        appLogWarning(QStringLiteral("reset: the main window did not take the reset over (") + reply
                      + QStringLiteral(")"));
        throw AppResetUnavailable();
    }
    // Must come before closing: the main window resets for a window that has confirmed. If the
    // confirmation throws, this window stays open.
    co_await operations.confirmHandOver();
    appLogInfo(QStringLiteral("reset: the main window is resetting the app; closing this window"));
    co_await operations.closeThisWindow();
}

QCoro::Task<void> AppReset::handleRequest()
{
    if (!_operations.isMainWindowProcess || !_operations.isMainWindowProcess())
        co_return;
    // Copied before the wait, like the operations in resetHere(), so that reporting does not
    // depend on the member afterwards.
    const auto showFailure = _operations.showFailure;
    QString failure;
    bool failed = false;
    try {
        co_await resetHere();
    } catch (const std::exception& error) {
        failed = true;
        failure = QString::fromStdString(error.what());
    }
    // Reached without a failure only if the exit step returned; there is nothing left to report
    // then.
    if (!failed)
        co_return;
    appLogError(QStringLiteral("reset: the reset a sub-window asked for failed: ") + failure);
    try {
        if (showFailure)
            co_await showFailure(failure);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("reset: reporting the failed reset failed: ") + QString::fromStdString(error.what()));
    }
}

// The order decides what survives a failure: if the preferences cannot be cleared, the exception
// leaves the encrypted store untouched, though the database and photo cache steps have already
// run.
QCoro::Task<void> AppReset::wipeAppData()
{
    co_await JobDatabase::deleteDatabase();
    try {
        // The cache is removed as far as possible; an error here is logged and does not stop the
        // rest of the wipe.
        co_await deletePhotoCache();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("reset: the photo cache could not be removed: ") + QString::fromUtf8(error.what()));
    }
    // A store that reports success while its entries stay would let the
    // reset exit as if everything were gone.
    if (!Preferences::instance().clear())
        throw std::runtime_error("the preferences could not be cleared");
    if (!SecureSharedPreferences::instance().clear())
        throw std::runtime_error("the encrypted preferences could not be cleared");
}

QCoro::Task<void> AppReset::showResetFailedNotice(QString error)
{
    // The error text goes to the log only; the dialog below shows a general translated message.
    appLogWarning(QStringLiteral("reset: showing the failed reset in the main window: ") + error);
    // If the window cannot be brought up, the dialog is still attempted, since the main page may
    // exist all the same.
    try {
        AppWindow::show();
        AppWindow::focus();
    } catch (const std::exception& e) {
        appLogWarning(QStringLiteral("reset: could not bring the main window up: ") + QString::fromStdString(e.what()));
    }
    UserPrompts& prompts = UserPrompts::instance();
    if (!prompts.mainPage()) {
        appLogWarning(QStringLiteral("reset: no window to show the failed reset in"));
        co_return;
    }
    const AppLocalizations& texts = textsOf();
    QList<PromptChoice> choices;
    // The single choice carries no value because the answer is not used.
    choices.append(PromptChoice { texts.ok(), std::nullopt });
    co_await prompts.choose(texts.resetAppFailedTitle(), texts.resetAppFailedMessage(), choices);
}

} // namespace cirrodesk
