#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace cirrodesk {

// The six levels of the application log, in this order.
enum class AppLogLevel { debug, error, warning, info, verbose, critical };

// "debug", "error", "warning", "info", "verbose" or "critical".
QString appLogLevelName(AppLogLevel level);
// The level of one of the six names (exact, lower case); nullopt otherwise.
std::optional<AppLogLevel> appLogLevelFromName(const QString& name);

// A record's time, to the microsecond.
using LogTime = std::chrono::sys_time<std::chrono::microseconds>;
LogTime logTimeNow();

struct AppLogRecord {
    LogTime time;
    AppLogLevel level = AppLogLevel::info;
    QString message;
};

// Receives every record the logger accepts, on the thread that logged it.
class AppLogObserver {
public:
    virtual ~AppLogObserver();
    virtual void onRecord(const AppLogRecord& record) = 0;
};

// The application logger: accepts records of every level, keeps the latest
// ones in memory for the log view and hands each record to its observers. It
// writes nothing to the console. Safe to call from any thread.
class AppLogger : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultHistoryLimit = 5000;

    explicit AppLogger(int historyLimit = kDefaultHistoryLimit, QObject* parent = nullptr);
    ~AppLogger() override;

    void log(AppLogLevel level, const QString& message);

    void addObserver(std::shared_ptr<AppLogObserver> observer);
    void removeObserver(const std::shared_ptr<AppLogObserver>& observer);

    // The latest records, oldest first; at most historyLimit() of them.
    QList<AppLogRecord> history() const;
    int historyLimit() const { return _historyLimit; }

    // The colour the history view gives a level, when it has one of its own
    // (verbose records are shown in yellow).
    static std::optional<Qt::GlobalColor> levelColour(AppLogLevel level);

signals:
    // Emitted for every record after it entered the history (queued to
    // receivers on other threads).
    void recordAdded(const cirrodesk::AppLogRecord& record);

private:
    const int _historyLimit;
    mutable QMutex _mutex;
    std::deque<AppLogRecord> _history;
    std::vector<std::shared_ptr<AppLogObserver>> _observers;
};

} // namespace cirrodesk

Q_DECLARE_METATYPE(cirrodesk::AppLogRecord)
