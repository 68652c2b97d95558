#pragma once

// The runs of one job as the history dialog's table shows them, the date
// filter over them and the failure details of one run.

#include "db/history.h"
#include "db/paged_table_model.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDateTime>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// A filter over run start times; both ends unset means no filter.
struct DateRange {
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    bool isEmpty() const { return !start && !end; }
    bool operator==(const DateRange&) const = default;
};

// Whole calendar days: from 00:00:00.000 of the first day to the very end of
// the last one (23:59:59.999), local time, so a run in the last second of
// the day is inside.
DateRange historyWholeDayRange(const QDate& from, const QDate& to);

// The quick filters, counted in calendar days back from today, so a day
// with a clock change still counts as one day.
enum class HistoryQuickRange { today, yesterday, lastWeek, lastMonth };
struct HistoryDays {
    QDate from;
    QDate to;
};
HistoryDays historyQuickRangeDays(HistoryQuickRange range, const QDate& today);

// "01:02:05" for 3725 s; "0" when the run has no elapsed time.
QString historyElapsedText(const std::optional<qint64>& seconds);
// The type label of the history table (fixed English; "Bisync").
QString historyJobTypeLabel(const std::optional<qint64>& type);
// A stored run status as it is, but "skipped" in the interface language.
QString historyStatusText(const QString& status);

// One line of a run's failure details: the file and rclone's message.
struct HistoryFailureLine {
    QString fileName;
    QString message;
    bool operator==(const HistoryFailureLine&) const = default;
};
// Lines without ":" are dropped; each other one is split at its first ":".
QList<HistoryFailureLine> historyFailureLines(const QString& details);

enum class HistoryColumn { executionType, startTime, elapsedTime, status, numBytes, speed, numFiles, jobType, remove, count_ };

class JobHistoryModel : public PagedTableModel<History> {
    Q_OBJECT
public:
    enum Role {
        historyIdRole = Qt::UserRole + 1, // qint64
        statusRole,                       // the stored status text
    };

    explicit JobHistoryModel(std::optional<qint64> jobType, QObject* parent = nullptr);

    // Shows the job's runs within the range, newest first, and answers once
    // the first page is in: the count covers every run at once, later pages
    // are read as the view shows them. A load started later wins.
    QCoro::Task<void> load(qint64 jobId, DateRange range);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cellText(const History& row, HistoryColumn column) const;

    std::optional<qint64> _jobType;
};

} // namespace cirrodesk
