/*
 * Fills the hooks of the interface, lifecycle, connection and job code with functions that hand
 * their events to the UsageDataCollector. Events arrive as a bare name, with a QVariantMap or with
 * ordered JSON, and each hook gets the adapter that fits its signature. Two kinds leave that path:
 * application errors go to logAppError and job results to logSyncResult. Installing sends nothing;
 * data moves when the owner of a hook calls it.
 */
#include "startup/usage_wiring.h"

#include "startup/app_startup.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "connections/connection_controller.h"
#include "jobs/job_run_hooks.h"
#include "jobs/job_status_notifier.h"
#include "lifecycle/quit_flow.h"
#include "lifecycle/window_visibility.h"
#include "remotes/remote_save_flow.h"
#include "ui/connections/connection_manager_dialog.h"
#include "ui/connections/new_connection_dialog.h"
#include "ui/mounts/mount_dialog.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/shell/root_view.h"
#include "usage/usage_data_collector.h"
#include "usage/usage_events.h"

#include <QVariantMap>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

void logPlainUsageEvent(const QString& event)
{
    UsageDataCollector::logEvent(event);
}

void logUsageEventWithMap(const QString& event, const QVariantMap& parameters)
{
    UsageDataCollector::logEvent(event, parameters);
}

// The callers of these hooks pass an empty object for an event without
// parameters.
void logUsageEventWithJson(const QString& event, const nlohmann::ordered_json& parameters)
{
    // The is_object test matters because a JSON null also counts as empty: {} is logged as a bare
    // event, while null still goes on as a parameter value.
    if (parameters.is_object() && parameters.empty())
        UsageDataCollector::logEvent(event);
    else
        UsageDataCollector::logEvent(event, parameters);
}

// The start-up record is telemetry of its own: its failure is a warning in the
// log, never an application error.
QCoro::Task<void> sendStartupRecord()
{
    // The task runs detached, so no caller awaits it and a failure has to be caught here, around
    // the co_await that rethrows it.
    try {
        co_await UsageDataCollector::instance().sendStartupEvent();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("usage: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

void installUsageWiring()
{
    MainPageHooks::logUsageEvent.install(logUsageEventWithMap);
    MainPageHooks::sendStartupEvent.install([] { runDetached(sendStartupRecord(), QStringLiteral("start-up record")); });
    RootView::logUsageEvent.install(logPlainUsageEvent);
    WindowVisibility::logUsageEvent.install(logUsageEventWithMap);
    ConnectionController::Hooks::logUsageEvent.install(logUsageEventWithMap);
    ConnectionManagerDialog::logUsageEvent.install(logPlainUsageEvent);
    NewConnectionDialog::logUsageEvent.install(logPlainUsageEvent);
    MountDialogHooks::logUsageEvent.install(logPlainUsageEvent);
    JobRunHooks::logUsageEvent.install(logUsageEventWithJson);
    RemoteSaveFlow::Hooks::logUsageEvent.install(logUsageEventWithJson);

    // Application errors go through the throttle and the scrubbing of
    // logAppError; the start-up's other events are plain.
    AppStartup::Hooks::logUsageEvent.install([](const QString& event, const QVariantMap& parameters) {
        if (event != QLatin1String("app_error")) {
            UsageDataCollector::logEvent(event, parameters);
            return;
        }
        // A key missing from the map reads as false or as an empty string, so an incomplete report
        // still gets through.
        logAppError(parameters.value(QStringLiteral("fatal")).toBool(), parameters.value(QStringLiteral("kind")).toString(),
                    parameters.value(QStringLiteral("msg")).toString(), parameters.value(QStringLiteral("where")).toString());
    });

    JobStatusNotifier::logSyncResult.install(
        [](qint64 bytes, qint64 files, const QString& jobType, const QString& result, bool scheduled) {
            logSyncResult(bytes, files, jobType, result, scheduled);
        });
    // Unlike the notifier's five values above, a job run also carries its endpoint types, elapsed
    // time and error, passed on as SyncResultDetails.
    JobRunHooks::logSyncResult.install([](const JobRunResultEvent& event) {
        logSyncResult(event.bytes, event.files, event.typeLabel, event.result, event.scheduled,
                      SyncResultDetails { event.srcType, event.dstType, event.elapsedMs, event.error });
    });

    AppQuitFlow::logQuitEventHook.install([]() -> QCoro::Task<void> {
        // Nothing is awaited here; the co_return below is what makes the lambda a coroutine that
        // can return a Task.
        UsageDataCollector::logEvent(QStringLiteral("on_process_main_app_quit"));
        co_return;
    });
    // The result is returned, not detached like the start-up record, so the quit flow can wait for
    // it.
    AppQuitFlow::flushUsageDataHook.install([] { return UsageDataCollector::instance().sendDataOnClose(); });
}

} // namespace cirrodesk
