/*
 * Checks how raiseOpenFileLimit picks a new soft limit, what it falls back to and what it logs.
 * Most checks pass it a scripted platform, so refusals and odd system maximums need no real system
 * limits: a table covers the outcomes, and two single tests cover a failed read and the order of
 * attempts. The last test starts the real executable under a lowered limit and looks for the same
 * log line on its stderr.
 */
#include "open_file_limit.h"
#include "test_paths.h"

#include "platform/platform.h"
#include "base/preferences.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "support/temp_environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>

using namespace cirrodesk;

namespace {

// All 64 bits set, the largest quint64, so a plain minimum with another ceiling picks the other
// one.
constexpr quint64 kUnlimited = ~quint64(0);

// The open-file limit calls answer from a script.
class ScriptedLimits : public Platform {
public:
    // Left empty, the read fails and reports getError instead.
    std::optional<OpenFileLimits> limits;
    int getError = 0;
    std::optional<qint64> systemMax;
    // Soft values that are refused one by one, while allSetsFail refuses whatever is asked.
    std::set<quint64> failingSoftValues;
    bool allSetsFail = false;
    // Records the soft value of each set call in order, refused ones included.
    std::vector<quint64> attempts;

    QString osName() const override { return QStringLiteral("test"); }
    std::optional<OpenFileLimits> getOpenFileLimits(int& errorNumber) override
    {
        if (!limits)
            errorNumber = getError;
        return limits;
    }
    bool setOpenFileLimits(const OpenFileLimits& requested, int& errorNumber) override
    {
        attempts.push_back(requested.soft);
        // Reads limits without a check, so a script that lets a set call happen must have filled
        // it in.
        EXPECT_EQ(requested.hard, limits->hard) << "the hard limit must never change";
        if (allSetsFail || failingSoftValues.count(requested.soft)) {
            // EPERM is 1 on Linux, hence the "errno 1" in the expected log lines.
            errorNumber = EPERM;
            return false;
        }
        // An accepted call leaves limits as scripted; the outcome is judged by what the function
        // returns, not by a second read.
        return true;
    }
    std::optional<qint64> systemMaxOpenFiles() override { return systemMax; }
    quint64 unlimitedOpenFiles() const override { return kUnlimited; }
    bool launchAtLoginIsEnabled() override { return false; }
    bool setLaunchAtLoginEnabled(bool, const QString&) override { return false; }
};

struct LimitCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters and digits
    // only.
    const char* name;
    quint64 soft;
    quint64 hard;
    std::optional<qint64> systemMax;
    std::set<quint64> failing;
    bool allFail;
    quint64 expectedSoft;
    const char* expectedLog;  // "" for no line
};

class OpenFileLimitTable : public ::testing::TestWithParam<LimitCase> {};

// Plays one table row: loads the script from it, makes a single call and compares the resulting
// soft limit and the exact log text.
TEST_P(OpenFileLimitTable, RaisesTowardsTheLowestCeiling)
{
    const LimitCase& c = GetParam();
    ScriptedLimits platform;
    platform.limits = OpenFileLimits { c.soft, c.hard };
    platform.systemMax = c.systemMax;
    platform.failingSoftValues = c.failing;
    platform.allSetsFail = c.allFail;

    const OpenFileLimitOutcome outcome = raiseOpenFileLimit(platform);
    EXPECT_EQ(outcome.softLimit, c.expectedSoft);
    EXPECT_EQ(outcome.logLine.toStdString(), std::string(c.expectedLog));
}

// The target is the lowest of 10240, the hard limit and the system maximum: hard 4096 gives 4096,
// and system maximum 2048 gives 2048. An unknown or zero system maximum is ignored. A soft limit
// already at or above the target stays, without a log line. With soft 5000 and each set refused,
// the result stays 5000, as the fallbacks 4096 and 1024 would lower it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFileLimitTable,
    ::testing::Values(
        LimitCase { "AlreadyAtTarget", 10240, kUnlimited, 1048576, {}, false, 10240, "" },
        LimitCase { "AboveTarget", 65536, kUnlimited, 1048576, {}, false, 65536, "" },
        LimitCase { "HardLimitBelowMaximum", 256, 4096, 1048576, {}, false, 4096,
                    "Cirrodesk: open file limit raised 256 -> 4096" },
        LimitCase { "UnlimitedHardCappedAt10240", 256, kUnlimited, 24576, {}, false, 10240,
                    "Cirrodesk: open file limit raised 256 -> 10240" },
        LimitCase { "SystemMaximumBelowCap", 256, kUnlimited, 2048, {}, false, 2048,
                    "Cirrodesk: open file limit raised 256 -> 2048" },
        LimitCase { "UnknownSystemMaximum", 1024, kUnlimited, std::nullopt, {}, false, 10240,
                    "Cirrodesk: open file limit raised 1024 -> 10240" },
        LimitCase { "NonPositiveSystemMaximum", 1024, kUnlimited, 0, {}, false, 10240,
                    "Cirrodesk: open file limit raised 1024 -> 10240" },
        LimitCase { "FallsBackTo4096", 256, kUnlimited, 1048576, { 10240 }, false, 4096,
                    "Cirrodesk: open file limit raised 256 -> 4096" },
        LimitCase { "FallsBackTo1024", 256, kUnlimited, 1048576, { 10240, 4096 }, false, 1024,
                    "Cirrodesk: open file limit raised 256 -> 1024" },
        LimitCase { "SkipsFallbacksAboveSoft", 5000, kUnlimited, 1048576, {}, true, 5000,
                    "Cirrodesk: could not raise open file limit from 5000 (errno 1)" },
        LimitCase { "EveryAttemptFails", 256, kUnlimited, 1048576, {}, true, 256,
                    "Cirrodesk: could not raise open file limit from 256 (errno 1)" }),
    [](const auto& info) { return std::string(info.param.name); });

// With limits left empty the read fails with EINVAL, 22 on Linux, and no set call may follow.
TEST(OpenFileLimit, ReportsAFailedRead)
{
    ScriptedLimits platform;
    platform.getError = EINVAL;
    const OpenFileLimitOutcome outcome = raiseOpenFileLimit(platform);
    EXPECT_EQ(outcome.logLine, QStringLiteral("Cirrodesk: getrlimit(RLIMIT_NOFILE) failed (errno 22)"));
    EXPECT_TRUE(platform.attempts.empty());
}

// Starts from soft 100, below both fallbacks, and refuses each call, so that the whole sequence
// shows up in attempts.
TEST(OpenFileLimit, FallbackOrderIsTargetThen4096Then1024)
{
    ScriptedLimits platform;
    platform.limits = OpenFileLimits { 100, kUnlimited };
    platform.systemMax = 1048576;
    platform.allSetsFail = true;
    raiseOpenFileLimit(platform);
    EXPECT_EQ(platform.attempts, (std::vector<quint64> { 10240, 4096, 1024 }));
}

// The real executable under prlimit: the first line on stderr reports the raise.
TEST(OpenFileLimit, ExecutableRaisesItsOwnLimitAtStart)
{
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    ASSERT_FALSE(prlimit.isEmpty()) << "prlimit (util-linux) is missing: run scripts/install-deps";
    test::TempEnvironment environment;
    // The program starts in full: its rclone daemon is a stand-in that fails
    // at once, so no daemon outlives the test.
    const QString stub = environment.makeDir(QStringLiteral("bin")) + QStringLiteral("/rclone");
    {
        QFile script(stub);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 1\n");
        script.close();
        // Adds the execute bit to the permissions the file already has; without it the script
        // could not be started as a program.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        Preferences preferences(Preferences::defaultFilePath());
        ASSERT_TRUE(preferences.setString(QStringLiteral("tovir.rcloneLocation"), stub));
    }

    QProcess process;
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    processEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(processEnvironment);
    // Soft 256 and hard 4096, so the hard limit is the lowest ceiling and the raise must end at
    // 4096. prlimit then replaces itself with the program, so the process id signalled below is
    // the program's own.
    process.start(prlimit, { QStringLiteral("--nofile=256:4096"), QStringLiteral(CIRRODESK_EXECUTABLE) });
    ASSERT_TRUE(process.waitForStarted(10000));

    QByteArray errorOutput;
    const QByteArray expected = "Cirrodesk: open file limit raised 256 -> 4096";
    // Output may arrive in pieces, so it is gathered until the line is complete, for at most 100
    // waits of 100 ms, about 10 s.
    for (int i = 0; i < 100 && !errorOutput.contains(expected); ++i) {
        process.waitForReadyRead(100);
        errorOutput += process.readAllStandardError();
    }
    EXPECT_TRUE(errorOutput.contains(expected)) << errorOutput.constData();

    // SIGTERM ends the program at once.
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    // A process killed by SIGTERM's default action would count as a crash exit; a normal exit with
    // code 0 shows that the program handled the signal itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace
