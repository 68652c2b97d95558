/*
 * Groups queued copies into rclone jobs, follows those jobs and publishes the progress and outcome
 * of every row. A row moves from _queue into a batch, which becomes one job recorded in _running
 * with the slots it takes; a detached follower polls the job, applyResults marks its rows, and
 * endJob frees the slots and runs the queue again. How many slots there are comes from the
 * daemon's transfer limit, read before the first batch and again after a clear. Byte counts arrive
 * separately through CoreStatsNotifier. Coroutines hold a QPointer to the object and test it after
 * suspending, because it may be destroyed meanwhile.
 */
#include "compare/transfer_items_notifier.h"

#include "base/app_scoped.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "file_ops/file_operation.h"
#include "file_ops/transfer_selection.h"
#include "jobs/core_stats_notifier.h"
#include "rc/job_status.h"
#include "jobs/job_status_notifier.h"
#include "rc/stats_item.h"
#include "rc/transferred_item.h"
#include "rc/api_job_options.h"
#include "rc/api_job_status.h"
#include "rc/api_paths.h"
#include "rc/api_transport.h"
#include "rc/file_item.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

namespace {
// Lives as long as the application object (see base/app_scoped.h).
AppScoped<TransferItemsNotifier> g_processCompareCopyQueue;
} // namespace

namespace {

// Takes precedence over the process-wide queue while set; the pointer is not owned.
TransferItemsNotifier* g_installedCopyQueue = nullptr;

// Gives the size of one file, or none when the call fails, nothing is found, the entry is a folder
// or the size is no integer. The caller cannot tell these cases apart.
QCoro::Task<std::optional<qint64>> ccqStatFileSize(QString remote, QString folder, QString name)
{
    const QString trimmed = removeLeadingSlash(folder);
    // An empty folder must not add a separator: "/docs" and "a.txt" give "docs/a.txt", while the
    // top folder gives "a.txt".
    const auto [fs, path] = getFsPath(remote, trimmed.isEmpty() ? name : trimmed + QLatin1Char('/') + name);
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = API::prepareFs(fs).toStdString();
    body["remote"] = path.toStdString();
    const RcReply reply = co_await API::call(QStringLiteral("operations/stat"), std::move(body));
    if (!reply.isOk() || !reply.answer.is_object())
        co_return std::nullopt;
    // rclone answers a missing file with a null item and no error, so a successful reply still has
    // to be checked.
    const auto item = reply.answer.find("item");
    if (item == reply.answer.end() || !item->is_object())
        co_return std::nullopt;
    if (item->value("IsDir", false))
        co_return std::nullopt;
    const auto size = item->find("Size");
    if (size == item->end() || !size->is_number_integer())
        co_return std::nullopt;
    co_return size->get<qint64>();
}

} // namespace

Hook<QCoro::Task<std::optional<qint64>>()> TransferItemsNotifier::readDaemonTransfers {
    "TransferItemsNotifier::readDaemonTransfers", realDefault, [] { return API::fetchDaemonTransfers(); }
};

Hook<QCoro::Task<std::optional<qint64>>(QString, QString, QString)> TransferItemsNotifier::destinationFileSize {
    "TransferItemsNotifier::destinationFileSize", realDefault,
    [](QString remote, QString folder, QString name) {
        return ccqStatFileSize(std::move(remote), std::move(folder), std::move(name));
    }
};

// ---- instance ------------------------------------------------------------------------

TransferItemsNotifier& TransferItemsNotifier::instance()
{
    if (g_installedCopyQueue)
        return *g_installedCopyQueue;
    return g_processCompareCopyQueue.get([] { return new TransferItemsNotifier(); });
}

// Passing null brings instance() back to the process-wide queue. The installed object stays the
// caller's to delete.
void TransferItemsNotifier::setInstance(TransferItemsNotifier* queue)
{
    g_installedCopyQueue = queue;
}

TransferItemsNotifier::TransferItemsNotifier(QObject* parent)
    : QObject(parent)
{
    _speedCalculator.start(SpeedCalculator::now());
}

// Withdraws itself as the installed queue, or instance() would go on returning a destroyed object.
TransferItemsNotifier::~TransferItemsNotifier()
{
    stopStatsListener();
    if (g_installedCopyQueue == this)
        g_installedCopyQueue = nullptr;
}

// ---- adding, clearing ----------------------------------------------------------------------

QCoro::Task<void> TransferItemsNotifier::addTransferItem(QPointer<QObject> context, TransferItem transferItem)
{
    // The latest caller's context serves for the jobs started from now on, including those of rows
    // queued earlier.
    _context = context;
    _contextGiven = true;
    startStatsListener();
    // The row enters the published list before the queue, because startBatch looks it up there by
    // item to write its job id.
    TransferItemsInfo next = _state.value();
    next.transferItems.append(transferItem);
    next.totalCount += 1;
    next.totalSize += transferItem.size;
    _state.set(std::move(next));
    // Moves the row away, so it has to follow the lines that copy it and read its size.
    _queue.push_back(std::move(transferItem));
    // Returns when this pass over the queue is over, not when the copy is done: jobs are followed
    // by detached tasks.
    co_await processQueue(QPointer<TransferItemsNotifier>(this));
}

// Forgets the rows without stopping their jobs. A follower that no longer finds its job in
// _running ends by itself, and rclone carries on.
void TransferItemsNotifier::clearTransferItems()
{
    _state.set(TransferItemsInfo {});
    _queue.clear();
    _running.clear();
    _cancelledJobIds.clear();
    _concurrencyLimit.reset();
    _limitReading = false;
    // A limit read still under way carries the old number, so its late answer is ignored, and
    // coroutines waiting for it give up when they wake.
    ++_limitGeneration;
    _mostJobsAtOnce = 0;
    _speedCalculator.start(SpeedCalculator::now());
}

// ---- the daemon's limit ------------------------------------------------------------------------

void TransferItemsNotifier::setLimit(quint64 generation, std::optional<qint64> transfers)
{
    // Both the timer and the read end here. The first to arrive sets the limit, and the other
    // finds it set and does nothing.
    if (generation != _limitGeneration || _concurrencyLimit)
        return;
    const int limit = limitFor(transfers);
    _concurrencyLimit = limit;
    _limitReading = false;
    JobStatusNotifier::instance().matchConcurrentJobs(limit);
    appLogInfo(QStringLiteral("Compare copy: up to ") + QString::number(limit)
               + QStringLiteral(" files at once (daemon --transfers: ")
               + (transfers ? QString::number(*transfers) : QStringLiteral("unknown")) + QLatin1Char(')'));
    // Sent after the limit is stored, since the coroutines it wakes test _concurrencyLimit again.
    emit limitReady();
}

// Races the daemon's answer against a timer. The timer is bound to the object, so it does not fire
// once the object is destroyed.
QCoro::Task<void> TransferItemsNotifier::readLimit(QPointer<TransferItemsNotifier> self, quint64 generation)
{
    // The read counts for nothing once the time is up.
    QTimer::singleShot(limitReadLimit, self.data(), [self, generation] {
        if (self)
            self->setLimit(generation, std::nullopt);
    });
    // Stays empty when the read throws, and setLimit then chooses the limit for an unknown figure.
    std::optional<qint64> transfers;
    try {
        transfers = co_await readDaemonTransfers();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Compare copy: the daemon's transfer limit could not be read: ")
                      + QString::fromUtf8(error.what()));
    }
    if (self)
        self->setLimit(generation, transfers);
}

// Gives the limit, or none when the object is gone or the list was cleared during the wait; the
// caller must then start nothing.
QCoro::Task<std::optional<int>> TransferItemsNotifier::waitForLimit(QPointer<TransferItemsNotifier> self)
{
    if (!self)
        co_return std::nullopt;
    const quint64 generation = self->_limitGeneration;
    // The flag lets the first waiter start the read and the others share its result.
    if (!self->_concurrencyLimit && !self->_limitReading) {
        self->_limitReading = true;
        runDetached(readLimit(self, generation), QStringLiteral("compare copy limit"));
    }
    // The limit is tested before each wait: the read may already have finished, and its signal
    // would not come again.
    while (self && !self->_concurrencyLimit && generation == self->_limitGeneration)
        co_await qCoro(self.data(), &TransferItemsNotifier::limitReady);
    if (!self || generation != self->_limitGeneration)
        co_return std::nullopt;
    co_return self->_concurrencyLimit;
}

// ---- processing --------------------------------------------------------------------------------

int TransferItemsNotifier::usedSlots() const
{
    // Adds up slots, not rows, since a batch may hold more rows than the limit gives it slots.
    int used = 0;
    for (const RunningBatch& batch : _running)
        used += batch.slotCount;
    return used;
}

// Picks the rows for the next job without removing them. The first queued row sets the pattern,
// and later ones join when operation, source remote, source folder and destination agree, because
// a job is started with one destination for all its rows. With rows 1 and 3 from one folder and
// row 2 from another, the batch is 1 and 3, and 2 keeps its place.
QList<TransferItem> TransferItemsNotifier::nextBatch(int maxRows) const
{
    QList<TransferItem> batch;
    if (_queue.empty())
        return batch;
    const TransferItem& first = _queue.front();
    batch.append(first);
    if (isSoloRow(first))
        return batch;
    const FileItem& source = first.item->source();
    const FileItem& destination = first.item->destination();
    const QString parent = transferParentPath(source);
    for (auto it = std::next(_queue.begin()); it != _queue.end() && batch.size() < maxRows; ++it) {
        if (isSoloRow(*it) || it->operationType != first.operationType)
            continue;
        const FileItem& s = it->item->source();
        const FileItem& d = it->item->destination();
        if (s.remote == source.remote && transferParentPath(s) == parent && d.remote == destination.remote
            && d.path == destination.path)
            batch.append(*it);
    }
    return batch;
}

// Starts batches while slots are free. It runs after every added row and every ended job, so a
// pass that stops early is taken up again by a later one.
QCoro::Task<void> TransferItemsNotifier::processQueue(QPointer<TransferItemsNotifier> self)
{
    if (!self || self->_isCancelling || !self->_contextGiven)
        co_return;
    const std::optional<int> limit = co_await waitForLimit(self);
    if (!self || !limit || self->_isCancelling)
        co_return;
    // Held across the start of each batch. Without it, two passes suspended in startBatch could
    // count the same free slots twice.
    auto guard = co_await self->_lock.lock();
    while (self && !self->_queue.empty() && self->_context && !self->_isCancelling) {
        // With nothing running, a batch is let through whatever its size, so the queue cannot
        // stall.
        if (!self->_running.isEmpty() && self->usedSlots() >= *limit)
            break;
        QList<TransferItem> batch = self->nextBatch(maxRowsFor(*limit));
        // With a limit of 4, a batch of 3 rows takes 3 slots and one of 10 rows takes 4.
        const int slotCount = std::clamp(int(batch.size()), 1, *limit);
        // Leaves before any row is taken from the queue: with 3 of 4 slots used, a batch of 2
        // stays queued until a job ends.
        if (!self->_running.isEmpty() && self->usedSlots() + slotCount > *limit)
            break;
        // Rows are found by item because nextBatch returned copies. They leave the queue before
        // the suspension below, so they cannot be started twice.
        for (const TransferItem& taken : batch) {
            const auto it = std::find_if(self->_queue.begin(), self->_queue.end(),
                                         [&taken](const TransferItem& queued) { return queued.item == taken.item; });
            if (it != self->_queue.end())
                self->_queue.erase(it);
        }
        co_await startBatch(self, std::move(batch), slotCount);
    }
}

// Asks rclone for one job covering the batch. Either the job is recorded and followed, or its rows
// are closed as failed; the queue goes on in both cases.
QCoro::Task<void> TransferItemsNotifier::startBatch(QPointer<TransferItemsNotifier> self, QList<TransferItem> batch, int slotCount)
{
    if (!self || self->_isCancelling || !self->_context || batch.isEmpty())
        co_return;
    QList<FileItem> sources;
    for (const TransferItem& copy : batch)
        sources.append(copy.item->source());
    const FileItem destination = batch.constFirst().item->destination();
    qint64 jobId = -1;
    try {
        jobId = co_await FileOperation::copyFileItems(FileOperation::Context(self->_context), sources, destination,
                                                      true, false);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Compare copy: could not start a job for ") + QString::number(batch.size())
                    + QStringLiteral(" rows: ") + QString::fromUtf8(error.what()));
        jobId = -1;
    }
    if (!self)
        co_return;
    // Read after the wait, since rows may have been added or updated while the job was being
    // started.
    QList<TransferItem> list = self->_state.value().transferItems;
    const auto inBatch = [&batch](const TransferItem& copy) {
        return std::any_of(batch.cbegin(), batch.cend(), [&copy](const TransferItem& b) { return b.item == copy.item; });
    };
    if (jobId > 0) {
        RunningBatch running;
        running.jobId = jobId;
        running.slotCount = slotCount;
        for (const TransferItem& copy : batch)
            running.rows.append({ copy.item, copy.item->source().name, copy.item->source().isDir });
        // Must come before follow starts, which ends as soon as its job is missing from _running.
        self->_running.insert(jobId, running);
        self->_mostJobsAtOnce = std::max(self->_mostJobsAtOnce, int(self->_running.size()));
        for (TransferItem& copy : list)
            if (inBatch(copy))
                copy.jobid = jobId;
        TransferItemsInfo next = self->_state.value();
        next.transferItems = list;
        self->_state.set(std::move(next));
        // Detached, so processQueue can fill the remaining slots and release its lock instead of
        // waiting for the copy.
        runDetached(follow(self, jobId), QStringLiteral("compare copy job"));
        co_return;
    }
    for (TransferItem& copy : list) {
        if (inBatch(copy) && !copy.isCompleted) {
            copy.isCompleted = true;
            copy.isSuccess = false;
            // A failed row counts with its full size, so that the received total can still reach
            // the total size.
            copy.receivedByte = copy.size;
            copy.error = QStringLiteral("rclone did not start the copy");
        }
    }
    self->publish(std::move(list));
}

// ---- following a job ---------------------------------------------------------------------------

void TransferItemsNotifier::endJob(qint64 jobId)
{
    // The entry goes first, since the pass started below counts free slots from _running.
    _running.remove(jobId);
    _cancelledJobIds.remove(jobId);
    runDetached(processQueue(QPointer<TransferItemsNotifier>(this)), QStringLiteral("compare copy queue"));
}

// Polls one job until it finishes, is cancelled or cannot be read any more. State is tested again
// after each wait, as a clear, a cancel or the object's end may have come in between.
QCoro::Task<void> TransferItemsNotifier::follow(QPointer<TransferItemsNotifier> self, qint64 jobId)
{
    // Counts failed reads in a row: one good answer sets it back to zero.
    int failures = 0;
    int polls = 0;
    while (self && !self->_isCancelling) {
        if (self->_cancelledJobIds.contains(jobId))
            break;
        if (!self->_context)
            co_return; // the dialog is gone: rclone and the job monitor carry on
        co_await QCoro::sleepFor(pollInterval);
        if (!self)
            co_return;
        if (self->_isCancelling || self->_cancelledJobIds.contains(jobId))
            break;
        if (!self->_context || !self->_running.contains(jobId))
            co_return; // gone, or forgotten by a clear
        QString failure;
        try {
            const JobStatus status = co_await API::getJobStatus(jobId);
            if (!self)
                co_return;
            const bool finished = status.finished.value_or(false);
            const QString error = status.error.value_or(QString());
            // An error on a job that is not finished is treated as a failed read, not as the
            // outcome of the copy.
            if (!finished && !error.isEmpty()) {
                failure = error;
            } else {
                failures = 0;
                ++polls;
                if (!self->_running.contains(jobId))
                    co_return;
                QList<TransferredItem> records;
                // A batch of several rows needs the transfer records to tell its files apart. They
                // are fetched at the end and at every fourth good poll, so that finished files
                // show up before the job ends; a single row does without them.
                if (self->_running.value(jobId).rows.size() >= 2 && (finished || polls % 4 == 0))
                    records = co_await API::fetchTransferredJob(jobId);
                if (!self || !self->_running.contains(jobId))
                    co_return;
                if (finished) {
                    // Comes before endJob, because applyResults reads the batch from _running and
                    // does nothing once it is removed.
                    co_await applyResults(self, jobId, records, true, error);
                    if (self)
                        self->endJob(jobId);
                    co_return;
                }
                if (!records.isEmpty())
                    co_await applyResults(self, jobId, records, false, QString());
                continue;
            }
        } catch (const std::exception& error) {
            // Kept for use after the handler, because C++ does not allow co_await inside a catch
            // block and stopping the job needs one.
            failure = QString::fromUtf8(error.what());
        }
        if (!self)
            co_return;
        if (++failures < kMaxFailedReads)
            continue;
        // Given up: the job is stopped first, so that it does not go on
        // copying while its slots are handed to the next batch.
        appLogWarning(QStringLiteral("Compare copy: job ") + QString::number(jobId)
                      + QStringLiteral(" given up after ") + QString::number(failures)
                      + QStringLiteral(" failed status reads: ") + failure);
        co_await API::cancelJob(jobId);
        if (!self || !self->_running.contains(jobId))
            co_return;
        const QList<TransferredItem> noRecords;
        // Passed as finished with the read failure as the job's error and without records, so that
        // the rows are not left open.
        co_await applyResults(self, jobId, noRecords, true, failure);
        if (self)
            self->endJob(jobId);
        co_return;
    }
    // Reached through a cancel. The queue is not started again here, unlike in endJob.
    if (self) {
        self->_running.remove(jobId);
        self->_cancelledJobIds.remove(jobId);
    }
}

// Decides the outcome of each open row, then writes the decisions in one go. It may run several
// times for a job, and rows completed earlier are passed over.
QCoro::Task<void> TransferItemsNotifier::applyResults(QPointer<TransferItemsNotifier> self, qint64 jobId,
                                                 QList<TransferredItem> records, bool finished, QString jobError)
{
    if (!self || !self->_running.contains(jobId))
        co_return;
    // A copy, not a reference: the size check below suspends, and _running may change meanwhile.
    const RunningBatch batch = self->_running.value(jobId);
    const bool solo = batch.rows.size() == 1;
    struct Decision {
        std::shared_ptr<const CompareTransferItem> item;
        bool success = false;
        QString error;
    };
    QList<Decision> decisions;
    for (const BatchRow& row : batch.rows) {
        // Fetched anew for each row, because the state can be replaced while the previous row's
        // size is being read.
        const QList<TransferItem>& list = self->_state.value().transferItems;
        const auto it = std::find_if(list.cbegin(), list.cend(),
                                     [&row](const TransferItem& copy) { return copy.item == row.item; });
        if (it == list.cend() || it->isCompleted)
            continue;
        // No answer means that the row is still undecided; it stays open for a later poll.
        const std::optional<bool> answer = rowSucceeded(row.isDir, jobError, finished, row.name, solo, records);
        if (!answer)
            continue;
        Decision decision { row.item, *answer, QString() };
        if (!*answer) {
            decision.error = jobError.isEmpty() ? QStringLiteral("rclone reported an error for this file") : jobError;
        } else if (!row.isDir && !recordsShowTransfer(row.name, row.isDir, records)) {
            // Nothing in rclone's records proves the copy: it counts only when
            // the destination now holds the file at the source's size.
            const FileItem& destination = row.item->destination();
            const qint64 expected = row.item->source().size;
            const std::optional<qint64> found
                = co_await destinationFileSize(destination.remote, destination.path, row.name);
            if (!self)
                co_return;
            if (!found || *found != expected) {
                decision.success = false;
                decision.error = found ? QStringLiteral("the copied file has another size than its source")
                                       : QStringLiteral("the file is not at the destination");
            }
        }
        decisions.append(decision);
    }
    if (decisions.isEmpty())
        co_return;
    // The current list is read again after the size checks. Writing back an older copy would undo
    // changes made during them.
    QList<TransferItem> list = self->_state.value().transferItems;
    for (TransferItem& copy : list) {
        // A row closed in the meantime, by a cancel for example, keeps that result.
        if (copy.isCompleted)
            continue;
        for (const Decision& decision : decisions) {
            if (decision.item != copy.item)
                continue;
            copy.isCompleted = true;
            copy.isSuccess = decision.success;
            copy.receivedByte = copy.size;
            copy.error = decision.error;
        }
    }
    self->publish(std::move(list));
}

// ---- bytes ---------------------------------------------------------------------------------------

void TransferItemsNotifier::startStatsListener()
{
    // An existing connection is kept; a second one would run the update twice for every change.
    if (_isCancelling || _statsConnection)
        return;
    _statsConnection = connect(&CoreStatsNotifier::instance().state(), &ObservableNotifier::changed, this,
                               &TransferItemsNotifier::updateTransferItems);
}

void TransferItemsNotifier::stopStatsListener()
{
    if (_statsConnection)
        disconnect(_statsConnection);
    _statsConnection = {};
}

// Copies the byte counts of running jobs into their rows. Completed rows are skipped, so late
// statistics cannot change their final figures.
void TransferItemsNotifier::updateTransferItems()
{
    if (_isCancelling || !_context)
        return;
    QHash<qint64, StatsItem> stats;
    for (const JobStatsItemJobId& entry : CoreStatsNotifier::instance().jobs())
        stats.insert(entry.jobId, entry.stats);
    QList<TransferItem> list = _state.value().transferItems;
    bool changed = false;
    for (TransferItem& copy : list) {
        if (copy.isCompleted || copy.jobid <= 0 || !stats.contains(copy.jobid) || !_running.contains(copy.jobid))
            continue;
        const RunningBatch& batch = _running[copy.jobid];
        const auto row = std::find_if(batch.rows.cbegin(), batch.rows.cend(),
                                      [&copy](const BatchRow& r) { return r.item == copy.item; });
        if (row == batch.rows.cend())
            continue;
        const std::optional<qint64> bytes
            = rowBytes(row->isDir, row->name, batch.rows.size() == 1, copy.size, stats.value(copy.jobid));
        // No figure leaves the last known one in place, and the list is published only when some
        // row really changed.
        if (bytes && *bytes != copy.receivedByte) {
            copy.receivedByte = *bytes;
            changed = true;
        }
    }
    if (changed)
        publish(std::move(list));
}

// Recomputes the sums from the whole list instead of adjusting them, so repeated calls count
// nothing twice: rows with 100 and 50 bytes received always give 150. totalCount is carried over
// from the current state.
void TransferItemsNotifier::publish(QList<TransferItem> list)
{
    TransferItemsInfo next = _state.value();
    next.totalCompleteCount = 0;
    next.totalErrorCount = 0;
    next.totalReceivedSize = 0;
    next.totalSize = 0;
    for (const TransferItem& copy : list) {
        next.totalCompleteCount += copy.isCompleted ? 1 : 0;
        next.totalErrorCount += copy.isSuccess ? 0 : 1;
        next.totalReceivedSize += copy.receivedByte;
        next.totalSize += copy.size;
    }
    // The new total has to be fed in before the speed is read.
    _speedCalculator.update(next.totalReceivedSize);
    next.totalSpeed = _speedCalculator.speed();
    next.transferItems = std::move(list);
    _state.set(std::move(next));
}

// ---- cancelling ----------------------------------------------------------------------------------

QCoro::Task<void> TransferItemsNotifier::cancelTransferring()
{
    QPointer<TransferItemsNotifier> self(this);
    // Set before waiting for the lock, so that a running processQueue stops after its current
    // batch and lets the lock go.
    _isCancelling = true;
    stopStatsListener();
    // Holds an error until the flag is reset and the listener is back; otherwise a failed cancel
    // would leave the queue refusing work.
    std::exception_ptr failure;
    try {
        // With the lock held no batch is half started, so each started job has its id in the list
        // by now.
        auto guard = co_await _lock.lock();
        if (!self)
            co_return;
        QList<TransferItem> list = _state.value().transferItems;
        QList<qint64> jobs = _running.keys();
        for (TransferItem& copy : list) {
            if (copy.isCompleted || copy.isCancelled)
                continue;
            copy.isCancelled = true;
            // A follower that notices the cancel removes its job from _running, so the ids still
            // noted in open rows are gathered too.
            if (copy.jobid > 0 && !jobs.contains(copy.jobid))
                jobs.append(copy.jobid);
        }
        for (const qint64 jobId : std::as_const(jobs)) {
            // Marked before the request, so that the job's follower stops polling while the daemon
            // answers.
            _cancelledJobIds.insert(jobId);
            co_await API::cancelJob(jobId);
            if (!self)
                co_return;
        }
        _queue.clear();
        _running.clear();
        // The list may have changed while the jobs were stopped.
        QList<TransferItem> current = _state.value().transferItems;
        for (TransferItem& copy : current) {
            // Rows that finished before the cancel keep their outcome; the others are closed as
            // cancelled with their full size counted.
            if (copy.isCompleted)
                continue;
            copy.isCompleted = true;
            copy.isSuccess = false;
            copy.isCancelled = true;
            copy.receivedByte = copy.size;
        }
        publish(std::move(current));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Must precede the call below, which does nothing while a cancel is under way.
    _isCancelling = false;
    startStatsListener();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace cirrodesk
