#pragma once

// Time-limited probes of mount folders. A file-system call on a dead FUSE
// mount, or on a network mount whose server is gone (a hard NFS mount), can
// block for good and cannot be cancelled, so such calls run on a small
// thread pool of their own (never the interface thread, never the global
// pool) and a caller stops waiting at the limit: the call is then abandoned
// and its late result dropped. A path on a local file system is answered by
// the kernel: its probe runs off the interface thread too, and is waited for
// as long as it takes.

#include "base/single_flight.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <stdexcept>

class QThreadPool;

namespace cirrodesk {

// A probe passed its time limit.
class MountProbeTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A probe's file-system error; the text is the system's reason.
class MountProbeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace mount_probe {

// The pool the probes of this machine's file system run on. It is never torn
// down, so that a call stuck in the kernel cannot hold up the exit.
QThreadPool& pool();

// Keeps the value of work where a caller that may stop waiting can find it.
template <typename T>
QCoro::Task<void> keepValue(QCoro::Task<T> work, std::shared_ptr<std::optional<T>> into)
{
    into->emplace(co_await std::move(work));
}

// Awaits work for at most limit; throws MountProbeTimeout past it (the work
// goes on unobserved) and rethrows what the work threw.
template <typename T>
QCoro::Task<T> within(QCoro::Task<T> work, std::chrono::milliseconds limit, QString what)
{
    if constexpr (std::is_void_v<T>) {
        const bool inTime = co_await finishWithin(std::move(work), limit);
        if (!inTime)
            throw MountProbeTimeout((what + QStringLiteral(" did not answer in time")).toStdString());
    } else {
        auto value = std::make_shared<std::optional<T>>();
        const bool inTime = co_await finishWithin(keepValue<T>(std::move(work), value), limit);
        if (!inTime)
            throw MountProbeTimeout((what + QStringLiteral(" did not answer in time")).toStdString());
        co_return std::move(**value);
    }
}

// Whether a file-system call on a path of this machine may hang: the path
// lies under a mount whose file system is not a local one (isLocalFileSystem:
// FUSE, whose daemon may stop answering, NFS, SMB or 9p, whose server may be
// gone, or a type not known), as /proc/self/mountinfo says, or the mount
// table cannot be read. A path on a local file system is answered by the
// kernel, however loaded the machine is: a time limit would only turn a slow
// answer into a failure.
bool localPathMayHang(const QString& path);

// The pool for a file-system call on a path of this machine: the probe pool
// when the path may hang (localPathMayHang), so a call stuck there never
// holds up other work; else the shared pool, where such a call never waits
// behind stuck ones.
QThreadPool& poolFor(const QString& path);

// Awaits work within limit when mayHang is unset or says the path may hang;
// otherwise as long as the work takes.
template <typename T>
QCoro::Task<T> withinIfMayHang(QCoro::Task<T> work, const std::function<bool(const QString&)>& mayHang, QString path,
                               std::chrono::milliseconds limit, QString what)
{
    if (mayHang && !mayHang(path)) {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
            co_return;
        } else {
            co_return co_await std::move(work);
        }
    }
    if constexpr (std::is_void_v<T>)
        co_await within(std::move(work), limit, std::move(what));
    else
        co_return co_await within(std::move(work), limit, std::move(what));
}

} // namespace mount_probe
} // namespace cirrodesk
