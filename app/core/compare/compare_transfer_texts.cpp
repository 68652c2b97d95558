/*
 * Turns the counters of a compare's copy into display strings: time left, percentage, a summary of
 * items and a line of bytes. The functions keep no state; the byte line builds on the percentage,
 * which builds on the plain ratio, so the guard against a zero total sits in one place.
 */
#include "compare/compare_transfer_texts.h"

#include "base/filesize_formatter.h"
#include "compare/transfer_items_notifier.h"
#include "l10n/app_localizations.h"
#include "base/duration_text.h"

#include <cmath>

namespace cirrodesk {

QString compareRemainingTime(qint64 total, qint64 received, double speed)
{
    const qint64 left = total - received;
    qint64 seconds = 0;
    // More received than total, or no speed, leaves the zero. The fraction is cut: 600 bytes left
    // at 250 a second are 2.4 and show 2 seconds.
    if (left >= 0 && speed > 0)
        seconds = qint64(std::floor(double(left) / speed));
    return formatDuration(std::chrono::seconds(seconds), DurationStyle::clock);
}

double compareProgress(qint64 received, qint64 total)
{
    return total == 0 ? 0.0 : double(received) / double(total);
}

QString comparePercentText(qint64 received, qint64 total)
{
    return QString::number(std::llround(compareProgress(received, total) * 100.0)) + QLatin1Char('%');
}

QString compareCopyStatusText(const TransferItemsInfo& info, bool cancelled, const AppLocalizations& texts)
{
    // The item in work is counted as begun: 2 complete of 5 gives 3 and 5, and the minimum keeps
    // the number from passing the total.
    if (info.totalCount != info.totalCompleteCount)
        return texts.copyingItems(std::min(info.totalCompleteCount + 1, info.totalCount), info.totalCount);
    if (info.totalErrorCount < 1)
        return QString::number(info.totalCompleteCount) + QLatin1Char('/') + QString::number(info.totalCount)
            + QLatin1Char(' ') + texts.copied() + QLatin1Char('.');
    return QString::number(info.totalCount - info.totalErrorCount) + QLatin1Char('/') + QString::number(info.totalCount)
        + QStringLiteral(", ") + QString::number(info.totalErrorCount) + QLatin1Char(' ')
        + (cancelled ? texts.cancel() : texts.errors()) + QLatin1Char('.');
}

QString compareCopyProgressText(qint64 received, qint64 total, const AppLocalizations& texts)
{
    return comparePercentText(received, total) + QLatin1Char('(') + FileSizeFormatter::readableFileSize(double(received))
        + QLatin1Char('/') + FileSizeFormatter::readableFileSize(double(total)) + QStringLiteral(") ")
        + texts.completed() + QLatin1Char('.');
}

} // namespace cirrodesk
