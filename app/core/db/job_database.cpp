/*
 * Holds the process's one handle to the job database and decides which folder its file lives in.
 * database() is the way in: it waits out a move made by another window, then returns the open
 * handle, joins an open in flight or starts one through initDatabase(). Closing, resetting and
 * relocating work on the same ProcessState, which has no lock, so its users must stay on one
 * thread. A relocation closes the own handle, has the other windows close theirs, moves the files,
 * stores the new folder and then releases the others, in that order.
 */
#include "db/job_database.h"

#include "db/job_database_schema.h"
#include "db/sql.h"
#include "db/sqlite_database.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "base/single_flight.h"
#include "base/signal_wait.h"
#include "platform/documents_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSqlDatabase>
#include <QStandardPaths>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <array>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

namespace cirrodesk {

const QString JobDatabase::kFileName = QStringLiteral("cirro_desk.db");

// Keeps the folder beside the reason, so whoever reports the failed open can name the place that
// did not work.
DatabaseOpenError::DatabaseOpenError(QString folder, const QString& reason, int nativeCode)
    : SqlError(reason, nativeCode)
    , _folder(std::move(folder))
{
}

QString DatabaseOpenError::reason() const
{
    return QString::fromUtf8(what());
}

namespace {

const QString kFolderKey = QStringLiteral("tovir.databaseFolder");

// The result of one open, with either handle or error set. The error travels as a value through
// the future, so each caller waiting on the same open can rethrow it.
struct OpenOutcome {
    std::shared_ptr<SqliteDatabase> handle;
    std::exception_ptr error;
};

// open is set once an open has succeeded, pending while one is in flight. pending is a shared
// pointer so that database() can tell by its identity whether its own open is still the current
// one.
struct ProcessState {
    std::shared_ptr<SqliteDatabase> open;
    std::shared_ptr<QFuture<OpenOutcome>> pending;
    QString relocationErrorCode;
    QString relocationErrorMessage;
    // Another window moves the file: no open until it says it is done (the
    // gate settles) or the deadline passes.
    std::shared_ptr<detail::FlightSignal> relocationGate;
    // On the steady clock, so changing the system time neither shortens nor prolongs the wait.
    std::chrono::steady_clock::time_point relocationGateDeadline;
};

ProcessState& databaseState()
{
    // Built on first use, so it does not depend on the initialisation order of other static
    // objects.
    static ProcessState s;
    return s;
}

QString supportDirectory()
{
    // The debug hook, when set, replaces the platform's folder; documentsDirectory() works the
    // same way.
    if (JobDatabase::debugSupportDirectory)
        return JobDatabase::debugSupportDirectory();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString documentsDirectory()
{
    if (JobDatabase::debugDocumentsDirectory)
        return JobDatabase::debugDocumentsDirectory();
    return userDocumentsFolder();
}

// Gives texts such as "Cannot create folder: /x (OS Error: Permission denied, errno = 13)".
// classify() searches for the "errno = " part and its closing bracket, so change both together.
QString osError(const QString& what, int error)
{
    return QStringLiteral("%1 (OS Error: %2, errno = %3)").arg(what, QString::fromLocal8Bit(std::strerror(error))).arg(error);
}

// Creates folder and its missing parents, each readable by its owner only.
// Throws std::runtime_error, with the system's reason, when that is not
// possible.
void createFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QFileInfo info(path);
    if (info.exists()) {
        if (!info.isDir())
            throw std::runtime_error(("Not a folder: " + path).toStdString());
        return;
    }
    // Walks up to the nearest existing ancestor and prepends, so parents come first: for /a/b/c
    // with only /a present the list is /a/b, /a/b/c.
    QStringList missing;
    for (QString p = path; !QFileInfo::exists(p); p = QFileInfo(p).absolutePath()) {
        missing.prepend(p);
        // The root is its own parent; without this stop the loop would not end if even the root
        // were reported missing.
        if (QFileInfo(p).absolutePath() == p)
            break;
    }
    for (const QString& p : missing) {
        if (::mkdir(QFile::encodeName(p).constData(), S_IRWXU) == 0)
            continue;
        // Saved at once, because the QFileInfo check below may overwrite errno.
        const int error = errno;
        // A failed mkdir is accepted when the folder is there by now, for example because another
        // process created it in the meantime.
        if (!QFileInfo(p).isDir())
            throw std::runtime_error(osError(QStringLiteral("Cannot create folder: ") + p, error).toStdString());
    }
}

// createFolder() for the folder the database is opened in: a failure is the
// open's failure.
void createDatabaseFolder(const QString& folder)
{
    try {
        createFolder(folder);
    } catch (const std::exception& error) {
        throw DatabaseOpenError(folder, QString::fromUtf8(error.what()));
    }
}

// Gives two spellings of one folder, such as a path through a symbolic link, the same text for
// comparison. canonicalFilePath() is empty for a path that does not exist; then the cleaned
// absolute path is used.
QString normalised(const QString& folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString timeStamp()
{
    // Down to milliseconds, so that backups made shortly after one another get different names,
    // which also sort by time.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

// Records the failure for lastRelocationErrorCode() and lastRelocationErrorMessage() and logs it.
void setRelocationError(const QString& code, const QString& message)
{
    databaseState().relocationErrorCode = code;
    databaseState().relocationErrorMessage = message;
    appLogError(message);
}

// Works on the message text because the exceptions caught by relocateDatabaseTo() carry no code.
// The bracket in "errno = 1)" keeps numbers that merely begin with 1, such as 17, from matching.
QString classify(const QString& error)
{
    if (error.contains(QLatin1String("Access is denied")) || error.contains(QLatin1String("errno = 5"))
        || error.contains(QLatin1String("errno = 13")) || error.contains(QLatin1String("errno = 1)")))
        return QStringLiteral("permission_denied");
    return QStringLiteral("unknown_error");
}

// Moves one file: a rename, or across volumes a copy to a temporary name, a
// rename into place and the removal of the source.
void moveFile(const QString& from, const QString& to)
{
    // rename() replaces an existing target without asking, so a caller that wants to keep the file
    // at the destination must move it away first.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return;
    const int renameError = errno;
    // EXDEV means that the two paths are on different volumes, the one case a copy can solve.
    // Other errors are reported as they are.
    if (renameError != EXDEV)
        throw std::runtime_error(osError(QStringLiteral("Cannot rename '%1' to '%2'").arg(from, to), renameError).toStdString());
    // The copy grows under another name in the destination folder, so a half-written file does not
    // appear under the final name. The rename that follows stays within one volume.
    const QString partial = to + QStringLiteral(".partial");
    // QFile::copy() refuses to overwrite, so a leftover of an interrupted move would block this
    // one.
    QFile::remove(partial);
    QFile source(from);
    if (!source.copy(partial))
        throw std::runtime_error(QStringLiteral("Cannot copy '%1' to '%2': %3").arg(from, to, source.errorString()).toStdString());
    QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) != 0) {
        const int error = errno;
        QFile::remove(partial);
        throw std::runtime_error(osError(QStringLiteral("Cannot rename '%1' to '%2'").arg(partial, to), error).toStdString());
    }
    // If the source cannot be deleted the finished copy is removed again, so a failed move leaves
    // the database at its old place and not at both.
    if (!QFile::remove(from)) {
        QFile::remove(to);
        throw std::runtime_error(QStringLiteral("Cannot delete '%1': %2").arg(from, source.errorString()).toStdString());
    }
}

// Moves a database file together with its WAL side files; on failure the
// files already moved are put back.
void moveDatabaseFiles(const QString& from, const QString& to)
{
    // The two lists pair up by index: entry 0 is the database, the rest are its side files in the
    // order sideFiles() gives.
    const QStringList fromFiles = QStringList { from } + SqliteDatabase::sideFiles(from);
    const QStringList toFiles = QStringList { to } + SqliteDatabase::sideFiles(to);
    QList<int> moved;
    try {
        for (int i = 0; i < fromFiles.size(); ++i) {
            if (!QFileInfo::exists(fromFiles.at(i))) {
                QFile::remove(toFiles.at(i)); // a stale side file must not meet the moved database
                continue;
            }
            moveFile(fromFiles.at(i), toFiles.at(i));
            moved.append(i);
        }
    } catch (...) {
        // Puts back only what was moved. A failure for one file is swallowed so that the others
        // are still tried and the original exception is the one rethrown.
        for (int i : moved) {
            try {
                moveFile(toFiles.at(i), fromFiles.at(i));
            } catch (...) {
            }
        }
        throw;
    }
}

// Asks the other windows to close their handles; false when one did not or
// asking failed. Either way they are then told how the move ended with
// releaseJobDatabaseElsewhere().
QCoro::Task<bool> closeJobDatabaseElsewhere()
{
    // Without a hook there is no one to ask, which counts as closed.
    if (!JobDatabase::closeDatabaseElsewhere)
        co_return true;
    try {
        co_return co_await JobDatabase::closeDatabaseElsewhere();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Asking the other windows to close the database failed: ")
                    + QString::fromStdString(error.what()));
        co_return false;
    }
}

// Failures are only logged: telling the others must not change the result of the move, and
// relocateDatabaseTo() calls this from its catch block too.
void releaseJobDatabaseElsewhere(bool relocated)
{
    if (!JobDatabase::notifyDatabaseRelocated)
        return;
    try {
        JobDatabase::notifyDatabaseRelocated(relocated);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Telling the other windows about the database failed: ")
                    + QString::fromStdString(error.what()));
    }
}

const QString kNotClosedElsewhere = QStringLiteral(
    "Another window of the application did not close the database in time; the database was not moved");

} // namespace

// Chooses the folder and may create it and store the choice, so this is more than a getter. The
// order is the stored preference, then a Documents folder that already holds a database file, then
// the support folder. Throws DatabaseOpenError when the support folder is needed and cannot be
// created.
QString JobDatabase::getDatabasePath()
{
    Preferences& preferences = Preferences::instance();
    QString folder;
    try {
        folder = preferences.getString(kFolderKey).value_or(QString()).trimmed();
    } catch (const PreferenceTypeError&) {
        // A preference of the wrong type is treated as unset.
        folder.clear();
    }

    if (!folder.isEmpty()) {
        try {
            createFolder(folder);
            return folder;
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("Failed to access/create database folder '") + folder + QStringLiteral("': ")
                        + QString::fromStdString(error.what()));
            // The fallback is not stored. The preference keeps its folder, so a later call tries
            // it again, for example once a missing drive is back.
            const QString support = supportDirectory();
            createDatabaseFolder(support);
            return support;
        }
    }

    QString documents;
    try {
        documents = documentsDirectory();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Database: legacy Documents folder check skipped: ") + QString::fromStdString(error.what()));
    }
    // Only a database file that already exists selects this folder; a new database is not started
    // here. Storing the choice spares later calls the check.
    if (!documents.isEmpty() && QFileInfo(documents + u'/' + kFileName).isFile()) {
        preferences.setString(kFolderKey, documents);
        return documents;
    }

    const QString support = supportDirectory();
    // Created before the preference is written, so a failure here does not leave an unusable
    // folder stored.
    createDatabaseFolder(support);
    preferences.setString(kFolderKey, support);
    return support;
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> JobDatabase::database()
{
    ProcessState& s = databaseState();
    // A local copy keeps the gate alive during the wait, since releaseAfterRelocationElsewhere()
    // drops the one in the state before settling it.
    if (const std::shared_ptr<detail::FlightSignal> gate = s.relocationGate) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(s.relocationGateDeadline
                                                                                 - std::chrono::steady_clock::now());
        if (!gate->done && left.count() > 0)
            co_await signalWithin(gate.get(), &detail::FlightSignal::settled, left);
        // After a timeout only the gate this call waited on is dropped; another waiter may have
        // cleared it already, or a new move may have set a fresh one. The preferences are reloaded
        // because the other window may have stored a new folder without its message arriving.
        if (!gate->done && s.relocationGate == gate) {
            appLogWarning(QStringLiteral("No word on the database move in another window; reopening the database"));
            s.relocationGate.reset();
            Preferences::instance().reload();
        }
    }
    // A copy: QCoro's co_return moves from a non-const lvalue.
    if (s.open)
        co_return std::shared_ptr<SqliteDatabase>(s.open);
    if (s.pending) {
        // The copy keeps the future alive while this call is suspended, because closeDatabase()
        // may clear s.pending in the meantime.
        const auto pending = s.pending;
        const OpenOutcome outcome = co_await *pending;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        co_return outcome.handle;
    }

    auto promise = std::make_shared<QPromise<OpenOutcome>>();
    auto pending = std::make_shared<QFuture<OpenOutcome>>(promise->future());
    promise->start();
    // Set before the first suspension of this open, so that calls arriving while it runs join it
    // and do not open the file a second time.
    s.pending = pending;

    OpenOutcome outcome;
    try {
        outcome.handle = co_await initDatabase();
    } catch (...) {
        // Caught and not yet thrown: the waiters on the future must get the failure first, or they
        // would wait for a result that does not come.
        outcome.error = std::current_exception();
    }
    // If closeDatabase() took the pending open during the wait, the pointers differ. The handle is
    // then not published in s.open, and closeDatabase() closes it once the future finishes.
    if (s.pending == pending) {
        s.pending.reset();
        if (outcome.handle)
            s.open = outcome.handle;
    }
    // Delivered after s.open is set, so a resumed waiter that calls database() again finds the
    // state up to date.
    promise->addResult(outcome);
    promise->finish();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.handle;
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> JobDatabase::initDatabase()
{
    // Outside the try block because a folder failure already comes as a DatabaseOpenError naming
    // the right folder.
    const QString folder = getDatabasePath();
    const QString path = folder + u'/' + kFileName;
    SqliteDatabase::OpenHooks hooks;
    hooks.version = JobDatabaseSchema::kVersion;
    hooks.onConfigure = &JobDatabase::onConfigure;
    hooks.onCreate = &JobDatabase::onCreate;
    hooks.onUpgrade = &JobDatabase::onUpgrade;
    hooks.onDowngradeDiscard = &JobDatabase::onDatabaseDowngradeDelete;
    hooks.onOpen = &JobDatabase::onOpen;
    std::optional<DatabaseOpenError> failure;
    try {
        co_return co_await SqliteDatabase::open(path, hooks);
    } catch (const SqlError& error) {
        failure.emplace(folder, QString::fromUtf8(error.what()), error.nativeCode());
    } catch (const std::exception& error) {
        failure.emplace(folder, QString::fromUtf8(error.what()));
    }
    throw *failure;
}

void JobDatabase::onConfigure(QSqlDatabase& db)
{
    // SQLite keeps this setting per connection and not in the file, so it must be switched on for
    // each one opened.
    sql::execute(db, QStringLiteral("PRAGMA foreign_keys = ON"));
}

void JobDatabase::onCreate(QSqlDatabase& db, int version)
{
    JobDatabaseSchema::onCreate(db, version);
}

void JobDatabase::onUpgrade(QSqlDatabase& db, int oldVersion, int newVersion)
{
    JobDatabaseSchema::onUpgrade(db, oldVersion, newVersion);
}

void JobDatabase::onDatabaseDowngradeDelete(QSqlDatabase& db, int oldVersion, int newVersion)
{
    // The rows of a newer file are not ours to drop: a consistent copy stays
    // beside the new file, so going back to the newer program loses nothing.
    const QString backup
        = db.databaseName() + QStringLiteral(".v%1-%2.bak").arg(oldVersion).arg(timeStamp());
    // VACUUM INTO also takes in content that is still in the WAL file, which a plain file copy
    // would miss. It fails when the target is a file with content, hence the time in the name:
    // version 9 gives a name ending in ".v9-", the time and ".bak".
    sql::execute(db, QStringLiteral("VACUUM INTO ?"), { backup });
    // The copy holds the same rows as the database, so it is restricted to the owner as well.
    QFile::setPermissions(backup, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    appLogInfo(QStringLiteral("Database version %1 is newer than this program's %2: kept a copy at '%3' and "
                              "started a new database")
                   .arg(oldVersion)
                   .arg(newVersion)
                   .arg(backup));
}

void JobDatabase::onOpen(QSqlDatabase& db)
{
    // The two steps are caught separately: a failure of the first neither skips the second nor
    // fails the open.
    try {
        JobDatabaseSchema::migrateJobGroupInfoUniquePerRun(db);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("database onOpen: JobGroupInfo check failed: ") + QString::fromStdString(error.what()));
    }
    try {
        JobDatabaseSchema::addNullableColumns(db);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("database onOpen: adding columns failed: ") + QString::fromStdString(error.what()));
    }
}

QCoro::Task<void> JobDatabase::closeDatabase()
{
    ProcessState& s = databaseState();
    // Taken out of the state before the first co_await, so a database() call during the close
    // starts a new open and does not receive the closing handle.
    std::shared_ptr<SqliteDatabase> handle = std::move(s.open);
    s.open.reset();
    // Clearing s.pending also tells the database() call that runs this open not to publish its
    // handle.
    const std::shared_ptr<QFuture<OpenOutcome>> pending = std::move(s.pending);
    s.pending.reset();
    // An open still in flight is waited for and closed as well: nothing may go
    // on running on the database thread once the close has completed.
    std::shared_ptr<SqliteDatabase> opening;
    if (pending) {
        // A failed open arrives as an outcome with a null handle, which the loop below skips; its
        // error goes to the callers of database().
        const OpenOutcome outcome = co_await *pending;
        opening = outcome.handle;
    }
    const std::array<std::shared_ptr<SqliteDatabase>, 2> databases { handle, opening };
    for (const std::shared_ptr<SqliteDatabase>& database : databases) {
        if (!database)
            continue;
        // A failed close is logged and the next handle is still closed, so callers can go on with
        // moving or deleting the file.
        try {
            co_await database->close();
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("Failed closing DB: ") + QString::fromStdString(error.what()));
        }
    }
}

QCoro::Task<void> JobDatabase::deleteDatabase()
{
    // With an open handle the rows are deleted first, so the data is gone even if the file then
    // has to stay. An error here goes to the caller before any file is touched.
    if (const auto handle = databaseState().open) {
        auto work = [](QSqlDatabase& db) {
            sql::execute(db, QStringLiteral("PRAGMA foreign_keys = OFF"));
            try {
                sql::transaction(db, [&db]() {
                    for (const char* table : { "job", "history", "mounts", "JobGroupInfo", "TransferredItem",
                                               "batch_job", "batch_job_history", "filter_preset" })
                        sql::execute(db, QStringLiteral("DELETE FROM ") + QLatin1String(table));
                });
            } catch (...) {
                // Restored on the failure path too, since the connection stays open when the work
                // throws.
                sql::execute(db, QStringLiteral("PRAGMA foreign_keys = ON"));
                throw;
            }
            sql::execute(db, QStringLiteral("PRAGMA foreign_keys = ON"));
        };
        co_await handle->run(std::move(work));
        co_await closeDatabase();
    }
    if (!co_await closeJobDatabaseElsewhere()) {
        appLogError(QStringLiteral("Failed to reset database: another window of the application did not close it in "
                                   "time; the file stays"));
        // Windows that did close are waiting for word, so they are released although nothing was
        // removed.
        releaseJobDatabaseElsewhere(false);
        co_return;
    }
    try {
        const QString path = getDatabasePath() + u'/' + kFileName;
        if (QFileInfo::exists(path)) {
            if (!SqliteDatabase::deleteDatabaseFiles(path))
                throw std::runtime_error(("Cannot delete " + path).toStdString());
            appLogInfo(QStringLiteral("Database reset: removed ") + path);
        } else {
            // Side files without their database would be replayed into the
            // next new file.
            SqliteDatabase::deleteDatabaseFiles(path);
        }
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Failed to reset database: ") + QString::fromStdString(error.what()));
    }
    // Reached after a failed removal as well; otherwise the other windows would be left waiting.
    releaseJobDatabaseElsewhere(true);
}

// Tests by writing a real file, because permission bits do not reveal everything, a read-only
// volume for instance.
bool JobDatabase::isFolderWritable(const QString& folder)
{
    const QString probe = folder + QStringLiteral("/.cirrodesk_write_test_")
        + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".tmp");
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const bool written = file.write("test") == 4;
    file.close();
    // Called before the results are combined, so the probe is removed even when the write fell
    // short.
    const bool removed = QFile::remove(probe);
    return written && removed;
}

// Empty until a relocation has failed. A later success does not clear it, so read it only after
// relocateDatabaseTo() returned false.
QString JobDatabase::lastRelocationErrorCode()
{
    return databaseState().relocationErrorCode;
}

QString JobDatabase::lastRelocationErrorMessage()
{
    return databaseState().relocationErrorMessage;
}

QCoro::Task<bool> JobDatabase::relocateDatabaseTo(const QString& target)
{
    // Set while the other windows wait to be told how the move ended.
    bool othersWaiting = false;
    try {
        QString current;
        // The open handle knows where the file really is. The preference may name another folder
        // when getDatabasePath() had to fall back to the support folder.
        if (const auto handle = databaseState().open; handle && !handle->path().isEmpty())
            current = QFileInfo(handle->path()).absolutePath();
        else
            current = getDatabasePath();

        const QString folder = target.trimmed();
        // An empty target or the current folder under another spelling is a success with nothing
        // to do.
        if (folder.isEmpty() || normalised(folder) == normalised(current))
            co_return true;

        try {
            createFolder(folder);
        } catch (const std::exception&) {
            // A folder that cannot be created is a folder that cannot be written.
        }
        if (!isFolderWritable(folder)) {
            setRelocationError(QStringLiteral("permission_denied"),
                               QStringLiteral("Destination folder is not writable: ") + folder);
            co_return false;
        }

        const QString source = current + u'/' + kFileName;
        const QString destination = folder + u'/' + kFileName;
        const bool destinationExists = QFileInfo::exists(destination);
        auto choice = ExistingDatabaseChoice::useExisting;
        if (destinationExists) {
            // Without a hook to ask, an existing database at the destination cancels the move, so
            // it is not replaced without a decision.
            choice = askAboutExistingDatabase ? co_await askAboutExistingDatabase(destination)
                                              : ExistingDatabaseChoice::cancel;
            if (choice == ExistingDatabaseChoice::cancel) {
                setRelocationError(QStringLiteral("unknown_error"),
                                   QStringLiteral("Destination folder already holds a database: ") + destination);
                co_return false;
            }
        }

        // Fetched anew, because the handle may have changed while the question above was open.
        if (const auto handle = databaseState().open) {
            // Copy what it can into the file without waiting for readers in
            // other processes; the rest stays in the WAL file, which moves along.
            try {
                auto work = [](QSqlDatabase& db) {
                    sql::select(db, QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
                };
                co_await handle->run(std::move(work));
            } catch (const std::exception&) {
            }
        }
        co_await closeDatabase();
        // Set before asking, so that an exception from here on still releases the windows that
        // have already closed.
        othersWaiting = true;
        if (!co_await closeJobDatabaseElsewhere()) {
            // Cleared before each release so that the outer handler does not send a second one.
            // The preference is unchanged at this point, so the next database() call opens the old
            // file again.
            othersWaiting = false;
            releaseJobDatabaseElsewhere(false);
            setRelocationError(QStringLiteral("unknown_error"), kNotClosedElsewhere);
            co_return false;
        }

        bool movedHere = false;
        // With useExisting no file is touched: the old database stays in its folder and only the
        // preference changes.
        if (destinationExists && choice == ExistingDatabaseChoice::useExisting) {
            appLogInfo(QStringLiteral("Destination DB already exists; skipping file move."));
        } else if (QFileInfo::exists(source)) {
            try {
                if (destinationExists) {
                    const QString backup = destination + QStringLiteral(".replaced-%1.bak").arg(timeStamp());
                    // The database found there is moved aside under its new name together with its
                    // side files, which leaves the destination free for the incoming ones.
                    moveDatabaseFiles(destination, backup);
                    appLogInfo(QStringLiteral("Kept the database found in the destination folder as '") + backup
                               + u'\'');
                }
                moveDatabaseFiles(source, destination);
                movedHere = true;
            } catch (const std::exception& error) {
                const QString text = QString::fromStdString(error.what());
                othersWaiting = false;
                releaseJobDatabaseElsewhere(false);
                setRelocationError(classify(text), QStringLiteral("Failed to move database file: ") + text);
                co_return false;
            }
            appLogInfo(QStringLiteral("Database relocated to '") + folder + u'\'');
        } else {
            appLogInfo(QStringLiteral("No existing database file to relocate."));
        }

        if (!Preferences::instance().setString(kFolderKey, folder)) {
            // Without the preference the next open would look in the old
            // folder and start an empty database there: put the file back.
            if (movedHere) {
                // A failure to move back is only logged, because the exception thrown below is the
                // one to report.
                try {
                    moveDatabaseFiles(destination, source);
                } catch (const std::exception& error) {
                    appLogError(QStringLiteral("Failed to move database file back: ") + QString::fromStdString(error.what()));
                }
            }
            throw std::runtime_error("cannot store the database folder in the preferences");
        }
        // Released only after the preference is stored, so a window that reloads its preferences
        // now reads the new folder. With the flag cleared, a failure of the open below does not
        // notify the others again.
        othersWaiting = false;
        releaseJobDatabaseElsewhere(true);
        co_await database();
        co_return true;
    } catch (const std::exception& error) {
        if (othersWaiting)
            releaseJobDatabaseElsewhere(false);
        const QString text = QString::fromStdString(error.what());
        setRelocationError(classify(text), QStringLiteral("Failed to relocate database: ") + text);
        co_return false;
    }
}

// Opens nothing itself: it drops the handle and the cached preferences, and the next database()
// call opens the file in the folder then stored.
QCoro::Task<void> JobDatabase::reopenAfterRelocation()
{
    co_await closeDatabase();
    Preferences::instance().reload();
}

QCoro::Task<void> JobDatabase::closeForRelocationElsewhere()
{
    ProcessState& s = databaseState();
    // Closed first: an open that starts while the handle closes waits too.
    s.relocationGate = std::make_shared<detail::FlightSignal>();
    // Bounds the wait in case the moving window never reports back; database() drops the gate
    // after this point.
    s.relocationGateDeadline = std::chrono::steady_clock::now() + relocationWaitLimit;
    co_await closeDatabase();
}

QCoro::Task<void> JobDatabase::releaseAfterRelocationElsewhere(bool relocated)
{
    // Done before the gate settles, so an open held back by it reads the new folder. It also
    // closes a handle that was reopened at the old place after the deadline.
    if (relocated)
        co_await reopenAfterRelocation();
    // The state is cleared before settling, so resumed callers find no gate. When the deadline has
    // already removed it there is nothing to settle.
    if (const std::shared_ptr<detail::FlightSignal> gate = std::exchange(databaseState().relocationGate, nullptr))
        gate->settle();
}

} // namespace cirrodesk
