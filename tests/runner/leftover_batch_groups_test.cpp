// A batch run's shell command whose window was killed: the command's
// background processes (its own process group, re-parented to init) are
// ended by the next start of the main window, not only by a later run of
// the same batch job.
#include "test_paths.h"
#include "batch/batch_job_runner.h"
#include "batch/batch_run.h"
#include "batch/batch_run_lock.h"
#include "batch/batch_utility_steps.h"

#include "support/child_process.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The live processes whose process group is pgid.
QStringList leftoverGroupMembers(qint64 pgid)
{
    QStringList members;
    // Each process has a numeric folder in /proc; other entries, such as "self" or "sys", fail the
    // conversion and are skipped.
    for (const QString& entry : QDir(s("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(s("/proc/") + entry + s("/stat"));
        // A process may end between the listing and this open, so a missing stat file means one
        // process fewer, not an error.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(stat.readAll());
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // split starts two characters after the last one. "70 (sh) S 1 68 ..." gives the fields S,
        // 1 and 68: state, parent, process group.
        const QStringList fields = text.mid(text.lastIndexOf(u')') + 2).split(u' ');
        // A zombie has already ended and only waits to be reaped, so it does not count as live.
        if (fields.size() > 2 && fields.at(2).toLongLong() == pgid && fields.at(0) != QLatin1String("Z"))
            members.append(entry);
    }
    return members;
}

// A window that runs the shell step of batch job 11 in the lock folder
// given, and says "running <group>" once the three sleeps run; then waits to
// be killed.
int leftoverGroupOwnerMain(const QStringList& arguments)
{
    // Set before the claim, so that the lock files land in the folder the test inspects
    // afterwards.
    BatchRunLock::folderOverride = arguments.value(0);
    const QString work = arguments.value(1);
    if (!BatchRuns::claim(11))
        return 2;
    BatchJob job;
    job.id = 11;
    auto* runner = new BatchJobRunner(job, {}, QCoreApplication::instance());
    // The shell writes its own process id, which the test takes as the group id. One sleep runs in
    // the background, one is orphaned at once by its subshell, and the last keeps the shell
    // waiting in the foreground.
    const BatchParameters parameters { { s("command"), s("echo $$ > pid; sleep 300 & (sleep 301 &) ; sleep 302") },
                                       { s("working_directory"), work } };
    // Nothing awaits this task: the event loop entered below drives the step while the timer
    // watches for its processes.
    QCoro::Task<BatchStepResult> running
        = BatchUtilitySteps::executeShellCommand(QPointer<BatchJobRunner>(runner), s("sh"), parameters);
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, work] {
        QFile pidFile(work + s("/pid"));
        // A pid file that is missing or still empty gives 0, and the next tick tries again.
        const qint64 group = pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong() : 0;
        // The shell and its three sleeps.
        if (group <= 0 || leftoverGroupMembers(group).size() < 4)
            return;
        poll->stop();
        reportToParent(s("running %1").arg(group));
    });
    poll->start(20);
    // Ends this process with code 3 if the parent never kills it.
    QTimer::singleShot(std::chrono::seconds(120), [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}

const ChildMainRegistration leftoverGroupOwnerRegistration("leftover_group_owner", &leftoverGroupOwnerMain);

// Runs in two acts: an owner process starts the shell step and is killed, leaving three sleeps
// behind; then the real executable starts, and the sleeps and their group files must disappear.
TEST(LeftoverBatchGroups, TheMainWindowsStartEndsWhatAKilledWindowsShellStepLeftRunning)
{
    TempEnvironment environment;
    const QString locks = BatchRunLock::folder();
    const QString work = environment.makeDir(s("work"));

    QProcess owner;
    QProcessEnvironment ownerEnvironment = QProcessEnvironment::systemEnvironment();
    ownerEnvironment.insert(QString::fromLatin1(kChildMainVariable), s("leftover_group_owner"));
    ownerEnvironment.insert(s("QT_QPA_PLATFORM"), s("offscreen"));
    owner.setProcessEnvironment(ownerEnvironment);
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(QCoreApplication::applicationFilePath(), { locks, work });
    ASSERT_TRUE(owner.waitForStarted(10000));
    qint64 group = 0;
    // Captures group by reference, because the number is known only later. The negative id signals
    // the whole process group, so a failed assertion leaves no sleeps behind.
    const auto cleanUp = qScopeGuard([&owner, &group] {
        if (owner.state() != QProcess::NotRunning) {
            owner.kill();
            owner.waitForFinished(5000);
        }
        if (group > 0)
            ::kill(-pid_t(group), SIGKILL);
    });
    ASSERT_TRUE(QTest::qWaitFor([&owner] { return owner.canReadLine(); }, 30000));
    const QByteArray line = owner.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("running ")) << line.constData();
    // Skips the 8 characters of "running ", so "running 4711" gives 4711.
    group = line.mid(8).toLongLong();
    ASSERT_GT(group, 0);

    // SIGKILL leaves the owner no chance to clean up after its step, which is the situation under
    // test.
    owner.kill();
    ASSERT_TRUE(owner.waitForFinished(10000));
    // The shell goes with its window; the sleeps it started stay behind.
    ASSERT_TRUE(QTest::qWaitFor([group] { return !leftoverGroupMembers(group).contains(QString::number(group)); }, 15000));
    // Exactly the sleeps of 300, 301 and 302 seconds must remain; fewer would leave the second
    // half proving less.
    ASSERT_EQ(leftoverGroupMembers(group).size(), 3) << leftoverGroupMembers(group).join(u' ').toStdString();

    QProcess app;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(s("QT_QPA_PLATFORM"), s("offscreen"));
    variables.remove(s("CIRRODESK_IPC_KEY"));
    app.setProcessEnvironment(variables);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(s(CIRRODESK_EXECUTABLE), QStringList());
    ASSERT_TRUE(app.waitForStarted(10000));
    const auto endApp = qScopeGuard([&app] {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    });
    EXPECT_TRUE(QTest::qWaitFor([group] { return leftoverGroupMembers(group).isEmpty(); }, 60000))
        << leftoverGroupMembers(group).join(u' ').toStdString();
    // The 11 is the job id the owner claimed; a group file still there would mean the record
    // outlived its processes.
    EXPECT_TRUE(QDir(locks).entryList({ s("batch_11_group_*") }, QDir::Files).isEmpty());
    // A polite request this time: the program has to end by itself within 30 s, otherwise the
    // guard above kills it.
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(30000));
}

} // namespace
