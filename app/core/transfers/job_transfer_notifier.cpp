#include "transfers/job_transfer_notifier.h"

#include "base/column_header.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_run_attempts.h"
#include "jobs/job_status_notifier.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "transfers/transfer_retry.h"

#include <QHash>

namespace cirrodesk {

namespace {

struct TransferRowKey {
    const JobGroupInfo* group = nullptr;
    bool child = false;
    QString name;
    bool operator==(const TransferRowKey&) const = default;
};

size_t qHash(const TransferRowKey& key, size_t seed = 0)
{
    return qHashMulti(seed, quintptr(key.group), key.child, key.name);
}

TransferRowKey transferRowKey(const TransferJob& row) { return { row.listGroup.get(), row.isChild, row.name }; }

QString transferCancelKey(qint64 jobId, const QString& sessionId)
{
    return QString::number(jobId) + QLatin1Char('|') + sessionId;
}

} // namespace

JobTransferNotifier::JobTransferNotifier(CoreTransferredNotifier* source, QObject* parent)
    : QAbstractTableModel(parent)
{
    CoreTransferredNotifier* list = source ? source : &CoreTransferredNotifier::instance();
    _groups = [list] { return list->groups(); };
    follow(list->notifier());
}

JobTransferNotifier::JobTransferNotifier(ObservableNotifier& changed, GroupSource groups, QObject* parent)
    : QAbstractTableModel(parent)
    , _groups(std::move(groups))
{
    follow(changed);
}

void JobTransferNotifier::follow(ObservableNotifier& changed)
{
    connect(&changed, &ObservableNotifier::changed, this, &JobTransferNotifier::refresh);
    connect(&JobStatusNotifier::instance().state(), &ObservableNotifier::changed, this, &JobTransferNotifier::refresh);
    connect(&JobRunAttempts::waitsChanged(), &ObservableNotifier::changed, this,
            &JobTransferNotifier::refreshStatusCells);
    refresh();
}

int JobTransferNotifier::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

int JobTransferNotifier::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant JobTransferNotifier::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const TransferJob& row = _rows.at(index.row());
    const bool showsProgress = jobGroupTypeShowsProgress(row.jobType);
    const int column = index.column();
    if (role == StatusRole)
        return int(row.statusInfo().status);
    if (role == ProgressRole)
        return row.progress();
    if (role == Qt::TextAlignmentRole) {
        switch (column) {
        case jobColumn:
        case sourceColumn:
        case destinationColumn:
            return int(Qt::AlignVCenter | Qt::AlignLeft);
        case speedColumn:
            return int(Qt::AlignVCenter | Qt::AlignRight);
        case progressColumn:
            return int(Qt::AlignVCenter | Qt::AlignLeft);
        default:
            return int(Qt::AlignCenter);
        }
    }
    if (role == Qt::ToolTipRole) {
        switch (column) {
        case jobColumn:
            return row.isChild ? QVariant() : QVariant(row.fullJobName());
        case sourceColumn:
            return row.srcPathText();
        case destinationColumn:
            return row.dstPathText();
        case statusColumn:
            return row.statusInfo().displayExplain(textsOf(this));
        case startedAtColumn:
            return row.isChild ? QString() : transferTimeFull(row.startTime);
        case completedAtColumn:
            return transferTimeFull(transferCompletedAt(row));
        default:
            return {};
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case jobColumn:
        return row.isChild ? QString() : transferJobTypeText(textsOf(this), row.jobType);
    case sourceColumn:
        return row.srcPathText();
    case destinationColumn:
        return row.dstPathText();
    case statusColumn:
        return row.statusInfo().displayLabel(textsOf(this));
    case progressColumn: {
        const TransferJobStatus status = row.statusInfo().status;
        QString text;
        if (status != TransferJobStatus::successNoOperation && row.jobType != QLatin1String("Delete")
            && row.jobType != QLatin1String("New Folder") && row.jobType != QLatin1String("Rename"))
            text = row.receivedSize() + QStringLiteral(" / ") + row.displaySize() + QLatin1Char('\n');
        return text + textsOf(this).files() + QStringLiteral(" ~") + row.files();
    }
    case percentageColumn:
        return showsProgress ? row.displayPercentage() : QStringLiteral("-");
    case timeLeftColumn:
        return showsProgress ? row.remainingTime() : QStringLiteral("-");
    case speedColumn:
        return showsProgress ? row.displaySpeed() : QStringLiteral("-");
    case startedAtColumn:
        return row.isChild ? QString() : transferTimeShort(row.startTime);
    case completedAtColumn:
        return transferTimeShort(transferCompletedAt(row));
    default:
        return QString();
    }
}

QVariant JobTransferNotifier::headerData(int section, Qt::Orientation orientation, int role) const
{
    return centredColumnHeader(orientation, role, [&]() -> QVariant {
        const AppLocalizations& t = textsOf(this);
        switch (section) {
        case jobColumn:
            return t.job();
        case sourceColumn:
            return t.source();
        case destinationColumn:
            return t.destination();
        case statusColumn:
            return t.status();
        case progressColumn:
            return t.progress();
        case percentageColumn:
            return t.percentage();
        case timeLeftColumn:
            return t.timeLeft();
        case speedColumn:
            return t.speed();
        case startedAtColumn:
            return t.startedAt();
        case completedAtColumn:
            return t.completedAt();
        default:
            return QString();
        }
    });
}

void JobTransferNotifier::setFilter(TransfersFilter filter)
{
    if (_filter == filter)
        return;
    _filter = filter;
    refresh();
}

void JobTransferNotifier::refresh()
{
    const JobGroupInfoList groups = _groups();
    // Membership follows the status on every publication, so a finished job
    // leaves the "Running" view at its next update.
    applyTransfersFilter(groups, _filter);
    QList<TransferJob> all = buildTransferRows(groups);
    _anyRows = !all.isEmpty();
    QList<TransferJob> shown;
    shown.reserve(all.size());
    for (TransferJob& row : all)
        if (matchesTransferJob(row, _filter))
            shown.append(std::move(row));
    applyRows(std::move(shown));
    // A group's cancel mark or error count can change while its row's own
    // values stay the same.
    refreshStatusCells();
    emit rowsRefreshed();
}

void JobTransferNotifier::applyRows(QList<TransferJob> next)
{
    const int columns = columnCount_;
    const qsizetype oldCount = _rows.size();
    bool sameKeys = oldCount == next.size();
    for (qsizetype i = 0; sameKeys && i < oldCount; ++i)
        sameKeys = transferRowKey(_rows.at(i)) == transferRowKey(next.at(i));

    if (!sameKeys) {
        QHash<TransferRowKey, qsizetype> nextIndex;
        nextIndex.reserve(next.size());
        for (qsizetype i = 0; i < next.size(); ++i)
            nextIndex.insert(transferRowKey(next.at(i)), i);
        // Rows that went, bottom up, in runs.
        for (qsizetype i = _rows.size() - 1; i >= 0;) {
            if (nextIndex.contains(transferRowKey(_rows.at(i)))) {
                --i;
                continue;
            }
            qsizetype first = i;
            while (first > 0 && !nextIndex.contains(transferRowKey(_rows.at(first - 1))))
                --first;
            beginRemoveRows({}, int(first), int(i));
            _rows.remove(first, i - first + 1);
            endRemoveRows();
            i = first - 1;
        }
        // The rows left must keep their order; otherwise start over.
        qsizetype last = -1;
        bool ordered = true;
        for (const TransferJob& row : _rows) {
            const qsizetype at = nextIndex.value(transferRowKey(row), -1);
            if (at <= last) {
                ordered = false;
                break;
            }
            last = at;
        }
        if (!ordered) {
            beginResetModel();
            _rows = std::move(next);
            endResetModel();
            ++_resets;
            return;
        }
        // New rows at their places, in runs.
        for (qsizetype i = 0; i < next.size();) {
            if (i < _rows.size() && transferRowKey(_rows.at(i)) == transferRowKey(next.at(i))) {
                ++i;
                continue;
            }
            // next[i] is new; the old row here, if any, comes later in next.
            const bool haveOld = i < _rows.size();
            qsizetype end = i;
            while (end < next.size() && !(haveOld && transferRowKey(_rows.at(i)) == transferRowKey(next.at(end))))
                ++end;
            beginInsertRows({}, int(i), int(end - 1));
            for (qsizetype k = i; k < end; ++k)
                _rows.insert(k, next.at(k));
            endInsertRows();
            i = end;
        }
    }
    // Same rows in the same order now: update the values in place.
    qsizetype firstChanged = -1;
    qsizetype lastChanged = -1;
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (_rows.at(i) == next.at(i))
            continue;
        _rows[i] = std::move(next[i]);
        if (firstChanged < 0)
            firstChanged = i;
        lastChanged = i;
    }
    if (firstChanged >= 0)
        emit dataChanged(index(int(firstChanged), 0), index(int(lastChanged), columns - 1));
}

void JobTransferNotifier::setCancelling(qint64 jobId, const QString& sessionId, bool cancelling)
{
    const QString key = transferCancelKey(jobId, sessionId);
    if (cancelling)
        _cancelling.insert(key);
    else
        _cancelling.remove(key);
    refreshStatusCells();
}

bool JobTransferNotifier::isCancelling(const TransferJob& row) const
{
    return _cancelling.contains(transferCancelKey(row.jobId, row.sessionId));
}

void JobTransferNotifier::refreshStatusCells()
{
    if (_rows.isEmpty())
        return;
    emit dataChanged(index(0, statusColumn), index(int(_rows.size()) - 1, statusColumn));
    emit dataChanged(index(0, cancelColumn), index(int(_rows.size()) - 1, cancelColumn));
}

bool JobTransferNotifier::anyRowWaits() const
{
    for (const TransferJob& row : _rows)
        if (!row.isChild && transferRowNextAttempt(row))
            return true;
    return false;
}

} // namespace cirrodesk
