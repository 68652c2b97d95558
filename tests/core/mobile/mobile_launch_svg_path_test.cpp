// The store logos' path-data parser: the commands it draws, how S reflects
// the last control point, and what it refuses.
#include "mobile/mobile_launch_svg_path.h"

#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

struct Element {
    QPainterPath::ElementType type;
    double x;
    double y;
};

std::vector<Element> elementsOf(const QPainterPath& path)
{
    std::vector<Element> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        out.push_back({ e.type, e.x, e.y });
    }
    return out;
}

struct PathCase {
    const char* text;
    std::vector<Element> elements;
};

constexpr auto Move = QPainterPath::MoveToElement;
constexpr auto Line = QPainterPath::LineToElement;
constexpr auto Curve = QPainterPath::CurveToElement;
constexpr auto Data = QPainterPath::CurveToDataElement;

TEST(MobileLaunchSvgPathTest, CommandsDrawTheirSegments)
{
    const PathCase cases[] = {
        // Numbers after M draw lines; after m, relative ones.
        { "M1 2 3 4", { { Move, 1, 2 }, { Line, 3, 4 } } },
        { "m1 2 3 4", { { Move, 1, 2 }, { Line, 4, 6 } } },
        // s reflects c's second control point about the current point.
        { "c1 1 2 2 3 3s4 4 5 5", { { Move, 0, 0 }, { Curve, 1, 1 }, { Data, 2, 2 }, { Data, 3, 3 },
                                     { Curve, 4, 4 }, { Data, 7, 7 }, { Data, 8, 8 } } },
        // After a line, S starts at the current point.
        { "L1 1S2 2 3 3", { { Move, 0, 0 }, { Line, 1, 1 }, { Curve, 1, 1 }, { Data, 2, 2 }, { Data, 3, 3 } } },
        { "M1,1H5V4h-1v-1z", { { Move, 1, 1 }, { Line, 5, 1 }, { Line, 5, 4 }, { Line, 4, 4 }, { Line, 4, 3 }, { Line, 1, 1 } } },
        // Blanks and commas mixed, several commas; -.5 and 2. are numbers; 1.5.5 is two.
        { " M 0 ,, 0 L-.5 2. l1.5.5 ", { { Move, 0, 0 }, { Line, -0.5, 2 }, { Line, 1, 2.5 } } },
    };
    for (const PathCase& c : cases) {
        const std::vector<Element> got = elementsOf(parseMobileLaunchSvgPath(s(c.text)));
        ASSERT_EQ(got.size(), c.elements.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, c.elements[i].type) << c.text << " #" << i;
            EXPECT_DOUBLE_EQ(got[i].x, c.elements[i].x) << c.text << " #" << i;
            EXPECT_DOUBLE_EQ(got[i].y, c.elements[i].y) << c.text << " #" << i;
        }
    }
}

struct RejectCase {
    const char* text;
    const char* message;
};

TEST(MobileLaunchSvgPathTest, UnsupportedTextIsRefused)
{
    const RejectCase cases[] = {
        { "M0 0 A1 1 0 0 1 2 2", "unsupported SVG path text \"A\"" },
        { "M0 0 L1e2 3", "unsupported SVG path text \"e\"" },
        { "M0 0 L+1 3", "unsupported SVG path text \"+\"" },
        { "M0 0 Z 1 1", "unsupported SVG path command \"\"" },
        { "1 1", "unsupported SVG path command \"\"" },
        { "M0 0 C1 1 2 2", "too few numbers for SVG path command \"C\"" },
    };
    for (const RejectCase& c : cases) {
        try {
            parseMobileLaunchSvgPath(s(c.text));
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const MobileLaunchSvgFormatError& error) {
            EXPECT_EQ(error.message(), s(c.message)) << c.text;
        }
    }
    // The arc's offset is where its text starts.
    try {
        parseMobileLaunchSvgPath(s("M0 0 A1"));
    } catch (const MobileLaunchSvgFormatError& error) {
        EXPECT_EQ(error.offset(), 5);
    }
}

TEST(MobileLaunchSvgPathTest, AnOverlongTextIsRefusedBeforeParsing)
{
    QString text = s("M0 0");
    while (text.size() <= kMobileLaunchSvgPathMaxLength)
        text += s(" L1 1");
    EXPECT_THROW(parseMobileLaunchSvgPath(text), MobileLaunchSvgFormatError);
}

} // namespace
