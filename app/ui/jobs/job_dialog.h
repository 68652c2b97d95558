#pragma once

// The job dialog: defines a copy, move or sync job (add), changes a saved one
// (edit), or runs a copy or sync once without saving it (one-time, which can
// then be saved to the jobs). Step marks down the left, the current step's
// page at the right, and Cancel, Save to Jobs, Dry run, Previous, Next and
// Save or Run at the foot.

#include "db/job.h"
#include "jobs/job_editor_state.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace cirrodesk {

class JobAdvancedPage;
class JobSchedulePage;
class JobSetupPage;
class JobStoragePage;
class StepIndicator;

struct JobDialogOptions {
    // The job to change (edit mode).
    std::optional<Job> job;
    // The explorer panel whose current folder becomes the source of a new job.
    int panelIndex = 0;
    // Called after a save.
    std::function<void()> refreshJobs;
};

class JobDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the dialog over context's window (else the main page) and
    // returns at once; it deletes itself when closed.
    static JobDialog* show(QWidget* context, JobDialogMode mode, JobDialogType type, JobDialogOptions options = {});

    JobDialog(JobDialogMode mode, JobDialogType type, JobDialogOptions options, QWidget* parent = nullptr);
    ~JobDialog() override;

    JobEditorState& state() { return _state; }
    // Edit mode: whether the saved job's values are shown, and whether
    // reading them failed (Save then stays off).
    bool isLoaded() const { return _loaded; }
    bool loadFailed() const { return _loadFailed; }

    // The parts, for tests.
    QList<StepIndicator*> stepMarks() const { return _marks; }
    QWidget* currentPage() const;
    JobSetupPage* setupPage() const { return _setup; }
    JobStoragePage* storagePage() const { return _storage; }
    JobAdvancedPage* advancedPage() const { return _advanced; }
    QWidget* filtersPage() const { return _filters; }
    JobSchedulePage* schedulePage() const { return _schedule; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* saveToJobsButton() const { return _saveToJobs; }
    QPushButton* dryRunButton() const { return _dryRun; }
    QPushButton* previousButton() const { return _previous; }
    QPushButton* nextButton() const { return _next; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* runButton() const { return _run; }

    // The buttons' actions (each started and not waited for by its button).
    // Save answers the saved job's id.
    static QCoro::Task<std::optional<qint64>> saveClicked(QPointer<JobDialog> dialog);
    static QCoro::Task<> runClicked(QPointer<JobDialog> dialog);
    static QCoro::Task<> dryRunClicked(QPointer<JobDialog> dialog);
    // Save to Jobs of a one-time job: the small name dialog (returned for
    // tests; it deletes itself when closed).
    QDialog* showSaveToJobDialog();

signals:
    // Edit mode: the saved job was read (ok) or could not be (not ok).
    void loadFinished(bool ok);

private:
    void buildSteps();
    void refresh();
    void showStep(int step);
    void scrollPagesToTop();
    void showError(const QString& message);
    bool checkBackupSettings();
    // False, with the reason shown, when the source or destination remote
    // is not chosen.
    bool checkRemotes();
    void initializeFromExplorer(int panelIndex);

    static QCoro::Task<> loadJob(QPointer<JobDialog> dialog, Job job);
    static QCoro::Task<std::optional<qint64>> saveJob(QPointer<JobDialog> dialog);
    static QCoro::Task<bool> startJobs(QPointer<JobDialog> dialog, Job job, QList<Job> children);
    // startJobs with a failure shown over the dialog (false then).
    static QCoro::Task<bool> startJobsShowingFailure(QPointer<JobDialog> dialog, Job job, QList<Job> children);
    static QCoro::Task<> saveToJobsClicked(QPointer<JobDialog> dialog, QPointer<QDialog> nameDialog);

    JobEditorState _state;
    JobDialogOptions _options;
    std::optional<QString> _connectionName;
    bool _loaded = true;
    bool _loadFailed = false;
    bool _busy = false;

    QVBoxLayout* _marksLayout = nullptr;
    QList<StepIndicator*> _marks;
    QStackedWidget* _pages = nullptr;
    QList<QScrollArea*> _scrollAreas;
    JobSetupPage* _setup = nullptr;
    JobStoragePage* _storage = nullptr;
    JobAdvancedPage* _advanced = nullptr;
    QWidget* _filters = nullptr;
    JobSchedulePage* _schedule = nullptr;
    QWidget* _changeNote = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _saveToJobs = nullptr;
    QPushButton* _dryRun = nullptr;
    QPushButton* _previous = nullptr;
    QPushButton* _next = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _run = nullptr;
};

} // namespace cirrodesk
