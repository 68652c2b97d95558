// The settings dialog: its tabs, the question on leaving the Embedded Rclone
// tab with unapplied daemon settings, its pages' settings and the shortcut.
#include "ui/settings/settings_dialog.h"

#include "base/detached_task.h"
#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "lifecycle/app_lock.h"
#include "lifecycle/app_lock_password.h"
#include "l10n/localization_scope.h"
#include "l10n/ui_language.h"
#include "settings/rclone_settings_snapshot.h"
#include "settings/settings_controller.h"
#include "ui/components/custom_tab_item.h"
#include "ui/components/form_rows.h"
#include "ui/settings/settings_common.h"
#include "ui/settings/settings_embedded_rclone_page.h"
#include "ui/settings/settings_general_page.h"
#include "ui/settings/settings_interface_page.h"
#include "ui/settings/settings_network_misc_pages.h"
#include "ui/shell/main_page_hooks.h"

#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/temp_environment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Each test gets newly reset stores and a controller loaded from them, a visible 1000 by 800 page
// to open dialogs over, and a recorder through which it finds the dialogs shown. Most of this
// state is static or a singleton, so SetUp and TearDown both reset it to keep tests from seeing
// each other's values.
class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stores are reset before the controller is requested below, because it is handed both
        // instances and has to get the new ones.
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        AppLock::resetForTests();
        // An empty hook, so choosing a language in a test goes no further than the stored setting
        // as far as this callback is concerned.
        SettingsController::switchLocale = [](const QLocale&) {};
        settings = &SettingsController::instance(Preferences::instance(), SecureSharedPreferences::instance());
        // Loading is asynchronous. It is awaited here so that no test reads or changes the state
        // while the load is still running.
        awaitTask(settings->loadSettings());
        // Keeps the event names in the order logged and drops their parameters; tests compare this
        // list.
        MainPageHooks::logUsageEvent = [this](const QString& event, const QVariantMap&) { events.append(event); };
        page = std::make_unique<QWidget>();
        page->resize(1000, 800);
        page->show();
        // The lambda reads the member when it is called, so it has to be replaced before the page
        // is destroyed. TearDown does that.
        DialogPresenter::mainPage = [this] { return page.get(); };
        // Unlocked and ready is the starting point the shortcut test relies on: it turns one flag
        // at a time the wrong way and then puts it back.
        Global::appLocked().set(false);
        Global::uiReady().set(true);
    }

    // The order matters: open dialogs are closed and the main page hook is emptied before the page
    // they use goes away, and the controller is reset before the stores it was given. The static
    // snapshot is cleared too, or the next test would start with settings to compare against.
    void TearDown() override
    {
        recorder.release();
        DialogRecorder::closeAll();
        DialogPresenter::mainPage = [] { return static_cast<QWidget*>(nullptr); };
        page.reset();
        RcloneSettingsSnapshot::clear();
        SettingsController::resetForTests();
        AppLock::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
    }

    // Starts the show task without waiting for its end, then takes the newest settings dialog from
    // the recorder. This works because the dialog is shown before the task first suspends. A
    // missing dialog is reported with EXPECT, since gtest's ASSERT macros need a function
    // returning void, so a caller that uses the pointer should check it.
    SettingsDialog* openDialog()
    {
        runDetached(SettingsDialog::show(page.get()), QStringLiteral("test"));
        SettingsDialog* dialog = recorder.last<SettingsDialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    // Clicks as a user would and then runs the event queue twice, so work queued by the first pass
    // is handled as well. The ASSERT for a null button leaves only this helper; the calling test
    // carries on.
    static void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        button->click();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Declared first and so destroyed last, after the recorder and the page.
    TempEnvironment env;
    DialogRecorder recorder;
    // Not owned. It is the address of the controller singleton, taken in SetUp after the reset.
    SettingsController* settings = nullptr;
    std::unique_ptr<QWidget> page;
    QStringList events;
};

TEST_F(SettingsDialogTest, OpensOnGeneralWithFourTabsAndTheWebSectionWhenBuilt)
{
    QWidget* web = nullptr;
    SettingsDialogHooks::buildWebServerSection = [&web](QWidget* parent) {
        web = new QLabel(QStringLiteral("web"), parent);
        return web;
    };
    SettingsDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->size(), QSize(800, 700));
    EXPECT_EQ(dialog->currentTab(), SettingsDialog::kGeneralTab);
    QStringList titles;
    for (QAbstractButton* header : dialog->tabHeaders())
        titles.append(DialogRecorder::buttonText(header));
    EXPECT_EQ(titles, (QStringList { "General", "Interfaces & Notifications", "Embedded Rclone", "Network & Misc" }));

    // Network, the web server section, Diagnostics, Misc, in this order.
    auto* networkTab = qobject_cast<SettingsPageList*>(dialog->tabView(SettingsDialog::kNetworkMiscTab));
    ASSERT_NE(networkTab, nullptr);
    const QList<QWidget*> pages = networkTab->pages();
    ASSERT_EQ(pages.size(), 4);
    EXPECT_NE(qobject_cast<Network*>(pages[0]), nullptr);
    EXPECT_EQ(pages[1], web);
    EXPECT_NE(qobject_cast<Etc*>(pages[2]), nullptr);
    EXPECT_NE(qobject_cast<MiscSection*>(pages[3]), nullptr);

    click(dialog->tabHeaders().at(SettingsDialog::kNetworkMiscTab));
    EXPECT_EQ(dialog->currentTab(), SettingsDialog::kNetworkMiscTab);
    QPointer<SettingsDialog> closed(dialog);
    click(dialog->closeButton());
    // Deletion through deleteLater is not carried out by a bare processEvents call outside an
    // event loop, so these events are sent explicitly. The QPointer then turns null only if
    // closing really destroyed the dialog rather than hiding it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    // A new dialog starts on General again.
    EXPECT_EQ(openDialog()->currentTab(), SettingsDialog::kGeneralTab);
}

// One way of leaving a tab. The flag is written to the snapshot's changed marker, from and to are
// tab indexes (0 General, 1 Interfaces, 2 Embedded Rclone, 3 Network), and asks says whether a
// question must appear.
struct LeaveCase {
    const char* what;
    bool flag;
    int from;
    int to;
    bool asks;
};

// In every interface language the tab headers show whole, side by side,
// without a scroll bar over them (German has the longest titles).
TEST_F(SettingsDialogTest, EveryLanguagesTabHeadersShowWholeWithoutAScrollBar)
{
    // The guard also runs when an ASSERT returns early, so a failure in one language does not
    // leave that language set for later tests.
    const auto backToEnglish = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(0); });
    // Walks the enum by its integer values, so a language placed after indonesian is not covered
    // until the upper bound is moved.
    for (int language = int(UILanguage::english); language <= int(UILanguage::indonesian); ++language) {
        SCOPED_TRACE(language);
        LocalizationScope::instance().applyUiLanguage(language);
        SettingsDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        // Sizes are dependable only once the window is on screen and its layouts have run, so the
        // measuring below waits for that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        const QList<QAbstractButton*> headers = dialog->tabHeaders();
        ASSERT_EQ(headers.size(), 4);
        QWidget* strip = headers.first()->parentWidget();
        // A widget inside a QScrollArea is a child of the viewport, which is a child of the area
        // itself, hence two steps up from the strip.
        auto* scroll = qobject_cast<QScrollArea*>(strip->parentWidget()->parentWidget());
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_LE(strip->width(), scroll->viewport()->width());
        // A language with long titles may make the dialog wider than 800, but never taller than
        // 700.
        EXPECT_EQ(dialog->height(), 700);
        EXPECT_GE(dialog->width(), 800);
        for (QAbstractButton* header : headers) {
            auto* tab = qobject_cast<UnderlineTabItem*>(header);
            ASSERT_NE(tab, nullptr);
            EXPECT_TRUE(tab->showsLabel()) << DialogRecorder::buttonText(header).toStdString();
            // QRect::right() is the last pixel inside, left + width - 1. In a viewport 800 wide, a
            // header at x 600 with width 200 ends at 799, which just fits.
            EXPECT_LE(header->geometry().right(), scroll->viewport()->width() - 1);
        }
        dialog->close();
        QCoreApplication::processEvents();
    }
}

TEST_F(SettingsDialogTest, OnlyAUserSwitchAwayFromTheEmbeddedTabWithChangesAsks)
{
    // The last case has the changed flag set but goes from tab 1 to tab 3, which shows that the
    // flag alone is not enough: the tab being left must be the embedded one.
    const LeaveCase cases[] = {
        { "changes, to General", true, 2, 0, true },
        { "changes, to Interfaces", true, 2, 1, true },
        { "changes, to Network", true, 2, 3, true },
        { "no changes", false, 2, 0, false },
        { "from another tab", true, 1, 3, false },
    };
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsDialog* dialog = openDialog();
        // The starting tab is set from code and before the count is taken, so the click further
        // down is the only switch being judged.
        dialog->setCurrentTab(c.from, false);
        RcloneSettingsSnapshot::take(settings->state());
        // The flag is forced by hand while the settings still equal the snapshot, so the question
        // depends on this flag and not on a fresh comparison.
        RcloneSettingsSnapshot::rcloneSettingsChanged = c.flag;
        // Counted just before the click so that dialogs recorded earlier, the settings dialog
        // among them, do not pass for the question.
        const qsizetype before = recorder.shown.size();
        click(dialog->tabHeaders().at(c.to));
        // The switch itself goes ahead; the question opens over the new tab.
        EXPECT_EQ(dialog->currentTab(), c.to);
        EXPECT_EQ(recorder.shown.size() > before, c.asks);
        if (c.asks) {
            EXPECT_TRUE(recorder.shownTexts.last().contains(QStringLiteral("Unsaved Changes to Rclone Settings")));
            EXPECT_TRUE(recorder.shownTexts.last().contains(QStringLiteral("Restart Rclone Now")));
        }
        // Closes the question and the settings dialog and drops the snapshot, so the next case
        // starts from nothing.
        DialogRecorder::closeAll();
        RcloneSettingsSnapshot::clear();
    }
}

TEST_F(SettingsDialogTest, GoBackReturnsToTheEmbeddedTabAndTheNextLeaveAsksAgain)
{
    SettingsDialog* dialog = openDialog();
    dialog->setCurrentTab(SettingsDialog::kEmbeddedRcloneTab, false);
    RcloneSettingsSnapshot::take(settings->state());
    settings->updateRcloneCacheDir(env.makeDir(QStringLiteral("cache")));
    // Unlike in the table of cases above, the flag here comes from a real difference: the cache
    // folder changed after the snapshot was taken.
    RcloneSettingsSnapshot::rcloneSettingsChanged = checkSettingsChanged(settings->state());

    click(dialog->tabHeaders().at(SettingsDialog::kGeneralTab));
    click(recorder.buttonOfLast(QStringLiteral("Go back")));
    EXPECT_EQ(dialog->currentTab(), SettingsDialog::kEmbeddedRcloneTab);
    // Going back settles nothing: the change is still pending and the snapshot is still there to
    // compare with, which is why the next leave has to ask again.
    EXPECT_TRUE(RcloneSettingsSnapshot::rcloneSettingsChanged);
    EXPECT_TRUE(RcloneSettingsSnapshot::current().isTaken());

    const qsizetype before = recorder.shown.size();
    click(dialog->tabHeaders().at(SettingsDialog::kNetworkMiscTab));
    EXPECT_EQ(recorder.shown.size(), before + 1);
}

TEST_F(SettingsDialogTest, DiscardPutsEveryDaemonSettingBack)
{
    // These values are set before the snapshot, so discarding has to bring back what the snapshot
    // holds; clearing the fields would not pass.
    QCoro::waitFor(settings->updateCompatDnsMode(true));
    settings->updateRcloneConfigPassword(QStringLiteral("first-secret"));
    const SettingsState first = settings->state();
    SettingsDialog* dialog = openDialog();
    dialog->setCurrentTab(SettingsDialog::kEmbeddedRcloneTab, false);
    RcloneSettingsSnapshot::take(first);

    // Moves each daemon setting away from the snapshot. The DNS mode update is a task, so it is
    // waited for; otherwise the comparison below could run before it finished.
    settings->updateLocalRcloneLocation(QStringLiteral("/opt/rclone"));
    settings->updateLocalRcloneConfigLocation(QStringLiteral("/x/rclone.conf"));
    settings->updateDefaultDownloadFolder(QStringLiteral("/down"));
    settings->updateDefaultUploadFolder(QStringLiteral("/up"));
    settings->updateRcloneGlobalFlags(QStringLiteral("--fast-list"));
    settings->updateRcloneCacheDir(QStringLiteral("/cache"));
    settings->updateRcloneConfigPassword(QStringLiteral("second-secret"));
    settings->updateRcloneLogEnabled(true);
    settings->updateRcloneLogFolder(QStringLiteral("/logs"));
    settings->updateRcloneLogFileName(QStringLiteral("r.log"));
    settings->updateRcloneLogLevel(RcloneLogLevel::debug);
    QCoro::waitFor(settings->updateCompatDnsMode(false));
    RcloneSettingsSnapshot::rcloneSettingsChanged = checkSettingsChanged(settings->state());
    // Without a detected change no question would open, and the rest of the test would prove
    // nothing.
    ASSERT_TRUE(RcloneSettingsSnapshot::rcloneSettingsChanged);

    click(dialog->tabHeaders().at(SettingsDialog::kGeneralTab));
    click(recorder.buttonOfLast(QStringLiteral("Discard Changes")));

    // Comparing the whole state catches a setting that was not put back as well as an unrelated
    // one that was altered on the way.
    EXPECT_EQ(settings->state(), first);
    EXPECT_FALSE(RcloneSettingsSnapshot::rcloneSettingsChanged);
    // The settings put back are what the open page compares with from now on.
    EXPECT_EQ(RcloneSettingsSnapshot::current().rcloneGlobalFlags, first.rcloneGlobalFlags());
    // The password is also read from the secure store, because a state that looks right in memory
    // would not show that the stored copy was put back.
    EXPECT_EQ(SecureSharedPreferences::instance().getString(QStringLiteral("tovir.rcloneConfigPassword")),
              QStringLiteral("first-secret"));
    // Discarding leaves the user on the tab they chose, while "Go back" returns to the embedded
    // one.
    EXPECT_EQ(dialog->currentTab(), SettingsDialog::kGeneralTab);
}

TEST_F(SettingsDialogTest, AfterDiscardingTheOpenPageWarnsAndAsksAgainAtTheNextChange)
{
    SettingsDialog* dialog = openDialog();
    // The page is found before its tab has been selected, so it exists from the moment the dialog
    // opens.
    auto* rclonePage = dialog->tabView(SettingsDialog::kEmbeddedRcloneTab)->findChild<EmbeddedRclone*>();
    ASSERT_NE(rclonePage, nullptr);
    const QString firstCache = settings->state().rcloneCacheDir();
    dialog->setCurrentTab(SettingsDialog::kEmbeddedRcloneTab, false);
    settings->updateRcloneCacheDir(env.makeDir(QStringLiteral("cache-a")));
    // Nothing sets the flag by hand in this test: the page itself has to notice the changed
    // setting.
    ASSERT_TRUE(rclonePage->restartRequired());
    click(dialog->tabHeaders().at(SettingsDialog::kGeneralTab));
    click(recorder.buttonOfLast(QStringLiteral("Discard Changes")));
    EXPECT_EQ(settings->state().rcloneCacheDir(), firstCache);
    EXPECT_FALSE(rclonePage->restartRequired());
    // General is the current tab now, so isVisible() would be false whatever the warning's own
    // state. isVisibleTo() asks whether it would show if the page did.
    EXPECT_FALSE(rclonePage->restartWarning()->isVisibleTo(rclonePage));

    // Back on the tab, a new change warns and leaving asks again.
    dialog->setCurrentTab(SettingsDialog::kEmbeddedRcloneTab, false);
    settings->updateRcloneCacheDir(env.makeDir(QStringLiteral("cache-b")));
    EXPECT_TRUE(rclonePage->restartRequired());
    EXPECT_TRUE(rclonePage->restartWarning()->isVisibleTo(rclonePage));
    const qsizetype before = recorder.shown.size();
    click(dialog->tabHeaders().at(SettingsDialog::kNetworkMiscTab));
    ASSERT_EQ(recorder.shown.size(), before + 1);
    EXPECT_TRUE(recorder.shownTexts.last().contains(QStringLiteral("Unsaved Changes to Rclone Settings")));
}

TEST_F(SettingsDialogTest, CancellingRestoreDefaultsChangesNothing)
{
    // Quit on close starts off, so turning it on gives the reset something to lose.
    settings->updateQuitOnClose(true);
    SettingsDialog* dialog = openDialog();
    auto* tab = qobject_cast<SettingsGeneralTab*>(dialog->tabView(SettingsDialog::kGeneralTab));
    ASSERT_NE(tab, nullptr);
    click(tab->restoreDefaultsButton());
    EXPECT_TRUE(recorder.shownTexts.last().contains(QStringLiteral("This action will reset all General settings")));
    click(recorder.buttonOfLast(QStringLiteral("Cancel")));
    EXPECT_TRUE(settings->state().quitOnClose());
    EXPECT_FALSE(events.contains(QStringLiteral("click_restore_all_settings")));
}

TEST_F(SettingsDialogTest, GeneralPageStoresItsSettingsAndTheAppLockPasswordOnlyHashed)
{
    // A short debounce keeps the test quick and gives the 80 ms quiet period below its meaning: it
    // is four times the 20 ms after which a pending edit would be stored.
    FormRowTiming::debounce = std::chrono::milliseconds(20);
    const int iterations = AppLockPassword::iterations;
    // Fewer hash rounds make storing and matching fast. The previous number is kept and put back
    // at the end because the field is static.
    AppLockPassword::iterations = 1000;
    SecureSharedPreferences& store = SecureSharedPreferences::instance();
    // Password and switch are stored before the page is built, so the page finds the lock already
    // on.
    ASSERT_TRUE(AppLockPassword::store(store, QStringLiteral("old-lock")));
    ASSERT_TRUE(store.setBool(AppLockPassword::kEnabledKey, true));

    General generalPage;
    generalPage.quitOnCloseRow()->checkBox()->click();
    generalPage.synologyRow()->checkBox()->click();
    EXPECT_TRUE(settings->state().quitOnClose());
    EXPECT_FALSE(settings->state().autoDetectSynologyNAS());
    // The state changes at once but the preference is written later, so the store is polled. The
    // value is compared as an optional, so a key not yet written simply keeps the wait going.
    ASSERT_TRUE(QTest::qWaitFor([] {
        return Preferences::instance().getBool(QStringLiteral("tovir.quitOnClose")) == std::optional<bool>(true);
    }, 5000));

    // The lock is on: the password row shows, empty although one is stored.
    EXPECT_TRUE(generalPage.appLockRow()->checkBox()->isChecked());
    EXPECT_FALSE(generalPage.appLockPasswordHolder()->isHidden());
    QLineEdit* field = generalPage.appLockPasswordRow()->field();
    EXPECT_TRUE(field->text().isEmpty());

    // A cursor move in the untouched field reports "" and removes nothing.
    field->setFocus();
    field->end(false);
    QTest::qWait(80); // quiet period: a removal would land in this time
    EXPECT_TRUE(AppLockPassword::matches(AppLockPassword::storedValue(store), QStringLiteral("old-lock")));

    // A typed password is stored as its salted hash, never as typed.
    QTest::keyClicks(field, QStringLiteral("new-lock"));
    // The wait is in two parts: first no store operation may be pending, then the stored value
    // must match. The hash is salted, so it is checked with matches() and not against a fixed
    // string.
    ASSERT_TRUE(QTest::qWaitFor([] { return !General::passwordStorePending(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return AppLockPassword::matches(AppLockPassword::storedValue(store), QStringLiteral("new-lock"));
    }, 5000));
    EXPECT_TRUE(AppLockPassword::isHashed(AppLockPassword::storedValue(store)));
    EXPECT_FALSE(AppLockPassword::storedValue(store).contains(QStringLiteral("new-lock")));

    // Toggling another box keeps the typed text in the field.
    generalPage.startMinimizedRow()->checkBox()->click();
    EXPECT_EQ(field->text(), QStringLiteral("new-lock"));

    // Only a field the user cleared removes the stored password.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return AppLockPassword::storedValue(store).isEmpty(); }, 5000));

    // Turning the lock off hides the row and stores the switch.
    generalPage.appLockRow()->checkBox()->click();
    EXPECT_TRUE(generalPage.appLockPasswordHolder()->isHidden());
    EXPECT_EQ(store.getBool(AppLockPassword::kEnabledKey), false);
    EXPECT_FALSE(AppLock::instance().enabled());
    AppLockPassword::iterations = iterations;
    FormRowTiming::debounce = std::chrono::milliseconds(500);
}

TEST_F(SettingsDialogTest, TheLanguageChoiceSwitchesAndIsStored)
{
    General generalPage;
    QComboBox* combo = generalPage.languageField()->comboBox();
    ASSERT_EQ(combo->count(), 9);
    EXPECT_EQ(combo->currentText(), QStringLiteral("English"));
    const int japanese = combo->findText(QStringLiteral("日本語"));
    ASSERT_EQ(japanese, 6);
    combo->setCurrentIndex(japanese);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test emits it itself to reach the page's handler.
    emit combo->activated(japanese);
    EXPECT_EQ(settings->state().uiLanguage(), UILanguage::japanese);
    // A second page has to take its language from the settings, which shows that the choice is
    // kept outside the first combo box.
    General reopened;
    EXPECT_EQ(reopened.languageField()->comboBox()->currentText(), QStringLiteral("日本語"));
}

TEST_F(SettingsDialogTest, InterfaceRowsSwitchTheirSettingsBackOnAndTheColourFallsBackToBlue)
{
    // Notices the user switched off elsewhere show here, unticked, and can
    // be switched on again.
    settings->updateShowCryptTargetWarning(false);
    settings->updateConfirmDragAndDrop(false);
    settings->updateThemeColor(QColor(0x12, 0x34, 0x56));
    Interface interfacePage;
    // Pairs the name of a row with a reader for the setting behind it, so one loop can check both
    // the box and the stored value.
    struct Row {
        const char* key;
        std::function<bool(const SettingsState&)> value;
    };
    const Row rows[] = {
        { "confirmDragAndDrop", [](const SettingsState& s) { return s.confirmDragAndDrop(); } },
        { "showCryptTargetWarning", [](const SettingsState& s) { return s.showCryptTargetWarning(); } },
        { "showNetworkErrorDialog", [](const SettingsState& s) { return s.showNetworkErrorDialog(); } },
        { "showSyncCompletionNotification", [](const SettingsState& s) { return s.showSyncCompletedNotification(); } },
        { "collapseTransferGroups", [](const SettingsState& s) { return s.collapseTransferGroups(); } },
        { "icloudThumbnailDoubleClickPreview", [](const SettingsState& s) { return s.icloudThumbnailDoubleClickPreview(); } },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        SettingsCheckRow* row = interfacePage.row(QString::fromLatin1(r.key));
        ASSERT_NE(row, nullptr);
        // The value before the click is read rather than assumed. The first two rows were switched
        // off above and go from false to true; the others flip from whatever they hold.
        const bool before = r.value(settings->state());
        EXPECT_EQ(row->checkBox()->isChecked(), before);
        row->checkBox()->click();
        EXPECT_EQ(r.value(settings->state()), !before);
    }
    interfacePage.jobTypeBox(QStringLiteral("showUploadJobs"))->click();
    EXPECT_FALSE(settings->state().showUploadJobs());

    // System mode shows unticked; the switch stores dark, then light.
    SettingsCheckRow* dark = interfacePage.row(QStringLiteral("darkMode"));
    EXPECT_FALSE(dark->checkBox()->isChecked());
    dark->checkBox()->click();
    EXPECT_EQ(settings->state().themeMode(), ThemeMode::dark);
    dark->checkBox()->click();
    EXPECT_EQ(settings->state().themeMode(), ThemeMode::light);

    QComboBox* colour = interfacePage.themeColourField()->comboBox();
    // The colour #123456 matches no entry, so the box shows Blue, yet the stored colour stays as
    // it was until the user picks one.
    EXPECT_EQ(colour->currentText(), QStringLiteral("Blue"));
    EXPECT_EQ(settings->state().themeColor(), QColor(0x12, 0x34, 0x56));
    const int red = colour->findText(QStringLiteral("Red"));
    emit colour->activated(red);
    // rgba() packs alpha, red, green and blue in that order: FF is opaque, then F4, 43 and 36 are
    // the colour parts.
    EXPECT_EQ(settings->state().themeColor().rgba(), 0xFFF44336u);
    // A change made elsewhere shows at once.
    settings->updateShowCryptTargetWarning(false);
    EXPECT_FALSE(interfacePage.row(QStringLiteral("showCryptTargetWarning"))->checkBox()->isChecked());
}

TEST_F(SettingsDialogTest, DiagnosticsDimsThePathWhileSavingIsOffAndProxyOnlyAnnounces)
{
    Etc diagnostics;
    const QString shown = diagnostics.pathLabel()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Saved to: ")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("cirrodesk_app.log")));
    const QColor on = diagnostics.pathLabel()->palette().color(QPalette::WindowText);
    diagnostics.saveToFileRow()->checkBox()->click();
    EXPECT_FALSE(settings->state().saveAppLogToFile());
    EXPECT_EQ(diagnostics.pathLabel()->text(), shown);
    // Dimming lowers the alpha of the text colour and leaves the path itself readable and
    // unchanged.
    EXPECT_LT(diagnostics.pathLabel()->palette().color(QPalette::WindowText).alphaF(), on.alphaF());

    const SettingsState before = settings->state();
    Network network;
    click(network.proxyButton());
    EXPECT_TRUE(recorder.anyContains(QStringLiteral("This feature is coming soon. Please stay tuned!")));
    EXPECT_EQ(settings->state(), before);
    // The full list is compared, so an extra event or a different order fails as well.
    EXPECT_EQ(events, (QStringList { "click_proxy_settings", "show_proxy_settings_dlg" }));
}

TEST_F(SettingsDialogTest, TheShortcutNeedsThePageAndNothingOpenOverIt)
{
    const QKeyEvent ctrlComma(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(shouldOpenSettingsFromShortcut(ctrlComma, page.get()));
    EXPECT_FALSE(shouldOpenSettingsFromShortcut(ctrlComma, nullptr));
    // An extra modifier is enough to refuse: Ctrl+Shift+comma is not the shortcut.
    EXPECT_FALSE(shouldOpenSettingsFromShortcut(QKeyEvent(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier | Qt::ShiftModifier), page.get()));
    Global::uiReady().set(false);
    EXPECT_FALSE(shouldOpenSettingsFromShortcut(ctrlComma, page.get()));
    Global::uiReady().set(true);
    Global::appLocked().set(true);
    EXPECT_FALSE(shouldOpenSettingsFromShortcut(ctrlComma, page.get()));
    Global::appLocked().set(false);

    // The settings dialog itself, modal over the page.
    recorder.release();
    DialogRecorder modal(DialogRecorder::Show::open);
    runDetached(SettingsDialog::show(page.get()), QStringLiteral("test"));
    SettingsDialog* dialog = modal.last<SettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    // Qt applies a new modality only when a window is shown again, hence the hide and show. The
    // cast is needed because SettingsDialog declares its own show, which hides the one inherited
    // from QDialog.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->hide();
    static_cast<QDialog*>(dialog)->show();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 3000));
    EXPECT_FALSE(shouldOpenSettingsFromShortcut(ctrlComma, page.get()));
}

// Escape, wherever the focus is in the dialog, closes it as Close does.
TEST_F(SettingsDialogTest, EscapeClosesTheDialog)
{
    recorder.release();
    DialogRecorder shown(DialogRecorder::Show::open);
    runDetached(SettingsDialog::show(page.get()), QStringLiteral("test"));
    // A QPointer, because closing may delete the dialog; the final wait accepts either a deleted
    // or a hidden one.
    const QPointer<SettingsDialog> dialog = shown.last<SettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return dialog->isVisible(); }, 3000));
    dialog->activateWindow();
    QWidget* focus = QApplication::focusWidget();
    // The key goes to the focused widget when that lies inside the dialog, as it would for a user,
    // and otherwise to the dialog itself, for example when the platform gave it no focus.
    QTest::keyClick(focus && dialog->isAncestorOf(focus) ? focus : dialog.data(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.isNull() || !dialog->isVisible(); }, 3000));
}

} // namespace
