/*
 * Checks where a job's replaced files are kept and which run folders are pruned. The first three
 * tests call pure path and name functions with fixed inputs: the default folder beside a
 * destination, the overlap check between the two paths, and the timestamped folder of a run.
 * Pruning relies on those names sorting as text in time order, so one test follows them through a
 * clock change. The last test runs the cleanup against a daemon on real folders and reads the
 * result from disk and from the app log.
 */
#include "jobs/backup_versions.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk::test {
namespace {

using Json = nlohmann::ordered_json;

TEST(BackupVersions, DefaultFolderAndOverlap)
{
    struct Case {
        const char* destination;
        const char* job;
        const char* folder;
    };
    // The backup folder sits beside the destination, not inside it: data/photos gives
    // data/_cirrodesk_backup. An empty or root destination has no parent to hold it, so the result
    // is empty. Characters unfit for a folder name each become one underscore after trimming, and
    // a blank job name falls back to "backup".
    const Case cases[] = {
        { "data/photos", "My:Job", "data/_cirrodesk_backup/My_Job" },
        { "photos", "Job", "_cirrodesk_backup/Job" },
        { "/photos/", "Job", "/_cirrodesk_backup/Job" },
        { "a\\b\\c", "J", "a/b/_cirrodesk_backup/J" },
        { "", "Job", "" },
        { "/", "Job", "" },
        { "data/photos", "   ", "data/_cirrodesk_backup/backup" },
        { "d/p", " a/b\\c*?\"<>| ", "d/_cirrodesk_backup/a_b_c______" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaultBackupDirPath(s(c.destination), s(c.job)), s(c.folder)) << c.destination << " " << c.job;

    struct Overlap {
        const char* backup;
        const char* destination;
        bool overlaps;
    };
    // Overlap holds in both directions and compares whole path segments, so a/bc is clear of a/b
    // although the text starts the same. An empty path means the root, which contains everything.
    const Overlap overlaps[] = {
        { "a/b", "a/b/", true }, { "a/b/c", "a/b", true }, { "a", "a/b", true }, { "a/bc", "a/b", false },
        { "", "a", true },       { "a", "", true },        { "a\\b", "/a/b", true }, { "x/b", "a/b", false },
    };
    for (const Overlap& c : overlaps)
        EXPECT_EQ(backupPathOverlapsDestination(s(c.backup), s(c.destination)), c.overlaps) << c.backup << " " << c.destination;
}

TEST(BackupVersions, RunFoldersAndWhichOnesArePruned)
{
    // A fixed UTC time keeps the expected folder name independent of the machine's zone.
    const QDateTime utc(QDate(2025, 3, 5), QTime(14, 7, 9), QTimeZone::utc());
    EXPECT_EQ(timestampedBackupPath(s("bak//"), utc), s("bak/2025-03-05_140709"));
    const Json config = Json::parse(R"({"backupEnabled": true, "backupDirPath": "  bak\\x  "})");
    EXPECT_EQ(jobBackupDirPath(config, 7, utc), s("bak/x/2025-03-05_140709"));
    EXPECT_EQ(jobBackupDirPath(config, 9, utc), s("bak/x/2025-03-05_140709"));
    EXPECT_EQ(jobBackupDirPath(config, 8, utc), std::nullopt) << "bisync keeps no versions";
    // The flag must be a JSON boolean; the text "true" does not switch backups on.
    EXPECT_EQ(jobBackupDirPath(Json::parse(R"({"backupEnabled": "true", "backupDirPath": "b"})"), 7, utc), std::nullopt);
    EXPECT_EQ(jobBackupDirPath(Json::parse(R"({"backupEnabled": true, "backupDirPath": "  "})"), 7, utc), std::nullopt);
    EXPECT_EQ(jobBackupDirPath(Json::parse(R"({"backupEnabled": true})"), 7, utc), std::nullopt);

    // Three of these six are run folders. "notes", the five-digit time and the trailing x don't
    // match the pattern, so they neither count towards the number kept nor get deleted.
    const QStringList names { s("2025-01-01_000000"), s("2025-01-03_000000"), s("notes"), s("2025-01-02_000000"),
                              s("2025-01-04_00000"), s("2025-01-05_000000x") };
    EXPECT_EQ(selectFoldersToDelete(names, 2), QStringList { s("2025-01-01_000000") });
    EXPECT_EQ(selectFoldersToDelete(names, 1), (QStringList { s("2025-01-01_000000"), s("2025-01-02_000000") }));
    EXPECT_TRUE(selectFoldersToDelete(names, 3).isEmpty());
    // Zero or less turns pruning off instead of deleting every run.
    EXPECT_TRUE(selectFoldersToDelete(names, 0).isEmpty());
    EXPECT_TRUE(selectFoldersToDelete(names, -1).isEmpty());
}

TEST(BackupVersions, RunFolderNamesNeverRepeatOrGoBackwardsWhenTheClocksGoBack)
{
    // 2 November 2025, New York: 01:00-02:00 local time happens twice.
    const QTimeZone newYork("America/New_York");
    ASSERT_TRUE(newYork.isValid());
    // 05:40 UTC is 01:40 in summer time; 06:10 UTC, half an hour later, is 01:10 in winter time.
    const QDateTime firstPass = QDateTime(QDate(2025, 11, 2), QTime(5, 40), QTimeZone::utc()).toTimeZone(newYork);
    const QDateTime secondPass = QDateTime(QDate(2025, 11, 2), QTime(6, 10), QTimeZone::utc()).toTimeZone(newYork);
    ASSERT_EQ(firstPass.time(), QTime(1, 40));
    ASSERT_EQ(secondPass.time(), QTime(1, 10)) << "the later run reads an earlier local time";
    QStringList names;
    for (int minutes = 0; minutes <= 180; minutes += 10)
        names.append(backupRunFolderName(firstPass.addSecs(minutes * 60)));
    for (const QString& name : names)
        EXPECT_TRUE(isTimestampBackupFolder(name)) << name.toStdString();
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, names) << "text order is time order";
    // Sorting accepts equal neighbours, so repeats need this separate check.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    EXPECT_LT(backupRunFolderName(firstPass), backupRunFolderName(secondPass));
    // The newer folder is passed first, so the choice must come from the names, not the list
    // order.
    EXPECT_EQ(selectFoldersToDelete({ backupRunFolderName(secondPass), backupRunFolderName(firstPass) }, 1),
              QStringList { backupRunFolderName(firstPass) });
}

class RetentionDaemonTest : public ApiDaemonTest {};

TEST_F(RetentionDaemonTest, RetentionKeepsTheNewestRunFoldersAndEverythingElse)
{
    const QString backup = daemon.localRoot() + s("/bak");
    const QStringList runs { s("2025-01-03_000000"), s("2025-01-01_000000"), s("2025-01-04_120000"),
                             s("2025-01-02_000000") };
    for (const QString& run : runs) {
        // A nested file makes the purge remove a whole tree, not just an empty folder.
        QDir().mkpath(backup + QLatin1Char('/') + run + s("/deep"));
        QFile file(backup + QLatin1Char('/') + run + s("/deep/f.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QDir().mkpath(backup + s("/notes"));

    awaitTask(cleanupOldBackups(s("local"), s("bak/"), 2));
    QStringList left = QDir(backup).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList { s("2025-01-03_000000"), s("2025-01-04_120000"), s("notes") }));
    EXPECT_FALSE(appLogMessages().filter(s("Retention: purging old backup folder \"2025-01-01_000000\"")).isEmpty());

    awaitTask(cleanupOldBackups(s("local"), s("bak"), 0));
    EXPECT_EQ(QDir(backup).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3) << "keep 0 removes nothing";

    // A folder that cannot be listed ends the pruning quietly.
    awaitTask(cleanupOldBackups(s("local"), s("missing"), 1));
    awaitTask(cleanupOldBackups(s("nosuchremote"), s("bak"), 1));
    // One message for each of the two failed calls, and neither threw.
    EXPECT_EQ(appLogMessages().filter(s("cleanupOldBackups failed: ")).size(), 2);
    EXPECT_EQ(QDir(backup).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
}

} // namespace
} // namespace cirrodesk::test
