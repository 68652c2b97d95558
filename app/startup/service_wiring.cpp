#include "startup/service_wiring.h"

#include "startup/app_startup.h"
#include "startup/app_error_report.h"
#include "startup/mount_wiring.h"
#include "startup/quit_wiring.h"
#include "startup/photo_library_wiring.h"
#include "startup/bot_wiring.h"
#include "startup/notify_wiring.h"
#include "startup/notice_wiring.h"
#include "startup/settings_wiring.h"
#include "startup/settings_sync_wiring.h"
#include "startup/shell_wiring.h"
#include "startup/usage_wiring.h"
#include "startup/web_server_wiring.h"
#include "startup/mobile_launch_wiring.h"
#include "startup/window_channel_wiring.h"
#include "base/alert_provider.h"
#include "base/detached_task.h"

#include "base/dprint.h"
#include "base/global.h"
#include "settings/log_location.h"
#include "job_manager/job_list_entries.h"
#include "job_manager/job_manager_operations.h"
#include "ui/batch/batch_dry_run_dialog.h"
#include "ui/batch/batch_workspace_hooks.h"
#include "ui/batch/batch_file_panels.h"
#include "batch/batch_job_runner.h"
#include "batch/batch_run.h"
#include "batch/batch_scheduled_run.h"
#include "compare/compare_retrieving_notifier.h"
#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rc_client_wiring.h"
#include "daemon/rclone_executable.h"
#include "connections/compat_dns.h"
#include "rc/api_core_command.h"
#include "settings/settings_state.h"
#include "daemon/rclone_daemon_identity.h"
#include "db/job.h"
#include "db/job_database.h"
#include "db/existing_database_prompt.h"
#include "file_ops/file_operation.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "file_ops/file_operation_jobs.h"
#include "jobs/core_stats_notifier.h"
#include "jobs/job_run_hooks.h"
#include "jobs/job_status_notifier.h"
#include "jobs/job_start.h"
#include "jobs/task_scheduler.h"
#include "photo_library/icloud_library.h"
#include "photo_library/icloud_sync_job.h"
#include "daemon/rclone_config_watcher.h"
#include "daemon/rclone_restart_coordinator.h"
#include "l10n/localization_scope.h"
#include "lifecycle/app_lock.h"
#include "lifecycle/app_lock_password.h"
#include "lifecycle/app_reset.h"
#include "lifecycle/quit_flow.h"
#include "lifecycle/window_visibility.h"
#include "mounts/mount.h"
#include "mounts/configured_mounts.h"
#include "mounts/mount_controller.h"
#include "mounts/mount_table.h"
#include "mounts/rclone_mount_queue.h"
#include "mounts/unmount.h"
#include "mounts/mount_remote.h"
#include "base/secure_storage.h"
#include "platform/app_window.h"
#include "rc/sign_in_gate.h"
#include "rc/api_call_log.h"
#include "rc/api_info.h"
#include "rc/api_job_options.h"
#include "rc/drive_upload_limit.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_list_hooks.h"
#include "settings/settings_controller.h"
#include "ui/components/dialogs.h"
#include "ui/components/form_rows.h"
#include "ui/components/upload_file_picker.h"
#include "ui/components/widget_prompts.h"
#include "ui/connections/connection_manager_dialog.h"
#include "ui/explorer/explorer_navigation.h"
#include "ui/explorer/explorer_panel_view.h"
#include "ui/explorer/video_backend.h"
#include "jobs/core_transferred_notifier.h"
#include "rc/api_call_log_store.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "base/user_prompts.h"
#include "wizard/wizard_controller.h"
#include "ui/explorer/explorer_hooks.h"
#include "ui/photos/icloud_auth_wizard.h"
#include "ui/remotes/remote_add_dialog.h"
#include "ui/job_manager/job_manager_hooks.h"
#include "ui/job_manager/job_manager.h"
#include "ui/compare/sync_folder_compare_dlg.h"
#include "ui/jobs/job_dialog.h"
#include "ui/jobs/job_dialog_hooks.h"
#include "ui/jobs/job_dry_run_dialog.h"
#include "ui/jobs/job_filters_page.h"
#include "ui/mounts/mount_queue_restart.h"
#include "ui/mounts/stuck_fork_window.h"
#include "ui/shell/main_page.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/shell/main_page_keys.h"
#include "ui/shell/main_page_tray.h"
#include "app_update/app_updater.h"
#include "ui/shell/app_update_prompt.h"
#include "ui/shell/main_menu_bar.h"
#include "ui/shell/main_menu_hooks.h"
#include "ui/shell/root_view.h"
#include "ui/shell/tray_controller.h"
#include "ui/shell/widget_app_window.h"
#include "ui/remotes/remote_manager_dialog.h"
#include "ui/remotes/remote_manager_hooks.h"
#include "ui/remotes/remote_sign_in_blocked_dialog.h"
#include "ui/folders/browse_remote_folder_dialog.h"
#include "ui/folders/folder_pickers.h"
#include "ui/batch/batch_execution_monitor.h"
#include "ui/batch/batch_job_history_dialog.h"
#include "ui/batch/batch_workspace_dialog.h"
#include "nas/synology_discovery_service.h"
#include "ui/remotes/new_remote_dialog.h"
#include "ui/mounts/mount_dialog.h"
#include "ui/remotes/synology_nas_detection_dialog.h"
#include "ui/wizard/onboarding_wizard.h"

#include <QLocale>
#include <QMainWindow>
#include <QPointer>

namespace cirrodesk {

void installServiceWiring(QMainWindow* window, ChannelMessenger* messenger)
{
    // What core asks of the interface: prompts, notices and the window.
    WidgetPrompts::install();
    WidgetAppWindow::install();
    // A background task that failed is an application error.
    DetachedTaskHooks::reportFailure.install([](const QString& error) { recordAppError(error, false); });
    // The remote-control client's selected connection and embedded daemon.
    installRcClientContext();
    // What the rest of the application reads of the embedded daemon: the
    // global-flag words its rclone took (for commands run outside it), its
    // compatible-DNS mode, and the name of the rclone kept beside the
    // application (the same name the executable search looks for).
    API::CoreCommandHooks::daemonGlobalFlagWords.install(
        [] { return EmbeddedRcloneManager::instance().daemonGlobalFlagWords(); });
    CompatDns::daemonUsesCompatDns.install([] { return EmbeddedRcloneManager::instance().compatDnsActive(); });
    SettingsState::rcloneExecutableName.install(&cirrodesk::rcloneExecutableName);

    SettingsController::switchLocale.install(
        [](const QLocale& locale) { LocalizationScope::instance().switchInterfaceLocale(locale); });
    LogSettings::saveAppLogToFile.install([] { return SettingsController::instance().state().saveAppLogToFile(); });
    LogSettings::rcloneLogFolder.install([] { return SettingsController::instance().state().rcloneLogFolder(); });
    SettingsController::applyAppLogFile.install([](const SettingsState&) {
        runDetached(applyAppLogFileSetting(), QStringLiteral("applyAppLogFileSetting"));
    });

    // The rclone.conf watcher's "Restart Now" restarts with the stored settings.
    RcloneConfigWatcher::restartDaemon.install([]() -> QCoro::Task<void> {
        const RcloneStartResponse response =
            co_await MountQueueRestartHooks::proceedRestart(
                QPointer<QWidget>(qobject_cast<QWidget*>(AppWindow::window())));
        if (!response.success)
            appLogWarning(QStringLiteral("Restart after an rclone.conf change failed: ") + response.message);
    });
    API::JobOptionHooks::hideSystemFiles.install([](QPointer<QObject>) {
        return SettingsController::instance().state().hideSystemFiles();
    });
    API::JobOptionHooks::dropboxExcludeDotFiles.install([](QPointer<QObject>) {
        return SettingsController::instance().state().dropboxExcludeDotFiles();
    });
    NoticeSettings::showNetworkErrorDialog.install([] {
        return SettingsController::instance().state().showNetworkErrorDialog();
    });
    NoticeSettings::updateShowNetworkErrorDialog.install([](bool value) {
        SettingsController::instance().updateShowNetworkErrorDialog(value);
    });
    NoticeSettings::dropboxExcludeDotFiles.install([] {
        return SettingsController::instance().state().dropboxExcludeDotFiles();
    });
    NoticeSettings::updateDropboxExcludeDotFiles.install([](bool value) {
        SettingsController::instance().updateDropboxExcludeDotFiles(value);
    });
    installNoticeWiring();
    installSettingsWiring(messenger);
    installWindowChannelWiring();
    // The media back end of video previews, before any player exists.
    AppStartup::Hooks::registerVideoPlayer.install(&registerVideoBackend);
    // Saved mounts and rclone's mount defaults of the selected connection.
    MountQueueRestartHooks::savedMounts.install([]() -> QCoro::Task<QList<SavedMountState>> {
        const QList<Mount> rows = co_await Mount::getAll();
        QList<SavedMountState> saved;
        for (const Mount& row : rows)
            saved.append({ row.rcloneInfo.toOptional(), row.status.valueOr(QString()) });
        co_return saved;
    });
    MountQueueRestartHooks::clearMountQueue.install([] { RcloneMountQueue::clear(); });
    // What is really mounted: the tray menu, the start-up auto-mount and the
    // menu rebuild after an unmount.
    TrayController::configuredMounts.install([]() -> QCoro::Task<QList<TrayMount>> {
        const QList<Mount> rows = co_await configuredMounts();
        QList<TrayMount> mounts;
        for (const Mount& row : rows)
            mounts.append({ row.id.valueOr(0), row.remoteName.valueOr(QString()), row.remotePath.valueOr(QString()),
                            row.mountPoint.valueOr(QString()), row.status.valueOr(QString()) });
        co_return mounts;
    });
    MainPageHooks::mountedPaths.install([](bool hostIsLocal) -> QCoro::Task<std::optional<QSet<QString>>> {
        const std::optional<OsMountSet> paths = co_await MountTable::mountedPaths(hostIsLocal);
        if (!paths)
            co_return std::nullopt;
        co_return QSet<QString>(paths->cbegin(), paths->cend());
    });
    MainPageHooks::mountTableContains.install([](const QSet<QString>& paths, const QString& path) {
        return MountTable::contains(OsMountSet(paths.cbegin(), paths.cend()), path);
    });
    UnmountHooks::rebuildTrayMenu.install([] {
        if (TrayController::instance().menu())
            runDetached(TrayController::instance().setTrayContextMenu(), QStringLiteral("tray menu"));
    });
    ConnectionController::Hooks::reloadMounts.install([] {
        runDetached(MountController::instance().init(), QStringLiteral("MountController::init"));
    });
    ConnectionController::embeddedRcloneRunning.install([] { return EmbeddedRcloneManager::instance().port() > 0; });

    // The connection dialogs: jobs follow their connection's name, the switch
    // warning counts the schedules that would stop.
    ConnectionController::Hooks::renameJobsConnection.install([](QString oldName, QString newName) {
        return Job::updateConnectionName(oldName, newName);
    });
    ConnectionController::Hooks::deleteJobsOfConnection.install([](QString name) {
        return Job::deleteJobByConnectionName(name);
    });
    ConnectionManagerDialog::activeScheduleCount.install([] { return TaskScheduler::instance().activeScheduleCount(); });
    ConnectionManagerDialog::jobCountOfConnection.install([](QString name) -> QCoro::Task<int> {
        const QList<Job> jobs = co_await Job::getAll();
        co_return static_cast<int>(std::count_if(jobs.cbegin(), jobs.cend(), [&name](const Job& job) {
            return job.connectionName.valueOr(QString()) == name && job.isChildJob.valueOr(QString()) != QStringLiteral("true");
        }));
    });
    ConnectionManagerDialog::afterEmbeddedStart.install([] {
        const QPointer<QObject> page = UserPrompts::instance().mainPage();
        if (const std::optional<QString> notice
            = EmbeddedRcloneManager::instance().takeDroppedGlobalFlagsNotice(&textsOf(page)))
            globalAlertProvider().showAlert(*notice);
        MainPageHooks::promptForConfigPasswordIfNeeded();
    });
    CommServer::onRemoteDeletedElsewhere.install(
        [](const QString& remoteName) { ExplorerNavigation::closeRemoteTabsInExplorer(remoteName); });
    MainPageHooks::openConnectionManager.install([](QWidget* context) { ConnectionManagerDialog::show(context); });

    // The job scheduler: built once the start-up is through, rebuilt when a
    // secondary window changed a schedule or another connection was selected.
    AppStartup::Hooks::startScheduler.install([] {
        runDetached(TaskScheduler::instance().startScheduler(), QStringLiteral("startScheduler"));
    });
    CommServer::rescheduleTasks.install([] { return TaskScheduler::instance().rescheduleTasks(); });
    ConnectionController::Hooks::rescheduleForConnectionChange.install([] {
        runDetached(TaskScheduler::instance().rescheduleForConnectionChange(), QStringLiteral("rescheduleForConnectionChange"));
    });
    // Due jobs start through the one job runner; an import asks for a rebuild.
    TaskScheduler::Hooks::runJob.install([](Job job, JobRunTrigger trigger) {
        RunJobOptions options;
        options.scheduledRun = trigger == JobRunTrigger::scheduled;
        return runJob(std::move(job), std::move(options));
    });
    FileOperation::runSavedJob.install([](FileOperation::Context window, Job job) {
        RunJobOptions options;
        options.window = window;
        options.hasWindow = !window.isNull();
        return runJob(std::move(job), std::move(options));
    });
    JobRunHooks::rescheduleTasks.install([] { return TaskScheduler::instance().rescheduleTasks(); });
    JobRunHooks::runFileOperationJob.install(&runFileOperationJob);
    // Jobs from the photo library copy through its current session, restored
    // from the saved one when none is held.
    JobRunHooks::runPhotoLibraryJob.install([](Job job, bool scheduledRun, JobRefusalCallback onRefused) {
        return runICloudSyncJob(std::move(job), scheduledRun, std::move(onRefused), appICloudJobSession());
    });
    // Due batch jobs run on the batch engine; the claim is the one manual
    // runs take, held across the window processes.
    TaskScheduler::Hooks::readBatchJobs.install(&readScheduledBatchJobs);
    TaskScheduler::Hooks::claimBatchRun.install(&BatchRuns::claim);
    TaskScheduler::Hooks::releaseBatchRun.install(&BatchRuns::release);
    TaskScheduler::Hooks::runBatchJob.install(&runScheduledBatchJob);

    // The windows connected to this one: the main window's server counts them.
    Global::commServerClientCount.install(
        [] { return Global::isMainWindow() ? CommServer::instance().clientCount() : 0; });

    // The other windows close the job database before it moves or goes.
    JobDatabase::closeDatabaseElsewhere.install([]() -> QCoro::Task<bool> {
        return Global::isMainWindow() ? CommServer::instance().closeDatabaseInWindows()
                                      : CommClient::instance().requestDatabaseClose();
    });
    JobDatabase::notifyDatabaseRelocated.install([](bool relocated) {
        if (Global::isMainWindow())
            CommServer::instance().releaseDatabaseInWindows(relocated);
        else
            CommClient::instance().releaseDatabase(relocated);
    });
    // A picked database folder that already holds a database: use it or cancel.
    JobDatabase::askAboutExistingDatabase.install(
        [](const QString& file) { return askAboutExistingDatabaseWithPrompt(file); });

    // Daemon restarts announced by other windows, the identity check of the
    // job monitor, and the stuck-process watch of streamed commands.
    RcloneRestartCoordinator::installHooks();
    JobStatusNotifier::checkDaemonIdentity.install([] { return RcloneDaemonIdentity::check(); });
    installStuckForkHooks();
    RcloneConfigWatcher::installHooks();

    // The remote list and rclone's catalogues of the selected connection, and
    // the tray's remote menu, which follows the list.
    installRemoteListHooks();
    CoreStatsNotifier::remoteType.install(
        [](const QString& remote) { return FetchRemoteList::instance().getRemoteType(remote).value_or(QString()); });
    CoreStatsNotifier::isGoogleDriveRemote.install([](const QString& remote) { return isGoogleDriveRemote(remote); });
    TrayController::remoteNames.install([] { return FetchRemoteList::instance().remoteNames(); });
    RootView::remoteListIsEmpty.install([] {
        const FetchRemoteList& list = FetchRemoteList::instance();
        return list.state() == RemoteListState::success && list.remoteItemList().isEmpty();
    });
    QObject::connect(&FetchRemoteList::instance(), &FetchRemoteList::changed, window, [] {
        if (FetchRemoteList::instance().state() == RemoteListState::success && TrayController::instance().menu())
            runDetached(TrayController::instance().setTrayContextMenu(), QStringLiteral("tray menu"));
    });

    // The app lock, the close button, showing and hiding (also for the window
    // channel's requests, behind the app-lock gate), the quit handling and
    // the tray.
    AppStartup::Hooks::readAppLockEnabled.install([] {
        return AppLockPassword::lockOnAtStart(SecureSharedPreferences::instance());
    });
    AppStartup::Hooks::awaitUnlocked.install([] { return AppLock::startLocked(SecureSharedPreferences::instance()); });
    AppStartup::Hooks::installQuitBeforeMainPage.install([](ChannelMessenger* messenger) {
        if (messenger)
            QuitFlow::install(*messenger);
    });
    AppStartup::Hooks::showAllWindow.install([] { return WindowVisibility::showAllWindow(); });
    // The main page's timed steps: the full quit sequence (with its transfer
    // check) takes over from the early handler, then the tray comes up.
    MainPageHooks::registerAppQuitHandler.install([](MainPage&) { QuitFlow::useFullQuitFlow(); });
    // The page brings the tray up once the user has been told about it; the
    // first hide to the tray brings it up too.
    MainPageHooks::setupTray.install([] { TrayController::instance().setupTray(); });
    WindowVisibility::setupTray.install([] {
        if (Global::isMainWindow())
            TrayController::instance().setupTray();
    });
    DialogPresenter::mainPage.install([] { return static_cast<QWidget*>(MainPage::current()); });
    // The pickers of the explorer's downloads and uploads.
    FileOperation::pickDownloadFolder.install([] {
        return FormPickers::pickPath(MainPage::current(), QString(), true);
    });
    FileOperation::pickUploadFiles.install([](QString startFolder) {
        return pickUploadFiles(MainPage::current(), std::move(startFolder));
    });
    // The explorer's panels in the main page.
    MainPageHooks::buildExplorerPanel.install(&buildExplorerPanel);
    CoreTransferredNotifier::transferGroupsStartExpanded.install([] {
        return !SettingsController::instance().state().collapseTransferGroups();
    });
    APICallLogWriter::sink.install([](QPointer<QObject> context, const QString& level, const QString& kind,
                                OperationStatus status, const QString& text, bool showErrorDialog) {
        APICallLogNotifier::instance().add(level, kind, status, text);
        if (showErrorDialog && (status == OperationStatus::failed || status == OperationStatus::exception)) {
            const QString details = APICallLogNotifier::instance().entries().value(0).details;
            showNetworkErrorDialog(qobject_cast<QWidget*>(context.data()),
                                   textsOf(context).apiCallError(details, level, kind, status));
        }
    });
    RootView::createMainPage.install([](QWidget* parent) -> QWidget* { return new MainPage(parent); });
    RootView::handleWindowClose.install([] { return WindowVisibility::handleWindowClose(); });
    // The explorer edits a remote in the remote form.
    ExplorerHooks::editRemote.install([](QPointer<QWidget> context, QString remoteName) -> QCoro::Task<bool> {
        return [](QPointer<QWidget> context, QString remoteName) -> QCoro::Task<bool> {
            const std::optional<bool> saved = co_await RemoteAddDialog::showEdit(context, remoteName);
            co_return saved.value_or(false);
        }(std::move(context), std::move(remoteName));
    });
    // The job manager and the job dialog open each other.
    JobManagerHooks::showJobDialog.install([](QWidget* context, JobManagerHooks::JobDialogRequest request) {
        const JobDialogMode mode = request.job ? JobDialogMode::edit : JobDialogMode::add;
        JobDialog::show(context, mode, request.dialogType,
                        JobDialogOptions { request.job, 0, std::move(request.onSaved) });
    });
    JobDialogHooks::showJobManager.install(
        [](QWidget* context, qint64 jobId) { JobManager::show(context, jobId); });
    // The job dialog's filters step and the dry runs of the job dialog and
    // the job manager (the manager offers a run after it).
    JobDialogHooks::buildFiltersPage.install(
        [](JobEditorState& state, QWidget* parent) -> QWidget* { return new JobFiltersPage(state, parent); });
    JobDialogHooks::performDryRun.install([](QPointer<QWidget> dialog, Job job, QList<Job> children, bool oneTime) {
        return JobDryRunDialog::run(std::move(dialog), std::move(job), std::move(children), oneTime, false);
    });
    JobManagerHooks::showJobDryRun.install([](QPointer<QWidget> context, Job job, QList<Job> children) {
        return JobDryRunDialog::run(std::move(context), std::move(job), std::move(children), true, true);
    });
    // The main menu bar and the dialogs its entries open.
    MainPageHooks::buildMenuBar.install(
        [](MainPage& page, QWidget* parent) -> QWidget* { return MainMenuBar::forMainPage(page, parent); });
    MainMenuHooks::showOneTimeJob.install([](QWidget* context, MenuJobType type) {
        JobDialog::show(context, JobDialogMode::oneTime, type == MenuJobType::copy ? JobDialogType::copy : JobDialogType::sync,
                        JobDialogOptions { std::nullopt, 0, {} });
    });
    MainMenuHooks::showAddJob.install(
        [](QWidget* context) { JobDialog::show(context, JobDialogMode::add, JobDialogType::sync, JobDialogOptions {}); });
    MainMenuHooks::showJobManager.install([](QWidget* context) { JobManager::show(context); });
    // The folder compare: the first panel's place on the left, the second
    // panel's (or the first again) on the right.
    MainMenuHooks::showFolderCompare.install([](QWidget* context, MenuPanelPlace source, MenuPanelPlace destination) {
        MainPageHooks::logUsageEvent(QStringLiteral("show_sync_folder_compare_dlg"), {});
        SyncFolderCompareDlg::show(context, source.remote, source.path, destination.remote, destination.path);
    });
    // The onboarding wizard: once on a first run without remotes, and from the menu.
    const auto showOnboardingWizard
        = [](QWidget* context) { runDetached(OnboardingWizard::show(context), QStringLiteral("onboarding wizard")); };
    MainMenuHooks::showOnboardingWizard.install(showOnboardingWizard);
    RootView::showOnboardingWizard.install(showOnboardingWizard);
    // The batch workspace, from the job manager (edit or add) and from the
    // menu bar's new batch; a new batch starts from the two panels' places.
    // The job manager's batch rows: every stored batch job (the list keeps
    // those of the selected connection).
    JobManagerHooks::readBatchJobs.install([]() -> QCoro::Task<QList<JobManagerBatchRow>> {
        QList<JobManagerBatchRow> rows;
        const QList<BatchJob> batches = co_await BatchJob::getAll();
        for (const BatchJob& batch : batches)
            rows.append(jobManagerBatchRowOf(batch));
        co_return rows;
    });
    JobManagerHooks::showBatchEditor.install(
        [](QWidget* context, std::optional<qint64> batchJobId, std::function<void()> onSaved) {
            BatchWorkspaceDefaults defaults;
            if (!batchJobId) {
                auto* page = qobject_cast<MainPage*>(DialogPresenter::mainPage());
                const auto place = [page](int index) {
                    ExplorerPanelViewState* panel = page ? page->panelState(index) : nullptr;
                    return panel ? panel->currentRemoteAndPath() : std::pair<QString, QString> {};
                };
                std::tie(defaults.srcRemote, defaults.srcPath) = place(0);
                std::tie(defaults.dstRemote, defaults.dstPath) = place(1);
            }
            runDetached(BatchWorkspaceDialog::showStored(QPointer<QWidget>(context), batchJobId, std::move(onSaved),
                                                         std::move(defaults)),
                        QStringLiteral("Batch workspace"));
        });
    // The job manager's Duplicate and Delete of a batch job (after its
    // confirmation); both rebuild the schedules.
    JobManagerHooks::duplicateBatchJob.install([](qint64 batchJobId) -> QCoro::Task<void> {
        co_await duplicateBatchJob(batchJobId);
    });
    JobManagerHooks::deleteBatchJob.install(
        [](qint64 batchJobId) -> QCoro::Task<void> { co_await deleteBatchJob(batchJobId); });
    // A batch job's Run in the job manager follows it in the execution monitor.
    JobManagerHooks::runBatchJob.install([](QWidget* context, qint64 batchJobId, std::function<void()> onCompleted) {
        runDetached(BatchExecutionMonitor::runStored(QPointer<QWidget>(context), batchJobId, std::move(onCompleted)),
                    QStringLiteral("Batch job run"));
    });
    JobManagerHooks::showBatchHistory.install([](QWidget* context, qint64 batchJobId) {
        runDetached(BatchJobHistoryDlg::showStored(QPointer<QWidget>(context), batchJobId),
                    QStringLiteral("Batch job history"));
    });
    // The job manager's dry run of a stored batch job (not waited for).
    JobManagerHooks::dryRunBatchJob.install([](QWidget* context, qint64 batchJobId) {
        runDetached([](QPointer<QWidget> context, qint64 id) -> QCoro::Task<> {
            const std::optional<BatchJob> job = co_await BatchJob::get(id);
            if (!job)
                co_return;
            co_await BatchDryRunDialog::show(context, *job);
        }(QPointer<QWidget>(context), batchJobId),
                    QStringLiteral("batch dry run"));
    });
    // The workspace's dry run of the batch as edited, or of one step.
    // The file panels of the batch workspace's Import and Export.
    BatchWorkspaceHooks::pickBatchImportFile.install([](QWidget* context) { return pickBatchImportFile(context); });
    BatchWorkspaceHooks::pickBatchExportPath.install(
        [](QWidget* context, QString suggestedName) { return pickBatchExportPath(context, std::move(suggestedName)); });
    BatchWorkspaceHooks::showBatchDryRun.install(
        [](QWidget* context, BatchJob job, std::optional<QSet<QString>> onlyStepIds) {
            runDetached(BatchDryRunDialog::show(QPointer<QWidget>(context), std::move(job), std::move(onlyStepIds)),
                        QStringLiteral("batch dry run"));
        });
    MainMenuHooks::showBatchWorkspace.install([](QWidget* context, MenuBatchDefaults defaults) {
        BatchWorkspaceDialog::show(context, std::nullopt, {},
                                   BatchWorkspaceDefaults { defaults.srcRemote, defaults.srcPath, defaults.dstRemote,
                                                            defaults.dstPath });
    });
    // The application's update check: the feed and a daily check in the main
    // window, the monthly check of the page and the Help menu's check.
    AppStartup::Hooks::setAutoUpdater.install([]() -> QCoro::Task<void> {
        AppUpdater& updater = AppUpdater::instance();
        updater.setFeed(QUrl(AppUpdater::feedBaseAddress + QString::fromLatin1(AppUpdater::kFeedDocument)),
                        std::chrono::hours(24));
        QObject::connect(&updater, &AppUpdater::updateFound, &updater, [](const AppRelease& release) {
            runDetached(AppUpdatePrompt::offerRelease(release), QStringLiteral("Update offer"));
        });
        co_return;
    });
    MainPageHooks::checkForUpdates.install([]() -> QCoro::Task<void> {
        return AppUpdatePrompt::runQuietCheck(QPointer<QWidget>(MainPage::current()));
    });
    MainMenuHooks::checkForUpdatesNow.install([](QWidget* context) {
        runDetached(AppUpdatePrompt::runUserCheck(QPointer<QWidget>(context)), QStringLiteral("Check for Updates"));
    });
    WindowVisibility::install(window, messenger);

    // NAS discovery (the main window only: it owns the discovery port), the
    // NAS dialog the main page offers, and the new-remote picker of the
    // explorer panels.
    AppStartup::Hooks::startNasDiscovery.install([] {
        if (Global::isMainWindow())
            runDetached(SynologyDiscoveryService::instance().startDiscovery(), QStringLiteral("NAS discovery"));
    });
    MainPageHooks::discoveredNasCount.install(
        [] { return static_cast<int>(SynologyDiscoveryService::instance().discoveredDevices().size()); });
    MainPageHooks::showSynologyNASDialog.install(
        [](QWidget* context) { return SynologyNASDetectionDialog::show(QPointer<QWidget>(context)); });
    MainPageHooks::offerNasRemote.install([](MainPage& page, const QVariantMap& result) {
        runDetached(
            [](QPointer<QWidget> page, QVariantMap result) -> QCoro::Task<void> {
                co_await SynologyNASDetectionDialog::openRemoteForm(page, std::move(result));
            }(QPointer<QWidget>(&page), result),
            QStringLiteral("NAS remote"));
    });
    ExplorerHooks::showNewRemoteDialog.install([](QWidget* context, int openInPanelIndex) {
        runDetached(
            [](QPointer<QWidget> context, int panel) -> QCoro::Task<void> {
                co_await NewRemoteDialog::show(context, panel);
            }(QPointer<QWidget>(context), openInPanelIndex),
            QStringLiteral("new remote"));
    });
    // The explorer's Mount actions open the mount editor for that panel.
    ExplorerHooks::showMountDialog.install([](QWidget* context, int panelIndex) { MountDialog::show(context, panelIndex); });
    // The tray's "new mount" opens an empty mount editor over the main page.
    MountTrayHooks::openNewMountDialog.install([](QPointer<QObject> context) {
        MountDialog::show(qobject_cast<QWidget*>(context.data()), -1);
    });

    // The remote manager's and the menu's ways to add a remote: the provider
    // picker, the NAS dialog and the remote form filled in for a NAS.
    RemoteManagerHooks::showNewRemoteDialog.install([](QPointer<QWidget> context) -> QCoro::Task<bool> {
        const std::optional<bool> added = co_await NewRemoteDialog::show(context);
        co_return added.value_or(false);
    });
    RemoteManagerHooks::discoveredNasCount.install([] { return MainPageHooks::discoveredNasCount(); });
    RemoteManagerHooks::showNasDialog.install(
        [](QPointer<QWidget> context) { return SynologyNASDetectionDialog::show(context); });
    RemoteManagerHooks::showNasRemoteForm.install(
        [](QPointer<QWidget> context, NewRemoteProviderItem provider, QVariantMap nasResult,
           std::function<void()> onAdded) -> QCoro::Task<bool> {
            QList<NewRemoteProviderItem> entries;
            entries.append(std::move(provider));
            const std::optional<bool> added = co_await SynologyNASDetectionDialog::openRemoteForm(
                context, std::move(nasResult), std::move(entries), std::nullopt, std::move(onAdded));
            co_return added.value_or(false);
        });
    MainMenuHooks::showNewRemoteDialog.install([](QWidget* context) {
        runDetached(
            [](QPointer<QWidget> context) -> QCoro::Task<void> { co_await NewRemoteDialog::show(context); }(
                QPointer<QWidget>(context)),
            QStringLiteral("new remote"));
    });
    MainMenuHooks::showRemoteManager.install([](QWidget* context) { RemoteManagerDialog::show(context); });

    // Batch runs report their usage events through the main page's.
    BatchJobRunner::Hooks::logUsageEvent.install([](const QString& event, const QVariantMap& parameters) {
        MainPageHooks::logUsageEvent(event, parameters);
    });
    WizardController::Hooks::logUsageEvent.install([](const QString& event, const QVariantMap& parameters) {
        MainPageHooks::logUsageEvent(event, parameters);
    });

    // A job held back by a rejected sign-in asks in the sign-in blocked
    // dialog; the remote manager reports its usage events through the main
    // page's.
    JobRunHooks::askSignIn.install([](QPointer<QObject> window, SignInGate gate) {
        return RemoteSignInBlockedDialog::show(QPointer<QWidget>(qobject_cast<QWidget*>(window.data())),
                                               gate.remote.value_or(QString()), gate.reason.value_or(QString()));
    });
    RemoteManagerHooks::logUsageEvent.install([](const QString& event, const QVariantMap& parameters) {
        MainPageHooks::logUsageEvent(event, parameters);
    });

    // The folder pickers: the local disks of the first explorer panel's local
    // disk tab, and the browse dialog behind the job dialog's and the remote
    // form's folder buttons.
    BrowseRemoteFolderDialog::localEntries.install([]() -> QList<RemoteItem> {
        auto* panel = dynamic_cast<ExplorerPanelView*>(MainPage::explorerPanel(0));
        if (!panel || panel->tabs().tabs().isEmpty() || !panel->tabs().tabs().first().isLocal())
            return {};
        return panel->tabs().tabs().first().rootItems;
    });
    JobDialogHooks::browseRemoteFolder.install([](QWidget* context, std::optional<QString> remote, QString path) {
        return pickJobFolder(context, std::move(remote), std::move(path));
    });
    RemoteAddDialog::Hooks::pickRemoteFolder.install([](QWidget* parent, std::optional<QString> remote, QString path) {
        return pickRemoteFormFolder(parent, std::move(remote), std::move(path));
    });
    // The photo library's sign-in, for the new-remote picker, the remote
    // form and the onboarding wizard.
    RemoteAddDialog::Hooks::showPhotoLibrarySignIn.install([](QWidget* parent) { return ICloudAuthWizard::show(parent); });
    installMountWiring();
    installPhotoLibraryWiring();
    installShellWiring();
    installUsageWiring();
    installNotifyWiring();
    installBotWiring();
    installWebServerWiring();
    installSettingsSyncWiring();
    installMobileLaunchWiring();
    installQuitWiring();

    // The application reset from the lock dialog: the main window resets,
    // a secondary window hands it over; the main window's window server runs
    // the resets that secondary windows confirm.
    AppLock::resetApp.install([] { return AppReset::instance().run(); });
    AppStartup::Hooks::installResetHandler.install([] {
        CommServer::instance().setResetRequestHandler([] { return AppReset::instance().handleRequest(); });
    });
    // The main page's keys (settings and close shortcuts) and its tray
    // actions: the page listens to the tray menu and opens remotes from it.
    MainPageHooks::registerKeyHandler.install([](MainPage& page) { MainPageKeyHandler::attach(page); });
    MainPageHooks::unregisterKeyHandler.install([](MainPage& page) { MainPageKeyHandler::detach(page); });
    MainPageHooks::registerTrayListener.install([](MainPage& page) { MainPageTrayActions::registerListener(page); });
    MainPageHooks::unregisterTrayListener.install([](MainPage& page) { MainPageTrayActions::unregisterListener(page); });
    TrayController::onMenuItemClick.install([](QString key) { return MainPageTrayActions::onTrayMenuItemClick(std::move(key)); });
    TrayController::openRemote.install([](QString name) { return MainPageTrayActions::openRemote(std::move(name)); });

    // The daemon's file count of each compared folder feeds the compare's
    // expected-file counter.
    API::addCompareFileCount.install([](QPointer<QObject>, qint64 count) {
        CompareRetrievingNotifier::instance().addFileCount(count);
    });
}

} // namespace cirrodesk
