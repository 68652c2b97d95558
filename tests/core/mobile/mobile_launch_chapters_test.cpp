// The chapters of the promotion video and the Korean line breaking.
#include "mobile/mobile_launch_chapters.h"

#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;
using std::chrono::microseconds;
using Chapter = MobileLaunchChapter;

namespace {

struct ChapterCase {
    qint64 micros;
    std::optional<Chapter> current;
    double fills[4]; // backup, stream, sync, freeup
};

TEST(MobileLaunchChaptersTest, PositionsPickTheirChapterAndFills)
{
    const ChapterCase cases[] = {
        { 2'499'000, std::nullopt, { 0, 0, 0, 0 } },
        { 2'500'000, Chapter::backup, { 0, 0, 0, 0 } },
        { 10'400'000, Chapter::stream, { 1, 0.5, 0, 0 } },
        { 23'399'999, Chapter::freeup, { 1, 1, 1, 0.99999980769 } },
        { 23'400'000, std::nullopt, { 0, 0, 0, 0 } },
        { 30'000'000, std::nullopt, { 0, 0, 0, 0 } },
    };
    for (const ChapterCase& c : cases) {
        EXPECT_EQ(mobileLaunchChapterAt(microseconds(c.micros)), c.current) << c.micros;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(mobileLaunchChapterFill(Chapter(i), microseconds(c.micros)), c.fills[i], 1e-6) << c.micros << " #" << i;
    }
    // A jump lands 50 ms into its chapter, so it is current at once.
    for (const MobileLaunchChapterInfo& info : mobileLaunchChapters())
        EXPECT_EQ(mobileLaunchChapterAt(info.start + microseconds(50'000)), info.chapter) << info.name;
}

TEST(MobileLaunchChaptersTest, KoreanTextBreaksOnlyAtSpaces)
{
    const QString joiner(QChar(0x2060));
    EXPECT_EQ(mobileLaunchKeepWords(s("사진 백업"), s("ko")), s("사") + joiner + s("진 백") + joiner + s("업"));
    // Between ASCII characters nothing is added; next to a Korean one it is.
    EXPECT_EQ(mobileLaunchKeepWords(s("1.1 새"), s("ko")), s("1.1 새"));
    EXPECT_EQ(mobileLaunchKeepWords(s("앱Mobile"), s("ko")), s("앱") + joiner + s("Mobile"));
    EXPECT_EQ(mobileLaunchKeepWords(s("사진 백업"), s("ja")), s("사진 백업"));
}

} // namespace
