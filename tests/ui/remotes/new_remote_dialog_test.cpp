// The provider picker over the real daemon's backends: tabs and search, the
// remote form it opens and closes on, the photo library's sign-in, and the
// detected NAS that opens the form filled in for the device.
#include "ui/remotes/new_remote_dialog.h"

#include "l10n/localization_scope.h"
#include "l10n/ui_language.h"
#include "nas/synology_discovery_service.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_list_hooks.h"
#include "settings/settings_controller.h"
#include "ui/components/dialogs.h"
#include "ui/remotes/remote_add_dialog.h"
#include "ui/remotes/synology_nas_detection_dialog.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/text.h"
#include "support/unnamed_controls.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace std::chrono_literals;
using cirrodesk::test::s;

namespace {

// Answers the query at once from one sender.
class PickerNasChannel : public NasDatagramChannel {
public:
    // Reports success without binding a socket, so the discovery runs the same on a machine with
    // no usable network.
    bool listen() override { return true; }
    bool sendQuery(const QByteArray&) override
    {
        // The signal fires inside sendQuery, before it returns, so the answer reaches only a
        // receiver that was connected before the query went out. The last number of this address
        // comes back later in the suggested remote name, Synology-7.
        emit datagramReceived(SynologyDiscoveryService::answerMagic(), QHostAddress(QStringLiteral("10.0.0.7")));
        return true;
    }
    void close() override {}
};

TEST(NewRemotePickerRules, WrapTextAndTabsOfNoEntries)
{
    // Each piece is the length of one expected output line, and every line ends in a newline, the
    // last one too. An unbroken run of 66 letters gives 65 letters, a newline, one letter and
    // another newline, while 65 letters stay on one line. Empty text stays empty and gets no
    // newline.
    struct Case {
        int length;
        QList<int> pieces;
    };
    const Case cases[] = { { 0, {} }, { 1, { 1 } }, { 65, { 65 } }, { 66, { 65, 1 } }, { 130, { 65, 65 } } };
    for (const Case& c : cases) {
        const QString text(c.length, QLatin1Char('a'));
        QStringList expected;
        for (int piece : c.pieces)
            expected.append(QString(piece, QLatin1Char('a')) + QLatin1Char('\n'));
        EXPECT_EQ(NewRemoteDialog::wrapText(text), expected.join(QString())) << c.length;
    }
    // Without entries not even the "all" tab is offered.
    EXPECT_TRUE(NewRemoteDialog::tabsFor({}).isEmpty());
}

// Installs its own list, providers and discovery as the process-wide instances, so the dialogs
// under test find them without being handed them. Every member outlives TearDown, which takes the
// instances out again before the members are destroyed.
class NewRemoteDialogTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        // An ASSERT that fails in the base set-up only leaves that function, so the failure has to
        // be asked for here. Otherwise the steps below would run against a daemon that may not
        // have started.
        if (HasFatalFailure())
            return;
        SettingsController::resetForTests();
        FetchRemoteList::setInstance(&list);
        Providers::setInstance(&providers);
        SynologyDiscoveryService::setInstance(&discovery);
        // Discovery waits for answers as long as this window lasts. The fake channel answers at
        // once, so a short window loses nothing and keeps the test quick.
        discovery.listenWindow = 30ms;
        // With no addresses of its own, the host running the test cannot be mistaken for the
        // sender 10.0.0.7.
        discovery.ownAddresses = [] { return QSet<QString>(); };
        // The outer lambda is an ordinary function that returns a task, and the coroutine inside
        // it captures nothing, so the suspended frame never depends on a lambda object that is
        // already gone. The device is found without a hardware address.
        discovery.macLookup = [](QString) -> QCoro::Task<std::optional<QString>> {
            return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        };
        discovery.makeChannel = [] { return std::make_unique<PickerNasChannel>(); };
        installRemoteListHooks();
        // Both loads are finished before a test body starts. The picker's entries and the list's
        // remotes are therefore in place when a dialog is opened, and no test has to wait for
        // them.
        test::awaitTask(providers.init());
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    }
    void TearDown() override
    {
        // The dialogs are let go first, while the instances they may still use are installed. The
        // base class comes last, in the reverse order of SetUp.
        dialogs.release();
        SynologyDiscoveryService::setInstance(nullptr);
        Providers::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        SettingsController::resetForTests();
        test::ApiDaemonTest::TearDown();
    }
    // Starts the picker and hands back its unfinished task, which completes when the picker
    // closes, so a test closes the picker first and awaits the task afterwards. The check here is
    // an EXPECT because ASSERT cannot be used in a function that returns a value; that is why
    // callers assert the picker again.
    QCoro::Task<std::optional<bool>> openPicker(std::optional<int> panel = std::nullopt)
    {
        // A QCoro task runs at once up to its first suspension, so the dialog is already recorded
        // when the next line asks for it.
        QCoro::Task<std::optional<bool>> task = NewRemoteDialog::show(QPointer<QWidget>(), panel);
        picker = dialogs.last<NewRemoteDialog>();
        EXPECT_TRUE(picker);
        return task;
    }
    // Clicks the cell in the "all" tab, which holds every entry whatever its category. A missing
    // cell fails the test but returns only from this helper, so the caller goes on and has to
    // check for the dialog it expects.
    void choose(const char* displayName)
    {
        QWidget* cell = picker->cell(RemoteTabCategory::all, s(displayName));
        ASSERT_TRUE(cell) << displayName;
        QTest::mouseClick(cell, Qt::LeftButton);
    }

    FetchRemoteList list;
    Providers providers;
    SynologyDiscoveryService discovery;
    test::DialogRecorder dialogs { test::DialogRecorder::Show::open };
    // Turns null by itself once the dialog is deleted, so a test can still ask about a picker that
    // has closed.
    QPointer<NewRemoteDialog> picker;
};

TEST_F(NewRemoteDialogTest, TabsFollowTheCategoriesAndSearchFiltersEveryGrid)
{
    QCoro::Task<std::optional<bool>> task = openPicker();
    ASSERT_TRUE(picker);
    const QList<RemoteTabCategory> tabs = picker->tabs();
    ASSERT_FALSE(tabs.isEmpty());
    EXPECT_EQ(tabs.first(), RemoteTabCategory::all);
    // Fatal on a mismatch, because the loop below uses the same index for the tab bar and the
    // list.
    ASSERT_EQ(picker->tabBar()->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(picker->tabBar()->tabText(i), NewRemoteDialog::tabLabel(tabs.at(i)));
    EXPECT_TRUE(tabs.contains(RemoteTabCategory::s3_compatible));
    EXPECT_EQ(NewRemoteDialog::tabLabel(RemoteTabCategory::s3_compatible), s("S3-Compatible"));
    EXPECT_EQ(NewRemoteDialog::tabLabel(RemoteTabCategory::virtual_), s("Virtual"));
    EXPECT_EQ(picker->cellNames(RemoteTabCategory::all).size(), picker->entries().size());
    // Each category tab holds exactly the entries of its category.
    for (RemoteTabCategory tab : tabs) {
        // The expected names are gathered in the order of the entries, so the comparison checks
        // the order in the grid as well as its contents. One entry can count for several tabs,
        // such as "all" and its own category.
        QStringList expected;
        for (const NewRemoteProviderItem& entry : picker->entries()) {
            if (NewRemoteDialog::entryInTab(entry, tab))
                expected.append(entry.providerInfo.displayName);
        }
        EXPECT_EQ(picker->cellNames(tab), expected) << NewRemoteDialog::tabLabel(tab).toStdString();
    }
    EXPECT_TRUE(picker->cellNames(RemoteTabCategory::servers).contains(s("WebDAV")));
    EXPECT_FALSE(picker->cellNames(RemoteTabCategory::personal).contains(s("WebDAV")));

    // Search in any letter case, by backend type or display name.
    QTest::keyClicks(picker->searchField(), s("DRIVE"));
    const QStringList found = picker->cellNames(RemoteTabCategory::all);
    EXPECT_TRUE(found.contains(s("Google Drive")));
    // Goes through the filtered entries rather than the cells, because an entry may match by its
    // type alone while its cell shows only the display name.
    for (const NewRemoteProviderItem& entry : picker->filteredEntries())
        EXPECT_TRUE(entry.name.contains(s("drive"), Qt::CaseInsensitive)
                    || entry.providerInfo.displayName.contains(s("drive"), Qt::CaseInsensitive))
            << entry.name.toStdString();
    EXPECT_EQ(found.size(), picker->filteredEntries().size());
    // Strictly fewer, so a filter that lets everything through cannot pass.
    EXPECT_LT(found.size(), picker->entries().size());
    // The tabs stay; a tab whose entries are all excluded shows an empty grid.
    EXPECT_EQ(picker->tabs(), tabs);
    EXPECT_EQ(picker->tabBar()->count(), tabs.size());
    // Ends up as the last tab the search left without entries. At least one is needed to show that
    // an empty tab can still be selected.
    std::optional<RemoteTabCategory> emptied;
    for (RemoteTabCategory tab : tabs) {
        QStringList expected;
        for (const NewRemoteProviderItem& entry : picker->filteredEntries()) {
            if (NewRemoteDialog::entryInTab(entry, tab))
                expected.append(entry.providerInfo.displayName);
        }
        EXPECT_EQ(picker->cellNames(tab), expected) << NewRemoteDialog::tabLabel(tab).toStdString();
        if (expected.isEmpty())
            emptied = tab;
    }
    ASSERT_TRUE(emptied) << "some tab has no entry with drive in it";
    picker->selectTab(*emptied);
    EXPECT_EQ(picker->currentTab(), emptied);

    // Runs only when the variable names a file to write. Selecting all first makes the typed
    // letter replace the earlier search text, and the posted events are delivered so that pending
    // layout work is done before the picture is taken. The changed search does no harm, since the
    // field is cleared right after.
    if (const QByteArray path = qgetenv("CIRRODESK_PICKER_SCREENSHOT"); !path.isEmpty()) {
        picker->selectTab(RemoteTabCategory::all);
        picker->searchField()->selectAll();
        QTest::keyClicks(picker->searchField(), s("s"));
        QCoreApplication::sendPostedEvents();
        picker->grab().save(QString::fromLocal8Bit(path));
    }

    // Clearing the field shows every entry again.
    picker->searchField()->clear();
    EXPECT_EQ(picker->cellNames(RemoteTabCategory::all).size(), picker->entries().size());
    picker->closeButton()->click();
    // Closing by the button answers with no value, which is distinct from the true that a saved
    // remote gives.
    EXPECT_EQ(test::awaitTask(std::move(task)), std::nullopt);
}

// Every provider's name fits its cell line by line: a one-word name wider
// than the cell ("premiumize.me") breaks inside the word instead of being cut
// on both sides.
TEST_F(NewRemoteDialogTest, EveryNameFitsItsCell)
{
    QCoro::Task<std::optional<bool>> task = openPicker();
    ASSERT_TRUE(picker);
    int checked = 0;
    for (const QString& name : picker->cellNames(RemoteTabCategory::all)) {
        QWidget* cell = picker->cell(RemoteTabCategory::all, name);
        ASSERT_TRUE(cell) << name.toStdString();
        // The label is found by its tooltip, which holds the unbroken name. Its text cannot be
        // compared with the name, as wrapping may have put line breaks into it.
        QLabel* label = nullptr;
        for (QLabel* candidate : cell->findChildren<QLabel*>()) {
            if (candidate->toolTip() == name)
                label = candidate;
        }
        ASSERT_TRUE(label) << name.toStdString();
        const QFontMetrics fm(label->font());
        // Each line is measured on its own in the label's real font and must leave 8 pixels of the
        // cell's width free. A cell 100 pixels wide would allow lines of up to 92.
        for (const QString& line : label->text().split(u'\n'))
            EXPECT_LE(fm.horizontalAdvance(line), cell->width() - 8) << name.toStdString() << ": " << line.toStdString();
        ++checked;
    }
    // Keeps the test from passing on an empty or nearly empty grid, where the loop would have
    // little to check.
    EXPECT_GT(checked, 20);
    EXPECT_TRUE(picker->cellNames(RemoteTabCategory::all).contains(s("premiumize.me")));
    picker->closeButton()->click();
    EXPECT_EQ(test::awaitTask(std::move(task)), std::nullopt);
}

TEST_F(NewRemoteDialogTest, AFormClosedUnsavedKeepsThePickerAndASavedRemoteClosesIt)
{
    QCoro::Task<std::optional<bool>> task = openPicker(1);
    ASSERT_TRUE(picker);
    choose("The local filesystem");
    RemoteAddDialog* form = dialogs.last<RemoteAddDialog>();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->selectedProvider());
    EXPECT_EQ(form->selectedProvider()->name, s("local"));
    form->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form || !form->isVisible(); }));
    EXPECT_TRUE(picker && picker->isVisible()) << "a form closed without saving leaves the picker open";

    choose("The local filesystem");
    QPointer<RemoteAddDialog> second = dialogs.last<RemoteAddDialog>();
    ASSERT_TRUE(second && second != form);
    // Typed as key presses, as a user would, because the save button is expected to become enabled
    // through the field's own change handling.
    QTest::keyClicks(second->nameField(), s("picked"));
    ASSERT_TRUE(second->saveButton()->isEnabled());
    second->saveButton()->click();
    // Waits for the save to go through the daemon and the picker to close. The name is then looked
    // up without another fetch, so the list must have been refreshed by the time the task ends.
    EXPECT_EQ(test::awaitTask(std::move(task)), std::optional<bool>(true));
    EXPECT_TRUE(list.remoteNames().contains(s("picked")));
}

TEST_F(NewRemoteDialogTest, ThePickerAndAnAliasFormReadANameOnEveryButton)
{
    QCoro::Task<std::optional<bool>> task = openPicker(1);
    ASSERT_TRUE(picker);
    // Compared with an empty list instead of asked for emptiness, so a failure prints the buttons
    // that lack a name.
    EXPECT_EQ(test::unnamedButtons(*picker), std::vector<std::string>());
    choose("Alias");
    RemoteAddDialog* form = dialogs.last<RemoteAddDialog>();
    ASSERT_TRUE(form);
    QApplication::processEvents(); // the form's posted set-up runs before its buttons are read
    // Its close symbol and the folder button of the alias's target among them.
    EXPECT_EQ(test::unnamedButtons(*form), std::vector<std::string>());
    form->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form || !form->isVisible(); }));
    picker->reject();
    EXPECT_NE(test::awaitTask(std::move(task)), std::optional<bool>(true)) << "nothing was saved";
}

// The search field's label is fixed English in every interface language,
// while the tabs follow the language.
TEST_F(NewRemoteDialogTest, TheSearchFieldIsLabelledInEnglishInEveryLanguage)
{
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::japanese));
    // The language belongs to the whole process and other tests compare English labels. The guard
    // puts it back even when an ASSERT leaves the test early.
    const auto english = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); });
    QCoro::Task<std::optional<bool>> task = openPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->searchField()->placeholderText(), s("Search Provider"));
    QStringList actionTexts;
    for (const QAction* action : picker->searchField()->actions())
        actionTexts.append(action->text());
    EXPECT_TRUE(actionTexts.contains(s("Search Provider"))) << actionTexts.join(u',').toStdString();
    // Proves that the language really changed. Without it, the English search label would pass
    // even if the switch had no effect.
    EXPECT_NE(NewRemoteDialog::tabLabel(RemoteTabCategory::virtual_), s("Virtual"));
    picker->reject();
    EXPECT_NE(test::awaitTask(std::move(task)), std::optional<bool>(true));
}

TEST_F(NewRemoteDialogTest, ThePhotoLibraryEntryOpensItsSignInAndNeverTheForm)
{
    bool signIn = false;
    int asked = 0;
    // The answer is read from signIn at each call and copied into the coroutine as a parameter.
    // Changing the variable between the two clicks thus turns a cancelled sign-in into a
    // successful one.
    RemoteAddDialog::Hooks::showPhotoLibrarySignIn = [&](QWidget*) -> QCoro::Task<bool> {
        ++asked;
        return [](bool answer) -> QCoro::Task<bool> { co_return answer; }(signIn);
    };
    QCoro::Task<std::optional<bool>> task = openPicker();
    ASSERT_TRUE(picker);
    QWidget* cell = picker->cell(RemoteTabCategory::all, s("iCloud Photos"));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->findChild<QWidget*>(s("betaBadge")));
    QTest::mouseClick(cell, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(picker->isVisible()) << "a cancelled sign-in leaves the picker open";

    signIn = true;
    QTest::mouseClick(cell, Qt::LeftButton);
    EXPECT_EQ(test::awaitTask(std::move(task)), std::optional<bool>(true));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(dialogs.last<RemoteAddDialog>()) << "the photo library never opens the remote form";
}

TEST_F(NewRemoteDialogTest, ADetectedNasOpensTheFormFilledForTheDeviceAndMethod)
{
    QCoro::Task<std::optional<bool>> first = openPicker();
    ASSERT_TRUE(picker);
    // No discovery has run yet. isHidden asks about the button's own state, whereas isVisible
    // would also depend on its parents being shown.
    EXPECT_TRUE(picker->nasButton()->isHidden()) << "no device found, no button";
    picker->closeButton()->click();
    test::awaitTask(std::move(first));

    test::awaitTask(discovery.startDiscovery());
    ASSERT_EQ(discovery.discoveredDevices().size(), 1);

    struct Case {
        const char* method;
        const char* type;
        const char* option;
        const char* value;
    };
    // WebDAV is filled in as a whole address with scheme and port, the other two as a bare host,
    // so the option that is read differs as well.
    const Case cases[] = {
        { "WebDAV", "webdav", "url", "https://10.0.0.7:5006" },
        { "SMB", "smb", "host", "10.0.0.7" },
        { "SFTP", "sftp", "host", "10.0.0.7" },
    };
    for (const Case& c : cases) {
        QCoro::Task<std::optional<bool>> task = openPicker(0);
        ASSERT_TRUE(picker);
        EXPECT_FALSE(picker->nasButton()->isHidden());
        // Picks the method in the NAS dialog and connects. Other dialogs are passed over, so the
        // remote form that follows stays open for the checks below.
        dialogs.answer = [&c](QDialog* dialog) {
            auto* nas = qobject_cast<SynologyNASDetectionDialog*>(dialog);
            if (!nas)
                return;
            nas->methodBox()->setCurrentText(s(c.method));
            nas->connectButton()->click();
        };
        picker->nasButton()->click();
        dialogs.answer = nullptr;
        RemoteAddDialog* form = nullptr;
        // The form is opened after the NAS dialog has returned its result, which may take turns of
        // the event loop, so it is waited for and not read right after the click.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (form = dialogs.last<RemoteAddDialog>()) != nullptr; })) << c.method;
        ASSERT_TRUE(form->selectedProvider());
        EXPECT_EQ(form->selectedProvider()->name, s(c.type));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->nameField()->text() == s("Synology-7"); })) << c.method;
        ASSERT_TRUE(form->optionField(s(c.option))) << c.option;
        EXPECT_EQ(form->optionField(s(c.option))->text(), s(c.value)) << c.method;
        form->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.last<RemoteAddDialog>() || !dialogs.last<RemoteAddDialog>()->isVisible(); }));
        EXPECT_TRUE(picker->isVisible());
        picker->closeButton()->click();
        EXPECT_EQ(test::awaitTask(std::move(task)), std::nullopt);
        // Forgets this round's dialogs, otherwise the wait for a form in the next round could be
        // met by the old one.
        dialogs.shown.clear();
    }
}

} // namespace

namespace {

// The path the main page's NAS offer takes: the result map straight to the
// remote form, never for the "nothing found" row or a method without entry.
TEST_F(NewRemoteDialogTest, ANasResultOpensTheFormOnlyForARealDeviceAndAKnownMethod)
{
    const SynologyDevicePtr device
        = SynologyDiscoveryService::parseDeviceInfo(s("192.168.1.23"), s("00:11:32:aa:bb:cc"));
    // Builds the same map the detection dialog would return, so each case below can spoil one part
    // of it and leave the rest valid.
    const auto resultFor = [](SynologyDevicePtr device, QString method) {
        QVariantMap result;
        result.insert(s("device"), QVariant::fromValue(device));
        result.insert(s("connectionMethod"), method);
        result.insert(s("disableAutoDetection"), false);
        return result;
    };
    // The method is a known one here, so only the placeholder device can be the reason for the
    // refusal. The next case turns this round, with a real device and a method that has no entry.
    EXPECT_EQ(test::awaitTask(SynologyNASDetectionDialog::openRemoteForm(
                  QPointer<QWidget>(), resultFor(SynologyNASDetectionDialog::placeholderDevice(), s("SMB")))),
              std::nullopt);
    EXPECT_EQ(test::awaitTask(SynologyNASDetectionDialog::openRemoteForm(QPointer<QWidget>(), resultFor(device, s("AFP")))),
              std::nullopt);
    QVariantMap noDevice = resultFor(device, s("SMB"));
    noDevice.remove(s("device"));
    EXPECT_EQ(test::awaitTask(SynologyNASDetectionDialog::openRemoteForm(QPointer<QWidget>(), noDevice)), std::nullopt);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << "no form for these results";

    // Not awaited yet, because the task ends only when the form closes. The form is inspected
    // while it is open and then rejected, which gives no value.
    QCoro::Task<std::optional<bool>> task
        = SynologyNASDetectionDialog::openRemoteForm(QPointer<QWidget>(), resultFor(device, s("FTP")));
    RemoteAddDialog* form = dialogs.last<RemoteAddDialog>();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->selectedProvider()->name, s("ftp"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->nameField()->text() == s("Synology-23"); }));
    EXPECT_EQ(form->optionField(s("host"))->text(), s("192.168.1.23"));
    form->reject();
    EXPECT_EQ(test::awaitTask(std::move(task)), std::nullopt);
}

} // namespace
