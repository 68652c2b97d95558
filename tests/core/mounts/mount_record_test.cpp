/*
 * Tests the saved mount record against a real job database, from insert and read back through
 * partial updates, status changes, removal, rekeying and duplication to a failing database. The
 * tests build records with a shared helper, store them through the static calls of Mount and then
 * mostly read the row again, so that they judge what was stored and not what is in memory. Fields
 * tell unset from null: an unset one is left out of an update, a null one is written as NULL. The
 * last test needs no database, since it checks the column values of a status change directly.
 */
#include "mounts/mount.h"

#include "db/job_database.h"
#include "db/sqlite_database.h"

#include "../db/db_test_support.h"
#include "support/api_test_fixture.h"

#include <QSqlDatabase>

#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;

namespace {

// Leaves the id and the optional settings unset, so an insert makes a new row and a test adds just
// the fields it is about.
Mount savedMount(const QString& key, const QString& remote, const QString& path, const QString& point)
{
    Mount mount;
    mount.rcloneInfo = key;
    mount.remoteName = remote;
    mount.remotePath = path;
    mount.mountPoint = point;
    mount.mountCmdType = s("mount");
    return mount;
}

// Runs raw SQL on the job database, past the Mount calls, for changes those calls do not offer.
// The closure holds its own copy of the statement, and the wait ends only when the statement has
// run.
void runMountsStatement(const QString& statement)
{
    auto db = awaitTask(JobDatabase::database());
    auto work = [statement](QSqlDatabase& c) { sql::execute(c, statement); };
    awaitTask(db->run(std::move(work)));
}

class MountRecordTest : public JobDatabaseTest { };

TEST_F(MountRecordTest, NewRecordsAreStoredAsConfiguredAndReadBackWhole)
{
    Mount untouched = savedMount(s("embedded_(linux)"), s("mem"), s("a"), s("/mnt/a"));
    // The status reads "configured" although the helper never set it: a new record starts with
    // that value.
    EXPECT_EQ(untouched.toString(),
              s("Mount{id: <unset>, rcloneInfo: embedded_(linux), remoteName: mem, remotePath: a, mountPoint: /mnt/a, "
                "status: configured, autoMount: <unset>}"));
    Mount nulled = savedMount(s("embedded_(linux)"), s("mem"), s("b"), s("/mnt/b"));
    // An explicit null replaces the default status here, and the row must still come back as
    // "configured".
    nulled.status = std::nullopt;
    nulled.autoMount = 1;

    const qint64 first = awaitTask(Mount::insert(untouched));
    const qint64 second = awaitTask(Mount::insert(nulled));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);

    const std::optional<Mount> stored = awaitTask(Mount::getMount(second));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->status, s("configured"));
    EXPECT_TRUE(Mount::isOn(stored->autoMount));
    EXPECT_FALSE(Mount::isOn(stored->readOnly)); // column default 0
    EXPECT_TRUE(stored->lastError.isNull()); // every column is read, NULL as null
    // A field that was read as NULL counts as set too, so the total follows the columns read, not
    // the values present. A column added to the record changes this number.
    int setFields = 0;
    Mount::fields(*stored, [&setFields](const char*, const auto& field) { setFields += field.isSet() ? 1 : 0; });
    EXPECT_EQ(setFields, 30);

    EXPECT_EQ(awaitTask(Mount::getAll()).size(), 2);
    EXPECT_FALSE(awaitTask(Mount::getMount(second + 100)));

    // An update writes the set fields only; insert with an id replaces.
    Mount change;
    change.id = first;
    // A fresh record already carries its default status, which the update would write along with
    // the mount point unless it is unset first.
    change.status.unset();
    change.mountPoint = s("/mnt/elsewhere");
    awaitTask(Mount::update(change));
    const Mount changed = *awaitTask(Mount::getMount(first));
    EXPECT_EQ(*changed.mountPoint, s("/mnt/elsewhere"));
    EXPECT_EQ(*changed.remotePath, s("a"));
    EXPECT_EQ(*changed.status, s("configured"));

    awaitTask(Mount::remove(first));
    EXPECT_EQ(awaitTask(Mount::getAll()).size(), 1);
}

TEST_F(MountRecordTest, StatusUpdatesClearOrKeepTheLastError)
{
    const qint64 id = awaitTask(Mount::insert(savedMount(s("k"), s("mem"), s(""), s("/mnt/m"))));
    // Fetches the row anew after each change; the result is dereferenced unchecked, so the row
    // must exist.
    const auto read = [id] { return *awaitTask(Mount::getMount(id)); };

    awaitTask(Mount::updateStatus(id, s("error"), s("mount failed: busy")));
    Mount row = read();
    EXPECT_EQ(*row.status, s("error"));
    EXPECT_EQ(*row.lastError, s("mount failed: busy"));
    ASSERT_TRUE(row.lastErrorAt.hasValue());
    // The time is stored as text without a zone suffix. Parsing it and comparing with the current
    // time shows that both sides mean the same zone; the minute of slack covers a slow run.
    const std::optional<QDateTime> at = dbvalue::parseTime(*row.lastErrorAt);
    ASSERT_TRUE(at);
    EXPECT_LT(qAbs(at->secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_FALSE(row.lastErrorAt->endsWith(u'Z'));

    // "error" without details keeps the stored text and stamps the time again.
    awaitTask(Mount::updateStatus(id, s("error")));
    row = read();
    EXPECT_EQ(*row.lastError, s("mount failed: busy"));
    EXPECT_TRUE(row.lastErrorAt.hasValue());

    // Reaching "mounted" without details sets both error columns to NULL, which removes the text
    // kept by the two error updates before.
    awaitTask(Mount::updateStatus(id, s("mounted")));
    row = read();
    EXPECT_EQ(*row.status, s("mounted"));
    EXPECT_TRUE(row.lastError.isNull());
    EXPECT_TRUE(row.lastErrorAt.isNull());

    // Details with another status are written, the time is not.
    awaitTask(Mount::updateStatus(id, s("unmounted"), s("Unmount command failed")));
    row = read();
    EXPECT_EQ(*row.lastError, s("Unmount command failed"));
    EXPECT_TRUE(row.lastErrorAt.isNull());
}

TEST_F(MountRecordTest, RekeyingMovesOnlyRowsWithAnIdAndAnotherKey)
{
    const QString key = s("http://127.0.0.1:5572_(linux)");
    QList<Mount> rows;
    for (const QString& old : { key, s("http://127.0.0.1:5572"), s("") }) {
        Mount row = savedMount(old, s("mem"), old, s("/mnt/x"));
        // The new id goes back into the row in memory, because rekeying passes over rows that have
        // none.
        row.id = awaitTask(Mount::insert(row));
        rows.append(row);
    }
    rows.append(savedMount(s("old"), s("mem"), s("no id"), s("/mnt/y"))); // never saved

    QStringList lines;
    const auto log = [&lines](const QString& line) { lines.append(line); };
    // Of the four rows the first already has the key and the last has no id, which leaves two to
    // move.
    EXPECT_EQ(awaitTask(rekeyMounts(&rows, key, log)), 2);
    // The messages name the old key as well as the new one, and an empty old key shows as a pair
    // of quotes.
    EXPECT_EQ(lines,
              QStringList({ QStringLiteral("re-keying mount %1 from \"http://127.0.0.1:5572\" to \"%2\"").arg(*rows[1].id).arg(key),
                            QStringLiteral("re-keying mount %1 from \"\" to \"%2\"").arg(*rows[2].id).arg(key) }));
    EXPECT_EQ(*rows[3].rcloneInfo, s("old"));
    for (const Mount& stored : awaitTask(Mount::getAll()))
        EXPECT_EQ(*stored.rcloneInfo, key);

    lines.clear();
    // The first run also changed the rows in memory, so a second run over the same list finds
    // nothing to move.
    EXPECT_EQ(awaitTask(rekeyMounts(&rows, key, log)), 0);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(MountRecordTest, SavedTwinsAndDuplicates)
{
    const auto mine = [](const std::optional<QString>& key) { return key == s("mine"); };
    // The first row differs in its key and the second in the trailing slash of its remote path, so
    // just the third can match.
    QList<Mount> rows { savedMount(s("theirs"), s("mem"), s("docs"), s("/mnt/d")),
                        savedMount(s("mine"), s("mem"), s("docs/"), s("/mnt/d")),
                        savedMount(s("mine"), s("mem"), s("docs"), s("/mnt/d")) };
    // Marks the third row, so that the result can be told from its near twins.
    rows[2].volumeName = s("third");
    const std::optional<Mount> twin = findSavedMount(rows, mine, s("/mnt/d"), s("mem"), s("docs"));
    ASSERT_TRUE(twin);
    EXPECT_EQ(*twin->volumeName, s("third"));
    // Mount points are compared as written: a trailing slash is enough to miss.
    EXPECT_FALSE(findSavedMount(rows, mine, s("/mnt/d/"), s("mem"), s("docs")));
    EXPECT_FALSE(findSavedMount(rows.mid(0, 2), mine, s("/mnt/d"), s("mem"), s("docs")));

    Mount original = savedMount(s("mine"), s("mem"), s("docs"), s("/mnt/d"));
    original.vfsCacheMode = s("full");
    original.autoMount = 1;
    original.customFlags = s("--fast-list");
    const qint64 originalId = awaitTask(Mount::insert(original));
    awaitTask(Mount::updateStatus(originalId, s("error"), s("boom")));
    const Mount stored = *awaitTask(Mount::getMount(originalId));

    // The copy drops what belongs to the original alone (id, mount point, error) and keeps the
    // settings.
    const Mount copy = duplicateMountConfig(stored);
    EXPECT_TRUE(copy.id.isNull());
    EXPECT_EQ(*copy.mountPoint, s(""));
    EXPECT_EQ(*copy.status, s("configured"));
    EXPECT_TRUE(copy.lastError.isNull());
    EXPECT_TRUE(copy.lastErrorAt.isNull());
    EXPECT_EQ(*copy.vfsCacheMode, s("full"));
    EXPECT_EQ(*copy.customFlags, s("--fast-list"));
    EXPECT_TRUE(Mount::isOn(copy.autoMount));

    // With a null id the insert adds a row; had the copy kept the id, it would have replaced the
    // original.
    const qint64 copyId = awaitTask(Mount::insert(copy));
    EXPECT_NE(copyId, originalId);
    EXPECT_EQ(*awaitTask(Mount::getMount(originalId))->lastError, s("boom")); // the original stays
    EXPECT_EQ(*awaitTask(Mount::getMount(copyId))->remotePath, s("docs"));
}

TEST_F(MountRecordTest, AFailingDatabaseGivesEmptyResultsAndLogs)
{
    const qint64 id = awaitTask(Mount::insert(savedMount(s("k"), s("mem"), s(""), s("/mnt/m"))));
    runMountsStatement(s("DROP TABLE mounts"));
    // Remembers how many messages exist already, so that the lines checked below come from the
    // failing calls alone.
    const qsizetype logged = appLogMessages().size();

    EXPECT_TRUE(awaitTask(Mount::getAll()).isEmpty());
    EXPECT_FALSE(awaitTask(Mount::getMount(id)));
    EXPECT_EQ(awaitTask(Mount::insert(savedMount(s("k"), s("mem"), s(""), s("/mnt/n")))), -1);
    Mount change;
    change.id = id;
    change.mountPoint = s("/mnt/o");
    awaitTask(Mount::update(change));
    awaitTask(Mount::updateStatus(id, s("mounted")));
    awaitTask(Mount::updateRcloneInfo(id, s("k2")));
    awaitTask(Mount::remove(id));

    // Seven calls follow the dropped table and log one line each, in call order: index 0 is
    // getAll, index 2 is insert.
    const QStringList lines = appLogMessages().mid(logged);
    ASSERT_EQ(lines.size(), 7) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(s("Mount.getAll: database error: "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith(s("Mount.insert: database error: "))) << lines[2].toStdString();
}

TEST(MountStatusValues, ColumnsOfEachStatusChange)
{
    const QDateTime time(QDate(2024, 5, 6), QTime(7, 8, 9, 120));
    const QString stamp = s("2024-05-06T07:08:09.120");
    struct Case {
        QString status;
        std::optional<QString> details;
        // A column missing from the list stays as it is in the row, while an empty QVariant writes
        // NULL.
        SqlValues expected;
    };
    // "error" without details therefore omits lastError, which keeps the older text, but still
    // stamps the time. "configured" with details writes the text and sets the time to NULL.
    const QList<Case> cases {
        { s("mounted"), std::nullopt, { { s("status"), s("mounted") }, { s("lastError"), QVariant() }, { s("lastErrorAt"), QVariant() } } },
        { s("error"), std::nullopt, { { s("status"), s("error") }, { s("lastErrorAt"), stamp } } },
        { s("error"), s("why"), { { s("status"), s("error") }, { s("lastError"), s("why") }, { s("lastErrorAt"), stamp } } },
        { s("configured"), s("x"), { { s("status"), s("configured") }, { s("lastError"), s("x") }, { s("lastErrorAt"), QVariant() } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(mountStatusUpdateValues(c.status, c.details, time), c.expected) << c.status.toStdString();
}

} // namespace
