#pragma once

// The dry run of a batch, step by step: a header with the job title and the
// progress or the outcome, the list of steps with their status, the details
// of the selected step, an overall verdict, Copy (all results as text) and
// Close. The simulation starts by itself once the dialog has been drawn; the
// dialog is not reused for a second run.

#include "batch/batch_dry_run.h"
#include "batch/batch_job.h"

#include <QDialog>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QTextEdit;
class QVariantAnimation;
class QVBoxLayout;

namespace cirrodesk {

class BatchDryRunDialog : public QDialog {
    Q_OBJECT
public:
    BatchDryRunDialog(QString title, QList<BatchStep> steps, QWidget* parent = nullptr);
    ~BatchDryRunDialog() override;

    using QDialog::show;

    // Opens the dialog modally over context and completes when it is closed.
    static QCoro::Task<> show(QPointer<QWidget> context, QString title, QList<BatchStep> steps);
    // The stored steps of a batch job (only those whose ids are given, in
    // order, when onlyStepIds is set), titled by the job or "Batch Job".
    static QCoro::Task<> show(QPointer<QWidget> context, BatchJob job,
                              std::optional<QSet<QString>> onlyStepIds = std::nullopt);

    BatchDryRun& engine() { return *_engine; }
    QLabel* statusLine() const { return _statusLine; }
    QLabel* badge() const { return _badge; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* closeButton() const { return _close; }
    QPushButton* copyButton() const { return _copy; }
    QListWidget* stepList() const { return _list; }
    QTextEdit* detailText() const { return _detailText; }

    QWidget* contentArea() const { return _content; }
    // The target height of the step and detail area: the step list's height,
    // or what the selected result needs, within 240 and maximum.
    static int contentHeight(int stepCount, const DryRunStepResult* selected, int maximum);

    // "< 1s", "5s", "1m 15s".
    static QString formatDuration(std::chrono::milliseconds duration);
    // Copies the results and shows the notice.
    void copyResults();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void rebuild();
    void rebuildHeader();
    void rebuildList();
    void rebuildDetail();
    void rebuildFooter();
    QWidget* tileFor(int index, const DryRunStepResult& result, bool selected);
    QWidget* statsRow(const DryRunStepResult& result);
    int maximumContentHeight() const;
    void updateContentHeight();
    void scrollToStep(int index);

    QString _title;
    BatchDryRun* _engine = nullptr;
    QLabel* _stateIcon = nullptr;
    QWidget* _stateSpinner = nullptr;
    QWidget* _content = nullptr;
    int _contentTarget = 0;
    QVariantAnimation* _heightAnimation = nullptr;
    QVariantAnimation* _scrollAnimation = nullptr;
    QWidget* _badgeBox = nullptr;
    QLabel* _badgeIcon = nullptr;
    QLabel* _titleLabel = nullptr;
    QLabel* _statusLine = nullptr;
    QPushButton* _cancel = nullptr;
    QLabel* _stepsTotal = nullptr;
    QListWidget* _list = nullptr;
    QWidget* _detail = nullptr;
    QVBoxLayout* _detailLayout = nullptr;
    QTextEdit* _detailText = nullptr;
    QLabel* _badge = nullptr;
    QPushButton* _copy = nullptr;
    QPushButton* _close = nullptr;
    int _shownDetailIndex = -2;
    DryRunStepResult _shownDetail;
};

} // namespace cirrodesk
