#pragma once

// The recorded runs of one saved batch job, newest first, optionally within
// a date range: their logs and error details, deleting one or all of them,
// and a retry of the steps a failed run did not complete.

#include "batch/batch_job.h"
#include "db/batch_job_history.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace cirrodesk {

class BatchHistoryTableModel;
class DatePickerField;

class BatchJobHistoryDlg : public QDialog {
    Q_OBJECT
public:
    // Shows the dialog for a saved job and returns at once.
    static BatchJobHistoryDlg* show(QWidget* context, BatchJob job);
    // The job manager's History: loads the stored job first.
    static QCoro::Task<void> showStored(QPointer<QWidget> context, qint64 batchJobId);

    // "HH:MM:SS", hours not limited to two digits.
    static QString formatDuration(std::chrono::seconds duration);
    // The shown name of a stored status.
    static QString statusDisplayName(const std::optional<QString>& status);

    explicit BatchJobHistoryDlg(BatchJob job, QWidget* parent = nullptr);

    const BatchJob& job() const { return _job; }
    // The runs of the range, read a page at a time as the table shows them.
    int rowCount() const;
    // The run at a row once its page has been read.
    std::optional<BatchJobHistory> rowAt(int row) const;
    bool isLoading() const { return _loading; }
    QTableView* table() const { return _table; }
    QStackedWidget* body() const { return _body; }
    QPushButton* retryButton() const { return _retry; }
    // The text shown in place of the table when the rows could not be read.
    QLabel* loadErrorLabel() const { return _loadError; }
    DatePickerField* fromField() const { return _fromField; }
    DatePickerField* toField() const { return _toField; }

    // The range controls.
    void setStartDate(const QDate& day);
    void setEndDate(const QDate& day);
    void showToday();
    void showLastDays(int days);
    void selectRow(int index);
    // Reloads the rows for the current range.
    static QCoro::Task<void> loadHistory(QPointer<BatchJobHistoryDlg> dialog);
    static QCoro::Task<void> deleteRow(QPointer<BatchJobHistoryDlg> dialog, qint64 id);
    static QCoro::Task<void> confirmDeleteAll(QPointer<BatchJobHistoryDlg> dialog);
    static QCoro::Task<void> showExecutionLog(QPointer<BatchJobHistoryDlg> dialog, BatchJobHistory row);
    static QCoro::Task<void> showErrorDetails(QPointer<BatchJobHistoryDlg> dialog, BatchJobHistory row);
    static QCoro::Task<void> retryFailedFromHistory(QPointer<BatchJobHistoryDlg> dialog, BatchJobHistory row);
    // The confirmation text of a retry: the steps to run again, and a note
    // when the job's steps are not those the run recorded.
    static QString retryConfirmationText(const BatchJob& job, const BatchJobHistory& row, const QStringList& retry,
                                         const QStringList& base);

signals:
    void loaded();

private:
    void rebuild();
    void deleteFailed(const QString& error);

    BatchJob _job;
    bool _loading = true;
    std::optional<QDateTime> _start;
    std::optional<QDateTime> _end;
    std::optional<BatchJobHistory> _selected;
    QStackedWidget* _body = nullptr;
    QTableView* _table = nullptr;
    BatchHistoryTableModel* _model = nullptr;
    DatePickerField* _fromField = nullptr;
    DatePickerField* _toField = nullptr;
    QPushButton* _retry = nullptr;
    QLabel* _loadError = nullptr;
    std::optional<QString> _loadFailure;
};

} // namespace cirrodesk
