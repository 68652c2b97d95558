#pragma once

// The batch's schedule in the workspace: the page that takes the place of
// the step editor while the schedule node is selected (its switch, and the
// shared scheduling view with its simulation), and the schedule indicator of
// the job-name bar.

#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace cirrodesk {

class BatchWorkspaceState;
class SchedulingWidget;

class BatchSchedulePage : public QWidget {
    Q_OBJECT
public:
    explicit BatchSchedulePage(BatchWorkspaceState* state, QWidget* parent = nullptr);

    // Follows the workspace: the switch, and the preview of the last
    // simulation.
    void sync();

    QCheckBox* enableSwitch() const { return _switch; }
    SchedulingWidget* scheduling() const { return _scheduling; }

signals:
    // Simulate was pressed.
    void previewRequested();

private:
    QPointer<BatchWorkspaceState> _workspace;
    QCheckBox* _switch = nullptr;
    QLabel* _state = nullptr;
    QLabel* _description = nullptr;
    QWidget* _schedulingBox = nullptr;
    SchedulingWidget* _scheduling = nullptr;
    bool _syncing = false;
};

// The chip of the job-name bar: a clock and the summary while the schedule is
// on, "No schedule" while off; a click selects the schedule node.
class BatchScheduleIndicator : public QPushButton {
    Q_OBJECT
public:
    explicit BatchScheduleIndicator(QWidget* parent = nullptr);
    void showSchedule(bool enabled, const QString& summary, const QString& tooltip);
};

} // namespace cirrodesk
