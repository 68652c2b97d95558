// The job dry run against the real rclone daemon, started by the embedded
// daemon's own supervision with an rclone.conf of its own: the dry run must
// hand rclone that file, since rclone 1.60.1 cannot be asked for it.
#include "jobs/job_dry_run.h"

#include "base/global.h"
#include "daemon/embedded_rclone_manager.h"
#include "rc/dry_run_cancel_token.h"

#include "mounts/cmount.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/forwarding_rc_proxy.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace cirrodesk::test {

namespace {

// Gives each test its own embedded daemon, already selected, with "src" and "dst" as alias remotes
// onto two temporary folders. The manager takes its surroundings from static hooks, which outlive
// a test, so what SetUp replaces TearDown has to put back.
class JobDryRunDaemonTest : public ApiTest {
protected:
    void SetUp() override
    {
        // The base comes first, since the folders below are made in the environment it prepares.
        ApiTest::SetUp();
        src = environment.makeDir(s("src"));
        dst = environment.makeDir(s("dst"));
        writeDryRunFile(src + s("/a.txt"), "alpha");
        writeDryRunFile(src + s("/b.txt"), "bravo!");
        writeDryRunFile(src + s("/c.iso"), "a disc image");
        // Remotes that only this file knows: without it rclone finds neither.
        const QString configPath = environment.home() + s("/daemon-rclone.conf");
        // The alias remotes point at the two local folders, so the dry run goes through remote
        // names, yet the outcome can be checked on disk.
        writeDryRunFile(configPath, (s("[src]\ntype = alias\nremote = ") + src + s("\n\n[dst]\ntype = alias\nremote = ")
                                     + dst + s("\n"))
                                        .toUtf8());
        // The lambda below keeps its own copy, because this local is gone when SetUp returns and
        // the hook is still in place afterwards.
        const DaemonCredential credential { randomToken(12), randomToken(24) };
        EmbeddedRcloneManager::credential = [credential] { return credential; };
        EmbeddedRcloneManager::readSavedInternalConnection = [] { return std::optional<ConnectionInfo>(); };
        // The hooks for the config watcher, the password and the DNS mode are stubbed, so the
        // start does not depend on settings of the computer running the test.
        EmbeddedRcloneManager::startConfigWatcher = [](const QString&) {};
        EmbeddedRcloneManager::stopConfigWatcher = [] {};
        EmbeddedRcloneManager::configPassword = [] { return std::optional<QString>(); };
        EmbeddedRcloneManager::compatDnsMode = [] { return false; };
        EmbeddedRcloneManager::updateLocalRcloneConfigLocation = [](const QString&) {};
        // A free port with a short search range keeps the test away from a daemon already running
        // on this computer.
        EmbeddedRcloneManager::basePort = pickFreeLoopbackPort();
        EmbeddedRcloneManager::portSearchLimit = 10;
        Global::setWindowId(0);
        EmbeddedRcloneManager::setInstance(&manager);
        const RcloneStartResponse started = awaitTask(
            manager.start(environment.makeDir(s("cache")), configPath, QString(), QString(), QString()));
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown,
        // which therefore has to cope with a daemon that never started.
        ASSERT_TRUE(started.success) << started.message.toStdString();
        ASSERT_TRUE(manager.daemonPid());
        // Kept in the fixture so TearDown can look for the process after the manager has stopped
        // it.
        pid = *manager.daemonPid();
        // Marks the selected connection as the embedded daemon, which sets it apart from the
        // foreign daemon selected in the last test.
        select(s("http://127.0.0.1:") + QString::number(manager.port()), credential.user, credential.password)
            ->isInternal
            = true;
    }

    // Stops the daemon while the hooks are still in place and resets them afterwards, so that the
    // manager never runs with half of them cleared. The base goes last because it set up the
    // environment the daemon used.
    void TearDown() override
    {
        awaitTask(manager.stop());
        // The pid is still 0 when SetUp failed early, and kill() with 0 would signal the test's
        // whole process group.
        if (pid > 0 && processAlive(pid))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        // The manager is a member of this fixture and is destroyed with it, so the global pointer
        // must not outlast the test.
        EmbeddedRcloneManager::setInstance(nullptr);
        EmbeddedRcloneManager::credential = nullptr;
        EmbeddedRcloneManager::readSavedInternalConnection = nullptr;
        EmbeddedRcloneManager::startConfigWatcher = &EmbeddedRcloneManager::watcherStart;
        EmbeddedRcloneManager::stopConfigWatcher = &EmbeddedRcloneManager::watcherStop;
        EmbeddedRcloneManager::configPassword = &EmbeddedRcloneManager::settingsConfigPassword;
        EmbeddedRcloneManager::compatDnsMode = &EmbeddedRcloneManager::settingsCompatDnsMode;
        EmbeddedRcloneManager::updateLocalRcloneConfigLocation
            = &EmbeddedRcloneManager::settingsUpdateLocalRcloneConfigLocation;
        // SetUp does not save the earlier values, so they are written out here.
        EmbeddedRcloneManager::basePort = 5582;
        EmbeddedRcloneManager::portSearchLimit = 100;
        ApiTest::TearDown();
    }

    // ASSERT_TRUE leaves only this helper, not the caller. The file is closed on return, so its
    // content is on disk before a daemon reads it.
    static void writeDryRunFile(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(data);
    }

    // The empty destination path means the root of the "dst" remote. The exclude rule drops c.iso,
    // which leaves a.txt and b.txt of the three files from SetUp.
    static Job dryRunJob(int type, const QString& srcPath)
    {
        Job job;
        job.type = type;
        job.title = s("dry");
        job.srcRemote = s("src");
        job.srcPath = srcPath;
        job.dstRemote = s("dst");
        job.dstPath = s("");
        job.configJson = s(R"({"createEmptyDir": true, "excludeRulesEnabled": ["*.iso"]})");
        return job;
    }

    EmbeddedRcloneManager manager;
    // 0 until a daemon has been started.
    qint64 pid = 0;
    QString src;
    QString dst;
};

TEST_F(JobDryRunDaemonTest, ACopyOfThreeFilesWithOneExcludedReportsTwoAndChangesNothing)
{
    // Both types run against the same empty destination, so the sync can report two files only if
    // the copy before it really wrote nothing.
    for (const int type : { 9, 7 }) { // copy, sync
        const JobDryRunOutcome outcome = awaitTask(
            dryRunSingleJob(dryRunJob(type, s("")), &view, std::make_shared<DryRunCancelToken>()));
        EXPECT_FALSE(outcome.cancelled);
        const JobDryRunResult& result = outcome.result;
        EXPECT_FALSE(result.error) << result.errorText.toStdString();
        EXPECT_EQ(result.transfers, 2) << type;
        EXPECT_EQ(result.totalFiles, 2) << type;
        // "alpha" has 5 bytes and "bravo!" 6; the excluded image would have added 12 more.
        EXPECT_EQ(result.bytes, 11) << type;
        EXPECT_EQ(result.transferPercentText(), s("100.0"));
        EXPECT_EQ(result.logDetails.filter(s("Skipped copy as --dry-run is set")).size(), 2) << type;
        EXPECT_TRUE(result.logDetails.filter(s("c.iso")).isEmpty());
        // Hidden entries are listed too, so a leftover temporary file would also be noticed.
        EXPECT_TRUE(QDir(dst).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

TEST_F(JobDryRunDaemonTest, ACustomFlagThatWouldTurnTheDryRunOffIsLeftOutAndTheDryRunRuns)
{
    // Three spellings of the same switch: hidden in a group of short flags, as the long flag next
    // to a harmless one, and as the short flag with 0. If one of them reached rclone, the files
    // would really be copied.
    for (const char* flags : { "-vn=false", "--dry-run=false --checksum", "-n=0" }) {
        SCOPED_TRACE(flags);
        Job job = dryRunJob(9, s(""));
        job.configJson = s(R"({"createEmptyDir": true, "excludeRulesEnabled": ["*.iso"], "customFlags": "%1"})")
                             .arg(s(flags));
        const JobDryRunOutcome outcome
            = awaitTask(dryRunSingleJob(job, &view, std::make_shared<DryRunCancelToken>()));
        EXPECT_FALSE(outcome.result.error) << outcome.result.errorText.toStdString();
        EXPECT_EQ(outcome.result.transfers, 2);
        // This is the decisive check: the transfer count could look the same for a real copy, but
        // the folder would no longer be empty.
        EXPECT_TRUE(QDir(dst).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

TEST_F(JobDryRunDaemonTest, AFailingRunIsAnErrorWithRclonesLinesAndACancelIsSilent)
{
    const JobDryRunOutcome failed = awaitTask(
        dryRunSingleJob(dryRunJob(9, s("no-such-folder")), &view, std::make_shared<DryRunCancelToken>()));
    EXPECT_TRUE(failed.result.error);
    // rclone ran and answered, so this is a failure with a reason, not a missing answer.
    EXPECT_FALSE(failed.result.noAnswer);
    EXPECT_TRUE(failed.result.errorText.contains(s("directory not found"))) << failed.result.errorText.toStdString();

    auto token = std::make_shared<DryRunCancelToken>();
    // Cancelled before the run begins, so the outcome does not depend on timing.
    token->cancel();
    const JobDryRunOutcome cancelled = awaitTask(dryRunSingleJob(dryRunJob(9, s("")), &view, token));
    EXPECT_TRUE(cancelled.cancelled);
    // The call log is not cleared in between, so this covers the failed run as well: neither may
    // have asked for an error dialog.
    EXPECT_TRUE(std::none_of(calls.cbegin(), calls.cend(), [](const LoggedApiCall& call) { return call.dialog; }));
}

// Another daemon, with a configuration of its own in which "src" and "dst"
// name other folders: its dry run runs through it with its own file, or is
// refused when it cannot say which file that is; never with this computer's.
TEST_F(JobDryRunDaemonTest, ADryRunOnAnotherDaemonUsesThatDaemonsConfigurationOrIsRefused)
{
    // Read while the embedded daemon is still selected, for the comparison at the end of the test.
    const QString embeddedConfig = awaitTask(manager.effectiveConfigPath());
    RcloneDaemonFixture other;
    QString error;
    ASSERT_TRUE(other.start(&error)) << error.toStdString();
    const QString otherSrc = environment.makeDir(s("other-src"));
    const QString otherDst = environment.makeDir(s("other-dst"));
    writeDryRunFile(otherSrc + s("/only-there.txt"), "from the other daemon");
    // The second daemon gets remotes of the same names that lead elsewhere. A dry run with the
    // wrong file would therefore still succeed, but would list a.txt and b.txt instead of
    // only-there.txt.
    for (const auto& [name, folder] : { std::pair { "src", otherSrc }, std::pair { "dst", otherDst } }) {
        ASSERT_TRUE(other.call(s("config/create"), { { "name", name }, { "type", "alias" },
                                                     { "parameters", { { "remote", folder.toStdString() } } } })
                        .ok());
    }

    // rclone 1.60.1 cannot say which file it reads: refused, with the method.
    select(other.address().chopped(1), other.user(), other.password());
    // The refusal arrives as an exception out of awaitTask. ADD_FAILURE does not end the test, so
    // the second half runs even if this one fails.
    try {
        const JobDryRunOutcome outcome
            = awaitTask(dryRunSingleJob(dryRunJob(9, s("")), &view, std::make_shared<DryRunCancelToken>()));
        ADD_FAILURE() << "ran with " << outcome.result.transfers << " transfers: " << outcome.result.logDetails.join(u'|').toStdString();
    } catch (const std::exception& refused) {
        EXPECT_TRUE(QString::fromUtf8(refused.what()).contains(s("config/paths"))) << refused.what();
    }

    // A daemon that says it (as newer releases do) runs the dry run with its own file.
    ForwardingRcProxy proxy(other);
    // Only the question for the config path is answered here; returning nullopt leaves every other
    // request to the proxy's normal handling, so the dry run itself takes place on the second
    // daemon.
    proxy.setRule([&other](const FakeHttpServer::Request& request) -> std::optional<ForwardingRcProxy::Decision> {
        if (request.path != s("/config/paths"))
            return std::nullopt;
        return ForwardingRcProxy::Decision { FakeHttpServer::Response::json(
            { { "config", other.configPath().toStdString() }, { "cache", "" }, { "temp", "" } }) };
    });
    ASSERT_TRUE(proxy.listen());
    // Same user and password as before, but through the proxy's address.
    select(proxy.url(), other.user(), other.password());
    const JobDryRunOutcome outcome
        = awaitTask(dryRunSingleJob(dryRunJob(9, s("")), &view, std::make_shared<DryRunCancelToken>()));
    EXPECT_FALSE(outcome.result.error) << outcome.result.errorText.toStdString();
    // One transfer, with its name checked next, shows whose folders were read: the embedded
    // daemon's "src" would have given two.
    EXPECT_EQ(outcome.result.transfers, 1);
    EXPECT_EQ(outcome.result.logDetails.filter(s("only-there.txt")).size(), 1) << outcome.result.logDetails.join(u'|').toStdString();
    EXPECT_TRUE(outcome.result.logDetails.filter(s("a.txt")).isEmpty());

    // A command-line mount is the embedded daemon's: its rclone reads the
    // embedded daemon's file while the other daemon is selected.
    EXPECT_EQ(awaitTask(CMount::daemonConfig()).path, embeddedConfig);
}

} // namespace

} // namespace cirrodesk::test
