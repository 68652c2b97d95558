#pragma once

// The editing area of the batch workspace: the step strip, the tab bar with
// the Dry Run and Run buttons of the selected step, the content of the tab
// shown (or the schedule page, while the schedule node is selected) in its
// scroll area, and the CLI preview below.

#include "batch/batch_step_validation.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;
class QScrollArea;

namespace cirrodesk {

class BatchCliPanel;
class BatchEditorTabBar;
class BatchStepEditorHost;
class BatchStepper;
class BatchWorkspaceState;

class BatchStepEditorArea : public QWidget {
    Q_OBJECT
public:
    BatchStepEditorArea(BatchWorkspaceState* state, BatchStepEditorHost* host,
                        std::function<void(const QString&)> notice, QWidget* parent = nullptr);

    // Follows the state: the strip, the tabs with their issue counts and the
    // content, rebuilt only when the step, its operation or the tab changed
    // (else brought in line, so typing keeps its caret).
    void render(const QList<BatchStepIssues>& issues, int editorTabIndex, bool reordering);
    // Deletes the content at once (its fields report to the host).
    void clearContent();
    // The content scrolled to its top after the next frame.
    void scrollToTop();

    BatchStepper* stepper() const { return _stepper; }
    BatchEditorTabBar* tabBar() const { return _tabBar; }
    QWidget* content() const { return _content; }
    BatchCliPanel* cliPanel() const { return _cliPanel; }
    QPushButton* dryRunStepButton() const { return _dryRunStep; }
    QPushButton* runStepButton() const { return _runStep; }

signals:
    // Simulate was pressed on the schedule page.
    void schedulePreviewRequested();

private:
    QWidget* buildTabContent(const BatchEditorStep& step, EditorTab tab);

    QPointer<BatchWorkspaceState> _state;
    BatchStepEditorHost* _host = nullptr;
    BatchStepper* _stepper = nullptr;
    QWidget* _header = nullptr;
    BatchEditorTabBar* _tabBar = nullptr;
    QPushButton* _dryRunStep = nullptr;
    QPushButton* _runStep = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    QString _contentKey;
    BatchCliPanel* _cliPanel = nullptr;
};

} // namespace cirrodesk
