// A batch step that reaches a password-login remote, against a real sftp
// server and a real daemon: a rejected sign-in holds the step back before it
// runs, and a step that fails at sign-in is not tried again.
#include "batch_runner_support.h"

#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"

#include "support/api_test_fixture.h"
#include "support/text.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>

#include <qcoro/qcorotimer.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// A copy that the daemon's bandwidth limit keeps running until it is
// stopped: the step keeps its job id in the runner and ends when rclone
// reports the job finished.
QCoro::Task<BatchStepResult> batchSlowCopy(const RcloneDaemonFixture* daemon, QPointer<BatchJobRunner> runner,
                                           QString stepId)
{
    const RcloneDaemonFixture::CallResult started = daemon->call(
        QStringLiteral("operations/copyfile"),
        { { "srcFs", daemon->localRoot().toStdString() }, { "srcRemote", "big" }, { "dstFs", "mem:" },
          { "dstRemote", "big" }, { "_async", true } });
    if (!started.ok())
        co_return BatchStepResult::failed(stepId, QStringLiteral("not started"));
    const qint64 jobId = started.body.at("jobid").get<qint64>();
    runner->setCurrentJobId(jobId);
    for (int i = 0; i < 600; ++i) {
        const RcloneDaemonFixture::CallResult status = daemon->call(QStringLiteral("job/status"), { { "jobid", jobId } });
        if (status.ok() && status.body.value("finished", false)) {
            if (runner)
                runner->clearCurrentJobId(jobId);
            co_return BatchStepResult::failed(stepId, QString::fromStdString(status.body.value("error", std::string())));
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
    co_return BatchStepResult::failed(stepId, QStringLiteral("never finished"));
}

class BatchDaemonTest : public ApiDaemonTest { };

TEST_F(BatchDaemonTest, CancelStopsTheRcloneJobOfTheCurrentAttempt)
{
    ASSERT_TRUE(daemon.call(s("core/bwlimit"), { { "rate", "8k" } }).ok());
    QFile big(daemon.localRoot() + s("/big"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(2 * 1024 * 1024, 'x'));
    big.close();

    BatchStep step;
    step.id = s("slow");
    step.type = BatchStepType::copyFile;
    step.parameters = { { s("error_policy"), s("retry") }, { s("retry_count"), s("2") } };
    BatchJob job;
    job.id = 1;
    job.title = s("slow");
    job.setSteps({ step });
    const RcloneDaemonFixture* fixture = &daemon;
    BatchJobRunner runner(job, { { BatchStepType::copyFile,
                                   [fixture](QPointer<BatchJobRunner> r, QString id, BatchParameters) {
                                       return batchSlowCopy(fixture, std::move(r), std::move(id));
                                   } } });
    EventLog log(runner);
    QCoro::Task<bool> running = runner.execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.currentJobId().has_value(); }, 10000));
    const qint64 jobId = *runner.currentJobId();
    runner.cancel();

    EXPECT_FALSE(awaitTask(std::move(running)));
    ASSERT_TRUE(log.waitClosed());
    const RcloneDaemonFixture::CallResult status = daemon.call(s("job/status"), { { "jobid", jobId } });
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(status.body.value("finished", false));
    EXPECT_FALSE(status.body.value("success", true));
    ASSERT_GE(log.lines.size(), 3);
    EXPECT_EQ(log.lines.at(1), s("batch failed slow: Cancelled by user"));
    EXPECT_FALSE(log.lines.join(u' ').contains(s("Retrying"))) << "no attempt follows a cancel";
}

class BatchSignInTest : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        port = pickFreeLoopbackPort();
        ASSERT_TRUE(startSftpPeer(sftp, daemon.root(), port, s("u"), password, daemon.root() + s("/none.conf")));

        store.currentConnectionKey = [] { return s("test"); };
        guard.store = [this]() -> RemoteSignInStore& { return store; };
        guard.hostIsWindows = [] { return false; };
        guard.typeOf = [](const QString& name) -> std::optional<QString> {
            if (name == s("box"))
                return s("sftp");
            return std::nullopt;
        };
        guard.wrappedRemoteOf = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        RemoteSignInStore::setInstance(&store);
        RemoteSignInGuard::setInstance(&guard);
        BatchJobRunner::Hooks::logUsageEvent = [](const QString&, const QVariantMap&) {};
    }

    void TearDown() override
    {
        RemoteSignInGuard::setInstance(nullptr);
        RemoteSignInStore::setInstance(nullptr);
        sftp.kill();
        sftp.waitForFinished();
        ApiDaemonTest::TearDown();
    }

    void createBox(const QString& pass)
    {
        ASSERT_TRUE(daemon.call(s("config/create"),
                                { { "name", "box" },
                                  { "type", "sftp" },
                                  { "parameters",
                                    { { "host", "127.0.0.1" }, { "port", QString::number(port).toStdString() },
                                      { "user", "u" }, { "pass", pass.toStdString() } } },
                                  { "opt", { { "obscure", true }, { "nonInteractive", true } } } })
                        .ok());
    }

    static BatchJob copyToBox()
    {
        BatchStep step;
        step.id = s("up");
        step.type = BatchStepType::copyFolder;
        step.parameters = { { s("src_remote"), s("local") }, { s("src_path"), s("") }, { s("dst_remote"), s("box") },
                            { s("dst_path"), s("in") }, { s("error_policy"), s("retry") }, { s("retry_count"), s("3") } };
        BatchJob job;
        job.id = 1;
        job.title = s("to the box");
        job.setSteps({ step });
        return job;
    }

    BatchStepExecutors executors() const
    {
        return { { BatchStepType::copyFolder,
                   [script = script](QPointer<BatchJobRunner> runner, QString stepId, BatchParameters parameters) {
                       return batchScriptedAttempt(script, std::move(runner), std::move(stepId), std::move(parameters));
                   } } };
    }

    quint16 port = 0;
    QString password = randomToken(16);
    QProcess sftp;
    RemoteSignInStore store { [this] { return &preferences; } };
    RemoteSignInGuard guard;
    std::shared_ptr<BatchScript> script = std::make_shared<BatchScript>();
};

TEST_F(BatchSignInTest, AWrongPasswordHoldsTheStepBack)
{
    createBox(s("wrong-") + randomToken(8));
    BatchJobRunner runner(copyToBox(), executors());
    EventLog log(runner);

    EXPECT_FALSE(awaitTask(runner.execute()));
    ASSERT_TRUE(log.waitClosed());
    EXPECT_EQ(script->calls.value(s("up")), 0) << "the step never ran";
    ASSERT_EQ(log.lines.size(), 4) << log.lines.join(s(" | ")).toStdString();
    EXPECT_TRUE(log.lines.at(1).startsWith(s("failed up: Sign-in to \"box\" failed: "))) << log.lines.at(1).toStdString();
    EXPECT_FALSE(log.lines.join(u' ').contains(s("Retrying")));
}

TEST_F(BatchSignInTest, AStepRejectedAtSignInIsNotTriedAgain)
{
    createBox(password);
    script->answers[s("up")] = { BatchStepResult::failed(QString(), s("ssh: handshake failed: ssh: unable to authenticate, "
                                                                        "attempted methods [none password]")) };
    BatchJobRunner runner(copyToBox(), executors());
    EventLog log(runner);

    EXPECT_FALSE(awaitTask(runner.execute()));
    ASSERT_TRUE(log.waitClosed());
    EXPECT_EQ(script->calls.value(s("up")), 1) << log.lines.join(s(" | ")).toStdString();
    EXPECT_FALSE(log.lines.join(u' ').contains(s("Retrying")));

    // An ordinary failure of the same step is retried.
    script->calls.clear();
    script->answers[s("up")] = { BatchStepResult::failed(QString(), s("connection reset by peer")),
                                 BatchStepResult::succeeded(QString()) };
    BatchJobRunner again(copyToBox(), executors());
    EXPECT_TRUE(awaitTask(again.execute()));
    EXPECT_EQ(script->calls.value(s("up")), 2);
}

} // namespace
