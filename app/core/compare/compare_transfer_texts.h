#pragma once

// The texts of the compare's copy progress: speed, time left, percentage,
// the centre summary and the right-hand progress line.

#include <QString>

namespace cirrodesk {

class AppLocalizations;
struct TransferItemsInfo;

// "hh:mm:ss" of (total - received) / speed, each part at least two digits;
// "00:00:00" without a speed or with nothing left.
QString compareRemainingTime(qint64 total, qint64 received, double speed);
// received / total, 0 when total is 0.
double compareProgress(qint64 received, qint64 total);
// The nearest whole percentage followed by "%".
QString comparePercentText(qint64 received, qint64 total);
// The centre line: "Copying n/t items." while copies are open, then
// "n/t copied.", "k/t, e errors." or, after a cancel, "k/t, e Cancel.".
QString compareCopyStatusText(const TransferItemsInfo& info, bool cancelled, const AppLocalizations& texts);
// The right-hand line once bytes arrive or all is decided:
// "40%(2 MB/5 MB) Completed.".
QString compareCopyProgressText(qint64 received, qint64 total, const AppLocalizations& texts);

} // namespace cirrodesk
