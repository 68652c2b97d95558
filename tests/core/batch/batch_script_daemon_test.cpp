// The exported shell script does what the run does: one batch with a step of
// every data kind on local folders runs once through the application's
// runner against a real rclone daemon and once as the exported script with
// the real rclone command line, each on its own copy of the same tree; the
// two trees they leave are the same. The steps are stored ones, as a saved
// or imported batch holds them, with options left out where a stored step
// may lack them.
#include "core/jobs/job_monitor_support.h"

#include "batch/batch_editor_step.h"
#include "batch/batch_job.h"
#include "batch/batch_job_runner.h"
#include "batch/batch_script.h"
#include "batch/batch_utility_steps.h"

#include "rc/embedded_daemon_state.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

class BatchScriptDaemonTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        ASSERT_TRUE(daemon.call(s("config/create"), { { "name", "loc" }, { "type", "local" }, { "parameters", Json::object() } })
                        .ok());
    }

    static void put(const QString& file, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << file.toStdString();
        out.write(data);
    }

    static void makeTree(const QString& root)
    {
        for (const char* file : { "src/a.txt", "src/sub/b.txt", "file.txt", "movesrc/m.txt", "movesrc/deep/n.txt",
                                  "torename/t.txt", "torename/sub/u.txt", "old/x.txt", "old/y/z.txt", "junk/j.txt",
                                  "junk/keep.txt", "purgeme/p.txt", "purgeme/q/r.txt", "pics/A.JPG", "pics/b.jpg",
                                  "pics/c.png" })
            put(root + u'/' + QString::fromLatin1(file), QByteArray(file));
        for (const char* folder : { "src/empty", "voids/v1/v2", "voids/w" })
            ASSERT_TRUE(QDir().mkpath(root + u'/' + QString::fromLatin1(folder)));
    }

    // Every entry below root: folders end in "/", files carry their content.
    static QStringList tree(const QString& root)
    {
        QStringList found;
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(root).relativeFilePath(path);
            if (it.fileInfo().isDir()) {
                found.append(relative + u'/');
                continue;
            }
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            found.append(relative + s(" = ") + QString::fromUtf8(file.readAll()).trimmed());
        }
        found.sort();
        return found;
    }

    // One stored step of every data kind (and a shell and a sleep step) on
    // the tree at root, as a saved batch keeps them.
    static QList<BatchStep> steps(const QString& root)
    {
        const auto p = [&root](const char* path) { return root + u'/' + QString::fromLatin1(path); };
        const auto transfer = [&p](const char* from, const char* to) {
            return BatchParameters { { s("src_remote"), s("loc") }, { s("src_path"), p(from) },
                                     { s("dst_remote"), s("loc") }, { s("dst_path"), p(to) } };
        };
        const auto single = [&p](const char* path) {
            return BatchParameters { { s("remote"), s("loc") }, { s("path"), p(path) } };
        };
        BatchParameters deleting = single("old");
        deleting.set(s("_flags"), s(R"(["--rmdirs"])"));
        // A create-folder step imported with a folder name below its path.
        BatchParameters nested = single("nest");
        nested.set(s("folder_name"), s("inner"));
        BatchParameters listing = single("src");
        listing.set(s("pattern"), s("*.txt"));
        const QList<std::pair<BatchStepType, BatchParameters>> kinds {
            { BatchStepType::mkdir, single("made") },
            { BatchStepType::mkdir, nested },
            { BatchStepType::copyFolder, transfer("src", "copied") },
            { BatchStepType::copyFile, transfer("file.txt", "made/renamed.txt") },
            { BatchStepType::copyFile, transfer("file.txt", "made") },
            { BatchStepType::copyFile, transfer("pics/*.jpg", "jpgs") },
            { BatchStepType::sync, transfer("src", "synced") },
            { BatchStepType::check, transfer("src", "synced") },
            { BatchStepType::move, transfer("movesrc", "moved") },
            { BatchStepType::rename, transfer("torename", "renamed") },
            { BatchStepType::deleteFolder, deleting },
            { BatchStepType::deleteFile, single("junk/j.txt") },
            { BatchStepType::purge, single("purgeme") },
            // No leave_root: the stored step does not say.
            { BatchStepType::rmdirs, single("voids") },
            { BatchStepType::filelist, listing },
            { BatchStepType::shellCommand,
              { { s("command"), s("echo ran > shell.txt") }, { s("working_directory"), root }, { s("timeout_seconds"), s("60") } } },
            { BatchStepType::sleep, { { s("sleep_seconds"), s("0") } } },
        };
        QList<BatchStep> list;
        for (const auto& [type, parameters] : kinds) {
            BatchStep step;
            step.id = s("s%1").arg(list.size());
            step.type = type;
            step.order = list.size();
            step.parameters = parameters;
            list.append(step);
        }
        return list;
    }

    RcloneDaemonFixture daemon;
};

} // namespace

TEST_F(BatchScriptDaemonTest, TheExportedScriptLeavesTheTreeTheRunLeaves)
{
    const QString appRoot = daemon.localRoot() + s("/app");
    const QString scriptRoot = daemon.localRoot() + s("/script");
    makeTree(appRoot);
    makeTree(scriptRoot);
    ASSERT_EQ(tree(appRoot), tree(scriptRoot));
    // The embedded daemon, of rclone 1.60.1: it answers no config/paths, so
    // the run's check gets the file its supervision started it with; the
    // script's rclone command line reads the default rclone.conf of this
    // test's home.
    controller.selectedConnection()->isInternal = true;
    EmbeddedDaemonState::proven(daemon.port());
    ASSERT_TRUE(Preferences::instance().setString(s("tovir.rcloneConfigLocation"), daemon.configPath()));
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + s("/.config"));
    QDir().mkpath(xdg + s("/rclone"));
    QFile::remove(xdg + s("/rclone/rclone.conf"));
    ASSERT_TRUE(QFile::copy(daemon.configPath(), xdg + s("/rclone/rclone.conf")));

    BatchJob job;
    job.id = 1;
    job.title = s("every kind");
    job.setSteps(steps(appRoot));
    BatchJobRunner runner(job, batchStepExecutors());
    QStringList failures;
    QObject::connect(&runner, &BatchJobRunner::stepFailed,
                     [&](const QString& id, const QString& error) { failures.append(id + s(": ") + error); });
    bool closed = false;
    QObject::connect(&runner, &BatchJobRunner::closed, [&] { closed = true; });
    EXPECT_TRUE(awaitTask(runner.execute()));
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(s("; ")).toStdString();

    QList<BatchEditorStep> edited;
    for (const BatchStep& step : steps(scriptRoot))
        edited.append(BatchEditorStep::fromBatchStep(step));
    const QString script = buildBatchShellScript(s("every kind"), edited);
    const QString path = environment.root() + s("/batch.sh");
    put(path, script.toUtf8());
    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(s("RCLONE_CONFIG"), daemon.configPath());
    bash.setProcessEnvironment(env);
    // Not "/": a path that lost its "/" would land below this folder.
    bash.setWorkingDirectory(environment.makeDir(s("elsewhere")));
    bash.start(s("bash"), { path });
    ASSERT_TRUE(bash.waitForFinished(120000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString() << "\n" << script.toStdString();

    const QStringList left = tree(appRoot);
    EXPECT_EQ(tree(scriptRoot).join(u'\n').toStdString(), left.join(u'\n').toStdString()) << script.toStdString();
    // What the steps did, so that two runs that both did nothing cannot agree.
    for (const char* entry : { "made/renamed.txt = file.txt", "made/file.txt = file.txt", "jpgs/A.JPG = pics/A.JPG",
                               "copied/sub/b.txt = src/sub/b.txt", "renamed/sub/u.txt = torename/sub/u.txt",
                               "moved/deep/n.txt = movesrc/deep/n.txt", "old/", "voids/", "shell.txt = ran", "nest/inner/" })
        EXPECT_TRUE(left.contains(QString::fromLatin1(entry))) << entry << "\n" << left.join(u'\n').toStdString();
    for (const char* gone : { "junk/j.txt = junk/j.txt", "purgeme/", "old/y/", "voids/w/", "jpgs/c.png = pics/c.png" })
        EXPECT_FALSE(left.contains(QString::fromLatin1(gone))) << gone;
    EXPECT_TRUE(QDir(environment.root() + s("/elsewhere")).isEmpty());
}
