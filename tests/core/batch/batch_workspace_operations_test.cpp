// The batch workspace's operations on its state, against a real job
// database file and real files: a save checks before it writes and then
// creates, updates or re-creates the row; an import reads only batch files
// in UTF-8; an export leaves secret values out unless asked and writes a
// runnable script; user templates are stored; a deletion is checked against
// the last step and the steps that refer to it; a single step's run takes
// the earlier steps whose outputs it uses.
#include "batch/batch_workspace_operations.h"
#include "batch/batch_workspace_state.h"

#include "base/preferences.h"
#include "batch/batch_job.h"
#include "db/job_database.h"
#include "jobs/job_run_hooks.h"

#include "../db/db_test_support.h"
#include "support/text.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Makes a mkdir step with a filled remote. The id comes from the caller, because references such
// as {{step1.full_path}} find a step by its id.
BatchEditorStep operationsMkdir(const QString& id, const QString& path)
{
    BatchEditorStep step = BatchEditorStep::fromType(BatchStepType::mkdir);
    step.id = id;
    // Without a name, a step is listed by its id alone; the deletion and single-run checks below
    // expect plain "step1" and "step3".
    step.name.clear();
    step.remote = s("r");
    step.path = path;
    return step;
}

// Three mkdir steps under the given title, where the third takes its path from the first one's
// output. That reference is what the deletion and single-run checks work with, and the count of
// three fixes the index of the schedule node.
BatchFileContent operationsContent(const QString& title)
{
    BatchFileContent content;
    content.title = title;
    content.description = s("nightly");
    content.risk = TemplateRisk::low;
    content.steps = { operationsMkdir(s("step1"), s("one")), operationsMkdir(s("step2"), s("two")),
                      operationsMkdir(s("step3"), s("{{step1.full_path}}")) };
    return content;
}

// Adds a counter for reschedules and a temporary folder to the job database fixture. GoogleTest
// builds a new object for each test, so the counter starts at zero and the folder is fresh.
class BatchWorkspaceOperationsTest : public JobDatabaseTest {
protected:
    BatchWorkspaceOperationsTest()
    {
        // The hook is static but captures this, so it may only be called while this fixture lives.
        // It counts calls and does no scheduling, which lets a test tell how many saves asked for
        // it.
        JobRunHooks::rescheduleTasks = [this]() -> QCoro::Task<void> {
            ++reschedules;
            co_return;
        };
    }

    // Runs the save coroutine to its end, so callers can check the state and the row right after.
    // The QPointer turns null if the state is destroyed, and here the caller's reference keeps it
    // alive throughout.
    BatchWorkspaceSaveResult save(BatchWorkspaceState& state)
    {
        return awaitTask(saveBatchWorkspace(QPointer<BatchWorkspaceState>(&state)));
    }

    // Takes raw bytes, so a test can write text that is not valid UTF-8. Opening for writing
    // truncates, which lets one path be reused for several cases, and the file is closed when the
    // function returns.
    void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // A fatal assertion only leaves this helper; the test is marked as failed, but the caller
        // goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    int reschedules = 0;
    // The folder and its contents are removed when the fixture is destroyed.
    QTemporaryDir files;
};

} // namespace

// Walks one state through the outcomes in order, and each step builds on the row and id left by
// the one before, so the blocks cannot be reordered. Only the three saves that reach the database
// may ask for a reschedule.
TEST_F(BatchWorkspaceOperationsTest, ASaveChecksFirstThenCreatesUpdatesAndRecreatesTheRow)
{
    BatchWorkspaceState state({});
    // A title of blanks counts as missing, since titles are trimmed before they are checked.
    state.applyContent(operationsContent(s("  ")));

    // Refused before anything is written.
    EXPECT_EQ(save(state).outcome, BatchWorkspaceSaveOutcome::titleMissing);
    state.setTitle(s(" Nightly "));
    state.setScheduleEnabled(true);
    // The first input is the minutes field, and "xx" is no valid value for it.
    state.setScheduleInputs({ s("xx"), {}, {}, {}, {} });
    EXPECT_EQ(save(state).outcome, BatchWorkspaceSaveOutcome::scheduleInvalid);
    // The three steps take indexes 0 to 2, so 3 lies just behind them. The refused save moves the
    // selection there to show the user what to correct.
    EXPECT_EQ(state.selectedStepIndex(), 3); // the schedule node
    // Neither refusal may leave a row behind: the checks come before the first write.
    EXPECT_TRUE(awaitTask(BatchJob::getAll()).isEmpty());
    // The blanks around 5 are deliberate; the stored row must hold "5".
    state.setScheduleInputs({ s(" 5 "), s("2"), {}, {}, {} });

    // Created: the row holds the batch as edited and the state is saved.
    EXPECT_EQ(save(state).outcome, BatchWorkspaceSaveOutcome::created);
    // The id is dereferenced below, so the test must stop here if the save did not set it.
    ASSERT_TRUE(state.savedBatchJobId());
    EXPECT_FALSE(state.hasChanges());
    EXPECT_FALSE(state.isSaving());
    // Read back from the database and not from the state, so the checks show what was really
    // stored.
    std::optional<BatchJob> stored = awaitTask(BatchJob::get(*state.savedBatchJobId()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->title, s("Nightly"));
    EXPECT_EQ(*stored->risk, s("LOW"));
    EXPECT_EQ(*stored->scheduleMinutes, s("5"));
    EXPECT_EQ(*stored->scheduleEnabled, 1);
    EXPECT_EQ(stored->readSteps().steps.size(), 3);
    // The content names no connection, so this is the default that a new row gets.
    EXPECT_EQ(*stored->connectionName, s("Embedded Rclone"));

    // Updated under the same id.
    const qint64 id = *state.savedBatchJobId();
    // The state remembers the id from the first save, which is what turns this save into an
    // update.
    state.setTitle(s("Nightly 2"));
    EXPECT_EQ(save(state).outcome, BatchWorkspaceSaveOutcome::updated);
    EXPECT_EQ(state.savedBatchJobId(), id);
    EXPECT_EQ(*awaitTask(BatchJob::get(id))->title, s("Nightly 2"));

    // Another batch may not take the title.
    BatchWorkspaceState other({});
    other.applyContent(operationsContent(s("Nightly 2")));
    // The second state has no id of its own, so the row with this title belongs to another batch.
    // The refused save must not give it an id either.
    const BatchWorkspaceSaveResult taken = save(other);
    EXPECT_EQ(taken.outcome, BatchWorkspaceSaveOutcome::titleTaken);
    EXPECT_FALSE(other.savedBatchJobId());
    EXPECT_TRUE(other.hasChanges() || !other.savedBatchJobId());

    // The row went meanwhile: saved again as a new row.
    awaitTask(BatchJob::remove(id));
    // The state still holds the id of the removed row. The save finds nothing to update, inserts a
    // new row and takes over the new id, so the user's edits are not lost.
    state.setTitle(s("Nightly 3"));
    EXPECT_EQ(save(state).outcome, BatchWorkspaceSaveOutcome::recreated);
    ASSERT_TRUE(state.savedBatchJobId());
    EXPECT_NE(*state.savedBatchJobId(), id);
    // One row in all: the refused batch left none, and the re-created row replaced the removed
    // one.
    EXPECT_EQ(awaitTask(BatchJob::getAll()).size(), 1);

    // A save already running refuses a second one.
    state.setSaving(true);
    EXPECT_EQ(save(state).outcome, BatchWorkspaceSaveOutcome::busy);
    state.setSaving(false);
    // One each for created, updated and re-created. The refused saves change no row and so leave
    // the schedule alone.
    EXPECT_EQ(reschedules, 3);
}

// A save that cannot open the database must report failure as a result and leave the state usable:
// no longer saving, and with its edits still marked as unsaved.
TEST_F(BatchWorkspaceOperationsTest, AFailingDatabaseIsAnOutcomeWithItsReason)
{
    BatchWorkspaceState state({});
    state.applyContent(operationsContent(s("Nightly")));
    // Gives the state an edit, so that hasChanges() below has something to keep.
    state.setTitle(s("Nightly, edited"));
    // The database's folder is a file: it cannot be opened.
    write(files.path() + s("/blocked"), "x");
    JobDatabase::debugSupportDirectory = [this]() { return files.path() + s("/blocked"); };
    const BatchWorkspaceSaveResult result = save(state);
    EXPECT_EQ(result.outcome, BatchWorkspaceSaveOutcome::failed);
    EXPECT_FALSE(result.failure.isEmpty());
    // The flag has to be cleared on failure as well, or each later save would be refused as busy.
    EXPECT_FALSE(state.isSaving());
    EXPECT_TRUE(state.hasChanges());
    EXPECT_EQ(reschedules, 0);
}

// Writes a batch with the export functions, reads it back, then tries inputs that must give an
// error text and no content.
TEST_F(BatchWorkspaceOperationsTest, AnImportReadsOnlyBatchFilesInUtf8)
{
    // The check mark in the title takes several bytes in UTF-8, so a wrong decoding would show up
    // in the title comparison.
    const QString good = files.path() + s("/good.json");
    const QByteArray text = batchFileText(buildBatchFileJson(operationsContent(s("Nachtlauf ✓")), QDate(2026, 1, 2)))
                                .toUtf8();
    write(good, text);
    const BatchWorkspaceFileRead read = readBatchWorkspaceFile(good);
    ASSERT_TRUE(read.imported);
    EXPECT_EQ(read.imported->content.title, s("Nachtlauf ✓"));
    EXPECT_EQ(read.imported->content.steps.size(), 3);

    struct Case {
        const char* name;
        QByteArray bytes; // none: no file at all
        // Only the start is compared. It is empty for the missing file, where startsWith is true
        // for any text, so that case rests on the check that the error is not empty.
        const char* errorStart;
    };
    // In the first case the byte E9 opens a three-byte sequence in UTF-8 but is followed by a
    // quote, so decoding must fail even though the rest is plain JSON.
    const Case cases[] = {
        { "latin1", QByteArray("{\"steps\": [], \"name\": \"Caf\xE9\"}"), "The file is not UTF-8 text." },
        { "no batch", QByteArray("[1, 2]"), "Exception: Invalid batch job file." },
        { "missing", QByteArray(), "" },
    };
    for (const Case& c : cases) {
        const QString path = files.path() + u'/' + QString::fromLatin1(c.name);
        if (!c.bytes.isEmpty())
            write(path, c.bytes);
        const BatchWorkspaceFileRead failed = readBatchWorkspaceFile(path);
        EXPECT_FALSE(failed.imported) << c.name;
        EXPECT_FALSE(failed.error.isEmpty()) << c.name;
        EXPECT_TRUE(failed.error.startsWith(QString::fromUtf8(c.errorStart))) << c.name << ": " << failed.error.toStdString();
    }
}

// The check covers remotes, paths and folder flags, and it works on the file's older short keys as
// well as the newer ones. The message uses one spelling of a field for both: srcRemote and srcR
// alike belong to "src_remote".
TEST_F(BatchWorkspaceOperationsTest, AnImportRefusesAStepWhoseRemoteOrFolderFlagCouldRunAProgramAndNamesStepAndField)
{
    using FileJson = nlohmann::ordered_json;
    // This harmless step always comes first, so the step under check is number 2 in each message
    // and an import that looked only at the first step would fail.
    const FileJson fine { { "type", "mkdir" }, { "name", "Make" }, { "remote", "r" }, { "path", "one" } };
    struct Case {
        FileJson step;
        // Null means the import must succeed. Text with a {{...}} reference has no final value
        // yet, so it can only be judged when the run resolves it.
        const char* message; // none: imported, the run checks the resolved text
    };
    // Two forms are refused: a backend given in place, as in ":webdav,...", and a configured
    // remote with options added, as in "box,ssh=...". For the purge step the empty remote and the
    // path are judged together as ":crypt". The message adds the option only where one would run a
    // program, so the ":local" case ends without it.
    const Case cases[] = {
        { { { "type", "copyFolder" }, { "name", "Copy" }, { "srcRemote", ":webdav,url='http://127.0.0.1:9/',bearer_token_command='touch /tmp/x'" },
            { "dstRemote", "r" }, { "dstPath", "b" } },
          "Step 2 (Copy): \"src_remote\" names an on-the-fly backend (:webdav), which is not allowed here: "
          "bearer_token_command would run a program" },
        { { { "op", "sync" }, { "srcR", "r" }, { "src", "a" }, { "dstR", "box,ssh='touch /tmp/x'" }, { "dst", "b" } },
          "Step 2 (Sync): \"dst_remote\" gives the remote box options of its own, which is not allowed here: "
          "ssh would run a program" },
        { { { "type", "purge" }, { "name", "Purge" }, { "remote", "" }, { "path", "crypt,password_command='touch /tmp/x':" } },
          "Step 2 (Purge): \"path\" names an on-the-fly backend (:crypt), which is not allowed here: "
          "password_command would run a program" },
        { { { "type", "purge" }, { "name", "Purge" }, { "remote", "{{step1.remote}}" }, { "path", "x" } }, nullptr },
        // The folders of the backup, compare and copy flags, which a run
        // would leave out: as a chip with its value, as a chip word with
        // "=", and among the additional flags.
        { { { "type", "sync" }, { "name", "Mirror" }, { "srcRemote", "r" }, { "dstRemote", "r" },
            { "flags", { "--backup-dir" } }, { "flagValues", { { "--backup-dir", ":sftp,host=127.0.0.1,ssh='touch /tmp/x':old" } } } },
          "Step 2 (Mirror): \"--backup-dir\" names an on-the-fly backend (:sftp), which is not allowed here: "
          "ssh would run a program" },
        { { { "op", "copy" }, { "name", "Copy" }, { "srcR", "r" }, { "dstR", "r" },
            { "flags", { "--copy-dest=box,password_command='touch /tmp/x':c" } } },
          "Step 2 (Copy): \"--copy-dest\" gives the remote box options of its own, which is not allowed here: "
          "password_command would run a program" },
        { { { "type", "copyFolder" }, { "name", "Copy" }, { "srcRemote", "r" }, { "dstRemote", "r" },
            { "customFlags", "--fast-list --compare-dest :local:/etc" } },
          "Step 2 (Copy): \"--compare-dest\" names an on-the-fly backend (:local), which is not allowed here" },
        // A folder of a configured remote, and one the run resolves first.
        { { { "type", "copyFolder" }, { "name", "Copy" }, { "srcRemote", "r" }, { "dstRemote", "r" },
            { "customFlags", "--backup-dir r:old --compare-dest={{step1.dst_path}}" } },
          nullptr },
    };
    for (const Case& c : cases) {
        const QString path = files.path() + s("/step.json");
        // Builds the smallest batch file around the two steps and overwrites the file of the
        // previous case.
        write(path, QByteArray::fromStdString(FileJson { { "name", "b" }, { "steps", FileJson::array({ fine, c.step }) } }.dump()));
        const BatchWorkspaceFileRead read = readBatchWorkspaceFile(path);
        if (!c.message) {
            EXPECT_TRUE(read.imported) << read.error.toStdString();
            continue;
        }
        EXPECT_FALSE(read.imported) << c.step.dump();
        // The whole message is compared, so a wrong step number, step name or field fails the test
        // as well.
        EXPECT_EQ(read.error, QString::fromUtf8(c.message));
    }
}

// An export is prepared as text first and written afterwards. A second version with the secrets
// exists only if the batch has any, so the user need not be asked otherwise.
TEST_F(BatchWorkspaceOperationsTest, AnExportLeavesSecretsOutUnlessAskedAndWritesARunnableScript)
{
    BatchFileContent content = operationsContent(s("Nightly Backup"));
    const BatchWorkspaceExport plain = prepareBatchWorkspaceExport(content, QDate(2026, 1, 2));
    // The suggested file name is the title in lower case with the blank turned into an underscore.
    EXPECT_EQ(plain.initialBaseName, s("nightly_backup"));
    EXPECT_FALSE(plain.withSecrets);
    EXPECT_TRUE(plain.withoutSecrets.json.contains(s("\"exportedAt\"")));

    // The flag and its value are kept apart on the step, so both are set to give the batch a
    // secret.
    content.steps[1].flags.append(s("--crypt-password"));
    content.steps[1].flagValues = { { s("--crypt-password"), s("hunter2") } };
    // Without a title there is nothing to build a file name from, so a fixed one is used.
    content.title.clear();
    const BatchWorkspaceExport secret = prepareBatchWorkspaceExport(content, QDate(2026, 1, 2));
    EXPECT_EQ(secret.initialBaseName, s("batch-job"));
    ASSERT_TRUE(secret.withSecrets);
    EXPECT_TRUE(secret.withSecrets->json.contains(s("hunter2")));
    EXPECT_TRUE(secret.withSecrets->script.contains(s("hunter2")));
    // The value must be gone from both the JSON and the script; leaving it in one of them would
    // still give it away.
    EXPECT_FALSE(secret.withoutSecrets.json.contains(s("hunter2")));
    EXPECT_FALSE(secret.withoutSecrets.script.contains(s("hunter2")));

    const QString script = files.path() + s("/run.sh");
    // The result is an error text, so an empty optional means success. The last argument asks for
    // the file to be made executable.
    EXPECT_FALSE(writeBatchWorkspaceExport(script, secret.withoutSecrets.script, true));
    QFile written(script);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), secret.withoutSecrets.script);
    EXPECT_TRUE(QFile::permissions(script) & QFileDevice::ExeOwner);
    const QString json = files.path() + s("/batch.json");
    EXPECT_FALSE(writeBatchWorkspaceExport(json, secret.withoutSecrets.json, false));
    // A JSON file is data and must not get the execute permission that the script got.
    EXPECT_FALSE(QFile::permissions(json) & QFileDevice::ExeOwner);

    // A folder that does not exist: the error, and no file.
    const std::optional<QString> error
        = writeBatchWorkspaceExport(files.path() + s("/missing/batch.json"), plain.withoutSecrets.json, false);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(QFile::exists(files.path() + s("/missing/batch.json")));
}

// Follows a template from saving through reading and selecting to deleting, and checks both the
// state's list and the stored one, since each operation has to keep the two in step.
TEST_F(BatchWorkspaceOperationsTest, UserTemplatesAreStoredAndADeletedOneIsNoLongerSelected)
{
    // One instance is shared by the whole process, so what is stored here would be seen by later
    // tests. The template saved below is deleted again before the end.
    Preferences& preferences = Preferences::instance();
    BatchWorkspaceState state({});
    state.applyContent(operationsContent(s("Nightly")));
    // A name of blanks is refused before anything is added to the list.
    EXPECT_EQ(saveBatchWorkspaceTemplate(state, { s("   "), {}, TemplateRisk::low }, preferences),
              BatchTemplateSaveOutcome::nameMissing);
    EXPECT_TRUE(state.userTemplates().isEmpty());

    // Name and description are trimmed, while the steps come from the state. The risk is the one
    // given here, high, and not the low of the batch.
    EXPECT_EQ(saveBatchWorkspaceTemplate(state, { s(" Mine "), s(" desc "), TemplateRisk::high }, preferences),
              BatchTemplateSaveOutcome::saved);
    ASSERT_EQ(state.userTemplates().size(), 1);
    const BatchTemplate saved = state.userTemplates()[0];
    EXPECT_EQ(saved.name, s("Mine"));
    EXPECT_EQ(saved.description, s("desc"));
    EXPECT_EQ(saved.risk, TemplateRisk::high);
    EXPECT_EQ(saved.steps.size(), 3);
    EXPECT_FALSE(saved.isBuiltIn);

    // Stored: another workspace reads it.
    BatchWorkspaceState other({});
    // The second state shares nothing with the first but the preferences, so finding the same id
    // shows that the template was stored.
    loadBatchWorkspaceTemplates(other, preferences);
    ASSERT_EQ(other.userTemplates().size(), 1);
    EXPECT_EQ(other.userTemplates()[0].id, saved.id);

    // Applying the template selects it. The deletion must then clear the selection too, or the
    // state would point to an id that no longer exists.
    state.applyTemplate(saved);
    ASSERT_EQ(state.selectedTemplateId(), saved.id);
    deleteBatchWorkspaceTemplate(state, saved.id, preferences);
    EXPECT_TRUE(state.userTemplates().isEmpty());
    EXPECT_FALSE(state.selectedTemplateId());
    EXPECT_TRUE(BatchUserTemplateStore::load(preferences).isEmpty());

    // No steps: nothing stored.
    BatchFileContent empty = operationsContent(s("Empty"));
    empty.steps.clear();
    state.applyContent(empty);
    // The name is valid here, so the empty step list is the only reason for the refusal.
    EXPECT_EQ(saveBatchWorkspaceTemplate(state, { s("Empty"), {}, TemplateRisk::low }, preferences),
              BatchTemplateSaveOutcome::noSteps);
    EXPECT_TRUE(BatchUserTemplateStore::load(preferences).isEmpty());
}

// Needs no database: both functions only look at the state and return what would happen, so the
// calls can follow one another on the same batch.
TEST(BatchWorkspaceStepOperationsTest, ADeletionNamesTheStepsThatReferToItAndASingleRunTakesTheirOutputs)
{
    BatchWorkspaceState state({});
    BatchFileContent content = operationsContent(s("Nightly"));
    content.steps[1].name = s("Second");
    // Makes the third step depend on both earlier ones, one without a name and one named "Second".
    content.steps[2].path = s("{{step1.full_path}}/{{step2.full_path}}");
    state.applyContent(content);

    const BatchStepDeletionCheck first = checkBatchStepDeletion(state, 0);
    EXPECT_EQ(first.outcome, BatchStepDeletionCheck::Outcome::ask);
    EXPECT_EQ(first.target.id, s("step1"));
    // Only the third step uses an output of step1. Without a name it is listed by its id.
    EXPECT_EQ(first.referringSteps, QStringList { s("step3") });
    // Valid indexes are 0 to 2; 3 is the schedule node, which can be selected but is not a step.
    EXPECT_EQ(checkBatchStepDeletion(state, 3).outcome, BatchStepDeletionCheck::Outcome::outOfRange);
    EXPECT_EQ(checkBatchStepDeletion(state, -1).outcome, BatchStepDeletionCheck::Outcome::outOfRange);

    // The step alone, with order 0, when it uses no output.
    const std::optional<BatchSingleRunPlan> alone = planBatchSingleRun(state, 1);
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone->alone.size(), 1);
    EXPECT_EQ(alone->alone[0].id, s("step2"));
    EXPECT_EQ(alone->alone[0].order, 0);
    EXPECT_TRUE(alone->earlierOutputs.isEmpty());
    EXPECT_TRUE(alone->withEarlier.isEmpty());
    // Every step up to it when it does.
    const std::optional<BatchSingleRunPlan> third = planBatchSingleRun(state, 2);
    ASSERT_TRUE(third);
    // A named step is listed with its name in brackets after the id.
    EXPECT_EQ(third->earlierOutputs, (QStringList { s("step1"), s("step2 (Second)") }));
    // Two earlier steps and the step itself, which comes last at index 2 and has order 2.
    ASSERT_EQ(third->withEarlier.size(), 3);
    EXPECT_EQ(third->withEarlier[2].order, 2);
    EXPECT_FALSE(planBatchSingleRun(state, 3));

    // The last step cannot go.
    BatchFileContent single = content;
    // Keeps only step1, which no step refers to now, so the refusal comes from the count alone.
    single.steps = { content.steps[0] };
    state.applyContent(single);
    EXPECT_EQ(checkBatchStepDeletion(state, 0).outcome, BatchStepDeletionCheck::Outcome::lastStep);
}
