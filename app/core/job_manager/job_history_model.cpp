/*
 * Fills the paged table of a job's past runs and makes the texts of its cells. load() hands
 * PagedTableModel a function that fetches one page for the job and time range; data() then gets a
 * row through rowForView() and turns it into text with cellText(). Section numbers are cast
 * straight to HistoryColumn, so columnCount(), data() and headerData() all depend on the order of
 * that enum.
 */
#include "job_manager/job_history_model.h"

#include "base/detached_task.h"
#include "base/duration_text.h"
#include "base/filesize_formatter.h"
#include "db/db_record.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <chrono>

namespace cirrodesk {

// Both days are included: the end is the last millisecond of its day, so the same date twice
// covers that whole day.
DateRange historyWholeDayRange(const QDate& from, const QDate& to)
{
    DateRange range;
    range.start = QDateTime(from, QTime(0, 0, 0, 0));
    range.end = QDateTime(to, QTime(23, 59, 59, 999));
    return range;
}

HistoryDays historyQuickRangeDays(HistoryQuickRange range, const QDate& today)
{
    switch (range) {
    case HistoryQuickRange::today:
        return { today, today };
    case HistoryQuickRange::yesterday:
        return { today.addDays(-1), today.addDays(-1) };
    case HistoryQuickRange::lastWeek:
        // Counts back from today and includes it: on 10 March the range starts on 3 March and
        // touches eight dates. The month below goes back 30 days in the same way, whatever the
        // calendar month's length.
        return { today.addDays(-7), today };
    case HistoryQuickRange::lastMonth:
        return { today.addDays(-30), today };
    }
    return { today, today };
}

QString historyElapsedText(const std::optional<qint64>& seconds)
{
    // Only a missing time gives the bare "0"; a stored 0 goes through formatDuration() like any
    // other number.
    if (!seconds)
        return QStringLiteral("0");
    return formatDuration(std::chrono::seconds(*seconds), DurationStyle::clock);
}

QString historyJobTypeLabel(const std::optional<qint64>& type)
{
    // Fixed English in every language, as the history's columns are.
    switch (type.value_or(0)) {
    // A missing type becomes 0, which has no case here and so reads "Unknown", as does any number
    // outside 3 to 9.
    case 3:
        return QStringLiteral("Delete");
    case 4:
        return QStringLiteral("Rename");
    case 5:
        return QStringLiteral("Move");
    case 6:
        return QStringLiteral("New Folder");
    case 7:
        return QStringLiteral("Sync");
    case 8:
        return QStringLiteral("Bisync");
    case 9:
        return QStringLiteral("Copy");
    default:
        return QStringLiteral("Unknown");
    }
}

QString historyStatusText(const QString& status)
{
    // The stored text as it is; only a skipped run reads in the interface
    // language.
    if (status == QLatin1String("skipped"))
        return textsOf().scheduleStatusSkipped();
    return status;
}

QList<HistoryFailureLine> historyFailureLines(const QString& details)
{
    QList<HistoryFailureLine> lines;
    for (const QString& line : details.split(QLatin1Char('\n'))) {
        // Splits at the first colon only, so later ones stay in the message: "a.txt: open failed:
        // denied" gives "a.txt" and "open failed: denied". Lines without a colon are left out.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        lines.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    return lines;
}

JobHistoryModel::JobHistoryModel(std::optional<qint64> jobType, QObject* parent)
    : PagedTableModel<History>(&History::pageKeyOf, parent)
    , _jobType(jobType)
{
}

// Hides the base class's load() and passes it a page function. Job id, start and end are captured
// as copies, so that function does not depend on the range parameter staying alive.
QCoro::Task<void> JobHistoryModel::load(qint64 jobId, DateRange range)
{
    return PagedTableModel<History>::load(
        [jobId, start = range.start, end = range.end](PageRequest request, bool withCount) {
            return History::pageOfJob(jobId, start, end, std::move(request), withCount);
        });
}

int JobHistoryModel::columnCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no columns. count_ serves as the number of columns
    // and is not one itself.
    return parent.isValid() ? 0 : int(HistoryColumn::count_);
}

QString JobHistoryModel::cellText(const History& row, HistoryColumn column) const
{
    const AppLocalizations& t = textsOf();
    switch (column) {
    case HistoryColumn::executionType:
        // A missing execution type counts as 0 and reads as manual; any other number reads as
        // scheduled.
        return row.executionType.valueOr(0) == 0 ? t.manual() : t.scheduled();
    case HistoryColumn::startTime: {
        if (!row.startTime.hasValue())
            return QStringLiteral("N/A");
        const std::optional<QDateTime> time = dbvalue::parseTime(row.startTime);
        // A stored time that cannot be parsed is shown as its raw text rather than hidden.
        return time ? time->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : *row.startTime;
    }
    case HistoryColumn::elapsedTime:
        return historyElapsedText(row.elapsedTime.toOptional());
    case HistoryColumn::status:
        return historyStatusText(row.status.valueOr(QString()));
    case HistoryColumn::numBytes:
        return FileSizeFormatter::readableFileSize(double(row.numBytes.valueOr(0)));
    case HistoryColumn::speed: {
        const qint64 elapsed = row.elapsedTime.valueOr(0);
        const qint64 bytes = row.numBytes.valueOr(0);
        // Guards the division against a run of 0 seconds or without a time. 1048576 bytes in 4
        // seconds are formatted as 262144 per second.
        if (elapsed > 0 && bytes > 0)
            return FileSizeFormatter::readableFileSize(double(bytes) / double(elapsed)) + QStringLiteral("/s");
        return QStringLiteral("0 B/s");
    }
    case HistoryColumn::numFiles:
        return QString::number(row.numFiles.valueOr(0));
    case HistoryColumn::jobType:
        return historyJobTypeLabel(_jobType);
    // The remove column has no text of its own and ends in the empty string below.
    case HistoryColumn::remove:
    case HistoryColumn::count_:
        break;
    }
    return QString();
}

QVariant JobHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // The view can ask for a row the model cannot supply; the null result then gives an empty
    // value for every role.
    const History* found = rowForView(index.row());
    if (!found)
        return QVariant();
    const History& row = *found;
    const auto column = HistoryColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, column);
    // The alignment here and in headerData() follows the same rule; change both together, or
    // headers and cells no longer line up.
    case Qt::TextAlignmentRole:
        if (column == HistoryColumn::executionType || column == HistoryColumn::startTime)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignCenter);
    case historyIdRole:
        // -1 stands for a row without a stored id, so a user of this role has to check for it.
        return row.id.valueOr(-1);
    case statusRole:
        // The stored status, not the translated text of the cell, so comparisons with it work in
        // every interface language.
        return row.status.valueOr(QString());
    default:
        return QVariant();
    }
}

QVariant JobHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    const auto column = HistoryColumn(section);
    // Handled before the test for the display role below, which would otherwise turn this role
    // away.
    if (role == Qt::TextAlignmentRole) {
        if (column == HistoryColumn::executionType || column == HistoryColumn::startTime)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignCenter);
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    const AppLocalizations& t = textsOf();
    switch (column) {
    case HistoryColumn::executionType:
        return t.executionType();
    case HistoryColumn::startTime:
        return t.startTime();
    case HistoryColumn::elapsedTime:
        return t.timeSpent();
    case HistoryColumn::status:
        return t.status();
    case HistoryColumn::numBytes:
        return t.totalSize();
    case HistoryColumn::speed:
        return t.speed();
    case HistoryColumn::numFiles:
        return t.files();
    case HistoryColumn::jobType:
        return t.jobType();
    case HistoryColumn::remove:
        // This column has a title although cellText() leaves its cells empty.
        return t.delete_();
    case HistoryColumn::count_:
        break;
    }
    return QVariant();
}

} // namespace cirrodesk
