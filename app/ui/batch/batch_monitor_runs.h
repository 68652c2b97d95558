#pragma once

// A manual batch run's life beside the monitors that show it. The run
// outlives its dialogs: it counts the monitors that show it, holds the claim
// of the stored batch job it runs for while its runner works, reports its end
// on the main page when it was left in the background, and is deleted once
// nobody follows it any more. BatchExecutionMonitor's show(), runStored() and
// reportWhenDone() are written beside these, in batch_monitor_runs.cpp.

#include "batch/batch_run.h"

#include <optional>

namespace cirrodesk {

// A monitor starts or stops showing the run.
void batchMonitorAttach(BatchRun* run);
void batchMonitorDetach(BatchRun* run);

// The stored batch job a run without id holds while it runs; none for a run
// of its own id.
std::optional<qint64> batchMonitorClaimOf(const BatchRun* run);

// Holds the claim of a stored batch job for a run without id until its
// runner has returned.
void batchMonitorHoldClaim(BatchRun* run, qint64 batchJobId);

} // namespace cirrodesk
