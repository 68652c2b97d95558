/*
 * Checks the rules behind the explorer's rows in memory, with no daemon or window: icons and type
 * labels, drop targets, selection, menu entries, tab roots and the cut and copy clipboard. Small
 * helpers build the FileItem values, and the larger rule sets are tables whose cases are named by
 * SCOPED_TRACE when one fails. The selection tests run their steps on a single ListSelection, so a
 * step depends on those before it. Two things outlive a test: the interface language, which a
 * scope guard resets, and the static clipboard, which its test leaves empty.
 */
#include "explorer/explorer_common.h"
#include "explorer/explorer_menu.h"
#include "explorer/folder_list_model.h"
#include "explorer/folder_listing.h"
#include "explorer/list_selection.h"
#include "file_ops/cut_copy_paste.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/ui_language.h"
#include "l10n/texts.h"
#include "support/text.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// The name is the last segment of the path, so "a/big.bin" gives "big.bin" and the empty root path
// gives an empty name. Files get size 1 and folders -1, the value for an unknown size.
FileItem rowsEntry(const char* remote, const char* path, bool isDir, const char* mime = "")
{
    FileItem item;
    item.remote = s(remote);
    item.path = s(path);
    item.name = item.path.section(QLatin1Char('/'), -1);
    item.id = item.path;
    item.isDir = isDir;
    item.size = isDir ? -1 : 1;
    item.mimeType = s(mime);
    return item;
}

// ".." and the items a..f of folder "f".
QList<FileItem> rowsFolder()
{
    FileItem folder = rowsEntry("r", "f", true);
    // The special row takes index 0, so a to f sit at rows 1 to 6, the numbers the selection tests
    // use.
    QList<FileItem> rows { listingSpecialRow(folder, QString()) };
    for (const char* name : { "f/a", "f/b", "f/c", "f/d", "f/e", "f/f" })
        rows.append(rowsEntry("r", name, false));
    return rows;
}

// Gives the names in the order the selection holds them, which for boxes ticked one by one is the
// order of ticking and not that of the rows.
QStringList rowsSelectedNames(const ListSelection& selection)
{
    QStringList names;
    for (const FileItem& item : selection.items())
        names.append(item.name);
    return names;
}

} // namespace

TEST(ExplorerFileTypes, IconsAndLabelsFollowTheExactExtension)
{
    struct Case {
        const char* name;
        bool isDir;
        const char* mime;
        FileIconKind icon;
        const char* label;
    };
    // A known extension decides icon and label. Otherwise the icon is the generic one and the text
    // comes from the MIME type: image/jpeg gives "jpg" for PHOTO.JPG, while a missing or unknown
    // type leaves the cell empty.
    const Case cases[] = {
        { "photo.jpg", false, "image/jpeg", FileIconKind::image, "Image" },
        // Case-sensitive: the upper-case extension falls back to the MIME type.
        { "PHOTO.JPG", false, "image/jpeg", FileIconKind::genericFile, "jpg" },
        { "notes.md", false, "text/markdown", FileIconKind::genericFile, "md" },
        { "README", false, "", FileIconKind::genericFile, "" },
        { "a.7z", false, "", FileIconKind::archive, "Archive" },
        { "setup.exe", false, "", FileIconKind::application, "Application" },
        { "book.docx", false, "", FileIconKind::article, "Word Document" },
        { "sheet.xlsx", false, "", FileIconKind::article, "Excel Document" },
        { "a.pdf", false, "", FileIconKind::pdf, "PDF Document" },
        { "song.flac", false, "", FileIconKind::audio, "Audio" },
        { "film.mkv", false, "", FileIconKind::video, "Video" },
        { "tool.pkg", false, "", FileIconKind::installer, "Installer" },
        { "odd.xyz", false, "application/x-no-such-type", FileIconKind::genericFile, "" },
        { "docs", true, "inode/directory", FileIconKind::folder, "Folder" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileItem item = rowsEntry("r", c.name, c.isDir, c.mime);
        EXPECT_EQ(displayIconKind(item), c.icon);
        EXPECT_EQ(listingTypeText(item), s(c.label));
    }
}

TEST(ExplorerFileTypes, TypeCellsFollowTheInterfaceLanguage)
{
    LocalizationScope::instance().applyUiLanguage(static_cast<int>(UILanguage::german));
    // The language sits in a shared instance. Without this reset on leaving, later tests that
    // compare English labels would read German ones.
    const auto english = qScopeGuard([] { LocalizationScope::resetInstance(); });
    EXPECT_EQ(listingTypeText(rowsEntry("r", "docs", true, "inode/directory")), s("Ordner"));
    EXPECT_EQ(listingTypeText(rowsEntry("r", "notes.txt", false, "text/plain")), s("Textdokument"));
    EXPECT_EQ(listingTypeText(rowsEntry("r", "photo.jpg", false, "image/jpeg")), s("Bild"));
    // A type the application has no label of keeps its extension.
    EXPECT_EQ(listingTypeText(rowsEntry("r", "notes.md", false, "text/markdown")), s("md"));
}

TEST(ExplorerFileTypes, SpecialRowsHaveArrowsAndTheirTypeCells)
{
    // The path decides which special row comes back: "a/b" has a parent and gives "..", the empty
    // root path gives ".".
    FileItem up = listingSpecialRow(rowsEntry("r", "a/b", true), QString());
    FileItem here = listingSpecialRow(rowsEntry("r", "", true), QString());
    ASSERT_EQ(up.name, s(".."));
    ASSERT_EQ(here.name, s("."));
    EXPECT_EQ(displayIconKind(up), FileIconKind::parentFolder);
    EXPECT_EQ(displayIconKind(here), FileIconKind::currentFolder);

    FolderListModel model;
    FileItem unsized = rowsEntry("r", "a/big.bin", false);
    unsized.size = -1;
    unsized.modTime = s("2024-03-07T13:05:00Z");
    // The model shows the rows in the order given, so up is row 0, unsized row 1 and here row 2.
    model.setRows({ up, unsized, here });
    const auto cell = [&model](int row, ColumnId column) {
        // The column number is looked up by its id, so the test does not depend on the order of
        // the columns.
        return model.index(row, int(FolderListModel::columns().indexOf(column))).data().toString();
    };
    // The two special rows differ here: ".." has an empty type cell, while "." is labelled like a
    // folder.
    EXPECT_EQ(cell(0, ColumnId::type), QString());
    EXPECT_EQ(cell(2, ColumnId::type), s("Folder"));
    EXPECT_EQ(cell(0, ColumnId::size), QString());
    // A size of -1 shows as an empty cell, not as a number.
    EXPECT_EQ(cell(1, ColumnId::size), QString());
    // The cell shows local time, so the expected text is converted the same way and holds in every
    // time zone.
    EXPECT_EQ(cell(1, ColumnId::dateModified),
              QDateTime::fromString(s("2024-03-07T13:05:00Z"), Qt::ISODate).toLocalTime().toString(s("MM/dd/yyyy HH:mm")));
}

TEST(ExplorerDropRules, TheTableOfDraggedItemsAndTargets)
{
    struct Case {
        const char* what;
        QList<FileItem> dragged;
        FileItem target;
        // The type can refuse a drop by itself: "skyalbum" turns down an item from another remote,
        // whereas with "s3" a drop from another remote is accepted even onto the same path.
        const char* targetType;
        bool accepted;
    };
    const FileItem fileA = rowsEntry("r", "a/x.txt", false);
    const FileItem folderB = rowsEntry("r", "a/b", true);
    const FileItem top = rowsEntry("r", "top.txt", false);
    // An empty path is the root itself. It is judged like a top-level item: onto "a" is accepted,
    // onto "a/b" is not.
    FileItem root = rowsEntry("r", "", true);
    // Within one remote a folder is a valid target if it is a direct child of the item's folder or
    // lies outside that folder. So a/x.txt may go to a/c or ab/x, but not to a, where it already
    // is, nor to a/c/d. For top-level items the root is that folder, hence top.txt may go to a but
    // not to a/b.
    const Case cases[] = {
        { "onto a file", { fileA }, rowsEntry("r", "a/y.txt", false), "s3", false },
        { "onto ..", { fileA }, listingSpecialRow(rowsEntry("r", "a/c", true), QString()), "s3", false },
        { "onto .", { fileA }, listingSpecialRow(rowsEntry("r", "", true), QString()), "s3", false },
        { "into the photo library", { rowsEntry("o", "x", false) }, rowsEntry("icloud", "album", true), "skyalbum", false },
        { "other remote, same path", { folderB }, rowsEntry("q", "a/b", true), "s3", true },
        { "onto itself", { folderB }, folderB, "s3", false },
        { "into its own folder", { fileA }, rowsEntry("r", "a", true), "s3", false },
        { "into its own sub-folder", { folderB }, rowsEntry("r", "a/b/c", true), "s3", false },
        { "a sibling folder", { fileA }, rowsEntry("r", "a/c", true), "s3", true },
        { "deeper below its folder", { fileA }, rowsEntry("r", "a/c/d", true), "s3", false },
        // Whole segments: a folder whose name merely begins the same way is
        // no sub-folder.
        { "a look-alike folder", { fileA }, rowsEntry("r", "ab", true), "s3", true },
        { "inside a look-alike folder", { fileA }, rowsEntry("r", "ab/x", true), "s3", true },
        { "top level onto a top folder", { top }, rowsEntry("r", "a", true), "s3", true },
        { "top level onto a deeper folder", { top }, rowsEntry("r", "a/b", true), "s3", false },
        { "the root row onto a top folder", { root }, rowsEntry("r", "a", true), "s3", true },
        { "the root row onto a deeper folder", { root }, rowsEntry("r", "a/b", true), "s3", false },
        { "one refused item refuses all", { rowsEntry("r", "a/c/z", false), fileA }, rowsEntry("r", "a/c", true), "s3",
          false },
        { "case counts", { rowsEntry("r", "A/x", false) }, rowsEntry("r", "a", true), "s3", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole drag gets one answer: a/x.txt alone may go to a/c, but together with a/c/z,
        // which is already there, it is refused.
        EXPECT_EQ(checkDropAcceptance(c.dragged, c.target, s(c.targetType)), c.accepted);
    }
}

TEST(ExplorerListSelection, ClicksAndKeysGiveTheSelection)
{
    const QList<FileItem> rows = rowsFolder(); // 0 "..", 1 a, 2 b, 3 c, 4 d, 5 e, 6 f
    const ListModifiers plain;
    // The first value is Control, the second Shift.
    const ListModifiers control { true, false };
    const ListModifiers shift { false, true };
    struct Step {
        int row;
        ListModifiers modifiers;
        QStringList expected;
    };
    // Shift replaces the selection with the span between the anchor and the clicked row, in row
    // order whichever way it runs. With the anchor at 1, row 4 gives a to d and row 2 then leaves
    // a and b; with the anchor at 6, row 4 gives d to f. The order of the steps matters, as each
    // starts from the selection and anchor left by the last.
    const QList<Step> steps {
        { 4, shift, {} },                                      // no anchor yet: nothing
        { 1, plain, { s("a") } },                              // anchor a
        { 4, shift, { s("a"), s("b"), s("c"), s("d") } },
        { 2, shift, { s("a"), s("b") } },                      // the anchor stays at a
        { 3, control, { s("a"), s("b"), s("c") } },
        { 1, control, { s("b"), s("c") } },                    // Control toggles
        { 3, plain, { s("c") } },
        { 3, plain, {} },                                      // a second plain click deselects
        { 6, plain, { s("f") } },
        { 4, shift, { s("d"), s("e"), s("f") } },              // backwards from the anchor
        { 0, control, { s("d"), s("e"), s("f") } },            // ".." is never selected
    };
    ListSelection selection;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.row);
        selection.tap(rows, step.row, step.modifiers);
        EXPECT_EQ(rowsSelectedNames(selection), step.expected);
    }
    // The result tells the caller what the click asks for beyond selecting: ".." asks to open the
    // parent, while "." at the root has no parent to open.
    EXPECT_EQ(selection.tap(rows, 0, plain), ListTapOutcome::openParent);
    FileItem top = rowsEntry("r", "", true);
    EXPECT_EQ(selection.tap({ listingSpecialRow(top, QString()) }, 0, plain), ListTapOutcome::none);
}

TEST(ExplorerListSelection, BoxesPressesBandsAndTheRightClickedRow)
{
    const QList<FileItem> rows = rowsFolder();
    ListSelection selection;
    EXPECT_EQ(selection.selectAllState(rows), SelectAllState::unchecked);
    selection.clickSelectAll(rows);
    // Six of the seven rows: ".." does not count, so the state is checked and not partial once all
    // the items are in.
    EXPECT_EQ(selection.count(), 6);
    EXPECT_EQ(selection.selectAllState(rows), SelectAllState::checked);
    selection.setChecked(rows, 2, false);
    EXPECT_EQ(selection.selectAllState(rows), SelectAllState::partial);
    // From a partial selection a click on the box clears it instead of filling it up.
    selection.clickSelectAll(rows);
    EXPECT_EQ(selection.count(), 0);
    selection.setChecked(rows, 5, true);
    selection.setChecked(rows, 2, true);
    // Ticking row 0 has no effect, as ".." cannot be selected.
    selection.setChecked(rows, 0, true);
    EXPECT_EQ(rowsSelectedNames(selection), (QStringList { s("e"), s("b") }));
    // Boxes leave no anchor, so a Shift click after them would have nothing to start from.
    EXPECT_FALSE(selection.anchor().has_value());

    // A press below the rows or on "..": cleared, unless Control is held; on
    // an item row it leaves the click to the row.
    EXPECT_FALSE(selection.press(rows, 3, {}));
    // The result is true where the press cleared the selection; after these two calls that return
    // false, e and b are still selected.
    EXPECT_FALSE(selection.press(rows, std::nullopt, { true, false }));
    EXPECT_EQ(selection.count(), 2);
    EXPECT_TRUE(selection.press(rows, 0, {}));
    EXPECT_EQ(selection.count(), 0);
    // Selects a row again so that the press below the rows has something to clear.
    selection.setChecked(rows, 1, true);
    EXPECT_TRUE(selection.press(rows, std::nullopt, {}));

    // Rows 32 high: a band over rows 2 to 4 touching the top edge of row 5.
    EXPECT_EQ(ListSelection::rowsInBand(70, 160, 32, 7), (QList<int> { 2, 3, 4 }));
    // Row n starts at n * 32, so 70 lies in row 2 (64 to 96) and 160 is exactly where row 5
    // starts, which does not count as touched. Either end may come first, as a band can be drawn
    // upwards.
    EXPECT_EQ(ListSelection::rowsInBand(160, 70, 32, 7), (QList<int> { 2, 3, 4 }));
    // The band from 0 to 20 lies wholly in row 0, the place of the special row, which a band
    // leaves out.
    EXPECT_EQ(ListSelection::rowsInBand(0, 20, 32, 7), QList<int>());
    // The end is cut off at the last row: 400 would be row 12, but with 4 rows the band stops at
    // 3. It starts at 1 although 10 lies in row 0.
    EXPECT_EQ(ListSelection::rowsInBand(10, 400, 32, 4), (QList<int> { 1, 2, 3 }));

    // A right-click on a row outside the selection makes it the selection; on
    // a selected row the selection stays.
    selection.selectRows(rows, { 1, 2, 3 });
    selection.secondaryClick(rows, 2);
    EXPECT_EQ(rowsSelectedNames(selection), (QStringList { s("a"), s("b"), s("c") }));
    selection.secondaryClick(rows, 5);
    EXPECT_EQ(rowsSelectedNames(selection), (QStringList { s("e") }));
    // The right-clicked row also becomes the anchor, so a following Shift click counts from row 5.
    EXPECT_EQ(selection.anchor(), 5);
}

TEST(ExplorerContextMenu, EntriesFollowTheRowTheSelectionAndTheRemote)
{
    const AppLocalizations& texts = textsOf();
    // Reduces the menu to its actions in order, so the comparisons below fail on a missing entry,
    // an extra one or a changed order.
    const auto actions = [&texts](const ExplorerMenuInput& input) {
        QList<MenuAction> list;
        for (const ExplorerMenuEntry& entry : explorerMenuEntries(input, texts))
            list.append(entry.action);
        return list;
    };
    using A = MenuAction;
    // With nothing in the clipboard and the public link feature off, neither paste nor the link
    // entry appears.
    ExplorerMenuInput fileRow;
    fileRow.hasRow = true;
    fileRow.selectedCount = 1;
    EXPECT_EQ(actions(fileRow), (QList<A> { A::download, A::upload, A::cut, A::copy, A::delete_, A::rename,
                                            A::newFolder, A::reload }));
    // A click beside the rows with nothing selected leaves the entries that need no item.
    ExplorerMenuInput area;
    EXPECT_EQ(actions(area), (QList<A> { A::upload, A::newFolder, A::reload }));
    // The item entries depend on the selection and not on a row under the pointer, so they return
    // here although hasRow is still false. The clipboard count adds paste, and the feature flag
    // adds the public link.
    area.selectedCount = 1;
    area.publicLinkFeature = true;
    area.clipboardCount = 1;
    EXPECT_EQ(actions(area), (QList<A> { A::download, A::upload, A::cut, A::copy, A::paste, A::delete_, A::rename,
                                         A::newFolder, A::publicLink, A::reload }));
    ExplorerMenuInput localFolder;
    localFolder.hasRow = true;
    localFolder.rowIsDir = true;
    localFolder.local = true;
    localFolder.selectedCount = 1;
    // Local items have no download or upload; for this folder, opening the file manager and
    // getting the size take their place.
    EXPECT_EQ(actions(localFolder), (QList<A> { A::cut, A::copy, A::delete_, A::rename, A::newFolder,
                                                A::openInExplorer, A::getSize, A::reload }));
    // One root among the targets is enough to remove delete.
    localFolder.targetsIncludeRoot = true;
    EXPECT_FALSE(actions(localFolder).contains(A::delete_));
    ExplorerMenuInput photos = fileRow;
    photos.photos = true;
    photos.clipboardCount = 3;
    // In a photo library cut, delete and rename go, and paste stays away even with three items in
    // the clipboard.
    EXPECT_EQ(actions(photos), (QList<A> { A::download, A::upload, A::copy, A::newFolder, A::reload }));

    ExplorerMenuInput three = fileRow;
    three.selectedCount = 3;
    three.clipboardCount = 1;
    QStringList labels;
    for (const ExplorerMenuEntry& entry : explorerMenuEntries(three, texts))
        labels.append(entry.label);
    // Cut, copy and delete count the selection, while paste counts the clipboard, hence "3 items"
    // beside the singular "1 item". Rename stays in the menu with several items selected and
    // carries no number.
    EXPECT_EQ(labels, (QStringList { s("Download"), s("Upload"), s("Cut 3 items"), s("Copy 3 items"),
                                     s("Paste 1 item"), s("Delete 3 items"), s("Rename"), s("New Folder"),
                                     s("Reload") }));
}

// In another interface language the listing's items read from the catalogue;
// the item that opens the file manager, in both menus, and the tree's reload
// are fixed English.
TEST(ExplorerContextMenu, TheFixedEnglishItemsStayEnglishInEveryLanguage)
{
    LocalizationScope::instance().applyUiLanguage(static_cast<int>(UILanguage::japanese));
    const auto english = qScopeGuard([] { LocalizationScope::resetInstance(); });
    const AppLocalizations& texts = textsOf();
    // Makes sure the language switch took effect: if the catalogue also said "Reload", the checks
    // below could not tell a fixed label from a translated one.
    ASSERT_NE(texts.reload(), s("Reload"));
    const auto labelOf = [](const QList<ExplorerMenuEntry>& entries, MenuAction action) {
        for (const ExplorerMenuEntry& entry : entries) {
            if (entry.action == action)
                return entry.label;
        }
        // An action that is not in the menu gives an empty label, so a missing entry fails its
        // comparison.
        return QString();
    };
    ExplorerMenuInput row;
    row.hasRow = true;
    row.local = true;
    row.selectedCount = 1;
    const QList<ExplorerMenuEntry> listing = explorerMenuEntries(row, texts);
    EXPECT_EQ(labelOf(listing, MenuAction::openInExplorer), s("Open in file manager"));
    EXPECT_EQ(labelOf(listing, MenuAction::reload), texts.reload());
    EXPECT_EQ(labelOf(listing, MenuAction::newFolder), texts.newFolder());
    ExplorerTreeMenuInput folder;
    folder.local = true;
    const QList<ExplorerMenuEntry> tree = explorerTreeMenuEntries(folder, texts);
    EXPECT_EQ(labelOf(tree, MenuAction::openInExplorer), s("Open in file manager"));
    EXPECT_EQ(labelOf(tree, MenuAction::reload), s("Reload"));
    EXPECT_EQ(labelOf(tree, MenuAction::sync), texts.sync());
}

TEST(ExplorerContextMenu, RootsOfATabAreRecognised)
{
    // Builds a tab root that is a folder inside the local remote "/", with its place given in the
    // fields.
    const auto localRoot = [](const char* path) {
        RemoteItem::Fields fields;
        fields.isLocal = true;
        fields.path = s(path);
        return RemoteItem(s("/"), s("local"), std::move(fields));
    };
    const QList<RemoteItem> roots { localRoot("Users/bob"), localRoot("Volumes/Backup") };
    EXPECT_TRUE(isTabRootEntry(rowsEntry("/", "Users/bob", true), roots));
    // The slash at the end makes no difference: "Volumes/Backup/" still matches the root
    // "Volumes/Backup".
    EXPECT_TRUE(isTabRootEntry(rowsEntry("/", "Volumes/Backup/", true), roots));
    // An empty path is the root of its remote and counts even though "drive" is not in the list.
    EXPECT_TRUE(isTabRootEntry(rowsEntry("drive", "", true), roots));
    // Only the root folder itself matches, not what lies below it.
    EXPECT_FALSE(isTabRootEntry(rowsEntry("/", "Users/bob/Documents", true), roots));
    // Remote and path must both match: the same path on "drive" is an ordinary folder.
    EXPECT_FALSE(isTabRootEntry(rowsEntry("drive", "Users/bob", true), roots));
}

TEST(ExplorerClipboard, SelectionsAreSnapshotsAndClearingKeepsTheCutFlag)
{
    const QList<FileItem> rows = rowsFolder();
    // Takes a, b and c, skipping the special row at index 0; true marks them as cut.
    CutCopyPaste::putSelection(rows.mid(1, 3), true);
    EXPECT_TRUE(CutCopyPaste::isCut());
    EXPECT_EQ(CutCopyPaste::items().size(), 3);
    CutCopyPaste::clearItems();
    EXPECT_FALSE(CutCopyPaste::hasItems());
    // The flag outlives the items, so isCut() alone does not tell that something is waiting to be
    // pasted; hasItems() does.
    EXPECT_TRUE(CutCopyPaste::isCut());
    // Copying a single item replaces the contents and sets the flag back to copy.
    CutCopyPaste::copyItem(rows.at(4));
    EXPECT_FALSE(CutCopyPaste::isCut());
    // An empty selection also replaces the contents, so the copied d is gone, and the flag ends up
    // false although true is passed.
    CutCopyPaste::putSelection({}, true);
    EXPECT_FALSE(CutCopyPaste::hasItems());
    EXPECT_FALSE(CutCopyPaste::isCut());
    // The clipboard is static and outlasts this test, so it is left empty for whatever runs next.
    CutCopyPaste::clearItems();
}
