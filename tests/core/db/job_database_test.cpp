/*
 * Checks how the job database file is found, opened, upgraded, closed, reset and moved, working on
 * real files below the test environment's root. A test drives the JobDatabase coroutines with
 * awaitTask and then compares the handle, the stored folder preference and the files on disk, in
 * places through a separate RawSqlite connection. The current handle, the preference and the
 * relocation callbacks are shared by the whole process, so the steps inside a test build on one
 * another and their order matters. Job titles tell databases apart: "mine" is inserted by
 * RelocationTest, "job.title" comes from buildFixture.
 */
#include "db/job_database.h"
#include "db/existing_database_prompt.h"
#include "base/user_prompts.h"
#include "db/job_database_schema.h"
#include "db/sql.h"
#include "db/sqlite_database.h"
#include "base/preferences.h"

#include "db_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

const QString kFolderKey = QStringLiteral("tovir.databaseFolder");

// Reloads the preferences before reading, so the checks see what was stored. The "<unset>"
// fallback keeps a missing key distinct from a stored empty string.
QString preferredFolder()
{
    Preferences::instance().reload();
    return Preferences::instance().getString(kFolderKey).value_or(QStringLiteral("<unset>"));
}

// Asks for the current handle on each call, so after a move or a reset the row goes into whatever
// database is current then. The title is captured by value because the work is handed to the
// handle and run from there.
QCoro::Task<qint64> insertJob(const QString& title)
{
    auto db = co_await JobDatabase::database();
    auto work = [title](QSqlDatabase& c) {
        return sql::insert(c, QStringLiteral("job"), { { QStringLiteral("title"), title } });
    };
    co_return co_await db->run(std::move(work));
}

// Opens the database if it is closed, which some tests rely on to bring a new file into being.
// Sorting by id makes the list comparable with a fixed expected order.
QCoro::Task<QStringList> jobTitles()
{
    auto db = co_await JobDatabase::database();
    auto work = [](QSqlDatabase& c) {
        QStringList titles;
        for (const auto& row : sql::select(c, QStringLiteral("SELECT title FROM job ORDER BY id")))
            titles.append(row.value(0).toString());
        return titles;
    };
    co_return co_await db->run(std::move(work));
}

// Compares for equality rather than testing single bits, so one extra group or other permission is
// enough to fail.
bool privateTo(const QString& path, QFileDevice::Permissions expected)
{
    return QFileInfo(path).permissions() == expected;
}

// Mode 0700 as Qt reports it: the Owner flags come from the file mode and the User flags tell what
// the current user may do, so permissions() sets both groups for a file of one's own.
constexpr auto kOwnerFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
// Mode 0600 in the same form; no execute flag may be set.
constexpr auto kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

using JobDatabaseLifecycleTest = JobDatabaseTest;

// Both the support folder and its parent are checked, since each has to be created with closed
// permissions. The "-wal" file is checked while the database is still open, because SQLite
// normally removes it when the last connection closes.
TEST_F(JobDatabaseLifecycleTest, FirstStartCreatesAPrivateFileInTheSupportFolderAndRemembersIt)
{
    auto handle = awaitTask(JobDatabase::database());
    EXPECT_EQ(handle->path(), databaseFile());
    EXPECT_EQ(preferredFolder(), supportFolder());
    EXPECT_TRUE(privateTo(supportFolder(), kOwnerFolder));
    EXPECT_TRUE(privateTo(environment.root() + QStringLiteral("/support"), kOwnerFolder));
    EXPECT_TRUE(privateTo(databaseFile(), kOwnerFile));
    EXPECT_TRUE(privateTo(databaseFile() + QStringLiteral("-wal"), kOwnerFile));
}

// The title "job.title" exists only in the fixture, so finding it shows that the file in the
// documents folder was really opened and not replaced by a new one.
TEST_F(JobDatabaseLifecycleTest, LegacyFileInDocumentsIsUsedAndRemembered)
{
    QDir().mkpath(documentsFolder());
    buildFixture(documentsFolder() + QStringLiteral("/cirro_desk.db"), 26, false);
    auto handle = awaitTask(JobDatabase::database());
    EXPECT_EQ(handle->path(), documentsFolder() + QStringLiteral("/cirro_desk.db"));
    EXPECT_EQ(preferredFolder(), documentsFolder());
    EXPECT_EQ(awaitTask(jobTitles()), QStringList { QStringLiteral("job.title") });
}

// A plain file stands where the parent of the chosen folder should be, so the folder cannot be
// created. The preference must come back exactly as stored, with its surrounding blanks, which
// shows that the fallback did not overwrite the user's choice.
TEST_F(JobDatabaseLifecycleTest, UnreachableChosenFolderFallsBackForThisOpenOnly)
{
    const QString blocker = environment.root() + QStringLiteral("/a-file");
    QFile(blocker).open(QIODevice::WriteOnly);
    const QString chosen = blocker + QStringLiteral("/db");
    Preferences::instance().setString(kFolderKey, QStringLiteral("  ") + chosen + QStringLiteral(" "));
    auto handle = awaitTask(JobDatabase::database());
    EXPECT_EQ(handle->path(), databaseFile());
    EXPECT_EQ(preferredFolder(), QStringLiteral("  ") + chosen + QStringLiteral(" "));
}

TEST_F(JobDatabaseLifecycleTest, ConcurrentFirstCallsShareOneOpenAndAFailedOpenIsRetried)
{
    // A folder where the file should be: the open fails for every waiter.
    QDir().mkpath(databaseFile());
    // A QCoro task starts running when it is called, so both calls are under way before either is
    // awaited.
    auto first = JobDatabase::database();
    auto second = JobDatabase::database();
    EXPECT_THROW(awaitTask(std::move(first)), SqlError);
    EXPECT_THROW(awaitTask(std::move(second)), SqlError);

    // With the obstacle gone the next call has to try again instead of repeating the earlier
    // failure. The following two calls overlap as well and must yield the same handle, which later
    // calls then keep returning.
    QDir(databaseFile()).removeRecursively();
    auto third = JobDatabase::database();
    auto fourth = JobDatabase::database();
    const auto a = awaitTask(std::move(third));
    const auto b = awaitTask(std::move(fourth));
    EXPECT_EQ(a, b);
    EXPECT_EQ(awaitTask(JobDatabase::database()), a);
}

// What the start-up tells the user: the folder the file was to be in and why
// it could not be opened there.
TEST_F(JobDatabaseLifecycleTest, AFailedOpenNamesItsFolderAndTheReason)
{
    // Turns the expected exception into a value whose folder and reason can be checked. An empty
    // result means the open succeeded; an exception of another type passes through and fails the
    // test.
    const auto openFailure = []() -> std::optional<DatabaseOpenError> {
        try {
            awaitTask(JobDatabase::database());
        } catch (const DatabaseOpenError& error) {
            return error;
        }
        return std::nullopt;
    };

    // The chosen folder exists, but a folder stands where the file should be.
    const QString chosen = environment.makeDir(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen + QStringLiteral("/cirro_desk.db")));
    ASSERT_TRUE(Preferences::instance().setString(kFolderKey, chosen));
    // The fallback to the default folder is for a folder that cannot be created. Here the folder
    // is fine and the file in it cannot be opened, so the open fails and names the chosen folder.
    std::optional<DatabaseOpenError> failure = openFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->folder(), chosen);
    EXPECT_FALSE(failure->reason().isEmpty());

    // The default folder cannot be made: a plain file stands where its parent
    // should be, which stops root as well as anyone else.
    ASSERT_TRUE(Preferences::instance().remove(kFolderKey));
    const QString parent = environment.root() + QStringLiteral("/support");
    ASSERT_TRUE(QDir(parent).removeRecursively());
    ASSERT_TRUE(QFile(parent).open(QIODevice::WriteOnly));
    failure = openFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->folder(), supportFolder());
    // The reason is compared word for word. On Linux, 20 is ENOTDIR, the error for creating a
    // folder below something that is a plain file.
    EXPECT_EQ(failure->reason(), QStringLiteral("Cannot create folder: %1 (OS Error: Not a directory, errno = 20)")
                                     .arg(supportFolder()));
}

TEST_F(JobDatabaseLifecycleTest, ResetEmptiesAndDeletesTheFileWithItsSideFiles)
{
    awaitTask(insertJob(QStringLiteral("gone")));
    awaitTask(JobDatabase::deleteDatabase());
    for (const QString& file : QStringList { databaseFile() } + SqliteDatabase::sideFiles(databaseFile()))
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    // Reading the titles opens a new, empty database, so the file exists again for the second half
    // of the test.
    EXPECT_TRUE(awaitTask(jobTitles()).isEmpty());

    // Not open: the file is deleted all the same.
    awaitTask(JobDatabase::closeDatabase());
    EXPECT_TRUE(QFileInfo::exists(databaseFile()));
    awaitTask(JobDatabase::deleteDatabase());
    EXPECT_FALSE(QFileInfo::exists(databaseFile()));
}

TEST_F(JobDatabaseLifecycleTest, ClosedHandleFailsInsteadOfTouchingTheFile)
{
    auto handle = awaitTask(JobDatabase::database());
    awaitTask(JobDatabase::closeDatabase());
    EXPECT_THROW(awaitTask(handle->run([](QSqlDatabase& c) { return sql::select(c, QStringLiteral("SELECT 1")).size(); })),
                 SqlError);
    // The old handle is still held here, so a new one cannot be given the same address and the
    // comparison really tells them apart.
    EXPECT_NE(awaitTask(JobDatabase::database()), handle);
}

// A close while the first open is still on its way waits for it and closes
// that handle too: nothing is left running on the database thread.
TEST_F(JobDatabaseLifecycleTest, CloseDuringAnOpenClosesTheOpeningHandleToo)
{
    // The open has started but is not awaited yet, so the close below meets it halfway.
    auto opening = JobDatabase::database();
    awaitTask(JobDatabase::closeDatabase());
    // The waiting caller still gets its handle rather than an exception or null, but the handle is
    // already closed; the next call opens a new one.
    const auto handle = awaitTask(std::move(opening));
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(handle->isOpen());
    EXPECT_NE(awaitTask(JobDatabase::database()), handle);
}

// Two handles on one file, as two window processes have: concurrent writes
// all land and none fails with "database is locked".
TEST_F(JobDatabaseLifecycleTest, TwoHandlesWritingAtOnceLoseNothing)
{
    auto mine = awaitTask(JobDatabase::database());
    // The second handle is opened past JobDatabase, which would return the shared one. It needs no
    // create or upgrade hook, because the first open has already brought the file to the current
    // version.
    SqliteDatabase::OpenHooks hooks;
    hooks.version = JobDatabaseSchema::kVersion;
    hooks.onConfigure = &JobDatabase::onConfigure;
    auto other = awaitTask(SqliteDatabase::open(databaseFile(), hooks));

    constexpr int kWrites = 150;
    const auto writer = [](const std::shared_ptr<SqliteDatabase>& handle, const QString& prefix) -> QCoro::Task<int> {
        int done = 0;
        for (int i = 0; i < kWrites; ++i) {
            // Capturing by reference works because run() is awaited before the loop goes on, so i
            // and the prefix are still there while the work runs.
            auto work = [&](QSqlDatabase& c) {
                // Every third round writes two dependent rows in one transaction, the item
                // pointing at the group's new id, so the write lock is held across statements.
                // With 150 rounds, i = 0, 3, ..., 147 gives 50 such rounds and leaves 100 single
                // inserts.
                if (i % 3 == 0) {
                    sql::transaction(c, [&]() {
                        const qint64 id = sql::insert(c, QStringLiteral("JobGroupInfo"),
                                                      { { QStringLiteral("sessionId"), prefix },
                                                        { QStringLiteral("jobGroupIdString"), QStringLiteral("job/%1").arg(i) },
                                                        { QStringLiteral("startTime"), QStringLiteral("t") } });
                        sql::insert(c, QStringLiteral("TransferredItem"), { { QStringLiteral("jobGroupInfoId"), id } });
                    });
                } else {
                    sql::insert(c, QStringLiteral("history"), { { QStringLiteral("status"), prefix } });
                }
            };
            co_await handle->run(std::move(work));
            ++done;
        }
        co_return done;
    };
    // The writer takes its arguments by reference, and a coroutine keeps only the reference across
    // a suspension, so these strings must be named variables that outlive both tasks.
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    auto first = writer(mine, a);
    auto second = writer(other, b);
    EXPECT_EQ(awaitTask(std::move(first)), kWrites);
    EXPECT_EQ(awaitTask(std::move(second)), kWrites);
    awaitTask(other->close());

    RawSqlite db(databaseFile());
    // Two writers with 100 single inserts each make 200 history rows, and 50 transactions each
    // make 100 groups and 100 items. A lost write would show as a lower count.
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM history")).toInt(), 2 * (kWrites - 50));
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM JobGroupInfo")).toInt(), 100);
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM TransferredItem")).toInt(), 100);
}

// Starts each test with an open database that holds the single job "mine". The target folder is
// only named, not created, and has a blank in its path, so a move has to create it and cope with
// the blank.
class RelocationTest : public JobDatabaseTest {
protected:
    void SetUp() override
    {
        awaitTask(insertJob(QStringLiteral("mine")));
        target = environment.root() + QStringLiteral("/new place/db");
    }
    QString target;
};

TEST_F(RelocationTest, TheCurrentFolderInAnySpellingNeedsNothing)
{
    const auto handle = awaitTask(JobDatabase::database());
    // Empty and blank texts stand for the default folder, which is the current one here; the other
    // two add a trailing slash or step up and down again. Getting the same handle back shows that
    // nothing was closed and reopened.
    for (const QString& same : { QString(), QStringLiteral("   "), supportFolder() + u'/',
                                 supportFolder() + QStringLiteral("/./../Cirrodesk") }) {
        EXPECT_TRUE(awaitTask(JobDatabase::relocateDatabaseTo(same))) << same.toStdString();
        EXPECT_EQ(awaitTask(JobDatabase::database()), handle);
    }
}

TEST_F(RelocationTest, MovesTheFileWithItsDataAndReopensThere)
{
    // Stays empty until the callback runs, so a missing call is told apart from a call with false.
    std::optional<bool> notified;
    JobDatabase::notifyDatabaseRelocated = [&notified](bool relocated) { notified = relocated; };
    // The leading blank is trimmed before use, as the path and the stored preference below show,
    // while the blank inside the folder name stays.
    EXPECT_TRUE(awaitTask(JobDatabase::relocateDatabaseTo(QStringLiteral(" ") + target)));
    EXPECT_EQ(awaitTask(JobDatabase::database())->path(), target + QStringLiteral("/cirro_desk.db"));
    EXPECT_EQ(awaitTask(jobTitles()), QStringList { QStringLiteral("mine") });
    EXPECT_EQ(preferredFolder(), target);
    EXPECT_EQ(notified, true);
    for (const QString& file : QStringList { databaseFile() } + SqliteDatabase::sideFiles(databaseFile()))
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_TRUE(privateTo(target, kOwnerFolder));
}

TEST_F(RelocationTest, WalSideFileMovesWhenAnotherProcessKeepsItAlive)
{
    // Another window process holds a read transaction: the checkpoint cannot
    // empty the WAL, so its content must travel with the file.
    RawSqlite reader(databaseFile());
    // BEGIN alone takes no snapshot in SQLite; the SELECT after it starts the read. The insert
    // that follows is newer than that snapshot, so it stays in the WAL while the reader holds on.
    reader.exec(QStringLiteral("BEGIN"));
    reader.value(QStringLiteral("SELECT COUNT(*) FROM job"));
    awaitTask(insertJob(QStringLiteral("only in the wal")));
    ASSERT_TRUE(QFileInfo(databaseFile() + QStringLiteral("-wal")).size() > 0);

    EXPECT_TRUE(awaitTask(JobDatabase::relocateDatabaseTo(target)));
    EXPECT_EQ(awaitTask(jobTitles()), (QStringList { QStringLiteral("mine"), QStringLiteral("only in the wal") }));
    // Let go only after the checks, so that the WAL stays in use during the whole move.
    reader.exec(QStringLiteral("ROLLBACK"));
}

TEST_F(RelocationTest, AnExistingDatabaseInTheTargetIsNeverAdoptedUnasked)
{
    QDir().mkpath(target);
    buildFixture(target + QStringLiteral("/cirro_desk.db"), 26, false);

    // Nobody to ask: nothing happens.
    EXPECT_FALSE(awaitTask(JobDatabase::relocateDatabaseTo(target)));
    EXPECT_EQ(JobDatabase::lastRelocationErrorCode(), QStringLiteral("unknown_error"));
    EXPECT_EQ(awaitTask(JobDatabase::database())->path(), databaseFile());
    EXPECT_EQ(preferredFolder(), supportFolder());

    // Adopted on request: ours stays where it was.
    QString asked;
    JobDatabase::askAboutExistingDatabase = [&asked](const QString& file) -> QCoro::Task<JobDatabase::ExistingDatabaseChoice> {
        asked = file;
        co_return JobDatabase::ExistingDatabaseChoice::useExisting;
    };
    EXPECT_TRUE(awaitTask(JobDatabase::relocateDatabaseTo(target)));
    EXPECT_EQ(asked, target + QStringLiteral("/cirro_desk.db"));
    EXPECT_EQ(awaitTask(jobTitles()), QStringList { QStringLiteral("job.title") });
    EXPECT_TRUE(QFileInfo::exists(databaseFile()));

    // Replaced on request: theirs is kept as a backup.
    JobDatabase::askAboutExistingDatabase = [](const QString&) -> QCoro::Task<JobDatabase::ExistingDatabaseChoice> {
        co_return JobDatabase::ExistingDatabaseChoice::replaceExisting;
    };
    // Moves back to the folder where our first file was left, so this time that file is the
    // existing one. The database with "job.title" takes its place, and the one with "mine" becomes
    // the single backup.
    EXPECT_TRUE(awaitTask(JobDatabase::relocateDatabaseTo(supportFolder())));
    EXPECT_EQ(awaitTask(jobTitles()), QStringList { QStringLiteral("job.title") });
    EXPECT_EQ(QDir(supportFolder()).entryList({ QStringLiteral("cirro_desk.db.replaced-*.bak") }, QDir::Files).size(), 1);
}

TEST_F(RelocationTest, UnwritableTargetFailsAndTheDatabaseStaysOpen)
{
    const QString blocker = environment.root() + QStringLiteral("/plain-file");
    QFile(blocker).open(QIODevice::WriteOnly);
    const QString unwritable = blocker + QStringLiteral("/db");
    const auto handle = awaitTask(JobDatabase::database());

    EXPECT_FALSE(awaitTask(JobDatabase::relocateDatabaseTo(unwritable)));
    EXPECT_EQ(JobDatabase::lastRelocationErrorCode(), QStringLiteral("permission_denied"));
    EXPECT_EQ(JobDatabase::lastRelocationErrorMessage(), QStringLiteral("Destination folder is not writable: ") + unwritable);
    EXPECT_EQ(awaitTask(JobDatabase::database()), handle);
    EXPECT_EQ(awaitTask(jobTitles()), QStringList { QStringLiteral("mine") });
    EXPECT_EQ(preferredFolder(), supportFolder());
    EXPECT_FALSE(JobDatabase::isFolderWritable(unwritable));
    EXPECT_TRUE(JobDatabase::isFolderWritable(supportFolder()));
    // The writability check leaves no probe file behind. The names start with a dot, so without
    // QDir::Hidden the listing would be empty in either case.
    EXPECT_TRUE(QDir(supportFolder()).entryList({ QStringLiteral(".cirrodesk_write_test_*") }, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(RelocationTest, AnotherWindowReopensAtTheNewPlace)
{
    EXPECT_TRUE(awaitTask(JobDatabase::relocateDatabaseTo(target)));
    // The other process's handle still names the old folder until it is told.
    Preferences::instance().setString(kFolderKey, supportFolder());
    // Drops the handle that is open in the target and follows the changed preference. The move
    // took the old file away, so the path is compared here and not the content.
    awaitTask(JobDatabase::reopenAfterRelocation());
    EXPECT_EQ(awaitTask(JobDatabase::database())->path(), databaseFile());
}

} // namespace


namespace {

// Two window processes start at once on a file of an older version: one of
// them upgrades it, the other finds it done, and both open it.
TEST_F(JobDatabaseLifecycleTest, TwoWindowsOpeningAnOldFileAtOnceUpgradeItOnce)
{
    QDir().mkpath(supportFolder());
    buildFixture(databaseFile(), 12, true);
    SqliteDatabase::OpenHooks hooks;
    hooks.version = JobDatabaseSchema::kVersion;
    hooks.onConfigure = &JobDatabase::onConfigure;
    hooks.onCreate = &JobDatabase::onCreate;
    hooks.onUpgrade = &JobDatabase::onUpgrade;
    hooks.onOpen = &JobDatabase::onOpen;
    // Both opens are started before either is awaited and each has its own connection, so they
    // compete for the upgrade.
    auto first = SqliteDatabase::open(databaseFile(), hooks);
    auto second = SqliteDatabase::open(databaseFile(), hooks);
    auto a = awaitTask(std::move(first));
    auto b = awaitTask(std::move(second));
    awaitTask(a->close());
    awaitTask(b->close());
    RawSqlite db(databaseFile());
    EXPECT_EQ(db.value(QStringLiteral("PRAGMA user_version")).toInt(), 26);
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM job")).toInt(), 1);
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM JobGroupInfo")).toInt(), 1);
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('mounts')")).toInt(), 30);
}

} // namespace

namespace {

// Answers the existing-database prompt with a fixed button (none: closed).
class ExistingDatabasePrompts : public UserPrompts {
public:
    // Messages pile up over all prompts, while the offered labels are those of the last prompt
    // only. A negative answerIndex returns no value, like a closed prompt; otherwise it must be a
    // valid position in the choices.
    QCoro::Task<std::optional<QVariant>> choose(QString, QString message, QList<PromptChoice> choices) override
    {
        messages.append(message);
        offered.clear();
        for (const PromptChoice& c : choices)
            offered.append(c.label);
        if (answerIndex < 0)
            co_return std::nullopt;
        co_return choices.at(answerIndex).value;
    }
    int answerIndex = -1;
    QStringList messages;
    QStringList offered;
};

} // namespace

TEST_F(RelocationTest, ThePromptOffersUseOrCancelAndOnlyUseSwitches)
{
    QDir().mkpath(target);
    buildFixture(target + QStringLiteral("/cirro_desk.db"), 26, false);
    ExistingDatabasePrompts prompts;
    UserPrompts::install(&prompts);
    // Declared after prompts and therefore destroyed before it, so the installed pointer is
    // cleared while the object still exists, even when an ASSERT leaves the test early.
    struct PromptsReset {
        ~PromptsReset() { UserPrompts::install(nullptr); }
    } promptsReset;
    JobDatabase::askAboutExistingDatabase = [](const QString& file) { return askAboutExistingDatabaseWithPrompt(file); };

    // Closed without a choice, then Cancel: nothing moves.
    for (const int answer : { -1, 1 }) {
        prompts.answerIndex = answer;
        EXPECT_FALSE(awaitTask(JobDatabase::relocateDatabaseTo(target)));
        EXPECT_EQ(awaitTask(JobDatabase::database())->path(), databaseFile());
        EXPECT_EQ(awaitTask(jobTitles()), QStringList { QStringLiteral("mine") });
        EXPECT_EQ(preferredFolder(), supportFolder());
    }
    EXPECT_EQ(prompts.offered.size(), 2);
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.messages.last().contains(target + QStringLiteral("/cirro_desk.db")));

    // Use: the other database is opened, ours stays where it was.
    prompts.answerIndex = 0;
    EXPECT_TRUE(awaitTask(JobDatabase::relocateDatabaseTo(target)));
    EXPECT_EQ(awaitTask(JobDatabase::database())->path(), target + QStringLiteral("/cirro_desk.db"));
    EXPECT_EQ(awaitTask(jobTitles()), QStringList { QStringLiteral("job.title") });
    EXPECT_TRUE(QFileInfo::exists(databaseFile()));
}
