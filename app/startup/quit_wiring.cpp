#include "startup/quit_wiring.h"

#include "base/dprint.h"
#include "batch/batch_run.h"
#include "connections/connection_controller.h"
#include "jobs/job_run_attempts.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "lifecycle/quit_flow.h"
#include "mounts/unmount.h"

#include <QPointer>

#include <chrono>

namespace cirrodesk {

namespace {

// The runs get most of the final exit's time: their records are what the
// person reads afterwards. Batch runs and job runs end side by side.
constexpr std::chrono::milliseconds kBatchRunsEndLimit { 2500 };
constexpr std::chrono::milliseconds kJobRunsEndLimit { 3000 };

QCoro::Task<void> endWindowWork(bool killRclone)
{
    const QString reason = textsOf().runStoppedByQuit();
    const ConnectionController& connections = ConnectionController::instance();
    // The job runs of the daemon that stops end with it; another daemon's,
    // or a daemon that stays, go on without this window.
    const bool ownDaemonStops = killRclone
        && ConnectionController::isSameRclone(connections.selectedConnection().get(),
                                              connections.internalConnection().get());
    QCoro::Task<void> endingBatchRuns = BatchRuns::endAll(kBatchRunsEndLimit, reason);
    if (ownDaemonStops) {
        QCoro::Task<void> endingJobRuns = endJobRuns(reason, kJobRunsEndLimit);
        co_await std::move(endingJobRuns);
    }
    co_await std::move(endingBatchRuns);
    if (!ownDaemonStops)
        co_return; // the daemon keeps its mounts, and another daemon's are not this window's to end
    // The embedded daemon would take its mounts down as it stops; unmounting
    // them here first leaves their rows saying so.
    QCoro::Task<bool> unmounting = unmountAllRemotes(QPointer<QObject>());
    if (!co_await std::move(unmounting))
        appLogWarning(QStringLiteral("quit: not every saved mount could be unmounted"));
}

} // namespace

void installQuitWiring()
{
    FinalExit::endWork.install(&endWindowWork);
}

} // namespace cirrodesk
