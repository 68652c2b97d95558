// The rows of the mount manager as tables of cases: the state a row shows,
// the sort, the error time, the line under the source, the primary action
// and which menu items a state enables.
#include "ui/mounts/mount_manager_rows.h"
#include "ui/mounts/mount_manager_table.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/mount.h"

#include "support/text.h"

#include <QMenu>

#include <array>
#include <memory>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// The inputs stand in the order in which mountRowState takes them, with the expected state last.
// The cases are filled in by position, so two swapped flags would still compile and test something
// else.
struct RowStateCase {
    const char* name;
    bool autoMount;
    bool mounting;
    const char* status;
    bool unmounting;
    bool userUnmounted;
    MountRowState expected;
};

class MountRowStateTable : public ::testing::TestWithParam<RowStateCase> {};

// The cases fix an order of rules: a running mount comes first, then a running unmount over a
// mounted status, then the stored status "mounted" or "error". Any other status gives disconnected
// when auto mount is on and the user did not unmount it, and off otherwise.
TEST_P(MountRowStateTable, TheFirstRuleThatHoldsDecides)
{
    const RowStateCase& c = GetParam();
    EXPECT_EQ(mountRowState(c.autoMount, c.mounting, s(c.status), c.unmounting, c.userUnmounted), c.expected);
}

// The last function turns each case's name into part of the test name, so names have to be unique
// and made of letters and digits. As an example, "unmounted" with auto mount gives disconnected,
// and the same row with the user flag set gives off.
INSTANTIATE_TEST_SUITE_P(
    Cases, MountRowStateTable,
    ::testing::Values(
        RowStateCase { "MountingWinsOverError", false, true, "error", false, false, MountRowState::mounting },
        RowStateCase { "MountingWinsOverMounted", false, true, "mounted", false, false, MountRowState::mounting },
        RowStateCase { "MountingWinsOverUnmounting", true, true, "mounted", true, false, MountRowState::mounting },
        RowStateCase { "Unmounting", false, false, "mounted", true, false, MountRowState::unmounting },
        RowStateCase { "Mounted", true, false, "mounted", false, true, MountRowState::mounted },
        RowStateCase { "Error", true, false, "error", false, false, MountRowState::error },
        RowStateCase { "AutoUnmountedIsDisconnected", true, false, "unmounted", false, false, MountRowState::disconnected },
        RowStateCase { "AutoConfiguredIsDisconnected", true, false, "configured", false, false, MountRowState::disconnected },
        RowStateCase { "AutoTakenDownByTheUserIsOff", true, false, "unmounted", false, true, MountRowState::off },
        RowStateCase { "NoAutoIsOff", false, false, "configured", false, false, MountRowState::off },
        RowStateCase { "StatusIsExact", false, false, "Mounted", false, false, MountRowState::off }),
    [](const ::testing::TestParamInfo<RowStateCase>& info) { return info.param.name; });

// Sets only the fields the sort cases look at. The id keeps its default, so rows are told apart by
// their source.
MountRowView sortRow(MountRowState state, const char* source, const char* point = "")
{
    MountRowView row;
    row.state = state;
    row.source = s(source);
    row.mountPoint = s(point);
    return row;
}

// Reduces the rows to their sources, so that a whole order is compared at once and a failure
// prints both lists.
QStringList sortSources(const QList<MountRowView>& rows)
{
    QStringList out;
    for (const MountRowView& row : rows)
        out.append(row.source);
    return out;
}

TEST(MountManagerRows, SortingByStateGoesBothWaysWithTheSourceTieBreakIgnoringCase)
{
    // The ascending order is error, disconnected, mounting, unmounting, mounted, off. The three
    // mounted rows share a state, so only their sources decide between them, in both directions;
    // turning the ascending list round would give c, b, A and fail.
    const QList<MountRowView> rows {
        sortRow(MountRowState::off, "off"),        sortRow(MountRowState::mounted, "mounted b"),
        sortRow(MountRowState::error, "Error"),    sortRow(MountRowState::mounted, "Mounted A"),
        sortRow(MountRowState::unmounting, "un"),  sortRow(MountRowState::mounting, "mounting"),
        sortRow(MountRowState::disconnected, "d"), sortRow(MountRowState::mounted, "mounted c"),
    };
    EXPECT_EQ(sortSources(sortMountRows(rows, MountSortColumn::state, true)),
              QStringList({ s("Error"), s("d"), s("mounting"), s("un"), s("Mounted A"), s("mounted b"), s("mounted c"),
                            s("off") }));
    // Descending reverses the states, not the tie-break.
    EXPECT_EQ(sortSources(sortMountRows(rows, MountSortColumn::state, false)),
              QStringList({ s("off"), s("Mounted A"), s("mounted b"), s("mounted c"), s("un"), s("mounting"), s("d"),
                            s("Error") }));
    // The input is left as it was.
    EXPECT_EQ(rows.first().source, s("off"));
}

TEST(MountManagerRows, SortingBySourceOrMountPointIgnoresCase)
{
    const QList<MountRowView> rows { sortRow(MountRowState::off, "beta", "/M/x"), sortRow(MountRowState::off, "Alpha", "/m/X"),
                                     sortRow(MountRowState::off, "alpha2", "/a") };
    EXPECT_EQ(sortSources(sortMountRows(rows, MountSortColumn::source, true)),
              QStringList({ s("Alpha"), s("alpha2"), s("beta") }));
    EXPECT_EQ(sortSources(sortMountRows(rows, MountSortColumn::source, false)),
              QStringList({ s("beta"), s("alpha2"), s("Alpha") }));
    // "/M/x" and "/m/X" compare equal: the source decides between them.
    EXPECT_EQ(sortSources(sortMountRows(rows, MountSortColumn::mountPoint, true)),
              QStringList({ s("alpha2"), s("Alpha"), s("beta") }));
    // Descending moves the equal pair ahead of "/a", yet within the pair Alpha still comes before
    // beta, because the tie-break does not turn with the direction.
    EXPECT_EQ(sortSources(sortMountRows(rows, MountSortColumn::mountPoint, false)),
              QStringList({ s("Alpha"), s("beta"), s("alpha2") }));
}

TEST(MountManagerRows, ErrorTimeShowsTheDateOnlyForAnEarlierDay)
{
    // One minute before midnight, so the whole day lies behind it. An error at 00:00 is almost 24
    // hours old and still shows only its time: the calendar day counts, not the hours passed.
    const QDateTime now(QDate(2026, 12, 17), QTime(23, 59));
    EXPECT_EQ(formatMountErrorTime(QDateTime(QDate(2026, 12, 17), QTime(14, 5)), now), s("14:05"));
    EXPECT_EQ(formatMountErrorTime(QDateTime(QDate(2026, 12, 17), QTime(0, 0)), now), s("00:00"));
    EXPECT_EQ(formatMountErrorTime(QDateTime(QDate(2024, 3, 1), QTime(14, 5)), now), s("2024-03-01 14:05"));
    // The same day of another month or year is another day.
    EXPECT_EQ(formatMountErrorTime(QDateTime(QDate(2025, 12, 17), QTime(9, 7)), now), s("2025-12-17 09:07"));
}

TEST(MountManagerRows, TheRecordGivesSourceMethodErrorTimeAndKind)
{
    Mount mount;
    mount.id = 4;
    mount.remoteName = s("drive");
    mount.remotePath = s("Photos/2024");
    mount.mountPoint = s("/home/u/Mounts/photos");
    mount.mountCmdType = s("nfsmount");
    mount.autoMount = 1;
    mount.lastError = s("boom");
    // The stored time is text with milliseconds. It has to be parsed into a real time, which the
    // check below then compares to the second.
    mount.lastErrorAt = s("2026-03-01T14:05:09.123");
    mount.mountKind = s("media");
    const MountRowView row = mountRowFromRecord(mount, false);
    EXPECT_EQ(row.id, 4);
    EXPECT_EQ(row.source, s("drive:Photos/2024"));
    EXPECT_EQ(row.method, s("nfsmount"));
    EXPECT_TRUE(row.autoMount);
    ASSERT_TRUE(row.lastErrorAt.has_value());
    EXPECT_EQ(row.lastErrorAt->toString(s("yyyy-MM-dd HH:mm:ss")), s("2026-03-01 14:05:09"));
    EXPECT_TRUE(row.isMedia);
    // With the flag set, the method reads WinFsp whatever command type the record holds; here it
    // replaces "nfsmount".
    EXPECT_EQ(mountRowFromRecord(mount, true).method, s("WinFsp"));

    // A record with most fields unset: the id becomes -1, the source is the remote name without a
    // colon, and the missing method shows as a dash.
    Mount bare;
    bare.remoteName = s("mem");
    bare.autoMount = 2; // only exactly 1 is on
    bare.lastErrorAt = s("not a time");
    const MountRowView plain = mountRowFromRecord(bare, false);
    EXPECT_EQ(plain.id, -1);
    EXPECT_EQ(plain.source, s("mem"));
    EXPECT_EQ(plain.method, s("\u2013"));
    EXPECT_FALSE(plain.autoMount);
    // Text that is no time gives an empty optional and not an invalid date, so callers need only
    // ask whether a value is there.
    EXPECT_FALSE(plain.lastErrorAt.has_value());
    // The first dash belongs to the prefix and the second is the minus sign of the id -1.
    EXPECT_EQ(mountRowKey(plain.id), s("mountRow--1"));
    EXPECT_EQ(mountPrimaryKey(12), s("mountPrimary-12"));
    EXPECT_EQ(mountMenuKey(12), s("mountMenu-12"));
}

TEST(MountManagerRows, TheSecondLineShowsTheErrorTheDisconnectedDetailOrTheWarning)
{
    const AppLocalizations& texts = textsOf();
    const QDateTime now(QDate(2026, 3, 1), QTime(18, 0));
    MountRowView row;
    row.state = MountRowState::error;
    // An error made only of white space and line breaks counts as no error, so the row gets no
    // second line at all.
    row.lastError = s(" \r\n \n ");
    EXPECT_FALSE(mountSecondLine(row, now, texts).has_value());

    row.lastError = s("first line\r\n\nsecond line\n");
    row.lastErrorAt = QDateTime(QDate(2026, 3, 1), QTime(14, 5));
    row.refreshWarning = s("ignored in the error state");
    auto line = mountSecondLine(row, now, texts);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->kind, MountSecondLine::Kind::error);
    // Each run of line breaks becomes one space and the break at the end is dropped. The error is
    // from the same day as now, so only 14:05 follows. The tooltip keeps the text as it was
    // stored.
    EXPECT_EQ(line->text, s("first line second line · 14:05"));
    EXPECT_EQ(line->toolTip, s("first line\r\n\nsecond line\n"));

    // The error and the warning are still set on this row. The state alone chooses the line, so
    // neither of them may show here.
    row.state = MountRowState::disconnected;
    line = mountSecondLine(row, now, texts);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->text, s("Auto mount is on, but this is not mounted"));

    row.state = MountRowState::mounted;
    // The runner's short code is turned into a sentence: what follows "failed:" is put at its end,
    // so "failed:timeout" ends in ": timeout".
    row.refreshWarning = mountRefreshWarningText(s("failed:timeout"), texts);
    line = mountSecondLine(row, now, texts);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->kind, MountSecondLine::Kind::warning);
    EXPECT_EQ(line->text, s("Could not refresh new files: timeout"));
    EXPECT_EQ(mountRefreshWarningText(s("duplicate"), texts),
              s("Another mount uses the same source, so new files are not refreshed"));
    EXPECT_FALSE(mountRefreshWarningText(std::nullopt, texts).has_value());

    // The old error text is still in the row, but a mounted row without a warning shows no second
    // line.
    row.refreshWarning.reset();
    EXPECT_FALSE(mountSecondLine(row, now, texts).has_value());
}

// One state with everything that follows from it. The five flags stand in menu order without the
// separators, and like the other table it is filled in by position.
struct MenuCase {
    const char* name;
    MountRowState state;
    MountPrimaryAction primary;
    const char* primaryLabel;
    bool primaryEnabled;
    // Open folder, copy path, edit, duplicate, delete.
    std::array<bool, 5> enabled;
};

class MountRowMenuTable : public ::testing::TestWithParam<MenuCase> {};

// The primary button and the menu are checked from the same state, so a change to the rules of one
// that forgets the other fails here.
TEST_P(MountRowMenuTable, TheStateEnablesItsActions)
{
    const MenuCase& c = GetParam();
    EXPECT_EQ(mountPrimaryAction(c.state), c.primary);
    EXPECT_EQ(mountPrimaryLabel(c.primary, textsOf()), s(c.primaryLabel));
    EXPECT_EQ(mountPrimaryEnabled(c.state), c.primaryEnabled);

    MountManagerTable table;
    MountRowView row;
    row.id = 3;
    row.state = c.state;
    // Built without a parent, so no Qt object will delete the menu and the unique_ptr has to own
    // it.
    std::unique_ptr<QMenu> menu(table.buildRowMenu(row, nullptr));
    QList<bool> enabled;
    QList<int> order;
    for (QAction* action : menu->actions()) {
        // A separator has no action value and would shift the flags against the five expected
        // ones.
        if (action->isSeparator())
            continue;
        enabled.append(action->isEnabled());
        // Each item carries its MountMenuAction as an integer, so the order is checked by meaning
        // and not by translated labels.
        order.append(action->data().toInt());
    }
    EXPECT_EQ(order, (QList<int> { int(MountMenuAction::openFolder), int(MountMenuAction::copyPath), int(MountMenuAction::edit),
                                   int(MountMenuAction::duplicate), int(MountMenuAction::delete_) }));
    EXPECT_EQ(enabled, QList<bool>(c.enabled.begin(), c.enabled.end()));
    // Counted with separators this time: index 2 lies between copy path and edit, dividing the
    // items that leave the record alone from those that work on it.
    EXPECT_EQ(menu->actions().at(2)->isSeparator(), true);
    EXPECT_EQ(menu->objectName(), s("mountMenu-3"));
}

// Open folder needs a mounted row. Edit and delete are off while a row is mounted or changing, and
// copy path and duplicate stay on in each state. The two changing states keep the label of the
// action under way, but with the button off.
INSTANTIATE_TEST_SUITE_P(
    Cases, MountRowMenuTable,
    ::testing::Values(
        MenuCase { "Error", MountRowState::error, MountPrimaryAction::remount, "Remount", true, { false, true, true, true, true } },
        MenuCase { "Disconnected", MountRowState::disconnected, MountPrimaryAction::remount, "Remount", true,
                   { false, true, true, true, true } },
        MenuCase { "Mounting", MountRowState::mounting, MountPrimaryAction::mount, "Mount", false,
                   { false, true, false, true, false } },
        MenuCase { "Unmounting", MountRowState::unmounting, MountPrimaryAction::unmount, "Unmount", false,
                   { false, true, false, true, false } },
        MenuCase { "Mounted", MountRowState::mounted, MountPrimaryAction::unmount, "Unmount", true,
                   { true, true, false, true, false } },
        MenuCase { "Off", MountRowState::off, MountPrimaryAction::mount, "Mount", true, { false, true, true, true, true } }),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return info.param.name; });

} // namespace
