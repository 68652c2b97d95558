#pragma once

// The dry run of a job and its further destinations: one summary block per
// job (bytes, deletions, transfers, time, and the log behind "See details"),
// then OK, or Cancel and Run when the caller offers a run. A failure closes
// the dialog and shows rclone's error lines instead.

#include "db/job.h"
#include "jobs/job_dry_run.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace cirrodesk {

class DryRunCancelToken;

class JobDryRunDialog : public QDialog {
    Q_OBJECT
public:
    JobDryRunDialog(Job job, QList<Job> children, bool offerRun, QWidget* parent = nullptr);
    ~JobDryRunDialog() override;

    // Shows the dialog over context and waits: true when the user chose Run.
    // A dismissible dialog closes with Escape.
    static QCoro::Task<bool> run(QPointer<QWidget> context, Job job, QList<Job> children, bool offerRun,
                                 bool dismissible);

    bool isLoading() const { return _loading; }
    bool isStopped() const { return _stopped; }
    const QList<JobDryRunOutcome>& outcomes() const { return _outcomes; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* okButton() const { return _ok; }
    QPushButton* runButton() const { return _run; }
    QWidget* resultList() const { return _results; }

    // The details view of one job's log (returned for tests; it deletes
    // itself when closed).
    QDialog* showDetails(const QStringList& logDetails);
    // The rows of the details table: the text before the first ":" and the rest.
    static QList<std::pair<QString, QString>> detailRows(const QStringList& logDetails);

    // Starts the runs (called once the dialog is shown).
    void start();

signals:
    // All jobs were tried (or the run stopped).
    void finished();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static QCoro::Task<> startDryRun(QPointer<JobDryRunDialog> dialog, Job job, QList<Job> children,
                                     std::shared_ptr<DryRunCancelToken> token);
    // Stops, closes and shows the failure over the main page.
    void fail(const QString& errorText, bool redText);
    void stop();
    void closeWith(bool run);
    void buildResults();
    QWidget* resultBlock(const JobDryRunOutcome& outcome);

    Job _job;
    QList<Job> _children;
    bool _offerRun;
    bool _dismissible = false;
    bool _loading = true;
    bool _stopped = false;
    bool _closing = false;
    bool _started = false;
    std::shared_ptr<DryRunCancelToken> _token;
    QList<JobDryRunOutcome> _outcomes;

    QStackedWidget* _body = nullptr;
    QWidget* _results = nullptr;
    QVBoxLayout* _resultsLayout = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _ok = nullptr;
    QPushButton* _run = nullptr;

};

} // namespace cirrodesk
