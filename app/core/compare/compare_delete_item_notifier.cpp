/*
 * Follows rclone deletion jobs until they end and publishes what became of each row.
 * addTransferItem() raises isLoading, starts the job and queues its id in _pending; a shared timer
 * then runs tick(), which asks for the status of the queued jobs and passes finished ones to
 * report(). Outcomes collect in the observable state until takeCompleted() or clearRow() removes
 * them. When nothing is pending, stopPolling() drops the timer and lowers isLoading. The
 * coroutines hold a QPointer to the notifier and test it after an await, since it may be destroyed
 * while they are suspended.
 */
#include "compare/compare_delete_item_notifier.h"

#include "base/app_scoped.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "file_ops/file_operation.h"
#include "rc/job_status.h"
#include "rc/api_job_status.h"
#include "rc/file_item.h"

#include <QTimer>

#include <utility>

namespace cirrodesk {

namespace {
// Lives as long as the application object (see base/app_scoped.h).
AppScoped<CompareDeleteItemNotifier> g_processCompareDeleteRunner;
} // namespace

namespace {

CompareDeleteItemNotifier* g_installedDeleteRunner = nullptr;

} // namespace

CompareDeleteItemNotifier& CompareDeleteItemNotifier::instance()
{
    if (g_installedDeleteRunner)
        return *g_installedDeleteRunner;
    return g_processCompareDeleteRunner.get([] { return new CompareDeleteItemNotifier(); });
}

// Stores the pointer without taking ownership; nullptr makes instance() fall back to the
// application-scoped notifier.
void CompareDeleteItemNotifier::setInstance(CompareDeleteItemNotifier* runner)
{
    g_installedDeleteRunner = runner;
}

CompareDeleteItemNotifier::CompareDeleteItemNotifier(QObject* parent)
    : QObject(parent)
{
}

CompareDeleteItemNotifier::~CompareDeleteItemNotifier()
{
    // Without this, instance() would hand out a dangling reference. The comparison keeps another
    // notifier's installation intact.
    if (g_installedDeleteRunner == this)
        g_installedDeleteRunner = nullptr;
}

QCoro::Task<void> CompareDeleteItemNotifier::addTransferItem(QPointer<QObject> context, QList<FileItem> fileItems,
                                                       quint64 rowId, bool isLeftSide)
{
    QPointer<CompareDeleteItemNotifier> self(this);
    CompareDeleteItemState next = _state.value();
    next.isLoading = true;
    _state.set(std::move(next));
    qint64 jobId = -1;
    QString error;
    try {
        jobId = co_await FileOperation::deleteFileItems(FileOperation::Context(context), std::move(fileItems));
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
        jobId = -1;
    }
    if (!self)
        co_return;
    // A positive id is a job to follow, 0 means the work is already done, and -1, also set when
    // the call throws, means nothing was started.
    if (jobId > 0) {
        _pending.append({ jobId, rowId, isLeftSide });
        startPolling();
        co_return;
    }
    if (jobId == 0) {
        // rclone answered the request itself, successfully.
        report({ { rowId, isLeftSide, true, QString() } });
    } else {
        // Refused: the API call log and its dialog already told the user.
        appLogWarning(QStringLiteral("Compare delete: rclone did not start the deletion")
                      + (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
        report({ { rowId, isLeftSide, false, error.isEmpty() ? QStringLiteral("rclone refused the deletion") : error } });
    }
    // Nothing left to follow: the in-progress state ends here.
    if (_pending.isEmpty())
        stopPolling();
}

void CompareDeleteItemNotifier::startPolling()
{
    if (_timer)
        return;
    _timer = new QTimer(this);
    _timer->setInterval(pollInterval);
    // With this as context, the connection ends with the notifier; the QPointer covers a tick that
    // is still suspended at that moment.
    connect(_timer, &QTimer::timeout, this,
            [this] { runDetached(tick(QPointer<CompareDeleteItemNotifier>(this)), QStringLiteral("compare delete poll")); });
    _timer->start();
}

void CompareDeleteItemNotifier::stopPolling()
{
    if (_timer) {
        _timer->stop();
        // Deletion is deferred because tick() can get here from within the timer's own timeout
        // signal.
        _timer->deleteLater();
        _timer = nullptr;
    }
    if (_state.value().isLoading) {
        CompareDeleteItemState next = _state.value();
        next.isLoading = false;
        _state.set(std::move(next));
    }
}

void CompareDeleteItemNotifier::clearRow(quint64 rowId)
{
    CompareDeleteItemState next = _state.value();
    next.completed.removeIf([rowId](const CompareDeleteOutcome& outcome) { return outcome.rowId == rowId; });
    _state.set(std::move(next));
}

QList<CompareDeleteOutcome> CompareDeleteItemNotifier::takeCompleted()
{
    CompareDeleteItemState next = _state.value();
    // Empties the copy, so the stored list changes only through the set() below, which is skipped
    // when there was nothing to take.
    QList<CompareDeleteOutcome> outcomes = std::exchange(next.completed, {});
    if (!outcomes.isEmpty())
        _state.set(std::move(next));
    return outcomes;
}

void CompareDeleteItemNotifier::report(QList<CompareDeleteOutcome> outcomes)
{
    if (outcomes.isEmpty())
        return;
    CompareDeleteItemState next = _state.value();
    next.completed += outcomes;
    _state.set(std::move(next));
}

QCoro::Task<void> CompareDeleteItemNotifier::tick(QPointer<CompareDeleteItemNotifier> self)
{
    // One tick at a time: a slow status read must not report a row twice.
    if (!self || self->_ticking)
        co_return;
    if (self->_pending.isEmpty()) {
        self->stopPolling();
        co_return;
    }
    self->_ticking = true;
    // Iterates a copy because addTransferItem() can append to _pending while a status read is
    // suspended; such a job waits for the next tick.
    const QList<DeleteItemsInfo> snapshot = self->_pending;
    QList<CompareDeleteOutcome> outcomes;
    for (const DeleteItemsInfo& entry : snapshot) {
        const JobStatus status = co_await API::getJobStatus(entry.jobId);
        if (!self)
            co_return;
        // A daemon that cannot be reached answers "not finished": asked again.
        if (!status.finished.value_or(false))
            continue;
        // Both must hold: a finished job with no success flag, or with success set but an error
        // text, counts as failed.
        const bool success = status.success.value_or(false) && status.error.value_or(QString()).isEmpty();
        outcomes.append({ entry.rowId, entry.isLeftSide, success,
                          success ? QString() : status.error.value_or(QStringLiteral("the deletion failed")) });
        // Removes by job id, not by index, since the live list may have changed since the
        // snapshot.
        self->_pending.removeIf([&entry](const DeleteItemsInfo& p) { return p.jobId == entry.jobId; });
    }
    self->_ticking = false;
    // The whole round is published in one state change, before stopPolling() can lower isLoading.
    self->report(std::move(outcomes));
    if (self->_pending.isEmpty())
        self->stopPolling();
}

} // namespace cirrodesk
