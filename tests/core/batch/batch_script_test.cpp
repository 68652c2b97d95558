// The exported bash script, run by bash: with real rclone and a temporary
// rclone.conf holding a local remote "loc", a copy step copies and an
// update-existing-only step brings only the files already at the destination
// up to date; with a fake rclone that records its arguments, hostile names
// and paths reach echo and rclone literally and nothing else runs.
#include "batch/batch_script.h"

#include "support/temp_environment.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

class BatchScriptTest : public ::testing::Test {
protected:
    // Creates missing parent folders and replaces an existing file. The assertion returns only
    // from this helper, so a test goes on after a failed write, though it is marked as failed.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }
    static QByteArray readFile(const QString& path)
    {
        // The marker text keeps a missing file distinct from an empty one in a failed comparison.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The two streams are kept apart because step titles are expected on the standard output and
    // the notice about a skipped step on the error output.
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Runs the script with bash in the given environment.
    Run runScript(const QString& script, const QProcessEnvironment& env)
    {
        // Runs within one test reuse this path; each overwrites the script before it.
        const QString path = environment.root() + s("/batch.sh");
        writeFile(path, script.toUtf8());
        QProcess bash;
        bash.setProcessEnvironment(env);
        // Not "/": a local remote would read "loc:tmp/x" there as the
        // absolute path; the script has to name "loc:/tmp/x" itself.
        bash.setWorkingDirectory(environment.makeDir(s("elsewhere")));
        // The file is passed to bash as an argument, so it needs no execute permission.
        bash.start(s("bash"), { path });
        // An expectation rather than an assertion, since this function returns a value; after a
        // timeout the caller still gets the output read so far.
        EXPECT_TRUE(bash.waitForFinished(120000));
        return { bash.exitCode(), QString::fromUtf8(bash.readAllStandardOutput()),
                 QString::fromUtf8(bash.readAllStandardError()) };
    }

    TempEnvironment environment;
};

TEST_F(BatchScriptTest, RealRcloneCopiesAndAnExistingOnlyStepTouchesOnlyFilesAlreadyThere)
{
    const QString rclone = QStandardPaths::findExecutable(s("rclone"));
    ASSERT_FALSE(rclone.isEmpty()) << "rclone is needed (scripts/install-deps)";
    const QString root = environment.makeDir(s("data"));
    writeFile(root + s("/src/a.txt"), "new a");
    writeFile(root + s("/src/b.txt"), "new b");
    writeFile(root + s("/src/sub/c.txt"), "new c");
    // The cache lacks b.txt, the file an existing-only step must not create. "old" also differs in
    // length from "new a" and "new c", so rclone sees a change even if the modification times are
    // close together.
    writeFile(root + s("/cache/a.txt"), "old");
    writeFile(root + s("/cache/sub/c.txt"), "old");
    const QString config = environment.root() + s("/rclone.conf");
    writeFile(config, "[loc]\ntype = local\n");

    BatchEditorStep copy = BatchEditorStep::fromType(BatchStepType::copyFolder);
    copy.name = s("Copy everything");
    copy.srcRemote = s("loc");
    copy.srcPath = root + s("/src");
    // Written with its colon here and without it elsewhere; both spellings have to lead to the
    // same remote. The space in the path below needs quoting in the script.
    copy.dstRemote = s("loc:");
    copy.dstPath = root + s("/full copy");
    BatchEditorStep refresh = BatchEditorStep::fromType(BatchStepType::copyFolder);
    refresh.name = s("Refresh the cache");
    refresh.srcRemote = s("loc");
    refresh.srcPath = root + s("/src");
    refresh.dstRemote = s("loc");
    refresh.dstPath = root + s("/cache");
    refresh.existingOnly = true;
    refresh.include = s("*.txt");
    // The line break in the title has to become a space, or the rest of the title would leave the
    // header comment and be run as a command.
    const QString script = buildBatchShellScript(s("Cache\nrefresh"), { copy, refresh });
    EXPECT_TRUE(script.startsWith(s("#!/bin/bash\n# Cirrodesk Batch Job: Cache refresh\nset -e\n\n")));
    // Which files exist at the destination is known only when the script runs, so it has to
    // collect them into a temporary file instead of carrying a placeholder.
    EXPECT_FALSE(script.contains(s("<destination files")));
    EXPECT_TRUE(script.contains(s("mktemp")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // rclone reads its configuration path from this variable, so the user's own remotes play no
    // part.
    env.insert(s("RCLONE_CONFIG"), config);
    const Run run = runScript(script, env);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << "\n" << script.toStdString();
    EXPECT_TRUE(run.out.contains(s("Step 1: Copy everything\n")));
    EXPECT_TRUE(run.out.contains(s("Step 2: Refresh the cache\n")));
    for (const char* name : { "a.txt", "b.txt", "sub/c.txt" })
        EXPECT_TRUE(QFileInfo::exists(root + s("/full copy/") + QString::fromLatin1(name))) << name;
    EXPECT_EQ(readFile(root + s("/cache/a.txt")), "new a");
    EXPECT_EQ(readFile(root + s("/cache/sub/c.txt")), "new c");
    // b.txt matches the include pattern, so only the existing-only rule can have kept it out.
    EXPECT_FALSE(QFileInfo::exists(root + s("/cache/b.txt")));

    // A failing step stops the script before the next one.
    BatchEditorStep broken = copy;
    // The configuration doesn't define this remote, so rclone fails and set -e ends the script
    // before the second step prints its title.
    broken.srcRemote = s("nosuchremote");
    BatchEditorStep after = copy;
    after.name = s("Never");
    after.dstPath = root + s("/never");
    const Run stopped = runScript(buildBatchShellScript(s("x"), { broken, after }), env);
    EXPECT_NE(stopped.exitCode, 0);
    EXPECT_FALSE(stopped.out.contains(s("Never")));
    EXPECT_FALSE(QFileInfo::exists(root + s("/never")));

    // A failure the run would skip does not stop the script either.
    broken.errorPolicy = s("skip");
    // Same steps, but the first may now fail: the notice goes to the error output, the exit code
    // stays 0, and a.txt below "never" proves that the second step ran.
    const Run skipped = runScript(buildBatchShellScript(s("x"), { broken, after }), env);
    EXPECT_EQ(skipped.exitCode, 0) << skipped.err.toStdString();
    EXPECT_TRUE(skipped.err.contains(s("Step 1 failed, skipped")));
    EXPECT_TRUE(QFileInfo::exists(root + s("/never/a.txt")));
}

TEST_F(BatchScriptTest, HostileNamesAndPathsReachEchoAndRcloneLiterally)
{
    // A fake rclone that writes each argument on its own line.
    const QString bin = environment.makeDir(s("bin"));
    const QString log = environment.root() + s("/args.log");
    // A line "--" closes each call. The fake prints nothing, so the destination listing comes back
    // empty, and it exits with 0, so the script carries on.
    writeFile(bin + s("/rclone"), "#!/bin/bash\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$FAKE_RCLONE_LOG\"; done\n"
                                  "printf -- '--\\n' >> \"$FAKE_RCLONE_LOG\"\n");
    // A newly written file isn't executable, and the shell would not run it as a command.
    QFile::setPermissions(bin + s("/rclone"), QFile::permissions(bin + s("/rclone")) | QFileDevice::ExeOwner);
    // Exists only if one of the touch commands hidden in the names, paths and flags below was run.
    const QString marker = environment.root() + s("/pwned");

    // Covers both kinds of quotes, both forms of command substitution, a variable, a line break
    // and an exclamation mark. arg() puts the marker in for both %1 at once.
    const QString hostile = s("it's \"quoted\" $(touch %1) `touch %1` $HOME\nsecond line !x").arg(marker);
    BatchEditorStep step = BatchEditorStep::fromType(BatchStepType::copyFolder);
    step.name = hostile;
    step.srcRemote = s("loc");
    step.srcPath = s("dir $(touch %1) `touch %1` it's").arg(marker);
    step.dstRemote = s("loc");
    // The double quote would end a double-quoted string, and the semicolon would then start a
    // command.
    step.dstPath = s("out\"; touch %1; \"").arg(marker);
    // The single quotes group the text into one argument and are dropped, so rclone should get
    // $(touch ...) without them, as checked below.
    step.customFlags = s("--exclude '$(touch %1)'").arg(marker);
    BatchEditorStep existing = step;
    existing.name = s("second");
    existing.existingOnly = true;
    const QString script = buildBatchShellScript(s("Title $(touch %1)\n`x`").arg(marker), { step, existing });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Put first so that the fake is found before an installed rclone, while bash still finds its
    // other tools in the rest.
    env.insert(s("PATH"), bin + u':' + env.value(s("PATH")));
    env.insert(s("FAKE_RCLONE_LOG"), log);
    const Run run = runScript(script, env);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << "\n" << script.toStdString();
    EXPECT_FALSE(QFileInfo::exists(marker)) << script.toStdString();
    // Compared with the line break and the unexpanded $HOME in place, so echo must have received
    // the name as a single literal text.
    EXPECT_TRUE(run.out.startsWith(s("Step 1: ") + hostile + u'\n')) << run.out.toStdString();

    const QStringList args = QString::fromUtf8(readFile(log)).split(u'\n');
    ASSERT_GE(args.size(), 6) << args.join(u'|').toStdString();
    // The first three lines belong to the first step's call; the paths hold no line break, so each
    // argument takes exactly one line.
    EXPECT_EQ(args.mid(0, 3), (QStringList { s("copy"), s("loc:") + step.srcPath, s("loc:") + step.dstPath }));
    EXPECT_TRUE(args.contains(s("$(touch %1)").arg(marker)));
    // The existing-only step lists the destination first, then copies with
    // the list's file.
    const qsizetype lsf = args.indexOf(s("lsf"));
    ASSERT_GE(lsf, 0);
    EXPECT_TRUE(args.contains(s("loc:") + step.dstPath));
    // The index after it is valid, because the fake ends every call with a "--" line.
    const qsizetype raw = args.indexOf(s("--files-from-raw"));
    ASSERT_GE(raw, 0);
    // mktemp follows TMPDIR where it is set and otherwise uses /tmp, hence the two accepted
    // beginnings.
    EXPECT_TRUE(args[raw + 1].startsWith(QDir::tempPath()) || args[raw + 1].startsWith(s("/tmp")))
        << args[raw + 1].toStdString();
}

} // namespace
