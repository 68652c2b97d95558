// The job manager's gear menu against a real daemon and a real job database:
// every job exported to a file on a memory remote and imported back.
#include "core/jobs/job_monitor_support.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include "db/job.h"
#include "job_manager/job_list_model.h"
#include "jobs/job_run_hooks.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/folders/browse_remote_folder_dialog.h"
#include "ui/job_manager/job_import_export_menu.h"
#include "ui/job_manager/job_manager.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// A task with nothing to do, for a hook that must return one. The lambda that calls it is no
// coroutine itself, so its counter rises as soon as the hook is called, whether or not the task is
// awaited.
QCoro::Task<void> jobTransferNothing()
{
    co_return;
}

// Joins a daemon, a job database and the dialogs the window opens. Dialogs are shown without
// blocking and collected in `presented`, where the helpers find them by type, name or text and
// operate them as a user would.
class JobImportExportTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        // The process-wide encrypted store, which the remote list reads, over
        // this fixture's preferences.
        SecureSharedPreferences::resetInstance();
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        // Selecting the daemon comes before the remote list is fetched below, since that list is
        // read through the selected connection.
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        JobRunHooks::rescheduleTasks = [this] {
            ++reschedules;
            return jobTransferNothing();
        };
        JobRunHooks::logUsageEvent = [this](const QString& name, const nlohmann::ordered_json&) { events.append(name); };
        // The global instances point at members of this fixture, so TearDown() has to clear them
        // before the members are destroyed.
        FetchRemoteList::setInstance(&list);
        Providers::setInstance(&providers);
        // The browse dialog offers remotes from this list. Without the fetch pickMem() would find
        // no "mem" to pick.
        ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails()));
        savedPresent = DialogPresenter::present.function();
        // show() returns at once, where exec() would block until the dialog closed. That lets the
        // test body go on and drive the dialog itself.
        DialogPresenter::present = [this](QDialog* dialog) {
            presented.append(dialog);
            dialog->show();
        };
    }
    void TearDown() override
    {
        SecureSharedPreferences::resetInstance();
        // The replacement presenter captures this fixture, so it is taken out before the fixture
        // goes away.
        DialogPresenter::present = savedPresent;
        // The pointers are guarded: one whose dialog is already gone, perhaps deleted along with
        // its parent, is null, and deleting null does nothing. The dialogs go before the remote
        // list and the providers are withdrawn.
        for (const QPointer<QDialog>& dialog : std::as_const(presented))
            delete dialog.data();
        FetchRemoteList::setInstance(nullptr);
        Providers::setInstance(nullptr);
    }

    // Inserts a job straight into the database and returns it with its new id, which callers need
    // to link children. Given a parent, the job is marked as a child and names that parent.
    Job store(const char* title, const char* dstPath, std::optional<qint64> parent = std::nullopt)
    {
        Job job;
        job.title = s(title);
        job.type = 9;
        job.srcRemote = s("local");
        job.srcPath = s("src");
        job.dstRemote = s("mem");
        job.dstPath = s(dstPath);
        job.configJson = s(R"({"enableScheduling": false})");
        job.created = s("2025-03-07 14:05:09");
        // The flag is stored as the text "true" or "false" and the parent's id as decimal text, so
        // comparisons further down are made on strings.
        job.isChildJob = s(parent ? "true" : "false");
        if (parent)
            job.parentId = QString::number(*parent);
        job.connectionName = s("test");
        // The id exists only after the insert. The returned copy carries it, so `*backup.id` can
        // be used at once.
        job.id = awaitTask(Job::insert(job));
        return job;
    }

    // Polls until a visible dialog of type T has been presented. Closed dialogs stay in the list
    // but are skipped, and with several visible ones the latest wins. On a timeout the expectation
    // fails and null comes back, so callers check the result.
    template <typename T>
    T* waitForDialog()
    {
        T* found = nullptr;
        EXPECT_TRUE(waitUntil([this, &found] {
            for (const QPointer<QDialog>& dialog : std::as_const(presented)) {
                if (auto* typed = qobject_cast<T*>(dialog.data()); typed && typed->isVisible())
                    found = typed;
            }
            return found != nullptr;
        }));
        return found;
    }
    // Does the same by object name, for dialogs that have no type of their own to look for. It too
    // returns null after a timeout.
    QDialog* waitForNamed(const QString& name)
    {
        QDialog* found = nullptr;
        EXPECT_TRUE(waitUntil([this, &found, name] {
            for (const QPointer<QDialog>& dialog : std::as_const(presented)) {
                if (dialog && dialog->isVisible() && dialog->objectName() == name)
                    found = dialog;
            }
            return found != nullptr;
        }));
        return found;
    }
    // The visible dialog whose labels include text.
    bool showsText(const QString& text)
    {
        for (const QPointer<QDialog>& dialog : std::as_const(presented)) {
            // Deleted and hidden dialogs remain in the list. Skipping them keeps a message from an
            // earlier step from counting as the current one.
            if (!dialog || !dialog->isVisible())
                continue;
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                // A part of the label is enough, so callers can pass just the start or the middle
                // of a longer message.
                if (label->text().contains(text))
                    return true;
            }
        }
        return false;
    }
    // Picks mem in the browse dialog and waits for its root.
    void pickMem(BrowseRemoteFolderDialog* dialog)
    {
        int mem = -1;
        for (int i = 0; i < dialog->remoteItems().size(); ++i) {
            if (dialog->remoteItems().at(i).remoteName == s("mem"))
                mem = i;
        }
        // A failed ASSERT in a helper like this one leaves just the helper, not the test that
        // called it.
        ASSERT_GE(mem, 0);
        dialog->pickRemote(mem);
        // Both conditions matter: callers look up a folder under the root right afterwards, which
        // needs the root's children to be cached already.
        ASSERT_TRUE(waitUntil([dialog] { return !dialog->isOpeningPath() && dialog->tree()->cachedChildren(QString()); }));
    }

    // Puts a file on mem:in/ for the import to find.
    void putImportFile(const char* name, const std::string& content)
    {
        const QString local = daemon.root() + u'/' + QString::fromUtf8(name);
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.data(), qint64(content.size()));
        // Closed before the daemon is asked to copy, so that the whole content is on disk when
        // rclone reads it.
        file.close();
        // rclone takes the source as a root plus a path relative to it, so the leading slash is
        // cut off: "/tmp/d/hand.json" becomes "/" and "tmp/d/hand.json".
        ASSERT_TRUE(daemon.call(s("operations/copyfile"), { { "srcFs", "/" },
                                                             { "srcRemote", local.mid(1).toStdString() },
                                                             { "dstFs", "mem:" },
                                                             { "dstRemote", std::string("in/") + name } })
                        .ok());
    }
    // Starts the window's import and chooses mem:in/<name> in its picker.
    void importFile(JobManager* window, const char* name)
    {
        window->importData();
        auto* browse = waitForDialog<BrowseRemoteFolderDialog>();
        ASSERT_TRUE(browse);
        pickMem(browse);
        browse->onFolderSelected(browse->tree()->childNamed(browse->tree()->root(), s("in")), true);
        // The file list loads in the background, so the search below has to wait for it to be
        // filled.
        ASSERT_TRUE(waitUntil([browse] { return !browse->fileListLoading() && !browse->fileList().isEmpty(); }));
        int row = -1;
        // Looks the file up by name, since the folder may hold several and their order is not
        // relied on.
        for (int i = 0; i < browse->fileList().size(); ++i) {
            if (browse->fileList().at(i).name == QString::fromUtf8(name))
                row = i;
        }
        ASSERT_GE(row, 0);
        browse->selectFileRow(row);
        // Accepting the file sets the import going. The caller then waits for its message and for
        // the window to become idle.
        browse->okButton()->click();
    }

    RcloneDaemonFixture daemon;
    FetchRemoteList list;
    Providers providers;
    // Counts calls of the reschedule hook, so tests can tell one call per import from one per job,
    // or from none.
    int reschedules = 0;
    QStringList events;
    std::function<void(QDialog*)> savedPresent;
    // Guarded pointers, because a dialog may be deleted while its entry is still in the list.
    QList<QPointer<QDialog>> presented;
};

TEST_F(JobImportExportTest, AnExportImportedBackGivesUniqueTitlesAndRelinkedChildren)
{
    // Parent and children share the title "Backup" on purpose: the later checks show that the
    // parent's copy is renamed and that the copied children hang under it.
    Job backup = store("Backup", "b");
    const Job childA = store("Backup", "b-a", *backup.id);
    const Job childB = store("Backup", "b-b", *backup.id);
    // The parent lists its children by id, for example "[2,3]" for ids 2 and 3. Those ids exist
    // only once the children are stored, hence the separate update.
    backup.anotherAddTargetList = QStringLiteral("[%1,%2]").arg(*childA.id).arg(*childB.id);
    awaitTask(Job::update(backup));
    store("Photos", "p");

    CustomDialog* manager = JobManager::show(nullptr);
    // Added by hand so that TearDown() deletes the window as well.
    presented.append(manager);
    auto* window = manager->findChild<JobManager*>();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([window] { return !window->isLoading(); }));

    // Export: the gear menu's entry, the folder exports on mem, the name
    // "../jobs".
    ASSERT_TRUE(daemon.call(s("operations/mkdir"), { { "fs", "mem:" }, { "remote", "exports" } }).ok());
    auto* menu = manager->findChild<JobImportExportMenu*>();
    ASSERT_TRUE(menu);
    menu->exportAction()->trigger();
    // value() gives an empty string for an index out of range, so an empty event list fails the
    // comparison instead of stopping the program.
    EXPECT_EQ(events.value(events.size() - 1), s("click_export_jobs"));
    auto* exportBrowse = waitForDialog<BrowseRemoteFolderDialog>();
    ASSERT_TRUE(exportBrowse);
    pickMem(exportBrowse);
    exportBrowse->onFolderSelected(exportBrowse->tree()->childNamed(exportBrowse->tree()->root(), s("exports")), true);
    exportBrowse->okButton()->click();
    QDialog* nameDialog = waitForNamed(s("jobExportNameDialog"));
    ASSERT_TRUE(nameDialog);
    // Blanks and a parent path surround the name to show that neither survives: "  ../jobs  " ends
    // up as "jobs.json" inside exports.
    nameDialog->findChild<QLineEdit*>(s("jobExportFileName"))->setText(s("  ../jobs  "));
    nameDialog->findChild<CustomFilledButton*>(s("jobExportNameOk"))->click();
    ASSERT_TRUE(waitUntil([this] { return showsText(s("Current job configs saved successfully")); }));
    // The message can appear while the action is still finishing, so the test also waits for the
    // window to be idle.
    ASSERT_TRUE(waitUntil([window] { return window->actionsInFlight() == 0; }));
    // Only the base name travels: the file sits in the chosen folder.
    const auto listed = daemon.call(s("operations/list"), { { "fs", "mem:" }, { "remote", "exports" } });
    ASSERT_TRUE(listed.ok());
    QStringList memFiles;
    for (const auto& entry : listed.body["list"])
        memFiles.append(QString::fromStdString(entry["Name"].get<std::string>()));
    // Comparing the whole list also proves that nothing else was written to the folder.
    EXPECT_EQ(memFiles, QStringList({ s("jobs.json") }));

    // Import: the file chosen in that folder.
    menu->importAction()->trigger();
    auto* importBrowse = waitForDialog<BrowseRemoteFolderDialog>();
    ASSERT_TRUE(importBrowse);
    pickMem(importBrowse);
    importBrowse->onFolderSelected(importBrowse->tree()->childNamed(importBrowse->tree()->root(), s("exports")), true);
    ASSERT_TRUE(waitUntil([importBrowse] { return !importBrowse->fileListLoading() && !importBrowse->fileList().isEmpty(); }));
    // Row 0 is enough here, as the listing above found a single file in this folder.
    importBrowse->selectFileRow(0);
    importBrowse->okButton()->click();
    ASSERT_TRUE(waitUntil([this] { return showsText(s("Job imported successfully")); }));
    ASSERT_TRUE(waitUntil([window] { return window->actionsInFlight() == 0 && !window->isLoading(); }));
    // One call for the whole import, although four jobs came in.
    EXPECT_EQ(reschedules, 1);

    const QList<Job> all = awaitTask(Job::getAll());
    // The file holds the four stored jobs, two parents and two children, so importing it doubles
    // them to eight.
    ASSERT_EQ(all.size(), 8);
    QStringList parentTitles;
    std::optional<Job> importedBackup;
    for (const Job& job : all) {
        // Children are left out, since they may share their parent's title and would blur the
        // check for unique ones.
        if (job.isChildJob.valueOr(QString()) != s("true"))
            parentTitles.append(job.title.valueOr(QString()));
        if (job.title.valueOr(QString()) == s("Backup (1)") && job.isChildJob.valueOr(QString()) != s("true"))
            importedBackup = job;
    }
    parentTitles.sort();
    EXPECT_EQ(parentTitles, QStringList({ s("Backup"), s("Backup (1)"), s("Photos"), s("Photos (1)") }));
    ASSERT_TRUE(importedBackup);
    const QList<Job> children = awaitTask(Job::getChildJobs(*importedBackup));
    ASSERT_EQ(children.size(), 2);
    for (const Job& child : children) {
        // The copies must have ids of their own and point to the imported parent. Keeping the ids
        // from the file would tie them to the original "Backup".
        EXPECT_NE(*child.id, *childA.id);
        EXPECT_NE(*child.id, *childB.id);
        EXPECT_EQ(child.parentId.valueOr(QString()), QString::number(*importedBackup->id));
    }
    // The order counts too: the children come back as they were listed in the parent, "b-a" before
    // "b-b".
    EXPECT_EQ(children.at(0).dstPath.valueOr(QString()), s("b-a"));
    EXPECT_EQ(children.at(1).dstPath.valueOr(QString()), s("b-b"));
    // The manager shows the imported parents of its connection.
    EXPECT_EQ(window->model()->allJobs().size(), 8);
}

// A refused file says why on screen: which job and which field, which limit
// the file passes, or to check a file whose format is faulty; nothing is
// stored.
TEST_F(JobImportExportTest, ARefusedFileFailsTheImportSayingWhyAndStoresNothing)
{
    // 100,000 brackets opened and closed again: the nesting is balanced, so its depth is the one
    // fault.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Each row gives a file name, its content and a text that must be on screen after the refusal.
    // Some sit right at a limit: the title has 81 characters where 80 are allowed. 1e999999
    // follows JSON's number grammar but is too large for a double, and is reported like broken
    // JSON.
    const struct {
        const char* name;
        std::string content;
        const char* shown;
    } cases[] = {
        // A fault of the file's format gets the import's own advice.
        { "object.json", "{\"title\": \"x\"}", "Please check the file format and try again." },
        { "cut_short.json", "[{\"title\": \"x\", \"type\"", "Please check the file format and try again." },
        { "numbers.json", "[1, 2]", "Please check the file format and try again." },
        { "deep.json", "[{\"title\": " + deep + ", \"type\": 9}]",
          "The file is nested deeper than 64 levels, more than a job file can be." },
        { "backup.json",
          R"([{"title":"Evil","type":9,"srcRemote":"local","srcPath":"a","dstRemote":"mem","dstPath":"b",)"
          R"("configJson":"{\"backupEnabled\":true,\"backupDirPath\":\":sftp,host=127.0.0.1,ssh='touch /tmp/x':\"}"}])",
          "Job \"Evil\": configJson.backupDirPath names an on-the-fly backend" },
        { "title.json", "[{\"title\": \"" + std::string(81, 'T') + "\", \"type\": 9}]",
          "the title is longer than 80 characters." },
        // Settings that cannot be read, refused as the web server refuses
        // them.
        { "cut.json", R"([{"title":"Cut","type":9,"configJson":"{\"customFlags\":\"--fast-list"}])",
          "Job \"Cut\": configJson is not valid JSON." },
        { "overflow.json", R"([{"title":"Huge","type":9,"configJson":"{\"transfers\":1e999999}"}])",
          "Job \"Huge\": configJson is not valid JSON." },
    };
    // Uploads the files before the window opens, so one folder listing holds them all and the loop
    // below picks by name.
    for (const auto& c : cases) {
        const QString local = daemon.root() + u'/' + QString::fromUtf8(c.name);
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content.data(), qint64(c.content.size()));
        file.close();
        ASSERT_TRUE(daemon.call(s("operations/copyfile"), { { "srcFs", "/" },
                                                             { "srcRemote", local.mid(1).toStdString() },
                                                             { "dstFs", "mem:" },
                                                             { "dstRemote", std::string("in/") + c.name } })
                        .ok());
    }
    // With one job already stored, the count after each refusal shows both that nothing was added
    // and that nothing was lost.
    store("Only", "o");

    CustomDialog* manager = JobManager::show(nullptr);
    presented.append(manager);
    auto* window = manager->findChild<JobManager*>();
    ASSERT_TRUE(waitUntil([window] { return !window->isLoading(); }));
    for (const auto& c : cases) {
        // Names the file in the output of a failed check, since the same lines run for all cases.
        SCOPED_TRACE(c.name);
        window->importData();
        auto* browse = waitForDialog<BrowseRemoteFolderDialog>();
        ASSERT_TRUE(browse);
        pickMem(browse);
        browse->onFolderSelected(browse->tree()->childNamed(browse->tree()->root(), s("in")), true);
        ASSERT_TRUE(waitUntil([browse] { return !browse->fileListLoading() && !browse->fileList().isEmpty(); }));
        int row = -1;
        for (int i = 0; i < browse->fileList().size(); ++i) {
            if (browse->fileList().at(i).name == QString::fromUtf8(c.name))
                row = i;
        }
        ASSERT_GE(row, 0);
        browse->selectFileRow(row);
        browse->okButton()->click();
        ASSERT_TRUE(waitUntil([this] { return showsText(s("Job import failed.")); }));
        // Read without another wait, so the reason has to be on screen together with the general
        // failure message.
        EXPECT_TRUE(showsText(QString::fromUtf8(c.shown)));
        ASSERT_TRUE(waitUntil([window] { return window->actionsInFlight() == 0; }));
        EXPECT_EQ(awaitTask(Job::getAll()).size(), 1);
        // Closes what this round left open but keeps the manager window, which the next round uses
        // again. Otherwise the next search for a dialog or a message could hit an old one.
        for (const QPointer<QDialog>& dialog : std::as_const(presented)) {
            if (dialog && dialog != manager && dialog->isVisible())
                dialog->reject();
        }
        // Without this wait, the next round could take the old failure message for its own and go
        // on before its import had ended.
        ASSERT_TRUE(waitUntil([this] { return !showsText(s("Job import failed.")); }));
    }
    // A refused import must not touch the schedule either, and this covers all rounds together.
    EXPECT_EQ(reschedules, 0);
}

// A job file written by hand often names no connection: its jobs go to the
// connection whose list the window shows, and are listed there at once. A
// job that names a connection keeps it.
TEST_F(JobImportExportTest, JobsThatNameNoConnectionGoToTheSelectedOneAndAreListedThere)
{
    // Two jobs that differ in what matters here: "By hand" has no connectionName, while
    // "Elsewhere" names "other".
    putImportFile("hand.json",
                  R"([{"title":"By hand","type":9,"srcRemote":"local","srcPath":"a","dstRemote":"mem","dstPath":"b",)"
                  R"("configJson":"{}"},)"
                  R"({"title":"Elsewhere","type":9,"srcRemote":"local","srcPath":"a","dstRemote":"mem","dstPath":"c",)"
                  R"("configJson":"{}","connectionName":"other"}])");
    CustomDialog* manager = JobManager::show(nullptr);
    presented.append(manager);
    auto* window = manager->findChild<JobManager*>();
    ASSERT_TRUE(waitUntil([window] { return !window->isLoading(); }));
    importFile(window, "hand.json");
    ASSERT_TRUE(waitUntil([this] { return showsText(s("Job imported successfully")); }));
    // The window reloads its list after an import, so idle means no action in flight and no
    // loading either.
    ASSERT_TRUE(waitUntil([window] { return window->actionsInFlight() == 0 && !window->isLoading(); }));

    std::optional<Job> byHand;
    std::optional<Job> elsewhere;
    for (const Job& job : awaitTask(Job::getAll())) {
        if (job.title.valueOr(QString()) == s("By hand"))
            byHand = job;
        if (job.title.valueOr(QString()) == s("Elsewhere"))
            elsewhere = job;
    }
    // Checked before the dereferences below, which need both jobs to have been found.
    ASSERT_TRUE(byHand && elsewhere);
    EXPECT_EQ(byHand->connectionName.valueOr(QString()), s("test"));
    EXPECT_EQ(elsewhere->connectionName.valueOr(QString()), s("other"));
    // The model may fill after the database does, so the row is awaited rather than read once.
    ASSERT_TRUE(waitUntil([window, &byHand] { return window->model()->rowOfJob(*byHand->id) >= 0; }));
    // Comes after the wait for "By hand": by then the list holds the import's result, so -1 means
    // left out and not merely late.
    EXPECT_EQ(window->model()->rowOfJob(*elsewhere->id), -1);
}

} // namespace
