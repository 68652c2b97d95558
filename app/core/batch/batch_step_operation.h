#pragma once

// The option chips a step keeps when the user changes its operation.

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace cirrodesk {

struct BatchStepChips {
    QList<std::pair<QString, QString>> flagValues; // flag word -> value, in order
    QStringList flags;
    QStringList syncFlags;
    bool operator==(const BatchStepChips&) const = default;
};

// Keeps the flags the new operation offers (and, when it accepts filters,
// the filter flags), the sync flags it offers, and the values of the kept
// words; order kept.
BatchStepChips batchStepChipsFor(const BatchStepChips& chips, bool acceptsFilters, const QStringList& offeredFlags,
                                 const QStringList& offeredSyncFlags);

} // namespace cirrodesk
