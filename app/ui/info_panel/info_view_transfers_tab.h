#pragma once

#include "transfers/transfer_job.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedLayout;
class QTableView;
class QTimer;

namespace cirrodesk {

class CoreTransferredNotifier;
class JobTransferNotifier;
class TransfersTableDelegate;

// The Transferring tab: every transfer of this and earlier rclone runs as a
// table row. From it the user cancels a running job, runs a finished one
// again, expands a job's files, reads a failure's details and, by a double
// click, opens the job's source and destination in the explorer.
class InfoViewTransfersTab : public QWidget {
    Q_OBJECT
public:
    using OpenRemotes = std::function<void(const QString& source, const QString& destination)>;

    InfoViewTransfersTab(OpenRemotes openRemotes, CoreTransferredNotifier* source = nullptr,
                         QWidget* parent = nullptr);

    static QString label() { return QStringLiteral("Transferring"); }

    JobTransferNotifier* model() const { return _model; }
    QTableView* table() const { return _table; }
    // Whether "No jobs" is shown instead of the table.
    bool showsNoJobs() const;

    // Asks, then cancels the row's job and waits for rclone's answer.
    void showTransferCancellationDialog(const TransferJob& row);
    void retryJob(const TransferJob& row);
    void toggleExpand(const TransferJob& row);
    void showErrorDetails(const TransferJob& row);
    void onJobRowDoubleTap(const TransferJob& row);
    // Asks, then removes the completed rows the table shows now.
    void clearCompleted();

private:
    void rebuild();
    void applyColumnWidths();
    void updateRetryTicker();

    OpenRemotes _openRemotes;
    JobTransferNotifier* _model = nullptr;
    TransfersTableDelegate* _delegate = nullptr;
    QTableView* _table = nullptr;
    QLabel* _noJobs = nullptr;
    QStackedLayout* _stack = nullptr;
    QTimer* _retryTicker = nullptr;
};

} // namespace cirrodesk
