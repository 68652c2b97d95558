#pragma once

// Which view shows each step of the wizard. Core names the view; the wizard
// dialog maps each name to its widget and draws the placeholder box (the step
// id, centred, in the muted monospace text on the border colour) for an
// unknown id and for every view it does not have yet.

#include <QString>

#include <chrono>
#include <optional>

namespace cirrodesk {

enum class WizardStepView {
    welcome,
    provider,
    configureRemote,
    verify,
    source,
    dest,
    operationOptions,
    dryrun,
    compareReview,
    browsePath,
    mountPath,
    mountPoint,
    mountOptions,
    mountReview,
    cryptSource,
    cryptCreate,
    cryptOptions,
    cryptReview,
    execute,
    done,
    placeholder,
};

struct WizardStepBody {
    WizardStepView view = WizardStepView::placeholder;
    QString stepId;
    // The execute step's limit for each stage of the execution.
    std::optional<std::chrono::seconds> stageTimeLimit;
    // What the placeholder box shows: the id itself.
    QString placeholderText() const { return stepId; }
    bool isPlaceholder() const { return view == WizardStepView::placeholder; }
};

// The view of the step with this id; the placeholder for any other id.
WizardStepBody wizardStepBody(const QString& stepId);

} // namespace cirrodesk
