/*
 * Checks how a word that rclone refuses is recognized from its error output, and how repeated
 * tries narrow a word list down to what rclone accepts. A probe runs an rclone executable with
 * some words and yields its error text or nothing; the matcher turns that text into a word index
 * plus a mark for a value that belongs to it; the daemon probe drops such words and tries again.
 * The table works on fixed error texts, while later tests start the real executable, so both the
 * parsing and rclone's actual wording are covered.
 */
#include "daemon/global_flags_retry.h"

#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

struct RejectCase {
    const char* name;
    QString error;
    QStringList words;
    // No value means that the error could not be tied to any of the words.
    std::optional<RejectedGlobalFlagWord> rejected;
};

class RejectedWordTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectedWordTest, FindsTheWordRcloneNamed)
{
    EXPECT_EQ(rejectedGlobalFlagWord(GetParam().error, GetParam().words), GetParam().rejected);
}

// The index is zero-based; withValue says that the word after it belongs to the flag and has to go
// too.
std::optional<RejectedGlobalFlagWord> at(int index, bool withValue = false)
{
    return RejectedGlobalFlagWord { index, withValue };
}

// For a group of short flags rclone names only the unread rest, so -o-check-certificate is found
// as the end of -no-check-certificate, but never inside a word with two dashes. After an unknown
// flag the next word counts as its value unless it starts with a dash; for an invalid argument the
// error quotes the value, so -1x is taken as well. A missing argument points to the last
// --bwlimit, index 2. The line must begin with "Error:", leading spaces aside.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedWordTest,
    ::testing::Values(
        RejectCase { "unknownWithValue", "Error: unknown flag: --foo\nUsage:", { "--a", "--foo", "bar" }, at(1, true) },
        RejectCase { "unknownNextIsFlag", "Error: unknown flag: --foo", { "--foo", "--b" }, at(0) },
        RejectCase { "unknownLast", "Error: unknown flag: --foo", { "--a", "--foo" }, at(1) },
        RejectCase { "unknownWithEquals", "Error: unknown flag: --foo", { "--foo=1", "bar" }, at(0) },
        RejectCase { "unknownNotAPrefix", "Error: unknown flag: --foo", { "--foobar" }, std::nullopt },
        RejectCase { "shorthandWord", "  Error: unknown shorthand flag: 'o' in -o-check-certificate ",
                     { "-o-check-certificate", "x" }, at(0, true) },
        RejectCase { "shorthandRestOfAGroup", "Error: unknown shorthand flag: 'o' in -o-check-certificate",
                     { "--checksum", "-no-check-certificate", "--x" }, at(1) },
        RejectCase { "shorthandLastOfAGroup", "Error: unknown shorthand flag: 'Z' in -Z", { "-v", "-vZ" }, at(1) },
        RejectCase { "shorthandNeverALongFlag", "Error: unknown shorthand flag: 'Z' in -Z", { "--aZ" }, std::nullopt },
        RejectCase { "invalidJoined", "Error: invalid argument \"abc\" for \"--max-age\" flag: parsing time",
                     { "--max-age=abc", "x" }, at(0) },
        RejectCase { "invalidSeparate", "Error: invalid argument \"abc\" for \"--max-age\" flag: parsing time",
                     { "--max-age", "abc" }, at(0, true) },
        RejectCase { "invalidSeparateDashValue", "Error: invalid argument \"-1x\" for \"-m, --max-age\" flag: x",
                     { "--max-age", "-1x" }, at(0, true) },
        RejectCase { "needsArgumentLast", "Error: flag needs an argument: --bwlimit", { "--bwlimit", "--x", "--bwlimit" }, at(2) },
        RejectCase { "needsArgumentShort", "Error: flag needs an argument: 'b' in -b", { "-vb" }, at(0) },
        RejectCase { "badSyntax", "Error: bad flag syntax: ---x", { "--a", "---x" }, at(1) },
        RejectCase { "noErrorLine", "Fatal error: unknown flag: --foo", { "--foo" }, std::nullopt },
        RejectCase { "unknownMessage", "Error: something else", { "--foo" }, std::nullopt },
        RejectCase { "wordNotProbed", "Error: unknown flag: --foo", { "--bar" }, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

// Waits for the probe to finish. An empty result alone does not prove that the words are good,
// since an rclone that cannot be started gives the same.
std::optional<QString> probe(const QStringList& words)
{
    return test::awaitTask(rcloneHelpProbe(test::RcloneDaemonFixture::rcloneExecutable())(words));
}

TEST(RcloneHelpProbeTest, RealRcloneAcceptsGoodFlagsAndNamesTheBadWord)
{
    EXPECT_EQ(probe({ "--no-check-certificate", "--ftp-no-check-certificate" }), std::nullopt);
    EXPECT_EQ(probe({}), std::nullopt);

    struct Case {
        QStringList words;
        RejectedGlobalFlagWord rejected;
    };
    // Repeats main rows of the table with messages from the real rclone, so a change in its
    // wording shows up here.
    const QList<Case> cases {
        { { "--no-check-certificate", "--foo", "bar" }, { 1, true } },
        { { "--foo=1", "--checksum" }, { 0, false } },
        { { "--checksum", "-no-check-certificate" }, { 1, false } },
        { { "--max-age", "abc" }, { 0, true } },
        { { "--max-age=abc" }, { 0, false } },
        { { "--checksum", "--bwlimit" }, { 1, false } },
        { { "---x" }, { 0, false } },
    };
    for (const Case& c : cases) {
        const std::optional<QString> error = probe(c.words);
        // Has to end the test on failure, because the error is dereferenced right below.
        ASSERT_TRUE(error.has_value()) << c.words.join(u' ').toStdString();
        EXPECT_EQ(rejectedGlobalFlagWord(*error, c.words), c.rejected) << c.words.join(u' ').toStdString() << "\n"
                                                                       << error->toStdString();
    }
    EXPECT_TRUE(probe({ "--foo", "bar" })->contains(QStringLiteral("Error: unknown flag: --foo")));
}

TEST(RcloneHelpProbeTest, UnstartableOrHangingRcloneCannotTell)
{
    test::TempEnvironment environment;
    EXPECT_EQ(test::awaitTask(rcloneHelpProbe(environment.root() + QStringLiteral("/missing"))({ "--x" })), std::nullopt);

    // A stand-in that never answers is killed at the limit.
    const QString hanging = environment.root() + QStringLiteral("/rclone");
    QFile script(hanging);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script notes its process ID beside itself, and exec lets sleep take over that same ID,
    // so the noted process is the one that has to be gone later.
    script.write("#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 30\n");
    // Closing writes the script out, and Linux refuses to run a file that is still open for
    // writing.
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    // The limits are static and shared with the other tests in this process, so they are saved
    // here and put back after the probe. The checks in between use EXPECT, which does not leave
    // the test before that.
    const auto savedExit = GlobalFlagHelpProbeLimits::exitTimeout;
    const auto savedStreams = GlobalFlagHelpProbeLimits::streamTimeout;
    GlobalFlagHelpProbeLimits::exitTimeout = 300ms;
    GlobalFlagHelpProbeLimits::streamTimeout = 200ms;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(test::awaitTask(rcloneHelpProbe(hanging)({ "--x" })), std::nullopt);
    // Far above the two shortened limits together (500 ms) and far below the 30 s sleep, so it
    // passes only if the wait was cut short.
    EXPECT_LT(timer.elapsed(), 3000);
    GlobalFlagHelpProbeLimits::exitTimeout = savedExit;
    GlobalFlagHelpProbeLimits::streamTimeout = savedStreams;
    QFile pidFile(environment.root() + QStringLiteral("/pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 pid = pidFile.readAll().trimmed().toLongLong();
    // The process may take a moment to vanish after the kill, so this polls for up to two seconds.
    EXPECT_TRUE(QTest::qWaitFor([pid] { return !test::processAlive(pid); }, 2000));
}

TEST(DaemonGlobalFlagProbeTest, LearnsWhichWordsTheRunningRcloneTakes)
{
    const GlobalFlagHelpProbe real = rcloneHelpProbe(test::RcloneDaemonFixture::rcloneExecutable());
    struct Case {
        QStringList words;
        // Indexes count in the original list, not in the one shortened by dropped words: in the
        // first case 0 and 5 remain out of six.
        QList<int> indexes;
    };
    const QList<Case> cases {
        // The rejected word and its value go; VFS words never count.
        { { "--no-check-certificate", "--foo", "bar", "--vfs-cache-mode", "full", "--checksum" }, { 0, 5 } },
        { { "--checksum", "--s3-directory-markers" }, { 0 } },
        { { "--vfs-cache-mode=full" }, {} },
        { {}, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::awaitTask(probeDaemonGlobalFlagIndexes(c.words, real)), c.indexes) << c.words.join(u' ').toStdString();

    // Still rejected after five words were dropped: nothing is trusted.
    QStringList bad;
    // Each try names one bad word, and the next one starts with a dash, so no value goes with it.
    // After five drops two of the seven are left and still refused, which gives an empty list
    // rather than a partial one.
    for (int i = 0; i < 7; ++i)
        bad.append(QStringLiteral("--bad%1").arg(i));
    EXPECT_EQ(test::awaitTask(probeDaemonGlobalFlagIndexes(bad, real)), QList<int>());
}

} // namespace

