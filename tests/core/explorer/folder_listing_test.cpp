/*
 * Checks how a folder's entries are ordered, filtered and counted before display, which remote a
 * failed listing blames for a sign-in failure, and which error texts get a hint. Entries built by
 * listingEntry go through sortListingItems or prepareListing, and namesOf reduces the result to
 * names, so an expected order reads as a plain list. The larger tables are parameterised suites: a
 * case struct carries input and expectation, and its label is printed on failure. No data is kept
 * between tests, as mixedFolder builds a new list on every call.
 */
#include "explorer/folder_listing.h"
#include "explorer/folder_notices.h"
#include "explorer/sign_in_failure.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// The name doubles as path and id, so entries look like children of the top folder. A folder gets
// size -1 whatever size is passed, while a file keeps the given one. The remote stays unset.
FileItem listingEntry(const char* name, bool isDir, qint64 size = 0, const char* mime = "", const char* mod = "")
{
    FileItem item;
    item.name = s(name);
    item.path = s(name);
    item.id = item.path;
    item.isDir = isDir;
    item.size = isDir ? -1 : size;
    item.mimeType = s(mime);
    item.modTime = s(mod);
    return item;
}

// Keeps the row order and any repeats, so one comparison checks both the order and the number of
// rows.
QStringList namesOf(const ListingRows& items)
{
    QStringList names;
    for (const FileItem& item : items)
        names.append(item.name);
    return names;
}

// Deliberately out of order for each column tested. The names mix upper and lower case, both
// folders share size -1, and b.txt and Z.txt share a MIME type, so the size and type cases also
// show what happens to ties.
QList<FileItem> mixedFolder()
{
    return { listingEntry("b.txt", false, 30, "text/plain", "2024-01-03T00:00:00Z"),
             listingEntry("a", true, -1, "inode/directory", "2024-01-01T00:00:00Z"),
             listingEntry("Z.txt", false, 5, "text/plain", "2024-01-02T00:00:00Z"),
             listingEntry("B", true, -1, "inode/directory", "2024-01-04T00:00:00Z"),
             listingEntry("c.jpg", false, 100, "image/jpeg", "2023-12-31T00:00:00Z") };
}

struct SortCase {
    const char* label;
    // Each entry pairs a column with true for ascending or false for descending. An empty list
    // asks for the default order.
    QList<SortColumn> columns;
    QStringList expected;
};

// Adds nothing to TestWithParam; it exists so that each SortCase runs and is reported as a test of
// its own.
class FolderListingOrder : public ::testing::TestWithParam<SortCase> {};

} // namespace

TEST_P(FolderListingOrder, SortsAsTheHeaderAsks)
{
    QList<FileItem> items = mixedFolder();
    // Sorts the list in place, so items must be a local copy and not the shared expectation.
    sortListingItems(items, GetParam().columns);
    EXPECT_EQ(namesOf(items), GetParam().expected) << GetParam().label;
}

// Ties keep their listing order in both directions: a stands before B in mixedFolder, and "size
// asc" and "size desc" both expect a before B although the rest is reversed. Under "type desc",
// b.txt likewise stays ahead of Z.txt. A sort that is not stable, or one that reverses the
// ascending result, would fail here.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderListingOrder,
    ::testing::Values(
        // Folders first, then character-code order: upper case before lower.
        SortCase { "default", {}, { s("B"), s("a"), s("Z.txt"), s("b.txt"), s("c.jpg") } },
        SortCase { "name asc", { { ColumnId::name, true } }, { s("B"), s("Z.txt"), s("a"), s("b.txt"), s("c.jpg") } },
        SortCase { "name desc", { { ColumnId::name, false } }, { s("c.jpg"), s("b.txt"), s("a"), s("Z.txt"), s("B") } },
        // Folders (size -1) mix in by their listed size.
        SortCase { "size asc", { { ColumnId::size, true } }, { s("a"), s("B"), s("Z.txt"), s("b.txt"), s("c.jpg") } },
        SortCase { "size desc", { { ColumnId::size, false } }, { s("c.jpg"), s("b.txt"), s("Z.txt"), s("a"), s("B") } },
        SortCase { "date asc", { { ColumnId::dateModified, true } }, { s("c.jpg"), s("a"), s("Z.txt"), s("b.txt"), s("B") } },
        // Folders first in both directions, then by MIME type.
        SortCase { "type asc", { { ColumnId::type, true } }, { s("a"), s("B"), s("c.jpg"), s("b.txt"), s("Z.txt") } },
        SortCase { "type desc", { { ColumnId::type, false } }, { s("a"), s("B"), s("b.txt"), s("Z.txt"), s("c.jpg") } },
        // Only the first column counts.
        SortCase { "first only", { { ColumnId::size, false }, { ColumnId::name, true } },
                   { s("c.jpg"), s("b.txt"), s("Z.txt"), s("a"), s("B") } }));

// The first row of a listing stands for the folder itself (".") or leads to its parent (".."). Its
// path is the target: from docs/2024 it is docs, and from docs it is the top, whose path is empty.
TEST(FolderListing, SpecialRowAtTheTopAndBelow)
{
    FileItem top;
    top.remote = s("r");
    FileItem first = top;
    first.path = s("docs");
    FileItem deeper = top;
    deeper.path = s("docs/2024");

    EXPECT_EQ(listingSpecialRow(top, QString()).name, s("."));
    EXPECT_EQ(listingSpecialRow(first, QString()).name, s(".."));
    EXPECT_EQ(listingSpecialRow(first, QString()).path, QString());
    EXPECT_EQ(listingSpecialRow(deeper, QString()).path, s("docs"));
    // A record with a base path (a local volume): "." until the folder lies below it.
    EXPECT_EQ(listingSpecialRow(first, s("docs")).name, s("."));
    // With docs as the base, docs/2024 lies one level below it, so the way up is offered again.
    EXPECT_EQ(listingSpecialRow(deeper, s("docs")).name, s(".."));
    EXPECT_TRUE(isListingSpecialRow(listingSpecialRow(deeper, s("docs"))));
    // The name alone does not make a row special: an ordinary entry that happens to be called ".."
    // must not be taken for one.
    EXPECT_FALSE(isListingSpecialRow(listingEntry("..", true)));
}

// Runs the same ten entries with system files hidden and then shown. The fourth argument of
// prepareListing switches the hiding, and the counts must follow the rows that remain.
TEST(FolderListing, PreparedListingCountsFiltersAndFindsDuplicates)
{
    QList<FileItem> items = mixedFolder();
    items.append(listingEntry(".DS_Store", false, 7));
    items.append(listingEntry(".Trashes", true));
    // A leading dot is not enough to be hidden: .git stays in both listings, while .DS_Store and
    // .Trashes go.
    items.append(listingEntry(".git", true));
    items.append(listingEntry("b.txt", false, 1)); // same name again
    // In capitals on purpose, since the name must be recognised as a system file whatever its
    // case.
    items.append(listingEntry("THUMBS.DB", false, 2));
    FileItem folder;
    folder.remote = s("r");
    folder.path = s("docs");

    const PreparedListing hidden = prepareListing(items, folder, QString(), true, {});
    EXPECT_EQ(namesOf(hidden.rows),
              (QStringList { s(".."), s(".git"), s("B"), s("a"), s("Z.txt"), s("b.txt"), s("b.txt"), s("c.jpg") }));
    // The folders are .git, B and a. The ".." row is in rows but is not counted.
    EXPECT_EQ(hidden.numFolders, 3);
    EXPECT_EQ(hidden.numFiles, 4);
    // The sum is 136, from files only. Adding the -1 of the three folders would give 133.
    EXPECT_EQ(hidden.totalSize, 30 + 5 + 100 + 1);
    ASSERT_EQ(hidden.duplicateNames.size(), 1);
    EXPECT_EQ(hidden.duplicateNames.first().size, 30); // the first of the name, in listing order

    const PreparedListing shown = prepareListing(items, folder, QString(), false, {});
    // The two hidden files, .DS_Store and THUMBS.DB, raise 4 to 6, and .Trashes raises the folders
    // from 3 to 4.
    EXPECT_EQ(shown.numFiles, 6);
    EXPECT_EQ(shown.numFolders, 4);
    EXPECT_TRUE(namesOf(shown.rows).contains(s(".DS_Store")));

    // An empty folder still has its special row, and nothing is counted.
    const PreparedListing empty = prepareListing({}, FileItem(), QString(), true, {});
    EXPECT_EQ(namesOf(empty.rows), QStringList { s(".") });
    EXPECT_EQ(empty.numFiles + empty.numFolders, 0);
}

// A large listing in exactly the wrong order: names run from f099999 down to f000000. The
// six-digit padding makes text order equal number order, and every tenth entry is a folder, which
// gives 10000 folders and 90000 files.
TEST(FolderListing, TenThousandsOfEntriesSortInOnePass)
{
    QList<FileItem> items;
    for (int i = 0; i < 100000; ++i)
        items.append(listingEntry(QStringLiteral("f%1").arg(99999 - i, 6, 10, QLatin1Char('0')).toUtf8().constData(),
                                  i % 10 == 0, i));
    const PreparedListing prepared = prepareListing(std::move(items), FileItem(), QString(), true, {});
    // The extra row is the special one at index 0. Folders therefore fill rows 1 to 10000 and
    // files start at 10001. It is an ASSERT because the at() calls below need those rows to exist.
    ASSERT_EQ(prepared.rows.size(), 100001);
    EXPECT_EQ(prepared.numFolders, 10000);
    EXPECT_TRUE(prepared.rows.at(1).isDir);
    EXPECT_TRUE(prepared.rows.at(10000).isDir);
    EXPECT_FALSE(prepared.rows.at(10001).isDir);
    // The first two files are f000000 and f000001, so the files are checked to be ascending after
    // the folders.
    EXPECT_LT(prepared.rows.at(10001).name, prepared.rows.at(10002).name);
}

namespace {

// A listing as the daemon gives it, mostly in name order already, and what
// preparing it must give: the rows in the order asked, and the first entry
// (told by its size) of every name listed more than once.
struct ListedOrderCase {
    const char* label;
    QList<FileItem> listed;
    QList<SortColumn> columns;
    // Leaves out the "." row, which the test puts in front itself.
    QStringList expected;
    // Sizes serve as serial numbers here: the files of a case have different sizes, so a size
    // tells which of several equal names was reported.
    QList<qint64> duplicateSizes;
};

class PreparedListingOrder : public ::testing::TestWithParam<ListedOrderCase> {};

} // namespace

TEST_P(PreparedListingOrder, KeepsOrSortsAndFindsTheFirstOfEqualNames)
{
    const ListedOrderCase& c = GetParam();
    // A default FileItem stands for the top folder, hence "." as the first row. System files are
    // hidden, which the case with .DS_Store relies on.
    const PreparedListing prepared = prepareListing(c.listed, FileItem(), QString(), true, c.columns);
    QStringList expected { s(".") };
    expected.append(c.expected);
    EXPECT_EQ(namesOf(prepared.rows), expected) << c.label;
    QList<qint64> sizes;
    for (const FileItem& item : prepared.duplicateNames)
        sizes.append(item.size);
    // The order counts too. In "out of order", b is repeated first (size 1) and a later (size 3),
    // so 1, 3 is expected: the order of the listing, not of the sorted rows.
    EXPECT_EQ(sizes, c.duplicateSizes) << c.label;
}

// Names already in order do not always mean the rows can stay as they are. With a, folder b, c,
// the default order must still move b to the front, while sorting by name leaves the same three
// entries alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreparedListingOrder,
    ::testing::Values(
        ListedOrderCase { "in order, two runs of equal names",
                          { listingEntry("a", false, 1), listingEntry("a", false, 2), listingEntry("a", false, 3),
                            listingEntry("b", false, 4), listingEntry("c", false, 5), listingEntry("c", false, 6) },
                          {},
                          { s("a"), s("a"), s("a"), s("b"), s("c"), s("c") },
                          { 1, 5 } },
        // A hidden system file between two equal names leaves them side by side.
        ListedOrderCase { "equal names around a hidden file",
                          { listingEntry("a", false, 1), listingEntry(".DS_Store", false, 2),
                            listingEntry("a", false, 3) },
                          {},
                          { s("a"), s("a") },
                          { 1 } },
        ListedOrderCase { "in order, a folder after a file",
                          { listingEntry("a", false, 1), listingEntry("b", true), listingEntry("c", false, 3) },
                          {},
                          { s("b"), s("a"), s("c") },
                          {} },
        ListedOrderCase { "in order, by name",
                          { listingEntry("a", false, 1), listingEntry("b", true), listingEntry("c", false, 3) },
                          { { ColumnId::name, true } },
                          { s("a"), s("b"), s("c") },
                          {} },
        ListedOrderCase { "in order, by name downwards",
                          { listingEntry("a", false, 1), listingEntry("b", false, 2), listingEntry("b", false, 3) },
                          { { ColumnId::name, false } },
                          { s("b"), s("b"), s("a") },
                          { 2 } },
        // Out of order after a run of equal names: the run found before is
        // no answer, the whole listing is searched.
        ListedOrderCase { "out of order",
                          { listingEntry("b", false, 1), listingEntry("b", false, 2), listingEntry("a", false, 3),
                            listingEntry("c", false, 4), listingEntry("a", false, 5) },
                          {},
                          { s("a"), s("a"), s("b"), s("b"), s("c") },
                          { 1, 3 } }));

namespace {

// Describes one finished listing and the two answers expected for it: the remote whose sign-in
// failed, if any, and whether a blocked IP address may be the reason.
struct SignInCase {
    const char* label;
    bool failed;
    bool blocked;
    std::optional<QString> heldBack;
    std::optional<RemoteErrorKind> kind;
    const char* remote;
    std::optional<QString> expectedRemote;
    bool expectedIpHint;
};

class SignInFailureCases : public ::testing::TestWithParam<SignInCase> {};

} // namespace

TEST_P(SignInFailureCases, DecidesThePanel)
{
    const SignInCase& c = GetParam();
    // "box" signs in with a password; "safe" is a crypt over it; "drive" signs in through a browser.
    const SignInTargetsOf targets = [](const QString& remote) {
        // "safe" answers with "box" and not with itself, so an authentication error met on the
        // crypt is traced to the remote that holds the password. An empty list means no password
        // sign-in is involved.
        if (remote == s("box") || remote == s("safe"))
            return QStringList { s("box") };
        return QStringList();
    };
    ListingStatus status;
    status.failed = c.failed;
    status.blocked = c.blocked;
    status.heldBackRemote = c.heldBack;
    status.errorKind = c.kind;
    // Both questions are put to the same status, so each case also checks that the other answer
    // stays quiet: an authentication error gives no IP hint, and a timeout names no remote.
    EXPECT_EQ(signInFailedRemoteOf(status, s(c.remote), targets), c.expectedRemote) << c.label;
    EXPECT_EQ(maybeIpBlockedOf(status, s(c.remote), targets), c.expectedIpHint) << c.label;
}

// The first case sets every sign of a sign-in failure except failed, and nothing may be reported.
// A blocked listing names the held-back remote, or else the listed one as it stands, so "safe" is
// not turned into "box". Timeouts and refusals give the hint only where a password sign-in exists:
// "box" yes, "drive" no.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInFailureCases,
    ::testing::Values(
        SignInCase { "not failed", false, true, s("box"), RemoteErrorKind::authFailed, "box", std::nullopt, false },
        SignInCase { "blocked, no name", true, true, std::nullopt, std::nullopt, "safe", s("safe"), false },
        SignInCase { "blocked, named", true, true, s("box"), std::nullopt, "safe", s("box"), false },
        SignInCase { "auth on crypt over sftp", true, false, std::nullopt, RemoteErrorKind::authFailed, "safe", s("box"),
                     false },
        SignInCase { "auth without password login", true, false, std::nullopt, RemoteErrorKind::authFailed, "drive",
                     std::nullopt, false },
        SignInCase { "timeout on sftp", true, false, std::nullopt, RemoteErrorKind::timeout, "box", std::nullopt, true },
        SignInCase { "refused on sftp", true, false, std::nullopt, RemoteErrorKind::connectionRefused, "box",
                     std::nullopt, true },
        SignInCase { "refused elsewhere", true, false, std::nullopt, RemoteErrorKind::connectionRefused, "drive",
                     std::nullopt, false }));

// Both recognisers search free error text without regard to case, and a missing text matches
// nothing.
TEST(FolderNotices, RecognisersAndHint)
{
    EXPECT_TRUE(isLocalReadDenied(s("Failed to open directory \"/x\":\nopen /x: PERMISSION DENIED")));
    EXPECT_TRUE(isLocalReadDenied(s("failed to open directory: Access is denied.")));
    // The reason alone is not enough; the text must also say that opening a directory failed.
    EXPECT_FALSE(isLocalReadDenied(s("permission denied")));
    EXPECT_FALSE(isLocalReadDenied(std::nullopt));
    EXPECT_TRUE(isOciPrivateKeyMissing(s("DID NOT FIND A PROPER CONFIGURATION FOR PRIVATE KEY")));
    EXPECT_FALSE(isOciPrivateKeyMissing(std::nullopt));

    const AppLocalizations& texts = textsOf();
    const std::optional<QString> oci
        = folderLoadFailedHint(texts, s("did not find a proper configuration for private key"), std::nullopt);
    ASSERT_TRUE(oci);
    EXPECT_TRUE(oci->contains(texts.restartEmbeddedRclone()));
    // A hint that was passed in wins over the one derived from the error text.
    EXPECT_EQ(folderLoadFailedHint(texts, s("did not find a proper configuration for private key"), s("given")),
              s("given"));
    EXPECT_EQ(folderLoadFailedHint(texts, std::nullopt, std::nullopt), std::nullopt);
}
