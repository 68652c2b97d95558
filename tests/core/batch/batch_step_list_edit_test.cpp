// Reordering and deleting steps in the batch editor: ids follow positions and
// every reference in every text the runner resolves follows its step; a
// reference to a deleted step never comes to name another one.
#include "batch/batch_step_list_edit.h"

#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Builds steps whose ids and orders already agree with their places, the state a reorder or
// deletion has to restore: {"A", "B"} gives A the id step1 with order 0 and B the id step2 with
// order 1.
QList<BatchEditorStep> listEditSteps(std::initializer_list<const char*> names)
{
    QList<BatchEditorStep> steps;
    for (const char* name : names) {
        BatchEditorStep step = BatchEditorStep::fromType(BatchStepType::copyFolder);
        // Both numbers are taken from the size before the append, which is why the id counts from
        // one and the order from zero.
        step.id = QStringLiteral("step") + QString::number(steps.size() + 1);
        step.order = steps.size();
        step.name = s(name);
        steps.append(step);
    }
    return steps;
}

QStringList listEditNames(const QList<BatchEditorStep>& steps)
{
    QStringList names;
    for (const BatchEditorStep& step : steps)
        names.append(step.name);
    return names;
}

// The result refers into the caller's list, so it must not be kept across an edit of that list.
// The match is on the exact name, and a name that itself holds a reference changes when the steps
// are reordered.
const BatchEditorStep& listEditNamed(const QList<BatchEditorStep>& steps, const char* name)
{
    for (const BatchEditorStep& step : steps)
        if (step.name == s(name))
            return step;
    // GoogleTest reports the exception as a failure of the running test, so a mistyped name cannot
    // yield a reference to nothing.
    throw std::runtime_error("no such step");
}

TEST(BatchStepListEditTest, ReplacingReferencesTouchesOnlyWholeIdsBeforeADot)
{
    // A two-way swap needs one pass over the text. Replacing one id after the other would turn
    // step1 into step2 and then straight back into step1.
    const BatchStepRenames swap { { s("step1"), s("step2") }, { s("step2"), s("step1") } };
    // The second row holds the near misses that must stay as they are: step10 merely begins with
    // step1, {{step1}} has no dot, and the last two lack the double braces.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        { "{{step1.dst_path}}/{{step2.is_success}}", "{{step2.dst_path}}/{{step1.is_success}}" },
        { "{{step10.a}} {{step1}} step1.a {step1.a}", "{{step10.a}} {{step1}} step1.a {step1.a}" },
        { "a{{step1.x}}b{{step1.y}}", "a{{step2.x}}b{{step2.y}}" },
        { "", "" },
        { "no braces step1.x", "no braces step1.x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceStepReferences(s(c.text), swap), s(c.expected)) << c.text;
}

TEST(BatchStepListEditTest, ReorderRenumbersAndRewritesEveryResolvedText)
{
    QList<BatchEditorStep> steps = listEditSteps({ "A", "B", "C" });
    // Good for filling in the step before the reorder. The elements move after that, so the checks
    // fetch the step again at its new index.
    BatchEditorStep& c = steps[2];
    c.srcPath = s("{{step1.dst_path}}");
    c.dstRemote = s("{{step2.x}}");
    c.shellCommand = s("ls {{step1.dst_path}}");
    c.shellWorkingDir = s("{{step1.dst_path}}");
    c.flags = { s("--backup-dir={{step1.dst_path}}") };
    c.flagValues = { { s("--suffix"), s("{{step2.x}}") } };
    c.customFlags = s("--max-age {{step1.a}}");
    c.include = s("{{step2.x}}");
    c.transfers = s("{{step1.a}}");
    c.name = s("C {{step1.a}}");
    c.description = s("{{step10.a}} {{step1}}");
    c.errorPolicy = s("{{step2.x}}");

    // Drag 0 -> 2 on [A, B, C] gives [B, C, A].
    EXPECT_EQ(reorderBatchStep(steps, 0, 2, 0), 2);
    // A goes from step1 to step3, B from step2 to step1 and C from step3 to step2; the expected
    // texts below follow this mapping. C's own name held a reference, so it is rewritten too.
    EXPECT_EQ(listEditNames(steps), (QStringList { s("B"), s("C {{step3.a}}"), s("A") }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(steps[i].id, QStringLiteral("step%1").arg(i + 1));
        EXPECT_EQ(steps[i].order, i);
    }
    const BatchEditorStep& moved = steps[1];
    EXPECT_EQ(moved.srcPath, s("{{step3.dst_path}}"));
    EXPECT_EQ(moved.dstRemote, s("{{step1.x}}"));
    EXPECT_EQ(moved.shellCommand, s("ls {{step3.dst_path}}"));
    EXPECT_EQ(moved.shellWorkingDir, s("{{step3.dst_path}}"));
    EXPECT_EQ(moved.flags, QStringList { s("--backup-dir={{step3.dst_path}}") });
    EXPECT_EQ(moved.flagValues.first().second, s("{{step1.x}}"));
    // In a flag value pair the second half is rewritten and the flag word stays.
    EXPECT_EQ(moved.flagValues.first().first, s("--suffix"));
    EXPECT_EQ(moved.customFlags, s("--max-age {{step3.a}}"));
    EXPECT_EQ(moved.include, s("{{step1.x}}"));
    EXPECT_EQ(moved.transfers, s("{{step3.a}}"));
    EXPECT_EQ(moved.errorPolicy, s("{{step1.x}}"));
    EXPECT_EQ(moved.description, s("{{step10.a}} {{step1}}"));
}

TEST(BatchStepListEditTest, NeighboursSwapTheirReferencesBothWays)
{
    QList<BatchEditorStep> steps = listEditSteps({ "A", "B", "C" });
    steps[2].path = s("{{step1.dst_path}}/{{step2.is_success}}");
    // C is selected and does not move, yet its path must change because both steps it refers to
    // did.
    EXPECT_EQ(reorderBatchStep(steps, 1, 0, 2), 2);
    EXPECT_EQ(listEditNames(steps), (QStringList { s("B"), s("A"), s("C") }));
    EXPECT_EQ(steps[2].path, s("{{step2.dst_path}}/{{step1.is_success}}"));
    // The opposite drag restores the order, so the text must come back exactly as it was first
    // written.
    EXPECT_EQ(reorderBatchStep(steps, 0, 1, 2), 2);
    EXPECT_EQ(steps[2].path, s("{{step1.dst_path}}/{{step2.is_success}}"));
}

TEST(BatchStepListEditTest, ReorderMovesTheSelectionAndIgnoresBadIndexes)
{
    // With three steps, index 3 is one past the end and stands for the schedule node. In { 0, 2,
    // 1, 0 } the selected B slides from 1 to 0 as A leaves. The last row groups no-ops: equal
    // indexes, a negative one, and a target of 3, where the selection comes back unchanged.
    const struct {
        int from, to, selected, expected;
    } cases[] = {
        { 0, 2, 0, 2 }, { 0, 2, 1, 0 }, { 0, 2, 2, 1 }, { 2, 0, 0, 1 }, { 2, 0, 1, 2 }, { 2, 0, 2, 0 },
        { 0, 1, 3, 3 }, // the schedule node stays
        { 1, 1, 1, 1 }, { -1, 1, 1, 1 }, { 0, 3, 0, 0 },
    };
    for (const auto& c : cases) {
        QList<BatchEditorStep> steps = listEditSteps({ "A", "B", "C" });
        EXPECT_EQ(reorderBatchStep(steps, c.from, c.to, c.selected), c.expected) << c.from << "->" << c.to;
    }
}

TEST(BatchStepListEditTest, StoredIdsAreReplacedByPositionsOnTheFirstReorder)
{
    QList<BatchEditorStep> steps = listEditSteps({ "A", "B", "C" });
    steps[0].id = s("list");
    steps[1].id = s("copy");
    steps[2].id = s("last");
    steps[2].path = s("{{list.file_count}} {{copy.dst_path}}");
    reorderBatchStep(steps, 0, 1, 0);
    // The drag gives [B, A, C], so list becomes step2 and copy becomes step1. C kept its place and
    // is still rewritten, since its references used the stored ids.
    EXPECT_EQ(listEditNamed(steps, "C").path, s("{{step2.file_count}} {{step1.dst_path}}"));
}

TEST(BatchStepListEditTest, DeletionRenumbersAndNeverPointsAtAnotherStep)
{
    QList<BatchEditorStep> steps = listEditSteps({ "A", "B", "C", "D" });
    steps[3].srcPath = s("{{step3.x}}");
    steps[3].dstPath = s("{{step1.x}}");
    steps[3].shellCommand = s("echo {{step2.out}} {{step4.y}}");
    steps[2].flagValues = { { s("--suffix"), s("{{step2.x}}") } };

    // Asked before the deletion, while indexes and ids still describe the old list. C counts
    // through a flag value and D through its shell command, so a search of the path fields alone
    // would miss both.
    EXPECT_EQ(stepsReferringTo(steps, 1), (QList<int> { 2, 3 }));
    EXPECT_EQ(stepsReferringTo(steps, 0), (QList<int> { 3 }));
    // D mentions its own id in {{step4.y}}, and a step's reference to itself is not reported.
    EXPECT_TRUE(stepsReferringTo(steps, 3).isEmpty());

    // With the third step selected, deleting the second keeps the third
    // place selected: the step that slides into it.
    EXPECT_EQ(deleteBatchStep(steps, 1, 2), 2);
    EXPECT_EQ(listEditNames(steps), (QStringList { s("A"), s("C"), s("D") }));
    const BatchEditorStep& d = steps[2];
    EXPECT_EQ(d.id, s("step3"));
    EXPECT_EQ(d.srcPath, s("{{step2.x}}"));  // follows C into its new place
    EXPECT_EQ(d.dstPath, s("{{step1.x}}"));
    // Once B is gone, C takes over the id step2. Left alone, {{step2.out}} would silently read C's
    // output, hence the deleted_ prefix; {{step4.y}} just follows D to step3.
    EXPECT_EQ(d.shellCommand, s("echo {{deleted_step2.out}} {{step3.y}}"));
    EXPECT_EQ(steps[1].flagValues.first().second, s("{{deleted_step2.x}}"));
}

TEST(BatchStepListEditTest, DeletionKeepsTheSelectionInRangeAndTheLastStep)
{
    // The selection keeps its number unless that lies past the new end, where it falls back to the
    // last step: deleting index 2 with 2 selected leaves indexes 0 and 1, so 1 is expected. Index
    // 5 names no step and changes nothing.
    const struct {
        int index, selected, expected;
    } cases[] = {
        { 0, 1, 1 }, // the step that was third slides in
        { 2, 2, 1 },
        { 0, 3, 1 }, // schedule node selected: the new last step
        { 5, 1, 1 },
    };
    for (const auto& c : cases) {
        QList<BatchEditorStep> steps = listEditSteps({ "A", "B", "C" });
        EXPECT_EQ(deleteBatchStep(steps, c.index, c.selected), c.expected) << c.index;
    }
    QList<BatchEditorStep> one = listEditSteps({ "A" });
    EXPECT_EQ(deleteBatchStep(one, 0, 0), 0);
    // The list never becomes empty through this call: the sole step survives its own deletion.
    EXPECT_EQ(one.size(), 1);
}

} // namespace
