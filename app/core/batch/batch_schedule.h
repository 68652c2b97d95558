#pragma once

// The schedule of a batch job as the batch editor keeps it: its one-line
// summary and the check a save makes before it stores an enabled schedule.

#include "jobs/cron_fields.h"

#include <QString>

namespace cirrodesk {

class AppLocalizations;

// "min: 5,10, hour: 2" from the fields that are set, in the order minutes,
// hours, days of week, days of month, months; "Schedule enabled" when none
// is; "No schedule" while off.
QString batchScheduleSummary(bool enabled, const CronFieldTexts& fields, const AppLocalizations& texts);

// Whether the fields name run times the scheduler can keep: at least one
// field set after tidying, and every item of every set field "*" (every
// value), a number, a range or a stepped range within the field's bounds. An enabled schedule
// that fails this is not saved (an empty one would otherwise read as "every
// minute" to anyone who copies it into cron).
bool batchScheduleFieldsValid(const CronFieldTexts& fields);

} // namespace cirrodesk
