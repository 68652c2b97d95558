// The batch file (its exact text, the export map of a step, import of the
// full and compact forms, the renumbering of ids with their references, the
// schedule and what runs unattended), the export base name, the secret flag
// values an export leaves out, and the built-in and stored user templates on
// a real preferences file, also with two processes saving at the same time.
#include "batch/batch_file.h"
#include "batch/batch_script.h"
#include "batch/batch_step_command.h"
#include "batch/batch_template.h"
#include "batch/batch_workspace_operations.h"
#include "batch/batch_workspace_state.h"

#include "base/preferences.h"
#include "l10n/app_localizations.h"

#include "support/child_process.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QSet>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

using FileJson = nlohmann::ordered_json;

// A batch that sets each part of the file: one step with endpoints, flags and a retry policy, one
// with a number, one with a command, and a schedule. Its odd characters are there for the escaping
// of the text.
BatchFileContent batchFileSample()
{
    BatchFileContent content;
    // The outer blanks must be trimmed, the quotes escaped and the check mark written as it is.
    content.title = s("  Nightly \"Backup\" ✓  ");
    content.description = s("Line one\nline two\ttabbed");
    content.risk = TemplateRisk::high;
    BatchEditorStep copy = BatchEditorStep::fromType(BatchStepType::copyFolder);
    copy.id = s("step1");
    copy.name = s("Copy é photos");
    copy.srcRemote = s("loc");
    copy.srcPath = s("/a b");
    copy.dstRemote = s("s3");
    copy.dstPath = s("bucket/x");
    copy.flags = { s("--checksum"), s("--backup-dir") };
    copy.flagValues = { { s("--backup-dir"), s("old files") } };
    copy.customFlags = s("--fast-list");
    copy.include = s("*.jpg");
    copy.errorPolicy = s("retry");
    copy.retryCount = 5;
    copy.existingOnly = true;
    copy.dryRun = true;
    BatchEditorStep sleep = BatchEditorStep::fromType(BatchStepType::sleep);
    sleep.id = s("step2");
    // The orders follow the positions 0, 1 and 2, as an import numbers the steps anew. Other
    // values would make the comparison after a round trip fail.
    sleep.order = 1;
    sleep.sleepSeconds = 45;
    BatchEditorStep shell = BatchEditorStep::fromType(BatchStepType::shellCommand);
    shell.id = s("step3");
    shell.order = 2;
    // The reference names the id of the first step. The ids here are already step1 to step3, so
    // the renumbering at import leaves the text unchanged.
    shell.shellCommand = s("echo {{step1.file_count}}");
    shell.shellWorkingDir = s("/tmp");
    shell.shellTimeout = 60;
    shell.leaveRoot = false;
    content.steps = { copy, sleep, shell };
    content.scheduleEnabled = 1;
    content.scheduleMinutes = s("0");
    // Days of the month and months stay empty, so the tests see how unset fields of a schedule are
    // written.
    content.scheduleHours = s("3");
    content.scheduleDaysOfWeek = s("1-5");
    return content;
}

TEST(BatchFileTest, TheFileTextHasItsExactLayoutAndEveryStepAllMembers)
{
    // The date is passed in and not read from the clock, which keeps the text the same on each
    // day.
    const FileJson file = buildBatchFileJson(batchFileSample(), QDate(2026, 3, 4));
    const QString text = batchFileText(file);
    // The file is indented by two blanks, and letters outside ASCII are written directly, not as
    // escapes.
    EXPECT_TRUE(text.startsWith(s("{\n  \"version\": \"5.0\",\n  \"name\": \"Nightly \\\"Backup\\\" ✓\",\n")))
        << text.left(200).toStdString();
    // Line breaks and tabs inside a value are escaped, so a value does not break the layout of the
    // file.
    EXPECT_TRUE(text.contains(s("\"desc\": \"Line one\\nline two\\ttabbed\"")));
    EXPECT_TRUE(text.contains(s("\"risk\": \"HIGH\",\n  \"exportedAt\": \"2026-03-04\",")));
    EXPECT_TRUE(text.contains(s("\"name\": \"Copy é photos\"")));
    EXPECT_TRUE(text.contains(s("\"syncFlags\": [],")));
    // The text ends with the closing brace, without a line break after it.
    EXPECT_TRUE(text.endsWith(u'}'));
    QStringList keys;
    // FileJson keeps its members in the order of insertion, so walking over them gives the order
    // in the text. A plain nlohmann::json would sort them by name.
    for (auto it = file.begin(); it != file.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys, (QStringList { s("version"), s("name"), s("desc"), s("risk"), s("exportedAt"), s("steps"),
                                   s("schedule") }));
    // All 35 members are written for each step, whatever its kind: the sleep step has a command,
    // and the copy step has sleepSeconds. A member added to the format belongs in this list at its
    // place.
    const QStringList stepKeys { s("id"), s("type"), s("name"), s("description"), s("srcRemote"), s("srcPath"),
                                 s("dstRemote"), s("dstPath"), s("remote"), s("path"), s("folderName"), s("pattern"),
                                 s("sleepSeconds"), s("command"), s("workingDirectory"), s("shellTimeout"),
                                 s("flags"), s("syncFlags"), s("flagValues"), s("dryRun"), s("customFlags"),
                                 s("transfers"), s("checkers"), s("bwLimit"), s("include"), s("exclude"),
                                 s("minAge"), s("maxAge"), s("minSize"), s("maxSize"), s("errorPolicy"),
                                 s("retryCount"), s("retryDelaySec"), s("leaveRoot"), s("existingOnly") };
    for (const FileJson& step : file["steps"]) {
        QStringList names;
        for (auto it = step.begin(); it != step.end(); ++it)
            names.append(QString::fromStdString(it.key()));
        EXPECT_EQ(names, stepKeys);
    }
    EXPECT_EQ(file["steps"][1]["type"], "sleep");
    EXPECT_EQ(file["steps"][1]["sleepSeconds"], 45);
    // The schedule is switched on with the number 1 in the content but written as a boolean. Unset
    // fields are written as empty strings and not left out.
    EXPECT_EQ(file["schedule"].dump(), R"({"enabled":true,"minutes":"0","hours":"3","daysOfWeek":"1-5","daysOfMonth":"","months":""})");

    // No schedule member without any schedule; a switched-off one with a
    // field set is written.
    BatchFileContent plain = batchFileSample();
    plain.scheduleEnabled = 0;
    plain.scheduleMinutes.clear();
    plain.scheduleHours.clear();
    plain.scheduleDaysOfWeek.clear();
    EXPECT_FALSE(buildBatchFileJson(plain, QDate(2026, 1, 1)).contains("schedule"));
    // The text "0" is a value and not an empty field, so it alone brings the schedule back, with
    // enabled set to false.
    plain.scheduleMinutes = s("0");
    EXPECT_EQ(buildBatchFileJson(plain, QDate(2026, 1, 1))["schedule"]["enabled"], false);
}

// Only two things may differ after the round trip: the title loses its outer blanks, and the
// schedule is off, so that a file just imported does not start running by itself. The fields of
// the schedule are kept.
TEST(BatchFileTest, ExportThenImportGivesTheSameBatchWithTheScheduleSwitchedOff)
{
    const BatchFileContent original = batchFileSample();
    const BatchFileImport imported = parseBatchFile(batchFileText(buildBatchFileJson(original, QDate(2026, 3, 4))));
    BatchFileContent expected = original;
    expected.title = original.title.trimmed();
    expected.scheduleEnabled = 0;
    EXPECT_EQ(imported.content, expected);
    // The schedule, the shell step and the additional flags are listed.
    QList<BatchImportUnattended::Kind> kinds;
    for (const BatchImportUnattended& item : imported.unattended)
        kinds.append(item.kind);
    // The steps are gone through in their order, so the flags of step 1 come before the command of
    // step 3, and the schedule is last. The sleep step adds nothing to the list.
    EXPECT_EQ(kinds, (QList<BatchImportUnattended::Kind> { BatchImportUnattended::Kind::customFlags,
                                                          BatchImportUnattended::Kind::shellCommand,
                                                          BatchImportUnattended::Kind::schedule }));
    EXPECT_EQ(imported.unattended[1].text, s("echo {{step1.file_count}}"));
    // The five fields are joined with single blanks, the day of the week last. The two empty ones
    // in the middle leave three blanks between "3" and "1-5".
    EXPECT_EQ(imported.unattended[2].text, s("0 3   1-5"));
}

// A file that came from elsewhere, imported, exported again and imported
// back, is the batch it was at the first import.
TEST(BatchFileTest, AnImportedFileExportsAndReadsBackAsItWasImported)
{
    // The step has no id, the title has outer blanks and the type is the legacy "copy", so the
    // import has something to settle in each of them.
    const BatchFileImport first = parseBatchFile(s(R"({"name": " Nightly \"Backup\" ", "steps": [
        {"type": "copy", "name": "Copy", "srcRemote": "loc", "srcPath": "a", "dstRemote": "s3", "dstPath": "b"}]})"));
    // The title is trimmed at import already. Were this left to the export, the second import
    // would differ from the first.
    EXPECT_EQ(first.content.title, s("Nightly \"Backup\""));
    const BatchFileImport again = parseBatchFile(batchFileText(buildBatchFileJson(first.content, QDate(2026, 12, 19))));
    EXPECT_EQ(again.content, first.content);
}

TEST(BatchFileTest, FilesThatAreNoBatchFileFailWithTheirMessage)
{
    struct Case {
        const char* text;
        const char* message; // null: a JSON parse error
    };
    // The rows go from the outside in: valid JSON that is not an object, an object without an
    // array of steps, and text that breaks off before its end.
    const Case cases[] = {
        { "[1, 2]", "Invalid batch job file." },
        { "\"text\"", "Invalid batch job file." },
        { "{\"name\": \"x\"}", "steps array is missing." },
        { "{\"steps\": {}}", "steps array is missing." },
        { "{\"steps\": null}", "steps array is missing." },
        { "{\"steps\": [", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseBatchFile(QString::fromUtf8(c.text));
            // Reached only when the parser accepts the text, which is wrong for each row.
            ADD_FAILURE() << "no error";
        } catch (const BatchFileError& error) {
            // The kind of the exception is checked along with its text: a row without a message
            // must not end here, as it expects a parse error.
            ASSERT_TRUE(c.message);
            EXPECT_STREQ(error.what(), c.message);
        } catch (const OutsideJsonError& error) {
            EXPECT_FALSE(c.message);
            // The message tells which input was bad without quoting its content.
            EXPECT_STREQ(error.what(), "the batch file: not valid JSON");
        }
    }
}

TEST(BatchFileTest, ImportReadsLenientValuesTheCompactFormAndDefaults)
{
    const auto one = [](const char* steps) {
        return parseBatchFile(QString::fromUtf8(steps)).content;
    };
    // A batch has at least one step. An empty list, or one whose entries are not objects,
    // therefore gives a single copy folder step with the default title and risk.
    for (const char* empty : { R"({"steps": []})", R"({"steps": [1, "x"]})" }) {
        const BatchFileContent content = one(empty);
        ASSERT_EQ(content.steps.size(), 1);
        EXPECT_EQ(content.steps[0].type, BatchStepType::copyFolder);
        EXPECT_EQ(content.steps[0].id, s("step1"));
        EXPECT_EQ(content.title, s("Imported batch job"));
        EXPECT_EQ(content.risk, TemplateRisk::medium);
    }
    // The compact form uses "op", "srcR" and "src". For a kind with a single endpoint these fill
    // the remote and path, while the source fields keep them as well.
    const BatchEditorStep mkdir = one(R"({"steps": [{"op": "mkdir", "srcR": "gd", "src": "a/b"}]})").steps[0];
    EXPECT_EQ(mkdir.type, BatchStepType::mkdir);
    EXPECT_EQ((QStringList { mkdir.remote, mkdir.path, mkdir.srcRemote, mkdir.srcPath }),
              (QStringList { s("gd"), s("a/b"), s("gd"), s("a/b") }));
    // The legacy kind becomes copy folder in either case and under either key. The lower-case
    // "copyfile" also ends there, as it is not the exact name of a kind.
    for (const char* text : { R"({"steps": [{"op": "COPY"}]})", R"({"steps": [{"op": "copyfile"}]})",
                              R"({"steps": [{"type": "copy"}]})", R"({"steps": [{"type": "Copy"}]})" })
        EXPECT_EQ(one(text).steps[0].type, BatchStepType::copyFolder) << text;
    struct Sleep {
        const char* value;
        int seconds;
    };
    // Only whole numbers count, and 12.0 is not taken as one, so it gives the default of 10 like
    // "abc" does. Text may have blanks around it and may be hexadecimal: 0x10 is 16. A negative
    // number is passed on as it is, without a limit.
    for (const Sleep& c : { Sleep { "\"abc\"", 10 }, Sleep { "12.5", 10 }, Sleep { "12.0", 10 },
                            Sleep { "\" 45 \"", 45 }, Sleep { "\"0x10\"", 16 }, Sleep { "-3", -3 } }) {
        const QString text = s(R"({"steps": [{"type": "sleep", "sleepSeconds": %1}]})").arg(QString::fromUtf8(c.value));
        EXPECT_EQ(parseBatchFile(text).content.steps[0].sleepSeconds, c.seconds) << c.value;
    }
    // This step has the wrong JSON type in nearly each member, to show which of them are converted
    // and which fall back.
    const BatchEditorStep lenient = one(R"({"risk": " High ", "steps": [{"type": "copyFolder", "leaveRoot": "false",
        "dryRun": "true", "flags": "--fast-list", "flagValues": {"--transfers": 8, "--x": null}, "name": 7}]})")
                                        .steps[0];
    // The two switches need real booleans. The text "false" leaves leaveRoot at its default of
    // true, and the text "true" leaves dryRun at false.
    EXPECT_TRUE(lenient.leaveRoot);
    EXPECT_FALSE(lenient.dryRun);
    // Flags given as plain text are split like a stored list, and the values of flags become text,
    // so 8 reads as "8" and null as "null".
    EXPECT_EQ(lenient.flags, QStringList { s("--fast-list") });
    EXPECT_EQ(lenient.flagValues, (QList<std::pair<QString, QString>> { { s("--transfers"), s("8") },
                                                                         { s("--x"), s("null") } }));
    EXPECT_EQ(lenient.name, s("7"));
    EXPECT_EQ(one(R"({"risk": " High ", "steps": []})").risk, TemplateRisk::high);
    EXPECT_EQ(one(R"({"risk": "CRITICAL", "steps": []})").risk, TemplateRisk::medium);
    // A schedule that is no object is ignored and does not fail the import.
    const BatchFileContent scheduled = one(R"({"schedule": "daily", "steps": []})");
    EXPECT_EQ(scheduled.scheduleEnabled, 0);
    EXPECT_TRUE(scheduled.scheduleMinutes.isEmpty());
}

TEST(BatchFileTest, ImportRenumbersIdsAndKeepsEveryReferenceOnItsStep)
{
    // Two steps share the id "a"; "b" stands last. Each reference goes to
    // the nearest earlier step of its id.
    const BatchFileContent content = parseBatchFile(s(R"({"steps": [
        {"type": "mkdir", "id": "a", "path": "x"},
        {"type": "mkdir", "id": "a", "path": "{{a.dst_path}}/y"},
        {"type": "mkdir", "id": "b", "path": "{{a.dst_path}}/{{b.dst_path}}/{{zz.dst_path}}"},
        {"type": "mkdir", "id": "step1", "path": "{{step1.dst_path}}"}
    ]})")).content;
    QStringList ids;
    QStringList paths;
    // Joins the id and the position, so that one comparison covers both.
    for (const BatchEditorStep& step : content.steps) {
        ids.append(step.id + u'@' + QString::number(step.order));
        paths.append(step.path);
    }
    // The new ids follow the position alone, whatever the file said. The old "step1" at the end
    // becomes step4.
    EXPECT_EQ(ids, (QStringList { s("step1@0"), s("step2@1"), s("step3@2"), s("step4@3") }));
    // In the third step "a" means step2, the nearer of the two, and "b" is the step itself, as no
    // earlier step has that id. The unknown "zz" stays as written. In the last step the old
    // "step1" becomes step4; replacing the ids one after the other in the text could mix it up
    // with the new step1.
    EXPECT_EQ(paths, (QStringList { s("x"), s("{{step1.dst_path}}/y"),
                                    s("{{step2.dst_path}}/{{step3.dst_path}}/{{zz.dst_path}}"),
                                    s("{{step4.dst_path}}") }));
}

TEST(BatchFileTest, SecretLookingFlagValuesAreLeftOut)
{
    BatchEditorStep step = BatchEditorStep::fromType(BatchStepType::copyFolder);
    // One harmless value and one whose flag name looks secret, so the test sees that only the
    // second is emptied.
    step.flagValues = { { s("--backup-dir"), s("old") }, { s("--s3-secret-access-key"), s("AKIA") } };
    step.customFlags = s("--sftp-pass=hunter2 --transfers 4 --webdav-password 'p w' --fast-list");
    EXPECT_TRUE(batchStepsHoldSecretValues({ step }));
    const BatchEditorStep cleaned = batchStepsWithoutSecretValues({ step })[0];
    // The entry keeps its place with an empty value, so whoever imports the file can see which
    // flag needs one.
    EXPECT_EQ(cleaned.flagValues, (QList<std::pair<QString, QString>> { { s("--backup-dir"), s("old") },
                                                                         { s("--s3-secret-access-key"), s("") } }));
    // Written with an equals sign, the flag keeps the sign and loses what follows it. Written as
    // two words, it loses the second word, and the quoted 'p w' counts as one word. The flags
    // around them stay.
    EXPECT_EQ(cleaned.customFlags, s("--sftp-pass= --transfers 4 --webdav-password --fast-list"));
    // Emptied values no longer count as secrets, so cleaning a second time would find nothing.
    EXPECT_FALSE(batchStepsHoldSecretValues({ cleaned }));
    BatchEditorStep plain = BatchEditorStep::fromType(BatchStepType::copyFolder);
    plain.flagValues = { { s("--backup-dir"), s("old") } };
    plain.customFlags = s("--transfers 4");
    EXPECT_FALSE(batchStepsHoldSecretValues({ plain }));
}

// The export leaves out exactly what the CLI preview masks: the credentials
// of an Authorization header as much as a secret-looking flag's value, in
// the file and in the script alike.
TEST(BatchFileTest, ExportLeavesOutWhatThePreviewMasks)
{
    // The last two rows are the limits of the rule: a header that carries no credentials, and a
    // switch whose name contains "password" but whose value is just false. Both must pass
    // unchanged.
    const struct {
        const char* name;
        const char* customFlags;
        std::pair<const char*, const char*> chip;
        const char* secret; // null: nothing to leave out
        const char* kept;   // the additional flags of an export without secrets
    } cases[] = {
        { "header", "--header \"Authorization: Bearer tok1\" --fast-list", {}, "tok1",
          "--header Authorization: --fast-list" },
        { "header after =", "--header-upload=\"Proxy-Authorization: Basic Zm9v\"", {}, "Zm9v",
          "--header-upload=Proxy-Authorization:" },
        { "quoted whole word", "'--header=Authorization: Bearer q9' -v", {}, "q9", "--header=Authorization: -v" },
        { "header chip", "", { "--header", "Authorization: Bearer chiptok" }, "chiptok", "" },
        { "secret name", "--sftp-pass hunter2", {}, "hunter2", "--sftp-pass" },
        { "other header", "--header \"X-Trace: 1\"", { "--header", "X-Other: 2" }, nullptr,
          "--header \"X-Trace: 1\"" },
        { "switch", "--ask-password=false", {}, nullptr, "--ask-password=false" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchEditorStep step = BatchEditorStep::fromType(BatchStepType::copyFolder);
        step.srcRemote = s("a");
        step.dstRemote = s("b");
        // The defaults of the kind are removed, so the command holds no flags but those of the
        // row.
        step.flags.clear();
        step.syncFlags.clear();
        step.flagValues.clear();
        step.customFlags = s(c.customFlags);
        // A row with an empty pair has no flag of this form; its first pointer is null.
        if (c.chip.first) {
            step.flags = { s(c.chip.first) };
            // The flag is switched on in the list and its value is stored separately, so both are
            // needed for the pair to show up in the command.
            step.setFlagValue(s(c.chip.first), s(c.chip.second));
        }
        const QString shown = buildBatchStepCommand(step, BatchCommandSecrets::shown);
        // Masking is the default, and the plain form has to be asked for.
        const QString masked = buildBatchStepCommand(step);
        EXPECT_EQ(batchStepsHoldSecretValues({ step }), c.secret != nullptr);
        // Masked and plain commands differ exactly where there is a secret. This ties the check
        // used by the export to the preview, so a change in one of them alone fails here.
        EXPECT_EQ(masked != shown, c.secret != nullptr) << masked.toStdString();

        BatchFileContent content;
        content.title = s("t");
        content.steps = batchStepsWithoutSecretValues({ step });
        // Where something is removed, the words are written anew and needless quotes go. Where
        // nothing is removed, the text stays as typed, quotes included, as the "other header" row
        // shows.
        EXPECT_EQ(content.steps[0].customFlags, s(c.kept));
        EXPECT_FALSE(batchStepsHoldSecretValues(content.steps));
        const QString file = batchFileText(buildBatchFileJson(content, QDate(2024, 1, 2)));
        const QString script = buildBatchShellScript(content.title, content.steps);
        if (c.secret) {
            // Makes sure the secret was in the command to begin with; without this the three
            // checks after it could pass for the wrong reason.
            EXPECT_TRUE(shown.contains(s(c.secret)));
            EXPECT_FALSE(masked.contains(s(c.secret)));
            EXPECT_FALSE(file.contains(s(c.secret))) << file.toStdString();
            EXPECT_FALSE(script.contains(s(c.secret))) << script.toStdString();
        }
    }
}

TEST(BatchFileTest, ExportBaseNames)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Names are put in lower case, blanks become underscores, and characters that do not fit are
    // dropped. Runs of the same separator shrink to one and those at the ends go: "__a--b..c__"
    // gives "a-b.c". Korean and Japanese letters stay, while the accented letter of "Café" is
    // dropped. When nothing is left, the name is "batch_job".
    const Case cases[] = {
        { "My Backup 2024!", "my_backup_2024" },
        { "", "batch_job" },
        { "!!!", "batch_job" },
        { "__a--b..c__", "a-b.c" },
        { "백업 작업", "백업_작업" },
        { "Café", "caf" },
        { "Report.JSON", "report.json" },
        { "a _-_ b", "a_-_b" },
        { "日本語 テスト", "日本語_テスト" },
        { "emoji 😀 x", "emoji_x" },
        { "  tabs\tand\nlines  ", "tabs_and_lines" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitizeExportBaseName(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    // The caller can give a fallback of its own.
    EXPECT_EQ(sanitizeExportBaseName(s("!!!"), s("batch-job")), s("batch-job"));
    // An ending is taken off only when it is that of the file being written, so the name does not
    // end in ".json" twice. For a script the ".JSON" belongs to the name and is merely put in
    // lower case.
    EXPECT_EQ(batchExportBaseName(s("report.json"), s("json"), s("x")), s("report"));
    EXPECT_EQ(batchExportBaseName(s("report.JSON"), s("sh"), s("x")), s("report.json"));
    // Without the ending nothing is left of this name, so the third argument is used.
    EXPECT_EQ(batchExportBaseName(s(" .json "), s("json"), s("initial")), s("initial"));
}

// ---- templates ----

TEST(BatchTemplateTest, TheBuiltInTemplatesFilterAndApplyAsNumberedCopies)
{
    // The names and descriptions are translated texts, so the language is fixed before any of them
    // is compared.
    const auto english = lookupAppLocalizations(AppLocale(s("en")));
    const QList<BatchTemplate> builtIn = createBuiltInBatchTemplates(*english);
    ASSERT_EQ(builtIn.size(), 9);
    // Shortens an id to the six characters from index 4 on, which is enough to tell the built-in
    // templates apart in these lists.
    const auto ids = [](const QList<BatchTemplate>& list) {
        QStringList out;
        for (const BatchTemplate& entry : list)
            out.append(entry.id.mid(4, 6));
        return out;
    };
    // The category is matched alone here, as the search text is empty. The four categories give 2,
    // 3, 2 and 2 templates, which adds up to the nine, in the order of the full list.
    EXPECT_EQ(ids(filterBatchTemplates(builtIn, s("cleanup"), QString())), (QStringList { s("drop_u"), s("cleanu") }));
    EXPECT_EQ(ids(filterBatchTemplates(builtIn, s("sync"), QString())),
              (QStringList { s("safe_s"), s("media_"), s("files_") }));
    EXPECT_EQ(ids(filterBatchTemplates(builtIn, s("migration"), QString())), (QStringList { s("cold_a"), s("nas_fu") }));
    EXPECT_EQ(ids(filterBatchTemplates(builtIn, s("backup"), QString())), (QStringList { s("multi_"), s("checks") }));
    EXPECT_TRUE(filterBatchTemplates(builtIn, s("user"), QString()).isEmpty());
    // A search of blanks only is no search. In the next check the text is trimmed and its case
    // ignored.
    EXPECT_EQ(filterBatchTemplates(builtIn, s("all"), s("   ")).size(), 9);
    EXPECT_EQ(ids(filterBatchTemplates(builtIn, s("all"), s(" SYNC "))).first(), s("safe_s"));

    const BatchTemplate nas = builtIn[6];
    EXPECT_EQ(nas.name, s("NAS → Full cloud migration"));
    EXPECT_EQ(nas.risk, TemplateRisk::high);
    QStringList applied;
    // Puts the id, the position and the kind into one word per step, which shows that applying a
    // template numbers the steps from step1 and the orders from 0.
    for (const BatchEditorStep& step : batchTemplateStepsForApply(nas))
        applied.append(step.id + u'@' + QString::number(step.order) + u'/' + batchStepTypeName(step.type));
    EXPECT_EQ(applied, (QStringList { s("step1@0/copyFolder"), s("step2@1/check"), s("step3@2/purge") }));
    const BatchEditorStep safeSync = builtIn[1].steps[0];
    EXPECT_EQ(safeSync.flags.size(), 4);
    // The delete mode of a sync is kept apart from the four ordinary flags, and as none of them
    // takes a value, no values are stored.
    EXPECT_EQ(safeSync.syncFlags, QStringList { s("--delete-after") });
    EXPECT_TRUE(safeSync.flagValues.isEmpty());
    EXPECT_TRUE(builtIn[8].steps[1].existingOnly);
}

// The shared Preferences instance is reset on both sides of each test. The environment is a
// member, so it exists before SetUp and is still there in TearDown; the instance therefore never
// outlasts the surroundings it was opened in.
class BatchUserTemplateStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Preferences::resetInstance(); }
    void TearDown() override { Preferences::resetInstance(); }

    static BatchTemplate userTemplate(const QString& id, const QString& name)
    {
        BatchTemplate entry;
        entry.id = id;
        entry.name = name;
        entry.categories = { s("user") };
        BatchEditorStep step = BatchEditorStep::fromType(BatchStepType::mkdir);
        // The id is not in the form that applying gives, and the path refers to it, so a test can
        // see both being renumbered together.
        step.id = s("imported7");
        step.path = s("{{imported7.dst_path}}");
        entry.steps = { step };
        return entry;
    }
    // Reduces a list to its names, in order, for a comparison in one line.
    static QStringList names(const QList<BatchTemplate>& list)
    {
        QStringList out;
        for (const BatchTemplate& entry : list)
            out.append(entry.name);
        return out;
    }

    TempEnvironment environment;
};

TEST_F(BatchUserTemplateStoreTest, ABadStoredElementIsSkippedAndKeptWhileTheGoodOnesSurviveASave)
{
    Preferences& preferences = Preferences::instance();
    const FileJson good = batchTemplateToJson(userTemplate(s("user_1"), s("Good")));
    FileJson badSteps = batchTemplateToJson(userTemplate(s("user_2"), s("Bad")));
    // An object in place of the array of steps makes this element unreadable.
    badSteps["steps"] = FileJson::object();
    FileJson noId = batchTemplateToJson(userTemplate(s("user_3"), s("No id")));
    // A missing id, unlike bad steps, can be mended, so this element is expected to load.
    noId.erase("id");
    noId["risk"] = "Low ";
    // Positions 0 and 3 can be loaded; 1 and 2 cannot. The two bad ones stand between the good
    // ones, so their places can be checked after the saves.
    const FileJson stored = FileJson::array({ good, badSteps, 42, noId });
    // Written past the store, since its own add would not produce such elements.
    preferences.setString(BatchUserTemplateStore::key, QString::fromStdString(stored.dump()));

    const QList<BatchTemplate> loaded = BatchUserTemplateStore::load(preferences);
    // Loading passes over the two bad elements without a word and goes on to the one after them.
    EXPECT_EQ(names(loaded), (QStringList { s("Good"), s("No id") }));
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_TRUE(loaded[1].id.startsWith(s("user_")));
    // The stored "Low " shows that case and blanks are ignored here too.
    EXPECT_EQ(loaded[1].risk, TemplateRisk::low);
    EXPECT_FALSE(loaded[0].isBuiltIn);
    EXPECT_EQ(loaded[0].categories, QStringList { s("user") });

    const QList<BatchTemplate> afterAdd = BatchUserTemplateStore::add(preferences, userTemplate(s("user_9"), s("New")));
    EXPECT_EQ(names(afterAdd), (QStringList { s("Good"), s("No id"), s("New") }));
    // The id given at load was written back, so removing by it works.
    const QList<BatchTemplate> afterRemove = BatchUserTemplateStore::remove(preferences, loaded[1].id);
    EXPECT_EQ(names(afterRemove), (QStringList { s("Good"), s("New") }));
    const FileJson written = FileJson::parse(preferences.getString(BatchUserTemplateStore::key)->toStdString());
    // Four elements were stored, one was added and one removed, which leaves four: the good one,
    // the two unreadable ones and the new one.
    ASSERT_EQ(written.size(), 4);
    // The unreadable elements are still the same and at the same positions. A save must put back
    // what it could not read, or data written by something else would be lost.
    EXPECT_EQ(written[1], badSteps);
    EXPECT_EQ(written[2], 42);
    EXPECT_EQ(names(BatchUserTemplateStore::load(preferences)), (QStringList { s("Good"), s("New") }));
}

TEST_F(BatchUserTemplateStoreTest, TwoWindowsKeepEachOthersTemplatesAndAnUnreadableValueIsKeptAside)
{
    const QString file = Preferences::defaultFilePath();
    // Two objects on the same file, each with a view of its own, as two windows of the program
    // have.
    Preferences first(file);
    Preferences second(file);
    // This is not valid JSON, so the first save cannot add to it and has to start a new list.
    first.setString(BatchUserTemplateStore::key, s("{not json"));
    BatchUserTemplateStore::add(first, userTemplate(s("user_1"), s("From one")));
    // The second object was opened before the first one saved. Its save has to work on what the
    // file holds now, or the template of the first would be overwritten.
    BatchUserTemplateStore::add(second, userTemplate(s("user_2"), s("From two")));
    EXPECT_EQ(names(BatchUserTemplateStore::load(first)), (QStringList { s("From one"), s("From two") }));
    QStringList aside;
    // The old text is looked for under the keys with the prefix for unreadable values. Exactly one
    // is expected, so the second save must not put anything aside again.
    for (const QString& key : first.getKeys())
        if (key.startsWith(BatchUserTemplateStore::unreadablePrefix))
            aside.append(*first.getString(key));
    EXPECT_EQ(aside, QStringList { s("{not json") });

    const QList<BatchTemplate> kept = BatchUserTemplateStore::remove(second, s("user_1"));
    EXPECT_EQ(names(kept), QStringList { s("From two") });
    // A stored template applies as copies numbered from step1, references
    // following.
    const QList<BatchEditorStep> applied = batchTemplateStepsForApply(kept[0]);
    EXPECT_EQ(applied[0].id, s("step1"));
    EXPECT_EQ(applied[0].path, s("{{step1.dst_path}}"));
}

// Adds a number of templates named "<prefix> <n>" to the preferences file,
// one save after the other, once the parent says "go" on the standard input.
int templateSaverChildMain(const QStringList& arguments)
{
    // The arguments are the preferences file, the prefix and the number of templates, in the order
    // in which the parent passes them.
    Preferences preferences(arguments.value(0));
    const QString prefix = arguments.value(1);
    const int count = arguments.value(2).toInt();
    // Sent only after the preferences are open. The process then waits, so no saver writes before
    // the parent has heard from all of them.
    reportToParent(s("ready"));
    std::string line;
    std::getline(std::cin, line);
    for (int n = 0; n < count; ++n) {
        BatchTemplate entry;
        // Prefix and number make the ids differ between the processes, so a template missing at
        // the end was lost in a save and not taken for a twin.
        entry.id = s("user_") + prefix + QString::number(n);
        entry.name = prefix + u' ' + QString::number(n);
        entry.categories = { s("user") };
        BatchUserTemplateStore::add(preferences, entry);
    }
    return 0;
}

// Makes the function known under this name. The parent starts the test program itself again, with
// the name in an environment variable, and the function runs in place of the tests.
const ChildMainRegistration templateSaverChildRegistration("batch_template_saver", &templateSaverChildMain);

TEST_F(BatchUserTemplateStoreTest, TwoProcessesSavingAtTheSameTimeBothKeepEveryTemplate)
{
    const QString file = Preferences::defaultFilePath();
    // A value outside the templates, to see that saving them leaves the rest of the file alone.
    // The object is temporary and gone before the other processes start.
    Preferences(file).setString(s("unrelated"), s("kept"));
    constexpr int perProcess = 25;
    std::vector<std::unique_ptr<QProcess>> savers;
    for (const QString& prefix : { s("left"), s("right") }) {
        auto saver = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildMainVariable), s("batch_template_saver"));
        saver->setProcessEnvironment(env);
        saver->start(QCoreApplication::applicationFilePath(), { file, prefix, QString::number(perProcess) });
        ASSERT_TRUE(saver->waitForStarted(10000));
        // Waits for the first output of the child, so the line read next is there.
        ASSERT_TRUE(saver->waitForReadyRead(30000));
        ASSERT_EQ(saver->readLine().trimmed(), QByteArray("ready"));
        savers.push_back(std::move(saver));
    }
    // The word goes out only after each child has reported, so their saves overlap. Sending it
    // inside the first loop would let one finish before the next is started.
    for (const auto& saver : savers)
        saver->write("go\n");
    for (const auto& saver : savers) {
        ASSERT_TRUE(saver->waitForFinished(60000));
        // Shows the child's error output when it fails, as its own checks and messages do not
        // reach this process otherwise.
        ASSERT_EQ(saver->exitCode(), 0) << saver->readAllStandardError().toStdString();
    }

    // A new object is opened after both processes have ended, so the check sees the file and not
    // an earlier view of it.
    Preferences reader(file);
    const QStringList stored = names(BatchUserTemplateStore::load(reader));
    // Two times 25 is 50. A save that wrote back an old list would leave fewer.
    EXPECT_EQ(stored.size(), 2 * perProcess) << stored.join(u'|').toStdString();
    for (int n = 0; n < perProcess; ++n) {
        EXPECT_TRUE(stored.contains(s("left ") + QString::number(n))) << n;
        EXPECT_TRUE(stored.contains(s("right ") + QString::number(n))) << n;
    }
    EXPECT_EQ(reader.getString(s("unrelated")), s("kept"));
}

TEST_F(BatchUserTemplateStoreTest, StoredTemplatesSharingAnIdOrWithoutOneGetIdsOfTheirOwnAndADeleteRemovesOnlyOne)
{
    Preferences& preferences = Preferences::instance();
    FileJson first = batchTemplateToJson(userTemplate(s("user_5"), s("First")));
    // The same id as the first, though another template.
    FileJson twin = batchTemplateToJson(userTemplate(s("user_5"), s("Twin")));
    FileJson noId = batchTemplateToJson(userTemplate(QString(), s("No id")));
    noId.erase("id");
    // Two elements without an id, so giving both the same new one would be noticed too.
    FileJson alsoNoId = noId;
    alsoNoId["name"] = "Also no id";
    preferences.setString(BatchUserTemplateStore::key,
                          QString::fromStdString(FileJson::array({ first, twin, noId, alsoNoId }).dump()));

    const QList<BatchTemplate> loaded = BatchUserTemplateStore::load(preferences);
    ASSERT_EQ(names(loaded), (QStringList { s("First"), s("Twin"), s("No id"), s("Also no id") }));
    QSet<QString> ids;
    for (const BatchTemplate& entry : loaded) {
        EXPECT_TRUE(entry.id.startsWith(s("user_"))) << entry.id.toStdString();
        ids.insert(entry.id);
    }
    // Four different ids for four templates: a set counts equal ones only once.
    EXPECT_EQ(ids.size(), 4);
    // The first holder keeps the shared id and the later one gets another, so a reference to
    // "user_5" still finds the template that came first.
    EXPECT_EQ(loaded[0].id, s("user_5"));
    // A new template with an id already stored gets one of its own too.
    const QList<BatchTemplate> added = BatchUserTemplateStore::add(preferences, userTemplate(s("user_5"), s("Late")));
    ASSERT_EQ(added.size(), 5);
    // The new template must avoid the ids given out at load as well, not only the one it came
    // with.
    EXPECT_FALSE(ids.contains(added[4].id)) << added[4].id.toStdString();

    // The twin goes and the first stays, although both were stored with the same id. This works
    // because the id given at load is the one the store finds again.
    EXPECT_EQ(names(BatchUserTemplateStore::remove(preferences, loaded[1].id)),
              (QStringList { s("First"), s("No id"), s("Also no id"), s("Late") }));
    // The id from the first load is still valid after an add and a removal, so ids are not given
    // out anew at each load.
    EXPECT_EQ(names(BatchUserTemplateStore::remove(preferences, loaded[2].id)),
              (QStringList { s("First"), s("Also no id"), s("Late") }));
    EXPECT_EQ(names(BatchUserTemplateStore::load(preferences)), (QStringList { s("First"), s("Also no id"), s("Late") }));
}

TEST_F(BatchUserTemplateStoreTest, ATemplateSavedInTheMillisecondOfAnotherWindowsOneKeepsAnIdOfItsOwn)
{
    const QString file = Preferences::defaultFilePath();
    Preferences otherWindow(file);
    Preferences thisWindow(file);
    // The other window's templates hold the id of every millisecond of the
    // coming seconds, so this save falls in the millisecond of one of them.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // One id for each millisecond makes 3000 of them cover three seconds from now on, enough for
    // the save below to fall among them.
    constexpr int others = 3000;
    FileJson stored = FileJson::array();
    for (qint64 ms = now; ms < now + others; ++ms)
        stored.push_back({ { "id", "user_" + std::to_string(ms) }, { "name", "Other" } });
    otherWindow.setString(BatchUserTemplateStore::key, QString::fromStdString(stored.dump()));

    BatchWorkspaceState workspace({});
    BatchFileContent content;
    content.title = s("Mine");
    content.steps = { BatchEditorStep::fromType(BatchStepType::mkdir) };
    // The workspace needs a step before it is saved as a template.
    workspace.applyContent(content);
    // Saved through the other Preferences object, which was opened before the 3000 templates were
    // written, so it must take the stored ids into account to avoid them.
    ASSERT_EQ(saveBatchWorkspaceTemplate(workspace, { s("Mine"), QString(), TemplateRisk::low }, thisWindow),
              BatchTemplateSaveOutcome::saved);
    // The list in the workspace is taken from the store after the save, so it also holds the
    // templates of the other window.
    ASSERT_EQ(workspace.userTemplates().size(), others + 1);
    // A copy and not a reference, as the list it comes from changes with the delete further down.
    const BatchTemplate mine = workspace.userTemplates().last();
    EXPECT_EQ(mine.name, s("Mine"));
    EXPECT_TRUE(mine.id.startsWith(s("user_"))) << mine.id.toStdString();
    // The id must occur once in the whole list: a second holder would make the delete ambiguous.
    EXPECT_EQ(std::count_if(workspace.userTemplates().cbegin(), workspace.userTemplates().cend(),
                            [&mine](const BatchTemplate& entry) { return entry.id == mine.id; }),
              1);

    deleteBatchWorkspaceTemplate(workspace, mine.id, thisWindow);
    // Exactly one template is gone, and the count read through the other window's object confirms
    // that none of its own was hit.
    EXPECT_EQ(workspace.userTemplates().size(), others);
    EXPECT_EQ(names(BatchUserTemplateStore::load(otherWindow)).count(s("Other")), others);
}

// Saves a number of templates named "<prefix> <n>" from a workspace, as the
// Save as Template action does, once the parent says "go".
int workspaceTemplateSaverChildMain(const QStringList& arguments)
{
    Preferences preferences(arguments.value(0));
    const QString prefix = arguments.value(1);
    const int count = arguments.value(2).toInt();
    BatchWorkspaceState state({});
    BatchFileContent content;
    content.title = prefix;
    content.steps = { BatchEditorStep::fromType(BatchStepType::mkdir) };
    // The same small batch is used for each save; only the name of the template changes.
    state.applyContent(content);
    reportToParent(s("ready"));
    std::string line;
    std::getline(std::cin, line);
    for (int n = 0; n < count; ++n) {
        // No id is passed here. The save picks one itself, which is what the test with several
        // processes is about.
        const BatchTemplateDetails details { prefix + u' ' + QString::number(n), QString(), TemplateRisk::low };
        // Any other outcome ends the process with code 1, which the parent reports as a failed
        // check.
        if (saveBatchWorkspaceTemplate(state, details, preferences) != BatchTemplateSaveOutcome::saved)
            return 1;
    }
    return 0;
}

const ChildMainRegistration workspaceTemplateSaverChildRegistration("batch_workspace_template_saver",
                                                                    &workspaceTemplateSaverChildMain);

TEST_F(BatchUserTemplateStoreTest, TemplatesSavedByThreeWindowsAtOnceHaveDistinctIdsAndADeleteRemovesOnlyTheChosenOne)
{
    const QString file = Preferences::defaultFilePath();
    constexpr int perProcess = 20;
    // Three processes, and the templates of "middle" are the ones deleted later, so that others
    // were saved both before and after them.
    const QStringList prefixes { s("left"), s("middle"), s("right") };
    std::vector<std::unique_ptr<QProcess>> savers;
    for (const QString& prefix : prefixes) {
        auto saver = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildMainVariable), s("batch_workspace_template_saver"));
        saver->setProcessEnvironment(env);
        saver->start(QCoreApplication::applicationFilePath(), { file, prefix, QString::number(perProcess) });
        ASSERT_TRUE(saver->waitForStarted(10000));
        ASSERT_TRUE(saver->waitForReadyRead(30000));
        ASSERT_EQ(saver->readLine().trimmed(), QByteArray("ready"));
        savers.push_back(std::move(saver));
    }
    // As in the test with two processes, the start is given only once each child is ready, so that
    // ids are picked at nearly the same moment.
    for (const auto& saver : savers)
        saver->write("go\n");
    for (const auto& saver : savers) {
        ASSERT_TRUE(saver->waitForFinished(60000));
        ASSERT_EQ(saver->exitCode(), 0) << saver->readAllStandardError().toStdString();
    }

    Preferences preferences(file);
    BatchWorkspaceState workspace({});
    // Fills the workspace from the file the three processes wrote, as deleting works on a
    // workspace and its list.
    loadBatchWorkspaceTemplates(workspace, preferences);
    const QList<BatchTemplate> stored = workspace.userTemplates();
    // Three times 20 is 60. A lost save would already show here, before the ids are compared.
    ASSERT_EQ(stored.size(), 3 * perProcess) << names(stored).join(u'|').toStdString();
    QSet<QString> ids;
    for (const BatchTemplate& entry : stored)
        ids.insert(entry.id);
    // As many different ids as templates means that no two processes picked the same one.
    EXPECT_EQ(ids.size(), stored.size());

    // Deleting every template of one window, one after the other, leaves
    // every template of the others.
    for (int n = 0; n < perProcess; ++n) {
        const QString name = s("middle ") + QString::number(n);
        // Searched anew for each name, since a delete changes the list and earlier iterators into
        // it no longer hold.
        const auto chosen = std::find_if(workspace.userTemplates().cbegin(), workspace.userTemplates().cend(),
                                         [&name](const BatchTemplate& entry) { return entry.name == name; });
        ASSERT_NE(chosen, workspace.userTemplates().cend()) << name.toStdString();
        const qsizetype before = workspace.userTemplates().size();
        deleteBatchWorkspaceTemplate(workspace, chosen->id, preferences);
        // One less each time: a shared id would take away two templates at once, and an unknown
        // one none.
        EXPECT_EQ(workspace.userTemplates().size(), before - 1) << name.toStdString();
    }
    // Read from the file again and not from the workspace, so the deletes are shown to have been
    // stored. 60 - 20 leaves 40.
    const QStringList left = names(BatchUserTemplateStore::load(preferences));
    EXPECT_EQ(left.size(), 2 * perProcess) << left.join(u'|').toStdString();
    for (int n = 0; n < perProcess; ++n) {
        EXPECT_TRUE(left.contains(s("left ") + QString::number(n))) << n;
        EXPECT_TRUE(left.contains(s("right ") + QString::number(n))) << n;
    }
}

} // namespace
