// Where an answer in the listing layout may be cut between two entries of
// its list, read as it arrives in pieces of every size.
#include "rc/listing_entry_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace cirrodesk;

namespace {

// The entry starts found when the text arrives in pieces of `pieceSize`
// bytes: for each piece, the last start in it, as an offset in the text.
std::vector<std::size_t> startsInPieces(std::string_view text, std::size_t pieceSize)
{
    ListingEntryScan scan;
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); at += pieceSize) {
        if (const auto start = scan.take(text.substr(at, pieceSize)))
            starts.push_back(at + *start);
    }
    return starts;
}

// The offsets of the "{" marked by a "@" in `marked`, and the text without
// the marks.
std::pair<std::string, std::vector<std::size_t>> unmark(std::string_view marked)
{
    std::string text;
    std::vector<std::size_t> marks;
    for (const char c : marked) {
        if (c == '@')
            marks.push_back(text.size());
        else
            text.push_back(c);
    }
    return { text, marks };
}

} // namespace

// Each "@" marks a "{" where an entry starts; no other "{" is one, whatever
// the entries hold and however the text is cut into pieces.
TEST(ListingEntryScanTest, OnlyTheStartsOfTheListsOwnEntriesAreFound)
{
    const char* const cases[] = {
        R"({"list":[{"Path":"a","IsDir":false},@{"Path":"b","IsDir":true},@{"Path":"c"}]})",
        // Blanks between the signs, as a daemon that indents its answer writes them.
        "{ \"list\" : [\n  {\"Path\":\"a\"} ,\n  @{\"Path\":\"b\"}\n] }",
        // An entry's own objects and arrays of objects, with "Path" members of their own.
        R"({"list":[{"Path":"a","Hashes":{"md5":"x"},"st":[{"Path":"n1"},{"Path":"n2"}]},@{"Path":"b"}]})",
        // Names that hold the signs, escaped quotes and backslashes.
        R"({"list":[{"Path":"a\",{\"Path\":\"x","Name":"},{"},@{"Path":"b\\","Name":"[{,}]"},@{"Path":"c"}]})",
        // The first entry has no "," before it, and a single entry gives no start.
        R"({"list":[{"Path":"only"}]})",
        // Members around the list.
        R"({"list":[{"Path":"a"},@{"Path":"b"}],"more":[{"x":1},{"y":2}]})",
    };
    for (const char* marked : cases) {
        const auto [text, marks] = unmark(marked);
        for (std::size_t pieceSize = 1; pieceSize <= text.size(); ++pieceSize) {
            const std::vector<std::size_t> found = startsInPieces(text, pieceSize);
            if (pieceSize == 1) {
                EXPECT_EQ(found, marks) << marked;
            }
            for (const std::size_t start : found)
                EXPECT_NE(std::find(marks.begin(), marks.end(), start), marks.end())
                    << marked << " pieces of " << pieceSize << ": " << start;
        }
        const std::vector<std::size_t> whole = startsInPieces(text, text.size());
        EXPECT_EQ(whole.empty() ? std::optional<std::size_t>() : whole.back(),
                  marks.empty() ? std::optional<std::size_t>() : marks.back())
            << marked;
    }
}
