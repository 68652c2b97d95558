// The promotion dialog offscreen with a recording video player and URL
// opener: its store codes read back with a real QR reader, its buttons, the
// don't-show-again switch and the video section's chapters.
#include "ui/mobile/mobile_launch_dlg.h"

#include "mobile/mobile_launch_chapters.h"
#include "mobile/mobile_launch_state.h"
#include "base/global.h"
#include "base/preferences.h"
#include "platform/linux_platform.h"
#include "platform/app_window.h"
#include "ui/components/dialogs.h"
#include "ui/mobile/mobile_launch_auto_show_controller.h"
#include "ui/mobile/mobile_launch_qr_view.h"
#include "ui/mobile/mobile_launch_video_section.h"
#include "ui/shell/widget_app_window.h"
#include "l10n/localization_scope.h"
#include "l10n/ui_language.h"
#include "usage/usage_data_collector.h"

#include "support/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;
using namespace std::chrono_literals;

namespace {

// Keeps the store buttons from leaving the test: an address is written down and success reported,
// so the caller goes on as if a browser had opened.
class RecordingUrlPlatform : public LinuxPlatform {
public:
    bool openUrl(const QUrl& url) override
    {
        // The fully encoded form keeps escapes such as %3D and %26 as they are, so the tests can
        // compare the referrer character by character.
        opened.append(url.toString(QUrl::FullyEncoded));
        return true;
    }
    QStringList opened;
};

// Plays nothing: records what the section asks and reports as told.
class RecordingPlayer : public MobileLaunchVideoPlayer {
public:
    // One ordered list for all calls, so a test can check the sequence as well as the calls
    // themselves.
    QStringList calls;
    void initialize() override
    {
        calls.append(s("initialize"));
        // The result comes from the event loop, after initialize() has returned, as with a real
        // player. With this as the context, the timer is dropped if the player is destroyed first.
        // The value is published before the signal, so a slot of initializeSettled already reads
        // initialized as true.
        QTimer::singleShot(0, this, [this] {
            Value v = value();
            v.initialized = true;
            publish(v);
            emit initializeSettled(true);
        });
    }
    // The state changes go through set(), so the section sees a player that obeys at once, without
    // any media behind it.
    void play() override { set([](Value& v) { v.playing = true; }, s("play")); }
    void pause() override { set([](Value& v) { v.playing = false; }, s("pause")); }
    // The call is logged in whole microseconds: a jump to 13.05 s reads "seek 13050000".
    void seekTo(std::chrono::microseconds position) override
    {
        set([position](Value& v) { v.position = position; }, s("seek %1").arg(position.count()));
    }
    // QString::arg writes the double in its shortest form, so 0.0 is logged as "volume 0" and 1.0
    // as "volume 1".
    void setVolume(double volume) override { set([volume](Value& v) { v.volume = volume; }, s("volume %1").arg(volume)); }
    // Looping is only logged; unlike play or volume it publishes no new value.
    void setLooping(bool looping) override { calls.append(looping ? s("loop") : s("no loop")); }
    // An empty widget stands where the picture would be; the given parent owns it.
    QWidget* surface(QWidget* parent) override { return new QWidget(parent); }

private:
    // Logs the call before publishing, so that calls made in answer to the new value come later in
    // the list. The change is made on a copy of the current value, which leaves the other fields
    // as they were.
    template <typename F>
    void set(F change, const QString& call)
    {
        calls.append(call);
        Value v = value();
        change(v);
        publish(v);
    }
};

// Takes the code as drawn on screen, through a PNG in the folder, to the zbarimg program and
// returns the text it finds. A failed save gives a marker that matches no address; a missing
// zbarimg throws, so the test names the cause instead of showing an empty text.
QString readQrCode(QWidget* view, const QString& folder)
{
    const QString path = folder + s("/code.png");
    // Three times the size gives the reader more pixels per module, and the default fast scaling
    // keeps the module edges sharp.
    if (!view->grab().scaled(view->size() * 3).save(path))
        return s("<not saved>");
    QProcess zbar;
    // With --raw only the content is printed, without the symbology prefix; the final trim takes
    // off the line end.
    zbar.start(s("zbarimg"), { s("--raw"), s("-q"), path });
    if (!zbar.waitForStarted())
        throw std::runtime_error("zbarimg is missing (zbar-tools)");
    zbar.waitForFinished(20000);
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// Gives a test its own preferences folder, platform, usage collector and host window, and takes
// the global pointers to the fixture's platform and preferences back afterwards. A test puts the
// dialog it opens into the dialog member, which hands its cleanup to TearDown.
class MobileLaunchDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The folder has to be in the environment before the preferences are reset, so that what
        // is created afterwards starts from the test's own folder.
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        Preferences::resetInstance();
        resetMobileLaunchStateForTests();
        Platform::setInstance(&platform);
        // show() returns at once, so the test body can go on while the dialog is open; a modal
        // exec() would hold it until the dialog closes.
        DialogPresenter::present = [](QDialog* dialog) { dialog->show(); };
        // The collector is pointed at the local machine, where the fixture starts no server. The
        // tests read the records from its queue.
        UsageDataCollector::Options usage = UsageDataCollector::optionsForSite(s("http://127.0.0.1:9"));
        usage.installationId = [] { return s("test"); };
        collector = std::make_unique<UsageDataCollector>(usage);
        UsageDataCollector::setInstance(collector.get());
        window.resize(1000, 800);
        window.show();
    }
    void TearDown() override
    {
        // The pointer is null if the dialog was already destroyed by a test, so nothing is deleted
        // twice. The dialog goes while the platform and collector are still in place.
        if (dialog)
            delete dialog.data();
        // The platform is a member of the fixture, so the global pointer to it must go before the
        // fixture does.
        Platform::setInstance(nullptr);
        Preferences::resetInstance();
        resetMobileLaunchStateForTests();
    }

    // The common starting point: no video is fetched and both stores have a page. Tests change a
    // copy for their own case.
    MobileLaunchDlg::Options options()
    {
        MobileLaunchDlg::Options o;
        o.fetchVideo = false;
        o.videoLang = s("en");
        // One page address yields two links: the one in the code and the one the button opens. The
        // first test shows how they differ.
        o.googlePlay = mobileLaunchStoreLinksFor(MobileLaunchStore::googlePlay,
                                                 s("https://play.example.invalid/store/apps/details?id=app.cirrodesk.mobile"));
        o.appStore = mobileLaunchStoreLinksFor(MobileLaunchStore::appStore, s("https://apps.example.invalid/app/cirro"));
        return o;
    }

    // Runs what a show or a resize of the window leaves pending: the window
    // system's geometry events, the dialog's own fit to the window (a queued
    // call) and the layouts that fit asks for.
    static void settle()
    {
        // One pass is not enough, because each step posts the next: a geometry event queues the
        // fit, and the fit posts layout requests. The fixed number of rounds also ends when
        // something keeps posting events.
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Turns the queued usage records into short strings such as click_mobile_launch_play_store,
    // followed by a space and the parameters as compact JSON when there are any.
    QStringList events() const
    {
        QStringList out;
        for (const QString& record : collector->queuedRecords()) {
            // ordered_json keeps the keys in the order they were recorded, which the literal
            // comparisons with source before version rely on; plain json would sort them by name.
            const auto json = nlohmann::ordered_json::parse(record.toStdString());
            out.append(QString::fromStdString(json["event"].get<std::string>())
                       + (json.contains("parameters") ? s(" ") + QString::fromStdString(json["parameters"].dump()) : QString()));
        }
        return out;
    }

    // Members are destroyed from the last to the first: the window, with the widgets it still
    // owns, goes before the collector and the platform, and the folder goes last.
    QTemporaryDir folder;
    RecordingUrlPlatform platform;
    std::unique_ptr<UsageDataCollector> collector;
    QMainWindow window;
    // A QPointer turns null when the dialog is destroyed, for instance by closing it, which is
    // what TearDown and the closing check in the automatic showing test depend on.
    QPointer<MobileLaunchDlg> dialog;
};

TEST_F(MobileLaunchDlgTest, StoreCodesReadBackAndTheButtonsOpenTheirPages)
{
    dialog = MobileLaunchDlg::showWith(&window, s("help_menu"), options());
    // Showing the dialog is enough to store the shown key; no button has been pressed yet.
    EXPECT_TRUE(Preferences::instance().getBool(QString::fromLatin1(kMobileLaunchShownKey)).value_or(false));
    const MobileLaunchDlg::Options o = options();
    // The code carries a referrer with one field, the button further down one with four. In both,
    // %3D and %26 stand for = and &, escaped so that the whole campaign text stays the value of
    // the single referrer parameter. The App Store address is used unchanged in both places.
    EXPECT_EQ(readQrCode(dialog->qrView(MobileLaunchStore::googlePlay), folder.path()),
              s("https://play.example.invalid/store/apps/details?id=app.cirrodesk.mobile&referrer=utm_source%3Ddesktop"));
    EXPECT_EQ(readQrCode(dialog->qrView(MobileLaunchStore::appStore), folder.path()), s("https://apps.example.invalid/app/cirro"));

    dialog->storeButton(MobileLaunchStore::googlePlay)->click();
    dialog->storeButton(MobileLaunchStore::appStore)->click();
    EXPECT_EQ(platform.opened,
              (QStringList { s("https://play.example.invalid/store/apps/details?id=app.cirrodesk.mobile&referrer=utm_source%3Dcirrodesk_desktop%26utm_medium%3Dpopup%26utm_campaign%3Dmobile_110_2026q4%26utm_content%3Ddesktop_dlg"),
                             s("https://apps.example.invalid/app/cirro") }));
    // The whole list is compared, so an extra event or a changed order fails as well. The clicks
    // carry no parameters and appear as bare names.
    EXPECT_EQ(events(), (QStringList { s(R"(show_mobile_launch_dlg {"source":"help_menu","version":"1.1"})"),
                                       s("click_mobile_launch_play_store"), s("click_mobile_launch_app_store") }));
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(MobileLaunchDlgTest, AnAddressTooLongForItsCodeShowsNoCode)
{
    MobileLaunchDlg::Options o = options();
    // The base has 29 characters, so this address has 89. The Play address in the other code has
    // 101 and is still expected to have its code, so the two stores do not share one length limit.
    o.appStore = mobileLaunchStoreLinksFor(MobileLaunchStore::appStore, s("https://apps.example.invalid/") + QString(60, u'x'));
    dialog = MobileLaunchDlg::showWith(&window, s("menu_button"), o);
    EXPECT_TRUE(dialog->qrView(MobileLaunchStore::googlePlay)->hasCode());
    EXPECT_FALSE(dialog->qrView(MobileLaunchStore::appStore)->hasCode());
}

// A build without a store page shows no tile for that store: no empty code box
// and no button that leads nowhere; without any page no install step at all.
TEST_F(MobileLaunchDlgTest, AStoreWithoutAPageInThisBuildHasNoTile)
{
    // The flags serve both as the set-up and as the expected result, so one loop body checks the
    // two cases.
    struct Case {
        const char* name;
        bool playPage;
        bool appPage;
    };
    for (const Case c : { Case { "no store pages", false, false }, Case { "only the App Store", false, true } }) {
        SCOPED_TRACE(c.name);
        MobileLaunchDlg::Options o = options();
        if (!c.playPage)
            o.googlePlay = mobileLaunchStoreLinksFor(MobileLaunchStore::googlePlay, QString());
        if (!c.appPage)
            o.appStore = mobileLaunchStoreLinksFor(MobileLaunchStore::appStore, QString());
        dialog = MobileLaunchDlg::showWith(&window, s("menu_button"), o);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // Comparing the null check with the flag covers both directions: a tile that should be
        // there and one that should not.
        EXPECT_EQ(dialog->qrView(MobileLaunchStore::googlePlay) != nullptr, c.playPage);
        EXPECT_EQ(dialog->storeButton(MobileLaunchStore::googlePlay) != nullptr, c.playPage);
        EXPECT_EQ(dialog->qrView(MobileLaunchStore::appStore) != nullptr, c.appPage);
        EXPECT_EQ(dialog->storeButton(MobileLaunchStore::appStore) != nullptr, c.appPage);
        // Counts the code views in the whole dialog, so an empty box that qrView() does not return
        // would be noticed too.
        EXPECT_EQ(dialog->findChildren<MobileLaunchQrView*>().size(), int(c.playPage) + int(c.appPage));
        EXPECT_EQ(dialog->findChild<QWidget*>(s("mobileLaunchInstallStep")) != nullptr, c.playPage || c.appPage);
        if (c.appPage) {
            EXPECT_TRUE(dialog->qrView(MobileLaunchStore::appStore)->hasCode());
            dialog->storeButton(MobileLaunchStore::appStore)->click();
            // The list of opened addresses is kept across the loop. It holds one entry here
            // because only the second case has a button to press.
            EXPECT_EQ(platform.opened, QStringList { s("https://apps.example.invalid/app/cirro") });
        }
        // Removes this round's dialog before the next one opens. The pointer becomes null, so
        // TearDown has nothing left to delete.
        delete dialog.data();
    }
}

TEST_F(MobileLaunchDlgTest, DontShowAgainHidesTheMenuButtonAndUntickingRemovesTheKey)
{
    // The button exists before the dialog opens, so it has to follow the switch while it is alive,
    // not just read the preference when it is made.
    MobileLaunchButton button;
    button.show();
    EXPECT_FALSE(button.isHidden());
    dialog = MobileLaunchDlg::showWith(&window, s("menu_button"), options());
    const QString key = QString::fromLatin1(kMobileLaunchDontShowAgainKey);

    dialog->dontShowAgainBox()->click();
    EXPECT_TRUE(Preferences::instance().getBool(key).value_or(false));
    EXPECT_TRUE(button.isHidden());
    dialog->dontShowAgainBox()->click();
    // Unticking takes the key out instead of storing false, hence the check for its presence and
    // not for its value.
    EXPECT_FALSE(Preferences::instance().containsKey(key));
    EXPECT_FALSE(button.isHidden());
}

TEST_F(MobileLaunchDlgTest, TheMenuButtonLosesItsBadgeForGoodAfterOnePress)
{
    auto button = std::make_unique<MobileLaunchButton>(&window);
    button->show();
    EXPECT_FALSE(button->seen());
    // isVisibleTo() asks whether the badge would show if the button did, so the result does not
    // depend on the windows around it.
    EXPECT_TRUE(button->badge()->isVisibleTo(button.get()));
    button->button()->click();
    EXPECT_TRUE(button->seen());
    EXPECT_FALSE(button->badge()->isVisibleTo(button.get()));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() || !QApplication::topLevelWidgets().isEmpty(); }, 1000));
    // The press opens the dialog without returning it, so it is looked for among the top-level
    // widgets. Storing it in the member lets TearDown delete it.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<MobileLaunchDlg*>(top))
            dialog = qobject_cast<MobileLaunchDlg*>(top);
    }
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(events().contains(s("click_mobile_launch_button")));
    // A button made later already counts as seen, so the mark is kept outside the button that was
    // pressed.
    MobileLaunchButton again;
    EXPECT_TRUE(again.seen());
    EXPECT_FALSE(again.badge()->isVisibleTo(&again));
}

TEST_F(MobileLaunchDlgTest, ALowWindowShrinksTheStageToThreeQuartersAndAHighOneRestoresIt)
{
    window.resize(1000, 420);
    dialog = MobileLaunchDlg::showWith(&window, s("auto"), options());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    settle();
    // The fit is also called directly, so the measurements do not hang on when the queued one ran;
    // the second settle() lets the layouts follow it.
    dialog->fitToWindow();
    settle();
    const int stageWidth = dialog->videoSection()->width();
    // The stage is naturally 16:9. With a width of 640 that is 360, and the lower limit of three
    // quarters is 270. Adding 0.5 before the cast rounds to the nearest pixel.
    const double natural = stageWidth * 9.0 / 16.0;
    EXPECT_TRUE(dialog->chosenStageHeight().has_value());
    EXPECT_EQ(dialog->videoSection()->stage()->height(), int(0.75 * natural + 0.5));
    // The dialog leaves 48 pixels of the window's height free, so it may be at most 372 high here.
    EXPECT_LE(dialog->height(), 420 - 48);
    EXPECT_EQ(dialog->width(), MobileLaunchDlg::widthIn(1000));

    window.resize(1000, 1400);
    // The window system may apply the new size later, so the test waits for it before fitting
    // again.
    ASSERT_TRUE(QTest::qWaitFor([this] { return window.height() == 1400; }, 5000));
    settle();
    dialog->fitToWindow();
    settle();
    // No chosen height means that the stage follows its natural ratio again.
    EXPECT_FALSE(dialog->chosenStageHeight().has_value());
    EXPECT_EQ(dialog->videoSection()->stage()->height(), int(natural + 0.5));
    // A window 500 wide leaves 80 for the margins and gives 420. With 60 the same sum would be
    // -20, and the width stops at 0.
    EXPECT_EQ(MobileLaunchDlg::widthIn(500), 420);
    EXPECT_EQ(MobileLaunchDlg::widthIn(60), 0);
}

TEST_F(MobileLaunchDlgTest, OpenedInARoomyWindowItShowsTheStoreTilesWithoutScrolling)
{
    window.resize(1000, 1400);
    dialog = MobileLaunchDlg::showWith(&window, s("menu_button"), options());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    settle();
    const int stageWidth = dialog->videoSection()->width();
    EXPECT_FALSE(dialog->chosenStageHeight().has_value());
    EXPECT_EQ(dialog->videoSection()->stage()->height(), int(stageWidth * 9.0 / 16.0 + 0.5));
    // Everything fits: nothing to scroll, the store buttons inside the view.
    QScrollArea* scroll = dialog->scrollArea();
    // A scroll bar whose maximum is 0 has no range, so the content is not higher than the view.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    for (MobileLaunchStore store : { MobileLaunchStore::googlePlay, MobileLaunchStore::appStore }) {
        QPushButton* button = dialog->storeButton(store);
        // The button's rectangle is moved into the viewport's coordinates; contains() then fails
        // if even one edge is cut off.
        const QRect inView(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(inView)) << int(store);
    }
    EXPECT_LE(dialog->height(), 1400 - 48);
    // The pill is a small label centred in the title bar, not as high as it.
    auto* pill = dialog->findChild<QLabel*>(s("mobileLaunchPill"));
    ASSERT_TRUE(pill);
    EXPECT_LE(pill->height(), 20);
    EXPECT_GT(pill->y(), 10);
}

TEST_F(MobileLaunchDlgTest, OpenedInALowWindowItFillsTheRoomAndShrinksTheStage)
{
    window.resize(1000, 560);
    dialog = MobileLaunchDlg::showWith(&window, s("menu_button"), options());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    settle();
    // The height is exactly the 512 that the window allows, not merely below it: the room is used
    // up before the stage gives way further.
    EXPECT_EQ(dialog->height(), 560 - 48);
    ASSERT_TRUE(dialog->chosenStageHeight().has_value());
    const double natural = dialog->videoSection()->width() * 9.0 / 16.0;
    // Between the two limits: smaller than the natural height, but not below three quarters of it.
    // At a width of 640 that means from 270 to 359.
    EXPECT_LT(dialog->videoSection()->stage()->height(), int(natural + 0.5));
    EXPECT_GE(dialog->videoSection()->stage()->height(), int(0.75 * natural + 0.5));
}

TEST_F(MobileLaunchDlgTest, TheAutomaticShowingWaitsForAHiddenWindowAndOpensOnceWhenItIsFocused)
{
    Global::setWindowId(0);
    WidgetAppWindow::install();
    AppWindow::setWindow(&window);
    // A local object does the reset because a failed ASSERT returns from the test early. Its
    // destructor still runs then, and the global window pointer does not outlive the fixture's
    // window.
    struct WindowReset {
        ~WindowReset()
        {
            AppWindow::setWindow(nullptr);
            AppWindow::setBackend(nullptr);
        }
    } windowReset;
    auto* page = new QWidget(&window);
    window.setCentralWidget(page);
    // The controller opens the dialog by itself, so the test has to search for it. Dialogs that
    // exist but are hidden do not count.
    const auto shownDialog = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<MobileLaunchDlg*>(top); found && found->isVisible())
                return found;
        }
        // The cast gives both returns the same type, which the deduced return type of the lambda
        // needs.
        return static_cast<MobileLaunchDlg*>(nullptr);
    };

    // The window must be hidden before run(), so that the attempt has to wait instead of opening
    // the dialog.
    window.hide();
    MobileLaunchAutoShowController& controller = MobileLaunchAutoShowController::of(page);
    controller.run(s("startup"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.sequencer().armed(); }, 5000));
    EXPECT_FALSE(shownDialog());
    // Waiting does not use up the automatic showing; the preferences still allow it.
    EXPECT_TRUE(shouldAutoShowMobileLaunch(Preferences::instance()));

    window.show();
    // Focus is set by hand, so the test does not depend on a window manager to activate the
    // window.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownDialog() != nullptr; }, 5000));
    dialog = shownDialog();
    EXPECT_TRUE(events().contains(s(R"(show_mobile_launch_dlg {"source":"auto","version":"1.1"})"))) << events().join(u'\n').toStdString();
    EXPECT_FALSE(controller.sequencer().armed());
    dialog->close();
    // Closing also destroys the dialog, some time later in the event loop; the QPointer shows when
    // that has happened.
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialog.isNull(); }, 5000));

    // Once shown, a later focus or start-up attempt opens nothing.
    QApplication::setActiveWindow(nullptr);
    // The active window was cleared just before, so this is a real change of focus and not a
    // repeat of the current state.
    QApplication::setActiveWindow(&window);
    controller.run(s("startup"));
    QTest::qWait(200); // quiet period: a second dialog would open in this time
    EXPECT_FALSE(shownDialog());
    EXPECT_EQ(events().count(s(R"(show_mobile_launch_dlg {"source":"auto","version":"1.1"})")), 1);
}

TEST_F(MobileLaunchDlgTest, WithoutTheVideoThePosterShowsAndTheChaptersAreOff)
{
    dialog = MobileLaunchDlg::showWith(&window, s("auto"), options());
    MobileLaunchVideoSection* section = dialog->videoSection();
    // Without a fetch the section is in the failed state as soon as the dialog is shown, so there
    // is nothing to wait for.
    EXPECT_EQ(section->state(), MobileLaunchVideoSection::VideoState::failed);
    EXPECT_FALSE(section->firstFramePlaceholder());
    for (MobileLaunchChapterButton* chapter : section->chapterButtons())
        EXPECT_FALSE(chapter->isEnabled());
    EXPECT_FALSE(section->soundButton()->isVisibleTo(section));
    // With an empty remote list only the text of step 2 shows.
    EXPECT_EQ(dialog->sendRemotesButton(), nullptr);
}

// The dialog at its full width (a 1280 x 800 window): every chapter shows its
// whole label, on one line or two, in each of the nine languages.
TEST_F(MobileLaunchDlgTest, EveryChapterLabelShowsWholeInEveryLanguage)
{
    window.resize(1280, 800);
    // The language is global to the process. The guard puts the first one back however the test
    // ends, so later tests find their expected texts.
    const auto restore = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(0); });
    for (int language = 0; language <= int(UILanguage::indonesian); ++language) {
        LocalizationScope::instance().applyUiLanguage(language);
        SCOPED_TRACE(language);
        dialog = MobileLaunchDlg::showWith(&window, s("help_menu"), options());
        QApplication::processEvents();
        // The label is measured as the current chapter and as an ordinary one, with the fit read
        // again after each change.
        for (const bool current : { false, true }) {
            for (MobileLaunchChapterButton* chapter : dialog->videoSection()->chapterButtons()) {
                chapter->setProgress(0, current);
                const MobileLaunchChapterButton::LabelFit fit = chapter->labelFit();
                // Joining the lines with spaces must give back the full text, which rules out a
                // shortened label or a lost word.
                EXPECT_EQ(fit.lines.join(u' '), chapter->text()) << chapter->text().toStdString();
                EXPECT_LE(fit.lines.size(), 2);
                const QFontMetricsF metrics(fit.font);
                for (const QString& line : fit.lines)
                    EXPECT_LE(metrics.horizontalAdvance(line), fit.room) << line.toStdString();
                EXPECT_LE(fit.lines.size() * metrics.lineSpacing(), chapter->height() - 3) << chapter->text().toStdString();
                // The font may be made smaller to fit the label, but not below 9 pixels.
                EXPECT_GE(QFontInfo(fit.font).pixelSize(), 9) << chapter->text().toStdString();
            }
        }
        // A new dialog is built for the next language, so its texts are made in that language from
        // the start.
        delete dialog.data();
    }
}

TEST_F(MobileLaunchDlgTest, AVideoOnDiskPlaysMutedAndAChapterJumpLandsInItsChapter)
{
    const QString videos = folder.path() + s("/mobile_launch");
    QDir().mkpath(videos);
    QFile file(videos + s("/promo_en.mp4"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content does not matter: the recording player does not open the file. It only has to lie
    // in the video folder under the name that the address ends with.
    file.write("not really a video");
    file.close();
    // Only an observer: the factory hands the ownership on and leaves the address here, which is
    // valid as long as the player lives.
    RecordingPlayer* player = nullptr;
    MobileLaunchDlg::Options o = options();
    o.fetchVideo = true;
    o.videoUrl = QUrl(s("http://127.0.0.1:9/promo_en.mp4"));
    o.videoFolder = videos;
    o.playerFactory = [&player](const QString&) {
        auto made = std::make_unique<RecordingPlayer>();
        player = made.get();
        return std::unique_ptr<MobileLaunchVideoPlayer>(std::move(made));
    };
    dialog = MobileLaunchDlg::showWith(&window, s("auto"), o);
    MobileLaunchVideoSection* section = dialog->videoSection();
    EXPECT_TRUE(section->firstFramePlaceholder());
    ASSERT_TRUE(QTest::qWaitFor([section] { return section->state() == MobileLaunchVideoSection::VideoState::ready; }, 5000));
    // The volume is set to 0 before play, so no sound is heard at the start.
    EXPECT_EQ(player->calls, (QStringList { s("initialize"), s("volume 0"), s("loop"), s("play") }));

    section->chapterButtons().at(int(MobileLaunchChapter::sync))->click();
    // mid(4) skips the four start-up calls. The jump goes to 13.05 s and then plays, so a paused
    // video would run on from the chapter.
    EXPECT_EQ(player->calls.mid(4), (QStringList { s("seek 13050000"), s("play") }));
    EXPECT_TRUE(section->chapterButtons().at(int(MobileLaunchChapter::sync))->isCurrent());
    EXPECT_TRUE(events().contains(s(R"(click_mobile_launch_chapter {"chapter":"sync"})")));

    section->toggleSound();
    EXPECT_EQ(player->calls.last(), s("volume 1"));
    section->togglePlay();
    // The toggle turns into a pause because the recorder has published playing as true since the
    // last play.
    EXPECT_EQ(player->calls.last(), s("pause"));
}

} // namespace
