#include "jobs/cron_scheduler.h"

#include "base/detached_task.h"

#include <QTimer>

namespace cirrodesk {

struct CronScheduler::CronTask {
    CronExpression expression;
    Action action;
    // The next due minute from the last look on; invalid when none is left.
    QDateTime nextDue;
    bool running = false;
    bool runAgain = false;
    bool closed = false;
};

namespace {

QDateTime cronMinuteOf(const QDateTime& time)
{
    const qint64 seconds = time.toSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch(seconds - (seconds % 60 + 60) % 60);
}

} // namespace

CronScheduler::CronScheduler(Clock clock, QObject* parent)
    : QObject(parent)
    , _clock(std::move(clock))
{
}

CronScheduler::~CronScheduler() { close(); }

QDateTime CronScheduler::now() const { return _clock ? _clock() : QDateTime::currentDateTime(); }

void CronScheduler::addTask(const CronExpression& expression, Action action)
{
    auto task = std::make_shared<CronTask>();
    task->expression = expression;
    task->action = std::move(action);
    task->nextDue = expression.firstRunFrom(now()).value_or(QDateTime());
    task->closed = _closed;
    _tasks.push_back(std::move(task));
}

void CronScheduler::start()
{
    if (_closed || _timer)
        return;
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    _timer->setTimerType(Qt::PreciseTimer);
    connect(_timer, &QTimer::timeout, this, &CronScheduler::onTimer);
    armTimer();
}

void CronScheduler::close()
{
    _closed = true;
    if (_timer)
        _timer->stop();
    for (const auto& task : _tasks)
        task->closed = true;
}

void CronScheduler::armTimer()
{
    if (_closed || !_timer)
        return;
    const QDateTime current = now();
    const QDateTime next = cronMinuteOf(current).addSecs(60);
    // Just past the boundary, so that the minute read then is the new one.
    const qint64 wait = current.msecsTo(next) + 5;
    _timer->start(static_cast<int>(std::clamp<qint64>(wait, 0, 61000)));
}

void CronScheduler::onTimer()
{
    tick(now());
    armTimer();
}

void CronScheduler::tick(const QDateTime& time)
{
    if (_closed)
        return;
    const QDateTime minute = cronMinuteOf(time);
    if (_lastMinute.isValid() && minute == _lastMinute)
        return;
    // The clock was set back: due times are counted from here again.
    const bool clockWentBack = _lastMinute.isValid() && minute < _lastMinute;
    _lastMinute = minute;
    if (clockWentBack) {
        for (const auto& task : _tasks)
            task->nextDue = task->expression.firstRunFrom(minute).value_or(QDateTime());
    }
    const QDateTime following = minute.addSecs(60);
    // A copy: an action may close this scheduler.
    const auto tasks = _tasks;
    for (const auto& task : tasks) {
        if (task->closed || !task->nextDue.isValid())
            continue;
        if (task->nextDue > minute)
            continue;
        // Due times before this minute passed unobserved and are not made up.
        if (task->nextDue < minute)
            task->nextDue = task->expression.firstRunFrom(minute).value_or(QDateTime());
        if (task->nextDue != minute)
            continue;
        task->nextDue = task->expression.firstRunFrom(following).value_or(QDateTime());
        if (task->running) {
            task->runAgain = true;
            continue;
        }
        task->running = true;
        runDetached(runTaskAction(task), QStringLiteral("Scheduled task"));
    }
}

QCoro::Task<void> CronScheduler::runTaskAction(std::shared_ptr<CronTask> task)
{
    do {
        task->runAgain = false;
        try {
            co_await task->action();
        } catch (...) {
            // The action reports what it needs to itself.
        }
    } while (task->runAgain && !task->closed);
    task->running = false;
}

} // namespace cirrodesk
