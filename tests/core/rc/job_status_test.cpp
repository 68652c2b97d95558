#include "rc/job_status.h"
#include "rc/stats_item.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>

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

// A count the daemon sends as a number no 64-bit integer holds (a float far
// out of range, an unsigned value past the signed range) is a value of the
// wrong shape, refused like text would be; in range, a float gives its
// whole part.
TEST(StatsItemTest, ReadsWholeNumberFieldsOnlyWithinSixtyFourBits)
{
    for (const char* outOfRange : { R"({"bytes": 1e300})", R"({"bytes": -1e19})", R"({"bytes": 9223372036854775808.0})",
                                    R"({"bytes": 18446744073709551615})", R"({"transferring": [{"name": "a", "size": 1e40}]})" })
        EXPECT_THROW(StatsItem::fromJson(nlohmann::ordered_json::parse(outOfRange)), std::invalid_argument) << outOfRange;
    const struct {
        const char* json;
        qint64 bytes;
    } inRange[] = {
        { R"({"bytes": 9007199254740992.0})", 9007199254740992 },
        { R"({"bytes": -5.7})", -5 },
        { R"({"bytes": 9223372036854775807})", std::numeric_limits<qint64>::max() },
        { R"({"bytes": -9223372036854775808.0})", std::numeric_limits<qint64>::min() },
    };
    for (const auto& c : inRange)
        EXPECT_EQ(StatsItem::fromJson(nlohmann::ordered_json::parse(c.json)).bytes, c.bytes) << c.json;
}

} // namespace cirrodesk::test
