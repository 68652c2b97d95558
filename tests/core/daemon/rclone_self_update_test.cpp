// rclone's self-update through a stand-in rclone executable: the check's
// output, the update run with administrator rights (recorded by a scripted
// platform instead of asking anybody), the daemon's restart around it, and
// the refusal to run an executable others could change as root.
#include "daemon/rclone_self_update.h"

#include "daemon/rclone_restart_coordinator.h"
#include "platform/linux_platform.h"
#include "base/process_util.h"

#include "restart_test_support.h"

#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Answers `selfupdate --check` from two files beside it, records every update
// and exits with the code in update.code; everything else is the real rclone,
// a moment later: until then the daemon's process shows the shell's command
// line, as behind any wrapper script.
const char* kFakeRclone = R"SH(#!/bin/bash
here="$(dirname "$0")"
if [ "$1" = selfupdate ]; then
    if [ "$2" = --check ]; then
        cat "$here/check.out"
        cat "$here/check.err" >&2
        exit 3
    fi
    echo "$@" >> "$here/updates.log"
    exit "$(cat "$here/update.code")"
fi
sleep 0.2
exec rclone "$@"
)SH";

// Takes the place of the system's prompt for administrator rights. It notes each call, then runs
// the command as the ordinary user and returns its exit code, so the number in update.code travels
// through here to the caller of the self-update.
class ScriptedAdminPlatform : public LinuxPlatform {
public:
    QCoro::Task<int> runAsAdministrator(QString executablePath, QStringList arguments) override
    {
        // The call is noted before the rights can turn out to be unavailable, so a refused attempt
        // is counted as well. The executable comes first in the list, followed by its arguments.
        calls.append(QStringList { executablePath } + arguments);
        if (unavailable)
            throw ProcessStartException("pkexec: not found");
        const ProcessResult result = co_await runProcessWithTimeout(executablePath, arguments, std::chrono::seconds(30));
        co_return result.exitCode;
    }
    QList<QStringList> calls;
    bool unavailable = false;
};

class SelfUpdateTest : public RealDaemonTest {
protected:
    void SetUp() override
    {
        RealDaemonTest::SetUp();
        folder = env.makeDir(QStringLiteral("bin"));
        rclone = QDir(folder).filePath(QStringLiteral("rclone"));
        writeFile(QStringLiteral("rclone"), kFakeRclone);
        // A file created by QFile has no execute permission, so without this the script could not
        // be started.
        ASSERT_TRUE(QFile::setPermissions(rclone, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Both files must exist even when empty: otherwise cat would report the missing file on
        // the error stream, and that text would become part of the check's output.
        writeFile(QStringLiteral("check.out"), "");
        writeFile(QStringLiteral("check.err"), "");
        writeFile(QStringLiteral("update.code"), "0");
        Platform::setInstance(&platform);
        RcloneSelfUpdate::settleDelay = std::chrono::milliseconds(0);
        // The script belongs to the user running the tests, whom the ownership check would
        // normally turn down. Reporting owner 0 and no write access for others lets the update go
        // ahead; single steps replace this to be refused.
        RcloneSelfUpdate::inspectExecutable = [](const QString&) { return ExecutableTrust { 0, false, 0, false }; };
    }

    // These settings are static and outlive the test. The platform is a member of the fixture, so
    // its pointer must be taken back before the fixture is destroyed.
    void TearDown() override
    {
        Platform::setInstance(nullptr);
        RcloneSelfUpdate::settleDelay = std::chrono::seconds(1);
        RcloneSelfUpdate::inspectExecutable = nullptr;
        RcloneRestartCoordinator::sendToMainWindow = nullptr;
        RealDaemonTest::TearDown();
    }

    // The old content is dropped, so each case sees only its own text. A failed open ends just
    // this helper, not the test that called it.
    void writeFile(const QString& name, const QByteArray& content) const
    {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // The script adds one line for each update, such as "selfupdate --beta", and creates the log
    // with the first one. A log that cannot be opened therefore counts as no updates. Nothing
    // empties it between steps, so callers compare with the size they saw before.
    QStringList updatesRun() const
    {
        QFile file(QDir(folder).filePath(QStringLiteral("updates.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QString folder;
    QString rclone;
    ScriptedAdminPlatform platform;
};

TEST_F(SelfUpdateTest, TheCheckReadsTheThreeVersionsFromEitherStream)
{
    struct Case {
        const char* out;
        const char* err;
        bool success;
        const char* yours;
        const char* latest;
        const char* beta;
        const char* error;
    };
    // The script ends every check with exit code 3, so success has to come from the text. In the
    // third case the later of two "latest" lines wins, giving 1.2, and an empty "yours" still
    // counts as success. In the first, the spaces before "beta:" and the words in brackets after
    // the versions are dropped. Without any version line, the output itself becomes the error.
    const Case cases[] = {
        { "yours:  1.60.1-DEV\nlatest: 1.66.0  (released 2024-03-10)\n  beta:   1.67.0-beta.7838.5ee5ca2 (bla)\n", "",
          true, "1.60.1-DEV", "1.66.0", "1.67.0-beta.7838.5ee5ca2", nullptr },
        { "", "yours: 1.65.0\nlatest: 1.66.0\n", true, "1.65.0", "1.66.0", "", nullptr },
        { "latest: 1.1\nlatest: 1.2\nyours:\n", "", true, "", "1.2", "", nullptr },
        { "", "Error: unknown command \"selfupdate\" for \"rclone\"\n", false, "", "", "",
          "Error: unknown command \"selfupdate\" for \"rclone\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        writeFile(QStringLiteral("check.out"), c.out);
        writeFile(QStringLiteral("check.err"), c.err);
        const RcloneSelfUpdateCheckResult result = awaitTask(RcloneSelfUpdate::selfUpdateCheck(rclone));
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.yours, QString::fromUtf8(c.yours));
        EXPECT_EQ(result.latest, QString::fromUtf8(c.latest));
        EXPECT_EQ(result.beta, QString::fromUtf8(c.beta));
        EXPECT_EQ(result.error, c.error ? std::optional<QString>(QString::fromUtf8(c.error)) : std::nullopt);
    }
}

TEST_F(SelfUpdateTest, TheUpdateStopsTheDaemonRunsAsAdministratorAndStartsItAgain)
{
    struct Step {
        const char* name;
        bool killFirst;       // no daemon runs when the update starts
        bool beta;
        const char* exitCode; // of the update command
        bool unsafe;          // the executable could be changed by others
        bool adminUnavailable;
        bool refuseStart;     // the daemon cannot start again
        int expected;
        const char* updateRun; // none: the update must not run
    };
    // The steps share one manager, so each begins with the daemon the previous one left. The
    // killed daemon in the third step is replaced by the update, which the fourth step relies on,
    // and the step that leaves no daemon has to come last.
    const Step steps[] = {
        { "beta update", false, true, "0", false, false, false, 0, "selfupdate --beta" },
        { "cancelled", false, false, "126", false, false, false, 126, "selfupdate" },
        { "no daemon running", true, false, "0", false, false, false, 0, "selfupdate" },
        { "unsafe executable", false, false, "0", true, false, false, rcloneSelfUpdateBlocked, nullptr },
        { "no way to get the rights", false, false, "0", false, true, false, 127, nullptr },
        { "no restart", false, false, "0", false, false, true, rcloneSelfUpdateNotRestarted, "selfupdate" },
    };
    EmbeddedRcloneManager manager;
    RcloneRestartCoordinator coordinator(manager);
    // The daemon is started through the script too. Its exec keeps the process id, so the pid the
    // manager holds is still that of the real rclone.
    ASSERT_TRUE(awaitTask(manager.start(cacheDir, configPath, QString(), QString(), rclone)).success);
    selectEmbedded(manager.port());

    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.killFirst)
            awaitTask(manager.kill());
        // Confirms the starting state: a daemon is running unless this step has just killed it.
        ASSERT_EQ(manager.port() == -1, step.killFirst);
        const std::optional<qint64> before = manager.daemonPid();
        const int updatesBefore = updatesRun().size();
        const int adminCallsBefore = platform.calls.size();
        writeFile(QStringLiteral("update.code"), step.exitCode);
        RcloneSelfUpdate::inspectExecutable = [&step](const QString&) {
            return ExecutableTrust { step.unsafe ? 1000u : 0u, false, 0, false };
        };
        platform.unavailable = step.adminUnavailable;
        // Set only after the step's daemon is up and cleared right after the update, so it affects
        // nothing but the start that follows the update.
        if (step.refuseStart)
            refuseLaunch = [](const QStringList&) { return true; };

        const int code = awaitTask(RcloneSelfUpdate::selfUpdate(coordinator, rclone, step.beta));
        refuseLaunch = nullptr;

        EXPECT_EQ(code, step.expected);
        const QStringList updates = updatesRun();
        if (step.updateRun) {
            ASSERT_EQ(updates.size(), updatesBefore + 1);
            EXPECT_EQ(updates.constLast(), QString::fromUtf8(step.updateRun));
            EXPECT_EQ(platform.calls.constLast().constFirst(), rclone);
        } else {
            // With the rights unavailable the platform was called but the script never ran, so the
            // log must not have grown.
            EXPECT_EQ(updates.size(), updatesBefore);
        }
        if (step.unsafe) {
            // Refused before anything was touched.
            EXPECT_EQ(platform.calls.size(), adminCallsBefore);
            EXPECT_EQ(manager.daemonPid(), before);
            continue;
        }
        // The old process must be gone even when the update ended with 126 or 127: the daemon is
        // stopped first and started again whatever the update's result. In the step that killed it
        // there is no earlier pid to look for.
        if (before) {
            EXPECT_FALSE(processAlive(*before));
        }
        if (step.refuseStart) {
            EXPECT_EQ(manager.port(), -1);
            EXPECT_TRUE(logged(QStringLiteral("Failed to start rclone after self update")));
            continue;
        }
        ASSERT_TRUE(manager.daemonPid());
        // After a kill the earlier pid is empty, so this then only says that a daemon was started
        // although none had been running.
        EXPECT_NE(manager.daemonPid(), before);
        EXPECT_EQ(corePid(manager.port()), manager.daemonPid());
        EXPECT_EQ(QUrl(controller->internalConnection()->remoteAddress()).port(), manager.port());
    }
}

TEST_F(SelfUpdateTest, WithoutAnRcloneNothingIsRun)
{
    // A search path with the tools the search itself needs, but no rclone.
    const QString tools = env.makeDir(QStringLiteral("tools"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/uname"), QDir(tools).filePath(QStringLiteral("uname"))));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", tools.toUtf8());
    const QStringList locations = EmbeddedRcloneManager::systemRcloneLocations;
    EmbeddedRcloneManager::systemRcloneLocations = {};
    const auto appFolder = EmbeddedRcloneManager::applicationFolder.function();
    EmbeddedRcloneManager::applicationFolder = [this] { return env.makeDir(QStringLiteral("app")); };

    // Two ways of having no executable are covered: a path at which no file exists, and below an
    // empty path. Neither may turn up an rclone from elsewhere, hence the emptied search places.
    const RcloneSelfUpdateCheckResult check
        = awaitTask(RcloneSelfUpdate::selfUpdateCheck(QDir(folder).filePath(QStringLiteral("missing"))));
    EmbeddedRcloneManager manager;
    RcloneRestartCoordinator coordinator(manager);
    const int code = awaitTask(RcloneSelfUpdate::selfUpdate(coordinator, QString(), false));

    // PATH and the search places belong to the whole process, so they are put back as soon as both
    // calls are done, before the results are looked at.
    qputenv("PATH", path);
    EmbeddedRcloneManager::systemRcloneLocations = locations;
    EmbeddedRcloneManager::applicationFolder = appFolder;
    EXPECT_FALSE(check.success);
    EXPECT_EQ(check.error, std::optional<QString>(QStringLiteral("Rclone executable not found")));
    EXPECT_EQ(code, rcloneSelfUpdateNoExecutable);
    EXPECT_TRUE(platform.calls.isEmpty());
}

TEST(SelfUpdateSafetyTest, OnlyAnExecutableThatOnlyRootCanChangeRunsAsRoot)
{
    struct Case {
        ExecutableTrust trust;
        bool safe;
    };
    // Only the first entry passes. Each of the others changes a single value, showing that one is
    // enough for a refusal.
    const Case cases[] = {
        { { 0, false, 0, false }, true },
        { { 1000, false, 0, false }, false },
        { { 0, true, 0, false }, false },
        { { 0, false, 1000, false }, false },
        { { 0, false, 0, true }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RcloneSelfUpdate::safeForAdministrator(c.trust), c.safe);

    // The real file behind a link is what counts.
    TempEnvironment env;
    const QString safeFolder = env.makeDir(QStringLiteral("safe"));
    const QString openFolder = env.makeDir(QStringLiteral("open"));
    // The modes are set explicitly because those of newly created files and folders depend on the
    // umask of whoever runs the tests.
    ASSERT_EQ(::chmod(QFile::encodeName(safeFolder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(openFolder).constData(), 0777), 0);
    const QString file = QDir(safeFolder).filePath(QStringLiteral("rclone"));
    QFile(file).open(QIODevice::WriteOnly);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0755), 0);
    // The link lies in the folder that everyone can write to, and its target in the one they
    // cannot. If the link's own folder were examined, the folder check below would come out true.
    const QString link = QDir(openFolder).filePath(QStringLiteral("rclone"));
    ASSERT_TRUE(QFile::link(file, link));

    const std::optional<ExecutableTrust> real = RcloneSelfUpdate::defaultInspectExecutable(link);
    ASSERT_TRUE(real);
    // The test created the file, so its owner is the effective user, whichever account that is.
    EXPECT_EQ(real->fileOwner, ::geteuid());
    EXPECT_FALSE(real->fileWritableByOthers);
    EXPECT_FALSE(real->folderWritableByOthers);

    // Mode 0775 adds write access for the group alone, and 0757 further down adds it for everyone
    // else alone. Either one must count as writable by others.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0775), 0);
    EXPECT_TRUE(RcloneSelfUpdate::defaultInspectExecutable(link)->fileWritableByOthers);
    ASSERT_EQ(::chmod(QFile::encodeName(safeFolder).constData(), 0757), 0);
    EXPECT_TRUE(RcloneSelfUpdate::defaultInspectExecutable(file)->folderWritableByOthers);
    // A path without a file gives no value at all, rather than one with harmless-looking defaults.
    EXPECT_FALSE(RcloneSelfUpdate::defaultInspectExecutable(QDir(safeFolder).filePath(QStringLiteral("none"))));
    EXPECT_FALSE(RcloneSelfUpdate::defaultInspectExecutable(safeFolder)); // not a file
}

} // namespace
