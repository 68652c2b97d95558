/*
 * Checks how a remote and path are traced through aliases to a path inside Google Photos, and
 * which notice an empty or failed folder there gets. The functions under test receive
 * googlePhotosLookup as a callback, so the fixed table of records replaces a real remote list.
 * Both tests run through local tables and print the remote or path of a failing row.
 */
#include "explorer/google_photos_notice.h"
#include "support/text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Without a target the options stay unset. With one, the nested braces make a JSON object with the
// single key "remote", which is where an alias keeps its destination.
RemoteItem googlePhotosRecord(const char* name, const char* type, const char* target = nullptr)
{
    RemoteItem::Fields fields;
    if (target)
        fields.options = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json { { "remote", target } });
    return RemoteItem(s(name), s(type), fields);
}

// G is Google Photos; A1 -> A2 -> A3 -> G are three aliases in a row, A0 a
// fourth in front of them; L aliases a local folder, W a drive path.
std::optional<RemoteItem> googlePhotosLookup(const QString& name)
{
    // Built once, on the first call. Names are stored without a colon, so the caller has to strip
    // it: "A:" would match no record. A points into a folder, so path y below it becomes
    // album/x/y.
    static const QList<RemoteItem> remotes {
        googlePhotosRecord("G", "Google Photos"),       googlePhotosRecord("A", "alias", "G:album/x"),
        googlePhotosRecord("A3", "alias", "G:"),        googlePhotosRecord("A2", "alias", "A3:"),
        googlePhotosRecord("A1", "alias", "A2:"),       googlePhotosRecord("A0", "alias", "A1:"),
        googlePhotosRecord("L", "alias", "/Users/me"),  googlePhotosRecord("W", "alias", "C:\\Photos"),
        googlePhotosRecord("D", "drive"),
    };
    for (const RemoteItem& item : remotes) {
        if (item.remoteName == name)
            return item;
    }
    return std::nullopt;
}

TEST(GooglePhotosNotice, PathThroughAliases)
{
    // Slashes at both ends are trimmed, as /media/2024/ shows. An empty expected path means the
    // top of Google Photos, which differs from nullopt, meaning not Google Photos at all.
    const struct {
        std::optional<QString> remote;
        const char* path;
        std::optional<QString> expected;
    } cases[] = {
        { s("G"), "", s("") },
        { s("G"), "/media/2024/", s("media/2024") },
        { s("A"), "y", s("album/x/y") },
        { s("A:"), "y", s("album/x/y") },
        { s("A1"), "z", s("z") }, // three aliases
        { s("A0"), "z", std::nullopt }, // four
        { s("L"), "", std::nullopt },
        { s("W"), "", std::nullopt },
        { s("D"), "", std::nullopt },
        { s("nobody"), "", std::nullopt },
        { s("/"), "", std::nullopt },
        { s("C:/"), "", std::nullopt },
        { s(""), "", std::nullopt },
        { std::nullopt, "", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(googlePhotosPathOf(c.remote, s(c.path), googlePhotosLookup), c.expected)
            << c.remote.value_or(s("<none>")).toStdString() << " " << c.path;
    }
    EXPECT_TRUE(isGooglePhotosRemote(s("A"), googlePhotosLookup));
    EXPECT_FALSE(isGooglePhotosRemote(s("D"), googlePhotosLookup));
    EXPECT_TRUE(needsGooglePhotosSourceNotice(s("G"), std::nullopt, false, googlePhotosLookup));
    // The second remote counts only when the flag is true; the same pair with true needs the
    // notice.
    EXPECT_FALSE(needsGooglePhotosSourceNotice(s("D"), s("G"), false, googlePhotosLookup));
    EXPECT_TRUE(needsGooglePhotosSourceNotice(s("D"), s("G"), true, googlePhotosLookup));
}

TEST(GooglePhotosNotice, EmptyFolderNotice)
{
    using N = GooglePhotosEmptyNotice;
    const struct {
        std::optional<QString> path;
        // A failed listing gets a notice only if the folder was not found: upload/2024 gives
        // uploadSession with notFound set and none without it. When nothing failed, an empty
        // folder is judged by its path, and the empty path gives scope.
        bool isEmpty, notFound, failed;
        N expected;
    } cases[] = {
        { s("upload/2024"), true, true, true, N::uploadSession },
        { s("upload/2024"), true, false, true, N::none },
        { s("upload/2024"), true, false, false, N::uploadSession },
        { s("shared-album/Trip"), true, false, false, N::sharedAlbum },
        { s(""), true, false, false, N::scope },
        { s("album/x"), false, false, false, N::none },
        { std::nullopt, true, false, false, N::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ(googlePhotosEmptyNotice(c.path, c.isEmpty, c.notFound, c.failed), c.expected)
            << c.path.value_or(s("<none>")).toStdString();
}

} // namespace
