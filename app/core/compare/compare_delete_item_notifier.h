#pragma once

// The delete side of the folder compare: one rclone deletion job per row,
// all polled together. A row counts as deleted only when rclone reports its
// job finished without an error; a failed job, a job the daemon no longer
// knows (it was restarted) and a start that rclone refused all report the
// row as failed, so the dialog keeps its entry and marks it.

#include "base/observable.h"
#include "rc/file_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class QTimer;

namespace cirrodesk {

// What became of one row's deletion.
struct CompareDeleteOutcome {
    quint64 rowId = 0;
    bool isLeftSide = true;
    bool success = false;
    QString error;

    bool operator==(const CompareDeleteOutcome&) const = default;
};

struct CompareDeleteItemState {
    // A deletion was started and polling has not been stopped since.
    bool isLoading = false;
    // Outcomes the dialog has not applied yet, in the order they were found.
    QList<CompareDeleteOutcome> completed;

    bool operator==(const CompareDeleteItemState&) const = default;
};

class CompareDeleteItemNotifier : public QObject {
    Q_OBJECT
public:
    static CompareDeleteItemNotifier& instance();
    static void setInstance(CompareDeleteItemNotifier* runner);

    explicit CompareDeleteItemNotifier(QObject* parent = nullptr);
    ~CompareDeleteItemNotifier() override;

    Observable<CompareDeleteItemState>& state() { return _state; }
    const CompareDeleteItemState& value() const { return _state.value(); }

    // Starts the deletion of one row's entry (fileItems holds the entry of
    // the side to delete). Completes once rclone has accepted or refused the
    // job, not when it ends.
    QCoro::Task<void> addTransferItem(QPointer<QObject> context, QList<FileItem> fileItems, quint64 rowId,
                                      bool isLeftSide);
    // Stops polling and ends the in-progress state; jobs not yet finished
    // stay listed and are polled again by the next deletion.
    void stopPolling();
    // Forgets the outcomes of a row once the dialog applied them.
    void clearRow(quint64 rowId);
    // Hands over every outcome found so far and forgets them, in one change.
    QList<CompareDeleteOutcome> takeCompleted();

    int pendingCount() const { return int(_pending.size()); }
    bool isPolling() const { return _timer != nullptr; }

    static inline std::chrono::milliseconds pollInterval { 500 };

private:
    struct DeleteItemsInfo {
        qint64 jobId = 0;
        quint64 rowId = 0;
        bool isLeftSide = true;
    };
    void startPolling();
    void report(QList<CompareDeleteOutcome> outcomes);
    static QCoro::Task<void> tick(QPointer<CompareDeleteItemNotifier> self);

    Observable<CompareDeleteItemState> _state;
    QList<DeleteItemsInfo> _pending;
    QTimer* _timer = nullptr;
    bool _ticking = false;
};

} // namespace cirrodesk
