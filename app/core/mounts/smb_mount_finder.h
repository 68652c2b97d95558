#pragma once

#include "platform/mount_table.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

// A network share that the operating system has mounted (not an rclone mount).
struct SmbMount {
    QString remote; // the share as the system names it ("//server/share")
    QString localPath; // the folder it is mounted on
    QString mountedBy; // the user the system names; empty when it names none
    QStringList options; // the other mount options, in order

    // options take no part in equality or the hash.
    friend bool operator==(const SmbMount& a, const SmbMount& b)
    {
        return a.remote == b.remote && a.localPath == b.localPath && a.mountedBy == b.mountedBy;
    }
    // "SmbMount(remote: r, local: p, mountedBy: u, options: [a, b])".
    QString toString() const;
};
size_t qHash(const SmbMount& mount, size_t seed = 0) noexcept;

// Lists the network shares the operating system has mounted. On Linux they
// are the mountinfo entries of the share types (cifs and smb3, the types the
// cifs-utils mounts get); no process runs. Elsewhere the system's mount
// command restricted to smbfs is run and its output parsed.
class SmbMountFinder {
public:
    // The file-system types that count as shares on Linux.
    QStringList shareTypes { QStringLiteral("cifs"), QStringLiteral("smb3") };

    // Throws std::runtime_error "Error finding SMB mounts: " + the reason.
    QCoro::Task<QList<SmbMount>> findAllMounts() const;
    // The first share mounted exactly at path (no case folding, no slash
    // normalisation); a failure passes to the caller.
    QCoro::Task<std::optional<SmbMount>> findByLocalPath(QString path) const;

    // The shares among mountinfo entries of the given types, in table order.
    static QList<SmbMount> sharesFromMountTable(const QList<MountTableEntry>& entries, const QStringList& types);
    // The output of `mount -t smbfs`: "<share> on <folder> (<options>)" lines;
    // an option "mounted by <user>" names the user. Malformed lines are left
    // out.
    static QList<SmbMount> parseMountOutput(const QString& output);
};

// The shares, polled from the first start() for as long as the poller
// lives. A poll that finds the table as it was waits twice as long as the
// last one before the next, up to maxInterval; a change or a failure brings
// the wait back to interval. A poll that falls due while one runs is skipped.
// mountsChanged comes after the first poll and then only when the shares
// changed.
class SmbMountsPoller : public QObject {
    Q_OBJECT
public:
    explicit SmbMountsPoller(QObject* parent = nullptr);
    ~SmbMountsPoller() override;

    // The process-wide poller.
    static SmbMountsPoller& instance();

    // Polls now and then on; a second call does nothing.
    void start();
    bool isStarted() const { return _started; }
    const QList<SmbMount>& mounts() const { return _mounts; }
    // Polls that ended (with or without a change, or failed).
    int completedPolls() const { return _completedPolls; }
    // The wait before the next poll.
    std::chrono::milliseconds currentWait() const { return _wait; }

    // The wait after a poll that came after `previous`: interval after a
    // change or a failure, else twice previous, within [interval, maxInterval].
    static std::chrono::milliseconds nextWait(std::chrono::milliseconds previous, bool changed,
                                              std::chrono::milliseconds interval,
                                              std::chrono::milliseconds maxInterval);

    SmbMountFinder finder;
    std::chrono::milliseconds interval { std::chrono::seconds(5) };
    std::chrono::milliseconds maxInterval { std::chrono::seconds(80) };

signals:
    void mountsChanged(const QList<cirrodesk::SmbMount>& mounts);
    void pollFailed(const QString& error);

private:
    QCoro::Task<void> poll();
    void scheduleNext(bool changed);

    QTimer _timer;
    QList<SmbMount> _mounts;
    bool _started = false;
    bool _polled = false;
    bool _polling = false;
    int _completedPolls = 0;
    std::chrono::milliseconds _wait { 0 };
};

} // namespace cirrodesk
