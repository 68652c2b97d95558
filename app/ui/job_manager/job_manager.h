#pragma once

// The job manager: the saved jobs and batch jobs of the connection selected
// when it opened, with their child jobs, next runs and history, and the bar
// that runs, dry-runs, edits, duplicates, deletes and adds them.

#include "db/job.h"
#include "job_manager/job_list_entries.h"
#include "jobs/job_maintenance.h"

#include <QDate>
#include <QUrl>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QStackedWidget;

namespace cirrodesk {

class CustomDialog;
class CustomFilledButton;
class JobListModel;
class JobListView;

class JobManager : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 1140;
    static constexpr int kContentHeight = 400;

    // Opens the job manager over the context's window (else the main page),
    // selecting the job when given; returns at once.
    static CustomDialog* show(QWidget* context, std::optional<qint64> jobId = std::nullopt);

    explicit JobManager(std::optional<qint64> jobId, QWidget* parent = nullptr);
    ~JobManager() override;

    JobListModel* model() const { return _model; }
    JobListView* list() const { return _list; }
    bool isLoading() const { return _loading; }
    // The display name of the window's connection (none without one).
    std::optional<QString> connectionName() const { return _connectionName; }

    // The selected job when it is a parent job of the window's connection.
    std::optional<Job> selectedJob() const;
    std::optional<JobManagerBatchRow> selectedBatchJob() const;
    // The rclone jobs of the selected job and its children now running.
    QList<qint64> runningRcloneJobIdsOfSelection() const;

    // Reads every job and batch job row again (the editors call it after a
    // save); the loading state shows meanwhile.
    void refreshJobs();
    QCoro::Task<void> readJobs();

    // The bar's buttons, in their order.
    QWidget* addButton() const { return _add; }
    CustomFilledButton* editButton() const { return _edit; }
    CustomFilledButton* duplicateButton() const { return _duplicate; }
    CustomFilledButton* deleteButton() const { return _delete; }
    CustomFilledButton* dryRunButton() const { return _dryRun; }
    CustomFilledButton* runButton() const { return _run; }

    // The actions behind the bar (also reachable for tests).
    void runSelected();
    void dryRunSelected();
    void editSelected();
    void duplicateSelected();
    void deleteSelected();
    void addJob();
    void addBatchJob();
    void showHistoryOfRow(int row);
    void showScheduleOfRow(int row);
    // The gear menu: every job to a JSON file on a remote, or jobs from one.
    void exportData();
    void importData();

    // The schedule calendar's remembered month tab and day.
    int selectedCalendarMonth() const { return _calendarMonth; }
    QDate calendarFocusedDay() const { return _calendarFocusedDay; }

    // How often the rows were read again after a run ended.
    int rereadCount() const { return _rereads; }
    // The actions started from the bar that have not finished yet.
    int actionsInFlight() const { return _actionsInFlight; }

    // How long a rerun waits for the stopped jobs; tests shorten it.
    static inline StopRunningJobsTiming rerunTiming {};
    // Where the bisync question's link leads.
    static const QUrl kResyncHelpUrl;

signals:
    void jobsRead();

private:
    void buildActionBar(QWidget* bar);
    void updateActionBar();
    void closeWindow();
    void onTransfersChanged();
    void trackAction(QCoro::Task<void> task, const QString& name);

    static QCoro::Task<void> runAction(QPointer<JobManager> self, Job job, QList<qint64> running);
    static QCoro::Task<void> runBisyncAction(QPointer<JobManager> self, Job job);
    static QCoro::Task<void> rerunAction(QPointer<JobManager> self, Job job, QList<Job> children,
                                         QList<qint64> running);
    static QCoro::Task<void> dryRunAction(QPointer<JobManager> self, Job job);
    static QCoro::Task<void> editAction(QPointer<JobManager> self, Job job);
    static QCoro::Task<void> duplicateAction(QPointer<JobManager> self, Job job);
    static QCoro::Task<void> deleteAction(QPointer<JobManager> self, Job job);
    static QCoro::Task<void> historyAction(QPointer<JobManager> self, Job job);
    static QCoro::Task<void> rereadJobsAction(QPointer<JobManager> self);
    static QCoro::Task<void> batchAction(QCoro::Task<void> work, QPointer<JobManager> self);
    static QCoro::Task<void> exportAction(QPointer<JobManager> self);
    static QCoro::Task<void> importAction(QPointer<JobManager> self);

    std::optional<qint64> _initialJobId;
    std::optional<QString> _connectionName;
    JobListModel* _model;
    JobListView* _list;
    QStackedWidget* _stack;
    QWidget* _add = nullptr;
    CustomFilledButton* _edit = nullptr;
    CustomFilledButton* _duplicate = nullptr;
    CustomFilledButton* _delete = nullptr;
    CustomFilledButton* _dryRun = nullptr;
    CustomFilledButton* _run = nullptr;
    bool _loading = true;
    int _readGeneration = 0;
    int _calendarMonth = 0;
    QDate _calendarFocusedDay;
    int _finishedGroupCount = -1;
    bool _rereadRunning = false;
    bool _rereadAgain = false;
    int _actionsInFlight = 0;
    int _rereads = 0;
};

} // namespace cirrodesk
