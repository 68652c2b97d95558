// The mount task's path, options and review steps in the real wizard frame on
// the offscreen platform, against the real daemon: the remote chips and
// folders, the mount types the daemon offers, the switches and cache chips,
// and the review's summary with "—" for what is not set.
#include "ui/wizard/mount_point_step.h"
#include "ui/wizard/mount_steps.h"
#include "ui/wizard/operation_options_steps.h"
#include "ui/wizard/wizard_pickers.h"
#include "ui/wizard/wizard_scaffold.h"
#include "mounts/mount_controller.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_list_hooks.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_mount_point.h"
#include "wizard/wizard_operation_service.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Runs the event loop in slices of at most 20 ms until done() holds or ms have passed. The last
// line asks done() once more, so the result is the condition's state at the end and not merely
// "timed out". done() runs many times, so a predicate has to bear repetition; waitBody uses that
// to store the step it finds.
bool mountStepsSpinUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents does not deliver deferred deletes when it is called outside a running
        // event loop, so widgets given to deleteLater would stay alive and findChild could still
        // return them. Asking for that event type by name removes them during the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Saves a picture of the step's window when CIRRODESK_WIZARD_SHOTS is set, and does nothing
// otherwise. The value is put straight before the file name: "/tmp/shots/" gives
// "/tmp/shots/mount-point.png", while "/tmp/shots" gives "/tmp/shotsmount-point.png". The result
// of save is not looked at, so a picture that cannot be written does not fail a test.
void mountStepsShotPointStep(QWidget* widget)
{
    const QByteArray prefix = qgetenv("CIRRODESK_WIZARD_SHOTS");
    if (prefix.isEmpty() || !widget)
        return;
    // Several rounds, because handling one layout or paint event can post the next; the grab
    // should show the finished layout.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    widget->window()->grab().save(QString::fromLocal8Bit(prefix) + QStringLiteral("mount-point.png"));
}

// Collects the texts of the labels not hidden inside the widget. isVisibleTo asks about visibility
// relative to the given widget, so the result does not depend on whether the window itself is on
// screen.
QStringList mountStepsTexts(QWidget* widget)
{
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>()) {
        if (label->isVisibleTo(widget))
            texts.append(label->text());
    }
    return texts;
}

// Each test gets its own remote list and wizard, installed as the shared instances, and builds the
// scaffold itself once its probes or connection are prepared. The tests then move the wizard by
// clicks or state changes and fetch each new step through waitBody.
class WizardMountStepsTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        // A fatal failure in the base SetUp ends just that function, so it has to be asked for
        // here; otherwise the calls below would go to a daemon that may not be running.
        if (HasFatalFailure())
            return;
        // The alias remote "cloud" points at a folder of the test environment, so "cloud:photos"
        // is a real folder the daemon can list.
        const QString root = environment.makeDir(s("cloud"));
        environment.makeDir(s("cloud/photos"));
        const auto made = daemon.call(s("config/create"), { { "name", "cloud" },
                                                             { "type", "alias" },
                                                             { "parameters", { { "remote", root.toStdString() } } } });
        // The remote has to exist before the fetch at the end of SetUp: that is the fixture's one
        // fetch, and the path step's chips are expected to offer "cloud" from it.
        ASSERT_TRUE(made.ok()) << made.body.dump();
        FetchRemoteList::setInstance(&list);
        installRemoteListHooks();
        WizardController::setInstance(&wizard);
        test::awaitTask(list.fetchAllRemoteDetails());
    }
    void TearDown() override
    {
        // The scaffold works on the wizard, so it goes first, while the wizard and the list are
        // still installed. The events it leaves behind run before the instances are cleared, and
        // clearing them keeps the globals from pointing at members that die with the fixture.
        scaffold.reset();
        QCoreApplication::processEvents();
        WizardController::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }

    // Waits until the scaffold's body is a step of the given type; qobject_cast yields null for
    // any other step, so the wait lasts until the wizard has moved. After 30 seconds it returns
    // null, which the callers assert on. Fetch the step again after moving away and back rather
    // than keeping the old pointer.
    template <typename Step>
    Step* waitBody()
    {
        Step* step = nullptr;
        mountStepsSpinUntil([&] { return (step = qobject_cast<Step*>(scaffold->body())) != nullptr; });
        return step;
    }

    FetchRemoteList list;
    WizardController wizard;
    // Declared after the wizard it refers to: members are destroyed in reverse order, so the
    // scaffold goes first even without the reset in TearDown.
    std::unique_ptr<WizardScaffold> scaffold;
};

} // namespace

TEST_F(WizardMountStepsTest, PathOptionsAndReviewFollowTheState)
{
    // The frame's callbacks do nothing here, so no action of the frame leads out of the wizard.
    // The test reads the label of the start button on the review but does not press it.
    WizardFrameActions actions { [] {}, [](WizardState) {}, [](WizardState) {}, nullptr };
    scaffold = std::make_unique<WizardScaffold>(wizard, actions);
    scaffold->resize(1100, 760);
    scaffold->show();
    wizard.selectTask(WizardTask::mount);
    wizard.skipRemote();
    auto* path = waitBody<MountPathStep>();
    ASSERT_TRUE(path);
    // The footer's button is fetched once and used on every later step; the review check at the
    // end relies on the same button having changed its label.
    QPushButton* next = scaffold->footer()->primaryButton();
    EXPECT_FALSE(next->isEnabled());
    // The chips fill asynchronously, so the wait comes before the check below that "/" is missing;
    // on a list still empty that check would pass without proving anything. The local root is a
    // chip in the folder steps of the other tasks, but it is not offered for a mount.
    ASSERT_TRUE(mountStepsSpinUntil([&] { return path->chips()->entries().contains(s("cloud")); }));
    EXPECT_FALSE(path->chips()->entries().contains(s("/")));
    for (WizardRemoteChip* chip : path->chips()->chips()) {
        if (chip->text().contains(s("cloud")))
            chip->click();
    }
    EXPECT_EQ(wizard.state().mountRemote, s("cloud"));
    EXPECT_EQ(path->folders()->remote(), s("cloud"));
    EXPECT_TRUE(next->isEnabled()); // the root may be mounted
    // A change carries just the fields that are set. Setting the path leaves the remote picked by
    // the chip alone, which is why the review can later show "cloud:photos".
    WizardMountChange folder;
    folder.path = s("photos");
    wizard.setMount(folder);
    EXPECT_EQ(path->folders()->path(), s("photos"));
    next->click();

    // The mount point step is outside this test: the state gets a point.
    WizardMountChange point;
    point.mountPoint = s("/tmp/wizard-mount");
    wizard.setMount(point);
    wizard.goNext();
    auto* options = waitBody<MountOptionsStep>();
    ASSERT_TRUE(options);
    // The types arrive from the daemon after the step is shown. The comparisons below read the
    // controller's options and the preselected type, so they have to wait for the load to end.
    ASSERT_TRUE(mountStepsSpinUntil([&] { return options->mountTypesLoaded(); }));
    // The daemon's types are offered and its default preselected.
    const std::optional<MountOptions>& known = MountController::instance().mountOptions();
    // Without options from the controller the list is empty, and the expected type is whatever
    // defaultMountType gives for an empty list. The number of dropdown entries is compared only
    // when the daemon named some types.
    const QStringList types = known ? known->mountTypes : QStringList();
    EXPECT_EQ(wizard.state().mountType, defaultMountType(types));
    QComboBox* dropdown = options->mountTypeDropdown();
    EXPECT_EQ(dropdown->currentText(), wizard.state().mountType);
    if (!types.isEmpty()) {
        EXPECT_EQ(dropdown->count(), types.size());
    }
    EXPECT_TRUE(next->isEnabled());
    // The cache chips carry their mode at the end of the object name, so this one is the chip for
    // "full".
    options->findChild<QPushButton*>(s("wizardCacheMode_full"))->click();
    EXPECT_EQ(wizard.state().cacheMode, s("full"));
    options->findChild<WizardOptionToggle*>(s("wizardReadOnlyToggle"))->toggle()->setChecked(true);
    EXPECT_TRUE(wizard.state().readOnly);
    // This switch is left untouched on purpose: read-only on and network drive off make the review
    // show both "On" and "Off".
    EXPECT_FALSE(wizard.state().networkDrive);
    next->click();

    auto* review = waitBody<MountReviewStep>();
    ASSERT_TRUE(review);
    EXPECT_EQ(next->text(), s("\u203A  Start Mount"));
    const QStringList texts = mountStepsTexts(review);
    for (const char* expected : { "cloud:photos", "/tmp/wizard-mount", "\u2014", "full", "On", "Off" })
        EXPECT_TRUE(texts.contains(s(expected))) << expected << " in " << texts.join(s(" | ")).toStdString();
}

// ---- The mount point step with a fake file system ----------------------------------

namespace {

// A small file system the real inspection runs over: folders with their
// content flag, and paths that never answer.
struct MountPointFakeFs {
    // A path that is not a key here does not exist for the fake.
    QHash<QString, bool> folders; // path -> empty
    // Paths whose type is not answered within the inspection's time limit.
    QSet<QString> hanging;
    // Every path handed to the inspection, in order and noted before its first probe, so a check
    // that was started and later dropped would show up too.
    QStringList inspected;
};

// The type of a path in the fake. A hanging path answers long after the
// inspection gave up on it (and after the probe's closure is gone), so the
// coroutine takes what it needs as parameters and reads nothing once it
// wakes up.
QCoro::Task<PathEntityType> mountPointFakeTypeOf(const MountPointFakeFs* fs, QString path)
{
    if (fs->hanging.contains(path)) {
        // Five seconds against the probe timeout of 300 ms set in the test: the inspection has
        // long given up when this answer comes.
        co_await QCoro::sleepFor(std::chrono::seconds(5));
        co_return PathEntityType::other;
    }
    co_return fs->folders.contains(path) ? PathEntityType::directory : PathEntityType::notFound;
}

} // namespace

TEST_F(WizardMountStepsTest, TheMountPointIsCheckedWhileTypingAndExplained)
{
    MountPointFakeFs fs;
    // The flag says whether the folder is empty: "/data/full" exists with content and
    // "/data/empty" exists without.
    fs.folders = { { s("/"), false }, { s("/data"), false }, { s("/data/full"), false }, { s("/data/empty"), true } };
    // The parent hangs as well, so an inspection that turns to "/slow" finds no quick answer there
    // either.
    fs.hanging = { s("/slow/x"), s("/slow") };
    MountPointStepProbes probes;
    // The real inspection runs here with its file system questions answered by the fake. The path
    // is taken by value because a coroutine keeps its parameters in its own frame, while a
    // reference could outlive the caller's string after the first suspension.
    probes.inspect = [&fs](QString path, bool isWindows) -> QCoro::Task<std::optional<MountPointProblemRecord>> {
        fs.inspected.append(path);
        mount_points::InspectOptions options;
        options.isWindows = isWindows;
        options.probeTimeout = std::chrono::milliseconds(300);
        // A plain lambda that passes the question on to a free coroutine. The waiting coroutine
        // then holds the pointer and the path as its own parameters and does not depend on this
        // closure, which may be gone by the time a hanging path wakes up.
        options.typeOf = [&fs](QString p) { return mountPointFakeTypeOf(&fs, std::move(p)); };
        options.isEmptyDir = [&fs](QString p) -> QCoro::Task<bool> { co_return fs.folders.value(p, true); };
        // Every folder counts as writable, so none of the cases below is about missing write
        // permission.
        options.canWriteDir = [](QString) -> QCoro::Task<bool> { co_return true; };
        co_return co_await mount_points::inspectMountPoint(path, options);
    };
    // The step's own type question, apart from the inspection's. It ignores the hanging set and
    // answers at once: "/slow/x" is simply not found here.
    probes.typeOf = [&fs](QString p) -> QCoro::Task<PathEntityType> {
        co_return fs.folders.contains(p) ? PathEntityType::directory : PathEntityType::notFound;
    };
    MountPointStepProbes::setInstance(&probes);
    // Clears the shared probes on every way out, including the early return of a failed ASSERT. It
    // is declared after probes and so destroyed before them, which means the global pointer is
    // gone before the object it points to.
    struct Restore {
        ~Restore() { MountPointStepProbes::setInstance(nullptr); }
    } restore;

    WizardFrameActions actions { [] {}, [](WizardState) {}, [](WizardState) {}, nullptr };
    scaffold = std::make_unique<WizardScaffold>(wizard, actions);
    scaffold->resize(1100, 760);
    scaffold->show();
    wizard.selectTask(WizardTask::mount);
    wizard.skipRemote();
    // Remote and path are written straight to the state, so goNext can leave the path step without
    // a click. The two names come back joined as "cloud-photos" in the suggestion and in the
    // proposed new folder.
    WizardMountChange remote;
    remote.remote = s("cloud");
    remote.path = s("photos");
    wizard.setMount(remote);
    wizard.goNext();
    auto* step = waitBody<MountPointStep>();
    ASSERT_TRUE(step);
    QPushButton* next = scaffold->footer()->primaryButton();
    EXPECT_FALSE(next->isEnabled()); // nothing typed yet
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    ASSERT_TRUE(mountStepsSpinUntil([&] { return !step->suggestions().isEmpty(); }));
    EXPECT_EQ(step->suggestions().first(), home + s("/Mounts/cloud-photos"));

    // Selecting everything and inserting replaces the old text in a single edit, so each call
    // counts as one change of the field.
    const auto typeText = [&](const QString& text) {
        step->field()->setFocus();
        step->field()->selectAll();
        step->field()->insert(text);
    };
    // Gives the same empty string for a label that does not exist and for one that is hidden; an
    // expected "" therefore means that the user sees no such message.
    const auto shownText = [&](const char* key) {
        auto* label = step->findChild<QLabel*>(s(key));
        return label && label->isVisible() ? label->text() : QString();
    };
    // Settled, and the answer's new labels shown (a layout shows a widget
    // it takes through a queued call) and the old ones gone.
    const auto settle = [&] {
        const bool settled = mountStepsSpinUntil([&] { return step->isSettled(); });
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return settled;
    };

    // Fast typing: Next stays off until the answer to the last keystroke.
    fs.inspected.clear();
    // No events are processed between these texts, so a delayed check gets no chance to start
    // before settle(). Five texts then lead to one entry in inspected, "/data/empty"; the four
    // before it were never looked at.
    for (const char* text : { "/d", "/da", "/dat", "/data/e", "/data/empty" }) {
        typeText(s(text));
        EXPECT_FALSE(next->isEnabled()) << text;
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(fs.inspected, QStringList({ s("/data/empty") }));
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(shownText("wizardMountPointError").isEmpty());
    EXPECT_TRUE(shownText("wizardMountPointPreview").isEmpty()); // an existing empty folder: no preview

    // One typed text and what the step shows for it. An empty string means the message is absent;
    // error is compared as a beginning, warning and preview as whole texts.
    struct Case {
        const char* typed;
        const char* error;
        const char* warning;
        const char* preview;
        bool next;
    };
    // A folder with content is refused. A path that does not answer gets a warning but leaves Next
    // on, since nothing is known to be wrong with it. A missing folder under an existing one gets
    // the preview, and a path without a leading "/" is refused, with an example path after the
    // quoted beginning.
    const Case cases[] = {
        { "/data/full", "/data/full is not empty. Choose an empty folder or a new folder name.", "", "", false },
        { "/slow/x", "", "/slow/x is not responding. The drive may be disconnected or busy \u2014 check it and try again.", "",
          true },
        { "/data/new", "", "", "New folder \"new\" will be created in /data", true },
        { "data/rel", "data/rel is not a full folder path. Enter a path that starts with /, such as ", "", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        typeText(s(c.typed));
        ASSERT_TRUE(settle());
        const QString error = shownText("wizardMountPointError");
        // Compared before the beginning is, because every text starts with "": for a row without
        // an error, startsWith alone would accept any unexpected message.
        EXPECT_EQ(error.isEmpty(), s(c.error).isEmpty()) << error.toStdString();
        if (!error.isEmpty()) {
            EXPECT_TRUE(error.startsWith(s(c.error))) << error.toStdString();
        }
        EXPECT_EQ(shownText("wizardMountPointWarning"), s(c.warning));
        EXPECT_EQ(shownText("wizardMountPointPreview"), s(c.preview));
        EXPECT_EQ(next->isEnabled(), c.next);
    }

    // "Use a new folder inside it" appends the proposed folder name.
    typeText(s("/data/full"));
    ASSERT_TRUE(settle());
    // The button belongs to the answer for a folder with content, so "/data/full" has to be
    // settled before it can be found.
    auto* inside = step->findChild<QPushButton*>(s("wizardMountPointUseNewFolder"));
    ASSERT_TRUE(inside);
    inside->click();
    EXPECT_EQ(step->field()->text(), s("/data/full/cloud-photos"));
    ASSERT_TRUE(settle());
    // The new name does not exist in the fake while its parent does, so the refused folder turns
    // into a creatable one and Next comes back on.
    EXPECT_EQ(shownText("wizardMountPointPreview"), s("New folder \"cloud-photos\" will be created in /data/full"));
    EXPECT_TRUE(next->isEnabled());

    // "~/" becomes the home folder, the cursor at the end; that path is checked.
    typeText(s("~/Mounts/x"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(step->field()->text(), home + s("/Mounts/x"));
    EXPECT_EQ(step->field()->cursorPosition(), step->field()->text().size());
    EXPECT_EQ(wizard.state().mountPoint, home + s("/Mounts/x"));
    // The inspection saw the expanded path too, not the "~/" the user typed.
    EXPECT_EQ(fs.inspected.last(), home + s("/Mounts/x"));

    // A tap on a suggestion takes it and marks it.
    step->findChild<QPushButton*>(s("wizardMountSuggestion_0"))->click();
    // Checked before settle(): the tap writes the suggestion to the state at once, and the file
    // system check follows.
    EXPECT_EQ(wizard.state().mountPoint, home + s("/Mounts/cloud-photos"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(step->findChild<QLabel*>(s("wizardMountSuggestionSelected_0")));
    mountStepsShotPointStep(step);
}

TEST_F(WizardMountStepsTest, AWindowsHostStartsWithAutoAndChecksNothing)
{
    // Both are set before the step is built, because the field is expected to hold "Auto:" as soon
    // as the step appears.
    controller.selectedConnection()->setOs(s("windows"));
    controller.selectedConnection()->isInternal = false;
    WizardFrameActions actions { [] {}, [](WizardState) {}, [](WizardState) {}, nullptr };
    scaffold = std::make_unique<WizardScaffold>(wizard, actions);
    scaffold->resize(1100, 760);
    scaffold->show();
    wizard.selectTask(WizardTask::mount);
    wizard.skipRemote();
    WizardMountChange remote;
    remote.remote = s("cloud");
    wizard.setMount(remote);
    wizard.goNext();
    auto* step = waitBody<MountPointStep>();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->field()->text(), s("Auto:"));
    EXPECT_FALSE(step->field()->isEnabled());
    // The field shows the value first and the state may follow a little later, so this waits
    // before Next is checked.
    ASSERT_TRUE(mountStepsSpinUntil([&] { return wizard.state().mountPoint == s("Auto:"); }));
    EXPECT_TRUE(scaffold->footer()->primaryButton()->isEnabled());
    ASSERT_FALSE(step->suggestions().isEmpty());
    EXPECT_EQ(step->suggestions().first(), s("Auto:"));
    auto* first = step->findChild<QPushButton*>(s("wizardMountSuggestion_0"));
    ASSERT_TRUE(first);
    QStringList texts;
    // The suggestion is a button whose words sit in child labels. Joining them with spaces lets
    // the expected phrase run across several labels.
    for (QLabel* label : first->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.join(s(" ")).contains(s("Auto: \u2014 next available drive letter"))) << texts.join(s("|")).toStdString();
    // Typing instead: the field empties, opens and Next waits for a path.
    step->editManually();
    EXPECT_TRUE(step->field()->isEnabled());
    EXPECT_EQ(wizard.state().mountPoint, QString());
    EXPECT_FALSE(scaffold->footer()->primaryButton()->isEnabled());
}

// ---- The mount point step with this machine's file system ---------------------------

// The step with the real probes and the daemon's real mount types: a picked
// suggestion and then a long typed path survive every way through the
// options and review steps and back, and the review shows exactly the last
// text the user gave.
TEST_F(WizardMountStepsTest, TheChosenMountPointSurvivesBackAndNextWithTheRealProbes)
{
    WizardFrameActions actions { [] {}, [](WizardState) {}, [](WizardState) {}, nullptr };
    scaffold = std::make_unique<WizardScaffold>(wizard, actions);
    scaffold->resize(1100, 760);
    scaffold->show();
    wizard.selectTask(WizardTask::mount);
    wizard.skipRemote();
    WizardMountChange remote;
    remote.remote = s("cloud");
    remote.path = s("photos");
    wizard.setMount(remote);
    wizard.goNext();
    // Both footer buttons are kept for the whole walk, while the steps are fetched anew each time
    // they are shown.
    QPushButton* next = scaffold->footer()->primaryButton();
    QPushButton* back = scaffold->footer()->backButton();

    const auto pointStep = [&]() -> MountPointStep* {
        auto* step = waitBody<MountPointStep>();
        if (step) {
            // The step checks a kept mount point again after its first frame.
            QCoreApplication::processEvents();
            // Without the event run above, isSettled could still be true from before the new check
            // and end this wait too early.
            mountStepsSpinUntil([&] { return step->isSettled() && !step->suggestions().isEmpty(); });
            QCoreApplication::sendPostedEvents();
        }
        return step;
    };
    const auto optionsStep = [&]() -> MountOptionsStep* {
        auto* step = waitBody<MountOptionsStep>();
        if (step)
            mountStepsSpinUntil([&] { return step->mountTypesLoaded(); });
        return step;
    };
    // Returns an assertion result instead of a bool, so a failure tells apart a review that never
    // came and one that shows other texts.
    const auto reviewShows = [&](const QString& point) {
        auto* review = waitBody<MountReviewStep>();
        if (!review)
            return testing::AssertionFailure() << "no review step";
        const QStringList texts = mountStepsTexts(review);
        if (!texts.contains(point))
            return testing::AssertionFailure() << point.toStdString() << " not in " << texts.join(s(" | ")).toStdString();
        return testing::AssertionSuccess();
    };

    // The first suggestion, picked; then options, review, back twice, next.
    MountPointStep* step = pointStep();
    ASSERT_TRUE(step);
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    const QString suggested = home + s("/Mounts/cloud-photos");
    // value(0) gives an empty string for an empty list, so missing suggestions fail this
    // comparison instead of reading past the end.
    ASSERT_EQ(step->suggestions().value(0), suggested);
    auto* first = step->findChild<QPushButton*>(s("wizardMountSuggestion_0"));
    ASSERT_TRUE(first);
    first->click();
    // Fetched again for its waiting: the click starts a check of the suggestion, and Next is
    // expected on after its answer.
    step = pointStep();
    ASSERT_TRUE(step);
    ASSERT_TRUE(next->isEnabled());
    next->click();
    ASSERT_TRUE(optionsStep());
    next->click();
    EXPECT_TRUE(reviewShows(suggested));
    back->click();
    ASSERT_TRUE(optionsStep());
    back->click();
    step = pointStep();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->field()->text(), suggested);
    // The mark is there on the step shown after going back, so it follows from the kept mount
    // point and not just from the click.
    EXPECT_TRUE(step->findChild<QLabel*>(s("wizardMountSuggestionSelected_0")));
    next->click();
    ASSERT_TRUE(optionsStep());
    EXPECT_EQ(wizard.state().mountPoint, suggested);

    // Back to the field: 200 keystrokes, then twenty rounds of Next and Back.
    back->click();
    step = pointStep();
    ASSERT_TRUE(step);
    step->field()->setFocus();
    step->field()->selectAll();
    // Real key events from here on, so every character passes through the field's normal input
    // handling. The Backspace deletes the selected suggestion.
    QTest::keyClick(step->field(), Qt::Key_Backspace);
    // The home folder, then one key at a time up to 200 keystrokes.
    QString typed = home + s("/m");
    QTest::keyClicks(step->field(), typed);
    // Starts at the length already typed, so the text ends at 200 characters; a home folder
    // already longer than that would add none. The letters cycle through the alphabet: position 60
    // gives 60 % 26 = 8, an "i". A dropped or swapped key therefore changes the text.
    for (qsizetype i = typed.size(); i < 200; ++i) {
        const char key = char('a' + i % 26);
        QTest::keyClick(step->field(), key);
        typed += QLatin1Char(key);
    }
    ASSERT_EQ(step->field()->text().toStdString(), typed.toStdString());
    // Read without waiting, so the state has to follow each keystroke and not the end of the
    // check.
    EXPECT_EQ(wizard.state().mountPoint, typed);
    // Lets the check of the last keystroke finish, since the first round asserts at once that Next
    // is on.
    step = pointStep();
    ASSERT_TRUE(step);
    // The text is compared in each round, so a loss is reported with the round it first happened
    // in instead of at the end.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(next->isEnabled());
        next->click();
        ASSERT_TRUE(optionsStep());
        back->click();
        step = pointStep();
        ASSERT_TRUE(step);
        ASSERT_EQ(step->field()->text().toStdString(), typed.toStdString());
    }
    next->click();
    ASSERT_TRUE(optionsStep());
    next->click();
    EXPECT_TRUE(reviewShows(typed));
    EXPECT_EQ(wizard.state().mountPoint, typed);
    // The settings derived from the state have to carry the same text, with nothing trimmed or
    // rewritten on the way.
    EXPECT_EQ(WizardMountSettings::of(wizard.state()).mountPoint, typed);
}
