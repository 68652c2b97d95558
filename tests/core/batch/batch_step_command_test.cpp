// The command line of a batch step: its exact text, and what a real bash
// hands to the programs it names when it runs the line.
#include "batch/batch_step_command.h"

#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

BatchEditorStep stepOf(BatchStepType type)
{
    BatchEditorStep step = BatchEditorStep::fromType(type);
    step.flags.clear();
    step.syncFlags.clear();
    step.flagValues.clear();
    return step;
}

BatchEditorStep copyFolder(const char* srcRemote, const char* srcPath, const char* dstRemote, const char* dstPath)
{
    BatchEditorStep step = stepOf(BatchStepType::copyFolder);
    step.srcRemote = s(srcRemote);
    step.srcPath = s(srcPath);
    step.dstRemote = s(dstRemote);
    step.dstPath = s(dstPath);
    return step;
}

BatchEditorStep typed(BatchStepType type, BatchEditorStep step)
{
    step.type = type;
    return step;
}

TEST(BatchStepCommand, ExactLines)
{
    const struct {
        const char* name;
        BatchEditorStep step;
        const char* line;
    } cases[] = {
        { "copy without options", copyFolder("gdrive", "/Photos", "s3:", "backup"),
          R"(rclone copy "gdrive:/Photos" "s3:backup")" },
        { "local source", copyFolder("", "/Users/me/Docs", "r", ""), R"(rclone copy "/Users/me/Docs" "r:")" },
        { "empty endpoints", copyFolder("", "", "", ""), R"(rclone copy "" "")" },
        { "endpoint specials", copyFolder("", "/a \"b\" $c `d` \\e", "r", "x"),
          R"(rclone copy "/a \"b\" \$c \`d\` \\e" "r:x")" },
        { "drive letter remote", copyFolder("C:", "/Data", "r", "x"), R"(rclone copy "C:/Data" "r:x")" },
        { "root in the remote field", copyFolder("/", "Users/me", "/", ""), R"(rclone copy "/Users/me" "/")" },
        { "local path with a dash", copyFolder("", "-x", "r", "-y"), R"(rclone copy "./-x" "r:-y")" },
        // A single file goes to the target name the runner gives it; a
        // wildcard copies the folder's matching files, letter case aside.
        { "file to a folder", typed(BatchStepType::copyFile, copyFolder("r", "/in/a.txt", "s", "out")),
          R"(rclone copyto "r:/in/a.txt" "s:out/a.txt")" },
        { "file to a name", typed(BatchStepType::copyFile, copyFolder("r", "in/a.txt", "s", "out/b.v2")),
          R"(rclone copyto "r:in/a.txt" "s:out/b.v2")" },
        { "file to the root", typed(BatchStepType::copyFile, copyFolder("r", "in/a.txt", "s", "")),
          R"(rclone copyto "r:in/a.txt" "s:a.txt")" },
        { "wildcard files", typed(BatchStepType::copyFile, copyFolder("r", "/in/*.JPG", "s", "out")),
          "rclone copy \"r:/in\" \"s:out\" \\\n  --include \"/*.JPG\" --ignore-case" },
        { "rename", typed(BatchStepType::rename, copyFolder("r", "a", "r", "b")),
          "rclone move \"r:a\" \"r:b\" \\\n  --create-empty-src-dirs --delete-empty-src-dirs" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildBatchStepCommand(c.step), s(c.line));
    }

    // The same copy with a flag value holding a space and 8 transfers takes a
    // continuation line.
    BatchEditorStep withOptions = copyFolder("gdrive", "/Photos", "s3:", "backup");
    withOptions.flags = { s("--backup-dir") };
    withOptions.setFlagValue(s("--backup-dir"), s("old files"));
    withOptions.transfers = s(" 8 ");
    EXPECT_EQ(buildBatchStepCommand(withOptions),
              s("rclone copy \"gdrive:/Photos\" \"s3:backup\" \\\n  --backup-dir \"old files\" --transfers 8"));

    // A tilde value is quoted, a size stays bare; an empty value leaves the
    // flag alone; the error policy retry adds its count.
    BatchEditorStep values = copyFolder("a", "", "b", "");
    values.flags = { s("--backup-dir"), s("--max-transfer"), s("--suffix") };
    values.setFlagValue(s("--backup-dir"), s("~/old"));
    values.setFlagValue(s("--max-transfer"), s("1G"));
    values.setFlagValue(s("--suffix"), s(""));
    values.errorPolicy = s("retry");
    values.retryCount = 3;
    EXPECT_EQ(buildBatchStepCommand(values),
              s("rclone copy \"a:\" \"b:\" \\\n  --backup-dir \"~/old\" --max-transfer 1G --suffix --retries 3"));
    values.errorPolicy = s("skip");
    EXPECT_FALSE(buildBatchStepCommand(values).contains(s("--retries")));

    BatchEditorStep mkdir = stepOf(BatchStepType::mkdir);
    mkdir.remote = s("r");
    mkdir.path = s("backup");
    mkdir.folderName = s("2024");
    EXPECT_EQ(buildBatchStepCommand(mkdir), s(R"(rclone mkdir "r:backup/2024")"));
    mkdir.path.clear();
    EXPECT_EQ(buildBatchStepCommand(mkdir), s(R"(rclone mkdir "r:2024")"));

    BatchEditorStep list = stepOf(BatchStepType::filelist);
    list.remote = s("r");
    list.path = s("logs");
    list.pattern = s("*.log");
    EXPECT_EQ(buildBatchStepCommand(list),
              s("rclone ") + operationMetaByType(BatchStepType::filelist).command + s(R"( "r:logs" --include "*.log")"));

    BatchEditorStep rmdirs = stepOf(BatchStepType::rmdirs);
    rmdirs.remote = s("r");
    rmdirs.leaveRoot = true;
    EXPECT_TRUE(buildBatchStepCommand(rmdirs).endsWith(s(" \\\n  --leave-root")));
    rmdirs.leaveRoot = false;
    EXPECT_FALSE(buildBatchStepCommand(rmdirs).contains(u'\n'));

    BatchEditorStep sleep = stepOf(BatchStepType::sleep);
    sleep.sleepSeconds = 30;
    sleep.transfers = s("4");
    sleep.customFlags = s("--fast-list");
    EXPECT_EQ(buildBatchStepCommand(sleep), s("sleep 30"));
}

TEST(BatchStepCommand, ExistingOnlyAndAdditionalFlags)
{
    BatchEditorStep step = copyFolder("a", "", "b", "");
    step.flags = { s("--update"), s("--include") };
    step.setFlagValue(s("--include"), s("*.jpg"));
    step.include = s("*.png");
    step.exclude = s("tmp/**");
    step.minAge = s("7d");
    step.maxSize = s("5G");
    step.customFlags = s("--exclude *.tmp\n--checkers 16;\t-v");
    EXPECT_EQ(buildBatchStepCommand(step),
              s("rclone copy \"a:\" \"b:\" \\\n  --update --include \"*.jpg\" --include \"*.png\" --exclude \"tmp/**\" "
                "--min-age 7d --max-size 5G --exclude \"*.tmp\" --checkers 16 --verbose"));

    step.existingOnly = true;
    EXPECT_EQ(buildBatchStepCommand(step),
              s("rclone copy \"a:\" \"b:\" \\\n  --update --files-from-raw "
                "\"<destination files matching the step filters>\" --checkers 16 --verbose"));
}

TEST(BatchStepCommand, SecretValuesAreMaskedUnlessShown)
{
    BatchEditorStep step = copyFolder("a", "", "b", "");
    step.customFlags = s("--sftp-pass hunter2 --webdav-password=pw1 --dropbox-token 'tok en' "
                         "--s3-secret-access-key=ak --box-client-secret cs --header \"Authorization: Bearer xyz\" "
                         "--header-upload=\"Authorization: Basic Zm9v\" --ask-password=false --transfers 4");
    const QString masked = buildBatchStepCommand(step);
    for (const char* secret : { "hunter2", "pw1", "tok en", "ak", "cs", "xyz", "Zm9v" })
        EXPECT_FALSE(masked.contains(s(secret))) << secret << "\n" << masked.toStdString();
    EXPECT_TRUE(masked.contains(s("--sftp-pass \"***\" \"--webdav-password=***\" --dropbox-token \"***\"")))
        << masked.toStdString();
    EXPECT_TRUE(masked.contains(s("--header \"Authorization: ***\""))) << masked.toStdString();
    EXPECT_TRUE(masked.contains(s("--ask-password=false --transfers 4"))) << masked.toStdString();

    const QString shown = buildBatchStepCommand(step, BatchCommandSecrets::shown);
    EXPECT_TRUE(shown.contains(s("--sftp-pass hunter2"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(s("\"Authorization: Bearer xyz\""))) << shown.toStdString();

    // The preview masks a chip's value and a password in an on-the-fly remote.
    BatchEditorStep chip = copyFolder(":sftp,host=h,pass=secretpw", "x", "b", "");
    chip.flags = { s("--backup-dir") };
    chip.setFlagValue(s("--backup-dir"), s("old"));
    chip.customFlags = s("--ftp-pass=p4ss");
    const QString preview = buildBatchCliPreview({ chip });
    EXPECT_FALSE(preview.contains(s("secretpw")));
    EXPECT_FALSE(preview.contains(s("p4ss")));
}

TEST(BatchStepCommand, PreviewKeepsEveryNameInItsComment)
{
    BatchEditorStep first = copyFolder("a", "", "b", "");
    first.name = s("Copy\nrm -rf /tmp/x");
    first.errorPolicy = s("stop");
    BatchEditorStep second = stepOf(BatchStepType::sleep);
    second.name = s("Wait");
    second.sleepSeconds = 5;
    second.errorPolicy = s("skip");
    EXPECT_EQ(buildBatchCliPreview({ first, second }),
              s("# Step 1: Copy rm -rf /tmp/x\nrclone copy \"a:\" \"b:\"\n# Error policy: stop\n\n"
                "# Step 2: Wait\nsleep 5\n# Error policy: skip\n\n"));
}

// ---------------------------------------------------------------------------
// Lines run by bash, with a fake rclone first on PATH.
// ---------------------------------------------------------------------------

class BatchStepCommandShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bin.isValid());
        ASSERT_TRUE(work.isValid());
        // Each argument followed by a NUL, so that arguments holding line
        // breaks compare exactly.
        QFile fake(bin.filePath(s("rclone")));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n");
        fake.close();
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    struct Run {
        QStringList words;
        int exitCode = -1;
        QString error;
    };

    Run runLine(const QString& line)
    {
        QProcess bash;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(s("PATH"), bin.path() + u':' + env.value(s("PATH")));
        bash.setProcessEnvironment(env);
        bash.setWorkingDirectory(work.path());
        bash.start(s("bash"), { s("-c"), line });
        Run run;
        if (!bash.waitForFinished(60000)) {
            bash.kill();
            bash.waitForFinished();
            return run;
        }
        run.exitCode = bash.exitCode();
        run.error = QString::fromUtf8(bash.readAllStandardError());
        QString out = QString::fromUtf8(bash.readAllStandardOutput());
        if (out.endsWith(QChar(0)))
            out.chop(1);
        run.words = out.isEmpty() ? QStringList() : out.split(QChar(0));
        return run;
    }

    QTemporaryDir bin;
    QTemporaryDir work;
};

TEST_F(BatchStepCommandShell, EveryStepTextReachesRcloneLiterally)
{
    const QString tricky = s("a $HOME `id` \"q\" 'x' \\n ~ !x *.jpg\nline two");
    BatchEditorStep step = copyFolder("", "", "remote name", "/$(touch pwned)");
    step.srcPath = tricky;
    // A chip of a flag the catalogue does not know keeps its value in its own
    // word, so the word after it is never taken for the value.
    step.flags = { s("--backup-dir"), s("--suffix"), s("--zz-unknown"), s("--zz-bare") };
    step.setFlagValue(s("--backup-dir"), s("~/old files"));
    step.setFlagValue(s("--suffix"), s("-1"));
    step.setFlagValue(s("--zz-unknown"), s("v $x"));
    step.syncFlags = {};
    step.transfers = s("8");
    step.bwLimit = s("10M");
    step.include = tricky;
    step.minAge = s("$((1+1))");
    step.customFlags = s("--exclude \"a b\" --user-agent 'x;y' --header `date`");

    const Run run = runLine(buildBatchStepCommand(step, BatchCommandSecrets::shown));
    ASSERT_EQ(run.exitCode, 0) << run.error.toStdString();
    const QStringList expected {
        s("copy"),        tricky,           s("remote name:/$(touch pwned)"),
        s("--backup-dir"), s("~/old files"), s("--suffix"),
        s("-1"),          s("--zz-unknown=v $x"), s("--zz-bare"),
        s("--transfers"), s("8"),
        s("--bwlimit"),   s("10M"),         s("--include"),
        tricky.trimmed(), s("--min-age"),   s("$((1+1))"),
        s("--exclude"),   s("a b"),         s("--user-agent"),
        s("x;y"),         s("--header"),    s("`date`"),
    };
    EXPECT_EQ(run.words, expected);
    EXPECT_FALSE(QFile::exists(QDir(work.path()).filePath(s("pwned"))));
}

TEST_F(BatchStepCommandShell, LocalRootsAndDashPaths)
{
    const struct {
        const char* name;
        BatchEditorStep step;
        QStringList words;
    } cases[] = {
        { "root remote", copyFolder("/", "", "/", "Users/me"), { s("copy"), s("/"), s("/Users/me") } },
        { "path in the remote field", copyFolder("/data/in", "/sub", "/mnt/", "x"),
          { s("copy"), s("/data/in/sub"), s("/mnt/x") } },
        { "drive roots", copyFolder("C:", "", "D:\\", "/x"), { s("copy"), s("C:/"), s("D:/x") } },
        { "dash paths", copyFolder("", "-x", "", "--dry-run"), { s("copy"), s("./-x"), s("./--dry-run") } },
        { "home", copyFolder("~", "a b", "~/", ""),
          { s("copy"), QDir::homePath() + s("/a b"), QDir::homePath() } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = runLine(buildBatchStepCommand(c.step));
        ASSERT_EQ(run.exitCode, 0) << run.error.toStdString();
        EXPECT_EQ(run.words, c.words);
    }
}

TEST_F(BatchStepCommandShell, ShellCommandStepRunsInItsFolderUnderItsLimit)
{
    QDir(work.path()).mkdir(s("it's a dir"));
    const QString folder = QDir(work.path()).filePath(s("it's a dir"));

    BatchEditorStep step = stepOf(BatchStepType::shellCommand);
    step.shellCommand = s("printf '%s\\0' \"$(pwd)\" 'it''s' \"$((2+3))\"\nprintf '%s\\0' \"second line\"");
    step.shellWorkingDir = folder;
    step.shellTimeout = 60;
    const QString line = buildBatchStepCommand(step);
    EXPECT_TRUE(line.startsWith(s("(cd -- "))) << line.toStdString();
    Run run = runLine(line);
    ASSERT_EQ(run.exitCode, 0) << run.error.toStdString();
    EXPECT_EQ(run.words, QStringList({ folder, s("its"), s("5"), s("second line") }));

    // Without a folder the command runs where the script runs; the limit ends
    // a command that overruns it (timeout's exit code 124).
    step.shellWorkingDir = s("  ");
    step.shellCommand = s("sleep 30");
    step.shellTimeout = 1;
    EXPECT_EQ(buildBatchStepCommand(step), s("timeout 1 sh -c 'sleep 30'"));
    run = runLine(buildBatchStepCommand(step));
    EXPECT_EQ(run.exitCode, 124);
}

} // namespace

// The kept preview builds again only the places whose step changed, and its
// text is always the one built from scratch.
TEST(BatchCliPreviewBuilder, BuildsOnlyTheChangedPlacesAndMatchesAFullBuild)
{
    QList<BatchEditorStep> steps;
    for (int i = 0; i < 5; ++i)
        steps.append(copyFolder("gdrive", qPrintable(QStringLiteral("/p%1").arg(i)), "s3:", "backup"));
    BatchCliPreviewBuilder builder;
    EXPECT_EQ(builder.text(steps), buildBatchCliPreview(steps));
    EXPECT_EQ(builder.partsBuilt(), 5);

    const struct {
        const char* name;
        std::function<void(QList<BatchEditorStep>&)> edit;
        int built;
    } cases[] = {
        { "the same list", [](QList<BatchEditorStep>&) {}, 0 },
        { "an equal copy", [](QList<BatchEditorStep>& list) { list = QList<BatchEditorStep>(list.begin(), list.end()); }, 0 },
        { "one step edited", [](QList<BatchEditorStep>& list) { list[2].srcPath = s("/other"); }, 1 },
        { "a step added", [](QList<BatchEditorStep>& list) { list.append(stepOf(BatchStepType::mkdir)); }, 1 },
        { "the first step removed", [](QList<BatchEditorStep>& list) { list.removeFirst(); }, 5 },
        { "all removed", [](QList<BatchEditorStep>& list) { list.clear(); }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit(steps);
        const int before = builder.partsBuilt();
        EXPECT_EQ(builder.text(steps), buildBatchCliPreview(steps));
        EXPECT_EQ(builder.partsBuilt() - before, c.built);
    }
}
