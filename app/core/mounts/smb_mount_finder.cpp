/*
 * Finds the SMB shares the system has mounted and keeps a list of them current by polling.
 * findAllMounts() picks its source by platform: on Linux the mount table is filtered, elsewhere
 * the mount command runs and its text is parsed, and both end in the same SmbMount values. The
 * poller searches once at start() and then from a single-shot timer that is armed again when a
 * poll ends, so polls do not overlap. Each new result is compared with the list kept so far, and
 * that comparison decides both the signal and the next wait.
 */
#include "mounts/smb_mount_finder.h"

#include "base/app_scoped.h"

#include "base/detached_task.h"
#include "base/process_util.h"
#include "platform/platform.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace cirrodesk {

namespace {
// Lives as long as the application object (see base/app_scoped.h).
AppScoped<SmbMountsPoller> g_smbMountsPoller;
} // namespace

namespace {

std::runtime_error smbFinderError(const QString& reason)
{
    return std::runtime_error((QStringLiteral("Error finding SMB mounts: ") + reason).toStdString());
}

} // namespace

QString SmbMount::toString() const
{
    return QStringLiteral("SmbMount(remote: ") + remote + QStringLiteral(", local: ") + localPath
        + QStringLiteral(", mountedBy: ") + mountedBy + QStringLiteral(", options: [") + options.join(QStringLiteral(", "))
        + QStringLiteral("])");
}

size_t qHash(const SmbMount& mount, size_t seed) noexcept
{
    // Leaves options out because equality does: two shares that compare equal must hash alike, or
    // a hash container would keep both.
    return qHashMulti(seed, mount.remote, mount.localPath, mount.mountedBy);
}

QList<SmbMount> SmbMountFinder::sharesFromMountTable(const QList<MountTableEntry>& entries, const QStringList& types)
{
    QList<SmbMount> shares;
    for (const MountTableEntry& entry : entries) {
        if (!types.contains(entry.fsType))
            continue;
        // The table does not record who mounted a share.
        shares.append(SmbMount { entry.source, entry.mountPoint, QString(), entry.options });
    }
    return shares;
}

QList<SmbMount> SmbMountFinder::parseMountOutput(const QString& output)
{
    QList<SmbMount> shares;
    for (const QString& line : output.trimmed().split(u'\n')) {
        // Empty output still splits into one empty piece, which is dropped here.
        if (line.trimmed().isEmpty())
            continue;
        const QStringList pieces = line.split(QStringLiteral(" on "));
        if (pieces.size() < 2)
            continue;
        const QString& rest = pieces.at(1);
        const qsizetype open = rest.indexOf(QLatin1String(" ("));
        const qsizetype close = rest.lastIndexOf(u')');
        if (open < 0 || close < 0)
            continue;
        // mid() below takes close - open - 2 characters, which must not be negative. For "/mnt (a,
        // b)" open is 4 and close is 10, so the four characters from position 6 are read: "a, b".
        if (close < open + 2) {
            std::printf("%s\n", qPrintable(QStringLiteral("Error parsing line: ") + line
                                           + QStringLiteral(" - the options end before they begin")));
            continue;
        }
        SmbMount share;
        share.remote = pieces.at(0).trimmed();
        share.localPath = rest.left(open).trimmed();
        for (const QString& option : rest.mid(open + 2, close - open - 2).split(QStringLiteral(", "))) {
            // The prefix is 11 characters long, so "mounted by user1" leaves "user1"; this entry
            // is not kept among the options.
            if (option.startsWith(QLatin1String("mounted by ")))
                share.mountedBy = option.mid(11);
            else
                share.options.append(option);
        }
        shares.append(share);
    }
    return shares;
}

QCoro::Task<QList<SmbMount>> SmbMountFinder::findAllMounts() const
{
    Platform& platform = Platform::instance();
    if (platform.osName() == QLatin1String("linux")) {
        const std::optional<QList<MountTableEntry>> table = platform.readMountTable();
        // An unreadable table is an error and not an empty list, so the poller does not report
        // that the shares are gone.
        if (!table)
            throw smbFinderError(QStringLiteral("the mount table cannot be read"));
        co_return sharesFromMountTable(*table, shareTypes);
    }
    const std::optional<QString> mount = platform.findOnSearchPath(QStringLiteral("mount"));
    if (!mount)
        throw smbFinderError(QStringLiteral("the mount command was not found"));
    const QStringList arguments { QStringLiteral("-t"), QStringLiteral("smbfs") };
    ProcessResult result;
    try {
        result = co_await platform.runTool(*mount, arguments, std::chrono::seconds(5));
    } catch (const std::exception& error) {
        // Rethrown with the common prefix, so the caller gets the same exception type and wording
        // as for the other failures.
        throw smbFinderError(QString::fromUtf8(error.what()));
    }
    if (result.exitCode != 0)
        throw smbFinderError(QStringLiteral("Failed to execute mount command: ") + result.stderrText);
    co_return parseMountOutput(result.stdoutText);
}

QCoro::Task<std::optional<SmbMount>> SmbMountFinder::findByLocalPath(QString path) const
{
    // path is a by-value parameter, so it lives in the coroutine frame while the search is
    // suspended.
    const QList<SmbMount> shares = co_await findAllMounts();
    for (const SmbMount& share : shares) {
        if (share.localPath == path)
            co_return share;
    }
    co_return std::nullopt;
}

SmbMountsPoller::SmbMountsPoller(QObject* parent)
    : QObject(parent)
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] { runDetached(poll(), QStringLiteral("SMB share poll")); });
}

SmbMountsPoller::~SmbMountsPoller() = default;

SmbMountsPoller& SmbMountsPoller::instance()
{
    return g_smbMountsPoller.get([] { return new SmbMountsPoller(); });
}

void SmbMountsPoller::start()
{
    if (_started)
        return;
    _started = true;
    // Lets currentWait() report interval instead of 0 while the first poll runs.
    _wait = interval;
    runDetached(poll(), QStringLiteral("SMB share poll"));
}

std::chrono::milliseconds SmbMountsPoller::nextWait(std::chrono::milliseconds previous, bool changed,
                                                    std::chrono::milliseconds interval,
                                                    std::chrono::milliseconds maxInterval)
{
    // std::clamp needs a lower bound that is not above the upper one, so a maxInterval below
    // interval is raised to it. With 5 s and 80 s, unchanged polls wait 10, 20, 40, 80 and then 80
    // s again.
    const std::chrono::milliseconds longest = std::max(interval, maxInterval);
    if (changed)
        return interval;
    return std::clamp(previous * 2, interval, longest);
}

void SmbMountsPoller::scheduleNext(bool changed)
{
    ++_completedPolls;
    _wait = nextWait(_wait, changed, interval, maxInterval);
    _timer.start(_wait);
}

QCoro::Task<void> SmbMountsPoller::poll()
{
    // No timer is armed here, because the poll that is running arms it when it ends.
    if (_polling)
        co_return;
    _polling = true;
    // The poller can be deleted while the search is suspended, so self is checked before a member
    // is touched again.
    const QPointer<SmbMountsPoller> self(this);
    // The search works on its finder object across suspensions, so it gets a copy that this
    // coroutine owns and that outlives the poller.
    const SmbMountFinder copy = finder;
    try {
        QList<SmbMount> shares = co_await copy.findAllMounts();
        if (!self)
            co_return;
        _polling = false;
        // The first success counts as a change even with no shares, so listeners learn of the
        // empty list. The comparison follows SmbMount equality and list order: different options
        // alone are no change, the same shares in another order are.
        const bool changed = !_polled || shares != _mounts;
        _polled = true;
        // The wait, the count and the list are updated before the signal, so a slot reads the new
        // state.
        scheduleNext(changed);
        if (changed) {
            _mounts = std::move(shares);
            emit mountsChanged(_mounts);
        }
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        _polling = false;
        // Passing true only brings the wait back to interval; _mounts and _polled stay as they
        // were, so the last known list survives a failure.
        scheduleNext(true);
        emit pollFailed(QString::fromUtf8(error.what()));
    }
}

} // namespace cirrodesk
