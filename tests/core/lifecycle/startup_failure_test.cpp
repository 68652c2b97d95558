// The start-up failure log: entry layout, the size rule and the once-per-
// process recording, on real files.
#include "lifecycle/startup_failure.h"

#include "support/await_task.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Splitting text that ends in a line break leaves one empty last element, which is checked and
// dropped: "a\nb\n" gives two lines. The size of the result is then the true number of lines.
QStringList linesOf(const QString& entry)
{
    QStringList lines = entry.split(u'\n');
    EXPECT_TRUE(lines.last().isEmpty()) << "every line ends with a line break";
    lines.removeLast();
    return lines;
}

// A file that cannot be opened reads as a null string. Checks that some text is present then fail,
// but checks that it is absent would pass, so pair the two.
QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

TEST(StartupErrorEntry, WritesHeaderMessageErrorAndAtMostTwentyStackLines)
{
    QStringList stack;
    // Builds 35 frames and 7 blank lines, 42 in all. Each frame carries trailing spaces, which
    // must be gone from the entry.
    for (int i = 1; i <= 35; ++i) {
        stack.append(QStringLiteral("#%1 frame%1   ").arg(i));
        if (i % 5 == 0)
            stack.append(QStringLiteral("   ")); // blank lines neither count nor appear
    }
    const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    const QStringList lines = linesOf(formatStartupErrorEntry(QStringLiteral("boom"), stack.join(u'\n'), time,
                                                              QStringLiteral("1.2.3"), startupFailureMessage()));
    // Header, message and error, then 20 frames and the closing count. Frame n stands at index n +
    // 2, so frame 20 is at 22, and 35 - 20 leaves the 15 reported at 23.
    ASSERT_EQ(lines.size(), 3 + 20 + 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("--- 2026-03-04T05:06:07.089 Cirrodesk 1.2.3 (")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(") ---")));
    EXPECT_EQ(lines[1], QStringLiteral("Startup failed before the window was shown."));
    EXPECT_EQ(lines[2], QStringLiteral("Error: boom"));
    EXPECT_EQ(lines[3], QStringLiteral("  #1 frame1"));
    EXPECT_EQ(lines[22], QStringLiteral("  #20 frame20"));
    EXPECT_EQ(lines[23], QStringLiteral("  ... 15 more line(s)"));
}

TEST(StartupErrorEntry, OptionalPartsAndAMissingVersion)
{
    // Without a stack the entry has three lines, and without an error as well just two; no empty
    // line takes the place of a missing part. A missing version is written as the word "null".
    const QDateTime time = QDateTime::currentDateTime();
    const QStringList withError = linesOf(formatStartupErrorEntry(QStringLiteral("e"), std::nullopt, time,
                                                                  QStringLiteral("1.0"), QStringLiteral("m")));
    EXPECT_EQ(withError.size(), 3);
    const QStringList bare = linesOf(formatStartupErrorEntry(std::nullopt, std::nullopt, time, std::nullopt,
                                                             QStringLiteral("m")));
    ASSERT_EQ(bare.size(), 2);
    EXPECT_TRUE(bare[0].contains(QStringLiteral(" Cirrodesk null ("))) << bare[0].toStdString();
}

TEST(StartupLogTail, KeepsWholeLinesWithinTheLimit)
{
    const QString line = QString(99, u'x') + u'\n'; // 100 characters
    const QString small = line.repeated(10);
    EXPECT_EQ(keepLogTail(small), small);

    // Six characters plus 700 lines of 100 exceed the limit. The 65,500 characters kept are 655
    // whole lines; one more line would pass the limit, and "first" goes because the oldest text is
    // cut.
    const QString text = QStringLiteral("first\n") + line.repeated(700); // 70,006 characters
    const QString kept = keepLogTail(text);
    EXPECT_LE(kept.size(), kStartupLogLimit);
    EXPECT_EQ(kept.size(), 655 * 100); // the partly cut line is dropped
    EXPECT_TRUE(kept.startsWith(u'x'));
    EXPECT_TRUE(text.endsWith(kept));
}

TEST(StartupLogTail, ALineLongerThanTheLimitKeepsItsLastPart)
{
    // This line alone has 7 + 70,000 + 4 = 70,011 characters. Keeping whole lines only would lose
    // the error entirely: nothing would remain of the first text and just the short frame line of
    // the second. So the cut falls inside the line here, and the result fills the limit exactly.
    const QString error = QStringLiteral("Error: ") + QString(70000, u'e') + QStringLiteral("END\n");
    for (const QString& text : { QStringLiteral("--- header ---\nmsg\n") + error,
                                 QStringLiteral("--- header ---\nmsg\n") + error + QStringLiteral("  frame\n") }) {
        const QString kept = keepLogTail(text);
        EXPECT_EQ(kept.size(), kStartupLogLimit);
        EXPECT_TRUE(kept.contains(QStringLiteral("END\n")));
        EXPECT_TRUE(text.endsWith(kept));
    }
}

class StartupFailureFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartupFailureState::resetForTests();
        folder = env.root() + QStringLiteral("/support/nested");
        // The lambda captures a copy of the path and not this, so the static hook does not depend
        // on the fixture's lifetime.
        const QString f = folder;
        StartupFailureState::supportFolder = [f] { return f; };
    }
    void TearDown() override { StartupFailureState::resetForTests(); }

    TempEnvironment env;
    QString folder;
};

TEST_F(StartupFailureFileTest, RecordsTheFirstFailureOnlyAndNothingOnceTheViewStarted)
{
    const QString path = QDir(folder).filePath(QStringLiteral("startup_error.log"));
    // Nothing has created the nested folder yet, so a successful record also means that the
    // missing folders were made.
    EXPECT_TRUE(awaitTask(handleStartupFailure(QStringLiteral("first"), std::nullopt, QStringLiteral("2.0"))));
    EXPECT_FALSE(awaitTask(handleStartupFailure(QStringLiteral("second"), std::nullopt, QStringLiteral("2.0"))));
    const QString text = readFile(path);
    EXPECT_TRUE(text.contains(QStringLiteral("Error: first\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("second")));

    // A new process (flags reset) appends; after the view started, nothing.
    StartupFailureState::failureRecorded = false;
    // failureRecorded was cleared just before, so this flag alone is what makes the next call
    // return false.
    StartupFailureState::appViewStarted = true;
    EXPECT_FALSE(awaitTask(handleStartupFailure(QStringLiteral("late"), std::nullopt, QStringLiteral("2.0"))));
    StartupFailureState::appViewStarted = false;
    // The flag is not cleared again before this call, so its success also shows that the refused
    // "late" failure did not count as recorded.
    EXPECT_TRUE(awaitTask(handleStartupFailure(QStringLiteral("next run"), std::nullopt, QStringLiteral("2.0"))));
    const QString both = readFile(path);
    EXPECT_TRUE(both.startsWith(text));
    EXPECT_TRUE(both.contains(QStringLiteral("Error: next run\n")));
    EXPECT_FALSE(both.contains(QStringLiteral("late")));
}

TEST_F(StartupFailureFileTest, AFullLogLosesItsOldestLinesAndAFolderThatCannotBeMadeFallsBack)
{
    const QString path = QDir(folder).filePath(QStringLiteral("startup_error.log"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("old line\n").repeated(8000)); // 72,000 characters
    // Closing writes out what QFile still buffers, so the recorder finds the full 72,000
    // characters.
    file.close();
    // recordStartupError is called directly, without the once-per-process flags that
    // handleStartupFailure obeys, and returns the path it wrote to. It takes the version first,
    // unlike formatStartupErrorEntry.
    ASSERT_EQ(awaitTask(recordStartupError(QStringLiteral("1.0"), QStringLiteral("msg"), QStringLiteral("e"))), path);
    const QString text = readFile(path);
    // The limit covers the old text and the new entry together. The text must still begin with a
    // complete old line and end with the new entry.
    EXPECT_LE(text.size(), kStartupLogLimit);
    EXPECT_TRUE(text.startsWith(QStringLiteral("old line\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("msg\nError: e\n")));

    // A plain file where the folder should be: the entry goes to the log of
    // the same name in the temporary folder, and when that cannot be written
    // either, to the standard error only. Nothing throws.
    const QString blocked = env.root() + QStringLiteral("/blocked");
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The folder would lie beneath a plain file, so it cannot be created.
    StartupFailureState::supportFolder = [blocked] { return blocked + QStringLiteral("/inner"); };
    const QString fallback = QDir(env.tempDir()).filePath(QStringLiteral("startup_error.log"));
    EXPECT_EQ(awaitTask(recordStartupError(QStringLiteral("1.0"), QStringLiteral("fallback msg"))), fallback);
    EXPECT_TRUE(readFile(fallback).endsWith(QStringLiteral("fallback msg\n")));

    // With the temporary folder pointing at the plain file too, neither location can be written
    // and the result is std::nullopt instead of a path.
    qputenv("TMPDIR", blocked.toLocal8Bit());
    // The guard restores the variable even if the test leaves early, and does so while the
    // fixture's env still exists.
    const auto restoreTemp = qScopeGuard([this] { qputenv("TMPDIR", env.tempDir().toLocal8Bit()); });
    EXPECT_EQ(awaitTask(recordStartupError(QStringLiteral("1.0"), QStringLiteral("msg"))), std::nullopt);
}

} // namespace
