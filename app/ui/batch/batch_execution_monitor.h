#pragma once

// The live view of one manual batch run: header with the run's state, the
// steps with their states, the log, and the buttons that cancel the run,
// retry its failed steps, send it to the background or close. The run
// (BatchRun) outlives the dialog: closing the dialog leaves it running,
// showing the same batch job again re-attaches to it, and the end of a run
// left in the background is reported once on the main page.

#include "batch/batch_job.h"
#include "batch/batch_job_runner.h" // BatchRun keeps a QPointer to it
#include "batch/batch_run.h"

#include <QDialog>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace cirrodesk {

class BatchExecutionMonitor : public QDialog {
    Q_OBJECT
public:
    // Shows the run of job: the running manual run of its id when there is
    // one, else a new run of initialOnlyStepIds (all steps when none).
    // claimFor: the stored batch job a run without id (one step of a saved
    // batch) holds while it runs, so it never overlaps a scheduled run.
    // Answers whether the run shown had succeeded when the dialog closed.
    static QCoro::Task<bool> show(QPointer<QWidget> context, BatchJob job,
                                  std::optional<QSet<QString>> initialOnlyStepIds = std::nullopt,
                                  std::optional<qint64> claimFor = std::nullopt);
    // The job manager's Run of a stored batch job: loads it, shows its run,
    // and calls onCompleted when the run shown had succeeded.
    static QCoro::Task<void> runStored(QPointer<QWidget> context, qint64 batchJobId, std::function<void()> onCompleted);
    // The stored batch job with this id; none when it is gone or cannot be
    // read (logged).
    static QCoro::Task<std::optional<BatchJob>> readStored(qint64 batchJobId);
    // Reports the end of the run in progress on the main page, once per run.
    static void reportWhenDone(QPointer<BatchRun> run);
    // Height of the step and log area.
    static int computeContentHeight(int stepCount, int logLineCount, int windowHeight);

    explicit BatchExecutionMonitor(BatchRun* run, QWidget* parent = nullptr);
    ~BatchExecutionMonitor() override;

    BatchRun* run() const { return _run; }
    // Parts (tests, screenshots).
    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    QLabel* banner() const { return _banner; }
    QPlainTextEdit* logView() const { return _log; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* retryButton() const { return _retry; }
    QPushButton* backgroundButton() const { return _background; }
    QPushButton* closeButton() const { return _close; }
    QWidget* contentArea() const { return _area; }
    QScrollArea* stepColumn() const { return _stepScroll; }
    // The whole banner text (the label may show it cut).
    QString bannerText() const { return _bannerText; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideBanner();
    void onRunChanged();
    void appendNewLogLines();
    void cancelExecution();
    void retryFailedSteps();
    void scrollToCurrentStep(const QString& stepId);
    void scrollLogToEnd();

    QPointer<BatchRun> _run;
    QLabel* _marker = nullptr;
    QWidget* _spinner = nullptr;
    QScrollArea* _stepScroll = nullptr;
    QList<QWidget*> _tiles;
    QList<QWidget*> _stepSpinners;
    QList<QLabel*> _stepTexts;
    QList<QWidget*> _connectors;
    int _areaTarget = 0;
    std::optional<QString> _shownStepId;
    QVariantAnimation* _heightAnimation = nullptr;
    QVariantAnimation* _stepScrollAnimation = nullptr;
    QVariantAnimation* _logScrollAnimation = nullptr;
    QWidget* _bannerBox = nullptr;
    QLabel* _bannerIcon = nullptr;
    QString _bannerText;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QPushButton* _cancel = nullptr;
    QList<QLabel*> _markers;
    QWidget* _area = nullptr;
    QPlainTextEdit* _log = nullptr;
    QLabel* _logCount = nullptr;
    qsizetype _shownLines = 0;
    QLabel* _banner = nullptr;
    QPushButton* _retry = nullptr;
    QPushButton* _background = nullptr;
    QPushButton* _close = nullptr;
};

} // namespace cirrodesk
