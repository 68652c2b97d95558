/*
 * Exercises the application log file from the text of a single line up to the end of a process. A
 * record travels from a logger through an observer into the pending lines, and a flush appends
 * those to the file that configure() opened, starting with a header line. Most tests give the
 * writer a one hour timer, flush by hand and read the file back, so their line counts include the
 * header. The timing tests let the timer do the flush, and the last test starts this executable
 * again as a child to see what its exit writes.
 */
#include "base/app_log_file.h"

#include "base/global.h"
#include "base/app_logger.h"
#include "base/dprint.h"

#include "support/child_process.h"
#include "support/temp_environment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

// Builds a time from local wall clock values, since formatLine() writes local time; the expected
// texts then hold in any time zone. Milliseconds since the epoch are scaled to microseconds before
// the extra ones are added, so 999 ms with 5 extra is written as .999005.
LogTime localTime(int year, int month, int day, int hour, int minute, int second, int millis, int extraMicros)
{
    const QDateTime time(QDate(year, month, day), QTime(hour, minute, second, millis), Qt::LocalTime);
    return LogTime(std::chrono::microseconds(time.toMSecsSinceEpoch() * 1000 + extraMicros));
}

// Returns no lines for a file that can't be opened, which lets tests poll a path. The final
// newline leaves one empty piece after the split, and only that piece is removed: "a\nb\n" gives
// two lines and an empty file gives none, while a blank line before the end still counts.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Numbers the lines from 1, so the number in a line is also its position in the file. Existing
// content is truncated in place, which keeps the inode. A failed ASSERT leaves only this helper,
// not the calling test.
void writeLines(const QString& path, int count, const QString& prefix)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray data;
    for (int i = 1; i <= count; ++i)
        data += (prefix + QString::number(i) + u'\n').toUtf8();
    file.write(data);
}

// Checks just the fixed ends of the header, because the text between the parentheses varies.
bool isHeader(const QString& line)
{
    return line.startsWith(QStringLiteral("--- application log file opened (")) && line.endsWith(QStringLiteral(") ---"));
}

// ---- line format ----------------------------------------------------------

struct MessageCase {
    const char* name;
    QString message;
    QString written;
};

class LogLineMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(LogLineMessage, OneRecordIsOneLine)
{
    const LogTime time = localTime(2025, 3, 7, 9, 5, 3, 42, 0);
    EXPECT_EQ(AppLogFile::formatLine(QStringLiteral("info"), GetParam().message, time),
              QStringLiteral("2025-03-07T09:05:03.042 [info] ") + GetParam().written);
}

// Each line break becomes one " | ", and CR LF counts as a single break. So "x\n\r\ny" holds two
// breaks, LF and then CR LF, and yields two bars with nothing between them. The placeholder is for
// a message of length zero only: a lone line feed still gives a bar. Of 10005 characters the first
// 10000 stay and the remaining 5 are reported as a number.
INSTANTIATE_TEST_SUITE_P(
    Messages, LogLineMessage,
    ::testing::Values(
        MessageCase { "Plain", QStringLiteral("rclone started"), QStringLiteral("rclone started") },
        MessageCase { "CrLfThenLf", QStringLiteral("one\r\ntwo\nthree"), QStringLiteral("one | two | three") },
        MessageCase { "Empty", QString(), QStringLiteral("(no message)") },
        MessageCase { "OnlyLineFeed", QStringLiteral("\n"), QStringLiteral(" | ") },
        MessageCase { "LoneCarriageReturn", QStringLiteral("a\rb"), QStringLiteral("a | b") },
        MessageCase { "TabStays", QStringLiteral("a\tb"), QStringLiteral("a\tb") },
        MessageCase { "VerticalTabAndFormFeed", QStringLiteral("a\vb\fc"), QStringLiteral("a | b | c") },
        MessageCase { "UnicodeLineBreaks", QStringLiteral(u"a\u0085b\u2028c\u2029d"), QStringLiteral("a | b | c | d") },
        MessageCase { "LongMessageIsCut", QString(10005, u'x'),
                      QString(10000, u'x') + QStringLiteral(" ... [5 more characters cut]") },
        MessageCase { "LfBeforeCrLf", QStringLiteral("x\n\r\ny"), QStringLiteral("x |  | y") },
        MessageCase { "NonAscii", QStringLiteral(u"\uD55C\uAE00 \U0001F600"), QStringLiteral(u"\uD55C\uAE00 \U0001F600") }),
    [](const auto& info) { return std::string(info.param.name); });

struct TimeCase {
    const char* name;
    LogTime time;
    const char* text;
};

class LogLineTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(LogLineTime, IsLocalIsoWithMillisOrMicros)
{
    EXPECT_EQ(AppLogFile::formatLine(QStringLiteral("verbose"), QStringLiteral("m"), GetParam().time),
              QLatin1String(GetParam().text) + QStringLiteral(" [verbose] m"));
}

// The fraction has three digits when the time falls on a whole millisecond and six otherwise,
// padded with zeros: 0 ms and 120 extra microseconds give .000120.
INSTANTIATE_TEST_SUITE_P(
    Times, LogLineTime,
    ::testing::Values(TimeCase { "WholeMillis", localTime(2025, 3, 7, 9, 5, 3, 42, 0), "2025-03-07T09:05:03.042" },
                      TimeCase { "Micros", localTime(2025, 12, 31, 23, 59, 59, 999, 5), "2025-12-31T23:59:59.999005" },
                      TimeCase { "ZeroMillisWithMicros", localTime(2024, 1, 2, 0, 0, 0, 0, 120), "2024-01-02T00:00:00.000120" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogFilePath, SecondaryWindowsWriteTheirOwnFileBesideTheMainOne)
{
    // Window 0 is the main one and gets no suffix; other numbers are appended as _w1, _w3. A
    // trailing slash on the folder must not be doubled.
    EXPECT_EQ(AppLogFile::resolvePath(QStringLiteral("/logs"), 0), QStringLiteral("/logs/cirrodesk_app.log"));
    EXPECT_EQ(AppLogFile::resolvePath(QStringLiteral("/logs/"), 1), QStringLiteral("/logs/cirrodesk_app_w1.log"));
    EXPECT_EQ(AppLogFile::resolvePath(QStringLiteral("/logs"), 3), QStringLiteral("/logs/cirrodesk_app_w3.log"));
}

// ---- the file -------------------------------------------------------------

class AppLogFileTest : public ::testing::Test {
protected:
    // The shared state is reset before and after each test, so neither leftovers of an earlier
    // test nor those of this one carry over.
    void SetUp() override
    {
        Global::resetForTests();
        AppLogFile::resetInstance();
    }
    void TearDown() override
    {
        AppLogFile::resetInstance();
        Global::resetForTests();
    }

    // A file whose timer never fires during a test: flushes are explicit.
    AppLogFile file { 1h };
    // Declared after file and so destroyed before it, which matters because observers added to
    // this logger hold a plain pointer to file.
    AppLogger logger;
    test::TempEnvironment environment;
    // Initialised from environment, so it must stay below it. The two directory levels are not
    // created here; configure() has to make them.
    QString folder = environment.root() + QStringLiteral("/logs/deeper");
};

TEST_F(AppLogFileTest, ObserverMirrorsRecordsAfterTheHeaderOnlyWhileSaving)
{
    logger.addObserver(std::make_shared<AppLogFileObserver>(&file));
    logger.log(AppLogLevel::info, QStringLiteral("before saving"));
    // A record logged before the first configure() is held, but not in pendingLines(), which stays
    // empty until there is a file to write to.
    EXPECT_TRUE(file.pendingLines().isEmpty());

    QCoro::waitFor(file.configure(true, folder, 0));
    const QString path = folder + QStringLiteral("/cirrodesk_app.log");
    ASSERT_EQ(file.filePath(), path);
    EXPECT_TRUE(QFileInfo::exists(path));

    logger.log(AppLogLevel::warning, QStringLiteral("first\nsecond"));
    logger.log(AppLogLevel::verbose, QString());
    QCoro::waitFor(file.flush());

    // What was logged before the first file opened comes right after its header.
    const QStringList lines = fileLines(path);
    // The four lines are the header, the early record and the two logged since; the message with a
    // line feed takes one line.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(isHeader(lines[0])) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" [info] before saving")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" [warning] first | second")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" [verbose] (no message)")));
    EXPECT_EQ(file.lineCount(), 4);
    EXPECT_TRUE(file.pendingLines().isEmpty());

    // The same flag and folder again changes nothing: no second header.
    QCoro::waitFor(file.configure(true, folder, 0));
    QCoro::waitFor(file.flush());
    EXPECT_EQ(fileLines(path).size(), 4);

    // Off: nothing is buffered; on again: only what follows the new header.
    QCoro::waitFor(file.configure(false, folder, 0));
    EXPECT_FALSE(file.filePath());
    EXPECT_EQ(file.lineCount(), 0);
    logger.log(AppLogLevel::error, QStringLiteral("while off"));
    EXPECT_TRUE(file.pendingLines().isEmpty());
    QCoro::waitFor(file.configure(true, folder, 0));
    // Opening counts the lines already in the file. The new header is still pending and joins the
    // count only when it is flushed.
    EXPECT_EQ(file.lineCount(), 4);
    logger.log(AppLogLevel::error, QStringLiteral("back on"));
    QCoro::waitFor(file.flush());
    const QStringList after = fileLines(path);
    // Four lines from the first session, then the second header and one record. The early record
    // must not be replayed on reopening, hence the count of one below.
    ASSERT_EQ(after.size(), 6);
    EXPECT_TRUE(isHeader(after[4]));
    EXPECT_TRUE(after[5].endsWith(QStringLiteral(" [error] back on")));
    EXPECT_EQ(after.join(u'\n').count(QStringLiteral("before saving")), 1);
    EXPECT_FALSE(after.join(u'\n').contains(QStringLiteral("while off")));
}

TEST_F(AppLogFileTest, SwitchingFolderFlushesTheOldFileFirst)
{
    const QString other = environment.root() + QStringLiteral("/other");
    QCoro::waitFor(file.configure(true, folder, 2));
    file.appendLine(QStringLiteral("old one"));
    // Nothing flushes the first file by hand and its timer is an hour away, so "old one" can reach
    // the disk only through this switch.
    QCoro::waitFor(file.configure(true, other, 2));
    file.appendLine(QStringLiteral("new one"));
    QCoro::waitFor(file.flush());

    const QStringList oldLines = fileLines(folder + QStringLiteral("/cirrodesk_app_w2.log"));
    const QStringList newLines = fileLines(other + QStringLiteral("/cirrodesk_app_w2.log"));
    ASSERT_EQ(oldLines.size(), 2);
    EXPECT_EQ(oldLines[1], QStringLiteral("old one"));
    ASSERT_EQ(newLines.size(), 2);
    EXPECT_TRUE(isHeader(newLines[0]));
    EXPECT_EQ(newLines[1], QStringLiteral("new one"));
}

TEST_F(AppLogFileTest, TheLastConfigureWinsOverOneStillOpeningItsFile)
{
    // A QCoro task starts running at the call, so this one is already under way when the next
    // configure() arrives.
    auto opening = file.configure(true, folder, 0);
    QCoro::waitFor(file.configure(false, folder, 0));
    // Lets the overtaken call run to its end, so that the checks below would catch it putting its
    // own state back late.
    QCoro::waitFor(opening);
    EXPECT_FALSE(file.saveAppLogToFile());
    EXPECT_FALSE(file.filePath());
    EXPECT_TRUE(file.pendingLines().isEmpty());

    const QString other = environment.root() + QStringLiteral("/other");
    auto first = file.configure(true, folder, 0);
    QCoro::waitFor(file.configure(true, other, 0));
    QCoro::waitFor(first);
    EXPECT_EQ(file.filePath(), AppLogFile::resolvePath(other, 0));
    // The single pending line is the header for the second folder; the overtaken call must not
    // have queued one of its own.
    EXPECT_EQ(file.pendingLines().size(), 1);
}

TEST_F(AppLogFileTest, AFolderThatCannotBeMadeSwitchesSavingOff)
{
    // A plain file where a directory is needed makes creating the folder fail whatever rights the
    // test runs with, which permission bits would not do for root.
    const QString blocker = environment.root() + QStringLiteral("/plain-file");
    QFile(blocker).open(QIODevice::WriteOnly);
    QCoro::waitFor(file.configure(true, blocker + QStringLiteral("/logs"), 0));
    // The failure turns the setting itself off, so later lines are dropped instead of piling up
    // with no file to go to.
    EXPECT_FALSE(file.saveAppLogToFile());
    EXPECT_FALSE(file.filePath());
    EXPECT_EQ(file.lineCount(), 0);
    file.appendLine(QStringLiteral("dropped"));
    EXPECT_TRUE(file.pendingLines().isEmpty());
}

TEST_F(AppLogFileTest, MainAndSecondaryWindowFilesLiveSideBySide)
{
    AppLogFile secondary { 1h };
    QCoro::waitFor(file.configure(true, folder, 0));
    QCoro::waitFor(secondary.configure(true, folder, 3));
    file.appendLine(QStringLiteral("main"));
    secondary.appendLine(QStringLiteral("third window"));
    QCoro::waitFor(file.flush());
    QCoro::waitFor(secondary.flush());
    // Index 1 is the line after the header. value() gives an empty string when the line is
    // missing, so the test fails with a message and not on an index out of range.
    EXPECT_EQ(fileLines(folder + QStringLiteral("/cirrodesk_app.log")).value(1), QStringLiteral("main"));
    EXPECT_EQ(fileLines(folder + QStringLiteral("/cirrodesk_app_w3.log")).value(1), QStringLiteral("third window"));
}

// ---- trimming -------------------------------------------------------------

struct TrimCase {
    const char* name;
    int linesBefore;  // already in the file when it is opened
    int linesFlushed; // header included
    int linesAfter;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from AppLogFileTest.
class AppLogFileTrim : public AppLogFileTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(AppLogFileTrim, CutsToTheLast5000OnlyAbove5500)
{
    const TrimCase& param = GetParam();
    const QString path = AppLogFile::resolvePath(folder, 0);
    // The folder is made here because the old lines must be in place before configure() opens and
    // counts the file.
    QDir().mkpath(folder);
    writeLines(path, param.linesBefore, QStringLiteral("old "));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    QCoro::waitFor(file.configure(true, folder, 0));
    EXPECT_EQ(file.lineCount(), param.linesBefore);
    // Starts at 1 because the header queued by configure() is one of the flushed lines: with
    // linesFlushed 10 it appends "new 1" to "new 9".
    for (int i = 1; i < param.linesFlushed; ++i)
        file.appendLine(QStringLiteral("new %1").arg(i));
    QCoro::waitFor(file.flush());

    const QStringList lines = fileLines(path);
    EXPECT_EQ(int(lines.size()), param.linesAfter);
    EXPECT_EQ(file.lineCount(), param.linesAfter);
    EXPECT_EQ(lines.last(), QStringLiteral("new %1").arg(param.linesFlushed - 1));

    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    if (param.linesAfter == AppLogFile::kKeepLines) {
        // The kept lines are the newest, in order, and the trimmed file took
        // the old one's place by rename: a new inode with the same permissions.
        const int total = param.linesBefore + param.linesFlushed;
        // Positions count from 1 over old lines, header and new lines. With 5491 old and 10
        // flushed the total is 5501, so the first kept is 502, "old 502". With 100 old and 6000
        // flushed it is 6100 and 1101; the header is at 101, so that line is "new 1000".
        const int firstKept = total - AppLogFile::kKeepLines + 1;
        const QString firstExpected = firstKept <= param.linesBefore
            ? QStringLiteral("old %1").arg(firstKept)
            : QStringLiteral("new %1").arg(firstKept - param.linesBefore - 1);
        EXPECT_EQ(lines.first(), firstExpected);
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 0777, before.st_mode & 0777);
    } else {
        // Without a cut the flush appends to the same file, so the inode must not change.
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
}

// The limit itself is allowed: 5490 + 10 = 5500 stays, while 5491 + 10 = 5501 is cut to 5000. The
// last case passes the limit by a wide margin within a single flush.
INSTANTIATE_TEST_SUITE_P(Sizes, AppLogFileTrim,
                         ::testing::Values(TrimCase { "Exactly5500IsLeftAlone", 5490, 10, 5500 },
                                           TrimCase { "At5501IsCut", 5491, 10, 5000 },
                                           TrimCase { "LargeBatchIsCut", 100, 6000, 5000 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppLogFileTest, CountAboveLimitButFileShorterOnlyCorrectsTheCount)
{
    // Another program shortened the file behind our back: the count is
    // corrected from the file, nothing is cut.
    QCoro::waitFor(file.configure(true, folder, 0));
    const QString path = *file.filePath();
    // With the header this makes 5601 lines, above the limit, so the flush cuts the file and
    // leaves a known count of 5000.
    for (int i = 0; i < 5600; ++i)
        file.appendLine(QStringLiteral("line"));
    QCoro::waitFor(file.flush());
    EXPECT_EQ(file.lineCount(), 5000);
    writeLines(path, 10, QStringLiteral("short "));
    // The remembered count is still 5000, and 501 more bring it to 5501, the smallest value that
    // starts a trim; with 500 the wrong count would stand. The file then really holds 10 + 501 =
    // 511 lines.
    for (int i = 0; i < 501; ++i)
        file.appendLine(QStringLiteral("more"));
    QCoro::waitFor(file.flush());
    EXPECT_EQ(file.lineCount(), 511);
    EXPECT_EQ(fileLines(path).size(), 511);
}

// ---- timing ---------------------------------------------------------------

void waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    // Turns the event loop rather than sleeping, because the flush timer can fire only from there.
    // Reaching the limit is not reported, so callers have to check the result themselves.
    while (!condition() && timer.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST_F(AppLogFileTest, PeriodicFlushUsesTheInjectedInterval)
{
    AppLogFile quick { 50ms };
    QCoro::waitFor(quick.configure(true, folder, 0));
    quick.appendLine(QStringLiteral("soon"));
    const QString path = *quick.filePath();
    // Two lines are the header and "soon". No flush is called, so they can come only from the
    // timer; the long limit is there for slow machines.
    waitUntil([&] { return fileLines(path).size() == 2; }, 5s);
    EXPECT_EQ(fileLines(path).value(1), QStringLiteral("soon"));
}

TEST_F(AppLogFileTest, RealFlushRunsEveryTwoSeconds)
{
    // A file with the interval the application uses, behind a logger of this
    // test alone: nothing another test or thread logs meanwhile reaches it.
    AppLogFile timed;
    logger.addObserver(std::make_shared<AppLogFileObserver>(&timed));
    // Before the configuration, which starts the flush timer.
    QElapsedTimer elapsed;
    // Started ahead of the timer, so the measured time can't come out shorter than the wait for
    // the flush.
    elapsed.start();
    QCoro::waitFor(timed.configure(true, folder, 0));
    const QString path = *timed.filePath();
    logger.log(AppLogLevel::info, QStringLiteral("timed"));
    EXPECT_EQ(fileLines(path).size(), 0); // logging never writes on the caller's path
    waitUntil([&] { return fileLines(path).size() == 2; }, 6s);
    // The lower bound rules out a flush triggered by the record itself and leaves some slack below
    // two seconds. The upper bound is under the 6 s wait limit, so a wait that ran out fails here
    // too.
    EXPECT_GE(elapsed.elapsed(), 1500);
    EXPECT_LE(elapsed.elapsed(), 5000);
    EXPECT_TRUE(fileLines(path).value(1).endsWith(QStringLiteral(" [info] timed")));
}

// A first decision not to save drops what waited for it; nothing of it shows
// up when saving is switched on later.
TEST_F(AppLogFileTest, EarlyRecordsAreDroppedWhenTheFirstDecisionIsNotToSave)
{
    logger.addObserver(std::make_shared<AppLogFileObserver>(&file));
    logger.log(AppLogLevel::warning, QStringLiteral("early warning"));
    QCoro::waitFor(file.configure(false, folder, 0));
    // Contrast with the observer test, where the first configure() turned saving on and the early
    // record was written after the header.
    QCoro::waitFor(file.configure(true, folder, 0));
    QCoro::waitFor(file.flush());
    const QStringList lines = fileLines(folder + QStringLiteral("/cirrodesk_app.log"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(isHeader(lines[0]));
}

// Runs in the child process in place of the tests, with the log folder as its first argument. It
// uses the shared logger and the shared file instance, since the write at process end is what is
// being tested.
int logThenEndMain(const QStringList& arguments)
{
    // Has to stay above the first use of AppLogFile::instance(), to cover a record that is older
    // than the file object.
    appLogWarning(QStringLiteral("before the log file"));
    AppLogFile& file = AppLogFile::instance();
    QCoro::waitFor(file.configure(true, arguments.value(0), 0));
    appLogInfo(QStringLiteral("quit: exiting"));
    return 0; // no flush, no turn of the event loop: the end of the process writes it
}

// A namespace-scope object, so the entry is registered during static initialisation. The name must
// match the value the test below puts in the environment variable.
const test::ChildMainRegistration logThenEndRegistration("log_then_end", &logThenEndMain);

// The last record before the process ends reaches the file, and so does one
// logged before the file was made at all.
TEST(AppLogFileProcessTest, TheProcessEndWritesWhatIsStillPending)
{
    test::TempEnvironment environment;
    const QString folder = environment.root() + QStringLiteral("/logs");
    QProcess child;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // Added to a copy of the current environment, so the child keeps settings such as library
    // paths.
    variables.insert(QString::fromLatin1(test::kChildMainVariable), QStringLiteral("log_then_end"));
    child.setProcessEnvironment(variables);
    // Starts this same test executable; the variable set above selects logThenEndMain, and the
    // folder becomes its argument.
    child.start(QCoreApplication::applicationFilePath(), { folder });
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0);
    const QStringList lines = fileLines(folder + QStringLiteral("/cirrodesk_app.log"));
    // Header, early warning and quit record. The child never flushes by itself, so a missing last
    // line means the write at process end did not happen.
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(isHeader(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" [warning] before the log file")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" [info] quit: exiting"))) << lines.join(u'\n').toStdString();
}

} // namespace
