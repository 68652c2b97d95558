/*
 * Turns a stored transfer run and its items into what is displayed: sizes, times, action names and
 * the list of items. The functions keep no state between calls. jobDetailsItemHasError() serves
 * both the listing and the action text, so an item shown as failed is also left out of the count
 * that decides whether the list is partial.
 */
#include "job_manager/job_details_content.h"

#include "rc/job_group_type.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <array>

namespace cirrodesk {

QString jobDetailsBytesText(qint64 bytes)
{
    // The general path below would write "0.00 B".
    if (bytes == 0)
        return QStringLiteral("0 B");
    static const std::array<const char*, 7> units { "B", "KB", "MB", "GB", "TB", "PB", "EB" };
    // The magnitude as an unsigned number: the smallest qint64 has no
    // positive counterpart.
    const quint64 magnitude = bytes < 0 ? quint64(0) - quint64(bytes) : quint64(bytes);
    size_t unit = 0;
    quint64 scale = 1;
    // The division is in whole numbers: 1536 stops at KB as "1.50 KB", and 1048575 / 1024 is 1023,
    // so it stays at KB and rounds to "1024.00 KB". The bound on unit ends at EB, where scale is
    // 2^60 and still fits.
    while (unit + 1 < units.size() && magnitude / scale >= 1024) {
        scale *= 1024;
        ++unit;
    }
    const double value = double(magnitude) / double(scale);
    return (bytes < 0 ? QStringLiteral("-") : QString()) + QString::number(value, 'f', 2) + QLatin1Char(' ')
        + QLatin1String(units[unit]);
}

QString jobDetailsTimeText(const std::optional<QDateTime>& time)
{
    if (!time || !time->isValid())
        return QStringLiteral("N/A");
    return time->toLocalTime().toString(QStringLiteral("M/d/yyyy HH:mm:ss"));
}

QString jobDetailsStartTimeText(const std::optional<QDateTime>& time)
{
    if (!time || !time->isValid())
        return QStringLiteral("N/A");
    return time->toString(QStringLiteral("M/d/yyyy HH:mm:ss"));
}

QString jobDetailsCapitalizeFirst(const QString& text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

bool jobDetailsItemHasError(const DbTransferredItem& item)
{
    return !item.error.valueOr(QString()).isEmpty();
}

JobDetailsListing jobDetailsListingOf(const DbJobGroupInfo& run, const QList<DbTransferredItem>& items)
{
    JobDetailsListing listing;
    for (const DbTransferredItem& item : items) {
        if (!item.isListedChange())
            continue;
        listing.items.append(item);
        // Failed items are listed but not counted, so they can make the list partial.
        if (item.kind() == TransferredItemKind::transferred && !jobDetailsItemHasError(item))
            ++listing.countedTransfers;
    }
    const std::optional<JobGroupType> type = run.jobGroupTypeEnum();
    const bool transferType = type
        && (*type == JobGroupType::copy || *type == JobGroupType::move || *type == JobGroupType::download
            || *type == JobGroupType::upload || *type == JobGroupType::sync);
    // With 250 transfers stored and 100 counted the list is partial. A missing total counts as 0
    // and an unknown type is no transfer type; neither is ever partial.
    listing.partial = transferType && listing.countedTransfers < run.transfers.valueOr(0);
    return listing;
}

QString jobDetailsActionText(const DbTransferredItem& item)
{
    const AppLocalizations& t = textsOf();
    // Tested before the kind, or a failed transfer would read as transferred.
    if (jobDetailsItemHasError(item))
        return t.jobDetailsActionFailed();
    switch (item.kind()) {
    case TransferredItemKind::transferred:
        return t.jobDetailsActionTransferred();
    case TransferredItemKind::deleted:
        return t.jobDetailsActionDeleted();
    case TransferredItemKind::moved:
        return t.jobDetailsActionMoved();
    case TransferredItemKind::renamed:
        return t.jobDetailsActionRenamed();
    case TransferredItemKind::checked:
        break;
    }
    return QString();
}

} // namespace cirrodesk
