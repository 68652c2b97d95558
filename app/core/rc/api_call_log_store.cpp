/*
 * Keeps the list of call outcomes and presents it as a table. New entries go through addLog, which
 * scrubs, shortens and prepends them, trims the list and then emits changed. The model works on
 * its own copy of the list and catches up in reload, so its rows change only between the begin and
 * end calls that Qt's views depend on.
 */
#include "rc/api_call_log_store.h"

#include "base/column_header.h"
#include "base/secret_scrubber.h"
#include "base/service_slot.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"

namespace cirrodesk {

namespace {

ServiceSlot<APICallLogNotifier> g_apiCallLogSlot;

} // namespace

// The fields run from year to millisecond with leading zeros, so sorting the text also sorts by
// the written time.
QString APICallLog::timeText() const
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

APICallLogNotifier& APICallLogNotifier::instance() { return g_apiCallLogSlot.get(); }

void APICallLogNotifier::setInstance(APICallLogNotifier* log) { g_apiCallLogSlot.install(log); }

void APICallLogNotifier::resetForTests() { g_apiCallLogSlot.resetForTests(); }

APICallLogNotifier::~APICallLogNotifier() { g_apiCallLogSlot.uninstall(this); }

void APICallLogNotifier::add(const QString& level, const QString& jobType, OperationStatus status,
                             const QString& details)
{
    addLog({ QDateTime::currentDateTime(), level, jobType, status, details });
}

void APICallLogNotifier::addLog(APICallLog entry)
{
    // Every way into the log passes the scrubber, not only APICallLogWriter::add.
    entry.details = scrubDaemonAnswer(entry.details);
    // Cutting comes after scrubbing, since a credential cut in half might no longer be recognised.
    // A text of 5000 characters keeps its first 4000 and gains the ellipsis.
    if (entry.details.size() > kMaxDetailsLength)
        entry.details = entry.details.left(kMaxDetailsLength) + QStringLiteral("…");
    _entries.prepend(std::move(entry));
    if (_entries.size() > kMaxEntries)
        _entries.resize(kMaxEntries);
    // Emitted last, because a connected model reads entries() in response and must find the
    // finished list.
    emit _notifier.changed();
}

void APICallLogNotifier::clearLogs()
{
    _entries.clear();
    emit _notifier.changed();
}

APICallLogModel::APICallLogModel(APICallLogNotifier* log, QObject* parent)
    : QAbstractTableModel(parent)
    , _log(log)
{
    // The parameter hides the method of the same name, hence this->log(). A log passed in is not
    // owned and must outlive the model; null selects the process's log.
    QObject::connect(&this->log().notifier(), &ObservableNotifier::changed, this, &APICallLogModel::reload);
    _entries = this->log().entries();
}

APICallLogNotifier& APICallLogModel::log() const { return _log ? *_log : APICallLogNotifier::instance(); }

// Turns a change of the log into the smallest row change it can recognise, so that views keep
// their selection and scroll position; anything else becomes a reset.
void APICallLogModel::reload()
{
    const QList<APICallLog>& next = log().entries();
    // The usual change is one entry in front (and maybe one gone at the end).
    const bool firstEntry = _entries.isEmpty() && next.size() == 1;
    // The old first entry must now be second. With 3 old and 4 new entries, next.at(1) is compared
    // with the old row 0.
    const bool oneInFront = !_entries.isEmpty() && next.size() >= 2 && next.size() - 1 <= _entries.size()
        && next.at(1) == _entries.first();
    if (firstEntry || oneInFront) {
        const qsizetype kept = next.size() - 1;
        // In a full log, 1000 old and 1000 new entries give kept = 999, so row 999 is removed
        // before the new row 0 goes in.
        if (kept < _entries.size()) {
            beginRemoveRows({}, int(kept), int(_entries.size()) - 1);
            _entries.resize(kept);
            endRemoveRows();
        }
        beginInsertRows({}, 0, 0);
        _entries.prepend(next.first());
        endInsertRows();
        return;
    }
    // Reached after clearLogs, for example, where the new list is empty.
    beginResetModel();
    _entries = next;
    endResetModel();
}

// A valid parent is a cell, and cells of a flat table have no children.
int APICallLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_entries.size()); }

int APICallLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QString APICallLogModel::messageText(const QObject* context, OperationStatus status, const QString& kind)
{
    const AppLocalizations& t = textsOf(context);
    switch (status) {
    case OperationStatus::started:
        return t.operationStarted(kind);
    case OperationStatus::success:
        return t.operationSuccess(kind);
    case OperationStatus::failed:
        return t.operationFail(kind);
    case OperationStatus::exception:
        break;
    }
    return t.operationError(kind);
}

QVariant APICallLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _entries.size())
        return {};
    const APICallLog& entry = _entries.at(index.row());
    if (role == Qt::TextAlignmentRole) {
        switch (index.column()) {
        case eventTypeColumn:
        case jobTypeColumn:
        case messageColumn:
            return int(Qt::AlignCenter);
        default:
            return int(Qt::AlignVCenter | Qt::AlignLeft);
        }
    }
    // SortRole falls through to the same texts as the display role.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != SortRole)
        return {};
    switch (index.column()) {
    case timeColumn:
        return role == Qt::ToolTipRole ? QVariant() : QVariant(entry.timeText());
    case eventTypeColumn:
        return role == Qt::ToolTipRole ? QVariant() : QVariant(entry.level);
    case jobTypeColumn:
        return entry.jobType;
    case messageColumn:
        return messageText(this, entry.status, entry.jobType);
    case detailsColumn:
        return entry.details;
    default:
        return {};
    }
}

QVariant APICallLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return centredColumnHeader(orientation, role, [&]() -> QVariant {
        const AppLocalizations& t = textsOf(this);
        switch (section) {
        case timeColumn:
            return t.time();
        case eventTypeColumn:
            return t.eventType();
        case jobTypeColumn:
            return t.jobType();
        case messageColumn:
            return t.message();
        case detailsColumn:
            return t.details();
        default:
            return {};
        }
    });
}

} // namespace cirrodesk
