#pragma once

// The step that carries the wizard's task out: stores and starts the backup
// or sync job, creates the crypt remote, or checks and prepares the mount
// point and then stores and starts the mount. Shows progress while it works,
// an error with Retry when something fails, and moves on to the done step by
// itself on success.

#include "db/job.h"
#include "mounts/mount.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QVBoxLayout;

namespace cirrodesk {

class WizardController;

class ExecuteStep : public QWidget {
    Q_OBJECT
public:
    ExecuteStep(WizardController& controller, std::chrono::milliseconds stageTimeLimit, QWidget* parent = nullptr);
    bool hasStarted() const { return _started; }
    bool isRunning() const { return _running; }
    // Runs the task again (the Retry button).
    void retry();

private:
    static QCoro::Task<void> run(QPointer<ExecuteStep> self);
    static QCoro::Task<bool> runJob(QPointer<ExecuteStep> self);
    static QCoro::Task<bool> runMount(QPointer<ExecuteStep> self, bool& stopped);
    void redraw();

    WizardController& _controller;
    std::chrono::milliseconds _limit;
    bool _started = false;
    bool _running = false;
    std::optional<Job> _job;
    std::optional<Mount> _mount;
    QVBoxLayout* _column = nullptr;
    QWidget* _phaseView = nullptr;
};

} // namespace cirrodesk
