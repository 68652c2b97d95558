// Variables in step parameters: system variables, references to earlier
// steps' outputs, what is left alone, what is reported before a step runs,
// and the editor's validation.
#include "batch/batch_context.h"
#include "batch/variable_resolver.h"

#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Checks variable substitution against a clock that the tests control: date, hour and minute stay
// fixed and the second alone varies, so one reading can be told from the next. The fixture fills a
// BatchContext with one succeeded and one failed step, and its tests run text through resolving,
// through the report of references that stay open, and through the editor's check. That check
// works from a list of step ids and types and needs no results.
QDateTime variableTestTime(int second)
{
    return QDateTime(QDate(2026, 12, 15), QTime(9, 30, second));
}

class VariableResolverTest : public ::testing::Test {
protected:
    VariableResolverTest()
        : context([this] { return variableTestTime(seconds++); })
    {
        context.stepResults.insert(s("list"), BatchStepResult::succeeded(s("list"), { { s("file_count"), 42 },
                                                                                  { s("is_success"), s("true") },
                                                                                  { s("done"), true } }));
        // A failed step can still carry outputs; this one has is_success and nothing else.
        context.stepResults.insert(s("bad"), BatchStepResult::failed(s("bad"), s("boom"), { { s("is_success"), s("false") } }));
    }

    // Declared before the context because members are built in this order: the context reads the
    // clock while it is constructed, and that reading has to find 0 here and leave 1.
    int seconds = 0;
    BatchContext context;
};

TEST_F(VariableResolverTest, ResolvesSystemVariablesAndOutputsAndLeavesTheRest)
{
    EXPECT_EQ(context.started(), variableTestTime(0));
    // Placeholders that come back unchanged do so for different reasons: spaces inside the braces,
    // a hyphen in the step id, an unknown step, an output the step lacks, a system variable with a
    // member, single braces. The number 42 and the boolean true are written out as text.
    const struct {
        const char* text;
        const char* resolved;
    } cases[] = {
        { "{{current_date}}/{{execution_start}}", "2026-12-15/2026-12-15_09-30-00" },
        { "{{list.file_count}} files, {{list.done}}", "42 files, true" },
        { "{{bad.is_success}}", "false" },
        { "{{ current_date }}", "{{ current_date }}" },
        { "{{step-1.out}}", "{{step-1.out}}" },
        { "{{elsewhere.x}} {{list.nothing}} {{current_date.x}} {x}", "{{elsewhere.x}} {{list.nothing}} {{current_date.x}} {x}" },
        { "plain", "plain" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VariableResolver::resolve(s(c.text), context), s(c.resolved)) << c.text;

    // The moment of resolution is read for every variable.
    seconds = 7;
    // Two variables take two readings, in text order: 7 for the first and 8 for the second. The
    // start time stays at second 00, since it was taken at construction.
    EXPECT_EQ(VariableResolver::resolve(s("{{current_time}} {{current_datetime}}"), context),
              s("09-30-07 2026-12-15_09-30-08"));
    EXPECT_EQ(context.getSystemVariable(s("execution_start")), s("2026-12-15_09-30-00"));
    EXPECT_EQ(context.getSystemVariable(s("today")), std::nullopt);
    EXPECT_EQ(context.getVariable(s("list"), s("file_count")), QVariant(42));
    EXPECT_EQ(context.getVariable(s("nope"), s("file_count")), std::nullopt);
    EXPECT_TRUE(VariableResolver::containsVariables(s("a {{x}} b")));
    EXPECT_FALSE(VariableResolver::containsVariables(s("a {x} b {{}}")));

    // The keys come in as z, a and must leave in that order, so the result keeps the order given
    // rather than sorting.
    const BatchParameters resolved = VariableResolver::resolveParameters(
        { { s("z"), s("{{list.file_count}}") }, { s("a"), s("{{current_date}}") } }, context);
    EXPECT_EQ(resolved.entries(), (QList<std::pair<QString, QString>> { { s("z"), s("42") }, { s("a"), s("2026-12-15") } }));
}

TEST_F(VariableResolverTest, ReportsReferencesThatCannotBeFilledOncePerText)
{
    // later and this are steps of the batch without a result yet; outside is missing from the set,
    // so its reference is expected to stay unreported.
    const QSet<QString> ids { s("list"), s("bad"), s("later"), s("this") };
    const BatchParameters parameters {
        { s("remote"), s("{{later.path}}") },
        { s("path"), s("{{later.path}}/{{bad.count}}/{{list.missing}}/{{outside.x}}") },
        { s("_flags"), s("{{later.flags}}") },
    };
    // {{later.path}} stands in two parameters and is reported once. Nothing is expected for
    // {{later.flags}} under the key _flags.
    EXPECT_EQ(VariableResolver::unresolvedStepReferences(parameters, ids, context),
              (QStringList { s("{{later.path}}: later has not run"), s("{{bad.count}}: bad failed without output"),
                             s("{{list.missing}}: list has no output \"missing\"") }));
    // Applied after resolution: a filled reference is no longer there.
    const BatchParameters filled
        = VariableResolver::resolveParameters({ { s("path"), s("{{list.file_count}}/{{bad.is_success}}") } }, context);
    EXPECT_TRUE(VariableResolver::unresolvedStepReferences(filled, ids, context).isEmpty());
}

TEST_F(VariableResolverTest, ValidatesForTheEditor)
{
    // Pairs of id and type. The check runs for index 4, here, so the four before it may be
    // referenced and after, at index 5, may not.
    const QList<std::pair<QString, QString>> steps {
        { s("mk"), s("mkdir") }, { s("sh"), s("shellCommand") }, { s("pg"), s("purge") }, { s("rm"), s("rmdirs") },
        { s("here"), s("copyFolder") }, { s("after"), s("sync") },
    };
    const auto check = [&steps](const char* text) { return VariableResolver::validateForStep(s(text), 4, steps); };

    // The system variable is listed first although the text names it second.
    EXPECT_EQ(check("{{mk.full_path}}/{{current_date}}"),
              (QList<VariableValidation> { { s("{{current_date}}"), true, std::nullopt },
                                           { s("{{mk.full_path}}"), true, std::nullopt } }));
    // The outputs that the executors set are all known.
    for (const char* text : { "{{sh.exit_code}}", "{{sh.stdout}}", "{{pg.deleted_path}}", "{{pg.purged_path}}",
                              "{{rm.deleted_path}}", "{{rm.removed_count}}", "{{sh.is_success}}" }) {
        const QList<VariableValidation> result = check(text);
        ASSERT_EQ(result.size(), 1) << text;
        EXPECT_TRUE(result.first().isValid) << text;
    }
    EXPECT_EQ(check("{{mk.nothing}}"),
              (QList<VariableValidation> { { s("{{mk.nothing}}"), false, s("Step \"mk\" does not output variable \"nothing\"") } }));
    EXPECT_EQ(check("{{after.dst_path}}"),
              (QList<VariableValidation> {
                  { s("{{after.dst_path}}"), false, s("Step \"after\" does not exist or comes after this step") } }));
    // A step cannot use its own output: index 4 is not before index 4, and it gets the same
    // message as a later step.
    EXPECT_EQ(check("{{here.dst_path}}"),
              (QList<VariableValidation> {
                  { s("{{here.dst_path}}"), false, s("Step \"here\" does not exist or comes after this step") } }));
    EXPECT_EQ(check("{{ current_date }} {{step-1.x}} {{current_date.x}}"),
              (QList<VariableValidation> { { s("{{ current_date }}"), false, s("Invalid variable syntax") },
                                           { s("{{step-1.x}}"), false, s("Invalid variable syntax") },
                                           { s("{{current_date.x}}"), false, s("Invalid variable syntax") } }));

    EXPECT_EQ(VariableResolver::outputsForType(s("sleep")), (QStringList { s("is_success"), s("sleep_seconds") }));
    EXPECT_EQ(VariableResolver::outputsForType(s("teleport")), (QStringList { s("is_success") }));
}

TEST(BatchStepResultText, DebugTexts)
{
    // Outputs are listed by name without values, in the order given: x before is_success.
    BatchStepResult result = BatchStepResult::succeeded(s("a"), { { s("x"), 1 }, { s("is_success"), s("true") } });
    EXPECT_EQ(result.toString(), s("BatchStepResult{stepId: a, success: true, outputs: x, is_success}"));
    BatchContext context([] { return variableTestTime(0); });
    context.stepResults.insert(s("a"), result);
    EXPECT_EQ(context.toString(), s("BatchContext{steps: 1, started: 2026-12-15T09:30:00.000}"));
}

} // namespace
