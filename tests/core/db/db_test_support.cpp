/*
 * Builds database files with plain SQL and points the application's database into a test
 * environment. RawSqlite owns one named Qt connection for its lifetime, and exec and value both go
 * through rows, where failed statements are reported. buildFixture picks from kColumns the columns
 * that existed at the wanted version, creates the tables and fills them with predictable values
 * for the upgrade tests to look up. JobDatabaseTest installs its folder hooks before a test body
 * runs and closes the database before removing them.
 */
#include "db_test_support.h"

#include "db/job_database.h"
#include "base/preferences.h"

#include <QAtomicInteger>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <qcoro/qcorotask.h>

namespace cirrodesk::test {

// Opens the file under a connection name of its own, since addDatabase replaces an existing
// connection of the same name. The static counter yields raw-sqlite-0, raw-sqlite-1 and so on,
// which lets several objects be open at once, even on one file. A failed open is recorded as a
// test failure but does not throw.
RawSqlite::RawSqlite(const QString& path)
{
    static QAtomicInteger<int> counter;
    _name = QStringLiteral("raw-sqlite-%1").arg(counter.fetchAndAddRelaxed(1));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
    db.setDatabaseName(path);
    // Waits up to 30 seconds for a lock held by another connection to the file, instead of failing
    // at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    if (!db.open())
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << db.lastError().text().toStdString();
}

// The inner block ends the local QSqlDatabase before removeDatabase runs, because Qt warns and
// leaves queries unusable when a connection is removed while a copy of it is alive.
RawSqlite::~RawSqlite()
{
    {
        QSqlDatabase db = QSqlDatabase::database(_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(_name);
}

void RawSqlite::exec(const QString& statement, const QVariantList& arguments)
{
    rows(statement, arguments);
}

// Runs one statement with its arguments bound by position and copies out the rows. A statement
// that returns nothing gives an empty list, and so does a failed one, which also fails the test
// without stopping it.
QList<QSqlRecord> RawSqlite::rows(const QString& statement, const QVariantList& arguments)
{
    QSqlQuery q(QSqlDatabase::database(_name, false));
    q.prepare(statement);
    for (const QVariant& argument : arguments)
        q.addBindValue(argument);
    QList<QSqlRecord> result;
    if (!q.exec()) {
        ADD_FAILURE() << statement.toStdString() << ": " << q.lastError().text().toStdString();
        return result;
    }
    while (q.next())
        result.append(q.record());
    return result;
}

// Takes the first column of the first row. A null result can mean a stored NULL, no row or a
// failed statement; only the last also reports a failure.
QVariant RawSqlite::value(const QString& statement, const QVariantList& arguments)
{
    const auto result = rows(statement, arguments);
    return result.isEmpty() ? QVariant() : result.first().value(0);
}

namespace {

// One column of one table. The definition goes into CREATE TABLE as it stands, and buildFixture
// also takes the column's name and type from its first two words, so these must be separated by a
// single space.
struct Column {
    const char* table;
    const char* definition;
    // The first version that has the column; a table exists from the lowest number among its
    // columns.
    int since;
};

// The columns of every table as each version of the program had them.
const Column kColumns[] = {
    { "job", "id INTEGER PRIMARY KEY AUTOINCREMENT", 1 },
    { "job", "title TEXT", 1 },
    { "job", "type INTEGER", 1 },
    { "job", "lastUpdated TEXT", 1 },
    { "job", "lastExecution TEXT", 1 },
    { "job", "created TEXT", 1 },
    { "job", "srcRemote TEXT", 1 },
    { "job", "srcPath TEXT", 1 },
    { "job", "dstRemote TEXT", 1 },
    { "job", "dstPath TEXT", 1 },
    { "job", "configJson TEXT", 1 },
    { "job", "anotherAddTargetList TEXT", 2 },
    { "job", "isChildJob TEXT", 3 },
    { "job", "parentId TEXT", 3 },
    { "job", "connectionName TEXT", 4 },
    { "job", "createFolderName TEXT", 13 },
    { "job", "createFolderAutoGenerate INTEGER", 13 },
    { "job", "renameNewName TEXT", 14 },
    { "history", "id INTEGER PRIMARY KEY AUTOINCREMENT", 1 },
    { "history", "jobId INTEGER", 1 },
    { "history", "startTime TEXT", 1 },
    { "history", "elapsedTime INTEGER", 1 },
    { "history", "status TEXT", 1 },
    { "history", "numFiles INTEGER", 1 },
    { "history", "numBytes INTEGER", 1 },
    { "history", "executionType INTEGER DEFAULT 0", 6 },
    { "history", "failureDetails TEXT", 6 },
    { "mounts", "id INTEGER PRIMARY KEY AUTOINCREMENT", 7 },
    { "mounts", "rcloneInfo TEXT", 7 },
    { "mounts", "remoteName TEXT", 7 },
    { "mounts", "remotePath TEXT", 7 },
    { "mounts", "mountPoint TEXT", 7 },
    { "mounts", "mountCmdType TEXT", 7 },
    { "mounts", "volumeName TEXT", 7 },
    { "mounts", "networkMode INTEGER DEFAULT 0", 7 },
    { "mounts", "allowOther INTEGER DEFAULT 0", 7 },
    { "mounts", "allowNonEmpty INTEGER DEFAULT 0", 7 },
    { "mounts", "vfsCacheMode TEXT", 7 },
    { "mounts", "vfsCacheMaxSize TEXT", 7 },
    { "mounts", "vfsCacheMaxAge TEXT", 7 },
    { "mounts", "vfsDirCacheTime TEXT", 7 },
    { "mounts", "readOnly INTEGER DEFAULT 0", 7 },
    { "mounts", "vfsFilePerms TEXT", 7 },
    { "mounts", "vfsDirPerms TEXT", 7 },
    { "mounts", "status TEXT", 7 },
    { "mounts", "lastError TEXT", 7 },
    { "mounts", "autoMount INTEGER DEFAULT 0", 7 },
    { "mounts", "cacheDir TEXT", 19 },
    { "mounts", "customFlags TEXT", 19 },
    { "mounts", "mountOptJson TEXT", 20 },
    { "mounts", "vfsOptJson TEXT", 20 },
    { "mounts", "openFileManagerAfterMount INTEGER DEFAULT 0", 22 },
    { "mounts", "lastErrorAt TEXT", 25 },
    { "mounts", "mountKind TEXT", 26 },
    { "mounts", "refreshIntervalSec INTEGER", 26 },
    { "mounts", "vfsFlags TEXT", 26 },
    { "mounts", "presetJson TEXT", 26 },
    { "JobGroupInfo", "id INTEGER PRIMARY KEY AUTOINCREMENT", 8 },
    { "JobGroupInfo", "sessionId TEXT NOT NULL", 8 },
    { "JobGroupInfo", "jobGroupIdString TEXT NOT NULL", 8 },
    { "JobGroupInfo", "srcRemote TEXT", 8 },
    { "JobGroupInfo", "srcPath TEXT", 8 },
    { "JobGroupInfo", "dstRemote TEXT", 8 },
    { "JobGroupInfo", "dstPath TEXT", 8 },
    { "JobGroupInfo", "jobGroupType TEXT", 8 },
    { "JobGroupInfo", "startTime TEXT NOT NULL", 8 },
    { "JobGroupInfo", "totalBytes INTEGER DEFAULT 0", 8 },
    { "JobGroupInfo", "transfers INTEGER DEFAULT 0", 8 },
    { "JobGroupInfo", "totalTransfers INTEGER DEFAULT 0", 8 },
    { "JobGroupInfo", "transferTime REAL DEFAULT 0.0", 8 },
    { "JobGroupInfo", "errors INTEGER DEFAULT 0", 8 },
    { "JobGroupInfo", "visible INTEGER DEFAULT 1", 8 },
    { "JobGroupInfo", "bytes INTEGER DEFAULT 0", 9 },
    { "JobGroupInfo", "speed REAL DEFAULT 0.0", 10 },
    { "JobGroupInfo", "isCancelJob INTEGER DEFAULT 0", 11 },
    { "JobGroupInfo", "jobManagerJobId INTEGER", 12 },
    { "JobGroupInfo", "jobName TEXT", 12 },
    { "JobGroupInfo", "endTime TEXT", 24 },
    { "TransferredItem", "id INTEGER PRIMARY KEY AUTOINCREMENT", 8 },
    { "TransferredItem", "jobGroupInfoId INTEGER NOT NULL", 8 },
    { "TransferredItem", "error TEXT", 8 },
    { "TransferredItem", "name TEXT", 8 },
    { "TransferredItem", "size INTEGER", 8 },
    { "TransferredItem", "bytes INTEGER", 8 },
    { "TransferredItem", "checked INTEGER", 8 },
    { "TransferredItem", "started_at TEXT", 8 },
    { "TransferredItem", "completed_at TEXT", 8 },
    { "TransferredItem", "original_group_field TEXT", 8 },
    { "TransferredItem", "what TEXT", 23 },
    { "batch_job", "id INTEGER PRIMARY KEY AUTOINCREMENT", 15 },
    { "batch_job", "title TEXT NOT NULL", 15 },
    { "batch_job", "stepsJson TEXT", 15 },
    { "batch_job", "created TEXT", 15 },
    { "batch_job", "lastExecution TEXT", 15 },
    { "batch_job", "connectionName TEXT", 15 },
    { "batch_job", "scheduleEnabled INTEGER DEFAULT 0", 17 },
    { "batch_job", "scheduleMinutes TEXT DEFAULT ''", 17 },
    { "batch_job", "scheduleHours TEXT DEFAULT ''", 17 },
    { "batch_job", "scheduleDaysOfWeek TEXT DEFAULT ''", 17 },
    { "batch_job", "scheduleDaysOfMonth TEXT DEFAULT ''", 17 },
    { "batch_job", "scheduleMonths TEXT DEFAULT ''", 17 },
    { "batch_job", "description TEXT DEFAULT ''", 21 },
    { "batch_job", "risk TEXT DEFAULT 'MEDIUM'", 21 },
    { "batch_job_history", "id INTEGER PRIMARY KEY AUTOINCREMENT", 16 },
    { "batch_job_history", "batchJobId INTEGER NOT NULL", 16 },
    { "batch_job_history", "startTime TEXT", 16 },
    { "batch_job_history", "endTime TEXT", 16 },
    { "batch_job_history", "elapsedTime INTEGER", 16 },
    { "batch_job_history", "status TEXT", 16 },
    { "batch_job_history", "stepsCompleted INTEGER", 16 },
    { "batch_job_history", "totalSteps INTEGER", 16 },
    { "batch_job_history", "failedStepId TEXT", 16 },
    { "batch_job_history", "errorMessage TEXT", 16 },
    { "batch_job_history", "executionLog TEXT", 16 },
    { "filter_preset", "id INTEGER PRIMARY KEY AUTOINCREMENT", 18 },
    { "filter_preset", "name TEXT NOT NULL", 18 },
    { "filter_preset", "filterJson TEXT", 18 },
    { "filter_preset", "created TEXT", 18 },
};

} // namespace

// Creates each table that exists at the version and puts one row in it, two for mounts. Apart from
// the special cases below, text columns hold their own table and column name, such as job.title,
// integers hold 7 and reals 2.5, so a test can tell a kept value from a default.
void buildFixture(const QString& path, int version, bool oldUniqueRule)
{
    RawSqlite db(path);
    // Parent tables come before the tables whose foreign keys name them, so the parent row is
    // there when the child is inserted.
    const QStringList tables { "job", "history", "mounts", "JobGroupInfo", "TransferredItem",
                               "batch_job", "batch_job_history", "filter_preset" };
    for (const QString& table : tables) {
        QStringList definitions;
        QStringList names;
        QVariantList values;
        for (const Column& column : kColumns) {
            if (table != QLatin1String(column.table) || column.since > version)
                continue;
            const QString definition = QLatin1String(column.definition);
            definitions.append(definition);
            const QString name = definition.section(u' ', 0, 0);
            const QString type = definition.section(u' ', 1, 1);
            names.append(name);
            // Links need known ids: TransferredItem points at JobGroupInfo 57 and
            // batch_job_history at batch_job 3, while the first row of other tables has id 5.
            // Version 4 gets a different connection name, because the upgrade tests expect that
            // one to be replaced and the later one to be kept.
            if (name == QLatin1String("id"))
                values.append(table == QLatin1String("JobGroupInfo") ? 57 : table == QLatin1String("batch_job") ? 3 : 5);
            else if (name == QLatin1String("jobGroupInfoId"))
                values.append(57);
            else if (name == QLatin1String("batchJobId"))
                values.append(3);
            else if (table == QLatin1String("job") && name == QLatin1String("connectionName"))
                values.append(version == 4 ? QStringLiteral("INTERNAL Rclone") : QStringLiteral("My Server"));
            else if (type == QLatin1String("INTEGER"))
                values.append(7);
            else if (type == QLatin1String("REAL"))
                values.append(2.5);
            else
                values.append(table + u'.' + name);
        }
        if (definitions.isEmpty())
            continue;
        // Table constraints must follow the column definitions, so they are appended only now;
        // they add nothing to names or values.
        if (table == QLatin1String("JobGroupInfo"))
            definitions.append(oldUniqueRule ? QStringLiteral("UNIQUE (jobGroupIdString)")
                                             : QStringLiteral("UNIQUE (jobGroupIdString, sessionId)"));
        if (table == QLatin1String("TransferredItem"))
            definitions.append(QStringLiteral("FOREIGN KEY (jobGroupInfoId) REFERENCES JobGroupInfo(id) ON DELETE CASCADE"));
        if (table == QLatin1String("batch_job_history"))
            definitions.append(QStringLiteral("FOREIGN KEY (batchJobId) REFERENCES batch_job(id) ON DELETE CASCADE"));
        db.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(table, definitions.join(QStringLiteral(", "))));

        const QString marks = QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "));
        const QString insert
            = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(QStringLiteral(", ")), marks);
        db.exec(insert, values);
        if (table == QLatin1String("mounts")) {
            // A second mount that is mounted automatically.
            values[0] = 6;
            values[names.indexOf(QStringLiteral("autoMount"))] = 1;
            db.exec(insert, values);
            // Row 5 went in with autoMount 7, like other integers; 0 makes it the manual mount
            // beside row 6. The upgrade tests expect different values for the two when
            // openFileManagerAfterMount is added.
            db.exec(QStringLiteral("UPDATE mounts SET autoMount = 0 WHERE id = 5"));
        }
    }
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// The environment member is already built when this body runs, so the hooks can use it. They ask
// for the folder on each call and hold a pointer to this object, which must outlive them.
JobDatabaseTest::JobDatabaseTest()
{
    Preferences::resetInstance();
    JobDatabase::debugSupportDirectory = [this]() { return supportFolder(); };
    JobDatabase::debugDocumentsDirectory = [this]() { return documentsFolder(); };
}

// Closing comes first, while the environment and the hooks are still in place; members are
// destroyed only after this body. The hooks are then cleared because their lambdas point at this
// object, and a later open would otherwise call into a destroyed one.
JobDatabaseTest::~JobDatabaseTest()
{
    awaitTask(JobDatabase::closeDatabase());
    JobDatabase::debugSupportDirectory = nullptr;
    JobDatabase::debugDocumentsDirectory = nullptr;
    JobDatabase::askAboutExistingDatabase = nullptr;
    JobDatabase::notifyDatabaseRelocated = nullptr;
    JobDatabase::closeDatabaseElsewhere = nullptr;
    Preferences::resetInstance();
}

QString JobDatabaseTest::databaseFile() const
{
    return supportFolder() + QStringLiteral("/cirro_desk.db");
}

} // namespace cirrodesk::test
