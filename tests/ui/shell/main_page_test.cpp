/*
 * Builds real main pages and checks what they show, save, log and ask of the code around them. The
 * fixture swaps the process-wide hooks for recorders and stubs before a page exists, and puts them
 * back after the page is gone. A test prepares preferences, hooks and usually a selected
 * connection, then calls makePage(), which returns once the saved panel count is applied. After
 * that it calls the page or changes shared state, and reads the results from the recorded dialogs,
 * usage events, panel calls and log messages.
 */
#include "ui/shell/main_page.h"
#include "rc/embedded_daemon_state.h"
#include "support/text.h"

#include "connections/connection_controller.h"
#include "base/global.h"
#include "base/alert_provider.h"
#include "base/app_logger.h"
#include "ui/components/dialogs.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "ui/components/custom_buttons.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/shell/main_page_status_bar.h"
#include "ui/shell/main_view_layout.h"
#include "settings/settings_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "ui/info_panel/info_view.h"
#include "ui/shell/main_menu_bar.h"
#include "ui/shell/tray_controller.h"
#include "ui/shown_texts.h"

#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QScopeGuard>
#include <QPointer>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

using cirrodesk::test::s;

// Keeps the order of the log history and drops all but the message text, so tests can filter or
// search plain strings.
QStringList logMessages()
{
    QStringList out;
    for (const AppLogRecord& record : Global::appLogger().history())
        out.append(record.message);
    return out;
}

// Waits (running the event loop) until done() holds or the limit passes.
bool waitUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock. One that already holds returns without waiting,
    // and one that comes true during the last pause still counts.
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QTest::qWait(5); // the poll interval, shorter than QTest::qWaitFor's
    }
    return true;
}

// An explorer panel stand-in that records what the page asks of it.
class RecordingPanel : public QWidget, public ExplorerPanelViewState {
public:
    RecordingPanel(int index, QWidget* parent)
        : QWidget(parent)
        , index(index)
    {
    }
    // The page's ready watch asks this again and again, so a test can change the field later to
    // play a panel that finishes restoring.
    bool tabsRestored() const override { return restored; }
    void resetTabs() override { calls.append(s("reset")); }
    void selectOrAddTabUsingRemoteName(const QString& name) override { calls.append(s("open:") + name); }
    void removeTabByIndex(int i, bool save) override
    {
        // The save flag goes into the entry, as in "remove:3:nosave", so a test can tell a removal
        // that saves from one that leaves saving to the caller.
        calls.append(QStringLiteral("remove:%1:%2").arg(i).arg(save ? s("save") : s("nosave")));
    }
    void addTabWithRootItems(const QList<RemoteItem>&, const QString& label, int atIndex) override
    {
        // Only the label and the position are recorded. The items themselves are ignored, so this
        // says nothing about the contents of a moved tab.
        calls.append(QStringLiteral("add:%1:%2").arg(label).arg(atIndex));
    }
    void saveTabs() override { calls.append(s("save")); }

    int index;
    bool restored = true;
    QStringList calls;
};

// Gives each test its own preferences, secure storage and controller in a temporary folder,
// installed as the process-wide instances. The page is left to makePage(), so a test can still
// change hooks and settings first.
class MainPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        // Window 0 counts as the main window, where the timed start-up steps run. The test of
        // those steps uses 1 for a secondary window.
        Global::setWindowId(0);
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        // The controller is a member and exists already. The process-wide pointer to it is only
        // borrowed, so TearDown() clears it before the member is destroyed.
        ConnectionController::setInstance(&controller);
        // This has to come before the first hook is replaced. The object copies the hooks as it is
        // built, so made any later it would keep the stubs and put those back.
        savedHooks = std::make_unique<Saved>();
        // Dialogs are collected instead of shown, so none blocks a test. Those still alive at the
        // end are deleted in TearDown().
        DialogPresenter::present = [this](QDialog* dialog) { dialogs.append(dialog); };
        MainPageHooks::logUsageEvent = [this](const QString& event, const QVariantMap& parameters) {
            // Writes an event as its name and the value of its first parameter, such as
            // "on_toggle_view_count 2". The map is sorted by key, so with several parameters the
            // first key in sort order gives the value.
            events.append(event + (parameters.isEmpty() ? QString() : s(" ") + parameters.value(parameters.firstKey()).toString()));
        };
        MainPageHooks::buildExplorerPanel = [this](const ExplorerPanelSpec& spec, QWidget* parent) {
            auto* panel = new RecordingPanel(spec.panelIndex, parent);
            // Copied when the panel is built. A test that wants panels still restoring must set
            // panelsRestore before makePage(); panels that exist already need their own field
            // changed.
            panel->restored = panelsRestore;
            built.append(panel);
            // One object fills both places of the slot: the widget the page lays out and the
            // interface it sends its tab requests to.
            return ExplorerPanelSlot { panel, panel };
        };
        // Start-up loads are not under test here unless a test says so.
        MainPageHooks::loadProviders = []() -> QCoro::Task<void> { co_return; };
        MainPageHooks::loadOptions = []() -> QCoro::Task<void> { co_return; };
        MainPageHooks::loadMounts = []() -> QCoro::Task<void> { co_return; };
        // At this scale a step due after 1 s would come after 1000 s, far beyond the longest wait
        // in these tests.
        MainPageTiming::startupDelayScale = 1000.0; // timed steps stay away unless asked for
        // The controller's own probe of a new selection writes the version it
        // learns into the record; left running, it would land at a moment that
        // depends on the machine's load. Tests that need it put it back.
        ConnectionController::Hooks::probeVersion = [](ConnectionPtr, bool) -> QCoro::Task<bool> { co_return false; };
    }
    void TearDown() override
    {
        // The page goes first, while the hooks, the controller and the stores it may still use are
        // in place.
        page.reset();
        // A dialog that was already destroyed, with its parent for instance, has a null pointer
        // here, and deleting null does nothing.
        for (const QPointer<QDialog>& dialog : dialogs)
            delete dialog.data();
        // The destructor of the saved set writes the former hooks and waits back. No page is left
        // by then to call a hook halfway through.
        savedHooks.reset();
        ConnectionController::setInstance(nullptr);
        SettingsController::resetForTests();
        SecureSharedPreferences::resetInstance();
        Preferences::resetInstance();
        Global::resetForTests();
    }

    // Every hook and wait the tests change, put back afterwards.
    struct Saved {
        // Each member copies its hook when the object is built, and the destructor assigns it
        // back. A newly changed hook needs a line in both places. A hook not listed here must be
        // restored by the test that changes it, as the language switch test does for three of
        // them.
        decltype(DialogPresenter::present)::Function present = DialogPresenter::present.function();
        decltype(MainPageHooks::logUsageEvent)::Function logUsageEvent = MainPageHooks::logUsageEvent.function();
        decltype(MainPageHooks::buildExplorerPanel)::Function buildExplorerPanel = MainPageHooks::buildExplorerPanel.function();
        decltype(MainPageHooks::loadProviders)::Function loadProviders = MainPageHooks::loadProviders.function();
        decltype(MainPageHooks::loadOptions)::Function loadOptions = MainPageHooks::loadOptions.function();
        decltype(MainPageHooks::loadRemotes)::Function loadRemotes = MainPageHooks::loadRemotes.function();
        decltype(MainPageHooks::loadMounts)::Function loadMounts = MainPageHooks::loadMounts.function();
        decltype(MainPageHooks::registerAppQuitHandler)::Function quit = MainPageHooks::registerAppQuitHandler.function();
        decltype(MainPageHooks::setupTray)::Function tray = MainPageHooks::setupTray.function();
        decltype(ConnectionController::Hooks::probeVersion)::Function probeVersion = ConnectionController::Hooks::probeVersion.function();
        decltype(MainPageHooks::registerTrayListener)::Function trayListener = MainPageHooks::registerTrayListener.function();
        decltype(MainPageHooks::startMountRefreshRunner)::Function refresh = MainPageHooks::startMountRefreshRunner.function();
        decltype(MainPageHooks::runMobileLaunchAutoShow)::Function promotion = MainPageHooks::runMobileLaunchAutoShow.function();
        decltype(MainPageHooks::discoveredNasCount)::Function nas = MainPageHooks::discoveredNasCount.function();
        decltype(MainPageHooks::checkForUpdates)::Function updates = MainPageHooks::checkForUpdates.function();
        decltype(MainPageHooks::savedMounts)::Function savedMounts = MainPageHooks::savedMounts.function();
        decltype(MainPageHooks::mountedPaths)::Function mountedPaths = MainPageHooks::mountedPaths.function();
        decltype(MainPageHooks::mountRemote)::Function mountRemote = MainPageHooks::mountRemote.function();
        decltype(MainPageHooks::recordMountOutcome)::Function record = MainPageHooks::recordMountOutcome.function();
        decltype(MainPageHooks::openMountedFolder)::Function openFolder = MainPageHooks::openMountedFolder.function();
        decltype(MainPageHooks::openConnectionManager)::Function connectionManager = MainPageHooks::openConnectionManager.function();
        decltype(MainPageHooks::promptForConfigPasswordIfNeeded)::Function configPassword
            = MainPageHooks::promptForConfigPasswordIfNeeded.function();
        std::chrono::milliseconds tick = MainPageTiming::uiReadyTick;
        int maxTicks = MainPageTiming::uiReadyMaxTicks;
        double scale = MainPageTiming::startupDelayScale;
        std::chrono::milliseconds spacing = MainPageTiming::autoMountSpacing;
        ~Saved()
        {
            DialogPresenter::present = present;
            MainPageHooks::logUsageEvent = logUsageEvent;
            MainPageHooks::buildExplorerPanel = buildExplorerPanel;
            MainPageHooks::loadProviders = loadProviders;
            MainPageHooks::loadOptions = loadOptions;
            MainPageHooks::loadRemotes = loadRemotes;
            MainPageHooks::loadMounts = loadMounts;
            MainPageHooks::registerAppQuitHandler = quit;
            MainPageHooks::setupTray = tray;
            ConnectionController::Hooks::probeVersion = probeVersion;
            MainPageHooks::registerTrayListener = trayListener;
            MainPageHooks::startMountRefreshRunner = refresh;
            MainPageHooks::runMobileLaunchAutoShow = promotion;
            MainPageHooks::discoveredNasCount = nas;
            MainPageHooks::checkForUpdates = updates;
            MainPageHooks::savedMounts = savedMounts;
            MainPageHooks::mountedPaths = mountedPaths;
            MainPageHooks::mountRemote = mountRemote;
            MainPageHooks::recordMountOutcome = record;
            MainPageHooks::openMountedFolder = openFolder;
            MainPageHooks::openConnectionManager = connectionManager;
            MainPageHooks::promptForConfigPasswordIfNeeded = configPassword;
            MainPageTiming::uiReadyTick = tick;
            MainPageTiming::uiReadyMaxTicks = maxTicks;
            MainPageTiming::startupDelayScale = scale;
            MainPageTiming::autoMountSpacing = spacing;
        }
    };

    // The record is not marked internal, so the page treats it as an rclone it does not run
    // itself. The user and password are placeholders, which the test with a real daemon
    // overwrites.
    static ConnectionPtr external(const QString& name, const QString& address)
    {
        auto record = std::make_shared<ConnectionInfo>();
        record->setDisplayName(name);
        record->setRemoteAddress(address);
        record->setUserName(s("u"));
        record->setPassword(s("p"));
        return record;
    }

    // A page for the current selection, its saved panel count applied.
    MainPage& makePage()
    {
        // When a page exists already, the new one is built before the old one is deleted, so both
        // live for a moment. Tests that need the old one gone first call page.reset() themselves.
        page = std::make_unique<MainPage>();
        page->resize(1000, 800);
        // The saved count arrives after construction, so the panels cannot be relied on before
        // this. The check is an EXPECT because gtest's ASSERT macros need a function that returns
        // nothing.
        EXPECT_TRUE(waitUntil([this] { return page->panelCountLoaded(); }));
        return *page;
    }

    // Skips dialogs destroyed in the meantime and keeps the order in which the rest were
    // presented, so a test can pick the first or second one by index.
    QList<QDialog*> dialogsNamed(const QString& name) const
    {
        QList<QDialog*> found;
        for (const QPointer<QDialog>& dialog : dialogs) {
            if (dialog && dialog->objectName() == name)
                found.append(dialog);
        }
        return found;
    }

    // The order of these members matters. The preferences lie in the temporary folder, the secure
    // store uses the preferences, and the controller points at both. Destruction runs backwards,
    // so the controller goes before its stores and the folder goes last.
    test::TempEnvironment environment;
    Preferences preferences { environment.root() + s("/prefs/own.ini") };
    SecureSharedPreferences secure { preferences };
    ConnectionController controller { &preferences, &secure };
    std::unique_ptr<Saved> savedHooks;
    std::unique_ptr<MainPage> page;
    QList<QPointer<QDialog>> dialogs;
    QStringList events;
    QList<QPointer<RecordingPanel>> built;
    bool panelsRestore = true;
};

// --- panel count -----------------------------------------------------------------

struct PanelCountCase {
    // With no value the key is not written at all, which is a different case from a stored 0.
    std::optional<qint64> stored;
    int expected;
};

class PanelCountTable : public MainPageTest, public ::testing::WithParamInterface<PanelCountCase> {};

TEST_P(PanelCountTable, StoredCountGivesPanels)
{
    const PanelCountCase& c = GetParam();
    // Written before the page exists, because the page loads the count while it starts.
    if (c.stored)
        Preferences::instance().setInt(MainPage::kPanelCountKey, *c.stored);
    controller.setSelectedConnection(external(s("far"), s("http://127.0.0.1:1")));
    MainPage& p = makePage();
    EXPECT_EQ(p.panelCount(), c.expected);
    EXPECT_EQ(MainPage::shownPanelCount(), c.expected);
    // Tests both sides of the edge. For an expected 1, panel 0 exists and panel 1 does not; for 2,
    // panel 1 exists and panel 2 does not.
    EXPECT_TRUE(p.panelWidget(c.expected - 1));
    EXPECT_FALSE(p.panelWidget(c.expected));
    EXPECT_FALSE(MainPage::explorerPanel(2));
}

// A missing count gives two panels. Stored ones are held between 1 and 2: 0 and -4 become 1, 3
// becomes 2, and 1 and 2 stay.
INSTANTIATE_TEST_SUITE_P(Stored, PanelCountTable,
                         ::testing::Values(PanelCountCase { std::nullopt, 2 }, PanelCountCase { 0, 1 },
                                           PanelCountCase { -4, 1 }, PanelCountCase { 1, 1 },
                                           PanelCountCase { 2, 2 }, PanelCountCase { 3, 2 }));

TEST_F(MainPageTest, TogglingTwiceReturnsLogsAndSavesEachTime)
{
    Preferences::instance().setInt(MainPage::kPanelCountKey, 1);
    controller.setSelectedConnection(external(s("far"), s("http://127.0.0.1:1")));
    MainPage& p = makePage();
    // A guarded pointer turns null when its widget is deleted. A panel rebuilt at the same address
    // could not pass for the old one in the comparison below.
    QPointer<QWidget> first = p.panelWidget(0);

    p.togglePanelCount();
    EXPECT_EQ(p.panelCount(), 2);
    EXPECT_EQ(Preferences::instance().getInt(MainPage::kPanelCountKey), 2);
    EXPECT_EQ(MainPage::shownPanelCount(), 2);
    p.togglePanelCount();
    EXPECT_EQ(p.panelCount(), 1);
    EXPECT_EQ(Preferences::instance().getInt(MainPage::kPanelCountKey), 1);
    EXPECT_FALSE(p.panelWidget(1));
    // The first panel keeps its tabs: it is never rebuilt by the count.
    EXPECT_EQ(p.panelWidget(0), first.data());
    // Each event carries the count after the switch: 2 for the first toggle, 1 for the second.
    EXPECT_EQ(events.filter(s("on_toggle_view_count")), (QStringList { s("on_toggle_view_count 2"), s("on_toggle_view_count 1") }));
}

TEST_F(MainPageTest, ExplorerLayoutSwitchLogsTheLayoutItLeaves)
{
    controller.setSelectedConnection(external(s("far"), s("http://127.0.0.1:1")));
    MainPage& p = makePage();
    ASSERT_EQ(SettingsController::instance().state().explorerViewLayout(), ExplorerViewLayout::horizontal);
    p.updateExplorerLayout();
    EXPECT_EQ(SettingsController::instance().state().explorerViewLayout(), ExplorerViewLayout::vertical);
    p.updateExplorerLayout();
    EXPECT_EQ(SettingsController::instance().state().explorerViewLayout(), ExplorerViewLayout::horizontal);
    // Unlike the panel count event, this one carries the value before the change. The first entry
    // says horizontal although the layout is vertical from then on.
    EXPECT_EQ(events.filter(s("on_update_explorer_layout")),
              (QStringList { s("on_update_explorer_layout ExplorerViewLayout.horizontal"),
                             s("on_update_explorer_layout ExplorerViewLayout.vertical") }));
}

TEST_F(MainPageTest, SourceAndDestinationFromOnePanelReachBothPanels)
{
    Preferences::instance().setInt(MainPage::kPanelCountKey, 1);
    controller.setSelectedConnection(external(s("far"), s("http://127.0.0.1:1")));
    MainPage& p = makePage();
    ASSERT_EQ(p.panelCount(), 1);

    // With one panel there is nowhere to open the destination, so the page has to add the second
    // panel first. That new count must reach shownPanelCount() too.
    p.openSourceAndDestinationRemote(s("src"), s("dst"));
    EXPECT_EQ(p.panelCount(), 2);
    EXPECT_EQ(MainPage::shownPanelCount(), 2);
    ASSERT_EQ(built.size(), 2);
    // The whole call list is compared, so the panel that was already there must get its one tab
    // and nothing else, no reset in particular.
    EXPECT_EQ(built.at(0)->calls, QStringList { s("open:src") });
    EXPECT_EQ(built.at(1)->calls, QStringList { s("open:dst") });
    // No usage event for this switch.
    EXPECT_TRUE(events.filter(s("on_toggle_view_count")).isEmpty());
}

TEST_F(MainPageTest, TabDroppedFromOtherPanelMovesWithoutSavingTwice)
{
    controller.setSelectedConnection(external(s("far"), s("http://127.0.0.1:1")));
    makePage();
    ASSERT_EQ(built.size(), 2);
    TabDragData drag;
    drag.tabLabel = s("photos");
    // Describes tab 3 of panel 0. The call below drops it on panel 1 at position 0.
    drag.panelIndex = 0;
    drag.tabIndex = 3;
    page->moveTabBetweenPanels(drag, 1, 0);
    // The source is told to remove the tab without saving and is then saved by a separate call.
    // Each panel thus writes its tabs once, after its own change is complete.
    EXPECT_EQ(built.at(0)->calls, (QStringList { s("remove:3:nosave"), s("save") }));
    EXPECT_EQ(built.at(1)->calls, (QStringList { s("add:photos:0"), s("save") }));
}

// --- information panel height ----------------------------------------------------

struct ResizeCase {
    // The present height, the pointer's movement with downward positive, the height of the window
    // and the height that must result. Moving down makes the panel smaller, because it lies below
    // the handle.
    double h, dy, window, expected;
};

class ResizeTable : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeTable, HandleMoveGivesHeight)
{
    const ResizeCase& c = GetParam();
    EXPECT_DOUBLE_EQ(MainPage::resizedInfoPanelHeight(c.h, c.dy, c.window), c.expected);
}

// The new height is h - dy, then held between 100 and the window less 200. So 110 + 20 gives 130,
// 400 - 10 gives 390, 150 - 80 = 70 is raised to 100, and 300 + 900 = 1200 is cut to 800. In a
// window of 250 the upper limit would be 50, below the floor, and 100 is the result.
INSTANTIATE_TEST_SUITE_P(Rules, ResizeTable,
                         ::testing::Values(ResizeCase { 110, 5, 800, 110 },    // small: downward ignored
                                           ResizeCase { 110, -20, 800, 130 },  // small: upward grows
                                           ResizeCase { 400, -10, 800, 400 },  // large: upward ignored
                                           ResizeCase { 400, 10, 800, 390 },
                                           ResizeCase { 150, 80, 800, 100 },   // never under 100
                                           ResizeCase { 300, -900, 1000, 800 }, // never over W - 200
                                           ResizeCase { 120, 5, 250, 100 }));   // too small a window: the floor wins

TEST_F(MainPageTest, HandleDragAndMaximisedShellLayOutTheContent)
{
    controller.setSelectedConnection(external(s("far"), s("http://127.0.0.1:1")));
    MainPage& p = makePage();
    p.show();
    // The checks below read real widget heights, which are settled only once the window is on the
    // screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    auto* layout = p.findChild<MainViewLayout*>();
    auto* handle = p.findChild<ResizeHandle*>();
    ASSERT_TRUE(layout && handle && p.infoPanel());

    // From y 5 to y -45 is a drag of 50 pixels upwards, and it must leave the panel 290 high. In
    // the move event the held left button stands in the buttons argument, as a move has no button
    // of its own.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(20, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(20, -45), handle->mapToGlobal(QPointF(20, -45)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(20, -45));
    EXPECT_DOUBLE_EQ(p.infoPanelHeight(), 290);
    EXPECT_EQ(p.infoPanel()->height(), 290);
    QWidget* area = p.findChild<QWidget*>(s("panelArea"));
    // The explorer area gets what the information panel and the gap leave, so the three together
    // fill the layout exactly.
    EXPECT_EQ(area->height(), layout->height() - (290 + MainPage::kInfoPanelGap));

    p.toggleShellMaximized();
    // With the shell maximised the information panel takes the whole layout height and the gap
    // goes as well. The explorer area is hidden, not destroyed, so its panels and their tabs are
    // there when the second toggle brings it back.
    EXPECT_EQ(p.infoPanel()->height(), layout->height());
    EXPECT_TRUE(area->isHidden());
    EXPECT_TRUE(p.panelWidget(0)); // kept, only hidden
    p.toggleShellMaximized();
    EXPECT_FALSE(area->isHidden());
}

// --- connection ------------------------------------------------------------------

TEST_F(MainPageTest, RealDaemonShowsConnectedStatusAndLoads)
{
    test::RcloneDaemonFixture daemon;
    QString error;
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    // The fixture's stubs are taken out again for this test. Without the real version probe the
    // status line would not get the version it is checked for below.
    MainPageHooks::loadProviders = savedHooks->loadProviders; // the real load through the API
    ConnectionController::Hooks::probeVersion = savedHooks->probeVersion;

    // Drops the last character of the fixture's address. The shortened form goes into the record
    // and is also what the status text must show.
    const QString address = daemon.address().chopped(1);
    auto record = external(s("daemon"), address);
    record->setUserName(daemon.user());
    record->setPassword(daemon.password());
    controller.setSelectedConnection(record);
    MainPage& p = makePage();
    EXPECT_TRUE(p.showsMainView());

    // The version is learned from the running daemon after the page is up, so the line is polled
    // until it holds one. Only then is its full text compared.
    ASSERT_TRUE(waitUntil([&] { return p.statusBar()->connectionText().contains(s(" rclone v")); }, 20000));
    const QString text = p.statusBar()->connectionText();
    EXPECT_TRUE(text.startsWith(s("Connected to rclone v1."))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(s(" (") + address + s(", linux)"))) << text.toStdString();
    EXPECT_TRUE(p.statusBar()->connectionShown());
    EXPECT_TRUE(p.statusBar()->versionText().startsWith(s("Cirrodesk ")));
    ASSERT_TRUE(waitUntil([] { return !logMessages().filter(s("providers loaded")).isEmpty(); }, 20000));
    QTest::qWait(20); // quiet period: a late no-connection dialog would open in this time
    EXPECT_TRUE(dialogsNamed(s("noConnectionDialog")).isEmpty());
}

TEST_F(MainPageTest, TheConnectionLineIsEmptyWhileTheEmbeddedDaemonIsGone)
{
    auto record = external(s("Embedded Rclone"), s("http://127.0.0.1:5582"));
    // Marks the record as the embedded rclone, for which the connection line also depends on the
    // daemon state and the ready flag set below.
    record->isInternal = true;
    controller.setSelectedConnection(record);
    // The port is the one in the record's address. The state is set before the ready flag here and
    // in the later steps, so whoever reacts to the flag finds the new state already there.
    EmbeddedDaemonState::proven(5582);
    Global::rcloneReady().set(true);
    MainPage& p = makePage();
    ASSERT_TRUE(waitUntil([&] { return p.statusBar()->connectionText().startsWith(s("Connected to rclone")); }));

    // Gone: the watch marks it lost and the interface shows rclone starting.
    EmbeddedDaemonState::lost();
    Global::rcloneReady().set(false);
    // No event loop turn lies between the flag and this check, so the page has to change the line
    // directly when the flag changes and may not queue it.
    EXPECT_EQ(p.statusBar()->connectionText(), QString());
    // Back: the line follows at once.
    EmbeddedDaemonState::proven(5582);
    Global::rcloneReady().set(true);
    EXPECT_TRUE(p.statusBar()->connectionText().startsWith(s("Connected to rclone")));
}

TEST_F(MainPageTest, WithoutConnectionShowsLogAndDialogThenFollowsANewSelection)
{
    // Switched on beforehand so that the missing badge below is due to the view without a
    // connection, not to the setting. The same setting must give the badge once the main view
    // appears.
    SettingsController::instance().updateDiscordNotifyEnabled(true);
    MainPageHooks::openConnectionManager = [this](QWidget*) { events.append(s("connection manager opened")); };
    // No connection has been selected, so the page starts on the log view instead of the explorer
    // panels.
    MainPage& p = makePage();
    EXPECT_FALSE(p.showsMainView());
    EXPECT_TRUE(p.findChild<QWidget*>(s("noConnectionLogView")));
    EXPECT_FALSE(p.statusBar()->connectionShown());
    EXPECT_TRUE(p.statusBar()->shownBadges().isEmpty()); // no Discord badge in this view

    ASSERT_TRUE(waitUntil([this] { return !dialogsNamed(s("noConnectionDialog")).isEmpty(); }));
    QDialog* dialog = dialogsNamed(s("noConnectionDialog")).constFirst();
    EXPECT_TRUE(events.contains(s("show_no_connection_dialog")));
    QStringList buttonTexts;
    const QList<CustomFilledButton*> buttons = dialog->findChildren<CustomFilledButton*>();
    for (CustomFilledButton* button : buttons)
        buttonTexts.append(button->label());
    // Fixes the order of the buttons as well as their texts. The clicks below go by index: 1 for
    // the log, 0 for the connection manager.
    EXPECT_EQ(buttonTexts, (QStringList { s("Rclone Connections"), s("Application Log"), s("Close") }));
    // The log opens over the dialog, which stays.
    buttons.at(1)->click();
    // Two dialogs have now been presented, the first one and the log. The first one's result is
    // still 0, so the click did not accept it.
    EXPECT_EQ(dialogs.size(), 2);
    EXPECT_TRUE(events.contains(s("click_application_log")));
    EXPECT_EQ(dialog->result(), 0);
    buttons.at(0)->click();
    EXPECT_TRUE(events.contains(s("click_connection_manager")));
    EXPECT_TRUE(events.contains(s("connection manager opened")));

    // The page built without a connection must follow this by itself. The checks come straight
    // after, with no wait, so the switch of views happens within the call.
    controller.setSelectedConnection(external(s("late"), s("http://127.0.0.1:1")));
    EXPECT_TRUE(p.showsMainView());
    EXPECT_TRUE(p.panelWidget(0));
    EXPECT_TRUE(p.statusBar()->connectionShown());
    EXPECT_EQ(p.statusBar()->shownBadges(), QList<ChatBot> { ChatBot::discord });
}

TEST_F(MainPageTest, OtherRcloneResetsTabsButAMovedEmbeddedOneDoesNot)
{
    auto embeddedA = std::make_shared<ConnectionInfo>(ConnectionInfo::embedded(5590, s("u"), s("p")));
    controller.setSelectedConnection(embeddedA);
    makePage();
    ASSERT_EQ(built.size(), 2);

    // The embedded rclone on another port is still the same rclone, so the tabs stay. The page
    // must remember the new address all the same, or later comparisons would use the old one.
    controller.setSelectedConnection(std::make_shared<ConnectionInfo>(ConnectionInfo::embedded(5591, s("u"), s("p"))));
    EXPECT_TRUE(built.at(0)->calls.isEmpty());
    EXPECT_EQ(page->rememberedConnection()->remoteAddress(), s("http://127.0.0.1:5591"));

    // Leaving the embedded rclone for an external one resets the tabs once, and going on to
    // another external one resets them again. That makes two resets per panel, with none from the
    // port change.
    controller.setSelectedConnection(external(s("a"), s("http://10.0.0.2:5572")));
    controller.setSelectedConnection(external(s("b"), s("http://10.0.0.3:5572")));
    EXPECT_EQ(built.at(0)->calls, (QStringList { s("reset"), s("reset") }));
    EXPECT_EQ(built.at(1)->calls, (QStringList { s("reset"), s("reset") }));
}

// --- alerts ----------------------------------------------------------------------

TEST_F(MainPageTest, EachAlertOpensOneColouredDialogAndIsCleared)
{
    controller.setSelectedConnection(external(s("far"), s("http://127.0.0.1:1")));
    makePage();
    // The second round sends the same text again. It gets its own dialog only if the first alert
    // was cleared, which the check inside the loop confirms.
    for (int round = 1; round <= 2; ++round) {
        // Character 27 starts a terminal colour code: [31m turns the text red and [0m ends it. The
        // dialog must use the codes up, so its plain text shows neither.
        globalAlertProvider().showAlert(QChar(27) + s("[31mflag dropped") + QChar(27) + s("[0m, restart"));
        ASSERT_TRUE(waitUntil([&] { return dialogsNamed(QString()).size() >= round; }));
        EXPECT_FALSE(globalAlertProvider().value().visible);
    }
    QTest::qWait(20); // quiet period: a cleared alert opens no further dialog
    const QList<QDialog*> shown = dialogsNamed(QString());
    ASSERT_EQ(shown.size(), 2);
    auto* view = shown.at(1)->findChild<QTextEdit*>(s("richTextView"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->toPlainText(), s("flag dropped, restart"));
}

// --- start-up ----------------------------------------------------------------------

TEST_F(MainPageTest, TheDroppedFlagsNoticeSpeaksTheWindowsLanguage)
{
    // A local object set as the process-wide instance. It has to be taken out again before the
    // test returns.
    EmbeddedRcloneManager manager;
    EmbeddedRcloneManager::setInstance(&manager);
    LocalizationScope::instance().setLocale(AppLocale(s("de")));
    // Recorded before the page exists, so the page must pick up a notice that is already waiting
    // when it starts.
    manager.recordDroppedGlobalFlags(s("--fast-list --no-such-flag"), {s("--no-such-flag")}, true);
    controller.setSelectedConnection(external(s("far"), s("http://127.0.0.1:1")));
    makePage();
    const bool shown = waitUntil([&] { return !dialogsNamed(QString()).isEmpty(); });
    const QList<QDialog*> alerts = dialogsNamed(QString());
    auto* view = alerts.isEmpty() ? nullptr : alerts.first()->findChild<QTextEdit*>(s("richTextView"));
    const QString text = view ? view->toPlainText() : QString();
    // Read while German is still the current language, so it can be compared after the language is
    // set back.
    const QString german = LocalizationScope::instance().current()->rcloneStartedWithoutSomeGlobalFlags();
    LocalizationScope::instance().setLocale(AppLocale(s("en")));
    EmbeddedRcloneManager::setInstance(nullptr);
    // The checks stand after the clean-up on purpose. A failing ASSERT leaves the test at once,
    // and earlier on it would leave German selected and the instance pointing at a destroyed
    // manager.
    ASSERT_TRUE(shown);
    EXPECT_TRUE(german.startsWith(s("Rclone konnte nicht"))) << german.toStdString();
    EXPECT_TRUE(text.contains(german)) << text.toStdString();
    EXPECT_TRUE(text.contains(s("--no-such-flag"))) << text.toStdString();
}

// The language chosen in the settings reaches everything already open: the
// title bar, the menu bar, the information panel with the transfer list, the
// status bar's connection line and the tray menu.
TEST_F(MainPageTest, ALanguageSwitchReachesTheOpenPageAndTheTrayAtOnce)
{
    // These three hooks are not among those the fixture saves, so the test keeps them itself.
    const auto switchLocale = SettingsController::switchLocale.function();
    const auto buildMenuBar = MainPageHooks::buildMenuBar.function();
    const auto buildInfoPanel = MainPageHooks::buildInfoPanel.function();
    // The guard runs on each way out, a failed ASSERT included, so the Spanish texts and the tray
    // cannot reach the next test.
    const auto restore = qScopeGuard([&] {
        SettingsController::switchLocale = switchLocale;
        MainPageHooks::buildMenuBar = buildMenuBar;
        MainPageHooks::buildInfoPanel = buildInfoPanel;
        TrayController::resetForTests();
        TrayController::configuredMounts = []() -> QCoro::Task<QList<TrayMount>> { co_return QList<TrayMount>(); };
        LocalizationScope::instance().applyUiLanguage(0);
    });
    // Passes a language change in the settings on to the shared texts, which is the path this test
    // follows from the setting to the open widgets.
    SettingsController::switchLocale
        = [](const QLocale& locale) { LocalizationScope::instance().switchInterfaceLocale(locale); };
    // The real menu bar and, below, the real information panel are put in the page, so that their
    // texts are among those collected and compared.
    MainPageHooks::buildMenuBar = [](MainPage& page, QWidget* parent) -> QWidget* {
        return MainMenuBar::forMainPage(page, parent);
    };
    MainPageHooks::buildInfoPanel = [](MainPage&, QWidget* parent) -> QWidget* {
        return new InfoView(InfoView::Callbacks {}, parent);
    };
    TrayController::configuredMounts = []() -> QCoro::Task<QList<TrayMount>> {
        // One mount gives the tray menu an entry built from data. It reads "gdrive: (/mnt/g)" and
        // has nothing to translate.
        co_return QList<TrayMount> { { 7, s("gdrive"), s(""), s("/mnt/g"), s("mounted") } };
    };
    auto record = external(s("Embedded Rclone"), s("http://127.0.0.1:5582"));
    record->isInternal = true;
    controller.setSelectedConnection(record);
    EmbeddedDaemonState::proven(5582);
    Global::rcloneReady().set(true);
    MainPage& p = makePage();
    p.show();
    TrayController& tray = TrayController::instance();
    tray.setupTray();
    ASSERT_TRUE(waitUntil([&] { return tray.menu() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return p.statusBar()->connectionText().startsWith(s("Connected to rclone")); }));
    const QStringList english = test::shownTexts(&p) + test::shownTexts(tray.menu());
    // Known texts must be found first. If the tray or part of the page had not been collected, the
    // comparison below could pass without having looked at them.
    ASSERT_TRUE(english.contains(s("Show Window"))) << english.join(u'|').toStdString();
    ASSERT_TRUE(english.contains(s("Clear All Completed Jobs"))) << english.join(u'|').toStdString();

    SettingsController::instance().updateUILanguage(UILanguage::spanish);
    QApplication::processEvents();

    const QStringList spanish = test::shownTexts(&p) + test::shownTexts(tray.menu());
    // Compares the texts from before and after the switch. The product name, the version text and
    // the mount entry are the same in both languages, so they are listed as exceptions.
    const QStringList left = test::textsLeftUntranslated(english, spanish, s("es"),
                                                        { s("Cirrodesk"), p.statusBar()->versionText(), s("gdrive: (/mnt/g)") });
    EXPECT_TRUE(left.isEmpty()) << "still in English: " << left.join(s(" | ")).toStdString();
    EXPECT_TRUE(p.statusBar()->connectionText().startsWith(textsOf().connectedTo() + s(" rclone")))
        << p.statusBar()->connectionText().toStdString();
    EXPECT_EQ(tray.menu()->actions().first()->text(), textsOf().showWindow());
    // Makes sure the Spanish text really differs. If the lookup gave English, the check above
    // would pass on an untranslated menu.
    EXPECT_NE(textsOf().showWindow(), s("Show Window"));
}

TEST_F(MainPageTest, UiReadyWaitsForRestoredPanelsOrTheWatchLimit)
{
    // With 100000 ticks of 2 ms the limit lies at 200 s, so in this first part only the restored
    // panels can end the wait.
    MainPageTiming::uiReadyTick = 2ms;
    MainPageTiming::uiReadyMaxTicks = 100000;
    panelsRestore = false;
    controller.setSelectedConnection(external(s("far"), s("http://127.0.0.1:1")));
    makePage();
    QTest::qWait(60); // quiet period: thirty ticks, and not ready while panels restore
    EXPECT_FALSE(Global::uiReady().value());
    // Lets both panels finish. The page asks them again at its next tick, so nothing has to be
    // signalled.
    for (const auto& panel : built)
        panel->restored = true;
    EXPECT_TRUE(waitUntil([] { return Global::uiReady().value(); }, 2000));

    // A second page with panels that never restore: the limit ends the wait.
    page.reset();
    // Clears what the first page left behind, since a ready flag still up would satisfy the wait
    // below at once. The new panels are again built as not restored.
    Global::resetForTests();
    // Ten ticks of 2 ms end the wait after about 20 ms, well inside the 2 s allowed below.
    MainPageTiming::uiReadyMaxTicks = 10;
    makePage();
    EXPECT_TRUE(waitUntil([] { return Global::uiReady().value(); }, 2000));
}

TEST_F(MainPageTest, TimedStepsRunInOrderInTheMainWindowOnly)
{
    MainPageTiming::startupDelayScale = 0.002; // 1 s -> 2 ms, 300 s -> 600 ms
    // The tray comes up whether or not the user was told about it before.
    Preferences::instance().setString(MainPage::kLastUpdateCheckKey, s("garbage"));
    // The hooks below add a name each when the page calls them, so this list shows both which
    // steps ran and in which order.
    QStringList order;
    MainPageHooks::registerAppQuitHandler = [&](MainPage&) { order.append(s("quit")); };
    MainPageHooks::startMountRefreshRunner = [&] { order.append(s("refresh")); };
    MainPageHooks::setupTray = [&] { order.append(s("tray")); };
    MainPageHooks::registerTrayListener = [&](MainPage&) { order.append(s("tray listener")); };
    MainPageHooks::savedMounts = [&]() -> QCoro::Task<QList<AutoMountEntry>> {
        // Asking for the saved mounts stands for the auto-mount step. The empty answer gives it
        // nothing to mount.
        order.append(s("auto mount"));
        co_return QList<AutoMountEntry> {};
    };
    // Records the trigger the page passes, which is where the entry "startup" in the expected
    // order comes from.
    MainPageHooks::runMobileLaunchAutoShow = [&](MainPage&, const QString& trigger) { order.append(trigger); };
    MainPageHooks::discoveredNasCount = [&] {
        order.append(s("nas"));
        return 0;
    };
    MainPageHooks::checkForUpdates = [&]() -> QCoro::Task<void> {
        order.append(s("update"));
        co_return;
    };
    controller.setSelectedConnection(external(s("far"), s("http://127.0.0.1:1")));
    makePage();
    // The update check is the last step expected, so once it is there the others have had their
    // turn and the whole list can be compared.
    ASSERT_TRUE(waitUntil([&] { return order.contains(s("update")); }, 5000));
    EXPECT_EQ(order, (QStringList { s("quit"), s("refresh"), s("tray"), s("tray listener"), s("auto mount"),
                                   s("startup"), s("nas"), s("update") }));
    // An unreadable date is logged and then treated as due: the update step did run above.
    EXPECT_TRUE(logMessages().contains(s("Failed to parse last update check date: not an ISO-8601 date-time: garbage")));

    // A secondary window runs none of them. Without delays every step would
    // have run by the first turn of the event loop after the first frame.
    page.reset();
    order.clear();
    Global::setWindowId(1);
    MainPageTiming::startupDelayScale = 0;
    bool firstFrameDone = false;
    // The page calls this hook at its first frame, so the test borrows it as the signal that this
    // point was reached.
    MainPageHooks::promptForConfigPasswordIfNeeded = [&] { firstFrameDone = true; };
    makePage();
    ASSERT_TRUE(waitUntil([&] { return firstFrameDone; }, 5000));
    bool turned = false;
    // Queued after the first frame, this fires in a later turn of the event loop. Steps with no
    // delay would have run by then, so an empty list is a result and not just an early look.
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }, 5000));
    EXPECT_TRUE(order.isEmpty()) << order.join(s(", ")).toStdString();
}

struct UpdateCase {
    const char* name;
    std::optional<qint64> ageSeconds; // none: never checked
    bool checks;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in messages
// instead of its raw bytes.
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class MonthlyUpdateTable : public MainPageTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(MonthlyUpdateTable, ChecksOnlyAfterThirtyDays)
{
    const UpdateCase& c = GetParam();
    const QDateTime now = QDateTime::currentDateTime();
    QString stored;
    if (c.ageSeconds) {
        // Milliseconds are kept so that the date reads back to the very same text, which the check
        // for an untouched date relies on.
        stored = now.addSecs(-*c.ageSeconds).toString(Qt::ISODateWithMs);
        Preferences::instance().setString(MainPage::kLastUpdateCheckKey, stored);
    }
    int checks = 0;
    MainPageHooks::checkForUpdates = [&]() -> QCoro::Task<void> {
        ++checks;
        co_return;
    };
    controller.setSelectedConnection(external(s("far"), s("http://127.0.0.1:1")));
    MainPage& p = makePage();
    // Runs the check directly and waits for it to finish. The page's own timed check is put far
    // off by the fixture's delay scale, so it cannot add to the count.
    QCoro::waitFor(p.checkForMonthlyUpdate());
    EXPECT_EQ(checks, c.checks ? 1 : 0);
    // A value exists in each row: either the test stored one, or a first check has just written
    // it. After a check it must lie within 5 seconds of now, otherwise it must be the stored text
    // unchanged.
    const QDateTime after = QDateTime::fromString(*Preferences::instance().getString(MainPage::kLastUpdateCheckKey),
                                                  Qt::ISODateWithMs);
    if (c.checks)
        EXPECT_LE(std::llabs(after.secsTo(now)), 5);
    else
        EXPECT_EQ(after.toString(Qt::ISODateWithMs), stored);
}

// Thirty days are 2592000 seconds, and that age is already due. 29 days and 23 hours are 2588400
// and not yet due. The names become part of the test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(Ages, MonthlyUpdateTable,
                         ::testing::Values(UpdateCase { "Never", std::nullopt, true },
                                           UpdateCase { "TwentyNineDaysTwentyThreeHours", 29 * 86400 + 23 * 3600, false },
                                           UpdateCase { "ThirtyDays", 30 * 86400, true },
                                           UpdateCase { "Yesterday", 86400, false }),
                         [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

TEST_F(MainPageTest, AutoMountSkipsMountedPointsAndOpensFoldersOnlyForTheEmbeddedDaemon)
{
    MainPageTiming::autoMountSpacing = 1ms;
    const QString mountedPoint = environment.makeDir(s("already"));
    const QString freePoint = environment.makeDir(s("free"));
    // Of the four rows only 2 and 4 are to be mounted. Row 1 is mounted already, and row 3 is not
    // an auto-mount although its folder is free.
    QList<AutoMountEntry> rows;
    rows.append(AutoMountEntry { 1, mountedPoint, true, true });
    rows.append(AutoMountEntry { 2, std::nullopt, true, false });  // no mount point: no mounted-path test
    rows.append(AutoMountEntry { 3, freePoint, false, true });      // not an auto-mount
    rows.append(AutoMountEntry { 4, freePoint, true, true });
    MainPageHooks::savedMounts = [&]() -> QCoro::Task<QList<AutoMountEntry>> { co_return QList<AutoMountEntry>(rows); };
    MainPageHooks::mountedPaths = [&](bool) -> QCoro::Task<std::optional<QSet<QString>>> {
        // The mounted path is written as ".../already/../already", which leads to the same folder
        // as row 1. The page must therefore compare cleaned paths, as the plain strings differ.
        co_return QSet<QString> { mountedPoint + s("/") + s("../already") };
    };
    QList<qint64> mountedIds;
    QList<qint64> recorded;
    QStringList opened;
    MainPageHooks::mountRemote = [&](AutoMountEntry mount, QPointer<QWidget>) -> QCoro::Task<MountResult> {
        mountedIds.append(*mount.id);
        co_return MountResult { MountOutcome::mounted, std::nullopt };
    };
    MainPageHooks::recordMountOutcome = [&](qint64 id, MountOutcome, std::optional<QString>) -> QCoro::Task<void> {
        recorded.append(id);
        co_return;
    };
    MainPageHooks::openMountedFolder = [&](const QString& path) { opened.append(path); };

    // The same rows run against an external and an embedded connection. The mounts must be the
    // same for both, and only the opening of folders may differ.
    for (bool embedded : { false, true }) {
        SCOPED_TRACE(embedded);
        mountedIds.clear();
        recorded.clear();
        opened.clear();
        controller.setSelectedConnection(embedded ? std::make_shared<ConnectionInfo>(ConnectionInfo::embedded(5590, s("u"), s("p")))
                                                  : external(s("far"), s("http://10.0.0.9:5572")));
        MainPage& p = makePage();
        QCoro::waitFor(p.autoMount());
        // Outcomes may still be on their way when autoMount() returns, so the test waits for both
        // before it compares the lists.
        ASSERT_TRUE(waitUntil([&] { return recorded.size() == 2; }));
        EXPECT_EQ(mountedIds, (QList<qint64> { 2, 4 }));
        EXPECT_EQ(recorded, (QList<qint64> { 2, 4 }));
        // Row 4 is the only one opened, and only with the embedded daemon, whose mounts are on
        // this machine. Row 2 is mounted too but has no path to open.
        EXPECT_EQ(opened, embedded ? QStringList { freePoint } : QStringList {});
        EXPECT_TRUE(logMessages().contains(s("auto mount: skipped -- already mounted: ") + mountedPoint));
    }
}

} // namespace
