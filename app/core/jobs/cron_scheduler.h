#pragma once

// Runs actions at the local times that cron expressions name. At the start of
// every minute it starts the action of every task due in that minute, each at
// most once, without waiting for one before starting the next. A minute that
// passes unobserved (sleep, the application not running) is not made up. A
// task never runs two actions at once: falling due while its action is still
// under way, it runs once more when that action ends, however many due
// minutes passed meanwhile. An error thrown by an action is dropped.

#include "jobs/cron_expression.h"

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace cirrodesk {

class CronScheduler : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Not a coroutine itself: it calls one and hands back its task.
    using Action = std::function<QCoro::Task<void>()>;

    // clock: the local time now (the system clock when empty).
    explicit CronScheduler(Clock clock = {}, QObject* parent = nullptr);
    ~CronScheduler() override;

    void addTask(const CronExpression& expression, Action action);
    int taskCount() const { return static_cast<int>(_tasks.size()); }

    // Looks at the clock at the start of every minute from now on.
    void start();
    // None of the tasks runs again; an action under way is not interrupted.
    void close();
    bool isClosed() const { return _closed; }

    // Starts the tasks due in the minute of `now`; the minute timer calls it,
    // tests may call it directly. The minute looked at last is skipped;
    // after the clock was set back, due times count from the new minute.
    void tick(const QDateTime& now);

private:
    struct CronTask;
    static QCoro::Task<void> runTaskAction(std::shared_ptr<CronTask> task);
    void armTimer();
    void onTimer();
    QDateTime now() const;

    Clock _clock;
    QTimer* _timer = nullptr;
    std::vector<std::shared_ptr<CronTask>> _tasks;
    QDateTime _lastMinute;
    bool _closed = false;
};

} // namespace cirrodesk
