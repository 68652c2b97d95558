#pragma once

// The job-name bar of the batch workspace: the name field with the schedule
// indicator over its right end, then either the link to the templates (a
// blank batch while the panel is collapsed) or the chosen template's title,
// the batch's description and, for a built-in template, its risk.

#include <QFrame>

class QLabel;
class QLineEdit;

namespace cirrodesk {

class BatchScheduleIndicator;
class BatchWorkspaceState;

class BatchJobNameBar : public QFrame {
    Q_OBJECT
public:
    explicit BatchJobNameBar(QWidget* parent = nullptr);

    // Follows the state (the name field only when its text differs, so typing
    // keeps its caret).
    void render(const BatchWorkspaceState& state, bool templatePanelCollapsed);

    QLineEdit* titleField() const { return _titleField; }
    BatchScheduleIndicator* scheduleIndicator() const { return _scheduleIndicator; }

signals:
    void titleEdited(const QString& title);
    void templatesRequested();
    void scheduleRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* _titleField = nullptr;
    BatchScheduleIndicator* _scheduleIndicator = nullptr;
    QWidget* _fromTemplatesRow = nullptr;
    QWidget* _templateInfo = nullptr;
    QLabel* _templateTitle = nullptr;
    QLabel* _templateDescription = nullptr;
    QLabel* _templateRisk = nullptr;
};

} // namespace cirrodesk
