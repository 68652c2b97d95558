/*
 * Holds the table layouts of the job database and brings an opened file to them, whatever its age.
 * A new file gets the whole script through onCreate, while an older one walks the version steps of
 * onUpgrade, which reuse several of the same CREATE TABLE texts. addNullableColumns and
 * migrateJobGroupInfoUniquePerRun look at the actual schema instead of a version number, so they
 * change nothing in a file that is already right. addNullableColumns alters tables that must
 * exist, so it belongs after the create or upgrade step.
 */
#include "db/job_database_schema.h"

#include "db/sql.h"
#include "base/dprint.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlRecord>

#include <utility>

namespace cirrodesk {

// The text is stored in job rows by the upgrade steps, so changing it here leaves rows written
// earlier with the previous name.
const QString JobDatabaseSchema::kDefaultConnectionName = QStringLiteral("Embedded Rclone");

namespace {

// Only a new file is built from this text and from kHistory; onUpgrade alters the existing tables
// instead. A new column therefore has to be added both here and as an upgrade step.
const QString kJob = QStringLiteral(R"(CREATE TABLE job (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT,
  type INTEGER,
  lastUpdated TEXT,
  lastExecution TEXT,
  created TEXT,
  srcRemote TEXT,
  srcPath TEXT,
  dstRemote TEXT,
  dstPath TEXT,
  configJson TEXT,
  anotherAddTargetList TEXT,
  isChildJob TEXT,
  parentId TEXT,
  connectionName TEXT,
  createFolderName TEXT,
  createFolderAutoGenerate INTEGER,
  renameNewName TEXT
))");

const QString kHistory = QStringLiteral(R"(CREATE TABLE history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  jobId INTEGER,
  startTime TEXT,
  elapsedTime INTEGER,
  status TEXT,
  numFiles INTEGER,
  numBytes INTEGER,
  executionType INTEGER,
  failureDetails TEXT
))");

// Also executed by the upgrade step for files below version 7, so a file can get today's columns
// early. Later steps that add a column to mounts must first check whether it is there.
const QString kMounts = QStringLiteral(R"(CREATE TABLE mounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  rcloneInfo TEXT,
  remoteName TEXT,
  remotePath TEXT,
  mountPoint TEXT,
  mountCmdType TEXT,
  volumeName TEXT,
  networkMode INTEGER DEFAULT 0, -- INTEGER used for bool, 0 = false, 1 = true
  allowOther INTEGER DEFAULT 0,
  allowNonEmpty INTEGER DEFAULT 0,
  vfsCacheMode TEXT,
  vfsCacheMaxSize TEXT,
  vfsCacheMaxAge TEXT,
  vfsDirCacheTime TEXT,
  cacheDir TEXT,
  customFlags TEXT,
  mountOptJson TEXT,
  vfsOptJson TEXT,
  readOnly INTEGER DEFAULT 0,
  vfsFilePerms TEXT,
  vfsDirPerms TEXT,
  status TEXT,
  lastError TEXT,
  lastErrorAt TEXT,
  autoMount INTEGER DEFAULT 0,
  openFileManagerAfterMount INTEGER DEFAULT 0,
  mountKind TEXT,
  refreshIntervalSec INTEGER,
  vfsFlags TEXT,
  presetJson TEXT
))");

// The pair in the UNIQUE rule lets the same group id, such as job/1, appear again in another
// session. SQLite backs the rule with an automatic index, which is what
// jobGroupInfoNeedsPerRunUnique() inspects.
const QString kJobGroupInfo = QStringLiteral(R"(CREATE TABLE JobGroupInfo (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sessionId TEXT NOT NULL, -- Unique session identifier
  jobGroupIdString TEXT NOT NULL, -- e.g. job/12345; unique per rclone run
  jobManagerJobId INTEGER, -- Job ID from the job manager
  jobName TEXT, -- Name of the job
  srcRemote TEXT,
  srcPath TEXT,
  dstRemote TEXT,
  dstPath TEXT,
  jobGroupType TEXT, -- From JobGroupType enum
  startTime TEXT NOT NULL, -- ISO 8601
  endTime TEXT, -- ISO 8601, when the job ended
  bytes INTEGER DEFAULT 0,
  totalBytes INTEGER DEFAULT 0,
  speed REAL DEFAULT 0.0,
  transfers INTEGER DEFAULT 0,
  totalTransfers INTEGER DEFAULT 0,
  transferTime REAL DEFAULT 0.0, -- In seconds
  errors INTEGER DEFAULT 0,
  isCancelJob INTEGER DEFAULT 0, -- boolean 0 or 1
  visible INTEGER DEFAULT 1, -- boolean 0 or 1
  endReason TEXT, -- why a stopped run ended when nobody stopped it by hand
  deletes INTEGER, -- files deleted by a job other than a delete
  renames INTEGER, -- files renamed by it
  UNIQUE (jobGroupIdString, sessionId)
))");

// Rows refer to their run by JobGroupInfo.id, so a rebuild of that table has to keep its ids. The
// cascade on delete works only while foreign keys are enabled on the connection.
const QString kTransferredItem = QStringLiteral(R"(-- Table for TransferredItem
CREATE TABLE TransferredItem (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  jobGroupInfoId INTEGER NOT NULL, -- Foreign key to JobGroupInfo.id
  error TEXT,
  name TEXT,
  size INTEGER,
  bytes INTEGER,
  checked INTEGER, -- boolean 0 or 1
  what TEXT, -- checking, deleting, moving, renaming, transferring
  started_at TEXT, -- ISO 8601
  completed_at TEXT, -- ISO 8601
  original_group_field TEXT, -- e.g. job/xxxxx or global_stats
  FOREIGN KEY (jobGroupInfoId) REFERENCES JobGroupInfo(id) ON DELETE CASCADE
))");

const QString kBatchJob = QStringLiteral(R"(CREATE TABLE batch_job (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  stepsJson TEXT,
  created TEXT,
  lastExecution TEXT,
  connectionName TEXT,
  scheduleEnabled INTEGER DEFAULT 0,
  scheduleMinutes TEXT DEFAULT '',
  scheduleHours TEXT DEFAULT '',
  scheduleDaysOfWeek TEXT DEFAULT '',
  scheduleDaysOfMonth TEXT DEFAULT '',
  scheduleMonths TEXT DEFAULT '',
  description TEXT DEFAULT '',
  risk TEXT DEFAULT 'MEDIUM'
))");

// stepsFingerprint has no version step of its own: files that already had this table get it from
// addNullableColumns().
const QString kBatchJobHistory = QStringLiteral(R"(CREATE TABLE batch_job_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  batchJobId INTEGER NOT NULL,
  startTime TEXT,
  endTime TEXT,
  elapsedTime INTEGER,
  status TEXT,
  stepsCompleted INTEGER,
  totalSteps INTEGER,
  failedStepId TEXT,
  errorMessage TEXT,
  executionLog TEXT,
  stepsFingerprint TEXT,
  FOREIGN KEY (batchJobId) REFERENCES batch_job(id) ON DELETE CASCADE
))");

const QString kFilterPreset = QStringLiteral(R"(CREATE TABLE filter_preset (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  filterJson TEXT,
  created TEXT
))");

// The temporary name of the old table during rebuild(). The check for leftover references searches
// the schema text for it, so it must not be part of any other table, index or column name.
const QString kOldJobGroupInfo = QStringLiteral("JobGroupInfo_before1225");

} // namespace

const QStringList& JobDatabaseSchema::initialScript()
{
    // The order must match tableNames() entry for entry, because currentColumns() finds a
    // statement by the position of its table name. TransferredItem and batch_job_history follow
    // the tables they refer to.
    static const QStringList script { kJob, kHistory, kMounts, kJobGroupInfo, kTransferredItem,
                                      kBatchJob, kBatchJobHistory, kFilterPreset };
    return script;
}

const QStringList& JobDatabaseSchema::tableNames()
{
    static const QStringList names { QStringLiteral("job"), QStringLiteral("history"), QStringLiteral("mounts"),
                                     QStringLiteral("JobGroupInfo"), QStringLiteral("TransferredItem"),
                                     QStringLiteral("batch_job"), QStringLiteral("batch_job_history"),
                                     QStringLiteral("filter_preset") };
    return names;
}

// Parses the column names out of the CREATE TABLE text, so there is no second list to maintain. An
// unknown table gives an empty list, and the name is compared with case.
QStringList JobDatabaseSchema::currentColumns(const QString& table)
{
    const qsizetype index = tableNames().indexOf(table);
    if (index < 0)
        return {};
    // A column line must be indented and have one space and an upper-case type after the name: "
    // jobName TEXT" gives jobName. A column written in another layout would be missed, and
    // rebuild() would then not copy it.
    static const QRegularExpression column(QStringLiteral(R"(^\s+(\w+) [A-Z]+)"),
                                           QRegularExpression::MultilineOption);
    QStringList columns;
    for (auto it = column.globalMatch(initialScript().at(index)); it.hasNext();) {
        // Table constraints are indented like columns, so "FOREIGN KEY (...)" matches the pattern
        // with FOREIGN as its name and has to be dropped here.
        const QString name = it.next().captured(1);
        if (name != QLatin1String("UNIQUE") && name != QLatin1String("FOREIGN"))
            columns.append(name);
    }
    return columns;
}

// The version is ignored because the script describes only the newest layout; a new file never
// passes through the upgrade steps.
void JobDatabaseSchema::onCreate(QSqlDatabase& db, int /*version*/)
{
    // Not anchored to the start, since the TransferredItem statement begins with an SQL comment
    // line. The match serves only the log; the statement is executed either way.
    static const QRegularExpression tableName(QStringLiteral(R"(CREATE TABLE (\w+))"));
    for (const QString& statement : initialScript()) {
        const auto match = tableName.match(statement);
        if (match.hasMatch())
            appLog(QStringLiteral("debug"), QStringLiteral("Creating table: ") + match.captured(1));
        sql::execute(db, statement);
    }
}

bool JobDatabaseSchema::columnExists(QSqlDatabase& db, const QString& table, const QString& column)
{
    const auto rows = sql::select(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"), { table });
    for (const QSqlRecord& row : rows) {
        // The comparison is case-sensitive although SQLite column names are not: a column stored
        // as "Speed" would be reported missing when asked for as "speed".
        if (row.value(0).toString() == column)
            return true;
    }
    return false;
}

// Every step tests the old version by itself, so a file runs through all the steps above its
// version in order. From version 14, for example, batch_job is created with its current columns,
// the steps for 17 and 21 then find their columns present and add nothing, and the mounts steps
// still alter the older table.
void JobDatabaseSchema::onUpgrade(QSqlDatabase& db, int oldVersion, int newVersion)
{
    const int v = oldVersion;
    const auto exec = [&db](const QString& statement, const QVariantList& arguments = {}) {
        sql::execute(db, statement, arguments);
    };
    // Identifiers cannot be bound, so the three parts are written into the statement; they must be
    // literals of this program and never text read from the file.
    const auto addColumn = [&db](const QString& table, const QString& column, const QString& definition) {
        if (!columnExists(db, table, column))
            sql::execute(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, definition));
    };

    // The first group: one step per version, applied unconditionally.
    if (v < 2) {
        // A plain ALTER fails on a column that already exists, so the steps of this group depend
        // on oldVersion being the true state of the file.
        exec(QStringLiteral("ALTER TABLE job ADD COLUMN anotherAddTargetList TEXT"));
        exec(QStringLiteral("UPDATE job SET anotherAddTargetList = '[]' WHERE anotherAddTargetList IS NULL"));
    }
    if (v < 3) {
        exec(QStringLiteral("ALTER TABLE job ADD COLUMN isChildJob TEXT"));
        exec(QStringLiteral("ALTER TABLE job ADD COLUMN parentId TEXT"));
        // The flag is kept as the text 'false' in a TEXT column, not as 0, and rows from before
        // the column existed need that value filled in.
        exec(QStringLiteral("UPDATE job SET isChildJob = 'false' WHERE isChildJob IS NULL"));
        exec(QStringLiteral("UPDATE job SET parentId = NULL WHERE parentId IS NULL"));
    }
    if (v < 4) {
        exec(QStringLiteral("ALTER TABLE job ADD COLUMN connectionName TEXT"));
        // Only rows without a name are filled, so the statement leaves any name already present
        // alone.
        exec(QStringLiteral("UPDATE job SET connectionName = ? WHERE connectionName IS NULL"), { kDefaultConnectionName });
    }
    // Renames the earlier spelling of the embedded connection in any letter case. Rows filled by
    // the step before already carry the new name and do not match.
    if (v < 5)
        exec(QStringLiteral("UPDATE job SET connectionName = ? WHERE LOWER(connectionName) = 'internal rclone'"),
             { kDefaultConnectionName });
    if (v < 6) {
        // With the default, runs recorded before this column read as 0 instead of NULL.
        exec(QStringLiteral("ALTER TABLE history ADD COLUMN executionType INTEGER DEFAULT 0"));
        exec(QStringLiteral("ALTER TABLE history ADD COLUMN failureDetails TEXT"));
    }
    if (v < 7)
        exec(kMounts);
    if (v < 8) {
        exec(kJobGroupInfo);
        exec(kTransferredItem);
    }
    // Limited to files at exactly version 8: for an older file the step above has just created the
    // table with bytes in it, and a second ADD COLUMN would fail.
    if (v == 8 && newVersion > 8)
        exec(QStringLiteral("ALTER TABLE JobGroupInfo ADD COLUMN bytes INTEGER DEFAULT 0"));

    // The second group: a column is added only when it is missing, because a
    // table created above already has the current columns.
    if (v < 10)
        addColumn(QStringLiteral("JobGroupInfo"), QStringLiteral("speed"), QStringLiteral("REAL DEFAULT 0.0"));
    if (v < 11)
        addColumn(QStringLiteral("JobGroupInfo"), QStringLiteral("isCancelJob"), QStringLiteral("INTEGER DEFAULT 0"));
    if (v < 12) {
        addColumn(QStringLiteral("JobGroupInfo"), QStringLiteral("jobManagerJobId"), QStringLiteral("INTEGER"));
        addColumn(QStringLiteral("JobGroupInfo"), QStringLiteral("jobName"), QStringLiteral("TEXT"));
    }
    if (v < 13) {
        addColumn(QStringLiteral("job"), QStringLiteral("createFolderName"), QStringLiteral("TEXT"));
        addColumn(QStringLiteral("job"), QStringLiteral("createFolderAutoGenerate"), QStringLiteral("INTEGER"));
    }
    if (v < 14)
        addColumn(QStringLiteral("job"), QStringLiteral("renameNewName"), QStringLiteral("TEXT"));
    // Must come before the steps for 17 and 21, which alter batch_job and would fail without the
    // table.
    if (v < 15)
        exec(kBatchJob);
    if (v < 16)
        exec(kBatchJobHistory);
    if (v < 17) {
        addColumn(QStringLiteral("batch_job"), QStringLiteral("scheduleEnabled"), QStringLiteral("INTEGER DEFAULT 0"));
        for (const char* column : { "scheduleMinutes", "scheduleHours", "scheduleDaysOfWeek", "scheduleDaysOfMonth",
                                    "scheduleMonths" })
            addColumn(QStringLiteral("batch_job"), QLatin1String(column), QStringLiteral("TEXT DEFAULT ''"));
    }
    if (v < 18)
        exec(kFilterPreset);
    if (v < 19) {
        addColumn(QStringLiteral("mounts"), QStringLiteral("cacheDir"), QStringLiteral("TEXT"));
        addColumn(QStringLiteral("mounts"), QStringLiteral("customFlags"), QStringLiteral("TEXT"));
    }
    if (v < 20) {
        addColumn(QStringLiteral("mounts"), QStringLiteral("mountOptJson"), QStringLiteral("TEXT"));
        addColumn(QStringLiteral("mounts"), QStringLiteral("vfsOptJson"), QStringLiteral("TEXT"));
    }
    if (v < 21) {
        addColumn(QStringLiteral("batch_job"), QStringLiteral("description"), QStringLiteral("TEXT DEFAULT ''"));
        addColumn(QStringLiteral("batch_job"), QStringLiteral("risk"), QStringLiteral("TEXT DEFAULT 'MEDIUM'"));
    }
    // The UPDATE is tied to the column being absent. Where the column already exists, its values
    // are left alone, so a choice stored for a mount is not overwritten.
    if (v < 22 && !columnExists(db, QStringLiteral("mounts"), QStringLiteral("openFileManagerAfterMount"))) {
        // Mounts that are not mounted automatically open the file manager
        // after mounting; automatic mounts do not.
        exec(QStringLiteral("ALTER TABLE mounts ADD COLUMN openFileManagerAfterMount INTEGER DEFAULT 0"));
        // autoMount can be NULL in older rows, which the comparison with 0 alone would skip; such
        // mounts count as not automatic.
        exec(QStringLiteral("UPDATE mounts SET openFileManagerAfterMount = 1 WHERE autoMount = 0 OR autoMount IS NULL"));
    }
    if (v < 23)
        addColumn(QStringLiteral("TransferredItem"), QStringLiteral("what"), QStringLiteral("TEXT"));
    if (v < 24) {
        // columnExists() also answers false for a missing table, and the ALTER would then fail, so
        // the table itself is looked up first.
        const auto tables = sql::select(
            db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'JobGroupInfo'"));
        if (!tables.isEmpty())
            addColumn(QStringLiteral("JobGroupInfo"), QStringLiteral("endTime"), QStringLiteral("TEXT"));
    }
    if (v < 25)
        addColumn(QStringLiteral("mounts"), QStringLiteral("lastErrorAt"), QStringLiteral("TEXT"));
    if (v < 26) {
        addColumn(QStringLiteral("mounts"), QStringLiteral("mountKind"), QStringLiteral("TEXT"));
        addColumn(QStringLiteral("mounts"), QStringLiteral("refreshIntervalSec"), QStringLiteral("INTEGER"));
        addColumn(QStringLiteral("mounts"), QStringLiteral("vfsFlags"), QStringLiteral("TEXT"));
        addColumn(QStringLiteral("mounts"), QStringLiteral("presetJson"), QStringLiteral("TEXT"));
    }
}

// Expects batch_job_history and history to exist. Since it has no version to guard it, each
// statement must be repeatable, hence the column checks and IF NOT EXISTS.
void JobDatabaseSchema::addNullableColumns(QSqlDatabase& db)
{
    // Added on every open without a version step: a nullable column that an
    // older program simply does not read, so a file stays usable by it.
    if (!columnExists(db, QStringLiteral("batch_job_history"), QStringLiteral("stepsFingerprint")))
        sql::execute(db, QStringLiteral("ALTER TABLE batch_job_history ADD COLUMN stepsFingerprint TEXT"));
    // Asking for id, which the table has in its declared layout, serves as a test for the table:
    // no table means no id, and the additions are skipped.
    if (columnExists(db, QStringLiteral("JobGroupInfo"), QStringLiteral("id"))) {
        for (const auto& [column, type] : { std::pair { "endReason", "TEXT" }, std::pair { "deletes", "INTEGER" },
                                            std::pair { "renames", "INTEGER" } }) {
            if (!columnExists(db, QStringLiteral("JobGroupInfo"), QLatin1String(column)))
                sql::execute(db, QStringLiteral("ALTER TABLE JobGroupInfo ADD COLUMN %1 %2")
                                     .arg(QLatin1String(column), QLatin1String(type)));
        }
    }
    // The run history of one batch job is read newest first, often within a
    // date range: an index, which an older program simply ignores.
    sql::execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS batch_job_history_job_start "
                                    "ON batch_job_history (batchJobId, startTime)"));
    // The runs of one job are read by job, a page at a time, newest first.
    sql::execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS history_job ON history (jobId)"));
}

bool JobDatabaseSchema::jobGroupInfoNeedsPerRunUnique(QSqlDatabase& db)
{
    // Index names come from the file: they are only ever bound, never written
    // into the statement.
    const auto indexes = sql::select(db, QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?)"),
                                     { QStringLiteral("JobGroupInfo") });
    // An index from UNIQUE (jobGroupIdString) lists one column and gives true. The one from UNIQUE
    // (jobGroupIdString, sessionId) lists two and is passed over, so a rebuilt table is not
    // rebuilt again.
    for (const QSqlRecord& index : indexes) {
        if (index.value(1).toLongLong() != 1)
            continue;
        const auto columns = sql::select(db, QStringLiteral("SELECT name FROM pragma_index_info(?)"),
                                         { index.value(0).toString() });
        if (columns.size() == 1 && columns.first().value(0).toString() == QLatin1String("jobGroupIdString"))
            return true;
    }
    return false;
}

// Wraps rebuild() in switching foreign keys off and back on. It must be called outside a
// transaction, and the outcome needs no record, since the next call reads the indexes again.
bool JobDatabaseSchema::migrateJobGroupInfoUniquePerRun(QSqlDatabase& db)
{
    if (!jobGroupInfoNeedsPerRunUnique(db))
        return true;
    const auto foreignKeys = [&db]() {
        return sql::firstInt(sql::select(db, QStringLiteral("PRAGMA foreign_keys"))).value_or(0);
    };
    // The setting belongs to the connection, so it is remembered and put back on each way out; a
    // connection that had it off keeps it off.
    const qint64 remembered = foreignKeys();
    const auto restore = [&]() {
        if (remembered != 0)
            sql::execute(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    };
    try {
        // Dropping a table with foreign keys on first deletes its rows, which would cascade into
        // TransferredItem and erase the items of every run. It has to happen here, before
        // rebuild() opens its savepoint.
        sql::execute(db, QStringLiteral("PRAGMA foreign_keys = OFF"));
        if (foreignKeys() != 0) {
            appLogError(QStringLiteral("database: JobGroupInfo for #1225 not rebuilt: foreign keys cannot be turned "
                                       "off here (inside a transaction?); trying again next open"));
            restore();
            return false;
        }
        const bool rebuilt = rebuild(db);
        restore();
        return rebuilt;
    } catch (...) {
        // rebuild() turns failures of its guarded part into false, but its first queries, the
        // savepoint and the rollback can still throw; foreign keys must be restored then too.
        restore();
        throw;
    }
}

// Renames the old table, creates the new one, copies the rows with their ids and drops the old
// one, all within a savepoint. On a failure in there it rolls back to the old table and returns
// false.
bool JobDatabaseSchema::rebuild(QSqlDatabase& db)
{
    // Read before the rename, because the counter of the old table goes away with it. A file
    // without such a row gives 0, and the counter step below is skipped.
    const qint64 seq = sql::firstInt(sql::select(
                                         db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'JobGroupInfo'")))
                           .value_or(0);
    const auto columnsOf = [&db](const QString& table) {
        QStringList names;
        for (const QSqlRecord& row : sql::select(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"), { table }))
            names.append(row.value(0).toString());
        return names;
    };
    const QStringList oldColumns = columnsOf(QStringLiteral("JobGroupInfo"));
    const qint64 count = sql::firstInt(sql::select(db, QStringLiteral("SELECT COUNT(*) FROM JobGroupInfo"))).value_or(0);

    sql::execute(db, QStringLiteral("SAVEPOINT jgi_unique_per_run"));
    try {
        // Without the legacy behaviour the rename would also rewrite the foreign key in
        // TransferredItem to the temporary name, leaving it pointing at a table that is dropped
        // below.
        sql::execute(db, QStringLiteral("PRAGMA legacy_alter_table = ON"));
        sql::execute(db, QStringLiteral("ALTER TABLE JobGroupInfo RENAME TO ") + kOldJobGroupInfo);
        sql::execute(db, kJobGroupInfo);

        // Column names read from the file reach the statement text only when
        // they are columns this program itself declares.
        const QStringList newColumns = columnsOf(QStringLiteral("JobGroupInfo"));
        const QStringList known = currentColumns(QStringLiteral("JobGroupInfo"));
        QStringList common;
        // A column missing from the old table, say deletes, is left out of the list and takes its
        // default in the new one.
        for (const QString& column : oldColumns) {
            if (newColumns.contains(column) && known.contains(column))
                common.append(column);
        }
        // The same list names both the target and the source columns, so values are paired by name
        // even when the two tables order them differently.
        const QString list = common.join(QStringLiteral(", "));
        sql::execute(db, QStringLiteral("INSERT INTO JobGroupInfo (") + list + QStringLiteral(") SELECT ") + list
                         + QStringLiteral(" FROM ") + kOldJobGroupInfo);
        const qint64 copied
            = sql::firstInt(sql::select(db, QStringLiteral("SELECT COUNT(*) FROM JobGroupInfo"))).value_or(0);
        // The comparison happens while the old table still exists. The exception leads to the
        // rollback, so a short copy cannot replace the history.
        if (copied != count)
            throw SqlError(QStringLiteral("copied %1 of %2 rows").arg(copied).arg(count));

        sql::execute(db, QStringLiteral("DROP TABLE ") + kOldJobGroupInfo);
        sql::execute(db, QStringLiteral("PRAGMA legacy_alter_table = OFF"));

        // Searches the definitions of all tables, indexes, views and triggers for the temporary
        // name, which would show that something was redirected by the rename.
        const auto leftovers
            = sql::select(db, QStringLiteral("SELECT name FROM sqlite_master WHERE sql LIKE ?"),
                          { QStringLiteral("%") + kOldJobGroupInfo + QStringLiteral("%") });
        if (!leftovers.isEmpty()) {
            QStringList names;
            for (const QSqlRecord& row : leftovers)
                names.append(row.value(0).toString());
            throw SqlError(QStringLiteral("schema still names ") + kOldJobGroupInfo + QStringLiteral(": ")
                           + names.join(QStringLiteral(", ")));
        }
        const auto violations = sql::select(db, QStringLiteral("PRAGMA foreign_key_check"));
        if (!violations.isEmpty()) {
            QStringList rows;
            for (const QSqlRecord& row : violations) {
                QStringList values;
                for (int i = 0; i < row.count(); ++i)
                    values.append(row.value(i).toString());
                rows.append(u'[' + values.join(QStringLiteral(", ")) + u']');
            }
            throw SqlError(QStringLiteral("foreign key check: ") + rows.join(QStringLiteral(", ")));
        }
        // Keeps ids of deleted runs from being given out again. With a counter of 50 and 40 as the
        // highest copied id, the new counter would stand at 40; MAX(40, 50) restores 50, and the
        // next run gets 51.
        if (seq > 0) {
            const int changed = sql::execute(
                db, QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = 'JobGroupInfo'"), { seq });
            // The counter table may have no row for the new table yet, for instance when no run
            // was copied, and then the UPDATE changes nothing.
            if (changed == 0)
                sql::execute(db, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('JobGroupInfo', ?)"),
                             { seq });
        }
        sql::execute(db, QStringLiteral("RELEASE jgi_unique_per_run"));
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("database: rebuilding JobGroupInfo for #1225 failed, keeping the old table: ")
                    + QString::fromStdString(error.what()));
        // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it is
        // what ends it.
        sql::execute(db, QStringLiteral("ROLLBACK TO jgi_unique_per_run"));
        sql::execute(db, QStringLiteral("RELEASE jgi_unique_per_run"));
        try {
            sql::execute(db, QStringLiteral("PRAGMA legacy_alter_table = OFF"));
        } catch (...) {
        }
        return false;
    }
    appLogInfo(QStringLiteral("database: transfer history now keeps one row per job and rclone run (%1 rows) (#1225)")
                   .arg(count));
    return true;
}

} // namespace cirrodesk
