#include "startup/quit_wiring.h"

#include "base/dprint.h"
#include "batch/batch_run.h"
#include "connections/connection_controller.h"
#include "lifecycle/quit_flow.h"
#include "mounts/unmount.h"

#include <QPointer>

#include <chrono>

namespace cirrodesk {

namespace {

// The batch runs get most of the final exit's time: their records are what
// the person reads afterwards.
constexpr std::chrono::milliseconds kBatchRunsEndLimit { 2500 };

QCoro::Task<void> endWindowWork(bool killRclone)
{
    QCoro::Task<void> endingRuns = BatchRuns::endAll(kBatchRunsEndLimit);
    co_await std::move(endingRuns);
    if (!killRclone)
        co_return; // the daemon keeps its mounts
    const ConnectionController& connections = ConnectionController::instance();
    if (!ConnectionController::isSameRclone(connections.selectedConnection().get(),
                                            connections.internalConnection().get()))
        co_return; // another daemon's mounts are not this window's to end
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
