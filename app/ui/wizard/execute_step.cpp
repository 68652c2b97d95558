/*
 * Carries out the task chosen in the wizard and shows its progress, success or error. The
 * constructor queues one run, which hands a backup or sync to runJob and a mount to runMount, and
 * has a crypt remote created by the service. These report through the controller's execution
 * phase, whose change signal makes redraw rebuild the view. Stored rows are remembered both in the
 * step and in the controller, so a retry can reuse them even when a store answered only after its
 * time limit. The step may vanish during any wait, so the guarded pointer is tested after a wait
 * before the step or its controller is used again.
 */
#include "ui/wizard/execute_step.h"

#include "base/detached_task.h"
#include "ui/components/app_icons.h"
#include "ui/mounts/stuck_fork_window.h"
#include "ui/wizard/wizard_banners.h"
#include "ui/wizard/wizard_scaffold.h"
#include "ui/wizard/wizard_theme.h"

#include "base/dprint.h"
#include "connections/compat_dns.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/mount_point_messages.h"
#include "rc/api_mount.h"
#include "remotes/config_question.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_mount_host.h"
#include "wizard/wizard_operation_service.h"
#include "base/signal_wait.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <exception>
#include <memory>

namespace cirrodesk {

namespace {

// One stage's answer, filled in whenever the stage ends, even after its
// time limit passed; `arrived` fires then.
template <typename T>
struct ExecuteStageResult {
    // Once done is true, either value or error is set. While it is false, neither may be read as
    // an answer.
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The timer serves as a ready-made object with a signal to wait for. It measures no time limit
    // itself.
    std::unique_ptr<QTimer> arrived = std::make_unique<QTimer>();
};

// Runs the task to its end and files the outcome. Callers do not await it, and it shares ownership
// of the result, so the result stays valid after a caller has given up waiting.
template <typename T>
QCoro::Task<void> executeStageFill(std::shared_ptr<ExecuteStageResult<T>> result, QCoro::Task<T> task,
                                   std::function<void(const T&)> late)
{
    try {
        result->value = co_await std::move(task);
    } catch (...) {
        result->error = std::current_exception();
    }
    // Set for success and failure alike, and before the timer starts, so whoever the signal wakes
    // finds the outcome complete.
    result->done = true;
    // An answer within the limit is passed on here too, before the waiter wakes. The callers then
    // set the same fields again to the same row, which does no harm. A failure is never passed on.
    if (late && result->value)
        late(*result->value);
    result->arrived->setSingleShot(true);
    // With a zero interval the signal comes from the event loop and not from inside this call, so
    // no waiter is resumed in the middle of this function.
    result->arrived->start(0);
}

// Awaits the stage for at most limit. Past the limit the stage goes on: late
// is called with its answer when it arrives (what a store stage keeps).
template <typename T>
QCoro::Task<T> executeStageWithin(QCoro::Task<T> task, std::chrono::milliseconds limit, const QString& timeoutText,
                                  std::shared_ptr<std::function<void(const T&)>> late = {})
{
    auto result = std::make_shared<ExecuteStageResult<T>>();
    // The callback is looked up through the shared holder at the time of the call, so emptying the
    // holder later switches it off.
    auto lateCall = [late](const T& value) {
        if (late && *late)
            (*late)(value);
    };
    // The task starts running here and may finish before this call returns. The test of done below
    // then skips the wait altogether.
    executeStageFill<T>(result, std::move(task), lateCall);
    if (!result->done)
        co_await signalWithin(result->arrived.get(), &QTimer::timeout, limit);
    // The done flag decides, not how the wait ended. The exception ends only the waiting; the
    // stage itself is not stopped.
    if (!result->done)
        throw WizardOperationError(timeoutText);
    // In time: nothing to keep late.
    if (late)
        *late = nullptr;
    // A failure within the limit reaches the caller as if it had awaited the task directly. One
    // that comes after the limit stays in the result and is not thrown.
    if (result->error)
        std::rethrow_exception(result->error);
    co_return std::move(*result->value);
}

// No task, or one without a text of its own, gets the general label. The same text is the heading
// and the fallback for an empty status line.
QString executeTaskLabel(const AppLocalizations& l, const std::optional<WizardTask>& task)
{
    if (!task)
        return l.wizardExecute();
    switch (*task) {
    case WizardTask::mount:
        return l.wizardMounting();
    case WizardTask::crypt:
        return l.wizardCreatingCrypt();
    case WizardTask::backup:
        return l.wizardRunningBackup();
    case WizardTask::sync:
        return l.wizardRunningSync();
    default:
        return l.wizardExecute();
    }
}

} // namespace

ExecuteStep::ExecuteStep(WizardController& controller, std::chrono::milliseconds stageTimeLimit, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _limit(stageTimeLimit)
{
    setObjectName(QStringLiteral("wizardExecuteStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    const std::optional<WizardTask> task = controller.state().task;
    _column = wizardScrollingColumn(this, QStringLiteral("wizardExecuteContent"));
    QWidget* content = _column->parentWidget();
    auto* heading = new QHBoxLayout;
    QColor iconColour = theme.accent;
    AppIcon icon = AppIcon::gear;
    if (task == WizardTask::mount)
        icon = AppIcon::driveAdd;
    else if (task == WizardTask::crypt) {
        icon = AppIcon::eyeOff;
        iconColour = QColor::fromRgba(0xFF9A73E8);
    } else if (task == WizardTask::backup)
        icon = AppIcon::save;
    else if (task == WizardTask::sync) {
        icon = AppIcon::sync;
        iconColour = QColor::fromRgba(0xFF539BF5);
    }
    auto* iconLabel = new QLabel(content);
    iconLabel->setPixmap(appIcon(icon, iconColour, 22).pixmap(22, 22));
    heading->addWidget(iconLabel);
    heading->addWidget(wizardTextLabel(executeTaskLabel(l, task), WizardTheme::mono(18, 700), theme.text, content), 1);
    _column->addLayout(heading);
    _column->addStretch(1);
    // run never draws anything itself: it sets the phase in the controller, and this connection
    // brings the view up to date.
    connect(&_controller, &WizardController::changed, this, &ExecuteStep::redraw);
    redraw();

    // Starting from the event loop lets the constructor finish first. A step that opens when the
    // phase is already success only shows that, so the finished task is not carried out a second
    // time.
    QTimer::singleShot(0, this, [self = QPointer<ExecuteStep>(this)] {
        if (!self || self->_started || self->_controller.state().execPhase == WizardExecPhase::success)
            return;
        self->_started = true;
        runDetached(run(self), QStringLiteral("Wizard run"));
    });
}

void ExecuteStep::retry()
{
    // A second run at the same time could store a second row, so a retry during a run is ignored.
    // Otherwise run starts again and picks up the job or mount row the step already holds.
    if (_running)
        return;
    runDetached(run(QPointer<ExecuteStep>(this)), QStringLiteral("Wizard run"));
}

void ExecuteStep::redraw()
{
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(this);
    const WizardState& state = _controller.state();
    // The Retry button lies inside this view, and its click leads back here through run and the
    // controller's signal. The view is therefore hidden now and deleted later, once the click has
    // been handled.
    if (_phaseView) {
        _phaseView->hide();
        _phaseView->deleteLater();
    }
    QWidget* content = _column->parentWidget();
    _phaseView = new QWidget(content);
    _phaseView->setObjectName(QStringLiteral("wizardExecutePhase"));
    auto* box = new QVBoxLayout(_phaseView);
    box->setContentsMargins(0, 8, 0, 0);
    const QString status = state.statusLine.isEmpty() ? executeTaskLabel(l, state.task) : state.statusLine;
    switch (state.execPhase) {
    // The run begins shortly after the step is built, so the idle phase already looks like a
    // running one.
    case WizardExecPhase::idle:
    case WizardExecPhase::running: {
        auto* text = wizardTextLabel(status, WizardTheme::mono(13), theme.textMuted, _phaseView);
        text->setObjectName(QStringLiteral("wizardExecuteStatus"));
        box->addWidget(text);
        auto* bar = new QProgressBar(_phaseView);
        // An empty range turns the bar into a moving busy display without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; } "
                                          "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                               .arg(WizardTheme::css(theme.border), WizardTheme::css(theme.accent)));
        box->addWidget(bar);
        break;
    }
    case WizardExecPhase::success: {
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(_phaseView);
        icon->setPixmap(appIcon(AppIcon::checkCircle, theme.success, 18).pixmap(18, 18));
        row->addWidget(icon);
        auto* text = wizardTextLabel(status, WizardTheme::mono(13), theme.success, _phaseView);
        text->setObjectName(QStringLiteral("wizardExecuteStatus"));
        row->addWidget(text, 1);
        box->addLayout(row);
        break;
    }
    case WizardExecPhase::error: {
        auto* banner = new WizardErrorBanner(state.errorMessage.value_or(l.wizardExecuteError()), false, std::nullopt,
                                             std::nullopt, QString(), QString(), _phaseView);
        banner->setObjectName(QStringLiteral("wizardExecuteError"));
        box->addWidget(banner);
        auto* retryButton = new QPushButton(appIcon(AppIcon::restart, theme.accent, 16), l.wizardRetry(), _phaseView);
        retryButton->setObjectName(QStringLiteral("wizardExecuteRetry"));
        retryButton->setCursor(Qt::PointingHandCursor);
        retryButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; "
                                                  "border-radius: 6px; padding: 6px 14px; }")
                                       .arg(WizardTheme::css(theme.accent), WizardTheme::css(theme.border)));
        connect(retryButton, &QPushButton::clicked, this, &ExecuteStep::retry);
        box->addWidget(retryButton, 0, Qt::AlignLeft);
        break;
    }
    }
    // Index 0 is the heading, so the view goes directly below it and pushes the stretch down.
    _column->insertWidget(1, _phaseView);
}

// Stores the job row unless the step already has one, announces it to the controller and starts
// it. The result tells whether the start succeeded; storing failures and timeouts arrive as
// exceptions that run turns into the error phase.
QCoro::Task<bool> ExecuteStep::runJob(QPointer<ExecuteStep> self)
{
    WizardOperationService& service = WizardOperationService::instance();
    WizardController& controller = self->_controller;
    // A copy, so the stored job and the remotes noted below agree even if the controller's state
    // changes during a wait.
    const WizardState state = controller.state();
    const JobType type = state.task == WizardTask::sync ? JobType::sync : JobType::copy;
    if (!self->_job) {
        // A row in the controller but none in the step comes from an earlier instance of this
        // step. It is deleted before a new one is stored, so that trying again does not pile up
        // jobs. A failed deletion is only logged.
        if (controller.persistedJob) {
            const Job earlier = *controller.persistedJob;
            controller.persistedJob.reset();
            try {
                co_await service.discardJob(earlier);
            } catch (const std::exception& error) {
                appLogWarning(QStringLiteral("wizard: could not delete the earlier job row: ")
                              + QString::fromUtf8(error.what()));
            }
        }
        // A store that answers after the limit is kept for the retry.
        QPointer<WizardController> owner(&controller);
        // The two pointers are tested separately: if the step is gone but the controller remains,
        // the row is still recorded there, and the next step can delete it.
        auto late = std::make_shared<std::function<void(const Job&)>>([owner, self](const Job& job) {
            if (owner)
                owner->persistedJob = job;
            if (self)
                self->_job = job;
        });
        const Job job = co_await executeStageWithin<Job>(service.persistJob(state, type), self->_limit,
                                                          textsOf(self).wizardExecuteError(), late);
        if (!self)
            co_return false;
        // Recorded before the start, so a job that fails to start is found again by a retry.
        controller.persistedJob = job;
        self->_job = job;
    }
    if (self->_job->id.hasValue() && self->_job->title.hasValue())
        controller.setCreatedJob(*self->_job->id, *self->_job->title);
    controller.addPersistedRemotes({ state.srcRemote, state.dstRemote });
    co_return co_await service.startJob(*self->_job, QPointer<QObject>(self.data()));
}

// Checks and prepares the mount point, stores or reuses the mount row, then starts the mount. With
// stopped set, the step is gone or the error is already shown, and run must do nothing more. A
// false result without stopped leaves it to run to find the reason.
QCoro::Task<bool> ExecuteStep::runMount(QPointer<ExecuteStep> self, bool& stopped)
{
    WizardOperationService& service = WizardOperationService::instance();
    WizardController& controller = self->_controller;
    const AppLocalizations& l = textsOf(self);
    const QString timeoutText = l.wizardExecuteError();
    const bool hostIsWindows = wizardMountHostIsWindows();
    // Trimming changes only this copy: a typed "/mnt/data " with a trailing space is checked,
    // prepared and stored as "/mnt/data". The controller's text is brought in line further down.
    WizardState state = controller.state();
    // The mount point that was checked is the one stored and mounted.
    state.mountPoint = state.mountPoint.trimmed();

    const std::optional<MountPointProblemRecord> problem
        = co_await executeStageWithin<std::optional<MountPointProblemRecord>>(service.checkMountPoint(state), self->_limit,
                                                                               timeoutText);
    if (!self) {
        stopped = true;
        co_return false;
    }
    // A refused mount point ends the run here, before anything is prepared or stored for it.
    if (problem) {
        controller.setExec(WizardExecPhase::error, std::nullopt, mountPointIssueMessage(l, *problem, hostIsWindows));
        stopped = true;
        co_return false;
    }
    const std::optional<QString> prepareError
        = co_await executeStageWithin<std::optional<QString>>(service.prepareMountPoint(state), self->_limit, timeoutText);
    if (!self) {
        stopped = true;
        co_return false;
    }
    if (prepareError) {
        controller.setExec(WizardExecPhase::error, std::nullopt, l.mountPointCreateFailed(state.mountPoint, *prepareError));
        stopped = true;
        co_return false;
    }
    const WizardMountSettings settings = WizardMountSettings::of(controller.state());
    // A row from an earlier step is reused only if the settings are still the ones it was stored
    // with. After a change in the wizard a new row is needed.
    if (!self->_mount && controller.persistedMount && controller.persistedMountSettings == settings)
        self->_mount = controller.persistedMount;
    // Has to be read before persistMount fills the field, because it decides whether a failed
    // mount may delete the row again. A reused row is kept.
    const bool createsRow = !self->_mount;
    // Also read before the next call, which adds the remote; afterwards the answer would be yes in
    // every case and the rollback below would never remove it.
    const bool remoteWasPersisted = controller.state().persistedRemotes.contains(state.mountRemote);
    controller.addPersistedRemotes({ state.mountRemote });
    if (!self->_mount) {
        // A row stored after the limit is kept, so that Retry reuses it.
        QPointer<WizardController> owner(&controller);
        auto late = std::make_shared<std::function<void(const Mount&)>>([owner, self, settings](const Mount& mount) {
            if (owner) {
                owner->persistedMount = mount;
                owner->persistedMountSettings = settings;
            }
            if (self)
                self->_mount = mount;
        });
        // A row that cannot be stored throws: the run stops with its error.
        const Mount mount = co_await executeStageWithin<Mount>(service.persistMount(state), self->_limit, timeoutText, late);
        if (!self) {
            stopped = true;
            co_return false;
        }
        self->_mount = mount;
    }
    const QString storedPoint = self->_mount->mountPoint.hasValue() ? *self->_mount->mountPoint : QString();
    // The stored row may hold another mount point than the one typed, such as the trimmed one. The
    // controller takes it over, unless it is empty.
    if (!storedPoint.isEmpty() && storedPoint != controller.state().mountPoint) {
        WizardMountChange change;
        change.mountPoint = storedPoint;
        controller.setMount(change);
    }
    controller.persistedMount = self->_mount;
    // The settings are taken again because setMount may just have changed the state that the next
    // attempt is compared with.
    controller.persistedMountSettings = WizardMountSettings::of(controller.state());

    // This value remains if the mount gives no answer within 60000 milliseconds, that is one
    // minute. Unlike the other stages, the timeout does not throw here, and the row is kept
    // because the mount may still come up.
    MountOutcome outcome = MountOutcome::unknown;
    {
        auto result = std::make_shared<ExecuteStageResult<MountOutcome>>();
        executeStageFill<MountOutcome>(result, service.startMount(*self->_mount, self.data(), self.data()), {});
        if (!result->done)
            co_await signalWithin(result->arrived.get(), &QTimer::timeout, std::chrono::milliseconds(60000));
        if (result->done && result->error)
            std::rethrow_exception(result->error);
        if (result->done && result->value)
            outcome = *result->value;
    }
    if (!self) {
        stopped = true;
        co_return false;
    }
    // Undoes the storing only for a definite failure of a row made in this attempt. The fields are
    // cleared before the wait for the deletion, so nothing refers to a row that is about to go.
    // The remote is unmarked only if this attempt marked it.
    if (outcome == MountOutcome::failed && createsRow) {
        const Mount failed = *self->_mount;
        self->_mount.reset();
        controller.persistedMount.reset();
        controller.persistedMountSettings.reset();
        if (!remoteWasPersisted)
            controller.removePersistedRemote(state.mountRemote);
        try {
            co_await service.discardMount(failed);
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("wizard: could not delete the failed mount row: ") + QString::fromUtf8(error.what()));
        }
    }
    co_return outcome == MountOutcome::mounted;
}

QCoro::Task<void> ExecuteStep::run(QPointer<ExecuteStep> self)
{
    if (!self)
        co_return;
    WizardController& controller = self->_controller;
    const std::optional<WizardTask> task = controller.state().task;
    // Comparing and browsing have nothing to carry out, so the phase stays untouched and the step
    // does not count as running.
    if (!task || task == WizardTask::compare || task == WizardTask::browse)
        co_return;
    self->_running = true;
    const AppLocalizations& l = textsOf(self);
    controller.setExec(WizardExecPhase::running, executeTaskLabel(l, task));
    bool succeeded = false;
    try {
        if (task == WizardTask::backup || task == WizardTask::sync) {
            succeeded = co_await runJob(self);
        } else if (task == WizardTask::crypt) {
            // The source remote is needed after the wait, so it is read from a copy taken
            // beforehand.
            const WizardState state = controller.state();
            succeeded = co_await WizardOperationService::instance().createCryptRemote(state);
            if (succeeded && self)
                controller.addPersistedRemotes({ state.cryptSourceRemote });
        } else if (task == WizardTask::mount) {
            bool stopped = false;
            succeeded = co_await runMount(self, stopped);
            if (stopped) {
                if (self)
                    self->_running = false;
                co_return;
            }
        }
    } catch (const std::exception& error) {
        if (self) {
            // Cleared before the phase changes, since the error view offers Retry and retry does
            // nothing while the flag is set.
            self->_running = false;
            controller.setExec(WizardExecPhase::error, std::nullopt, QString::fromUtf8(error.what()));
        }
        co_return;
    }
    if (!self)
        co_return;
    if (succeeded) {
        self->_running = false;
        // A finished row must not stay remembered: a later step would delete the job as a leftover
        // or reuse the mount. The success phase is set before goNext, so coming back to this step
        // does not start the task again.
        controller.persistedJob.reset();
        controller.persistedMount.reset();
        controller.persistedMountSettings.reset();
        controller.setExec(WizardExecPhase::success);
        controller.markCompletedSuccessfully();
        controller.goNext();
        co_return;
    }
    if (task == WizardTask::mount) {
        // Only a failed mount asks for this window. If it was shown, its title becomes the error
        // text and the search for a reason below is left out.
        const bool shown = co_await showStuckForkWindowIfAny(QPointer<QWidget>(self.data()));
        if (!self)
            co_return;
        if (shown) {
            self->_running = false;
            controller.setExec(WizardExecPhase::error, std::nullopt, l.stuckForkTitle());
            co_return;
        }
    }
    QString message = l.wizardExecuteError();
    if (task == WizardTask::mount) {
        // A missing reason and one made only of spaces both end up empty, which keeps the general
        // message. A failed job start has no reason to look up here and keeps it as well.
        const QString reason = API::lastMountError.value_or(QString()).trimmed();
        if (!reason.isEmpty())
            message = withCompatDnsLocalHint(reason, l.wizardMountFailedDetail(reason));
    } else if (task == WizardTask::crypt) {
        const QString reason = WizardOperationService::instance().lastCreateError().value_or(QString()).trimmed();
        if (!reason.isEmpty())
            message = localizedCreateRemoteError(l, reason);
    }
    self->_running = false;
    controller.setExec(WizardExecPhase::error, std::nullopt, message);
}

} // namespace cirrodesk
