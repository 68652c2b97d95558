/*
 * Turns overlapping rate requests into calls on the daemon's one limit. acquire and release each
 * take the lock and hand over to their Locked twin, so the hold list, the saved daemon limit and
 * the calls that go with them change as one unit. The daemon's own limit is read before the first
 * hold and sent back after the last; in between the newest hold decides. withStepBwLimit pairs the
 * two around a step's work and passes back the exact hold it was given.
 */
#include "batch/bw_limit_coordinator.h"

#include "base/dprint.h"
#include "connections/connection_controller.h"
#include "rc/api_job_status.h"

namespace cirrodesk {

Hook<bool()> batchRcloneOnMac { "batchRcloneOnMac", realDefault,
                               [] { return ConnectionController::instance().isRcloneHostLocal(); } };

BwLimitCoordinator& BwLimitCoordinator::instance()
{
    static BwLimitCoordinator coordinator;
    return coordinator;
}

BwLimitCoordinator::BwLimitCoordinator()
    : read([] { return API::getBwLimitRate(); })
    , set([](QString rate) { return API::setBwLimitRate(std::move(rate)); })
{
}

QCoro::Task<std::optional<BwLimitHold>> BwLimitCoordinator::acquire(QString rate)
{
    auto guard = co_await _lock.lock();
    QCoro::Task<std::optional<BwLimitHold>> acquiring = acquireLocked(std::move(rate));
    co_return co_await std::move(acquiring);
}

QCoro::Task<std::optional<BwLimitHold>> BwLimitCoordinator::acquireLocked(QString rate)
{
    // Only the first hold reads: with a hold in place the daemon would answer with a step's rate,
    // and that would later be restored as its own limit.
    if (_holds.isEmpty()) {
        QCoro::Task<std::optional<QString>> reading = read();
        const std::optional<QString> current = co_await std::move(reading);
        if (!current) {
            appLogWarning(QStringLiteral("Batch: bandwidth limit ") + rate
                          + QStringLiteral(" not applied - the current limit could not be read to restore it afterwards"));
            co_return std::nullopt;
        }
        _daemonLimit = current;
    }
    QCoro::Task<std::optional<QString>> setting = set(rate);
    const std::optional<QString> reported = co_await std::move(setting);
    if (!reported) {
        appLogWarning(QStringLiteral("Batch: bandwidth limit ") + rate + QStringLiteral(" could not be applied"));
        // A failed set does not tell which rate is now in force, so the newest hold's rate is sent
        // again.
        if (!_holds.isEmpty()) {
            QCoro::Task<std::optional<QString>> back = set(_holds.last().rate);
            co_await std::move(back);
        }
        co_return std::nullopt;
    }
    const BwLimitHold hold { rate, _nextSerial++ };
    _holds.append(hold);
    appLogInfo(QStringLiteral("Batch: bandwidth limit ") + *reported + QStringLiteral(" for this step (")
               + QString::number(_holds.size()) + QStringLiteral(" limited step(s) running, daemon default ")
               + _daemonLimit.value_or(QString()) + QLatin1Char(')'));
    co_return hold;
}

QCoro::Task<void> BwLimitCoordinator::release(BwLimitHold hold)
{
    auto guard = co_await _lock.lock();
    // withStepBwLimit awaits this before it passes on the work's result or exception, so a
    // std::exception escaping here would take the place of either.
    try {
        QCoro::Task<void> releasing = releaseLocked(std::move(hold));
        co_await std::move(releasing);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Batch: releasing a bandwidth limit failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> BwLimitCoordinator::releaseLocked(BwLimitHold hold)
{
    // Checked before the removal, since afterwards another hold is last.
    const bool wasTop = !_holds.isEmpty() && _holds.last() == hold;
    if (!_holds.removeOne(hold))
        co_return;
    if (_holds.isEmpty()) {
        const QString restore = _daemonLimit.value_or(QStringLiteral("off"));
        _daemonLimit.reset();
        QCoro::Task<std::optional<QString>> setting = set(restore);
        if (!co_await std::move(setting))
            appLogError(QStringLiteral("Batch: could not restore the bandwidth limit ") + restore);
        co_return;
    }
    // With A then B held, ending A sends nothing because B's rate stays in force; ending B first
    // sends A's rate again.
    if (!wasTop)
        co_return;
    const QString rate = _holds.last().rate;
    QCoro::Task<std::optional<QString>> setting = set(rate);
    if (!co_await std::move(setting))
        appLogError(QStringLiteral("Batch: could not switch the bandwidth limit back to ") + rate);
}

QString batchStepBwLimit(const BatchParameters& parameters)
{
    return parameters.value(QStringLiteral("_bwLimit")).trimmed();
}

std::optional<QString> bwLimitedLocalDstFs(const QString& dstFs, bool dstLocal, bool limited, bool rcloneOnThisComputer,
                                           bool srcLocal)
{
    // For example "/data/x" becomes ":local,no_clone=true:/data/x".
    if (dstLocal && limited && rcloneOnThisComputer && srcLocal && dstFs.startsWith(QLatin1Char('/')))
        return QStringLiteral(":local,no_clone=true:") + dstFs;
    return std::nullopt;
}

} // namespace cirrodesk
