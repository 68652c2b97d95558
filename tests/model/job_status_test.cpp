/*
 * Hands literal JSON text, shaped like rclone's answers, to the fromJson readers and checks the
 * fields that come out. The readers differ in strictness, and the tests pin that down: JobStatus
 * throws on a value of the wrong type, while StatsItem leaves such a field unset and reads on.
 */
#include "model/job_status.h"
#include "model/stats_item.h"

#include <gtest/gtest.h>

namespace cirrodesk::test {

TEST(JobStatusTest, ReadsTheAnswerOfJobStatus)
{
    // The id is written as 7.0 because a whole number may arrive as a floating-point value; it
    // must still read as the integer 7.
    const auto json = nlohmann::ordered_json::parse(R"({"id": 7.0, "startTime": "2024-01-01T00:00:00Z",
        "endTime": "", "finished": true, "success": false, "error": "boom", "group": "job/7",
        "output": {"x": 1}, "duration": 1.5})");
    const JobStatus status = JobStatus::fromJson(json);
    EXPECT_EQ(status.id, 7);
    EXPECT_EQ(status.startTime, QStringLiteral("2024-01-01T00:00:00Z"));
    EXPECT_TRUE(status.finished);
    EXPECT_FALSE(status.success);
    EXPECT_EQ(status.error, QStringLiteral("boom"));
    EXPECT_EQ(status.group, QStringLiteral("job/7"));
    EXPECT_EQ(status.output["x"], 1);
}

TEST(JobStatusTest, RejectsAnswersOfTheWrongShape)
{
    // An array in place of the object, a quoted number and a text in place of a boolean must each
    // throw, not fall back to a default.
    EXPECT_THROW(JobStatus::fromJson(nlohmann::ordered_json::array()), nlohmann::json::exception);
    EXPECT_THROW(JobStatus::fromJson(nlohmann::ordered_json::parse(R"({"id": "7"})")), nlohmann::json::exception);
    EXPECT_THROW(JobStatus::fromJson(nlohmann::ordered_json::parse(R"({"finished": "yes"})")),
                 nlohmann::json::exception);
}

TEST(StatsItemTest, ReadsNumbersByTheirFieldTypeAndLeavesTheRestUnset)
{
    // bytes 10.0 becomes the integer 10 and speed 3 becomes 3.0: the field's type decides, not the
    // spelling in the JSON. A null eta and the text "n/a" for checks both end up unset.
    const auto json = nlohmann::ordered_json::parse(R"({"bytes": 10.0, "speed": 3, "fatalError": false,
        "lastError": "x", "transferring": [{"name": "a"}], "eta": null, "checks": "n/a"})");
    const StatsItem item = StatsItem::fromJson(json);
    EXPECT_EQ(item.bytes, 10);
    EXPECT_EQ(item.speed, 3.0);
    EXPECT_EQ(item.fatalError, false);
    EXPECT_EQ(item.lastError, QStringLiteral("x"));
    // Stops the test here if the list is unset, since the next check dereferences it.
    ASSERT_TRUE(item.transferring);
    EXPECT_EQ(item.transferring->size(), 1);
    EXPECT_FALSE(item.eta);
    EXPECT_FALSE(item.checks);
    EXPECT_FALSE(item.isEmpty());
    EXPECT_TRUE(StatsItem().isEmpty());
}

TEST(TransferredItemTest, ReadsOneEntry)
{
    const auto json = nlohmann::ordered_json::parse(R"({"name": "a.txt", "size": 5, "bytes": 5, "checked": true,
        "what": "moving", "started_at": "s", "completed_at": "c", "group": "job/1", "error": ""})");
    const TransferredItem item = TransferredItem::fromJson(json);
    EXPECT_EQ(item.name, QStringLiteral("a.txt"));
    EXPECT_EQ(item.size, 5);
    EXPECT_TRUE(item.checked);
    EXPECT_EQ(item.what, QStringLiteral("moving"));
    EXPECT_EQ(item.startedAt, QStringLiteral("s"));
    EXPECT_EQ(item.completedAt, QStringLiteral("c"));
}

} // namespace cirrodesk::test
