/*
 * Decides whether and when the promotion dialog opens by itself. One attempt goes through checks,
 * a prefetch and a bounded wait, and answers with a result; the sequencer runs such attempts one
 * after another and turns a hidden-window result into an armed listener. Everything outside is
 * reached through callbacks, and conditions are asked again after a suspension because earlier
 * answers may be stale. A trigger that arrives during an attempt is remembered in a flag instead
 * of starting a second one.
 */
#include "mobile/mobile_launch_auto_show.h"

#include "base/detached_task.h"
#include "base/dprint.h"

#include <qcoro/qcorotimer.h>

namespace cirrodesk {

QString mobileLaunchAutoShowResultName(MobileLaunchAutoShowResult result)
{
    switch (result) {
    case MobileLaunchAutoShowResult::shown:
        return QStringLiteral("shown");
    case MobileLaunchAutoShowResult::notDue:
        return QStringLiteral("notDue");
    case MobileLaunchAutoShowResult::windowHidden:
        return QStringLiteral("windowHidden");
    case MobileLaunchAutoShowResult::blocked:
        return QStringLiteral("blocked");
    }
    return QString();
}

QCoro::Task<MobileLaunchAutoShowResult> tryAutoShowMobileLaunch(MobileLaunchAutoShowSteps steps)
{
    using Result = MobileLaunchAutoShowResult;
    if (!steps.isDue())
        co_return Result::notDue;
    if (!steps.isWindowVisible())
        co_return Result::windowHidden;
    if (!steps.isMounted())
        co_return Result::blocked;
    co_await steps.prefetch();
    // The prefetch may have suspended for long, so all three conditions are asked again, first
    // whether the page still exists.
    if (!steps.isMounted())
        co_return Result::blocked;
    if (!steps.isDue())
        co_return Result::notDue;
    if (!steps.isWindowVisible())
        co_return Result::windowHidden;
    int waits = 0;
    while (true) {
        if (!steps.isMounted())
            co_return Result::blocked;
        if (!steps.isBlocked()) {
            // Asked once more right before showing, since the dialog may have been shown or
            // switched off during the waits.
            if (!steps.isDue())
                co_return Result::notDue;
            steps.show();
            co_return Result::shown;
        }
        // With the defaults of 24 waits of 5 s, the 25th look that still finds a dialog, after
        // about 120 s, gives up.
        if (waits >= steps.maxWaits)
            co_return Result::blocked;
        ++waits;
        co_await QCoro::sleepFor(steps.waitStep);
        if (!steps.isMounted())
            co_return Result::blocked;
        if (!steps.isWindowVisible())
            co_return Result::windowHidden;
    }
}

MobileLaunchAutoShowSequencer::MobileLaunchAutoShowSequencer(Callbacks callbacks, QObject* parent)
    : QObject(parent)
    , _callbacks(std::move(callbacks))
{
}

QCoro::Task<void> MobileLaunchAutoShowSequencer::run(QString trigger)
{
    if (_disposed)
        co_return;
    if (_running) {
        _rerunRequested = true;
        co_return;
    }
    co_await runAttempts(QPointer<MobileLaunchAutoShowSequencer>(this), std::move(trigger));
}

QCoro::Task<void> MobileLaunchAutoShowSequencer::runAttempts(QPointer<MobileLaunchAutoShowSequencer> self, QString trigger)
{
    self->_running = true;
    MobileLaunchAutoShowResult result = MobileLaunchAutoShowResult::blocked;
    try {
        while (true) {
            // Cleared before each attempt, so only triggers that arrive during it count.
            self->_rerunRequested = false;
            result = co_await self->_callbacks.attempt();
            if (!self)
                co_return;
            // A trigger during the attempt may mean that the window has appeared since it was
            // found hidden; without another round that event would be lost.
            const bool again = result == MobileLaunchAutoShowResult::windowHidden && self->_rerunRequested
                && !self->_disposed && self->_callbacks.isMounted();
            if (!again)
                break;
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Mobile launch auto-show attempt failed (") + trigger + QStringLiteral("): ")
                      + QString::fromUtf8(error.what()));
        if (self)
            self->_running = false;
        co_return;
    }
    self->_running = false;
    if (self->_disposed || !self->_callbacks.isMounted())
        co_return;
    self->_callbacks.report(result, trigger);
    if (result == MobileLaunchAutoShowResult::windowHidden) {
        if (!self->_armed) {
            self->_armed = true;
            self->_callbacks.arm();
        }
    } else {
        self->stopWaiting();
    }
}

void MobileLaunchAutoShowSequencer::onWindowMaybeShown(const QString& trigger)
{
    if (!_disposed && (_armed || _running))
        runDetached(run(trigger), QStringLiteral("mobile launch auto-show"));
}

void MobileLaunchAutoShowSequencer::dispose()
{
    // A suspended attempt is not cancelled; on resuming it sees the flag and ends without a
    // report.
    _disposed = true;
    stopWaiting();
}

void MobileLaunchAutoShowSequencer::stopWaiting()
{
    if (!_armed)
        return;
    _armed = false;
    _callbacks.disarm();
}

} // namespace cirrodesk
