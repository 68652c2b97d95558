/*
 * Turns a step id into the record the dialog draws from, by a linear search of a fixed table of
 * ids and views. An unmatched id leaves the view at its default, and the id is copied in either
 * case.
 */
#include "wizard/wizard_step_body.h"

#include <array>
#include <utility>

namespace cirrodesk {

WizardStepBody wizardStepBody(const QString& stepId)
{
    // The size is written out, so a new row needs a higher number. A number above the row count
    // would pad the table with null ids paired with welcome, the enumerator of value zero.
    static const std::array<std::pair<const char*, WizardStepView>, 20> views { {
        { "welcome", WizardStepView::welcome },
        { "provider", WizardStepView::provider },
        { "configure", WizardStepView::configureRemote },
        { "verify", WizardStepView::verify },
        { "source", WizardStepView::source },
        { "dest", WizardStepView::dest },
        { "op_options", WizardStepView::operationOptions },
        { "dryrun", WizardStepView::dryrun },
        { "compare_review", WizardStepView::compareReview },
        { "browse_path", WizardStepView::browsePath },
        { "mount_path", WizardStepView::mountPath },
        { "mount_point", WizardStepView::mountPoint },
        { "mount_options", WizardStepView::mountOptions },
        { "mount_review", WizardStepView::mountReview },
        { "crypt_source", WizardStepView::cryptSource },
        { "crypt_create", WizardStepView::cryptCreate },
        { "crypt_options", WizardStepView::cryptOptions },
        { "crypt_review", WizardStepView::cryptReview },
        { "execute", WizardStepView::execute },
        { "done", WizardStepView::done },
    } };
    WizardStepBody body;
    body.stepId = stepId;
    for (const auto& [id, view] : views) {
        if (stepId == QLatin1String(id)) {
            body.view = view;
            break;
        }
    }
    // Set after the search because it depends on the view found; for the other views the limit
    // stays nullopt.
    if (body.view == WizardStepView::execute)
        body.stageTimeLimit = std::chrono::seconds(60);
    return body;
}

} // namespace cirrodesk
