#pragma once

// The wizard's preview of a backup or a sync: rclone runs the copy or sync
// with --dry-run through the daemon's core/command, and its JSON log says
// what would be copied, skipped and deleted.

#include "wizard/wizard_state.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QObject;

namespace cirrodesk {

class DryRunCancelToken;

// How many log entries a preview keeps as rows; the counts cover them all.
inline constexpr int kWizardDryRunRowCap = 500;

// The file actions of rclone's JSON log: directory actions are left out,
// "copy" is COPY, "delete" DELETE and every other skipped action SKIP. Rows
// are in path order (letter case ignored), the first kWizardDryRunRowCap.
WizardDryRunResult parseDryRunLog(const QString& output);
// The message of the first entry at level "error" ("rclone dry-run failed"
// when it has none); without such an entry the command endpoint's own
// failure report; none when the run went through.
std::optional<QString> dryRunErrorMessage(const QString& output);

// The preview of the state's task (copy for a backup, sync for a sync) with
// the state's filters, against the rclone.conf the daemon really uses.
// Throws DryRunCancelledException when the token was cancelled, and
// WizardOperationError with the text to show when the preview failed.
QCoro::Task<WizardDryRunResult> runWizardDryRun(WizardState state, QPointer<QObject> ref,
                                                std::shared_ptr<DryRunCancelToken> cancelToken);

} // namespace cirrodesk
