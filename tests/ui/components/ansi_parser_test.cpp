/*
 * Checks how text containing terminal colour sequences is split into coloured spans. A table of
 * cases feeds one input each to a fresh parser for the dark or light palette, then compares every
 * span's text, foreground and background with the expected list. A separate test keeps one parser
 * across several calls, because current colours are parser state that outlives a single parse and
 * that addText also changes.
 */
#include "ui/components/ansi_parser.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace cirrodesk;

namespace {

const QColor kRed(0xF4, 0x43, 0x36);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kYellow(0xFF, 0xEB, 0x3B);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kMagenta(0xFF, 0x00, 0xFF);
const QColor kPurple(0x9C, 0x27, 0xB0);
const QColor kDarkText(0xE4, 0xE8, 0xEF);
const QColor kBlack(0, 0, 0);
// Alpha 0 sets this apart from kBlack: the comparisons use rgba(), which includes alpha, so an
// unset background cannot pass for a black one.
const QColor kClear(0, 0, 0, 0);

// One expected span: text, foreground, background.
struct Expected {
    const char* text;
    QColor foreground;
    QColor background = kClear;
};

struct Case {
    // Becomes part of the generated test name, so it must be unique in the table and hold only
    // characters googletest accepts there, such as letters and digits.
    const char* name;
    bool dark;
    QString input;
    std::vector<Expected> spans;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

QString esc(const char* rest) { return QChar(27) + QString::fromUtf8(rest); }

class AnsiParserTable : public ::testing::TestWithParam<Case> {};

TEST_P(AnsiParserTable, GivesTheseSpans)
{
    const Case& c = GetParam();
    AnsiParser parser(c.dark);
    parser.parse(c.input);
    const QList<TextSpan>& spans = parser.spans();
    // Fatal on purpose: the loop indexes the expected list by the actual span count, and at()
    // would throw if the parser gave more spans than expected.
    ASSERT_EQ(spans.size(), qsizetype(c.spans.size()));
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const Expected& e = c.spans.at(size_t(i));
        SCOPED_TRACE(i);
        EXPECT_EQ(spans.at(i).text, QString::fromUtf8(e.text));
        // Both colours are dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(spans.at(i).foreground && spans.at(i).background);
        EXPECT_EQ(spans.at(i).foreground->rgba(), e.foreground.rgba()) << spans.at(i).foreground->name().toStdString();
        EXPECT_EQ(spans.at(i).background->rgba(), e.background.rgba()) << spans.at(i).background->name().toStdString();
    }
}

// Most rows set a colour first, so that a wrongly applied code shows as a changed span. In
// LongDigitRunWrapsToNoCode, 4294967296 is 2^32: cut to 32 bits it would be 0, the reset code, and
// "red" would lose its colour. In PaletteIndexIsSkipped, reading the 31 as a code of its own would
// turn the green text red.
INSTANTIATE_TEST_SUITE_P(
    Sequences, AnsiParserTable,
    ::testing::Values(
        Case { "PlainText", true, QStringLiteral("hello"), { { "hello", kDarkText } } },
        Case { "Empty", false, QString(), {} },
        Case { "ErrorThenReset", true, esc("[31m error ") + esc("[0m done"),
               { { " error ", kRed }, { " done", kDarkText } } },
        Case { "BoldIsIgnored", false, esc("[1;32mok"), { { "ok", kGreen } } },
        Case { "LightTableDiffers", false, esc("[33ma") + esc("[35mb") + esc("[37mc"),
               { { "a", kOrange }, { "b", kPurple }, { "c", kBlack } } },
        Case { "DarkTable", true, esc("[33ma") + esc("[35mb") + esc("[30mc"),
               { { "a", kYellow }, { "b", kMagenta }, { "c", kDarkText } } },
        Case { "Backgrounds", true, esc("[44mx") + esc("[47my") + esc("[49mz"),
               { { "x", kDarkText, kBlue }, { "y", kDarkText, kDarkText }, { "z", kDarkText } } },
        Case { "EmptyCodeResets", true, esc("[31ma") + esc("[mb") + esc("[31mc") + esc("[;md"),
               { { "a", kRed }, { "b", kDarkText }, { "c", kRed }, { "d", kDarkText } } },
        Case { "NonColourSequenceStaysInText", true, QStringLiteral("left") + esc("[2Kright"),
               { { "left", kDarkText }, { "\x1b[2Kright", kDarkText } } },
        Case { "EscapeWithoutBracketStays", true, QStringLiteral("a") + esc("Xb"), { { "a\x1bXb", kDarkText } } },
        Case { "OpenSequenceAtEndIsDropped", true, QStringLiteral("abc") + esc("[3"), { { "abc", kDarkText } } },
        Case { "BrightCodesHaveNoEffect", true, esc("[91ma") + esc("[104mb"), { { "a", kDarkText }, { "b", kDarkText } } },
        // A run of digits far beyond any int stays one harmless large code.
        Case { "LongDigitRun", true, esc("[31m") + esc("[") + QString(400, QLatin1Char('9')) + QStringLiteral("mred"),
               { { "red", kRed } } },
        Case { "LongDigitRunWrapsToNoCode", true, esc("[31m") + esc("[4294967296mred"), { { "red", kRed } } },
        // Extended colours: their numbers are not codes of their own.
        Case { "TrueColourKeepsCurrentColours", true, esc("[31m") + esc("[38;2;0;0;0mred"), { { "red", kRed } } },
        Case { "PaletteIndexIsSkipped", true, esc("[32m") + esc("[38;5;31mgreen"), { { "green", kGreen } } },
        Case { "CodesAfterExtendedColourApply", true, esc("[48;2;1;2;3;31mred"), { { "red", kRed } } },
        Case { "BackgroundPaletteIsSkipped", true, esc("[41m") + esc("[48;5;0mx"), { { "x", kDarkText, kRed } } }),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(AnsiParser, ColoursCarryOverBetweenParsesAndAddText)
{
    AnsiParser parser(true);
    parser.parse(esc("[31mfirst"));
    parser.parse(QStringLiteral("second"));
    parser.addText(esc("[32mraw"), kBlue);
    parser.addText(QStringLiteral("still blue"));
    // One span per call: neighbouring texts stay separate even when their colours match, as
    // "first" and "second" do.
    ASSERT_EQ(parser.spans().size(), 4);
    EXPECT_EQ(parser.spans().at(1).foreground, kRed);
    // addText never reads escape sequences.
    EXPECT_EQ(parser.spans().at(2).text, esc("[32mraw"));
    EXPECT_EQ(parser.spans().at(2).foreground, kBlue);
    EXPECT_EQ(parser.spans().at(3).foreground, kBlue);
}

} // namespace
