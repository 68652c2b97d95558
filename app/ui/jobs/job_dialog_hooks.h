#pragma once

// What the job dialog needs of parts built elsewhere: the filters step, the
// dry run, the folder picker and the job manager. Each is empty until its part installs it; the
// dialog then shows a placeholder page, the "coming soon" notice, or nothing.

#include "base/hook.h"
#include "db/job.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace cirrodesk {

class JobEditorState;

struct JobDialogHooks {
    // Builds the filters step's page on the dialog's state (its filter rules,
    // size, age and depth limits live in state.form). The page reads and
    // writes the state directly; the dialog reads the state at save.
    static inline Hook<QWidget*(JobEditorState& state, QWidget* parent)> buildFiltersPage {
        "JobDialogHooks::buildFiltersPage"
    };
    // Shows the dry run of a job and its further destinations; answers true
    // when the user chose to run them (offered only for a one-time job).
    static inline Hook<QCoro::Task<bool>(QPointer<QWidget> dialog, Job job, QList<Job> children, bool oneTime)>
        performDryRun { "JobDialogHooks::performDryRun" };
    // Lets the user choose a folder, starting on remote (none: any remote)
    // at path; answers the chosen remote and path, nothing when the picker
    // was closed without a choice. While empty, the remotes and paths are
    // typed into their fields.
    static inline Hook<QCoro::Task<std::optional<std::pair<QString, QString>>>(QWidget* context,
                                                                             std::optional<QString> remote, QString path)>
        browseRemoteFolder { "JobDialogHooks::browseRemoteFolder" };
    // Opens the job manager with the job selected.
    static inline Hook<void(QWidget* context, qint64 jobId)> showJobManager { "JobDialogHooks::showJobManager" };
};

} // namespace cirrodesk
