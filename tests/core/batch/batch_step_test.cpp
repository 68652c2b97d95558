// Reading the stored steps of a batch: what reads as no steps, what is an
// error, and how step types are read and written back.
#include "batch/batch_step.h"

#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Each text goes through readBatchSteps, and a case passes when both the number of steps and the
// presence of an error match. Missing text, empty text and an empty array are plain "no steps",
// while malformed JSON or a wrongly typed field is an error.
TEST(BatchStepReading, StoredTextsAndWhatTheyGive)
{
    const struct {
        const char* name;
        // nullopt stands for no stored text at all and is a separate case from the empty string,
        // though both must read as no steps without an error.
        std::optional<QString> text;
        // Zero for error cases too: one bad step discards the whole list. In "non-integer order"
        // step a is valid, yet the 1.5 on step b leaves 0 steps, not 1.
        qsizetype steps;
        bool error;
    } cases[] = {
        { "null", std::nullopt, 0, false },
        { "empty", s(""), 0, false },
        { "empty array", s("[]"), 0, false },
        { "bad JSON", s("[{"), 0, true },
        { "not an array", s(R"({"id":"a"})"), 0, true },
        { "non-integer order",
          s(R"([{"id":"a","type":"mkdir","parameters":{},"order":0},{"id":"b","type":"mkdir","parameters":{},"order":1.5}])"),
          0, true },
        { "order as text", s(R"([{"id":"a","type":"mkdir","parameters":{},"order":"1"}])"), 0, true },
        { "non-text parameter", s(R"([{"id":"a","type":"sleep","parameters":{"sleep_seconds":5},"order":0}])"), 0, true },
        { "missing id", s(R"([{"type":"mkdir","parameters":{},"order":0}])"), 0, true },
        { "legacy copy", s(R"([{"id":"a","type":"copy","parameters":{},"order":0}])"), 1, false },
        { "unknown type", s(R"([{"id":"a","type":"teleport","parameters":{},"order":0}])"), 1, false },
        { "two steps", s(R"([{"id":"a","type":"sleep","parameters":{"sleep_seconds":"1"},"order":2},
                             {"id":"b","type":"shellCommand","parameters":{},"order":-1}])"),
          2, false },
    };
    for (const auto& c : cases) {
        const BatchStepsReading reading = readBatchSteps(c.text);
        EXPECT_EQ(reading.steps.size(), c.steps) << c.name;
        EXPECT_EQ(reading.error.has_value(), c.error) << c.name;
        if (reading.error) {
            EXPECT_TRUE(reading.error->startsWith(s("The steps "))) << c.name << ": " << reading.error->toStdString();
        }
    }

    // The message names the step by its id, so a user can find the bad entry in a long list.
    const BatchStepsReading order = readBatchSteps(
        s(R"([{"id":"a","type":"mkdir","parameters":{},"order":1.5}])"));
    EXPECT_EQ(*order.error, s("The steps cannot be read: the order of step \"a\" is not an integer"));
}

// Covers the mapping between type names and enumerators, then a full read and write of a list with
// a legacy and an unknown type.
TEST(BatchStepReading, TypesReadAndWriteBackByName)
{
    EXPECT_EQ(batchStepTypeFromString(s("copy")), BatchStepType::copyFolder);
    EXPECT_EQ(batchStepTypeFromString(s("delete")), BatchStepType::deleteFolder);
    EXPECT_EQ(batchStepTypeFromString(s("shellCommand")), BatchStepType::shellCommand);
    EXPECT_EQ(batchStepTypeFromString(s("Sync")), BatchStepType::unknown) << "names compare exactly";
    EXPECT_EQ(batchStepTypes().size(), 15);
    for (BatchStepType type : batchStepTypes()) {
        // The name "copy" reads as copyFolder, so the way back from a name can never give the
        // legacy enumerator; it has to stay out of the round trip.
        if (type != BatchStepType::copy) {
            EXPECT_EQ(batchStepTypeFromString(batchStepTypeName(type)), type) << batchStepTypeName(type).toStdString();
        }
    }
    EXPECT_EQ(batchStepTypeDisplayName(BatchStepType::copy), s("Copy (Legacy)"));
    EXPECT_EQ(batchStepTypeDisplayName(BatchStepType::rmdirs), s("Rmdirs"));

    // The parameter keys stand as b before a, so a reader or writer that sorts keys would fail the
    // text comparison below.
    const QList<BatchStep> steps = readBatchSteps(s(R"([
        {"id":"a","type":"copy","parameters":{"b":"1","a":"2"},"order":3},
        {"id":"b","type":"teleport","parameters":{},"order":4}])")).steps;
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps.at(0).toString(), s("BatchStep{id: a, type: copyFolder, order: 3}"));
    // A type the program does not know keeps its stored name; printing or writing it as some
    // generic name would lose the user's data on the next save.
    EXPECT_EQ(steps.at(1).toString(), s("BatchStep{id: b, type: teleport, order: 4}"));
    // Writing changes only the legacy name, from copy to copyFolder. The orders stay 3 and 4 and
    // are not renumbered from zero.
    EXPECT_EQ(writeBatchSteps(steps),
              s(R"([{"id":"a","type":"copyFolder","parameters":{"b":"1","a":"2"},"order":3},)"
                R"({"id":"b","type":"teleport","parameters":{},"order":4}])"));
}

} // namespace
