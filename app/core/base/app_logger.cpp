/*
 * Turns each logged message into a timestamped record with its secrets scrubbed, keeps the newest
 * records in a bounded history and passes the record on, first to the observers and then through
 * the recordAdded signal. One mutex guards both the history and the observer list, but observers
 * and signal receivers run after it is released. A single table pairs levels with names and serves
 * the lookup in both directions.
 */
#include "base/app_logger.h"

#include "base/secret_scrubber.h"

#include <algorithm>

namespace cirrodesk {

namespace {

struct LevelName {
    AppLogLevel level;
    const char* name;
};

constexpr LevelName kLevelNames[] = {
    { AppLogLevel::debug, "debug" },     { AppLogLevel::error, "error" },
    { AppLogLevel::warning, "warning" }, { AppLogLevel::info, "info" },
    { AppLogLevel::verbose, "verbose" }, { AppLogLevel::critical, "critical" },
};

} // namespace

QString appLogLevelName(AppLogLevel level)
{
    for (const auto& entry : kLevelNames) {
        if (entry.level == level)
            return QLatin1String(entry.name);
    }
    return QString();
}

std::optional<AppLogLevel> appLogLevelFromName(const QString& name)
{
    for (const auto& entry : kLevelNames) {
        if (name == QLatin1String(entry.name))
            return entry.level;
    }
    return std::nullopt;
}

LogTime logTimeNow()
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

AppLogObserver::~AppLogObserver() = default;

// A limit below 1 is raised to 1, so the newest record always stays in the history.
AppLogger::AppLogger(int historyLimit, QObject* parent)
    : QObject(parent)
    , _historyLimit(std::max(1, historyLimit))
{
    // Queued delivery of recordAdded to a receiver on another thread needs the record type
    // registered.
    qRegisterMetaType<cirrodesk::AppLogRecord>();
}

AppLogger::~AppLogger() = default;

void AppLogger::log(AppLogLevel level, const QString& message)
{
    // Nothing that reaches the log, its file or its views carries a secret.
    AppLogRecord record { logTimeNow(), level, scrubSecrets(message) };
    std::vector<std::shared_ptr<AppLogObserver>> observers;
    {
        QMutexLocker lock(&_mutex);
        _history.push_back(record);
        while (int(_history.size()) > _historyLimit)
            _history.pop_front();
        // The copy lets onRecord call back into the logger without deadlocking on the
        // non-recursive mutex, and its shared pointers keep each observer alive meanwhile. An
        // observer removed during this call can therefore still receive this record.
        observers = _observers;
    }
    for (const auto& observer : observers)
        observer->onRecord(record);
    emit recordAdded(record);
}

void AppLogger::addObserver(std::shared_ptr<AppLogObserver> observer)
{
    if (!observer)
        return;
    QMutexLocker lock(&_mutex);
    _observers.push_back(std::move(observer));
}

void AppLogger::removeObserver(const std::shared_ptr<AppLogObserver>& observer)
{
    QMutexLocker lock(&_mutex);
    // Drops every entry for this observer, as addObserver accepts duplicates.
    std::erase(_observers, observer);
}

QList<AppLogRecord> AppLogger::history() const
{
    QMutexLocker lock(&_mutex);
    return QList<AppLogRecord>(_history.cbegin(), _history.cend());
}

std::optional<Qt::GlobalColor> AppLogger::levelColour(AppLogLevel level)
{
    if (level == AppLogLevel::verbose)
        return Qt::yellow;
    return std::nullopt;
}

} // namespace cirrodesk
