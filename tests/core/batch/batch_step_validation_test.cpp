// What the batch editor counts as missing on a step: required endpoints,
// references that cannot resolve in any text the runner resolves, remote
// names that match no configured remote and flags without their value.
#include "batch/batch_step_validation.h"

#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Builds a list whose ids and orders follow the position: three types give step1, step2, step3
// with orders 0, 1, 2. The references in the cases below rely on this numbering.
QList<BatchEditorStep> validationSteps(std::initializer_list<BatchStepType> types)
{
    QList<BatchEditorStep> steps;
    for (BatchStepType type : types) {
        BatchEditorStep step = BatchEditorStep::fromType(type);
        // The size is read before the append, so the first step gets number 1 here and order 0 on
        // the next line.
        step.id = QStringLiteral("step") + QString::number(steps.size() + 1);
        step.order = steps.size();
        steps.append(step);
    }
    return steps;
}

// The configured remotes for the checks below. Names match by exact case, so "GDrive" does not
// match "gdrive".
const QSet<QString> validationRemotes { QStringLiteral("gdrive"), QStringLiteral("s3") };

// Which fields are required depends on the step type. copyFolder and rename look at the source and
// destination remotes, mkdir and filelist at the single remote, and sleep and shellCommand at none
// of them.
TEST(BatchStepValidationTest, MissingRequiredFieldsFollowTheEndpoints)
{
    const struct {
        BatchStepType type;
        const char* srcRemote;
        const char* dstRemote;
        const char* remote;
        // Number of required remotes left empty. A field the type does not use neither helps nor
        // counts: copyFolder with source "gdrive" and remote "x" still lacks its destination,
        // giving 1, and mkdir with "a" and "b" still lacks its remote, giving 1.
        int expected;
    } cases[] = {
        { BatchStepType::copyFolder, "", "", "", 2 },
        { BatchStepType::copyFolder, "gdrive", "", "x", 1 },
        { BatchStepType::copyFolder, " ", " ", "", 0 }, // blanks count as filled
        { BatchStepType::rename, "a", "b", "", 0 },
        { BatchStepType::mkdir, "a", "b", "", 1 },
        { BatchStepType::filelist, "", "", "r", 0 },
        { BatchStepType::sleep, "", "", "", 0 },
        { BatchStepType::shellCommand, "", "", "", 0 },
    };
    for (const auto& c : cases) {
        BatchEditorStep step = BatchEditorStep::fromType(c.type);
        step.srcRemote = s(c.srcRemote);
        step.dstRemote = s(c.dstRemote);
        step.remote = s(c.remote);
        EXPECT_EQ(countStepMissingRequiredFields(step), c.expected) << batchStepTypeName(c.type).toStdString();
    }
    // The sleep step needs no remote, so the copyFolder step alone makes the list incomplete;
    // filling its two remotes is enough to clear the result.
    QList<BatchEditorStep> steps = validationSteps({ BatchStepType::sleep, BatchStepType::copyFolder });
    EXPECT_TRUE(hasAnyMissingRequiredFields(steps));
    steps[1].srcRemote = s("a");
    steps[1].dstRemote = s("b");
    EXPECT_FALSE(hasAnyMissingRequiredFields(steps));
}

TEST(BatchStepValidationTest, LocalPathsAreNoRemoteNames)
{
    // Local means a leading slash, a tilde that stands alone or is followed by a slash, or a drive
    // letter with a colon and either kind of slash.
    for (const char* local : { "/Users/me/backup", "/", "~", "~/photos", "C:\\data", "c:/x" })
        EXPECT_TRUE(isLocalPath(s(local))) << local;
    // Near misses: "~me" has no slash after the tilde, "C:" has none after the colon, "1:/x"
    // starts with a digit, and empty text is no path. These would be treated as remote names.
    for (const char* name : { "gdrive", "GDrive", "~me", "C:", "1:/x", "" })
        EXPECT_FALSE(isLocalPath(s(name))) << name;
}

// Puts one text into one field of the third step and expects its bad references to be counted once
// in the total and on exactly one tab. A reference resolves when it names a known output of an
// earlier step or a built-in value such as current_date.
TEST(BatchStepValidationTest, CountsAddUpOnTheNodeAndSplitOverTheTabs)
{
    // [filelist, mkdir, copyFolder]: the copy folder is checked.
    QList<BatchEditorStep> steps
        = validationSteps({ BatchStepType::filelist, BatchStepType::mkdir, BatchStepType::copyFolder });
    const struct {
        const char* field;
        const char* text;
        // Count of references that cannot resolve. "{{step4.x}} {{step9.y}}" gives 2, as neither
        // step exists; "{{step2.full_path}} {{step2.bad}}" gives 1, as mkdir has the first output
        // but not the second. Blanks inside the braces also make a reference fail.
        int references;
        EditorTab tab;
    } cases[] = {
        { "srcPath", "{{step1.file_count}}", 0, EditorTab::basic },
        { "srcPath", "{{step1.nothing}}", 1, EditorTab::basic },
        { "srcPath", "{{step3.x}}", 1, EditorTab::basic }, // itself
        { "srcPath", "{{step4.x}} {{step9.y}}", 2, EditorTab::basic },
        { "srcPath", "{{current_date}}", 0, EditorTab::basic },
        { "srcPath", "{{ step1.file_count }}", 1, EditorTab::basic },
        { "shellCommand", "echo {{step5.x}}", 1, EditorTab::basic },
        { "name", "{{step5.x}}", 1, EditorTab::basic },
        { "customFlags", "--max-age {{step5.x}}", 1, EditorTab::flags },
        { "flagValue", "{{deleted_step2.x}}", 1, EditorTab::flags },
        { "include", "{{step2.full_path}} {{step2.bad}}", 1, EditorTab::filters },
        { "bwLimit", "{{nope.x}}", 1, EditorTab::transfer },
        { "errorPolicy", "{{step9.x}}", 1, EditorTab::errorPolicy },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        // Each case edits its own copy, so a text set by one case cannot add to the count of the
        // next.
        QList<BatchEditorStep> edited = steps;
        BatchEditorStep& step = edited[2];
        // Both endpoints are filled with configured remotes, which keeps missing fields and
        // unknown remotes at zero and lets total() equal the reference count.
        step.srcRemote = s("gdrive");
        step.dstRemote = s("s3");
        const QString text = s(c.text);
        const QString field = s(c.field);
        // The flag value is stored under --suffix without this case adding that flag to
        // step.flags; the reference in it must be counted all the same.
        if (field == s("srcPath"))
            step.srcPath = text;
        else if (field == s("shellCommand"))
            step.shellCommand = text;
        else if (field == s("name"))
            step.name = text;
        else if (field == s("customFlags"))
            step.customFlags = text;
        else if (field == s("flagValue"))
            step.flagValues = { { s("--suffix"), text } };
        else if (field == s("include"))
            step.include = text;
        else if (field == s("bwLimit"))
            step.bwLimit = text;
        else if (field == s("errorPolicy"))
            step.errorPolicy = text;
        const BatchStepIssues issues = batchStepIssues(edited, 2, validationRemotes);
        EXPECT_EQ(issues.variableErrors, c.references);
        EXPECT_EQ(issues.total(), c.references);
        EXPECT_EQ(issues.forTab(c.tab), c.references);
        // The other tabs must stay at zero, otherwise an error would show up in a place where the
        // user cannot mend it.
        for (int tab = 0; tab < editorTabCount; ++tab) {
            if (EditorTab(tab) != c.tab) {
                EXPECT_EQ(issues.forTab(EditorTab(tab)), 0) << tab;
            }
        }
    }
}

// Mixes several kinds of issue in one step and checks that each is counted once, on the tab that
// holds its field, and that the total is the sum over the kinds.
TEST(BatchStepValidationTest, RemotesAndFlagValuesAreCountedOnTheirTabs)
{
    QList<BatchEditorStep> steps = validationSteps({ BatchStepType::copyFolder, BatchStepType::copyFolder });
    BatchEditorStep& step = steps[1];
    step.srcRemote = s("GDrive");    // only gdrive exists
    step.dstRemote = s("");          // missing
    step.remote = s("{{step1.dst_path}}"); // a reference, checked as one
    // Only a flag that needs a value can lack one. The blank value of --suffix counts as filled,
    // --checksum takes no value, and --unknown is not counted because nothing is known about its
    // value.
    step.flags = { s("--backup-dir"), s("--suffix"), s("--max-transfer"), s("--checksum"), s("--unknown") };
    step.flagValues = { { s("--suffix"), s("  ") }, { s("--max-transfer"), s("") } };
    BatchStepIssues issues = batchStepIssues(steps, 1, validationRemotes);
    EXPECT_EQ(issues.unknownRemotes, 1);
    EXPECT_EQ(issues.missingRequired, 1);
    EXPECT_EQ(issues.variableErrors, 0);
    EXPECT_EQ(issues.flagsWithoutValue, 2); // --backup-dir has none, --max-transfer an empty one
    // One unknown source remote plus one missing destination.
    EXPECT_EQ(issues.forTab(EditorTab::basic), 2);
    EXPECT_EQ(issues.forTab(EditorTab::flags), 2);
    EXPECT_EQ(issues.total(), 4);

    // The first step: source not configured, destination empty.
    steps[0].srcRemote = s("nas");
    // Again 2 on the basic tab, one unknown remote and one missing, now for the step at index 0:
    // the index chooses which step is counted.
    issues = batchStepIssues(steps, 0, validationRemotes);
    EXPECT_EQ(issues.forTab(EditorTab::basic), 2);
    // Local paths fill the required endpoints and are not looked up among the remotes, so the step
    // has no issues although neither text is in validationRemotes.
    steps[0].srcRemote = s("~/photos");
    steps[0].dstRemote = s("/backup");
    EXPECT_EQ(batchStepIssues(steps, 0, validationRemotes).total(), 0);
    // A reference to its own outputs in the first step is an error.
    steps[0].dstPath = s("{{step1.dst_path}}");
    // The same reference was fine in the second step above. Only the position differs: a step's
    // outputs exist once it has run, so it cannot use its own.
    EXPECT_EQ(batchStepIssues(steps, 0, validationRemotes).total(), 1);

    // All steps at once count as each step alone.
    const QList<BatchStepIssues> all = batchStepsIssues(steps, validationRemotes);
    // The loop below indexes both entries, so a wrong size has to end the test here.
    ASSERT_EQ(all.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const BatchStepIssues one = batchStepIssues(steps, i, validationRemotes);
        EXPECT_EQ(all[i].total(), one.total()) << i;
        for (int tab = 0; tab < editorTabCount; ++tab)
            EXPECT_EQ(all[i].forTab(EditorTab(tab)), one.forTab(EditorTab(tab))) << i << " " << tab;
    }
}

} // namespace
