// Dark mode switched in the settings while the window is open: the listing,
// the transfer list and the settings dialog itself take the new colours at
// once, in both directions, with readable rows and check boxes that stand out.
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/listing_name_delegate.h"
#include "ui/info_panel/info_view_transfers_tab.h"
#include "ui/settings/settings_common.h"
#include "ui/compare/sync_folder_compare_dlg.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/settings/settings_dialog.h"
#include "ui/shell/root_view.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_color_scheme.h"
#include "ui/theme/theme_style.h"

#include "base/detached_task.h"
#include "base/global.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_group_manager.h"
#include "settings/settings_controller.h"

#include "support/api_test_fixture.h"
#include "support/area_look.h"
#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QMainWindow>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;
using cirrodesk::test::awaitTask;

namespace {

using test::areaLook;
using test::AreaLook;

// Called without an area throughout, so that the rectangles measured later can stay in the
// widget's own coordinates.
QImage shown(QWidget* widget, const QRect& area = {})
{
    return test::shownImage(widget, area);
}

// Gives each test a running daemon, freshly loaded settings and an empty job list. Theme, palette,
// settings and the dialog and page hooks are shared by the whole process, so TearDown has to undo
// whatever a test sets there.
class ThemeSwitchTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        savedPalette = QApplication::palette();
        SettingsController::resetForTests();
        // Loading is asynchronous; waiting here means that no test reads or switches settings that
        // are still on their way.
        awaitTask(SettingsController::instance().loadSettings());
        // Looks the page up at each call, so a test may create it later. The lambda holds the
        // fixture's address and must be replaced before the fixture goes.
        DialogPresenter::mainPage = [this] { return page.get(); };
        Global::appLocked().set(false);
        Global::uiReady().set(true);
        JobGroupManager::resetForTests();
    }

    void TearDown() override
    {
        // Recorder and hooks let go first, then the widgets are deleted, and only then are the
        // managers behind them reset. The base class, which was set up first, is torn down last.
        recorder.release();
        DialogPresenter::mainPage = [] { return static_cast<QWidget*>(nullptr); };
        RootView::createMainPage = nullptr;
        window.reset();
        page.reset();
        JobGroupManager::resetForTests();
        SettingsController::resetForTests();
        AppTheme::setCurrent(AppTheme::light());
        // Setting a theme changes the application palette as well, so the saved one has to go back
        // after the line above and not before it.
        QApplication::setPalette(savedPalette);
        test::ApiDaemonTest::TearDown();
    }

    QPalette savedPalette;
    test::DialogRecorder recorder;
    std::unique_ptr<QWidget> page;
    std::unique_ptr<QMainWindow> window;
};

} // namespace

TEST_F(ThemeSwitchTest, TheSettingsSwitchReachesTheOpenListingTransfersAndDialogInBothDirections)
{
    // The window's root view applies the theme of the settings, as at start.
    RootView::createMainPage = [](QWidget* parent) { return new QWidget(parent); };
    window = std::make_unique<QMainWindow>();
    // The window takes ownership of its central widget, so resetting the window also deletes the
    // root view.
    window->setCentralWidget(new RootView(window.get(), s("1.0")));
    window->resize(400, 300);
    window->show();
    // The clicks below toggle the mode, so the run has to start from light for the first one to
    // mean dark.
    ASSERT_FALSE(AppTheme::current().isDark());

    // A listing with a file and the transfer row of a finished copy.
    ASSERT_TRUE(QDir(daemon.localRoot()).mkpath(s("src")));
    writeFile(daemon.localRoot() + s("/src/a_long_file_name_to_read_the_colours.txt"), QByteArray(2048, 'x'));
    page = std::make_unique<QWidget>();
    page->resize(1000, 800);
    page->show();
    FileItem folder;
    folder.isDir = true;
    folder.remote = s("local");
    folder.path = s("src");
    ExplorerListView listing(RemoteItem(s("local"), s("alias")), folder);
    listing.resize(900, 300);
    listing.show();
    // Waits for the end of loading and for the spinner to go, since a spinner still on show would
    // end up in the measured picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listing.state()->isLoading() && !listing.spinnerShown(); }, 30000));
    // Only one file was written, so the other row is the listing's own. The file is at row 1,
    // which the checks below read.
    ASSERT_EQ(listing.table()->model()->rowCount(), 2);

    // With _async the daemon answers at once with a job id instead of holding the call until the
    // copy is done.
    const auto copy = daemon.call("sync/copy", { { "srcFs", "local:src" }, { "dstFs", "mem:dst" }, { "_async", true } });
    ASSERT_TRUE(copy.ok()) << copy.body.dump();
    const qint64 jobId = copy.body.value("jobid", qint64(-1));
    // The job must be over before its transfers are asked for, or the list might have no finished
    // row to show.
    ASSERT_TRUE(waitForJob(jobId).finished);
    JobGroupManager::NewGroup spec;
    // rclone keeps the statistics of an asynchronous job under this group name: job 5 is found as
    // "job/5".
    spec.jobGroupIdString = s("job/") + QString::number(jobId);
    spec.jobGroupType = JobGroupType::copy;
    spec.sessionId = s("run-1");
    spec.startTime = QDateTime::currentDateTime();
    spec.srcRemote = s("local:src");
    spec.dstRemote = s("mem:dst");
    auto group = awaitTask(JobGroupManager::instance().addOrUpdateJobGroupInfo(spec));
    // Declared before the tab that holds its address, so it is also destroyed after the tab. It is
    // filled first, so the tab finds the row when it is made.
    CoreTransferredNotifier transferred;
    awaitTask(transferred.coreTransferred(jobId, false, group));
    InfoViewTransfersTab transfers({}, &transferred);
    transfers.resize(1400, 300);
    transfers.show();
    ASSERT_FALSE(transfers.showsNoJobs());

    // Started detached, so the test goes on while the dialog is open.
    runDetached(SettingsDialog::show(page.get()), s("test"));
    auto* dialog = recorder.last<SettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    // The dark-mode row has to be on show to be clicked and measured, so its tab is opened with a
    // real click and the row is awaited.
    QAbstractButton* tab = dialog->tabHeaders().at(SettingsDialog::kInterfaceTab);
    QTest::mouseClick(tab, Qt::LeftButton, {}, tab->rect().center());
    auto* row = dialog->findChild<SettingsCheckRow*>(s("darkMode"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([row] { return row->isVisible(); }));
    QCheckBox* darkMode = row->checkBox();

    // Run once per theme on the same open widgets, which are captured by reference. A failed
    // ASSERT inside leaves this lambda only, and the test goes on with the next switch.
    const auto expectReadable = [&](const char* mode) {
        SCOPED_TRACE(mode);
        QApplication::processEvents();
        // The listing's file row: the name, the date and the check box.
        QTableView* table = listing.table();
        // Only the viewport is drawn, because visualRect gives its rectangles in viewport
        // coordinates.
        const QImage listingImage = shown(table->viewport());
        const QRect name = table->visualRect(table->model()->index(1, 0));
        const QRect date = table->visualRect(table->model()->index(1, 1));
        // Takes 64 pixels off the left, so that the check box, measured on its own below, is not
        // taken for part of the name.
        const AreaLook nameLook = areaLook(listingImage, name.adjusted(64, 2, -4, -2));
        EXPECT_GE(nameLook.contrast, 4.5) << "name on " << nameLook.background.name().toStdString();
        // Contrast alone would also pass for a row left in the old theme, dark text on a light
        // ground. Tying the background to the mode catches that.
        EXPECT_EQ(relativeLuminance(nameLook.background) < 0.2, AppTheme::current().isDark())
            << nameLook.background.name().toStdString();
        EXPECT_GE(areaLook(listingImage, date.adjusted(2, 2, -2, -2)).contrast, 4.5);
        // A check box is not text, so 3:1 is enough, against 4.5:1 for the name and the date.
        EXPECT_GE(areaLook(listingImage, ListingNameDelegate::checkBoxRect(name)).contrast, 3.0);

        // The transfer row: its source path.
        QTableView* list = transfers.table();
        const QImage listImage = shown(list->viewport());
        // Finds the source path by its text, so the check does not depend on the order of the
        // columns.
        for (int column = 0; column < list->model()->columnCount(); ++column) {
            const QString text = list->model()->index(0, column).data().toString();
            if (!text.contains(s("local:src")))
                continue;
            const AreaLook look = areaLook(listImage, list->visualRect(list->model()->index(0, column)));
            EXPECT_GE(look.contrast, 4.5) << "transfer row on " << look.background.name().toStdString();
            EXPECT_EQ(relativeLuminance(look.background) < 0.2, AppTheme::current().isDark());
        }

        // The dialog: the dark-mode box, the colour choice and Close.
        const QImage dialogImage = shown(dialog);
        // Setting THEME_SHOTS keeps the pictures for a look by eye, one per mode, such as
        // "theme_dialog_dark.png"; the checks stay the same.
        if (qEnvironmentVariableIsSet("THEME_SHOTS")) {
            dialogImage.save(QStringLiteral("/tmp/theme_dialog_%1.png").arg(QString::fromLatin1(mode)));
            listingImage.save(QStringLiteral("/tmp/theme_listing_%1.png").arg(QString::fromLatin1(mode)));
            listImage.save(QStringLiteral("/tmp/theme_transfers_%1.png").arg(QString::fromLatin1(mode)));
        }
        QStyleOptionButton option;
        option.initFrom(darkMode);
        // The style knows where the tick box lies inside the widget. Its rectangle is then moved
        // into the dialog's coordinates, because the picture is of the whole dialog.
        const QRect indicator = darkMode->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, darkMode);
        const QRect box(darkMode->mapTo(dialog, indicator.topLeft()), indicator.size());
        // Widened by 3 pixels on each side to take in the ground around the box, against which its
        // outline has to stand out.
        EXPECT_GE(areaLook(dialogImage, box.adjusted(-3, -3, 3, 3)).contrast, 3.0);
        auto* field = dialog->findChild<SettingsDropdownField*>(s("themeColor"));
        ASSERT_NE(field, nullptr);
        QComboBox* colour = field->comboBox();
        // Leaves out 40 pixels left and right and 4 above and below, so frame and arrow do not
        // count: a field of 200 by 32 is measured over 120 by 24.
        const QRect colourArea(colour->mapTo(dialog, QPoint(40, 4)), QSize(colour->width() - 80, colour->height() - 8));
        EXPECT_GE(areaLook(dialogImage, colourArea).contrast, 4.5);
        QAbstractButton* close = dialog->closeButton();
        EXPECT_GE(areaLook(dialogImage, QRect(close->mapTo(dialog, QPoint(0, 0)), close->size())).contrast, 4.5);
    };
    expectReadable("light at start");

    QTest::mouseClick(darkMode, Qt::LeftButton, {}, darkMode->rect().center());
    // Checks the stored setting and the applied theme separately, so a failure shows which of the
    // two steps did not happen.
    ASSERT_EQ(SettingsController::instance().state().themeMode(), ThemeMode::dark);
    ASSERT_TRUE(AppTheme::current().isDark());
    expectReadable("dark");

    // The way back is checked on the same widgets, since a colour set only on the way to dark
    // would show up here.
    QTest::mouseClick(darkMode, Qt::LeftButton, {}, darkMode->rect().center());
    ASSERT_EQ(SettingsController::instance().state().themeMode(), ThemeMode::light);
    ASSERT_FALSE(AppTheme::current().isDark());
    expectReadable("light again");
}

TEST_F(ThemeSwitchTest, DialogTitlesNoticesAndTheCompareBarsReadInBothThemesLiveAndWhenOpenedInThem)
{
    const auto themeOf = [](bool dark) {
        return createTheme(QColor::fromRgba(0xFF2196F3u), dark ? Brightness::dark : Brightness::light, QLocale(s("en_US")));
    };
    // Sets the theme directly and not through the settings, so this test covers the widgets'
    // reaction alone.
    AppTheme::setCurrent(themeOf(false));
    page = std::make_unique<QWidget>();
    page->resize(900, 700);
    page->show();

    // Everything a window of the kind opens: a choice dialog with its close
    // symbol, a notice with a button over a window with the theme's style
    // sheet, the compare window.
    struct Opened {
        // Not owned here: the pointer turns null when the dialog is deleted. The other two windows
        // belong to this struct and go with it.
        QPointer<CustomDialog> choice;
        std::unique_ptr<QWidget> batchWindow;
        std::unique_ptr<SyncFolderCompareDlg> compare;
    };
    const auto openAll = [&] {
        auto opened = std::make_unique<Opened>();
        runDetached(showChoiceDialog(s("Remove the remote?"), s("It goes for good."),
                                     { ButtonAction::closing(s("Remove"), QVariant(1)) }, true),
                    s("test"));
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CustomDialog*>(top);
            if (dialog && dialog->isVisible() && dialog->findChild<QWidget*>(s("choiceDialogClose")))
                opened->choice = dialog;
        }
        opened->batchWindow = std::make_unique<QWidget>();
        // The notice is shown inside this window, so it has to read with the theme's style sheet
        // applied around it.
        applyThemeStyle(opened->batchWindow.get());
        opened->batchWindow->resize(700, 400);
        opened->batchWindow->show();
        TransientNotice::show(opened->batchWindow.get(), s("Batch job imported."),
                              TransientNotice::Action { s("Open"), [] {} }, true, std::nullopt);
        opened->compare = std::make_unique<SyncFolderCompareDlg>(s("local:"), s("L"), QString(), s("R"));
        opened->compare->resize(1000, 700);
        opened->compare->show();
        return opened;
    };
    const auto expectReadable = [&](Opened& opened, const char* when) {
        SCOPED_TRACE(when);
        QApplication::processEvents();
        const bool dark = AppTheme::current().isDark();
        // Stops this round if the dialog was not found or has gone, before the pointer is used
        // below.
        ASSERT_TRUE(opened.choice);
        const QImage dialogImage = shown(opened.choice);
        QWidget* title = opened.choice->titleWidget()->findChild<QLabel*>();
        ASSERT_NE(title, nullptr);
        const AreaLook titleLook = areaLook(dialogImage, QRect(title->mapTo(opened.choice, QPoint(0, 0)), title->size()));
        EXPECT_GE(titleLook.contrast, 4.5) << "title on " << titleLook.background.name().toStdString();
        EXPECT_EQ(relativeLuminance(titleLook.background) < 0.2, dark);
        auto* close = opened.choice->findChild<QWidget*>(s("choiceDialogClose"));
        const AreaLook closeLook = areaLook(dialogImage, QRect(close->mapTo(opened.choice, QPoint(0, 0)), close->size()));
        EXPECT_GE(closeLook.contrast, 4.5) << "close symbol on " << closeLook.background.name().toStdString();

        auto* notice = opened.batchWindow->findChild<TransientNotice*>(s("transientNotice"));
        ASSERT_NE(notice, nullptr);
        const QImage noticeImage = shown(notice);
        // Goes through all descendants, so the message and the button are measured separately,
        // each in the notice's coordinates.
        for (QWidget* part : notice->findChildren<QWidget*>()) {
            const AreaLook look = areaLook(noticeImage, QRect(part->mapTo(notice, QPoint(0, 0)), part->size()));
            EXPECT_GE(look.contrast, 4.5) << part->metaObject()->className() << " on " << look.background.name().toStdString();
        }

        const QImage compareImage = shown(opened.compare.get());
        // Looks at the background alone, to prove that both bars have moved to the side of the
        // current mode.
        for (const char* name : { "compareUseHashes", "compareStatusLeft" }) {
            auto* part = opened.compare->findChild<QWidget*>(s(name));
            ASSERT_NE(part, nullptr) << name;
            const QRect area(part->mapTo(opened.compare.get(), QPoint(0, 0)), part->size());
            EXPECT_EQ(relativeLuminance(areaLook(compareImage, area).background) < 0.2, dark) << name;
        }
        auto* hashes = opened.compare->findChild<QWidget*>(s("compareUseHashes"));
        // Starts 24 pixels in, past the tick box, and leaves 2 pixels free on the other three
        // sides: a check box of 120 by 20 is measured over 94 by 16.
        const QRect hashesArea(hashes->mapTo(opened.compare.get(), QPoint(24, 2)), hashes->size() - QSize(26, 4));
        EXPECT_GE(areaLook(compareImage, hashesArea).contrast, 4.5);
        // Every button the window shows enabled, symbols alone included, reads on what it is drawn on.
        int measured = 0;
        for (QAbstractButton* button : opened.compare->findChildren<QAbstractButton*>()) {
            // The search also finds buttons of child windows and hidden ones, which are not in
            // this picture and would be measured on the wrong pixels.
            if (button->window() != opened.compare.get() || !button->isVisible() || !button->isEnabled())
                continue;
            const QRect area(button->mapTo(opened.compare.get(), QPoint(0, 0)), button->size());
            const AreaLook look = areaLook(compareImage, area);
            EXPECT_GE(look.contrast, 4.5) << button->objectName().toStdString() << " "
                                          << button->accessibleName().toStdString() << " on "
                                          << look.background.name().toStdString();
            ++measured;
        }
        // Keeps the loop from passing with few or no buttons measured.
        EXPECT_GE(measured, 12);
    };

    // One set is made in light and switched to dark, the other is made in dark and switched to
    // light. This tells colours fixed at creation from colours that fail to follow a switch.
    std::unique_ptr<Opened> atLight = openAll();
    expectReadable(*atLight, "light");
    AppTheme::setCurrent(themeOf(true));
    expectReadable(*atLight, "switched to dark");
    std::unique_ptr<Opened> atDark = openAll();
    expectReadable(*atDark, "opened in dark");
    AppTheme::setCurrent(themeOf(false));
    expectReadable(*atDark, "switched back to light");
    // The choice dialogs are not owned by the sets and would stay open after them, so those still
    // alive are closed by hand.
    for (Opened* opened : { atLight.get(), atDark.get() })
        if (opened->choice)
            opened->choice->close();
}
