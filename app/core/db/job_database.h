#pragma once

#include "base/hook.h"
#include "db/sql.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class QSqlDatabase;

namespace cirrodesk {

class SqliteDatabase;

// The database file could not be opened or created: the folder it was to be
// in, and why (the message).
class DatabaseOpenError : public SqlError {
public:
    DatabaseOpenError(QString folder, const QString& reason, int nativeCode = 0);
    const QString& folder() const { return _folder; }
    QString reason() const;

private:
    QString _folder;
};

// The job database file "cirro_desk.db": where it lives, the one open handle
// of this process, opening with the schema steps, closing, the full reset and
// moving it to another folder. Every window process opens the same file.
class JobDatabase {
public:
    static const QString kFileName;

    // The open handle; the first call opens the file and concurrent callers
    // share that open. A failed open (DatabaseOpenError) reaches every
    // waiting caller and is not remembered, so the next call tries again.
    // While another window moves the file (closeForRelocationElsewhere()) it
    // waits until told the move ended, at most relocationWaitLimit, then
    // opens from the preferences.
    static QCoro::Task<std::shared_ptr<SqliteDatabase>> database();
    // Resolves the database folder from the preference "tovir.databaseFolder",
    // the legacy documents location or the application-support folder; may
    // create the folder and set the preference. Throws DatabaseOpenError when
    // the folder it settles on cannot be created.
    static QString getDatabasePath();
    // Forgets and closes the handle; the next database() opens the file again.
    static QCoro::Task<void> closeDatabase();
    // The full reset: empties every table, closes, and deletes the file once
    // every other window closed its handle (otherwise the file stays).
    static QCoro::Task<void> deleteDatabase();
    // Moves the file into target and reopens it there, once every other
    // window closed its handle (closeDatabaseElsewhere). True on success or
    // when nothing had to be done; false with lastRelocationErrorCode() and
    // lastRelocationErrorMessage() describing the failure.
    static QCoro::Task<bool> relocateDatabaseTo(const QString& target);
    static QString lastRelocationErrorCode();
    static QString lastRelocationErrorMessage();
    // True when a file can be written and deleted in folder.
    static bool isFolderWritable(const QString& folder);
    // Another window process moved the file: close the handle and pick up the
    // new folder from the preferences on the next database() call.
    static QCoro::Task<void> reopenAfterRelocation();
    // Another window process is about to move or delete the file: closes the
    // handle and keeps it closed until releaseAfterRelocationElsewhere().
    static QCoro::Task<void> closeForRelocationElsewhere();
    // The move of another window ended: relocated, the next database() opens
    // the file the preferences name (reopenAfterRelocation()); otherwise the
    // file is where it was.
    static QCoro::Task<void> releaseAfterRelocationElsewhere(bool relocated);
    // How long database() waits for a move in another window to end.
    static inline std::chrono::milliseconds relocationWaitLimit { std::chrono::minutes(2) };

    // The open steps, run on the database thread.
    static void onConfigure(QSqlDatabase& db);
    static void onCreate(QSqlDatabase& db, int version);
    static void onUpgrade(QSqlDatabase& db, int oldVersion, int newVersion);
    // The file is newer than this program: a backup copy is kept beside it
    // before it is replaced by a new file.
    static void onDatabaseDowngradeDelete(QSqlDatabase& db, int oldVersion, int newVersion);
    static void onOpen(QSqlDatabase& db);

    // Folder look-ups, replaceable by tests.
    static inline Hook<QString()> debugSupportDirectory { "JobDatabase::debugSupportDirectory", realDefault };
    static inline Hook<QString()> debugDocumentsDirectory { "JobDatabase::debugDocumentsDirectory", realDefault };

    // What to do when the relocation target already holds a database file
    // that is not the one in use.
    enum class ExistingDatabaseChoice {
        useExisting, // adopt the file in the target folder; ours stays where it is
        replaceExisting, // move ours there; theirs is kept as a backup copy
        cancel, // relocate nothing
    };
    // Asks the user; the default cancels, so that no file is adopted unasked.
    static inline Hook<QCoro::Task<ExistingDatabaseChoice>(const QString& existingFile)> askAboutExistingDatabase { "JobDatabase::askAboutExistingDatabase" };
    // Before the file moves or goes: asks every other window process to close
    // its handle and keep it closed (closeForRelocationElsewhere()). True when
    // each acknowledged in time; then, and also after false, the windows are
    // told the outcome through notifyDatabaseRelocated. Until installed there
    // are no other windows.
    static inline Hook<QCoro::Task<bool>()> closeDatabaseElsewhere { "JobDatabase::closeDatabaseElsewhere" };
    // Tells the windows asked by closeDatabaseElsewhere that the move ended:
    // relocated (they reopen from the preferences) or not (they go on with
    // the file where it is); they call releaseAfterRelocationElsewhere().
    static inline Hook<void(bool relocated)> notifyDatabaseRelocated { "JobDatabase::notifyDatabaseRelocated" };

private:
    static QCoro::Task<std::shared_ptr<SqliteDatabase>> initDatabase();
};

} // namespace cirrodesk
