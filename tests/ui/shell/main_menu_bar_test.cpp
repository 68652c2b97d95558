// The main menu bar against real preferences, the real catalogue and the real
// main page: its tab and pin transitions, what every entry records and opens,
// the add-job list, the panel places it hands on and the texts it follows.
#include "ui/shell/main_menu_bar.h"

#include "base/detached_task.h"
#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "connections/connection_controller.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "ipc/window_launcher.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "l10n/ui_language.h"
#include "platform/linux_platform.h"
#include "settings/settings_controller.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_tab_item.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/components/widget_prompts.h"
#include "ui/mobile/mobile_launch_dlg.h"
#include "ui/shell/main_page.h"
#include "ui/shell/main_menu_hooks.h"
#include "ui/shell/main_page_hooks.h"

#include "support/window_process_scan.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Records the addresses it is asked to open; opens nothing.
class MenuBarTestPlatform : public LinuxPlatform {
public:
    // The address is recorded before the answer is given, so a refused open still leaves its line
    // in `opened`. Setting `opens` to false is how a test makes the platform report failure.
    bool openUrl(const QUrl& url) override
    {
        opened.append(url.toString());
        return opens;
    }
    QStringList opened;
    bool opens = true;
};

// The fixture swaps the bar's outward calls for recorders: usage events go to `events`, opened
// dialogs and page actions to `opened`, errors of detached tasks to `failures`, and presented
// dialogs to `dialogs`. Tests then compare whole lists, so a missing, doubled or misplaced call
// shows up as a difference.
class MainMenuBarTest : public ::testing::Test {
protected:
    // The singletons are reset before the recorders go in, so a test starts without settings left
    // by an earlier one. The member initialisers have already run by now, which is why the saved
    // values below still hold what was installed before the fixture.
    void SetUp() override
    {
        Preferences::resetInstance();
        SettingsController::resetForTests();
        LocalizationScope::instance().applyUiLanguage(0);
        Platform::setInstance(&platform);
        // Dialogs that reach the presenter are collected and not run, so no modal loop blocks the
        // test. They stay alive until TearDown deletes them.
        DialogPresenter::present = [this](QDialog* dialog) { dialogs.append(dialog); };
        // An event becomes one line: its name, then " key=value" for its parameters. QVariantMap
        // iterates in key order, so the line does not depend on the order of insertion. A
        // parameter is_edit holding false gives "show_remote_dialog is_edit=false".
        MainPageHooks::logUsageEvent = [this](const QString& event, const QVariantMap& parameters) {
            QString line = event;
            for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
                line += s(" ") + it.key() + s("=") + it.value().toString();
            events.append(line);
        };
        DetachedTaskHooks::reportFailure = [this](const QString& error) { failures.append(error); };
        // Only `copy` is told apart here; another job type would be recorded as a sync.
        MainMenuHooks::showOneTimeJob = [this](QWidget*, MenuJobType type) {
            opened.append(type == MenuJobType::copy ? s("one-time copy") : s("one-time sync"));
        };
        MainMenuHooks::showAddJob = [this](QWidget*) { opened.append(s("add job")); };
        // The four parts are filled in by one arg() call, so a percent sign inside a path is not
        // taken for a placeholder. An empty place prints as a lone colon, which gives "batch
        // left:a/b -> :" when there is no destination.
        MainMenuHooks::showBatchWorkspace = [this](QWidget*, MenuBatchDefaults d) {
            opened.append(s("batch %1:%2 -> %3:%4").arg(d.srcRemote, d.srcPath, d.dstRemote, d.dstPath));
        };
        MainMenuHooks::showJobManager = [this](QWidget*) { opened.append(s("job manager")); };
        MainMenuHooks::showFolderCompare = [this](QWidget*, MenuPanelPlace a, MenuPanelPlace b) {
            opened.append(s("compare %1:%2 with %3:%4").arg(a.remote, a.path, b.remote, b.path));
        };
        MainMenuHooks::showOnboardingWizard = [this](QWidget*) { opened.append(s("wizard")); };
        MainMenuHooks::createClientWindow = [this] { opened.append(s("new window")); };
        MainMenuHooks::showNewRemoteDialog = [this](QWidget*) { opened.append(s("new remote")); };
        MainMenuHooks::showRemoteManager = [this](QWidget*) { opened.append(s("remote manager")); };
        MainMenuHooks::showSendToMobile = [this](QWidget*) { opened.append(s("send to mobile")); };
        MainMenuHooks::showMountManager = [this](QWidget*) { opened.append(s("mount manager")); };
        MainPageHooks::openConnectionManager = [this](QWidget*) { opened.append(s("connections")); };
        MainMenuHooks::showSettingsDialog = [this](QWidget*) { opened.append(s("settings")); };
        MainMenuHooks::checkForUpdatesNow = [this](QWidget*) { opened.append(s("update check")); };
        MainMenuHooks::showMobileLaunchDialog = [this](QWidget*, const QString& source) {
            opened.append(s("mobile ") + source);
        };
    }

    // The bar goes first, while the links, platform and settings it was built against are still in
    // place. The platform pointer is cleared here because the object it points to is a member that
    // dies with the fixture.
    void TearDown() override
    {
        bar.reset();
        MainMenuLinks::current() = savedLinks;
        // A dialog that has already been destroyed leaves a null QPointer, and deleting null does
        // nothing, so the loop needs no check.
        for (const QPointer<QDialog>& dialog : std::as_const(dialogs))
            delete dialog.data();
        DialogPresenter::present = savedPresent;
        Platform::setInstance(nullptr);
        LocalizationScope::instance().applyUiLanguage(0);
        SettingsController::resetForTests();
        Preferences::resetInstance();
    }

    // Without an argument the stored pin state is left as it is: absent in a fresh test, or
    // whatever an earlier bar wrote. A second call destroys the previous bar when the new one is
    // assigned, so references returned earlier must not be used after it.
    MainMenuBar& makeBar(std::optional<bool> stored = std::nullopt)
    {
        // The preference has to be written before the bar is constructed, because it decides
        // whether the bar starts pinned.
        if (stored)
            Preferences::instance().setBool(MainMenuBar::kMenuVisibleKey, *stored);
        MainMenuBar::PageActions actions;
        actions.panelCount = [this] { return panelCount; };
        actions.togglePanelCount = [this] { opened.append(s("toggle panels")); };
        actions.updateExplorerLayout = [this] { opened.append(s("switch layout")); };
        // An index beyond the shown panels yields an empty place even though `places` has an entry
        // for it. With panelCount at 1, index 0 gives left:a/b and index 1 gives an empty remote
        // and path. The count is read at call time, so a test may change it later.
        actions.panelPlace = [this](int index) { return index < panelCount ? places.value(index) : MenuPanelPlace {}; };
        bar = std::make_unique<MainMenuBar>(actions);
        bar->resize(1200, 120);
        bar->show();
        active = bar.get();
        return *bar;
    }

    // The scan goes on after the first hit so that a second highlighted tab is reported as a
    // failure. With no tab highlighted the result is kNoMenu, which lets callers compare it
    // directly with the state's selected menu.
    int highlightedTab() const
    {
        int found = MainMenuBarState::kNoMenu;
        for (int i = 0; i < active->tabs().size(); ++i) {
            if (active->tabs().at(i)->isSelected()) {
                EXPECT_EQ(found, MainMenuBarState::kNoMenu) << "two tabs highlighted";
                found = i;
            }
        }
        return found;
    }

    // The helper returns void because the ASSERT macros need that. A failed assertion leaves only
    // this helper, not the calling test.
    void clickEmptyArea()
    {
        ASSERT_TRUE(active->ribbon());
        QWidget* area = active->ribbon()->findChild<QWidget*>(s("mainMenuEmptyArea"));
        ASSERT_TRUE(area);
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(5, 5));
    }

    // The entry is looked up by its caption in the current language, and only the open ribbon can
    // supply it. A closed bar therefore needs a tab click first.
    void clickEntry(const QString& label)
    {
        QAbstractButton* button = active->entry(label);
        ASSERT_TRUE(button) << label.toStdString();
        button->click();
    }

    // An empty optional means that nothing has been stored, which is a different result from a
    // stored false. The transition table relies on this to show that a click wrote nothing.
    std::optional<bool> storedVisibility() const { return Preferences::instance().getBool(MainMenuBar::kMenuVisibleKey); }

    // Declared first, so it is constructed before the other members and destroyed after them. The
    // derived page fixture also takes its preferences path from it.
    test::TempEnvironment environment;
    MenuBarTestPlatform platform;
    // Read in the initialiser, before a test can replace the links; TearDown puts this copy back.
    MainMenuLinks savedLinks = MainMenuLinks::current();
    decltype(DialogPresenter::present)::Function savedPresent = DialogPresenter::present.function();
    std::unique_ptr<MainMenuBar> bar;
    // The bar under test: the own one or the page's.
    QPointer<MainMenuBar> active;
    // Guarded pointers, since a dialog may be gone before TearDown reaches it.
    QList<QPointer<QDialog>> dialogs;
    QStringList events;
    QStringList opened;
    QStringList failures;
    int panelCount = 2;
    // Index 0 is the left panel and index 1 the right one. Expected strings such as "compare
    // left:a/b with right:c" are built from these values.
    QList<MenuPanelPlace> places { { s("left"), s("a/b") }, { s("right"), s("c") } };
};

// --- tabs and the pin ---------------------------------------------------------------

enum class BarEvent { tab, entry, emptyArea, toggle };

// One row of the bar's state machine: the starting state, one event, and the state, highlight and
// stored preference expected afterwards.
struct BarTransition {
    const char* name;
    bool pinned;
    // The menu opened before the event (for an unpinned bar: open for now);
    // -1: an unpinned bar that is closed.
    int menu;
    BarEvent event;
    // Read only when the event is a tab click; the other rows carry 0 as filler.
    int tab; // for BarEvent::tab
    bool pinnedAfter;
    bool openForNowAfter;
    int menuAfter;
    // Only the toggle changes this value. Pinned rows start with nothing stored and unpinned rows
    // with false, so for the other events the expected value is simply the starting one.
    std::optional<bool> storedAfter; // what "isMenuVisible" then holds
};

class BarTransitionTable : public MainMenuBarTest, public ::testing::WithParamInterface<BarTransition> {};

// Real clicks bring the bar to the starting state, which is asserted before the event is sent. For
// "UnpinnedOtherTabSwitches", false is stored, a click on tab 0 opens it for now, and a click on
// tab 1 must leave the bar unpinned, open for now on menu 1, with false still stored.
TEST_P(BarTransitionTable, EventMovesTheBarToItsNextState)
{
    const BarTransition& c = GetParam();
    // A pinned start stores nothing and relies on the default, so a write by the event would be
    // visible as a value where none was before.
    MainMenuBar& b = makeBar(c.pinned ? std::optional<bool>() : std::optional<bool>(false));
    // A pinned bar starts on menu 0, so for a row that wants menu 0 this click lands on the
    // selected tab and keeps the ribbon. On an unpinned bar the same click opens the ribbon.
    if (c.menu != MainMenuBarState::kNoMenu)
        b.tabs().at(c.menu)->click();
    ASSERT_EQ(b.state().selectedMenu, c.menu);
    ASSERT_EQ(b.state().openForNow, !c.pinned && c.menu != MainMenuBarState::kNoMenu);

    switch (c.event) {
    case BarEvent::tab:
        b.tabs().at(c.tab)->click();
        break;
    case BarEvent::entry:
        // The first entry of every ribbon, with its dialog stubbed.
        ASSERT_TRUE(b.ribbon());
        b.ribbon()->findChildren<CustomMainMenuButton*>().first()->click();
        ASSERT_EQ(opened.size(), 1);
        break;
    case BarEvent::emptyArea:
        clickEmptyArea();
        break;
    case BarEvent::toggle:
        ASSERT_TRUE(b.toggleButton());
        b.toggleButton()->click();
        break;
    }

    EXPECT_EQ(b.state().pinned, c.pinnedAfter);
    EXPECT_EQ(b.state().openForNow, c.openForNowAfter);
    EXPECT_EQ(b.state().selectedMenu, c.menuAfter);
    EXPECT_EQ(highlightedTab(), c.menuAfter);
    // The ribbon exists exactly when a menu is selected, for pinned and unpinned bars alike.
    EXPECT_EQ(b.ribbon() != nullptr, c.menuAfter != MainMenuBarState::kNoMenu);
    EXPECT_EQ(storedVisibility(), c.storedAfter);
    // The invariant: open for now only while unpinned.
    EXPECT_FALSE(b.state().pinned && b.state().openForNow);
}

// The suite covers the four events for both pin states, with the unpinned tab click split into
// closed, same tab and other tab. The row names become part of the test names, so they must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    States, BarTransitionTable,
    ::testing::Values(
        BarTransition { "PinnedOtherTab", true, 1, BarEvent::tab, 3, true, false, 3, std::nullopt },
        BarTransition { "PinnedSameTabKeepsRibbon", true, 1, BarEvent::tab, 1, true, false, 1, std::nullopt },
        BarTransition { "PinnedEntryLeavesRibbon", true, 2, BarEvent::entry, 0, true, false, 2, std::nullopt },
        BarTransition { "PinnedEmptyAreaLeavesRibbon", true, 0, BarEvent::emptyArea, 0, true, false, 0, std::nullopt },
        BarTransition { "PinnedToggleHidesAndStores", true, 3, BarEvent::toggle, 0, false, false, -1, false },
        BarTransition { "UnpinnedClosedTabOpensForNow", false, -1, BarEvent::tab, 2, false, true, 2, false },
        BarTransition { "UnpinnedSameTabCloses", false, 0, BarEvent::tab, 0, false, false, -1, false },
        BarTransition { "UnpinnedOtherTabSwitches", false, 0, BarEvent::tab, 1, false, true, 1, false },
        BarTransition { "UnpinnedEntryCloses", false, 3, BarEvent::entry, 0, false, false, -1, false },
        BarTransition { "UnpinnedEmptyAreaCloses", false, 1, BarEvent::emptyArea, 0, false, false, -1, false },
        BarTransition { "UnpinnedTogglePinsAndKeepsMenu", false, 1, BarEvent::toggle, 0, true, false, 1, true }),
    [](const ::testing::TestParamInfo<BarTransition>& info) { return std::string(info.param.name); });

// With nothing stored the bar starts pinned on its first menu; after unpinning, the next bar reads
// the stored false and starts closed with no tab highlighted.
TEST_F(MainMenuBarTest, StoredPinStateDecidesHowTheBarStarts)
{
    MainMenuBar& fresh = makeBar();
    EXPECT_TRUE(fresh.state().pinned);
    EXPECT_EQ(highlightedTab(), 0);
    ASSERT_TRUE(fresh.ribbon());
    EXPECT_TRUE(fresh.entry(s("Sync")));

    // Unpinning is stored and the next bar (another window) starts unpinned.
    fresh.toggleButton()->click();
    // This call destroys the first bar, so `fresh` is dangling from here on.
    MainMenuBar& next = makeBar();
    EXPECT_FALSE(next.state().pinned);
    EXPECT_EQ(highlightedTab(), MainMenuBarState::kNoMenu);
    EXPECT_FALSE(next.ribbon());
    EXPECT_FALSE(next.state().openForNow);
}

// --- the entries ----------------------------------------------------------------------

struct MenuEntryCase {
    const char* name;
    int menu;
    const char* label;
    // Parameters are part of the text, in the same "name key=value" form the fixture records.
    const char* event; // empty: the entry sends none of its own
    const char* opens;
};

class MenuEntryTable : public MainMenuBarTest, public ::testing::WithParamInterface<MenuEntryCase> {};

// The bar is unpinned so that closing the ribbon can be observed; a pinned bar would keep it open.
// Comparing the complete lists also proves that the click sent one event at most and opened
// exactly one thing.
TEST_P(MenuEntryTable, EntryClosesTheUnpinnedRibbonSendsItsEventAndOpensItsDialog)
{
    const MenuEntryCase& c = GetParam();
    MainMenuBar& b = makeBar(false);
    b.tabs().at(c.menu)->click();
    clickEntry(s(c.label));
    EXPECT_FALSE(b.ribbon());
    EXPECT_EQ(b.state().selectedMenu, MainMenuBarState::kNoMenu);
    // For an entry without an event of its own the list must be empty, so a stray event fails the
    // row as well.
    EXPECT_EQ(events, QString::fromUtf8(c.event).isEmpty() ? QStringList() : QStringList { s(c.event) });
    EXPECT_EQ(opened, QStringList { s(c.opens) });
}

// Job Manager appears in menus 0 and 1 under the same caption, which is why its two rows need
// different names. Layout and View count have no dialog: their expected text comes from the page
// actions given to the bar in makeBar.
INSTANTIATE_TEST_SUITE_P(
    Entries, MenuEntryTable,
    ::testing::Values(
        MenuEntryCase { "Sync", 0, "Sync", "show_sync_job_dlg", "one-time sync" },
        MenuEntryCase { "Copy", 0, "Copy", "show_copy_job_dlg", "one-time copy" },
        MenuEntryCase { "Compare", 0, "Compare", "show_sync_folder_compare_dlg", "compare left:a/b with right:c" },
        MenuEntryCase { "Wizard", 0, "Wizard", "show_onboarding_wizard", "wizard" },
        MenuEntryCase { "HomeJobManager", 0, "Job Manager", "", "job manager" },
        MenuEntryCase { "NewWindow", 0, "New Window", "click_new_window", "new window" },
        MenuEntryCase { "NewRemote", 1, "New Remote", "show_remote_dialog is_edit=false", "new remote" },
        MenuEntryCase { "RemoteManager", 1, "Remote Manager", "show_remote_manager", "remote manager" },
        MenuEntryCase { "SendToMobile", 1, "Send to Mobile", "show_send_to_mobile", "send to mobile" },
        MenuEntryCase { "MountManager", 1, "Mount Manager", "show_mount_manager", "mount manager" },
        MenuEntryCase { "RemoteJobManager", 1, "Job Manager", "", "job manager" },
        MenuEntryCase { "Connections", 2, "Rclone Connections", "show_connection_manager", "connections" },
        MenuEntryCase { "Settings", 2, "General settings", "show_settings_dialog", "settings" },
        MenuEntryCase { "Layout", 2, "Layout", "", "switch layout" },
        MenuEntryCase { "ViewCount", 2, "View count", "", "toggle panels" },
        MenuEntryCase { "Updates", 3, "Check for Updates", "click_check_for_updates", "update check" },
        MenuEntryCase { "Mobile", 3, "Cirrodesk Mobile", "", "mobile help_menu" }),
    [](const ::testing::TestParamInfo<MenuEntryCase>& info) { return std::string(info.param.name); });

// New Window while the window server is not running: the main window's
// could not start (every port of its range is held by another program), or a
// secondary window is not connected to it, or is connected to a listener that
// never answers as the main window. The entry says so over the main page,
// starts no window and records no application error.
struct NoWindowServerCase {
    const char* name;
    int windowId;
    // Applies to a secondary window only in the rows below: it connects to a listener that accepts
    // but does not answer, which is a different state from having no connection.
    bool connectsToTheHolder = false;
};

class NewWindowWithoutWindowServer : public MainMenuBarTest, public ::testing::WithParamInterface<NoWindowServerCase> {};

// The real opener runs here in place of the recorder. The test waits for the notice on the page,
// then checks that no executable path was asked for, that only the click was logged, and that no
// task failure was reported.
TEST_P(NewWindowWithoutWindowServer, SaysSoOverTheMainPageAndStartsNothing)
{
    Global::resetForTests();
    WindowLauncher::resetForTests();
    Global::setWindowId(GetParam().windowId);
    // Another program holds the whole (narrowed) range of the window server.
    QTcpServer holder;
    // Port 0 lets the system choose a free port, so the test does not depend on a fixed one. That
    // port is then given to the window server, which finds it taken.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    Global::setCommServerPort(holder.serverPort());
    // With no retries the held port is the only one tried, so a single listener is enough to block
    // the whole range.
    CommServer::instance().bindRetries = 0;
    // Only the main window runs the window server. The secondary cases skip the failed start and
    // go on with no connection or a silent one.
    if (Global::isMainWindow()) {
        EXPECT_FALSE(startWindowServer());
        EXPECT_TRUE(test::appLogContains(s("Window server failed to start: ")));
    }
    if (GetParam().connectsToTheHolder) {
        // The holder accepts and stays silent: connected, never answered.
        CommClient::instance().timing.answerLimit = std::chrono::minutes(1);
        // Run detached so the test can carry on and poll for the connection without waiting for
        // the task itself to end.
        runDetached(CommClient::instance().connect(Global::generateCommAuthKey()), s("Connecting"));
        ASSERT_TRUE(QTest::qWaitFor([] { return CommClient::instance().isConnected(); }, 10000));
    }
    QStringList launched;
    // A launch that asks for the executable leaves a mark in `launched`; the empty path keeps a
    // real program from being named.
    WindowLauncher::executablePath = [&launched] {
        launched.append(s("launch"));
        return QString();
    };
    QWidget page;
    page.resize(900, 600);
    page.show();
    DialogPresenter::mainPage = [&page] { return &page; };
    WidgetPrompts::install();
    // Replaces the recorder installed by SetUp, so the entry goes through the real path that has
    // to notice the absent server.
    MainMenuHooks::createClientWindow = [] { openNewApplicationWindow(); };

    MainMenuBar& b = makeBar();
    b.tabs().at(0)->click();
    clickEntry(s("New Window"));
    const QString text = textsOf().newWindowNeedsWindowServer();
    // The notice is matched by visibility and by text, so a hidden or unrelated one on the page
    // does not satisfy the wait.
    const auto shown = [&page, &text] {
        for (TransientNotice* notice : page.findChildren<TransientNotice*>()) {
            if (notice->isVisible() && notice->text() == text)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(shown, 5000));
    // The wait compares against the catalogue's text; this line pins the English wording itself,
    // so a changed catalogue entry is noticed.
    EXPECT_EQ(text, s("No window can be opened while the window server is not running."));
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(events, QStringList { s("click_new_window") });
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'|').toStdString();

    // The prompts and the main page hook are cleared before the local page goes out of scope,
    // since the hook holds a reference to it.
    UserPrompts::install(nullptr);
    DialogPresenter::mainPage = [] { return static_cast<QWidget*>(nullptr); };
    bar.reset();
    WindowLauncher::resetForTests();
    Global::resetForTests();
}

INSTANTIATE_TEST_SUITE_P(Windows, NewWindowWithoutWindowServer,
                         ::testing::Values(NoWindowServerCase { "MainWindow", 0 }, NoWindowServerCase { "SecondaryWindow", 4 },
                                           NoWindowServerCase { "SecondaryWindowNotAnswered", 4, true }),
                         [](const auto& info) { return std::string(info.param.name); });

// The configured values are normalised before use: the spaces around the mail address disappear,
// and the trailing slash of the site does not double up in front of the support path.
TEST_F(MainMenuBarTest, HelpLinksOpenTheirAddressesAndAFailureOnlyReachesTheErrorHandler)
{
    MainMenuLinks::current() = MainMenuLinks::from(s(" feedback@example.org "), s("https://example.org/"));
    MainMenuBar& b = makeBar();
    b.tabs().at(3)->click();
    clickEntry(s("Feedback"));
    clickEntry(s("Guides & Help"));
    EXPECT_EQ(events, (QStringList { s("click_feedback"), s("click_guide_and_help") }));
    EXPECT_EQ(platform.opened, (QStringList { s("mailto:feedback@example.org"),
                                              s("https://example.org/support/?utm_source=cirrodesk") }));
    EXPECT_TRUE(failures.isEmpty());

    // The failure is reported through the detached task handler and not as a return value, so the
    // test waits for it. The later check on `dialogs` confirms that the user is not interrupted by
    // a dialog.
    platform.opens = false;
    clickEntry(s("Feedback"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !failures.isEmpty(); }, 5000));
    EXPECT_TRUE(failures.first().contains(s("Could not launch mailto:feedback@example.org")))
        << failures.first().toStdString();
    EXPECT_TRUE(dialogs.isEmpty());
}

// A build without the maker's addresses has no entry that would open a dead
// one; the other Help entries stay.
struct HelpLinksCase {
    const char* name;
    const char* email;
    const char* site;
    // Compared as an ordered list, so the position of the optional entries between the fixed ones
    // matters too.
    QStringList entries;
};

class HelpLinksTable : public MainMenuBarTest, public ::testing::WithParamInterface<HelpLinksCase> {};

TEST_P(HelpLinksTable, OnlyTheEntriesWithAnAddressAreShown)
{
    const HelpLinksCase& c = GetParam();
    // The links are set before the bar is built, so the Help ribbon is created from the values of
    // the row.
    MainMenuLinks::current() = MainMenuLinks::from(s(c.email), s(c.site));
    MainMenuBar& b = makeBar(true);
    b.tabs().at(3)->click();
    ASSERT_TRUE(b.ribbon());
    QStringList shown;
    for (const auto* button : b.ribbon()->findChildren<CustomMainMenuButton*>())
        shown.append(button->label());
    EXPECT_EQ(shown, c.entries);
}

// "BlankOnes" expects the same entries as "Neither": a lone space and a lone slash count as no
// address. When present, Feedback and Guides & Help stand between the update check and the mobile
// entry.
INSTANTIATE_TEST_SUITE_P(
    Builds, HelpLinksTable,
    ::testing::Values(
        HelpLinksCase { "Neither", "", "",
                        { "Check for Updates", "Cirrodesk Mobile", "About" } },
        HelpLinksCase { "BlankOnes", " ", "/",
                        { "Check for Updates", "Cirrodesk Mobile", "About" } },
        HelpLinksCase { "FeedbackOnly", "feedback@example.org", "",
                        { "Check for Updates", "Feedback", "Cirrodesk Mobile", "About" } },
        HelpLinksCase { "SupportOnly", "", "https://example.org",
                        { "Check for Updates", "Guides & Help", "Cirrodesk Mobile", "About" } },
        HelpLinksCase { "Both", "feedback@example.org", "https://example.org",
                        { "Check for Updates", "Feedback", "Guides & Help", "Cirrodesk Mobile", "About" } }),
    [](const ::testing::TestParamInfo<HelpLinksCase>& info) { return std::string(info.param.name); });

// No hook covers this dialog, so the real one is built and caught at the presenter; its object
// name identifies it.
TEST_F(MainMenuBarTest, AboutEntryLogsAndOpensTheAboutDialog)
{
    MainMenuBar& b = makeBar();
    b.tabs().at(3)->click();
    clickEntry(s("About"));
    EXPECT_EQ(events, QStringList { s("click_about") });
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.first()->objectName(), s("cirrodeskAboutDialog"));
}

// Closing the list without a choice must leave the ribbon open for now and record nothing.
// Choosing an item closes the unpinned ribbon, so the tab is clicked again before the second
// choice.
TEST_F(MainMenuBarTest, AddJobListChoosesSingleOrBatchAndDismissingItChangesNothing)
{
    panelCount = 1;
    MainMenuBar& b = makeBar(false);
    b.tabs().at(0)->click();
    b.openAddJobMenu();
    ASSERT_TRUE(b.addJobMenu());
    b.addJobMenu()->close();
    // The test waits for the list to go because it need not be gone at the moment close() returns.
    ASSERT_TRUE(QTest::qWaitFor([&b] { return !b.addJobMenu(); }, 5000));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(b.ribbon());
    EXPECT_TRUE(b.state().openForNow);

    // With one panel the batch gets the left panel as source and an empty
    // destination.
    b.openAddJobMenu();
    const QList<QAction*> items = b.addJobMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0)->text(), s("Add Job"));
    EXPECT_EQ(items.at(1)->text(), s("Add Batch Job"));
    items.at(1)->trigger();
    EXPECT_EQ(events, QStringList { s("click_add_job type=batch") });
    EXPECT_EQ(opened, QStringList { s("batch left:a/b -> :") });
    EXPECT_FALSE(b.ribbon());

    b.tabs().at(0)->click();
    b.openAddJobMenu();
    b.addJobMenu()->actions().at(0)->trigger();
    EXPECT_EQ(events.last(), s("click_add_job type=single"));
    EXPECT_EQ(opened.last(), s("add job"));
}

// Compare falls back to the left place when there is no second panel, unlike the batch job, whose
// destination stays empty. No tab click is needed, as a fresh bar starts pinned on the menu that
// holds Compare.
TEST_F(MainMenuBarTest, CompareWithOnePanelComparesTheLeftFolderWithItself)
{
    panelCount = 1;
    makeBar();
    clickEntry(s("Compare"));
    EXPECT_EQ(opened, QStringList { s("compare left:a/b with left:a/b") });
}

TEST_F(MainMenuBarTest, LanguageSwitchRenamesTabsAndEntriesButNotTheMobileApp)
{
    MainMenuBar& b = makeBar();
    // Switched after the bar is built, so the checks cover a live update of existing tabs and not
    // just construction in German.
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::german));
    const AppLocalizations& german = *LocalizationScope::instance().current();
    const QStringList titles { german.home(), german.remote(), german.settings(), german.help() };
    ASSERT_EQ(b.tabs().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.tabs().at(i)->label(), titles.at(i));
        // The tab width follows the new caption: its text width plus 50 pixels. A tab that kept
        // its old width would fail here even with the right label.
        EXPECT_EQ(b.tabs().at(i)->width(), MainMenuBar::calculateTextWidth(titles.at(i)) + 50);
    }
    // Guards the loop above: if the German catalogue returned the English text, the label
    // comparisons would pass without showing a change.
    EXPECT_NE(titles.at(0), s("Home"));
    b.tabs().at(1)->click();
    EXPECT_TRUE(b.entry(german.newRemoteMenuBar()));
    b.tabs().at(3)->click();
    EXPECT_TRUE(b.entry(s("Cirrodesk Mobile")));
    EXPECT_TRUE(b.entry(german.checkForUpdates()));
}

// --- room for the entries ---------------------------------------------------------

struct RibbonRoomCase {
    const char* name;
    UILanguage language;
    int width;
    // Whether all entries of every menu fit without scrolling.
    bool allInView;
};

class RibbonRoomTable : public MainMenuBarTest, public ::testing::WithParamInterface<RibbonRoomCase> {};

// The ribbons of the four menus are checked at a fixed page width: captions uncut, entries not
// overlapping, fixed controls clear of the row, and entries reachable by the arrows and, where the
// arrows show, by the wheel.
TEST_P(RibbonRoomTable, EveryCaptionReadsWholeAndEveryEntryCanBeScrolledIntoView)
{
    const RibbonRoomCase& c = GetParam();
    // TearDown does not restore this hook, so the test keeps the old one and puts it back itself.
    const auto savedMobile = MainMenuHooks::buildMobileLaunchButton.function();
    MainMenuHooks::buildMobileLaunchButton = [](QWidget* parent) -> QWidget* { return new MobileLaunchButton(parent); };
    LocalizationScope::instance().applyUiLanguage(int(c.language));
    MainMenuBar& b = makeBar();
    // As in the main window: the bar fills a page whose width the window
    // decides, whatever the entries would like.
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    // The page becomes the bar's parent while the fixture's unique_ptr goes on owning it, so the
    // bar has to be released before the page is destroyed.
    b.setParent(&page);
    column->addWidget(&b);
    column->addStretch(1);
    page.setFixedSize(c.width, 200);
    page.show();
    const auto settle = [] {
        // A new ribbon is laid out over several rounds of posted events (the
        // page, the host, the ribbon, its entries): all of them are let run,
        // as they have by the time a user sees the ribbon.
        for (int round = 0; round < 10; ++round) {
            // Layout requests are delivered first, then the remaining events, which may post
            // further requests for the next round.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    };
    for (int menu = 0; menu < 4; ++menu) {
        SCOPED_TRACE(menu);
        QTest::mouseClick(b.tabs().at(menu), Qt::LeftButton);
        settle();
        QWidget* ribbon = b.ribbon();
        ASSERT_TRUE(ribbon);
        auto* entryRow = ribbon->findChild<QScrollArea*>(s("mainMenuEntryRow"));
        ASSERT_TRUE(entryRow);
        auto* forward = ribbon->findChild<QAbstractButton*>(s("mainMenuScrollForward"));
        auto* back = ribbon->findChild<QAbstractButton*>(s("mainMenuScrollBack"));
        ASSERT_TRUE(forward && back);
        const QList<CustomMainMenuButton*> buttons = ribbon->findChildren<CustomMainMenuButton*>();
        ASSERT_GT(buttons.size(), 2);
        // The controls beside the entries stay inside the ribbon and clear of
        // the entries' row.
        for (auto* fixed : ribbon->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!fixed->isVisible() || fixed == entryRow || fixed->objectName() == s("mainMenuEmptyArea"))
                continue;
            EXPECT_TRUE(ribbon->rect().contains(fixed->geometry())) << fixed->metaObject()->className();
            EXPECT_FALSE(fixed->geometry().intersects(entryRow->geometry())) << fixed->metaObject()->className();
        }
        // Rows with allInView set to false make no claim about the arrows; they allow scrolling
        // without demanding it.
        if (c.allInView) {
            EXPECT_FALSE(forward->isVisible() || back->isVisible());
        }
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            CustomMainMenuButton* button = buttons.at(i);
            SCOPED_TRACE(button->label().toStdString());
            // The caption is drawn whole, in a box as wide as it needs.
            EXPECT_TRUE(button->showsWholeLabel());
            EXPECT_GE(button->width(), button->labelledSizeHint().width());
            // Starting at i + 1 compares a pair once and keeps a button from being tested against
            // itself.
            for (qsizetype j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE(button->geometry().intersects(buttons.at(j)->geometry())) << buttons.at(j)->label().toStdString();
            // The user's arrows bring it into view whole.
            const auto inView = [&] {
                // The button's rectangle is translated into viewport coordinates, so it follows
                // the scroll position; a partly cut button does not count as in view.
                const QRect shown(button->mapTo(entryRow->viewport(), QPoint(0, 0)), button->size());
                return entryRow->viewport()->rect().contains(shown);
            };
            // The row stays where the previous button left it, so the entry may lie on either
            // side. Going back first, at worst to the start, and then forward finds it in both
            // cases. The limit of 10 clicks turns an unreachable entry into a failure and not an
            // endless loop.
            for (int click = 0; click < 10 && !inView() && back->isVisible() && back->isEnabled(); ++click)
                QTest::mouseClick(back, Qt::LeftButton);
            for (int click = 0; click < 10 && !inView() && forward->isVisible() && forward->isEnabled(); ++click)
                QTest::mouseClick(forward, Qt::LeftButton);
            EXPECT_TRUE(inView());
        }
        // The wheel turned over the entries scrolls them sideways, as far as
        // the last one.
        if (forward->isVisible()) {
            // Back to the start, so the wheel has the whole row to travel.
            while (back->isEnabled())
                QTest::mouseClick(back, Qt::LeftButton);
            // The rightmost button is found by its position, because the order of the child list
            // need not be the order on screen.
            CustomMainMenuButton* last = buttons.last();
            for (auto* button : buttons) {
                if (button->x() > last->x())
                    last = button;
            }
            const QPoint at = entryRow->viewport()->rect().center();
            for (int notch = 0; notch < 30 && forward->isEnabled(); ++notch) {
                // An angle delta of 120 is one notch of an ordinary wheel, and the negative sign
                // turns it towards the user. The delta is vertical, so the row has to translate it
                // into sideways movement.
                QWheelEvent wheel(at, entryRow->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(entryRow->viewport(), &wheel);
            }
            // A disabled forward arrow marks the end of the row; if the wheel did nothing, the
            // loop would stop after 30 notches with the arrow still enabled.
            EXPECT_FALSE(forward->isEnabled());
            const QRect shown(last->mapTo(entryRow->viewport(), QPoint(0, 0)), last->size());
            EXPECT_TRUE(entryRow->viewport()->rect().contains(shown)) << last->label().toStdString();
        }
    }
    // Confirms that the entries did not push the bar wider than the page, without which the checks
    // above would say nothing about this width.
    ASSERT_EQ(b.width(), c.width);
    // Released while the page still exists. Otherwise the page would delete the bar as its child
    // and the unique_ptr would delete it a second time.
    bar.reset();
    MainMenuHooks::buildMobileLaunchButton = savedMobile;
}

// Spanish, German and Japanese must fit at 1280 and may scroll at 1024, whereas the shorter
// English captions must already fit at 1024.
INSTANTIATE_TEST_SUITE_P(
    Widths, RibbonRoomTable,
    ::testing::Values(RibbonRoomCase { "SpanishAt1280", UILanguage::spanish, 1280, true },
                      RibbonRoomCase { "GermanAt1280", UILanguage::german, 1280, true },
                      RibbonRoomCase { "JapaneseAt1280", UILanguage::japanese, 1280, true },
                      // The window's first size.
                      RibbonRoomCase { "SpanishAt1024", UILanguage::spanish, 1024, false },
                      RibbonRoomCase { "GermanAt1024", UILanguage::german, 1024, false },
                      RibbonRoomCase { "JapaneseAt1024", UILanguage::japanese, 1024, false },
                      RibbonRoomCase { "EnglishAt1024", UILanguage::english, 1024, true },
                      RibbonRoomCase { "SpanishAt800", UILanguage::spanish, 800, false },
                      RibbonRoomCase { "EnglishAt1600", UILanguage::english, 1600, true }),
    [](const ::testing::TestParamInfo<RibbonRoomCase>& info) { return std::string(info.param.name); });

// --- with the real main page ---------------------------------------------------------

// A shown panel whose active tab is at a fixed place.
class MenuBarPlacePanel : public QWidget, public ExplorerPanelViewState {
public:
    MenuBarPlacePanel(MenuPanelPlace place, QWidget* parent)
        : QWidget(parent)
        , place(std::move(place))
    {
    }
    bool tabsRestored() const override { return true; }
    void resetTabs() override {}
    void selectOrAddTabUsingRemoteName(const QString&) override {}
    void removeTabByIndex(int, bool) override {}
    void addTabWithRootItems(const QList<RemoteItem>&, const QString&, int) override {}
    void saveTabs() override {}
    // The place given at construction is the whole state of this panel; the tab operations above
    // do nothing.
    std::pair<QString, QString> currentRemoteAndPath() const override { return { place.remote, place.path }; }
    MenuPanelPlace place;
};

// Here the bar is built by a real page, so the panel count and places come from the page and not
// from the fixture's lambdas. The base fixture's recorders for events and dialogs stay in use,
// while its own `bar` remains empty.
class MainMenuBarOnPageTest : public MainMenuBarTest {
protected:
    void SetUp() override
    {
        MainMenuBarTest::SetUp();
        Global::resetForTests();
        SecureSharedPreferences::resetInstance();
        ConnectionController::setInstance(&controller);
        savedPanel = MainPageHooks::buildExplorerPanel.function();
        // The order of this list matters: TearDown restores the loaders by index, 0 for providers,
        // 1 for options, 2 for remotes and 3 for mounts.
        savedLoads = { MainPageHooks::loadProviders.function(), MainPageHooks::loadOptions.function(),
                       MainPageHooks::loadRemotes.function(), MainPageHooks::loadMounts.function() };
        // The panel is both the widget and its view state, so the same pointer fills both parts of
        // the slot. Its place is picked by panel index from the list the expected strings use.
        MainPageHooks::buildExplorerPanel = [this](const ExplorerPanelSpec& spec, QWidget* parent) {
            auto* panel = new MenuBarPlacePanel(places.value(spec.panelIndex), parent);
            return ExplorerPanelSlot { panel, panel };
        };
        // The loaders finish at once without fetching anything, so the page comes up without a
        // working backend.
        for (auto* load : { &MainPageHooks::loadProviders, &MainPageHooks::loadOptions, &MainPageHooks::loadRemotes,
                            &MainPageHooks::loadMounts })
            *load = []() -> QCoro::Task<void> { co_return; };
        MainPageTiming::startupDelayScale = 1000.0;
        MainPageHooks::buildMenuBar = [](MainPage& page, QWidget* parent) -> QWidget* {
            return MainMenuBar::forMainPage(page, parent);
        };
        // The version probe answers false without contacting the connection selected below.
        ConnectionController::Hooks::probeVersion = [](ConnectionPtr, bool) -> QCoro::Task<bool> { co_return false; };
        auto record = std::make_shared<ConnectionInfo>();
        record->setDisplayName(s("far"));
        record->setRemoteAddress(s("http://127.0.0.1:1"));
        controller.setSelectedConnection(record);
    }
    // The page is destroyed first, while the controller and hooks it was built with are still
    // installed. The base TearDown comes last, mirroring SetUp.
    void TearDown() override
    {
        page.reset();
        MainPageHooks::buildExplorerPanel = savedPanel;
        MainPageHooks::loadProviders = savedLoads[0];
        MainPageHooks::loadOptions = savedLoads[1];
        MainPageHooks::loadRemotes = savedLoads[2];
        MainPageHooks::loadMounts = savedLoads[3];
        MainPageTiming::startupDelayScale = 1.0;
        ConnectionController::setInstance(nullptr);
        SecureSharedPreferences::resetInstance();
        Global::resetForTests();
        MainMenuBarTest::TearDown();
    }

    // The count is stored before the page is constructed, and the wait makes sure it has been
    // loaded before a test clicks anything. Setting `active` lets the inherited click helpers work
    // on the page's bar.
    MainMenuBar& pageBar(int storedPanels)
    {
        Preferences::instance().setInt(MainPage::kPanelCountKey, storedPanels);
        page = std::make_unique<MainPage>();
        page->resize(1200, 800);
        page->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return page->panelCountLoaded(); }, 10000));
        active = page->findChild<MainMenuBar*>();
        EXPECT_TRUE(active);
        return *active;
    }

    // Separate from the shared Preferences instance. The order of these members matters: the
    // secure storage refers to the preferences and the controller points to both, so they are
    // built in this order and destroyed in reverse.
    Preferences ownPreferences { environment.root() + s("/prefs/own.ini") };
    SecureSharedPreferences secure { ownPreferences };
    ConnectionController controller { &ownPreferences, &secure };
    std::unique_ptr<MainPage> page;
    decltype(MainPageHooks::buildExplorerPanel)::Function savedPanel;
    QList<std::function<QCoro::Task<void>()>> savedLoads;
};

// The same two entries are used before and after the panel count changes, without rebuilding the
// bar. That shows the places are asked for at the click: the right panel turns up as compare
// partner and batch destination only once it is shown.
TEST_F(MainMenuBarOnPageTest, PanelPlacesFollowThePanelsThePageShows)
{
    MainMenuBar& b = pageBar(1);
    clickEntry(s("Compare"));
    b.openAddJobMenu();
    b.addJobMenu()->actions().at(1)->trigger();
    EXPECT_EQ(opened, (QStringList { s("compare left:a/b with left:a/b"), s("batch left:a/b -> :") }));

    opened.clear();
    page->togglePanelCount();
    clickEntry(s("Compare"));
    b.openAddJobMenu();
    b.addJobMenu()->actions().at(1)->trigger();
    EXPECT_EQ(opened, (QStringList { s("compare left:a/b with right:c"), s("batch left:a/b -> right:c") }));
}

TEST_F(MainMenuBarOnPageTest, SettingsIconsTurnWithTheLayoutAndThePanelCountAtOnce)
{
    MainMenuBar& b = pageBar(2);
    b.tabs().at(2)->click();
    // The entry is looked up afresh on each call, so the test does not hold on to a button that
    // may be replaced when the ribbon is renewed.
    const auto icon = [&b](const char* label) { return qobject_cast<CustomMainMenuButton*>(b.entry(s(label))); };
    ASSERT_TRUE(icon("Layout"));
    EXPECT_FALSE(icon("Layout")->rotatesIcon());
    EXPECT_EQ(icon("View count")->icon(), AppIcon::twoPanes);

    clickEntry(s("Layout"));
    EXPECT_EQ(SettingsController::instance().state().explorerViewLayout(), ExplorerViewLayout::vertical);
    ASSERT_TRUE(icon("Layout"));
    EXPECT_TRUE(icon("Layout")->rotatesIcon());
    // The state checked above is already vertical while the event says horizontal, so the event
    // carries the layout from before the switch.
    EXPECT_EQ(events.last(), s("on_update_explorer_layout layout=ExplorerViewLayout.horizontal"));

    clickEntry(s("View count"));
    EXPECT_EQ(page->panelCount(), 1);
    ASSERT_TRUE(icon("View count"));
    EXPECT_EQ(icon("View count")->icon(), AppIcon::onePane);
    // Only the event's name is checked; its parameters are left open.
    EXPECT_TRUE(events.last().startsWith(s("on_toggle_view_count")));
}

} // namespace
