#include "db/sqlite_database.h"
#include "base/private_file.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>

#include <mutex>
#include <set>

namespace cirrodesk {

namespace {

QString nextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("cirrodesk-sqlite-%1").arg(counter.fetchAndAddRelaxed(1));
}

constexpr int kBusyTimeoutMs = 30000;

// Every database whose thread runs. A database that work still holds when the
// application object goes (an open in flight, a write nobody waits for) has
// its thread finished then, before the libraries it uses are torn down.
std::mutex g_liveDatabasesMutex;
std::set<SqliteDatabase*> g_liveDatabases;

void finishLiveDatabaseThreads()
{
    std::set<SqliteDatabase*> live;
    {
        const std::lock_guard lock(g_liveDatabasesMutex);
        live.swap(g_liveDatabases);
    }
    for (SqliteDatabase* database : live)
        database->finishThreadAtExit();
}

void registerLiveDatabase(SqliteDatabase* database)
{
    static const bool postRoutineAdded = [] {
        // Clean-up routines run newest first. Asking for the drivers makes
        // the SQL module register its own clean-up (it drops every
        // connection) now, so ours, added after it, runs before it: the
        // threads end while their connections can still be closed, and no
        // open still in flight registers the module's clean-up again.
        (void)QSqlDatabase::drivers();
        qAddPostRoutine(finishLiveDatabaseThreads);
        return true;
    }();
    Q_UNUSED(postRoutineAdded);
    const std::lock_guard lock(g_liveDatabasesMutex);
    g_liveDatabases.insert(database);
}

void unregisterLiveDatabase(SqliteDatabase* database)
{
    const std::lock_guard lock(g_liveDatabasesMutex);
    g_liveDatabases.erase(database);
}

// Switching the journal mode can answer "database is locked" at once, without
// waiting on the busy handler, while another connection (another window
// process) is opening or upgrading the same file. Such a refusal is retried
// for as long as the busy timeout would have waited.
void switchToWal(QSqlDatabase& db)
{
    constexpr int kRetryMs = 50;
    for (int waited = 0;; waited += kRetryMs) {
        try {
            sql::select(db, QStringLiteral("PRAGMA journal_mode = WAL"));
            return;
        } catch (const SqlError& error) {
            const bool busy = error.nativeCode() == 5 || error.nativeCode() == 6
                || QString::fromUtf8(error.what()).contains(QLatin1String("locked"));
            if (!busy || waited >= kBusyTimeoutMs)
                throw;
        }
        QThread::msleep(kRetryMs);
    }
}

int userVersion(QSqlDatabase& db)
{
    return int(sql::firstInt(sql::select(db, QStringLiteral("PRAGMA user_version"))).value_or(0));
}

// A file is created readable and writable by its owner only; SQLite gives its
// side files the permissions of the database file.
void createPrivateFile(const QString& path)
{
    QString error;
    if (!createPrivateFileIfAbsent(path, &error))
        throw SqlError(QStringLiteral("unable to open database file: ") + path + QStringLiteral(" (") + error + u')');
}

void restrictPermissions(const QString& path)
{
    for (const QString& file : QStringList { path } + SqliteDatabase::sideFiles(path)) {
        if (QFileInfo::exists(file))
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

} // namespace

SqliteDatabase::SqliteDatabase(const QString& path)
    : _path(path)
    , _connectionName(nextConnectionName())
{
    _thread = new QThread();
    _thread->setObjectName(QStringLiteral("database"));
    _context = new QObject();
    _context->moveToThread(_thread);
    _thread->start();
    registerLiveDatabase(this);
}

SqliteDatabase::~SqliteDatabase()
{
    unregisterLiveDatabase(this);
    shutDownThread();
}

void SqliteDatabase::finishThreadAtExit()
{
    if (QThread::currentThread() != _thread)
        shutDownThread();
}

QStringList SqliteDatabase::sideFiles(const QString& path)
{
    return { path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), path + QStringLiteral("-journal") };
}

bool SqliteDatabase::deleteDatabaseFiles(const QString& path)
{
    bool removed = true;
    for (const QString& file : QStringList { path } + sideFiles(path)) {
        if (QFileInfo::exists(file) && !QFile::remove(file))
            removed = false;
    }
    return removed;
}

bool SqliteDatabase::post(std::function<void()> work)
{
    if (!_open.load() || !_context)
        return false;
    return QMetaObject::invokeMethod(_context, std::move(work), Qt::QueuedConnection);
}

void SqliteDatabase::withConnection(const std::function<void(QSqlDatabase&)>& fn)
{
    if (!_open.load())
        throw SqlError(QStringLiteral("database is closed"));
    QSqlDatabase db = QSqlDatabase::database(_connectionName, false);
    fn(db);
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> SqliteDatabase::open(const QString& path, const OpenHooks& openHooks)
{
    // Arguments are copied before the first suspension; the caller's objects
    // may be gone by the time the open completes.
    const OpenHooks hooks = openHooks;
    std::shared_ptr<SqliteDatabase> database(new SqliteDatabase(path));
    auto promise = std::make_shared<QPromise<std::exception_ptr>>();
    QFuture<std::exception_ptr> future = promise->future();
    promise->start();
    SqliteDatabase* self = database.get();
    QMetaObject::invokeMethod(
        self->_context,
        [self, &hooks, promise]() {
            std::exception_ptr error;
            try {
                self->openOnThread(hooks);
            } catch (...) {
                error = std::current_exception();
                self->closeOnThread();
            }
            promise->addResult(error);
            promise->finish();
        },
        Qt::QueuedConnection);
    const std::exception_ptr error = co_await future;
    if (error)
        std::rethrow_exception(error);
    co_return database;
}

void SqliteDatabase::openOnThread(const OpenHooks& hooks)
{
    const auto connect = [this, &hooks]() {
        createPrivateFile(_path);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connectionName);
        db.setDatabaseName(_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open()) {
            const QSqlError error = db.lastError();
            throw SqlError(error.databaseText().isEmpty() ? error.text() : error.databaseText(),
                           error.nativeErrorCode().toInt());
        }
        _open.store(true);
        sql::select(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs));
        switchToWal(db);
        restrictPermissions(_path);
        if (hooks.onConfigure)
            hooks.onConfigure(db);
        return db;
    };

    QSqlDatabase db = connect();
    if (userVersion(db) > hooks.version && !hooks.onDowngradeDiscard)
        throw SqlError(QStringLiteral("database version %1 is newer than %2").arg(userVersion(db)).arg(hooks.version));
    if (userVersion(db) > hooks.version) {
        hooks.onDowngradeDiscard(db, userVersion(db), hooks.version);
        db = QSqlDatabase();
        closeOnThread();
        if (!deleteDatabaseFiles(_path))
            throw SqlError(QStringLiteral("unable to delete database file: ") + _path);
        db = connect();
    }

    if (userVersion(db) != hooks.version) {
        sql::execute(db, QStringLiteral("BEGIN EXCLUSIVE"));
        try {
            // Another process may have done the work while this one waited for
            // the lock: decide on the version read inside the transaction.
            const int version = userVersion(db);
            if (version > hooks.version)
                throw SqlError(QStringLiteral("database version %1 appeared while opening").arg(version));
            if (version == 0) {
                if (hooks.onCreate)
                    hooks.onCreate(db, hooks.version);
            } else if (version < hooks.version) {
                if (hooks.onUpgrade)
                    hooks.onUpgrade(db, version, hooks.version);
            }
            if (version != hooks.version)
                sql::execute(db, QStringLiteral("PRAGMA user_version = %1").arg(hooks.version));
            sql::execute(db, QStringLiteral("COMMIT"));
        } catch (...) {
            try {
                sql::execute(db, QStringLiteral("ROLLBACK"));
            } catch (...) {
            }
            throw;
        }
    }

    if (hooks.onOpen)
        hooks.onOpen(db);
}

void SqliteDatabase::closeOnThread()
{
    if (!QSqlDatabase::contains(_connectionName)) {
        _open.store(false);
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(_connectionName);
    _open.store(false);
}

QCoro::Task<void> SqliteDatabase::close()
{
    if (!_open.load())
        co_return;
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        _context,
        [this, promise]() {
            closeOnThread();
            promise->finish();
        },
        Qt::QueuedConnection);
    co_await future;
}

void SqliteDatabase::shutDownThread()
{
    if (!_thread)
        return;
    if (QThread::currentThread() == _thread) {
        // Last reference dropped by work on the database thread itself: it
        // cannot wait for itself, so the thread ends and cleans up on its own.
        closeOnThread();
        QObject::connect(_thread, &QThread::finished, _thread, &QObject::deleteLater);
        delete _context;
        _context = nullptr;
        _thread->quit();
        _thread = nullptr;
        return;
    }
    // Queued behind any open still in flight, so a connection that open adds
    // is closed too.
    QMetaObject::invokeMethod(
        _context,
        [this, context = _context]() {
            closeOnThread();
            delete context;
        },
        Qt::BlockingQueuedConnection);
    _context = nullptr;
    _thread->quit();
    _thread->wait();
    delete _thread;
    _thread = nullptr;
}

} // namespace cirrodesk
