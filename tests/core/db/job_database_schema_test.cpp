/*
 * Checks the database schema for new files, for files of versions 1 to 25 and for files that need
 * a repair or are too new. A test typically prepares a file with buildFixture or RawSqlite, opens
 * it through JobDatabase so that creation, upgrade or repair runs, closes it, and then inspects
 * the result over a separate raw connection. describe turns a schema into comparable text, and a
 * file made by freshFile serves as the model for upgraded ones.
 */
#include "db/job_database.h"
#include "db/job_database_schema.h"
#include "db/sqlite_database.h"

#include "db_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSqlRecord>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// name -> "type|notnull|default|pk" of every column of every table.
QMap<QString, QMap<QString, QString>> describe(const QString& path)
{
    // Both map levels are sorted by name, so column order does not count: ALTER TABLE adds columns
    // at the end, where a new file may have them elsewhere. A table that is missing gives an empty
    // map rather than an error.
    RawSqlite db(path);
    QMap<QString, QMap<QString, QString>> tables;
    for (const QString& table : JobDatabaseSchema::tableNames()) {
        QMap<QString, QString> columns;
        for (const QSqlRecord& row : db.rows(QStringLiteral("SELECT * FROM pragma_table_info(?)"), { table })) {
            columns.insert(row.value(QStringLiteral("name")).toString(),
                           QStringList { row.value(QStringLiteral("type")).toString(),
                                         row.value(QStringLiteral("notnull")).toString(),
                                         row.value(QStringLiteral("dflt_value")).toString(),
                                         row.value(QStringLiteral("pk")).toString() }
                               .join(u'|'));
        }
        tables.insert(table, columns);
    }
    return tables;
}

// Lists the column sets of the unique indexes on JobGroupInfo, each joined by commas. The id adds
// no entry, because SQLite makes no separate index for an INTEGER PRIMARY KEY, so the result holds
// the UNIQUE rules alone.
QStringList uniqueRules(RawSqlite& db)
{
    QStringList rules;
    for (const QSqlRecord& index : db.rows(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list('JobGroupInfo')"))) {
        if (index.value(1).toInt() != 1)
            continue;
        QStringList columns;
        for (const QSqlRecord& column : db.rows(QStringLiteral("SELECT name FROM pragma_index_info(?)"), { index.value(0) }))
            columns.append(column.value(0).toString());
        rules.append(columns.join(u','));
    }
    return rules;
}

QStringList indexNames(RawSqlite& db, const QString& table)
{
    QStringList names;
    for (const QSqlRecord& index : db.rows(QStringLiteral("SELECT name FROM pragma_index_list(?)"), { table }))
        names.append(index.value(0).toString());
    names.sort();
    return names;
}

// Reads one cell as text. A null becomes the word NULL, which keeps it apart from an empty string;
// a missing row gives NULL as well. Table and column are put into the statement as text because
// names cannot be bound.
QString cell(RawSqlite& db, const QString& table, const QString& column, int id)
{
    const QVariant value = db.value(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(column, table), { id });
    return value.isNull() ? QStringLiteral("NULL") : value.toString();
}

class SchemaTest : public JobDatabaseTest {
protected:
    // Opens the application's database, which creates, upgrades or repairs the file as needed.
    // ASSERT_TRUE leaves only this helper, so the calling test goes on after a failure here.
    void openDatabase()
    {
        auto handle = awaitTask(JobDatabase::database());
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->path(), databaseFile());
    }
    // Makes an up-to-date file in a folder of its own with JobDatabase's hooks, but opens it
    // directly through SqliteDatabase, so it stays apart from the database under test. It is
    // closed before the path is returned, ready for a raw connection.
    QString freshFile()
    {
        const QString path = environment.makeDir(QStringLiteral("fresh")) + QStringLiteral("/cirro_desk.db");
        SqliteDatabase::OpenHooks hooks;
        hooks.version = JobDatabaseSchema::kVersion;
        hooks.onConfigure = &JobDatabase::onConfigure;
        hooks.onCreate = &JobDatabase::onCreate;
        hooks.onUpgrade = &JobDatabase::onUpgrade;
        auto handle = awaitTask(SqliteDatabase::open(path, hooks));
        awaitTask(handle->close());
        return path;
    }
};

TEST_F(SchemaTest, NewFileHasEveryTableAndTheTwoColumnUniqueRule)
{
    openDatabase();
    awaitTask(JobDatabase::closeDatabase());
    RawSqlite db(databaseFile());
    // The version is written out here, not taken from kVersion, so raising it has to be done in
    // this test too.
    EXPECT_EQ(db.value(QStringLiteral("PRAGMA user_version")).toInt(), 26);
    const auto tables = describe(databaseFile());
    for (const QString& table : JobDatabaseSchema::tableNames())
        EXPECT_EQ(tables.value(table).keys().size(), JobDatabaseSchema::currentColumns(table).size()) << table.toStdString();
    EXPECT_EQ(tables.value(QStringLiteral("mounts")).size(), 30);
    EXPECT_EQ(tables.value(QStringLiteral("JobGroupInfo")).value(QStringLiteral("visible")), QStringLiteral("INTEGER|0|1|0"));
    EXPECT_EQ(tables.value(QStringLiteral("batch_job")).value(QStringLiteral("risk")), QStringLiteral("TEXT|0|'MEDIUM'|0"));
    EXPECT_EQ(uniqueRules(db), QStringList { QStringLiteral("jobGroupIdString,sessionId") });
    // WAL mode is stored in the file itself, so this separate connection can see what the
    // application chose.
    EXPECT_EQ(db.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(indexNames(db, QStringLiteral("history")), QStringList { QStringLiteral("history_job") });
}

// Every older version: a file written by that version, with rows, opens,
// reaches version 26 with the columns of a new file and keeps its rows.
class UpgradeTest : public SchemaTest, public ::testing::WithParamInterface<int> { };

TEST_P(UpgradeTest, OlderFileMigratesToTheCurrentSchemaKeepingItsRows)
{
    const int version = GetParam();
    // JobGroupInfo exists from version 8. Fixtures from 8 to 16 have the old one-column rule and
    // later ones the new rule, and both starting points have to end with the same unique rule.
    const bool oldUniqueRule = version >= 8 && version <= 16;
    QDir().mkpath(supportFolder());
    buildFixture(databaseFile(), version, oldUniqueRule);

    openDatabase();
    awaitTask(JobDatabase::closeDatabase());

    auto expected = describe(freshFile());
    auto actual = describe(databaseFile());
    // The one column that a migration adds with a default a new file lacks.
    if (actual[QStringLiteral("history")][QStringLiteral("executionType")] == QStringLiteral("INTEGER|0|0|0"))
        actual[QStringLiteral("history")][QStringLiteral("executionType")] = QStringLiteral("INTEGER|0||0");
    for (const QString& table : JobDatabaseSchema::tableNames())
        EXPECT_EQ(actual.value(table), expected.value(table)) << table.toStdString();

    RawSqlite db(databaseFile());
    EXPECT_EQ(db.value(QStringLiteral("PRAGMA user_version")).toInt(), 26);
    EXPECT_EQ(uniqueRules(db), QStringList { QStringLiteral("jobGroupIdString,sessionId") });
    // The runs of a job are found through an index: it changes no row, so
    // the file stays at version 26 and readable by earlier builds.
    EXPECT_EQ(indexNames(db, QStringLiteral("history")), QStringList { QStringLiteral("history_job") });

    // Rows of the fixture are kept; columns added on the way get their values.
    EXPECT_EQ(cell(db, "job", "title", 5), QStringLiteral("job.title"));
    EXPECT_EQ(cell(db, "job", "type", 5), QStringLiteral("7"));
    // Below the version that added a column, the value filled in by the upgrade is expected; from
    // that version on, the fixture's value. For executionType, added at 6, version 5 gives 0 and
    // version 6 gives 7.
    EXPECT_EQ(cell(db, "job", "anotherAddTargetList", 5),
              version < 2 ? QStringLiteral("[]") : QStringLiteral("job.anotherAddTargetList"));
    EXPECT_EQ(cell(db, "job", "isChildJob", 5), version < 3 ? QStringLiteral("false") : QStringLiteral("job.isChildJob"));
    EXPECT_EQ(cell(db, "job", "parentId", 5), version < 3 ? QStringLiteral("NULL") : QStringLiteral("job.parentId"));
    // Version 4 already has the column, yet its stored name is replaced by the default; from
    // version 5 on the name is kept.
    EXPECT_EQ(cell(db, "job", "connectionName", 5),
              version <= 4 ? JobDatabaseSchema::kDefaultConnectionName : QStringLiteral("My Server"));
    EXPECT_EQ(cell(db, "history", "status", 5), QStringLiteral("history.status"));
    EXPECT_EQ(cell(db, "history", "executionType", 5), version < 6 ? QStringLiteral("0") : QStringLiteral("7"));
    if (version >= 7) {
        EXPECT_EQ(cell(db, "mounts", "remoteName", 5), QStringLiteral("mounts.remoteName"));
        // Row 5 is mounted by hand and row 6 automatically. An upgrade from below 22 must set the
        // new column to 1 for the first and 0 for the second; later fixtures hold 7 in both rows.
        EXPECT_EQ(cell(db, "mounts", "openFileManagerAfterMount", 5), version < 22 ? QStringLiteral("1") : QStringLiteral("7"));
        EXPECT_EQ(cell(db, "mounts", "openFileManagerAfterMount", 6), version < 22 ? QStringLiteral("0") : QStringLiteral("7"));
        EXPECT_EQ(cell(db, "mounts", "mountKind", 5), version < 26 ? QStringLiteral("NULL") : QStringLiteral("mounts.mountKind"));
    }
    if (version >= 8) {
        EXPECT_EQ(cell(db, "JobGroupInfo", "jobGroupIdString", 57), QStringLiteral("JobGroupInfo.jobGroupIdString"));
        EXPECT_EQ(cell(db, "JobGroupInfo", "bytes", 57), version < 9 ? QStringLiteral("0") : QStringLiteral("7"));
        EXPECT_EQ(cell(db, "JobGroupInfo", "speed", 57), version < 10 ? QStringLiteral("0") : QStringLiteral("2.5"));
        EXPECT_EQ(cell(db, "JobGroupInfo", "endTime", 57), version < 24 ? QStringLiteral("NULL") : QStringLiteral("JobGroupInfo.endTime"));
        EXPECT_EQ(cell(db, "TransferredItem", "jobGroupInfoId", 5), QStringLiteral("57"));
        EXPECT_EQ(cell(db, "TransferredItem", "what", 5), version < 23 ? QStringLiteral("NULL") : QStringLiteral("TransferredItem.what"));
    } else {
        EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM JobGroupInfo")).toInt(), 0);
    }
    if (version >= 15) {
        EXPECT_EQ(cell(db, "batch_job", "title", 3), QStringLiteral("batch_job.title"));
        EXPECT_EQ(cell(db, "batch_job", "scheduleMinutes", 3), version < 17 ? QString() : QStringLiteral("batch_job.scheduleMinutes"));
        EXPECT_EQ(cell(db, "batch_job", "risk", 3), version < 21 ? QStringLiteral("MEDIUM") : QStringLiteral("batch_job.risk"));
    }
    if (version >= 16) {
        EXPECT_EQ(cell(db, "batch_job_history", "batchJobId", 5), QStringLiteral("3"));
    }
    if (version >= 18) {
        EXPECT_EQ(cell(db, "filter_preset", "name", 5), QStringLiteral("filter_preset.name"));
    }
    // Lists child rows whose parent is gone, whether or not this connection enforces foreign keys,
    // so an empty result means that no link was broken.
    EXPECT_TRUE(db.rows(QStringLiteral("PRAGMA foreign_key_check")).isEmpty());
}

// Range leaves out its end, so this runs versions 1 to 25; 26 is the current one. The name
// function makes a failure readable, as in v14.
INSTANTIATE_TEST_SUITE_P(EveryOlderVersion, UpgradeTest, ::testing::Range(1, 26),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

TEST_F(SchemaTest, FailingUpgradeStepRollsBackAndTheNextOpenTriesAgain)
{
    QDir().mkpath(supportFolder());
    buildFixture(databaseFile(), 14, false);
    {
        // batch_job exists although version 14 did not have it: step 15 fails.
        RawSqlite db(databaseFile());
        db.exec(QStringLiteral("CREATE TABLE batch_job (id INTEGER PRIMARY KEY)"));
    }
    EXPECT_THROW(awaitTask(JobDatabase::database()), SqlError);
    {
        RawSqlite db(databaseFile());
        // The file is still at 14, with its own column renameNewName and without filter_preset
        // from 18, so the failed upgrade left neither a new version number nor that later table
        // behind.
        EXPECT_EQ(db.value(QStringLiteral("PRAGMA user_version")).toInt(), 14);
        EXPECT_TRUE(db.rows(QStringLiteral("SELECT name FROM pragma_table_info('job') WHERE name = 'renameNewName'")).size() == 1);
        EXPECT_TRUE(db.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'filter_preset'")).isEmpty());
        db.exec(QStringLiteral("DROP TABLE batch_job"));
    }
    // With the obstacle gone the open works, so the failed attempt must not have been remembered.
    openDatabase();
}

// The per-run repair: a file whose transfer runs are unique by job number
// alone gets the two-column rule, keeping rows, ids and item links.
class PerRunRepairTest : public SchemaTest {
protected:
    void SetUp() override
    {
        QDir().mkpath(supportFolder());
        // At version 26 no upgrade step is due, so only the repair can change the old unique rule.
        buildFixture(databaseFile(), 26, true);
        RawSqlite db(databaseFile());
        db.exec(QStringLiteral("DELETE FROM TransferredItem"));
        db.exec(QStringLiteral("DELETE FROM JobGroupInfo"));
        for (int id : { 10, 20, 57, 60 })
            db.exec(QStringLiteral("INSERT INTO JobGroupInfo (id, sessionId, jobGroupIdString, startTime) VALUES (?, 's1', ?, 't')"),
                    { id, QStringLiteral("job/%1").arg(id) });
        // Deleting the highest id leaves 57 as the largest row while AUTOINCREMENT still remembers
        // 60, a difference that copying the rows alone would lose.
        db.exec(QStringLiteral("DELETE FROM JobGroupInfo WHERE id = 60"));
        db.exec(QStringLiteral("INSERT INTO TransferredItem (jobGroupInfoId, name) VALUES (57, 'a'), (10, 'b')"));
    }
};

TEST_F(PerRunRepairTest, RebuildKeepsRowsIdsAndItemsAndNewIdsStayAboveOldOnes)
{
    openDatabase();
    awaitTask(JobDatabase::closeDatabase());
    {
        RawSqlite db(databaseFile());
        EXPECT_EQ(uniqueRules(db), QStringList { QStringLiteral("jobGroupIdString,sessionId") });
        QStringList ids;
        for (const QSqlRecord& row : db.rows(QStringLiteral("SELECT id FROM JobGroupInfo ORDER BY id")))
            ids.append(row.value(0).toString());
        EXPECT_EQ(ids, (QStringList { "10", "20", "57" }));
        EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM TransferredItem t JOIN JobGroupInfo g ON g.id = t.jobGroupInfoId")).toInt(), 2);
        // Searching the sql text finds a leftover table and also a foreign key that still refers
        // to one by name.
        EXPECT_TRUE(db.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE sql LIKE '%before1225%'")).isEmpty());
        // Same job number in another rclone run is now a row of its own.
        db.exec(QStringLiteral("INSERT INTO JobGroupInfo (sessionId, jobGroupIdString, startTime) VALUES ('s2', 'job/57', 't')"));
        // The id counter must survive the rebuild: restarted from the rows alone it would hand out
        // 58, but it has to go past 60.
        EXPECT_GT(db.value(QStringLiteral("SELECT MAX(id) FROM JobGroupInfo")).toInt(), 60);
        // Cascade still reaches the items.
        db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        // Enforcement is set per connection, so it had to be switched on above for the delete to
        // cascade. It takes item a with it and leaves b, which belongs to 10.
        db.exec(QStringLiteral("DELETE FROM JobGroupInfo WHERE id = 57"));
        EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM TransferredItem")).toInt(), 1);
    }
    // The second open finds nothing to do.
    openDatabase();
    // The inner wait yields the open handle and the outer one the result of the lambda, which run
    // calls with a database connection.
    const bool needed = awaitTask(awaitTask(JobDatabase::database())->run([](QSqlDatabase& db) {
        return JobDatabaseSchema::jobGroupInfoNeedsPerRunUnique(db);
    }));
    EXPECT_FALSE(needed);
}

TEST_F(PerRunRepairTest, FailedCopyKeepsTheOldTableAndTheOpenSucceeds)
{
    {
        // A row the new table refuses (NOT NULL session): the copy fails.
        RawSqlite db(databaseFile());
        // With the legacy setting the rename leaves the foreign key of TransferredItem naming
        // JobGroupInfo; otherwise SQLite would rewrite it to jgi_old, which is dropped below.
        db.exec(QStringLiteral("PRAGMA legacy_alter_table = ON"));
        db.exec(QStringLiteral("ALTER TABLE JobGroupInfo RENAME TO jgi_old"));
        db.exec(QStringLiteral("CREATE TABLE JobGroupInfo (id INTEGER PRIMARY KEY AUTOINCREMENT, sessionId TEXT, "
                               "jobGroupIdString TEXT NOT NULL UNIQUE, startTime TEXT NOT NULL)"));
        db.exec(QStringLiteral("INSERT INTO JobGroupInfo SELECT id, sessionId, jobGroupIdString, startTime FROM jgi_old"));
        db.exec(QStringLiteral("DROP TABLE jgi_old"));
        db.exec(QStringLiteral("INSERT INTO JobGroupInfo (id, sessionId, jobGroupIdString, startTime) VALUES (70, NULL, 'job/70', 't')"));
    }
    openDatabase();
    awaitTask(JobDatabase::closeDatabase());
    RawSqlite db(databaseFile());
    // A failed repair is no error for the caller: the one-column rule stays, and so do the four
    // rows, 10, 20, 57 and 70.
    EXPECT_EQ(uniqueRules(db), QStringList { QStringLiteral("jobGroupIdString") });
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM JobGroupInfo")).toInt(), 4);
    EXPECT_TRUE(db.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE '%before1225%'")).isEmpty());
    EXPECT_EQ(db.value(QStringLiteral("PRAGMA legacy_alter_table")).toInt(), 0);
}

TEST_F(SchemaTest, NewerFileIsKeptAsABackupAndReplacedByANewOne)
{
    openDatabase();
    awaitTask(JobDatabase::closeDatabase());
    {
        RawSqlite db(databaseFile());
        // This row marks the file, so it can be recognised in the backup and must be absent from
        // the replacement.
        db.exec(QStringLiteral("INSERT INTO job (title) VALUES ('from the future')"));
        db.exec(QStringLiteral("PRAGMA user_version = 27"));
    }
    openDatabase();
    awaitTask(JobDatabase::closeDatabase());
    {
        RawSqlite db(databaseFile());
        EXPECT_EQ(db.value(QStringLiteral("PRAGMA user_version")).toInt(), 26);
        EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM job")).toInt(), 0);
    }
    const QStringList backups = QDir(supportFolder()).entryList({ QStringLiteral("cirro_desk.db.v27-*.bak") }, QDir::Files);
    // Asserted, because first below needs an entry; exactly one also shows that the open made a
    // single backup.
    ASSERT_EQ(backups.size(), 1);
    const QString backup = supportFolder() + u'/' + backups.first();
    // The mask keeps the read bits of group and others, and both must be off, since the backup
    // holds the same data as the database.
    EXPECT_EQ(QFileInfo(backup).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    RawSqlite saved(backup);
    EXPECT_EQ(saved.value(QStringLiteral("PRAGMA user_version")).toInt(), 27);
    EXPECT_EQ(saved.value(QStringLiteral("SELECT title FROM job")).toString(), QStringLiteral("from the future"));
}

} // namespace
