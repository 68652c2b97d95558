#pragma once

#include "db/sql.h"

#include <QFuture>
#include <QMetaObject>
#include <QPromise>
#include <QString>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

class QObject;
class QSqlDatabase;
class QThread;

namespace cirrodesk {

// One open SQLite file. Its connection lives on a thread of its own, and every
// statement runs there: callers hand work to run() and await the result, so the
// interface thread never waits for the disk or for another process's lock.
// The connection is in WAL mode with a busy timeout, because several window
// processes share the same file.
class SqliteDatabase : public std::enable_shared_from_this<SqliteDatabase> {
public:
    // The steps that run while a file is opened, all on the database thread.
    struct OpenHooks {
        int version = 1;
        // Every open, before anything else, outside any transaction.
        std::function<void(QSqlDatabase&)> onConfigure;
        // A new file (user version 0), inside the open's exclusive transaction.
        std::function<void(QSqlDatabase&, int version)> onCreate;
        // An older file, inside the open's exclusive transaction.
        std::function<void(QSqlDatabase&, int oldVersion, int newVersion)> onUpgrade;
        // A file of a newer version. When set, it runs before the file is
        // discarded and a new one is created in its place; when not set, the
        // open fails.
        std::function<void(QSqlDatabase&, int oldVersion, int newVersion)> onDowngradeDiscard;
        // Every open, after the version steps, outside any transaction.
        std::function<void(QSqlDatabase&)> onOpen;
    };

    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens (and creates when missing) the file at path and runs the hooks.
    // A failure closes the file again and is passed on.
    static QCoro::Task<std::shared_ptr<SqliteDatabase>> open(const QString& path, const OpenHooks& hooks);
    // Deletes a database file and its WAL side files; false when one of them
    // stays. The file must not be open in this process.
    static bool deleteDatabaseFiles(const QString& path);
    // The side files SQLite keeps next to a database in WAL mode.
    static QStringList sideFiles(const QString& path);

    QString path() const { return _path; }
    bool isOpen() const { return _open.load(); }

    // Runs fn(QSqlDatabase&) on the database thread and returns its result;
    // its exceptions reach the awaiting caller. A closed database throws
    // SqlError.
    //
    // Pass a named function object (auto work = [...]; co_await
    // db->run(std::move(work));): GCC 12 may destroy a temporary of a
    // co_await expression twice. Build it, copying what it needs, before the
    // caller's first suspension, while reference arguments are still alive.
    template <typename Fn>
    auto run(Fn&& fn) -> QCoro::Task<std::invoke_result_t<std::decay_t<Fn>&, QSqlDatabase&>>
    {
        // Not a coroutine itself: the work is posted here, and only the
        // future crosses into the coroutine that awaits it.
        using T = std::invoke_result_t<std::decay_t<Fn>&, QSqlDatabase&>;
        auto promise = std::make_shared<QPromise<Outcome<T>>>();
        QFuture<Outcome<T>> future = promise->future();
        promise->start();
        // The caller keeps the database alive while it awaits; the work holds no
        // reference of its own, so the database is never destroyed on its own
        // thread.
        auto work = [self = this, promise, fn = std::forward<Fn>(fn)]() mutable {
            Outcome<T> outcome;
            try {
                self->withConnection([&](QSqlDatabase& db) {
                    if constexpr (std::is_void_v<T>) {
                        fn(db);
                        outcome.value = true;
                    } else {
                        outcome.value.emplace(fn(db));
                    }
                });
            } catch (...) {
                outcome.error = std::current_exception();
            }
            promise->addResult(std::move(outcome));
            promise->finish();
        };
        const bool posted = post(std::move(work));
        return awaitOutcome<T>(std::move(future), posted);
    }

    // Closes the connection; later run() calls throw SqlError. Closing twice
    // does nothing.
    QCoro::Task<void> close();

    // Closes the connection and ends the database thread, waiting for the
    // work it is doing; the object stays. Run when the application object
    // is destroyed while the database is still held.
    void finishThreadAtExit();

private:
    template <typename T>
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };

    template <typename T>
    static QCoro::Task<T> awaitOutcome(QFuture<Outcome<T>> future, bool posted)
    {
        if (!posted)
            throw SqlError(QStringLiteral("database is closed"));
        // The outcome is taken out of the future, not copied: a list the work
        // read stays unshared, so the caller can change it without copying
        // every row.
        co_await QFuture<void>(future);
        if (future.resultCount() < 1)
            throw SqlError(QStringLiteral("database is closed"));
        Outcome<T> outcome = future.takeResult();
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*outcome.value);
    }

    explicit SqliteDatabase(const QString& path);
    bool post(std::function<void()> work);
    void withConnection(const std::function<void(QSqlDatabase&)>& fn);
    // The open sequence, on the database thread.
    void openOnThread(const OpenHooks& hooks);
    void closeOnThread();
    void shutDownThread();

    QString _path;
    QString _connectionName;
    QThread* _thread = nullptr;
    QObject* _context = nullptr;
    std::atomic<bool> _open { false };
};

} // namespace cirrodesk
