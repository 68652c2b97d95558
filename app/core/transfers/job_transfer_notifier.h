#pragma once

// The rows of the Transferring tab as a table model. It follows the
// Transfers list, the job monitor and the retry waits, keeps the rows that
// pass the status filter and changes its rows in place: a tick that only
// moves numbers emits dataChanged, new and vanished rows are inserted and
// removed, and only an order change resets the model.

#include "transfers/transfer_job.h"
#include "base/observable.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>

namespace cirrodesk {

class CoreTransferredNotifier;

class JobTransferNotifier : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        expandColumn,
        jobColumn,
        sourceColumn,
        destinationColumn,
        statusColumn,
        progressColumn,
        percentageColumn,
        timeLeftColumn,
        speedColumn,
        startedAtColumn,
        completedAtColumn,
        cancelColumn,
        columnCount_
    };
    enum Role { ProgressRole = Qt::UserRole + 1, StatusRole, FullTimeRole };

    using GroupSource = std::function<QList<std::shared_ptr<JobGroupInfo>>()>;

    // Follows the given Transfers list (the installed one when null).
    explicit JobTransferNotifier(CoreTransferredNotifier* source = nullptr, QObject* parent = nullptr);
    // Follows any list of groups that announces its changes on `changed`.
    JobTransferNotifier(ObservableNotifier& changed, GroupSource groups, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The rows shown, in order.
    const QList<TransferJob>& rows() const { return _rows; }
    const TransferJob& rowAt(int row) const { return _rows.at(row); }
    // Whether the Transfers list gives any row at all (before the filter).
    bool hasAnyRows() const { return _anyRows; }

    TransfersFilter filter() const { return _filter; }
    void setFilter(TransfersFilter filter);

    // Rebuilds the rows from the Transfers list now.
    void refresh();
    // Rows whose job waits for a stop answer show their cancel control off.
    void setCancelling(qint64 jobId, const QString& sessionId, bool cancelling);
    bool isCancelling(const TransferJob& row) const;
    // Repaints the status and cancel cells (retry waits, their countdown).
    void refreshStatusCells();
    // Whether a job row of the shown ones waits for an automatic retry.
    bool anyRowWaits() const;

    // Counts of the last refresh, for tests: resets and in-place updates.
    int resetCount() const { return _resets; }

signals:
    void rowsRefreshed();

private:
    void applyRows(QList<TransferJob> next);
    void follow(ObservableNotifier& changed);

    GroupSource _groups;
    QList<TransferJob> _rows;
    TransfersFilter _filter = TransfersFilter::all;
    bool _anyRows = false;
    QSet<QString> _cancelling;
    int _resets = 0;
};

} // namespace cirrodesk
