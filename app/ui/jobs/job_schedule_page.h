#pragma once

// The scheduling step of the job dialog: the shared scheduling section on
// the dialog's JobEditorState, the check of the cron fields and the preview.

#include "jobs/cron_fields.h"
#include "jobs/job_editor_state.h"

#include <QWidget>

namespace cirrodesk {

class SchedulingWidget;

class JobSchedulePage : public QWidget {
    Q_OBJECT
public:
    explicit JobSchedulePage(JobEditorState& state, QWidget* parent = nullptr);

    // Shows the state's schedule (after an edited job was loaded).
    void load();
    // Replaces every field by its checked form (emptied when not acceptable);
    // true when a field is left. Without one, warning shows the alert.
    bool validateFields(bool warning);
    // Computes the preview of the fields; nothing when all are empty.
    void previewSchedule();

    SchedulingWidget* scheduling() const { return _scheduling; }
    const SchedulePreview& preview() const { return _preview; }

private:
    void applyPresetToFields();
    void storeFields();

    JobEditorState& _state;
    SchedulingWidget* _scheduling;
    SchedulePreview _preview;
};

} // namespace cirrodesk
