// The welcome and done steps and the shared banners on the offscreen
// platform: task cards and their demonstration chips through a recording URL
// opener, the language prefix of the demonstration pages, the done step's
// cards per task, the summary table and the banners folding and unfolding.
#include "ui/wizard/done_step.h"
#include "ui/wizard/welcome_step.h"
#include "ui/wizard/wizard_banners.h"
#include "ui/wizard/wizard_demo_links.h"
#include "ui/wizard/wizard_handoff.h"
#include "ui/wizard/wizard_theme.h"

#include "ui/components/dialogs.h"
#include "ui/theme/app_theme.h"
#include "platform/platform.h"
#include "wizard/wizard_controller.h"

#include "support/text.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Polls rather than waits on a signal: the predicate is tested before each pass, so a condition
// that already holds returns without processing any event. Passing a predicate that is never true
// turns this into a fixed wait of `ms`, which the tests use to show that nothing happens.
bool stepsSpinUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition that came true in the last pass before the
    // timeout still counts as success.
    return done();
}

// Opens URLs into a list; whether it succeeds is the test's choice.
class WizardRecordingPlatform : public Platform {
public:
    QList<QUrl> opened;
    bool opens = true;
    QString osName() const override { return s("test"); }
    // The limit queries report "not known" and leave the error argument untouched; the steps under
    // test need only openUrl from this class.
    std::optional<OpenFileLimits> getOpenFileLimits(int&) override { return std::nullopt; }
    bool setOpenFileLimits(const OpenFileLimits&, int&) override { return false; }
    std::optional<qint64> systemMaxOpenFiles() override { return std::nullopt; }
    quint64 unlimitedOpenFiles() const override { return 0; }
    bool launchAtLoginIsEnabled() override { return false; }
    bool setLaunchAtLoginEnabled(bool, const QString&) override { return false; }
    // Records the address before answering, so a refused opening shows up in `opened` as well; the
    // language prefix test relies on this with `opens` set to false.
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return opens;
    }
};

// Flattens each hand-over and the state it used into one string, so a test can compare the call
// and its arguments with a single expected value, such as "mount cloud:photos" or "jobs 42".
class WizardStepsHandoff : public WizardHandoff {
public:
    QStringList calls;
    void openCompare(QWidget*, const WizardState&) override { calls.append(s("compare")); }
    void openBrowse(const WizardState&) override { calls.append(s("browse")); }
    void openMount(const WizardState& state) override { calls.append(s("mount ") + state.mountRemote + s(":") + state.mountRemotePath); }
    void openCrypt(const WizardState& state) override { calls.append(s("crypt ") + state.cryptName); }
    void openJobManager(QWidget*, qint64 jobId) override { calls.append(s("jobs %1").arg(jobId)); }
};

// Delivers press and release straight to the widget and synchronously, without hit testing. An
// event the widget ignores still travels to its parent as Qt does for real mouse input, so a chip
// that let its click through would select the card around it.
void stepsClick(QWidget* widget)
{
    // In the widget's own coordinates, near the top left corner; the widget must be larger than 3
    // pixels each way for the release to count as inside it.
    const QPointF at(3, 3);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The button that caused the event is still the left one, but the set of held buttons is
    // empty, because on release it is no longer down.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

class WizardStepsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Plain pointers to fixture members: the fixture keeps ownership, and TearDown has to take
        // them back before the members are destroyed.
        Platform::setInstance(&platform);
        WizardHandoff::setInstance(&handoff);
        // Writes an event as its name, a space and the "demo" parameter, for example
        // "wizard_demo_open sync". An event without that parameter would end in the bare space.
        WizardController::Hooks::logUsageEvent = [this](const QString& name, const QVariantMap& parameters) {
            events.append(name + s(" ") + parameters.value(s("demo")).toString());
        };
        // Reads the member when it is called, not when it is installed, so a test can reset
        // `mainPage` later and the hook then returns null.
        DialogPresenter::mainPage = [this]() -> QWidget* { return mainPage.get(); };
    }
    void TearDown() override
    {
        WizardHandoff::setInstance(nullptr);
        Platform::setInstance(nullptr);
    }

    WizardRecordingPlatform platform;
    WizardStepsHandoff handoff;
    WizardController controller;
    QStringList events;
    // Never shown; it only has to be a non-null page for the code that asks for one.
    std::unique_ptr<QWidget> mainPage = std::make_unique<QWidget>();
};

TEST_F(WizardStepsTest, LanguagePrefixOfTheDemonstrationPages)
{
    struct Case {
        QLocale locale;
        QString prefix;
    };
    // An empty prefix means the pages at the site's root, expected here for English and
    // Portuguese. For Chinese the script decides and not the territory: traditional script with
    // China as territory still gives "zh-Hant". The last row uses the old code "in" for
    // Indonesian, which must come out as "id".
    const Case cases[] = {
        { QLocale(s("en_US")), QString() },
        { QLocale(s("pt_BR")), QString() },
        { QLocale(s("zh_CN")), s("zh-Hans") },
        { QLocale(s("zh_HK")), s("zh-Hant") },
        { QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::China), s("zh-Hant") },
        { QLocale(s("ja_JP")), s("ja") },
        { QLocale(s("de_DE")), s("de") },
        { QLocale(s("in")), s("id") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WizardDemoLinks::languagePrefix(c.locale), c.prefix) << c.locale.name().toStdString();

    const QString base = WizardDemoLinks::siteBaseAddress;
    // The prefix is a path segment of its own: "de" gives "/de/demo/sync-demo", while an empty
    // prefix gives "/demo/mount-demo" without a doubled slash.
    EXPECT_EQ(WizardDemoLinks::taskDemoUri(WizardTask::sync, QLocale(s("de_DE"))), QUrl(base + s("/de/demo/sync-demo")));
    EXPECT_EQ(WizardDemoLinks::taskDemoUri(WizardTask::mount, QLocale(s("en_US"))), QUrl(base + s("/demo/mount-demo")));
    EXPECT_EQ(WizardDemoLinks::hubUri(QLocale(s("zh_TW"))), QUrl(base + s("/zh-Hant/demo")));
    // Browsing has no demonstration page, so there is no address in any form; the welcome step's
    // browse card accordingly has no chip.
    EXPECT_EQ(WizardDemoLinks::taskDemoUri(WizardTask::browse), std::nullopt);

    // Through the recording opener: the event goes first, a refusal is only logged.
    platform.opens = false;
    WizardDemoLinks::open(QUrl(base + s("/demo")), s("all"));
    EXPECT_EQ(platform.opened, QList<QUrl> { QUrl(base + s("/demo")) });
    EXPECT_EQ(events, QStringList { s("wizard_demo_open all") });
}

TEST_F(WizardStepsTest, WelcomeCardsSelectAndTheirChipsOpenTheDemonstrationWithoutSelecting)
{
    QWidget host;
    // Owned by `host` through Qt's parent relation, hence no delete.
    auto* step = new WelcomeStep(controller, &host);
    host.resize(900, 600);
    host.show();
    for (WizardTask task : kAllWizardTasks) {
        WizardTaskCard* card = step->card(task);
        ASSERT_NE(card, nullptr);
        EXPECT_FALSE(card->isSelected());
        EXPECT_EQ(card->demoChip() != nullptr, task != WizardTask::browse) << wizardTaskName(task).toStdString();
    }

    // The chip opens the page and sends the event, the card stays unchosen.
    stepsClick(step->card(WizardTask::sync)->demoChip());
    ASSERT_EQ(platform.opened.size(), 1);
    // Only the end of the address is compared, since a language prefix may stand before it
    // depending on the locale the test runs under.
    EXPECT_TRUE(platform.opened[0].toString().endsWith(s("/demo/sync-demo"))) << platform.opened[0].toString().toStdString();
    EXPECT_EQ(events, QStringList { s("wizard_demo_open sync") });
    EXPECT_FALSE(controller.state().task.has_value());

    // A tap on the crypt card chooses it; only that card is marked.
    stepsClick(step->card(WizardTask::crypt));
    EXPECT_EQ(controller.state().task, WizardTask::crypt);
    // The controller's state changes at once, but the card's mark may follow through the event
    // loop, so it is waited for. The card is looked up again on each poll instead of being held
    // across the update.
    ASSERT_TRUE(stepsSpinUntil([&] { return step->card(WizardTask::crypt) && step->card(WizardTask::crypt)->isSelected(); }));
    for (WizardTask task : kAllWizardTasks)
        EXPECT_EQ(step->card(task)->isSelected(), task == WizardTask::crypt);

    // Another choice replaces it and puts the index back to 0.
    controller.goNext();
    // Comes after goNext so that the index check below does not merely see the 0 it started with.
    stepsClick(step->card(WizardTask::backup));
    EXPECT_EQ(controller.state().task, WizardTask::backup);
    EXPECT_EQ(controller.state().stepIndex, 0);

    // The hub button sends "all".
    auto* all = step->findChild<QPushButton*>(s("wizardAllDemosButton"));
    ASSERT_NE(all, nullptr);
    all->click();
    // Only the last entry is compared, because the chip click above has already left its own event
    // in the list.
    EXPECT_EQ(events.last(), s("wizard_demo_open all"));
}

TEST_F(WizardStepsTest, DoneCardsFollowTheTaskAndActAfterClosing)
{
    struct Case {
        const char* name;
        std::optional<WizardTask> task;
        bool savedJob;
        QStringList titles;
        QString subtitle;
        QString firstCardCall; // what the first card hands over to ("" for nothing)
    };
    // Sync appears twice to show that the saved job, not the task, brings the Job Manager card.
    // Without a task the step is expected to use the mount subtitle but offer only "Launch App".
    const Case cases[] = {
        { "sync job", WizardTask::sync, true, { s("Open Job Manager") }, s("Sync started."), s("jobs 42") },
        { "sync without job", WizardTask::sync, false, { s("Launch App") }, s("Sync started."), QString() },
        { "mount", WizardTask::mount, false, { s("Open Remote"), s("Open Mounted Folder") },
          s("Mount is configured and ready to use."), s("mount cloud:photos") },
        { "crypt", WizardTask::crypt, false, { s("Open Remote") }, s("Encrypted remote created and ready to use."),
          s("crypt secret") },
        { "compare", WizardTask::compare, false, { s("Launch App") }, s("Comparison ready to review."), QString() },
        { "browse", WizardTask::browse, false, { s("Launch App") }, s("Ready to browse your files."), QString() },
        { "no task", std::nullopt, false, { s("Launch App") }, s("Mount is configured and ready to use."), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handoff.calls.clear();
        // The controller is shared by all cases; without the reset, "sync without job" would still
        // carry job 42 from the case before it.
        controller.reset();
        if (c.task)
            controller.selectTask(*c.task);
        // Mount and crypt data are set in every case, so the cards have to follow the chosen task
        // and not whichever data happens to be filled in.
        WizardMountChange mount;
        mount.remote = s("cloud");
        mount.path = s("photos");
        controller.setMount(mount);
        WizardCryptChange crypt;
        crypt.name = s("secret");
        controller.setCrypt(crypt);
        if (c.savedJob)
            controller.setCreatedJob(42, s("Nightly"));
        QWidget window;
        int closes = 0;
        auto* step = new DoneStep(controller, [&closes] { ++closes; }, &window, &window);
        window.show();
        QStringList titles;
        for (WizardDoneActionCard* card : step->actionCards())
            titles.append(card->title());
        EXPECT_EQ(titles, c.titles);
        auto* subtitle = step->findChild<QLabel*>(s("wizardDoneSubtitle"));
        ASSERT_NE(subtitle, nullptr);
        EXPECT_EQ(subtitle->text(), c.subtitle);
        auto* banner = step->findChild<QLabel*>(s("wizardSavedJobText"));
        // The banner must be absent, not just empty, when no job was saved.
        EXPECT_EQ(banner != nullptr, c.savedJob);
        if (banner) {
            EXPECT_EQ(banner->text(), s("Saved as the job \"Nightly\". You can manage or re-run it anytime in Job Manager."));
        }

        // Only the first card is acted on; the mount case's second card, "Open Mounted Folder", is
        // checked by title alone.
        step->actionCards().first()->tap();
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(handoff.calls.isEmpty()); // only after the next frame
        // Where a call is expected, wait until it arrives. Where none is, let events run for 100
        // ms so that a stray call would have time to be recorded; that wait always times out and
        // its result is dropped.
        if (!c.firstCardCall.isEmpty())
            EXPECT_TRUE(stepsSpinUntil([&] { return !handoff.calls.isEmpty(); }));
        else
            stepsSpinUntil([] { return false; }, 100);
        EXPECT_EQ(handoff.calls, c.firstCardCall.isEmpty() ? QStringList() : QStringList { c.firstCardCall });
    }
}

TEST_F(WizardStepsTest, JobManagerCardOpensNothingWithoutTheMainPage)
{
    controller.selectTask(WizardTask::backup);
    controller.setCreatedJob(7, s("Photos"));
    QWidget window;
    int closes = 0;
    auto* step = new DoneStep(controller, [&closes] { ++closes; }, &window, &window);
    // The page goes away after the step is built but before the tap, so the step must ask for it
    // at the time of the action. The wizard still closes; only the hand-over is left out.
    mainPage.reset();
    step->actionCards().first()->tap();
    stepsSpinUntil([] { return false; }, 100);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(handoff.calls.isEmpty());
}

TEST_F(WizardStepsTest, SummaryTableColoursOnlyTheRowsItIsGiven)
{
    const QColor red(200, 0, 0);
    // The colour map is keyed by the zero-based row, so 1 means "Destination" and row 0 must keep
    // its normal colour. The value labels carry the same row number in their object names.
    WizardSummaryTable table({ { s("Source"), s("a:") }, { s("Destination"), s("b:") } }, { { 1, red } });
    auto* first = table.findChild<QLabel*>(s("wizardSummaryValue0"));
    auto* second = table.findChild<QLabel*>(s("wizardSummaryValue1"));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(second->styleSheet().contains(WizardTheme::css(red)));
    EXPECT_FALSE(first->styleSheet().contains(WizardTheme::css(red)));
}

TEST_F(WizardStepsTest, BannersFoldAndUnfold)
{
    WizardErrorBanner error(s("Could not connect"), false, std::nullopt, s("dial tcp: refused"), s("Show details"),
                            s("Hide details"));
    // A child of a hidden widget never reports itself visible, so without this the check after
    // unfolding would fail even if the toggle worked.
    error.show();
    auto* toggle = error.findChild<QPushButton*>(s("wizardErrorBannerDetailsToggle"));
    auto* details = error.findChild<QLabel*>(s("wizardErrorBannerDetails"));
    ASSERT_TRUE(toggle && details);
    EXPECT_EQ(error.findChild<QLabel*>(s("wizardErrorBannerTitle")), nullptr);
    // Without a title the message carries the danger colour; in the warning below, which has a
    // title, the title carries the warning colour.
    EXPECT_TRUE(error.findChild<QLabel*>(s("wizardErrorBannerMessage"))
                    ->styleSheet()
                    .contains(WizardTheme::css(WizardTheme::current().danger)));
    EXPECT_EQ(toggle->text(), s("Show details"));
    EXPECT_FALSE(details->isVisible());
    toggle->click();
    EXPECT_EQ(toggle->text(), s("Hide details"));
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->text(), s("dial tcp: refused"));
    toggle->click();
    EXPECT_FALSE(details->isVisible());

    // No details text means no toggle button at all, so the two toggle labels may be empty.
    WizardErrorBanner warning(s("Slow"), true, s("Heads up"), std::nullopt, QString(), QString());
    EXPECT_EQ(warning.findChild<QPushButton*>(s("wizardErrorBannerDetailsToggle")), nullptr);
    EXPECT_TRUE(warning.findChild<QLabel*>(s("wizardErrorBannerTitle"))
                    ->styleSheet()
                    .contains(WizardTheme::css(WizardTheme::current().warning)));

    for (const QList<QPair<QString, QString>>& rows :
         { QList<QPair<QString, QString>> { { s("Cache mode"), s("writes") }, { s("Read only"), s("off") } },
           QList<QPair<QString, QString>> {} }) {
        WizardRecommendedDefaultsBanner defaults(rows);
        defaults.show();
        auto* button = defaults.findChild<QPushButton*>(s("wizardShowOptions"));
        auto* rowBox = defaults.findChild<QWidget*>(s("wizardRecommendedDefaultsRows"));
        ASSERT_TRUE(button && rowBox);
        EXPECT_EQ(button->text(), s("Show options"));
        EXPECT_FALSE(rowBox->isVisible());
        button->click();
        EXPECT_EQ(button->text(), s("Hide options"));
        EXPECT_TRUE(rowBox->isVisible());
        EXPECT_NE(rowBox->findChild<QFrame*>(s("wizardRecommendedDefaultsDivider")), nullptr);
        // Each row is one name and one value label: two rows give 4, and the empty list gives 0
        // while the divider is still there.
        EXPECT_EQ(rowBox->findChildren<QLabel*>().size(), rows.size() * 2);
        button->click();
        EXPECT_FALSE(rowBox->isVisible());
    }
}

} // namespace

namespace {

TEST(WizardThemeTest, FollowsTheBrightnessAndInterpolatesEachColour)
{
    EXPECT_EQ(WizardTheme::forTheme(AppTheme::dark()), WizardTheme::dark());
    EXPECT_EQ(WizardTheme::forTheme(AppTheme::light()), WizardTheme::light());
    // fromRgba reads the number as alpha, red, green, blue, so the leading FF makes the accent
    // fully opaque.
    EXPECT_EQ(WizardTheme::dark().accent, QColor::fromRgba(0xFF5B8DEF));
    EXPECT_EQ(WizardTheme::light().accent, QColor::fromRgba(0xFF0A7280));
    const WizardTheme dark = WizardTheme::dark();
    const WizardTheme light = WizardTheme::light();
    // Both ends must be hit exactly: 0.0 gives the theme lerp is called on, 1.0 the one passed in.
    EXPECT_EQ(dark.lerp(light, 0.0).rgbaList(), dark.rgbaList());
    EXPECT_EQ(dark.lerp(light, 1.0).rgbaList(), light.rgbaList());
    const WizardTheme half = dark.lerp(light, 0.5);
    // The midpoint gets a tolerance because channels may be rounded to 8 bits, where one step is
    // about 0.004.
    EXPECT_NEAR(half.surface.redF(), (dark.surface.redF() + light.surface.redF()) / 2, 0.01);
    EXPECT_NEAR(half.textFaint.blueF(), (dark.textFaint.blueF() + light.textFaint.blueF()) / 2, 0.01);
}

} // namespace

// A keyboard user reaches the task cards with Tab and chooses one with Space
// or Return; a screen reader finds each as a button with its name and a
// press action, and so the done step's next actions.
TEST_F(WizardStepsTest, TheKeyboardAndAScreenReaderReachAndUseTheCardsLikeTheMouse)
{
    QWidget host;
    auto* step = new WelcomeStep(controller, &host);
    host.resize(900, 700);
    host.show();
    host.activateWindow();
    // Qt reports a focus widget only while a window of the application is active, so the rest of
    // the test makes no sense without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));

    // Tab from the first control until a task card has the focus.
    QSet<QWidget*> reached;
    // Forty is only an upper bound on the presses; when Tab wraps round, the set absorbs the
    // widgets met again.
    for (int press = 0; press < 40; ++press) {
        // Until something has the focus, the key goes to the host, which lets the first Tab enter
        // the focus chain.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &host;
        QTest::keyClick(focus, Qt::Key_Tab);
        if (QApplication::focusWidget())
            reached.insert(QApplication::focusWidget());
    }
    for (WizardTask task : kAllWizardTasks)
        EXPECT_TRUE(reached.contains(step->card(task))) << wizardTaskName(task).toStdString();

    struct Case {
        WizardTask task;
        Qt::Key key;
    };
    // Return and the keypad's Enter are separate keys in Qt, so both are tried. Each case picks a
    // different task, so a selection left from the previous one cannot pass.
    for (const Case& c : { Case { WizardTask::sync, Qt::Key_Space }, Case { WizardTask::backup, Qt::Key_Return },
                           Case { WizardTask::mount, Qt::Key_Enter } }) {
        SCOPED_TRACE(wizardTaskName(c.task).toStdString());
        WizardTaskCard* card = step->card(c.task);
        card->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card, c.key);
        EXPECT_EQ(controller.state().task, c.task);
        ASSERT_TRUE(stepsSpinUntil([&] { return step->card(c.task) && step->card(c.task)->isSelected(); }));
        // Queried through a fresh lookup after the wait, not through `card`, which was fetched
        // before the selection changed.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(step->card(c.task));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->role(), QAccessible::Button);
        EXPECT_FALSE(read->text(QAccessible::Name).isEmpty());
        EXPECT_TRUE(read->state().focusable);
        ASSERT_NE(read->actionInterface(), nullptr);
        EXPECT_TRUE(read->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    // The screen reader's press chooses as a click does.
    QAccessibleInterface* crypt = QAccessible::queryAccessibleInterface(step->card(WizardTask::crypt));
    crypt->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(stepsSpinUntil([&] { return controller.state().task == WizardTask::crypt; }));

    // The done step's first next action by Return.
    QWidget window;
    int closes = 0;
    auto* done = new DoneStep(controller, [&closes] { ++closes; }, &window, &window);
    window.show();
    WizardDoneActionCard* next = done->actionCards().first();
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(next);
    EXPECT_EQ(read->role(), QAccessible::Button);
    EXPECT_EQ(read->text(QAccessible::Name), next->title());
    EXPECT_EQ(next->focusPolicy(), Qt::StrongFocus);
    next->setFocus(Qt::TabFocusReason);
    // keyClick sends both a press and a release, so a count of exactly one also shows that the
    // card does not act on both.
    QTest::keyClick(next, Qt::Key_Return);
    EXPECT_EQ(closes, 1);
}
