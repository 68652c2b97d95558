#include "rc/job_status.h"
#include "rc/stats_item.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {

TEST(JobStatusTest, MadeStatusesCarryExactlyTheGivenFields)
{
    const JobStatus status = JobStatus::make(7, true, false, QStringLiteral("boom"));
    EXPECT_EQ(status.id, 7);
    EXPECT_EQ(status.finished, true);
    EXPECT_EQ(status.success, false);
    EXPECT_EQ(status.error, QStringLiteral("boom"));
    EXPECT_FALSE(status.group);
    EXPECT_FALSE(status.output);
    EXPECT_EQ(JobStatus::fromJson(status.toJson()), status);
}

TEST(StatsItemTest, IsEmptyOnlyWithoutAnyField)
{
    EXPECT_TRUE(StatsItem().isEmpty());
    EXPECT_TRUE(StatsItem::fromJson(nlohmann::ordered_json::object()).isEmpty());
    const auto json = nlohmann::ordered_json::parse(R"({"fatalError": false})");
    EXPECT_FALSE(StatsItem::fromJson(json).isEmpty());
    StatsItem withList;
    withList.transferring = QList<TransferringItem>();
    EXPECT_FALSE(withList.isEmpty());
}

} // namespace cirrodesk::test
