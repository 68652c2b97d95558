#pragma once

// The copy side of the folder compare: every selected difference becomes one
// queued copy; copies that share a source folder and a destination folder
// travel in one rclone copy job; no more jobs run at once than the daemon's
// own transfer limit allows; every job is followed until rclone reports it
// finished, and each copy is decided as copied or failed from the job's
// outcome, rclone's transfer records and, where those say nothing, the file
// found at the destination. The dialog reads the published state and changes
// its rows by their identity.

#include "base/async_mutex.h"
#include "base/hook.h"
#include "base/observable.h"
#include "compare/compare_item.h"
#include "jobs/speed_calculator.h"
#include "rc/file_item.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace cirrodesk {

struct JobStatsItemJobId;
struct StatsItem;
struct TransferredItem;

// The compare's action kinds, in the order of the action bar.
enum class FileOperationType { copyToRight, copyToLeft, deleteLeftSide, deleteRightSide, none };
QString fileOperationTypeName(FileOperationType type);

// The two entries of one copy. The source is the existing file; the
// destination stands for the destination folder: the source's name, size
// and time, the folder as its path and the destination side's remote.
struct CompareTransferItem {
    FileItem leftItem;
    FileItem rightItem;
    FileComparisonType comparisonType = FileComparisonType::copyToRight;

    const FileItem& source() const { return comparisonType == FileComparisonType::copyToLeft ? rightItem : leftItem; }
    const FileItem& destination() const
    {
        return comparisonType == FileComparisonType::copyToLeft ? leftItem : rightItem;
    }
};

// One queued copy. `item` is compared by identity: two copies of the same
// file made by two actions are two copies.
struct TransferItem {
    qint64 jobid = 0;
    std::shared_ptr<const CompareTransferItem> item;
    // The identity of the compared row (CompareItem::id) the copy was made
    // from; outcomes are applied to that row, wherever it is shown.
    quint64 rowId = 0;
    bool isCompleted = false;
    bool isSuccess = true;
    bool isCancelled = false;
    qint64 receivedByte = 0;
    qint64 size = 0;
    FileOperationType operationType = FileOperationType::copyToRight;
    // Why a failed copy failed; empty otherwise.
    QString error;

    bool operator==(const TransferItem&) const = default;
    // Leaves isCancelled and the error out.
    QString toString() const;
};

struct TransferItemsInfo {
    QList<TransferItem> transferItems;
    double totalSpeed = 0;
    int totalCount = 0;
    int totalCompleteCount = 0;
    qint64 totalSize = 0;
    qint64 totalReceivedSize = 0;
    int totalErrorCount = 0;

    bool operator==(const TransferItemsInfo&) const = default;
    // Every copy is decided (and there is at least one).
    bool allDecided() const { return totalCount > 0 && totalCount == totalCompleteCount; }
};

// The destination folder of a copied entry: the entry's path relative to the
// compared folder on its own side, without its name, below the compared
// folder of the other side. None when the entry does not lie below its
// compared folder. ("photos/2020/a.jpg", "photos", "backup/photos") gives
// "backup/photos/2020"; a name is never looked for anywhere in the paths.
std::optional<QString> compareCopyDestinationFolder(const QString& sourcePath, const QString& sourceBase,
                                                    const QString& destinationBase);

class TransferItemsNotifier : public QObject {
    Q_OBJECT
public:
    // The installed queue, else the process-wide one (one per window process).
    static TransferItemsNotifier& instance();
    static void setInstance(TransferItemsNotifier* queue);

    explicit TransferItemsNotifier(QObject* parent = nullptr);
    ~TransferItemsNotifier() override;

    Observable<TransferItemsInfo>& state() { return _state; }
    const TransferItemsInfo& info() const { return _state.value(); }

    // Queues one copy and processes the queue. Runs without pausing up to
    // the wait for the daemon's limit, so copies added one after the other
    // are all queued before the first job forms. The context is the view
    // that asked; once it is gone nothing more starts or is followed.
    QCoro::Task<void> addTransferItem(QPointer<QObject> context, TransferItem transferItem);
    // Forgets every copy and total; the next copy reads the limit again.
    void clearTransferItems();
    // Stops every running job and decides every undecided copy as cancelled.
    QCoro::Task<void> cancelTransferring();

    // The limit in use (4 until it was read).
    int concurrencyLimit() const { return _concurrencyLimit.value_or(kDefaultLimit); }
    int runningJobCount() const { return int(_running.size()); }
    // The most jobs that ran at once since the last clear.
    int mostJobsAtOnce() const { return _mostJobsAtOnce; }

    // ---- steps, public for their tests --------------------------------------

    static constexpr int kDefaultLimit = 4;
    // The limit made of the daemon's --transfers value: 4 without one or
    // below 1, at most 32.
    static int limitFor(std::optional<qint64> transfers);
    // How many copies one job takes: (limit + 100) / 2.
    static int maxRowsFor(int limit) { return (limit + 100) / 2; }
    // A folder, or a file of the photo library, always has a job of its own.
    static bool isSoloRow(const TransferItem& copy);
    // Whether the copy succeeded: true or false decides, none leaves it open.
    // records are the job's transfer records; solo is a job of one copy.
    static std::optional<bool> rowSucceeded(bool isDir, const QString& jobError, bool finished, const QString& name,
                                            bool solo, const QList<TransferredItem>& records);
    // Whether a record shows the file really transferred (not only checked).
    static bool recordsShowTransfer(const QString& name, bool isDir, const QList<TransferredItem>& records);
    // Bytes of one copy from its job's statistics; none when they say nothing.
    static std::optional<qint64> rowBytes(bool isDir, const QString& name, bool solo, qint64 size,
                                          const StatsItem& stats);

    // ---- what the queue asks outside ------------------------------------------

    // The daemon's --transfers value.
    static Hook<QCoro::Task<std::optional<qint64>>()> readDaemonTransfers;
    // The size of the file name in the folder (remote, path); none when
    // there is no such file or it cannot be read.
    static Hook<QCoro::Task<std::optional<qint64>>(QString remote, QString folder, QString name)> destinationFileSize;
    // The wait between two status reads of a job.
    static inline std::chrono::milliseconds pollInterval { 500 };
    // The longest wait for the daemon's limit.
    static inline std::chrono::milliseconds limitReadLimit { 3000 };
    // Failed status reads in a row after which a job is given up.
    static constexpr int kMaxFailedReads = 3;

signals:
    void limitReady();

private:
    struct BatchRow {
        std::shared_ptr<const CompareTransferItem> item;
        QString name;
        bool isDir = false;
    };
    struct RunningBatch {
        qint64 jobId = 0;
        int slotCount = 1;
        QList<BatchRow> rows;
    };

    static QCoro::Task<void> processQueue(QPointer<TransferItemsNotifier> self);
    static QCoro::Task<void> readLimit(QPointer<TransferItemsNotifier> self, quint64 generation);
    static QCoro::Task<std::optional<int>> waitForLimit(QPointer<TransferItemsNotifier> self);
    static QCoro::Task<void> startBatch(QPointer<TransferItemsNotifier> self, QList<TransferItem> batch, int slotCount);
    static QCoro::Task<void> follow(QPointer<TransferItemsNotifier> self, qint64 jobId);
    static QCoro::Task<void> applyResults(QPointer<TransferItemsNotifier> self, qint64 jobId,
                                          QList<TransferredItem> records, bool finished, QString jobError);
    void endJob(qint64 jobId);
    void setLimit(quint64 generation, std::optional<qint64> transfers);
    QList<TransferItem> nextBatch(int maxRows) const;
    int usedSlots() const;
    void publish(QList<TransferItem> list);
    void startStatsListener();
    void stopStatsListener();
    void updateTransferItems();

    Observable<TransferItemsInfo> _state;
    std::deque<TransferItem> _queue;
    QHash<qint64, RunningBatch> _running;
    QSet<qint64> _cancelledJobIds;
    bool _isCancelling = false;
    std::optional<int> _concurrencyLimit;
    bool _limitReading = false;
    quint64 _limitGeneration = 0;
    QPointer<QObject> _context;
    bool _contextGiven = false;
    QMetaObject::Connection _statsConnection;
    SpeedCalculator _speedCalculator { 3 };
    AsyncMutex _lock;
    int _mostJobsAtOnce = 0;
};

} // namespace cirrodesk
