#pragma once

// The API call log the Log tab shows: the outcomes of remote-control calls
// and file operations, newest first. It lives for the process, holds at most
// kMaxEntries entries (the oldest go first) and keeps every details text
// scrubbed of credentials and cut to kMaxDetailsLength characters.

#include "rc/api_call_log.h"

#include "base/observable.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>

namespace cirrodesk {

struct APICallLog {
    QDateTime time; // local time
    QString level;  // "INFO", "WARNING" or "ERROR"
    QString jobType;
    OperationStatus status = OperationStatus::success;
    QString details;
    bool operator==(const APICallLog&) const = default;

    // "2025-03-01 14:05:09.123", with three more digits of microseconds when
    // the time has them (it never has more than milliseconds here).
    QString timeText() const;
};

class APICallLogNotifier {
public:
    static constexpr int kMaxEntries = 1000;
    static constexpr int kMaxDetailsLength = 4000;

    // The process's log (one per window process).
    static APICallLogNotifier& instance();
    static void setInstance(APICallLogNotifier* log);
    static void resetForTests();

    APICallLogNotifier() = default;
    ~APICallLogNotifier();
    APICallLogNotifier(const APICallLogNotifier&) = delete;
    APICallLogNotifier& operator=(const APICallLogNotifier&) = delete;

    ObservableNotifier& notifier() { return _notifier; }
    // Newest first.
    const QList<APICallLog>& entries() const { return _entries; }

    // Adds an entry with the current local time in front.
    void add(const QString& level, const QString& jobType, OperationStatus status, const QString& details);
    void addLog(APICallLog entry);
    void clearLogs();

private:
    ObservableNotifier _notifier;
    QList<APICallLog> _entries;
};

// The Log tab's five columns over the log: time, level badge, kind, the
// message by status and the details.
class APICallLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { timeColumn, eventTypeColumn, jobTypeColumn, messageColumn, detailsColumn, columnCount_ };
    // The time's sortable text (Qt::DisplayRole gives it too).
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit APICallLogModel(APICallLogNotifier* log = nullptr, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The message column's text for an entry.
    static QString messageText(const QObject* context, OperationStatus status, const QString& kind);

private:
    void reload();
    APICallLogNotifier& log() const;

    APICallLogNotifier* _log;
    QList<APICallLog> _entries;
};

} // namespace cirrodesk
