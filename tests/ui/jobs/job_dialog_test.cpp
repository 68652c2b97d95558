/*
 * Drives a real job dialog the way a user would, through clicks, typed keys and its exposed state,
 * and checks what it shows, what it refuses and which rows end up in the job database. The fixture
 * gives each test fresh preferences, database directories of its own and a presenter that records
 * every dialog shown through it, so alerts can be read back as texts. Database calls and saving
 * are asynchronous: tests await their tasks, or poll when a click started the work. Presenter,
 * directories and language are process-wide, so whatever a test changes there has to be put back.
 */
#include "ui/jobs/job_dialog.h"
#include "ui/theme/app_theme.h"

#include "base/preferences.h"
#include "db/job.h"
#include "db/job_database.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "l10n/ui_language.h"
#include "ui/components/dialogs.h"
#include "ui/components/flag_warnings.h"
#include "ui/jobs/job_advanced_page.h"
#include "ui/jobs/job_dialog_hooks.h"
#include "ui/jobs/job_schedule_page.h"
#include "ui/jobs/job_setup_pages.h"
#include "ui/jobs/step_indicator.h"
#include "ui/schedule/scheduling_widget.h"

#include "support/await_task.h"
#include "support/job_database_statement.h"
#include "support/temp_environment.h"
#include "support/text.h"
#include "support/unnamed_controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Swaps process-wide hooks for lambdas that capture the fixture. They are valid only while it
// lives, which is why TearDown has to take them out again.
class JobDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The preferences are one shared instance; without the reset, global flags set by one test
        // would show up as inherited values in the next.
        Preferences::resetInstance();
        // Both directories are callbacks that build their path under this test's temporary root
        // when called. They are set before a test can touch the database, so jobs land in a fresh
        // place and row counts start at zero.
        JobDatabase::debugSupportDirectory = [this] { return environment.root() + QStringLiteral("/support"); };
        JobDatabase::debugDocumentsDirectory = [this] { return environment.root() + QStringLiteral("/documents"); };
        // Read before the next statement overwrites it, as TearDown puts this function back.
        savedPresent = DialogPresenter::present.function();
        // Records the dialog before showing it, so alertTexts() can find it later. show() returns
        // at once, where a modal exec() would hold the test until somebody closed the dialog.
        DialogPresenter::present = [this](QDialog* dialog) {
            shown.append(dialog);
            dialog->show();
        };
        // Serves as the parent passed to JobDialog::show for the dialogs the tests open.
        page = new QWidget;
        page->resize(1000, 800);
        page->show();
    }
    // Undoes SetUp from the widgets down to the settings: dialogs and page go first, so none of
    // them is left when the database closes, and the directory callbacks are cleared only after
    // that.
    void TearDown() override
    {
        // A dialog that is already gone has left a null QPointer here, and deleting null does
        // nothing, so dialogs closed or destroyed during the test need no special case.
        for (const QPointer<QDialog>& dialog : shown)
            delete dialog.data();
        delete page.data();
        DialogPresenter::present = savedPresent;
        // Awaited, so the database is closed before its directory callbacks go and before the
        // temporary root is destroyed with the fixture.
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        Preferences::resetInstance();
    }

    // Goes through the same entry point as the application. The answer is a raw pointer, so a test
    // that looks at the dialog after a successful save keeps its own QPointer to it.
    JobDialog* open(JobDialogMode mode, JobDialogType type, JobDialogOptions options = {})
    {
        return JobDialog::show(page, mode, type, std::move(options));
    }

    // The texts of the alerts shown so far (the dialogs other than the job dialog).
    QStringList alertTexts() const
    {
        // Visibility is not checked: an alert counts for as long as its object lives, even after
        // it was closed. A test that repeats the same refusal therefore has to compare counts
        // instead of asking whether the text is present.
        QStringList texts;
        for (const QPointer<QDialog>& dialog : shown) {
            // Skips dialogs that were deleted meanwhile and the job dialog itself, whose labels
            // would otherwise mix with the alerts.
            if (!dialog || qobject_cast<JobDialog*>(dialog.data()))
                continue;
            // The search is recursive, so labels of a dialog parented to another listed dialog are
            // collected once for each of the two.
            for (QLabel* label : dialog->findChildren<QLabel*>())
                texts.append(label->text());
        }
        return texts;
    }

    // Replaces the content by key events, so the field's validation and its edit handling run as
    // they do for a user. An empty text sends no key and leaves the old content selected but in
    // place.
    static void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // Takes a hidden Next button as the sign of the last step, so it works for any number of steps
    // and does nothing when already there. Next must be enabled on the way, as click() on a
    // disabled button has no effect and the loop would not advance.
    static void goToLastStep(JobDialog* dialog)
    {
        while (dialog->nextButton()->isVisible())
            dialog->nextButton()->click();
    }

    // Saves a job through the dialog and answers its id.
    qint64 saveThroughDialog(JobDialog* dialog)
    {
        // The Save button shows on the last step only, so the walk comes before the check for it.
        goToLastStep(dialog);
        EXPECT_TRUE(dialog->saveButton()->isVisible());
        // Awaits the static save function directly instead of clicking, which yields the new id.
        // It takes a QPointer, so the dialog may disappear while the save is still running.
        const std::optional<qint64> id = awaitTask(JobDialog::saveClicked(QPointer<JobDialog>(dialog)));
        EXPECT_TRUE(id.has_value());
        // gtest's ASSERT macros need a function returning void, so a refused save is reported by
        // the EXPECT above and answered as -1.
        return id.value_or(-1);
    }

    // Declared first and so destroyed last: the temporary root outlives the other members.
    TempEnvironment environment;
    // Guarded, so that TearDown's delete is harmless even if the page is already gone.
    QPointer<QWidget> page;
    // Dialogs in the order they were presented, job dialogs and alerts alike; entries turn null
    // when a dialog is destroyed.
    QList<QPointer<QDialog>> shown;
    // The presenter found at SetUp, restored by TearDown.
    std::function<void(QDialog*)> savedPresent;
};

// A new job opens as a copy, whatever the caller asked: pressed through with
// Next it must not become a sync that deletes at the destination. A sync
// stays one where the user chose it (a one-time sync from the menu).
TEST_F(JobDialogTest, ANewJobOpensAsACopyAndAOneTimeSyncStaysASync)
{
    JobDialog* added = open(JobDialogMode::add, JobDialogType::sync);
    EXPECT_EQ(added->state().type(), JobDialogType::copy);
    JobSetupPage* setup = added->setupPage();
    EXPECT_TRUE(setup->typeButton(JobDialogType::copy)->isChecked());
    // A new job becomes a sync only by this explicit choice on the setup page.
    QTest::mouseClick(setup->typeButton(JobDialogType::sync), Qt::LeftButton);
    EXPECT_EQ(added->state().type(), JobDialogType::sync);
    // The same type passed in one-time mode is kept from the start.
    EXPECT_EQ(open(JobDialogMode::oneTime, JobDialogType::sync)->state().type(), JobDialogType::sync);
}

// The name field takes only the characters it lists, and says under the
// field which typed ones it left out.
TEST_F(JobDialogTest, TheNameFieldSaysWhichCharactersItLeftOut)
{
    JobDialog* dialog = open(JobDialogMode::add, JobDialogType::copy);
    JobSetupPage* setup = dialog->setupPage();
    QLineEdit* name = setup->nameField();
    name->setFocus();
    // The field opens with a proposed name, so it is selected first and the typing replaces it
    // instead of adding to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Backup"));
    EXPECT_FALSE(setup->nameNotice()->isVisibleTo(setup));
    // Japanese arrives from the input method as one committed text.
    QInputMethodEvent commit;
    // Both characters come in one event, so the notice has to name the whole rejected text and not
    // just one key.
    commit.setCommitString(QStringLiteral("\u5199\u771f"));
    QApplication::sendEvent(name, &commit);
    EXPECT_EQ(name->text(), QStringLiteral("Backup"));
    EXPECT_TRUE(setup->nameNotice()->isVisibleTo(setup));
    EXPECT_TRUE(setup->nameNotice()->text().contains(QStringLiteral("\u5199\u771f")))
        << setup->nameNotice()->text().toStdString();
    // Input that is accepted clears the notice again. The underscore is among the allowed
    // characters, so the name grows to "Backup_2".
    QTest::keyClicks(name, QStringLiteral("_2"));
    EXPECT_EQ(name->text(), QStringLiteral("Backup_2"));
    EXPECT_FALSE(setup->nameNotice()->isVisibleTo(setup));
}

// The marks differ by mode and type: a move goes without the advanced and filtering steps, and
// one-time work goes without setup and scheduling, ending in Run instead of Save.
TEST_F(JobDialogTest, StepMarksAndButtonsFollowModeAndKind)
{
    // One way to open the dialog, the mark titles expected in order, and whether the last step
    // offers Run (true) or Save (false).
    struct Case {
        JobDialogMode mode;
        JobDialogType type;
        QStringList marks;
        bool runOnLast;
    };
    const AppLocalizations& l = textsOf();
    const QString setup = QStringLiteral("Job Setup");
    const QList<Case> cases {
        { JobDialogMode::add, JobDialogType::sync,
          { setup, l.configureStorage(), l.advancedSettings(), l.filteringSettings(), l.scheduling() }, false },
        { JobDialogMode::add, JobDialogType::move, { setup, l.configureStorage(), l.scheduling() }, false },
        { JobDialogMode::oneTime, JobDialogType::copy, { l.configureStorage(), l.advancedSettings(), l.filteringSettings() }, true },
    };
    for (const Case& c : cases) {
        JobDialog* dialog = open(c.mode, c.type);
        QStringList titles;
        for (StepIndicator* mark : dialog->stepMarks())
            titles.append(mark->title());
        EXPECT_EQ(titles, c.marks);
        EXPECT_TRUE(dialog->stepMarks().first()->isCurrent());
        // On the first step there is nothing to go back to and nothing to try yet; a single Next
        // enables both buttons.
        EXPECT_FALSE(dialog->dryRunButton()->isEnabled());
        EXPECT_FALSE(dialog->previousButton()->isEnabled());
        // Outside one-time mode this button does not exist at all, so the pointer is null and must
        // be checked before use.
        EXPECT_EQ(dialog->saveToJobsButton() != nullptr, c.mode == JobDialogMode::oneTime);
        dialog->nextButton()->click();
        EXPECT_TRUE(dialog->dryRunButton()->isEnabled());
        EXPECT_TRUE(dialog->previousButton()->isEnabled());
        goToLastStep(dialog);
        EXPECT_TRUE(dialog->stepMarks().last()->isCurrent());
        // Exactly one of Run and Save is visible on the last step.
        EXPECT_EQ(dialog->runButton()->isVisible(), c.runOnLast);
        EXPECT_EQ(dialog->saveButton()->isVisible(), !c.runOnLast);
        // A tap on a mark goes straight to its step.
        dialog->stepMarks()[1]->click();
        // Index 1 lies before the last step in each case, which has three or five marks, so Next
        // has to be visible again after the jump back.
        EXPECT_TRUE(dialog->stepMarks()[1]->isCurrent());
        EXPECT_TRUE(dialog->nextButton()->isVisible());
        dialog->close();
    }
}

// Dry run and Previous, once they work, are drawn unlike their disabled
// selves: their outline takes the accent instead of staying grey.
TEST_F(JobDialogTest, EnabledOutlineButtonsDoNotLookDisabled)
{
    JobDialog* dialog = open(JobDialogMode::add, JobDialogType::sync);
    // Renders the button and reads one pixel of its border; half the height keeps clear of the
    // corners.
    const auto outline = [](QPushButton* button) {
        const QImage shown = button->grab().toImage();
        // The left edge, half-way down: the border.
        return shown.pixelColor(0, shown.height() / 2);
    };
    // Taken on the first step, while both buttons are still disabled, as the reference to compare
    // with after Next.
    const QColor dryRunOff = outline(dialog->dryRunButton());
    const QColor previousOff = outline(dialog->previousButton());
    dialog->nextButton()->click();
    ASSERT_TRUE(dialog->dryRunButton()->isEnabled());
    ASSERT_TRUE(dialog->previousButton()->isEnabled());
    // The accent's shade that reads as a text on the dialog.
    const QColor accent = AppTheme::current().textColor(ColorRole::primary);
    for (const auto& [on, off] : { std::pair { outline(dialog->dryRunButton()), dryRunOff },
                                   std::pair { outline(dialog->previousButton()), previousOff } }) {
        // name() gives the colour as #rrggbb, so the comparison is about the drawn red, green and
        // blue and not about how the QColor is stored.
        EXPECT_NE(on.name(), off.name());
        EXPECT_EQ(on.name(), accent.name());
    }
    dialog->close();
}

// Follows one job from typed fields to database rows: the main destination stays in the parent's
// row, and each further destination becomes a child row whose id the parent lists.
TEST_F(JobDialogTest, SavingASyncWithTwoExtraDestinationsStoresTwoLinkedChildren)
{
    bool refreshed = false;
    // The callback in the options has to run after a successful save; it writes to a local, which
    // outlives the save awaited below.
    JobDialog* dialog = open(JobDialogMode::add, JobDialogType::sync, { std::nullopt, 0, [&refreshed] { refreshed = true; } });
    // Saving closes the dialog and may destroy it, so afterwards only this guard may be asked
    // about it.
    QPointer<JobDialog> guard(dialog);
    // Add mode opens as a copy even though sync was passed, so the type is chosen here by hand.
    QTest::mouseClick(dialog->setupPage()->typeButton(JobDialogType::sync), Qt::LeftButton);
    EXPECT_TRUE(dialog->setupPage()->nameField()->text().startsWith(QStringLiteral("Job_")));
    type(dialog->setupPage()->nameField(), QStringLiteral("Photo.s/ backup"));
    EXPECT_EQ(dialog->state().name, QStringLiteral("Photos backup")); // dot and slash dropped

    dialog->nextButton()->click();
    JobStoragePage* storage = dialog->storagePage();
    // Typed with the trailing colon that rclone uses for remotes; the stored row is expected to
    // hold plain "src".
    type(storage->sourceRemoteField(), QStringLiteral("src:"));
    type(storage->sourcePathField(), QStringLiteral("pictures"));
    type(storage->destinationRemoteField(), QStringLiteral("dst"));
    type(storage->destinationPathField(), QStringLiteral("copies/pictures"));
    ASSERT_NE(storage->swapButton(), nullptr);
    for (const auto& [remote, path] : { std::pair { "second", "b" }, std::pair { "third", "c/d" } }) {
        // Each click adds a row at the end, so last() addresses the new one. The rows become
        // "second" with path "b" and then "third" with path "c/d".
        storage->addDestinationButton()->click();
        type(storage->destinationRemoteFields().last(), QString::fromLatin1(remote));
        type(storage->destinationPathFields().last(), QString::fromLatin1(path));
    }
    EXPECT_EQ(storage->swapButton(), nullptr); // hidden while destinations are listed
    EXPECT_TRUE(storage->noticeIsWarning());

    const qint64 id = saveThroughDialog(dialog);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    EXPECT_TRUE(refreshed);

    const Job parent = awaitTask(Job::get(id));
    EXPECT_EQ(*parent.title, QStringLiteral("Photos backup"));
    EXPECT_EQ(*parent.srcRemote, QStringLiteral("src"));
    // The sync picked on the setup page is stored as the number 7.
    EXPECT_EQ(*parent.type, 7);
    // The list is a JSON array of numeric row ids kept in a text column.
    const nlohmann::json ids = nlohmann::json::parse(parent.anotherAddTargetList->toStdString());
    // Stops here on a wrong count, since the loop uses the same index into the two expected
    // remotes.
    ASSERT_EQ(ids.size(), 2u);
    const QStringList remotes { QStringLiteral("second"), QStringLiteral("third") };
    for (size_t i = 0; i < ids.size(); ++i) {
        // The ids keep the order in which the destinations were added, so ids[0] leads to "second"
        // and ids[1] to "third".
        const Job child = awaitTask(Job::get(ids[i].get<qint64>()));
        // The child flag and the parent id are texts in the row, unlike the numeric ids in the
        // parent's list.
        EXPECT_EQ(*child.isChildJob, QStringLiteral("true"));
        EXPECT_EQ(*child.parentId, QString::number(id));
        EXPECT_EQ(*child.dstRemote, remotes[int(i)]);
    }
    // getAll() counts children too: one parent and two children make three.
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 3);
}

// A stored configuration that cannot be read must not be replaced by the dialog's defaults, so
// saving stays blocked and the row stays as it was.
TEST_F(JobDialogTest, AnEditThatFailsToLoadShowsAnErrorAndCannotBeSaved)
{
    Job stored;
    stored.title = QStringLiteral("Broken");
    stored.type = 9;
    stored.srcRemote = QStringLiteral("a");
    stored.dstRemote = QStringLiteral("b");
    // Here syncDirection is a text, while the job that loads properly in the next test has the
    // number 1.
    stored.configJson = QStringLiteral(R"({"source":"a","syncDirection":"two-way","transfers":12})");
    stored.anotherAddTargetList = QStringLiteral("[]");
    stored.isChildJob = QStringLiteral("false");
    // The insert answers the row id; without it the job passed to the dialog would not point at a
    // stored row.
    stored.id = awaitTask(Job::insert(stored));

    JobDialog* dialog = open(JobDialogMode::edit, JobDialogType::copy, { stored, 0, {} });
    // Loading finishes after show() returns. Waiting for either outcome ends the poll at once on
    // success as well as on failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isLoaded() || dialog->loadFailed(); }));
    EXPECT_TRUE(dialog->loadFailed());
    EXPECT_TRUE(alertTexts().contains(textsOf().jobLoadFailed()));
    goToLastStep(dialog);
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    // Gives the job a valid name, so the refusal below can't be put down to an empty one.
    dialog->state().name = QStringLiteral("Broken");
    // Calling the save directly gets round the disabled button and shows that the save itself
    // refuses as well.
    EXPECT_EQ(awaitTask(JobDialog::saveClicked(QPointer<JobDialog>(dialog))), std::nullopt);
    EXPECT_EQ(*awaitTask(Job::get(*stored.id)).configJson, *stored.configJson);
}

// Loads a row whose columns and configuration disagree in places, checks which value wins, and
// then checks that saving updates the same row.
TEST_F(JobDialogTest, EditingShowsTheStoredJobAndSavesOverIt)
{
    Job stored;
    stored.title = QStringLiteral("Nightly");
    stored.type = 8;
    // The row names the source while "source" in the configuration below is empty, so the "box"
    // expected in the field can only come from here. The colon is dropped on loading.
    stored.srcRemote = QStringLiteral("box:");
    stored.srcPath = QStringLiteral("docs");
    stored.dstRemote = QStringLiteral("dst");
    stored.dstPath = QStringLiteral("mirror");
    stored.lastExecution = QStringLiteral("2026-01-01 01:00:00");
    // Holds uneven cron texts on purpose: minutes " 5 , 10 " lose their spaces and become "5,10",
    // while hours "x" is no valid value and becomes empty.
    stored.configJson = QStringLiteral(
        R"({"source":"","target":"dst","targetPath":"mirror","syncDirection":1,"transfers":12,"perfExplicit":true,)"
        R"("enableScheduling":true,"minutes":" 5 , 10 ","hours":"x"})");
    stored.id = awaitTask(Job::insert(stored));

    JobDialog* dialog = open(JobDialogMode::edit, JobDialogType::sync, { stored, 0, {} });
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isLoaded() || dialog->loadFailed(); }));
    ASSERT_TRUE(dialog->isLoaded());
    EXPECT_EQ(dialog->setupPage()->nameField()->text(), QStringLiteral("Nightly"));
    EXPECT_EQ(dialog->storagePage()->sourceRemoteField()->text(), QStringLiteral("box")); // from the row
    EXPECT_EQ(dialog->advancedPage()->transfers()->field()->text(), QStringLiteral("12"));
    // The cron fields are checked on opening, without an alert.
    EXPECT_EQ(dialog->schedulePage()->scheduling()->minutesField()->text(), QStringLiteral("5,10"));
    EXPECT_EQ(dialog->schedulePage()->scheduling()->hoursField()->text(), QString());
    EXPECT_TRUE(alertTexts().isEmpty());
    dialog->nextButton()->click();
    // syncDirection 1 selects the direction button with index 1, and with that direction no
    // further destinations can be added.
    EXPECT_TRUE(dialog->storagePage()->directionButton(1)->isChecked());
    EXPECT_FALSE(dialog->storagePage()->addDestinationButton()->isEnabled());

    const qint64 id = saveThroughDialog(dialog);
    // The same id means that the row was updated and no second one was created.
    EXPECT_EQ(id, *stored.id);
    const Job saved = awaitTask(Job::get(id));
    EXPECT_EQ(*saved.type, 8);
    // This value has no field in the steps checked here, so the save has to carry it over from the
    // stored job.
    EXPECT_EQ(*saved.lastExecution, QStringLiteral("2026-01-01 01:00:00"));
    const auto config = nlohmann::ordered_json::parse(saved.configJson->toStdString());
    // The tidied minutes are written back, transfers stays a JSON number, and the empty source is
    // now filled with the remote taken from the row.
    EXPECT_EQ(config["minutes"], "5,10");
    EXPECT_EQ(config["transfers"], 12);
    EXPECT_EQ(config["source"], "box");
}

// Runs three refusals on one dialog; each answers no id and leaves the database as it was.
TEST_F(JobDialogTest, SaveRefusesATakenOrEmptyNameAndAnEmptySchedule)
{
    Job other;
    other.title = QStringLiteral("Taken");
    other.isChildJob = QStringLiteral("false");
    awaitTask(Job::insert(other));

    JobDialog* dialog = open(JobDialogMode::add, JobDialogType::copy);
    const AppLocalizations& l = textsOf();
    // Names are trimmed before they are judged: " Taken " collides with the stored "Taken", and
    // three blanks count as empty.
    const QList<std::pair<QString, QString>> cases { { QStringLiteral(" Taken "), l.jobNameAlreadyExists() },
                                                     { QStringLiteral("   "), l.jobNameCannotBeEmpty() } };
    for (const auto& [name, message] : cases) {
        // Written straight into the state, so the name reaches the save without passing the
        // field's own filter.
        dialog->state().name = name;
        EXPECT_EQ(awaitTask(JobDialog::saveClicked(QPointer<JobDialog>(dialog))), std::nullopt);
        EXPECT_TRUE(alertTexts().contains(message)) << name.toStdString();
    }
    dialog->state().name = QStringLiteral("Fresh");
    dialog->state().form.enableScheduling = true;
    // The form was changed behind the page's back, so the page has to load it before its cron
    // fields are filled in.
    dialog->schedulePage()->load();
    // Scheduling is switched on, but "*" and "a" with the rest empty give no usable schedule. No
    // remotes are set either, so the schedule must be reported even without them.
    dialog->schedulePage()->scheduling()->setFields({ QStringLiteral("*"), QStringLiteral("a"), {}, {}, {} });
    EXPECT_EQ(awaitTask(JobDialog::saveClicked(QPointer<JobDialog>(dialog))), std::nullopt);
    EXPECT_TRUE(alertTexts().contains(l.schedulingPleaseEnterValidValuesForScheduling()));
    // Only the row inserted at the start is left.
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 1);
}

// The name check itself fails: the database's error is shown, not "taken".
TEST_F(JobDialogTest, ANameCheckThatFailsShowsTheDatabaseError)
{
    awaitTask(Job::getAll()); // the database exists, then loses its job table
    // Renaming the table leaves the database open and working, but each query on "job" now fails
    // with SQLite's "no such table".
    runJobDatabaseStatement(QStringLiteral("ALTER TABLE job RENAME TO job_elsewhere"));
    const AppLocalizations& l = textsOf();
    // Built with an empty detail, the message is just its fixed beginning, which recognises the
    // alert whatever error text follows.
    const QString shownStart = l.jobNameCheckFailed(QString());

    JobDialog* dialog = open(JobDialogMode::add, JobDialogType::copy);
    dialog->state().name = QStringLiteral("Fresh");
    // Both remotes are filled in, here and in the one-time dialog below, so a missing remote can't
    // be the reason for the refusal.
    dialog->state().form.source = QStringLiteral("a");
    dialog->state().form.target = QStringLiteral("b");
    goToLastStep(dialog);
    EXPECT_EQ(awaitTask(JobDialog::saveClicked(QPointer<JobDialog>(dialog))), std::nullopt);
    EXPECT_TRUE(dialog->saveButton()->isEnabled());

    JobDialog* oneTime = open(JobDialogMode::oneTime, JobDialogType::copy);
    oneTime->state().form.source = QStringLiteral("a");
    oneTime->state().form.target = QStringLiteral("b");
    // The second way to save runs its own name check from a separate dialog, so it has to report
    // the failure too.
    QPointer<QDialog> nameDialog = oneTime->showSaveToJobDialog();
    // The click only starts the check, so its alert is awaited by polling below.
    nameDialog->findChild<QPushButton*>(QStringLiteral("saveToJobsSave"))->click();

    QStringList failures;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // alertTexts() returns the complete list on each poll, so the matches are collected anew
        // and not counted twice.
        failures.clear();
        for (const QString& text : alertTexts()) {
            if (text.startsWith(shownStart))
                failures.append(text);
        }
        return failures.size() >= 2; // an alert over the name dialog is found there too
    })) << alertTexts().join(u'|').toStdString();
    for (const QString& text : std::as_const(failures))
        EXPECT_TRUE(text.contains(QStringLiteral("no such table"))) << text.toStdString();
    EXPECT_FALSE(alertTexts().contains(l.jobNameAlreadyExists()));
    // After the failure the name dialog stays open, so the user can try again.
    EXPECT_TRUE(nameDialog && nameDialog->isVisible());
}

// Without a source or a destination remote a job is neither saved nor run,
// and the dialog stays usable.
TEST_F(JobDialogTest, AJobWithoutBothRemotesIsRefusedAtSaveAndRun)
{
    // Covers both ways a remote can be missing, never set (nullopt) and set to an empty text, on
    // the save path and on the run path.
    const struct {
        const char* name;
        JobDialogMode mode;
        std::optional<QString> source;
        std::optional<QString> target;
    } cases[] = {
        { "save without a source", JobDialogMode::add, std::nullopt, QStringLiteral("b") },
        { "save with a blank destination", JobDialogMode::add, QStringLiteral("a"), QStringLiteral("") },
        { "run without a destination", JobDialogMode::oneTime, QStringLiteral("a"), std::nullopt },
    };
    const QString refusal = textsOf().jobRemotesMissing();
    for (const auto& c : cases) {
        JobDialog* dialog = open(c.mode, JobDialogType::copy);
        // The case's label doubles as a job name that is neither empty nor taken, which leaves the
        // remotes as the reason for the refusal.
        dialog->state().name = QString::fromUtf8(c.name);
        dialog->state().form.source = c.source;
        dialog->state().form.target = c.target;
        goToLastStep(dialog);
        // Refusals from earlier cases may still be listed, so only a count above this one proves a
        // new alert.
        const qsizetype before = alertTexts().count(refusal);
        if (c.mode == JobDialogMode::oneTime) {
            dialog->runButton()->click();
            // Run is clicked and gives no task to await, so the alert is polled for; the save
            // branch awaits its result and can check straight away.
            ASSERT_TRUE(QTest::qWaitFor([&] { return alertTexts().count(refusal) > before; })) << c.name;
            EXPECT_TRUE(dialog->runButton()->isEnabled()) << c.name;
            EXPECT_TRUE(dialog->saveToJobsButton()->isEnabled()) << c.name;
        } else {
            EXPECT_EQ(awaitTask(JobDialog::saveClicked(QPointer<JobDialog>(dialog))), std::nullopt) << c.name;
            EXPECT_GT(alertTexts().count(refusal), before) << c.name;
            EXPECT_TRUE(dialog->saveButton()->isEnabled()) << c.name;
        }
        EXPECT_TRUE(dialog->isVisible()) << c.name;
        dialog->close();
    }
    EXPECT_TRUE(awaitTask(Job::getAll()).isEmpty());
}

TEST_F(JobDialogTest, AdvancedStepShowsInheritedValuesAndKeepsBackupsApart)
{
    // Set before the dialog opens. The flag appears twice, once with "=" and once with a space,
    // and the later one wins, so 12 is the inherited value.
    Preferences::instance().setString(QStringLiteral("tovir.rcloneGlobalFlags"),
                                      QStringLiteral("--transfers=8;--transfers 12"));
    JobDialog* dialog = open(JobDialogMode::add, JobDialogType::sync);
    JobAdvancedPage* advanced = dialog->advancedPage();
    EXPECT_EQ(advanced->transfers()->field()->placeholderText(), QStringLiteral("12 (global flags)"));
    // No global flag sets the checkers, so rclone's own default of 8 is shown together with where
    // it comes from.
    EXPECT_EQ(advanced->checkers()->field()->placeholderText(), QStringLiteral("8 (rclone default)"));
    // The arrows of an empty field count from the inherited value: transfers go from 12 up to 13,
    // retries from rclone's default of 3 down to 2.
    advanced->transfers()->upButton()->click();
    EXPECT_EQ(advanced->transfers()->field()->text(), QStringLiteral("13"));
    advanced->retries()->downButton()->click();
    EXPECT_EQ(advanced->retries()->field()->text(), QStringLiteral("2"));

    dialog->state().form.target = QStringLiteral("dst");
    dialog->state().form.targetPath = QStringLiteral("data/photos");
    dialog->state().name = QStringLiteral("nightly");
    // The target and the name were written into the state directly, so the page must be refreshed
    // before it can propose a backup folder from them.
    advanced->refresh();
    advanced->backupBox()->click();
    // Ticking the box fills in a folder and switches retention on by itself.
    EXPECT_FALSE(advanced->backupFolderField()->text().isEmpty());
    EXPECT_TRUE(advanced->retentionBox()->isChecked());
    // "data/photos/inside" lies within the target "data/photos", so the backups would end up in
    // the tree being synced and the save is refused.
    type(advanced->backupFolderField(), QStringLiteral("data/photos/inside"));
    goToLastStep(dialog);
    EXPECT_EQ(awaitTask(JobDialog::saveClicked(QPointer<JobDialog>(dialog))), std::nullopt);
    EXPECT_TRUE(alertTexts().contains(textsOf().backupPathOverlapsError()));

    // Restore Default leaves the backup settings alone.
    advanced->customFlagsField()->setText(QStringLiteral("--track-renames"));
    // --track-renames brings up a warning for a copy; the type is switched in the state, so the
    // page needs another refresh to show it.
    dialog->state().setType(JobDialogType::copy);
    advanced->refresh();
    EXPECT_FALSE(advanced->trackRenamesWarning()->lines().isEmpty());
    // Found by object name among all descendants, so it does not matter which step is showing.
    dialog->findChild<QPushButton*>(QStringLiteral("restoreDefault"))->click();
    EXPECT_TRUE(advanced->customFlagsField()->text().isEmpty());
    EXPECT_TRUE(advanced->trackRenamesWarning()->lines().isEmpty());
    EXPECT_TRUE(advanced->backupBox()->isChecked());
}

// --- inherited values in other languages -------------------------------------------

struct InheritedHintCase {
    // Becomes the last part of the test's name, so it must be unique and consist of letters,
    // digits and underscores.
    const char* name;
    UILanguage language;
    // The user's global flags; empty leaves rclone's defaults.
    const char* globalFlags;
};

// Takes only the parameter interface from gtest, because JobDialogTest already brings in
// ::testing::Test and TestWithParam would add it a second time.
class InheritedHintTable : public JobDialogTest, public ::testing::WithParamInterface<InheritedHintCase> {};

TEST_P(InheritedHintTable, EachNumberFieldShowsItsInheritedValueWhole)
{
    const InheritedHintCase& c = GetParam();
    // Applied before the dialog is opened, so its texts are built in that language.
    LocalizationScope::instance().applyUiLanguage(int(c.language));
    // Runs on early returns too, which the ASSERTs below can cause. Other tests compare with
    // English texts such as "12 (global flags)".
    const auto restore = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); });
    // Tests the first character: an empty string leaves the preference unset, and rclone's
    // defaults are shown.
    if (*c.globalFlags)
        Preferences::instance().setString(QStringLiteral("tovir.rcloneGlobalFlags"), QString::fromUtf8(c.globalFlags));
    JobDialog* dialog = open(JobDialogMode::add, JobDialogType::sync);
    // The user walks to the advanced step.
    while (!dialog->advancedPage()->isVisible() && dialog->nextButton()->isVisible())
        QTest::mouseClick(dialog->nextButton(), Qt::LeftButton);
    JobAdvancedPage* advanced = dialog->advancedPage();
    // The walk also ends when Next disappears, so this tells arriving at the page apart from
    // running out of steps.
    ASSERT_TRUE(advanced->isVisible());
    QApplication::processEvents(); // the shown page is laid out before it is measured
    for (JobNumberField* number : { advanced->transfers(), advanced->multiThreadStreams(), advanced->checkers(), advanced->retries() }) {
        QLineEdit* field = number->field();
        const QString hint = field->placeholderText();
        // Adds the hint to each failure message in this round, which tells the four fields apart.
        SCOPED_TRACE(hint.toStdString());
        ASSERT_TRUE(field->isVisible());
        ASSERT_FALSE(hint.isEmpty());
        // The hint is drawn in the same room as a typed text: typed out, the
        // field reaches its end without scrolling its start away.
        field->setText(hint);
        // Repaints first, because QLineEdit works out its horizontal scrolling while painting;
        // without that the cursor position could still belong to the previous one.
        const auto cursorX = [field] {
            field->repaint();
            return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
        };
        field->home(false);
        const int start = cursorX();
        field->end(false);
        const int end = cursorX();
        // If the text did not fit, the field would scroll and the distance would shrink to the
        // visible room: a hint 200 pixels wide in 150 pixels of room gives at most 150 and fails.
        EXPECT_GE(end - start, field->fontMetrics().horizontalAdvance(hint));
        EXPECT_LE(end, field->width());
        field->clear();
        // Its arrows and title stay on the row beside it.
        EXPECT_LE(number->upButton()->geometry().right(), number->width());
    }
}

// The names come from the cases, as in
// Languages/InheritedHintTable.EachNumberFieldShowsItsInheritedValueWhole/GermanDefaults. The
// Spanish case with flags covers the hint for global flags, in both the space and the "=" form.
INSTANTIATE_TEST_SUITE_P(
    Languages, InheritedHintTable,
    ::testing::Values(InheritedHintCase { "JapaneseDefaults", UILanguage::japanese, "" },
                      InheritedHintCase { "GermanDefaults", UILanguage::german, "" },
                      InheritedHintCase { "SpanishDefaults", UILanguage::spanish, "" },
                      InheritedHintCase { "SpanishGlobalFlags", UILanguage::spanish, "--transfers 16;--retries=5" },
                      InheritedHintCase { "FrenchDefaults", UILanguage::french, "" }),
    [](const ::testing::TestParamInfo<InheritedHintCase>& info) { return std::string(info.param.name); });

// A refused name keeps the small name dialog open for another try; an accepted one stores the job,
// closes the job dialog and opens the job manager on the new row.
TEST_F(JobDialogTest, SaveToJobsKeepsATakenNameOpenAndStoresAFreeOne)
{
    Job other;
    other.title = QStringLiteral("Taken");
    other.isChildJob = QStringLiteral("false");
    awaitTask(Job::insert(other));
    std::optional<qint64> managerJob;
    // Stands in for opening the job manager. The id it receives shows that the save went through
    // and also tells which row to read back.
    JobDialogHooks::showJobManager = [&managerJob](QWidget*, qint64 id) { managerJob = id; };

    JobDialog* dialog = open(JobDialogMode::oneTime, JobDialogType::copy);
    QPointer<JobDialog> guard(dialog);
    dialog->state().form.source = QStringLiteral("a");
    dialog->state().form.target = QStringLiteral("b");
    QPointer<QDialog> nameDialog = dialog->showSaveToJobDialog();
    auto* field = nameDialog->findChild<QLineEdit*>(QStringLiteral("saveToJobsName"));
    auto* save = nameDialog->findChild<QPushButton*>(QStringLiteral("saveToJobsSave"));
    // findChild answers null when no child has that name, so both pointers are checked before use.
    ASSERT_TRUE(field && save);
    type(field, QStringLiteral("Taken"));
    save->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alertTexts().contains(textsOf().jobNameAlreadyExists()); }));
    EXPECT_TRUE(nameDialog && nameDialog->isVisible());
    // The job manager must not be opened for a save that was refused.
    EXPECT_FALSE(managerJob.has_value());

    // type() selects everything first, so the new name replaces "Taken".
    type(field, QStringLiteral("Fresh copy"));
    save->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return managerJob.has_value(); }));
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    const Job saved = awaitTask(Job::get(*managerJob));
    EXPECT_EQ(*saved.title, QStringLiteral("Fresh copy"));
    // A copy is stored as the number 9, and without extra destinations the child list is an empty
    // array, not a missing value.
    EXPECT_EQ(*saved.type, 9);
    EXPECT_EQ(*saved.anotherAddTargetList, QStringLiteral("[]"));
}

// Pictures of every step, written when JOB_DIALOG_SCREENSHOTS names a folder.
TEST_F(JobDialogTest, APressBesideTheRemoteCompletionClosesItAndReachesTheControlThere)
{
    JobDialog* dialog = open(JobDialogMode::add, JobDialogType::copy);
    // One Next leads from the setup step to the storage step, which holds the remote fields.
    dialog->nextButton()->click();
    JobStoragePage* storage = dialog->storagePage();
    QLineEdit* field = storage->sourceRemoteField();
    QCompleter* completer = field->completer();
    ASSERT_NE(completer, nullptr);
    // Supplies known entries, so there is something to pop up without any configured remotes. The
    // completer is the model's parent and deletes it.
    completer->setModel(new QStringListModel({ QStringLiteral("alpha"), QStringLiteral("albert") }, completer));
    dialog->activateWindow();
    // Focus is given only within an active window, so the window is awaited before the field gets
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    field->setFocus();
    completer->complete();
    QWidget* popup = completer->popup();
    ASSERT_TRUE(QTest::qWaitFor([popup] { return popup->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup)); // on screen before the user presses

    // The pop-up holds the pointer: the press arrives there first.
    QPushButton* swap = storage->swapButton();
    ASSERT_NE(swap, nullptr);
    QSignalSpy clicked(swap, &QPushButton::clicked);
    const QPoint global = swap->mapToGlobal(swap->rect().center());
    // The same point is given twice: in the pop-up's coordinates, where it lies outside, and on
    // the screen, where it falls on the swap button.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(popup->mapFromGlobal(global)), QPointF(global), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &press);
    EXPECT_FALSE(popup->isVisible());
    // A button emits clicked only when a press came before the release. Only the release is sent
    // to it here, so one click proves that the pop-up passed the press on.
    QTest::mouseRelease(swap, Qt::LeftButton, Qt::NoModifier, swap->rect().center());
    EXPECT_EQ(clicked.size(), 1);
}

TEST_F(JobDialogTest, TheAdvancedStepsButtonsReadANameInJapanese)
{
    // Puts English back in its destructor, so a failing ASSERT that leaves the test early does not
    // leave the other tests in Japanese.
    struct English {
        ~English() { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); }
    } restore;
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::japanese));
    JobDialog* dialog = open(JobDialogMode::add, JobDialogType::sync);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    JobAdvancedPage* advanced = dialog->advancedPage();
    while (!advanced->isVisible() && dialog->nextButton()->isVisible())
        dialog->nextButton()->click();
    ASSERT_TRUE(advanced->isVisible());
    // Comparing with an empty list, instead of checking a count, makes a failure print the buttons
    // that have no name.
    EXPECT_EQ(test::unnamedButtons(*advanced), std::vector<std::string>());
    // The number fields' arrows.
    EXPECT_EQ(advanced->transfers()->upButton()->accessibleName(), s("増やす"));
    EXPECT_EQ(advanced->transfers()->downButton()->accessibleName(), s("減らす"));
}

// Walks from the first step to the last and draws each one; without the environment variable
// nothing is written and only the drawing is checked.
TEST_F(JobDialogTest, EveryStepRenders)
{
    const QString folder = qEnvironmentVariable("JOB_DIALOG_SCREENSHOTS");
    JobDialog* dialog = open(JobDialogMode::add, JobDialogType::sync);
    dialog->state().form.source = QStringLiteral("gdrive");
    dialog->state().form.target = QStringLiteral("s3");
    dialog->state().form.targetPath = QStringLiteral("backup/photos");
    // A further destination, so that the storage step is drawn with its list of destinations
    // filled.
    dialog->state().destinations.append({ QStringLiteral("box"), QStringLiteral("mirror"), std::nullopt });
    int step = 0;
    while (true) {
        QApplication::processEvents(); // the step's pending layout, before the picture
        const QImage image = dialog->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("job_dialog_step%1.png").arg(step)));
        ++step;
        // Checked after the picture and the count, so the last step, where Next is hidden, is
        // still included.
        if (!dialog->nextButton()->isVisible())
            break;
        dialog->nextButton()->click();
    }
    // Setup, storage, advanced, filtering and scheduling make five; the pictures are numbered 0 to
    // 4.
    EXPECT_EQ(step, 5);
}

} // namespace
