// The batch being edited, without any widget: step edits keep ids,
// references and the selection in line; unsaved changes and the save gate
// follow every part of the batch; a stored batch whose steps cannot be read
// is never offered for saving; an import or a template replaces the batch
// without leaving it unsaved.
#include "batch/batch_workspace_state.h"

#include "support/text.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

BatchEditorStep workspaceMkdir(const QString& id, const QString& remote, const QString& path)
{
    BatchEditorStep step = BatchEditorStep::fromType(BatchStepType::mkdir);
    step.id = id;
    step.remote = remote;
    step.path = path;
    return step;
}

// Three steps; the third names the first's output.
BatchFileContent workspaceThreeSteps()
{
    BatchFileContent content;
    content.title = s("Nightly");
    content.steps = { workspaceMkdir(s("step1"), s("a"), s("one")), workspaceMkdir(s("step2"), s("b"), s("two")),
                      workspaceMkdir(s("step3"), s("c"), s("{{step1.full_path}}/x")) };
    return content;
}

QStringList workspaceIds(const BatchWorkspaceState& state)
{
    QStringList ids;
    for (const BatchEditorStep& step : state.steps())
        ids.append(step.id);
    return ids;
}

} // namespace

TEST(BatchWorkspaceStateTest, StepEditsRenumberFollowReferencesAndKeepTheSelection)
{
    BatchWorkspaceState state({});
    state.applyContent(workspaceThreeSteps());
    QSignalSpy changed(&state, &BatchWorkspaceState::changed);

    // Added: the next id, selected, and published.
    state.addStep(BatchStepType::sleep);
    EXPECT_EQ(workspaceIds(state), (QStringList { s("step1"), s("step2"), s("step3"), s("step4") }));
    EXPECT_EQ(state.selectedStepIndex(), 3);
    EXPECT_EQ(changed.count(), 1);

    // Moving the first step last renumbers it and the reference follows it.
    state.selectStep(0);
    state.moveStep(0, 3);
    EXPECT_EQ(state.steps()[3].remote, s("a"));
    EXPECT_EQ(state.steps()[3].id, s("step4"));
    EXPECT_EQ(state.steps()[1].path, s("{{step4.full_path}}/x"));
    EXPECT_EQ(state.selectedStepIndex(), 3);
    // Out of range or in place: nothing.
    const int before = int(changed.count());
    state.moveStep(0, 9);
    state.moveStep(2, 2);
    EXPECT_EQ(changed.count(), before);

    // A deletion refuses a step that changed meanwhile, then deletes it.
    BatchEditorStep stale = state.steps()[0];
    stale.path = s("elsewhere");
    EXPECT_FALSE(state.deleteStep(0, stale));
    EXPECT_EQ(state.steps().size(), 4);
    EXPECT_TRUE(state.deleteStep(0, state.steps()[0]));
    EXPECT_EQ(workspaceIds(state), (QStringList { s("step1"), s("step2"), s("step3") }));
    EXPECT_EQ(state.steps()[0].path, s("{{step3.full_path}}/x"));

    // The last step stays.
    while (state.steps().size() > 1)
        ASSERT_TRUE(state.deleteStep(0, state.steps()[0]));
    EXPECT_FALSE(state.deleteStep(0, state.steps()[0]));
    EXPECT_EQ(state.steps().size(), 1);
}

TEST(BatchWorkspaceStateTest, UnsavedChangesAndTheSaveGateFollowEveryPartOfTheBatch)
{
    BatchWorkspaceState state({});
    state.startBlank({ s("src"), s("/from"), s("dst"), s("/to") });
    ASSERT_EQ(state.steps().size(), 1);
    EXPECT_EQ(state.steps()[0].srcRemote, s("src"));
    EXPECT_EQ(state.steps()[0].dstPath, s("/to"));
    state.markAsSaved();
    EXPECT_FALSE(state.hasChanges());
    EXPECT_FALSE(state.canSave());

    struct Case {
        const char* what;
        std::function<void(BatchWorkspaceState&)> edit;
        bool savedByMarking = true; // typed schedule inputs count until taken over
    };
    const Case cases[] = {
        { "title", [](BatchWorkspaceState& st) { st.setTitle(s("Renamed")); } },
        { "step field", [](BatchWorkspaceState& st) { st.editStep(s("step1"), [](BatchEditorStep& step) { step.name = s("n"); }); } },
        { "schedule switch", [](BatchWorkspaceState& st) { st.setScheduleEnabled(true); } },
        { "schedule typed, not taken over", [](BatchWorkspaceState& st) { st.setScheduleInputs({ s(" 5 "), {}, {}, {}, {} }); }, false },
        { "operation", [](BatchWorkspaceState& st) { st.changeOperation(BatchStepType::sync); } },
    };
    for (const Case& c : cases) {
        BatchWorkspaceState edited({});
        edited.startBlank({ s("src"), s("/from"), s("dst"), s("/to") });
        edited.markAsSaved();
        c.edit(edited);
        EXPECT_TRUE(edited.hasChanges()) << c.what;
        EXPECT_TRUE(edited.canSave()) << c.what;
        edited.markAsSaved();
        EXPECT_EQ(edited.hasChanges(), !c.savedByMarking) << c.what;
        edited.takeOverScheduleInputs();
        edited.markAsSaved();
        EXPECT_FALSE(edited.hasChanges()) << c.what;
    }

    // A required field left empty, or a save running, closes the gate.
    state.editStep(s("step1"), [](BatchEditorStep& step) { step.srcRemote.clear(); });
    EXPECT_TRUE(state.hasChanges());
    EXPECT_FALSE(state.canSave());
    state.editStep(s("step1"), [](BatchEditorStep& step) { step.srcRemote = s("other"); });
    EXPECT_TRUE(state.canSave());
    state.setSaving(true);
    EXPECT_FALSE(state.canSave());
}

TEST(BatchWorkspaceStateTest, AStoredBatchWithUnreadableStepsIsNeverOfferedForSaving)
{
    BatchJob job;
    job.id = 7;
    job.title = s("Stored");
    job.stepsJson = s(R"([{"id":"a","type":"teleport","parameters":{},"order":0}])");
    BatchWorkspaceState state({});
    state.loadJob(job);
    ASSERT_TRUE(state.stepsUnreadable());
    EXPECT_TRUE(state.stepsUnreadable()->contains(s("teleport")));
    EXPECT_EQ(state.steps().size(), 1);
    EXPECT_EQ(state.savedBatchJobId(), 7);
    state.markAsSaved();
    state.setTitle(s("Stored, renamed"));
    EXPECT_TRUE(state.hasChanges());
    EXPECT_FALSE(state.canSave());

    // An import over it is a new batch that can be saved.
    state.applyContent(workspaceThreeSteps());
    EXPECT_FALSE(state.stepsUnreadable());
    EXPECT_FALSE(state.savedBatchJobId());
    EXPECT_FALSE(state.hasChanges());
    state.setTitle(s("Imported"));
    EXPECT_TRUE(state.canSave());
}

TEST(BatchWorkspaceStateTest, ATemplateReplacesTheBatchStaysSelectedAndLeavesNothingUnsaved)
{
    BatchTemplate builtIn;
    builtIn.id = s("tpl_one");
    builtIn.name = s("One");
    builtIn.description = s("does one thing");
    builtIn.risk = TemplateRisk::high;
    builtIn.isBuiltIn = true;
    builtIn.steps = { workspaceMkdir(s("step1"), s("r"), s("p")) };
    BatchWorkspaceState state({ builtIn });
    state.startBlank({});
    state.setTitle(s("Typed"));

    state.applyTemplate(builtIn);
    EXPECT_EQ(state.title(), s("One"));
    EXPECT_EQ(state.description(), s("does one thing"));
    EXPECT_EQ(state.risk(), TemplateRisk::high);
    EXPECT_EQ(state.selectedTemplateId(), s("tpl_one"));
    ASSERT_TRUE(state.selectedTemplate());
    EXPECT_FALSE(state.isBlank());
    EXPECT_FALSE(state.hasChanges());

    // A user template that goes away is no longer selected; a built-in stays.
    BatchTemplate user = builtIn;
    user.id = s("user_1");
    user.isBuiltIn = false;
    state.setUserTemplates({ user });
    state.applyTemplate(user);
    EXPECT_EQ(state.selectedTemplateId(), s("user_1"));
    state.setUserTemplates({});
    EXPECT_FALSE(state.selectedTemplateId());
    EXPECT_EQ(state.allTemplates().size(), 1);
}

TEST(BatchWorkspaceStateTest, SimulatingTakesTheTidiedInputsOverAndRefusesEmptyFields)
{
    BatchWorkspaceState state({});
    state.startBlank({});
    EXPECT_FALSE(state.previewSchedule());
    EXPECT_TRUE(state.schedulePreview().nextRunTimes.isEmpty());

    state.setScheduleInputs({ s(" 5 "), s("2"), {}, {}, {} });
    ASSERT_TRUE(state.previewSchedule());
    EXPECT_EQ(state.scheduleFields().minutes, s("5"));
    EXPECT_EQ(state.scheduleInputs().minutes, s("5"));
    EXPECT_FALSE(state.schedulePreview().nextRunTimes.isEmpty());
    ASSERT_FALSE(state.schedulePreview().calendarMonths.isEmpty());
    state.selectScheduleMonth(1);
    EXPECT_EQ(state.schedulePreview().selectedTab, 1);
    state.selectScheduleMonth(99);
    EXPECT_EQ(state.schedulePreview().selectedTab, 1);
}
