#include "base/detached_task.h"

#include "base/dprint.h"
#include "base/user_prompts.h"

#include <chrono>

#include <exception>
#include <optional>

namespace cirrodesk {

namespace {

// Awaits work; its failure is logged and reported, and its text returned
// (none when the work succeeded).
QCoro::Task<std::optional<QString>> awaitDetachedWork(QCoro::Task<void> work, QString name)
{
    QString error;
    try {
        co_await std::move(work);
        co_return std::nullopt;
    } catch (const std::exception& thrown) {
        error = QString::fromUtf8(thrown.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    appLogError(name + QStringLiteral(" failed: ") + error);
    if (DetachedTaskHooks::reportFailure)
        DetachedTaskHooks::reportFailure(error);
    co_return error;
}

} // namespace

QCoro::Task<void> runDetached(QCoro::Task<void> work, QString name)
{
    co_await awaitDetachedWork(std::move(work), std::move(name));
}

QCoro::Task<void> runDetached(QCoro::Task<void> work, QString name, QPointer<QObject> context)
{
    const std::optional<QString> error = co_await awaitDetachedWork(std::move(work), std::move(name));
    if (!error)
        co_return;
    // The error text is the operation's own: a catalogue text or the
    // daemon's scrubbed answer.
    UserPrompts& prompts = UserPrompts::instance();
    if (context)
        prompts.alert(context, QStringLiteral("OK"), *error, QString());
    else
        prompts.showNotice(*error, std::nullopt, true, std::chrono::seconds(8));
}

} // namespace cirrodesk
