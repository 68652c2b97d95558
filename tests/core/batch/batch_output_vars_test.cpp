// The described outputs of each kind of step are exactly the engine's, each
// with a description, a format and an example.
#include "batch/batch_output_vars.h"
#include "batch/variable_resolver.h"

#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

TEST(BatchOutputVars, EveryOutputOfTheEngineIsDescribed)
{
    for (int i = 0; i < int(BatchStepType::unknown); ++i) {
        const auto type = BatchStepType(i);
        SCOPED_TRACE(batchStepTypeName(type).toStdString());
        const QList<OutputVarInfo> infos = outputVarsByType(type);
        QStringList names;
        for (const OutputVarInfo& info : infos) {
            names.append(info.name);
            EXPECT_FALSE(info.description.isEmpty()) << info.name.toStdString();
            EXPECT_FALSE(info.format.isEmpty()) << info.name.toStdString();
        }
        EXPECT_EQ(names, VariableResolver::outputsForType(batchStepTypeName(type)));
        ASSERT_FALSE(infos.isEmpty());
        EXPECT_EQ(infos[0], (OutputVarInfo { s("is_success"), s("Whether this step succeeded"), s("boolean"), s("true") }));
    }
    EXPECT_TRUE(outputVarsByType(BatchStepType::unknown).isEmpty());
    // The example of a file list shows a backslash and n, not a line break.
    EXPECT_EQ(outputVarInfo(BatchStepType::filelist, s("file_list")).example, s("logs/app.log\\nlogs/error.log"));
    EXPECT_EQ(outputVarInfo(BatchStepType::shellCommand, s("stderr")).example, QString());
}
