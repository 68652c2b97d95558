// The compare list's selection (clicks with and without Control and Shift,
// the rubber band), the same-folder check's location reading and the
// changed-folder finder's steps, as tables.
#include "compare/compare_folder_finder.h"
#include "compare/compare_location.h"
#include "compare/compare_selection.h"

#include "support/text.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Rows 101..110 shown in this order; positions 0..9.
const CompareSelection::ShownRows kShown { 101, 102, 103, 104, 105, 106, 107, 108, 109, 110 };

// The defaults keep the tables short: { 3 } is a plain click, { 4, true } one with Control and {
// 6, false, true } one with Shift.
struct Click {
    int position;
    bool control = false;
    bool shift = false;
};

struct SelectionCase {
    const char* name;
    QList<Click> clicks;
    // Positions in kShown, not row ids: position 3 is row 104.
    QList<int> selected;            // shown positions afterwards
    std::optional<int> anchor;      // shown position of the anchor
};

QList<int> positionsOf(const CompareSelection& selection)
{
    return selection.shownPositions(kShown);
}

class CompareSelectionClickTest : public ::testing::TestWithParam<SelectionCase> {};

// Each case replays its clicks on a fresh selection and checks only the end state, so a click in
// the middle matters just through what it leaves for the next one.
TEST_P(CompareSelectionClickTest, ClicksSelectRowsByIdentity)
{
    const SelectionCase& c = GetParam();
    CompareSelection selection;
    for (const Click& click : c.clicks)
        selection.tap(kShown, click.position, { click.control, click.shift });
    EXPECT_EQ(positionsOf(selection), c.selected);
    EXPECT_EQ(selection.anchorPosition(kShown), c.anchor);
}

// The anchor is the row clicked last, even when that click deselected it: ControlAddsAndRemoves
// ends with 1 and 6 selected but the anchor at 4. A Shift range runs from the previous anchor and
// then moves it: after 2 and Control-8, Shift-5 selects 5 to 8, drops 2 and anchors at 5. With
// Control held as well, the rows selected before stay, which is why 0 survives in the last case.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareSelectionClickTest,
    ::testing::Values(
        SelectionCase { "PlainClickSelectsOne", { { 3 } }, { 3 }, 3 },
        SelectionCase { "PlainClickOnTheOnlySelectedEmpties", { { 3 }, { 3 } }, {}, std::nullopt },
        SelectionCase { "PlainClickOnOneOfSeveralKeepsItAlone", { { 3 }, { 5, true }, { 5 } }, { 5 }, 5 },
        SelectionCase { "ControlAddsAndRemoves", { { 1 }, { 4, true }, { 6, true }, { 4, true } }, { 1, 6 }, 4 },
        SelectionCase { "ShiftWithoutAnchorSelectsOnlyTheRow", { { 6, false, true } }, { 6 }, 6 },
        SelectionCase { "ShiftRangeFromTheLastClickReplaces", { { 2 }, { 8, true }, { 5, false, true } }, { 5, 6, 7, 8 }, 5 },
        SelectionCase { "ShiftRangeUpward", { { 7 }, { 4, false, true } }, { 4, 5, 6, 7 }, 4 },
        SelectionCase { "ControlShiftAddsTheRange", { { 0 }, { 8, true }, { 6, true, true } }, { 0, 6, 7, 8 }, 6 }),
    [](const auto& info) { return std::string(info.param.name); });

// The selection names rows, so hiding rows or reordering the shown list
// keeps the same rows selected, and a hidden anchor does not anchor ranges.
TEST(CompareSelectionTest, SelectionFollowsRowsWhenTheShownRowsChange)
{
    CompareSelection selection;
    selection.tap(kShown, 2, {});
    selection.tap(kShown, 4, { false, true }); // 103..105, anchor 105
    // Row 104 is selected but absent here, so it has no position; 103 and 105 are now at 1 and 2,
    // where they were at 2 and 4 in kShown.
    const CompareSelection::ShownRows fewer { 101, 103, 105, 107, 109 };
    EXPECT_EQ(selection.shownPositions(fewer), (QList<int> { 1, 2 }));
    EXPECT_EQ(selection.anchorPosition(fewer), 2);
    const CompareSelection::ShownRows withoutAnchor { 101, 103, 107 };
    EXPECT_EQ(selection.anchorPosition(withoutAnchor), std::nullopt);
    // A Shift-click without a shown anchor selects only the row.
    selection.tap(withoutAnchor, 2, { false, true });
    // Compares ids instead of positions, because 104 and 105 are not in this list: had they stayed
    // selected, a check by position would miss them.
    EXPECT_EQ(selection.ids(), (QSet<quint64> { 107 }));
}

// y1 and y2 are the band's two ends in either order; rows holds the first and last row met, both
// included, or nothing when the band meets no row.
struct BandCase {
    const char* name;
    double y1;
    double y2;
    std::optional<std::pair<int, int>> rows;
};

class CompareSelectionBandTest : public ::testing::TestWithParam<BandCase> {};

// Rows 26 apart, 25 high, ten of them: the band takes the rows whose box
// meets it, the same drawn downwards or upwards.
TEST_P(CompareSelectionBandTest, BandCoversTheRowsItMeets)
{
    const BandCase& c = GetParam();
    EXPECT_EQ(CompareSelection::bandRows(c.y1, c.y2, 26, 25, 10), c.rows);
    // The ends are swapped to stand for a band drawn upwards, which has to give the same rows.
    EXPECT_EQ(CompareSelection::bandRows(c.y2, c.y1, 26, 25, 10), c.rows);
}

// Row i spans 26 * i to 26 * i + 25, both edges included. A band from 25 to 30 therefore meets row
// 0 at its lower edge and row 1, which starts at 26, while 25.5 to 25.8 falls in the gap between
// them. From 200 to 230 it meets row 7 (182 to 207) and row 8 (208 to 233). The last row ends at
// 259, so 300 is below the rows, and a band reaching past both ends is cut to 0 and 9.
INSTANTIATE_TEST_SUITE_P(Table, CompareSelectionBandTest,
                         ::testing::Values(BandCase { "InsideOneRow", 3, 10, std::make_pair(0, 0) },
                                           BandCase { "AcrossThreeRows", 10, 60, std::make_pair(0, 2) },
                                           BandCase { "TouchingTheLastPixelOfARow", 25, 30, std::make_pair(0, 1) },
                                           BandCase { "InTheDividerOnly", 25.5, 25.8, std::nullopt },
                                           BandCase { "ScrolledDeepDown", 200, 230, std::make_pair(7, 8) },
                                           BandCase { "BelowTheRows", 300, 400, std::nullopt },
                                           BandCase { "CoveringEverything", -50, 900, std::make_pair(0, 9) }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompareSelectionTest, BandReplacesTheSelectionAndKeepsTheAnchor)
{
    CompareSelection selection;
    selection.tap(kShown, 1, {});
    // The click left position 1 both selected and anchored; after this call only the anchor may
    // remain.
    selection.clearKeepAnchor();
    // The ends are given high to low, and positions 3 to 6 are still expected, both ends included.
    selection.selectBand(kShown, 6, 3);
    EXPECT_EQ(positionsOf(selection), (QList<int> { 3, 4, 5, 6 }));
    EXPECT_EQ(selection.anchorPosition(kShown), 1);
}

// ---- the same-folder check ------------------------------------------------------------

struct LocationCase {
    const char* name;
    QString leftRemote;
    QString leftPath;
    QString rightRemote;
    QString rightPath;
    CompareOverlap overlap;
};

// Each case resolves two remote and path pairs and compares the results, so differences in
// spelling have to disappear in the resolving step or in the comparison.
class CompareLocationTest : public ::testing::TestWithParam<LocationCase> {};

// "al" is an alias of "mem:base", "deep" an alias of "al:x", "disk" a
// remote of the local backend, "lnk" an alias of a local folder.
std::optional<CompareRemoteFacts> compareTestLookup(const QString& name)
{
    if (name == s("al"))
        return CompareRemoteFacts { s("alias"), s("mem:base") };
    // Needs two steps to resolve: "deep" leads to "al:x", and "al" leads on to "mem:base", which
    // gives "mem:base/x".
    if (name == s("deep"))
        return CompareRemoteFacts { s("alias"), s("al:x") };
    // The second field is the alias target, so a remote that is no alias leaves it empty.
    if (name == s("disk"))
        return CompareRemoteFacts { s("local"), std::nullopt };
    if (name == s("lnk"))
        return CompareRemoteFacts { s("alias"), s("/data/photos") };
    if (name == s("mem") || name == s("other"))
        return CompareRemoteFacts { s("memory"), std::nullopt };
    // Names not listed above, "/" among them, have no facts; the table uses "/" as the remote for
    // plain local paths.
    return std::nullopt;
}

TEST_P(CompareLocationTest, OverlapOfTheRealLocations)
{
    const LocationCase& c = GetParam();
    const CompareLocation left = resolveCompareLocation(c.leftRemote, c.leftPath, compareTestLookup, false);
    const CompareLocation right = resolveCompareLocation(c.rightRemote, c.rightPath, compareTestLookup, false);
    // A failing case prints both resolved locations, which shows whether the resolving or the
    // comparing went wrong.
    EXPECT_EQ(compareOverlap(left, right, false), c.overlap) << left.toString().toStdString() << " vs "
                                                             << right.toString().toStdString();
}

// A remote name may end in a colon or not, and an empty path is the root of the remote, so it
// contains "a/b/c". Nesting gives the same value whichever side is inside. Parents are matched by
// whole path segments: "photos" is no parent of "photos2020", although the text is a prefix.
// Aliases are followed before comparing, so "al" with "x/y" becomes "mem:base/x/y" and lies inside
// "mem:base".
INSTANTIATE_TEST_SUITE_P(
    Table, CompareLocationTest,
    ::testing::Values(LocationCase { "SameText", s("mem"), s("a"), s("mem:"), s("a"), CompareOverlap::same },
                      LocationCase { "TrailingSlash", s("mem"), s("a"), s("mem"), s("a/"), CompareOverlap::same },
                      LocationCase { "LeadingSlash", s("mem"), s("/a"), s("mem"), s("a"), CompareOverlap::same },
                      LocationCase { "DotSegment", s("mem"), s("./a"), s("mem"), s("a"), CompareOverlap::same },
                      LocationCase { "DoubleSlash", s("mem"), s("a//b"), s("mem"), s("a/b"), CompareOverlap::same },
                      LocationCase { "DotDot", s("mem"), s("a/b/../c"), s("mem"), s("a/c"), CompareOverlap::same },
                      LocationCase { "RightInsideLeft", s("mem"), s("a"), s("mem"), s("a/b"), CompareOverlap::nested },
                      LocationCase { "LeftInsideRight", s("mem"), s("a/b/c"), s("mem"), s(""), CompareOverlap::nested },
                      LocationCase { "PrefixIsNoParent", s("mem"), s("photos"), s("mem"), s("photos2020"),
                                     CompareOverlap::none },
                      LocationCase { "OtherRemote", s("mem"), s("a"), s("other"), s("a"), CompareOverlap::none },
                      LocationCase { "AliasOfTheOtherSide", s("al"), s("x"), s("mem"), s("base/x"), CompareOverlap::same },
                      LocationCase { "AliasOfAnAlias", s("deep"), s(""), s("mem"), s("base/x/"), CompareOverlap::same },
                      LocationCase { "AliasInsideTheOther", s("al"), s("x/y"), s("mem"), s("base"),
                                     CompareOverlap::nested },
                      LocationCase { "LocalBackendIsTheDisk", s("disk"), s("/data/photos"), s("/"), s("data/photos/"),
                                     CompareOverlap::same },
                      LocationCase { "AliasOfALocalFolder", s("lnk"), s("2020"), s("/"), s("/data/photos/2020"),
                                     CompareOverlap::same },
                      LocationCase { "LocalSiblings", s("/"), s("data/a"), s("/"), s("data/b"), CompareOverlap::none }),
    [](const auto& info) { return std::string(info.param.name); });

// A local folder reached through a symbolic link is the folder it points to.
TEST(CompareLocationCanonicalTest, LocalPathsAreReadByTheirCanonicalForm)
{
    // Plays the part of the file system, so the test needs no real link on the disk: "/link/a"
    // becomes "/real/a" and other paths come back unchanged.
    const auto canonical = [](const QString& path) -> std::optional<QString> {
        if (path.startsWith(s("/link")))
            return s("/real") + path.mid(5);
        return path;
    };
    // The path is given without its leading slash, while the function above only matches "/link";
    // the slash therefore has to be added before the canonical form is asked for.
    const CompareLocation viaLink = resolveCompareLocation(s("/"), s("link/a"), compareTestLookup, false, canonical);
    const CompareLocation real = resolveCompareLocation(s("/"), s("real/a/"), compareTestLookup, false, canonical);
    EXPECT_EQ(compareOverlap(viaLink, real, false), CompareOverlap::same);
}

// ---- the finder ---------------------------------------------------------------------------

const CompareFolderFinder::IsShown kAllShown = [](quint64) { return true; };

TEST(CompareFolderFinderTest, EmptyRankingFindsNothing)
{
    const QList<CompareFolderRank> empty;
    EXPECT_EQ(CompareFolderFinder::first(empty, kAllShown), std::nullopt);
    EXPECT_EQ(CompareFolderFinder::last(empty, kAllShown), std::nullopt);
    EXPECT_EQ(CompareFolderFinder::atSlider(empty, 0.5, kAllShown), std::nullopt);
    // Without a largest value to take a share of, both labels read 0%.
    EXPECT_EQ(CompareFolderFinder::sliderLabels(empty), std::make_pair(s("0%"), s("0%")));
}

TEST(CompareFolderFinderTest, OneFolderIsTheSmallestAndTheLargestButNoSliderStop)
{
    // The pair is the row id and the value it is ranked by: row 7 with value 3.
    const QList<CompareFolderRank> one { { 7, 3 } };
    EXPECT_EQ(CompareFolderFinder::first(one, kAllShown), 7u);
    EXPECT_EQ(CompareFolderFinder::last(one, kAllShown), 7u);
    // A single folder leaves the slider no distance to cover, so neither direction, slider to
    // folder or folder to slider, gives a result.
    EXPECT_EQ(CompareFolderFinder::atSlider(one, 1.0, kAllShown), std::nullopt);
    EXPECT_EQ(CompareFolderFinder::next(one, 0, kAllShown), std::nullopt);
    EXPECT_EQ(CompareFolderFinder::sliderFor(one, 0), std::nullopt);
    // The only value is also the largest, so its share is 3 of 3 at both ends.
    EXPECT_EQ(CompareFolderFinder::sliderLabels(one), std::make_pair(s("100%"), s("100%")));
}

// slider runs from 0 to 1; expected is a row id, not a position in the ranking.
struct FinderCase {
    const char* name;
    double slider;
    std::optional<quint64> expected;
};

class CompareFolderFinderSliderTest : public ::testing::TestWithParam<FinderCase> {};

// Five ranked folders, 2 and 4 hidden: the slider spreads the three shown
// ones over its length and every step passes the hidden ones over.
const QList<CompareFolderRank> kRanking { { 1, 1 }, { 2, 2 }, { 3, 5 }, { 4, 9 }, { 5, 20 } };
const CompareFolderFinder::IsShown kSomeHidden = [](quint64 id) { return id != 2 && id != 4; };

TEST_P(CompareFolderFinderSliderTest, SliderSkipsHiddenFolders)
{
    EXPECT_EQ(CompareFolderFinder::atSlider(kRanking, GetParam().slider, kSomeHidden), GetParam().expected);
}

// The shown folders 1, 3 and 5 take the indexes 0 to 2, and the slider value times 2 is rounded to
// the nearest index, halves upwards. So 0.24 gives 0.48 and folder 1, while 0.25 gives 0.5, which
// rounds to index 1 and folder 3.
INSTANTIATE_TEST_SUITE_P(Table, CompareFolderFinderSliderTest,
                         ::testing::Values(FinderCase { "Start", 0.0, 1 }, FinderCase { "BelowAQuarter", 0.24, 1 },
                                           FinderCase { "AQuarterRoundsUp", 0.25, 3 }, FinderCase { "Middle", 0.5, 3 },
                                           FinderCase { "End", 1.0, 5 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompareFolderFinderTest, StepsPassHiddenFoldersOver)
{
    // The number passed is a position in the whole ranking, hidden folders included, while the
    // result is a row id: from position 0 the step passes over folder 2 and lands on folder 3.
    EXPECT_EQ(CompareFolderFinder::next(kRanking, 0, kSomeHidden), 3u);
    EXPECT_EQ(CompareFolderFinder::previous(kRanking, 2, kSomeHidden), 1u);
    // Position 4 is the end of the ranking, and a step past either end gives nothing instead of
    // wrapping round.
    EXPECT_EQ(CompareFolderFinder::next(kRanking, 4, kSomeHidden), std::nullopt);
    EXPECT_EQ(CompareFolderFinder::previous(kRanking, 0, kSomeHidden), std::nullopt);
    // With the largest folder hidden, the last one is the nearest shown folder before it.
    EXPECT_EQ(CompareFolderFinder::last(kRanking, [](quint64 id) { return id != 5; }), 4u);
    EXPECT_EQ(CompareFolderFinder::positionOf(kRanking, 4), 3);
    EXPECT_EQ(CompareFolderFinder::positionOf(kRanking, 99), std::nullopt);
    // No visibility filter is passed here, so hidden folders count too: position 3 of 0 to 4 is 3
    // / 4, whereas atSlider spreads only the shown ones.
    EXPECT_EQ(CompareFolderFinder::sliderFor(kRanking, 3), 0.75);
    // The labels are the smallest and the largest value as shares of the largest: 1 of 20 is 5%,
    // 20 of 20 is 100%.
    EXPECT_EQ(CompareFolderFinder::sliderLabels(kRanking), std::make_pair(s("5%"), s("100%")));
}

} // namespace
