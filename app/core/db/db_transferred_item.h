#pragma once

#include "db/db_record.h"
#include "rc/transferred_item_kind.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// One file of a stored transfer run: a row of the table "TransferredItem".
struct DbTransferredItem {
    static inline const QString kTable = QStringLiteral("TransferredItem");

    DbField<qint64> id;
    DbField<qint64> jobGroupInfoId;
    DbField<QString> error;
    DbField<QString> name;
    DbField<qint64> size;
    DbField<qint64> bytes;
    DbField<bool> checked;
    DbField<QString> what; // checking, deleting, moving, renaming, transferring
    DbField<QString> started_at;
    DbField<QString> completed_at;
    DbField<QString> original_group_field;

    template <class Self, class V>
    static void fields(Self& s, V&& visit)
    {
        visit("id", s.id);
        visit("jobGroupInfoId", s.jobGroupInfoId);
        visit("error", s.error);
        visit("name", s.name);
        visit("size", s.size);
        visit("bytes", s.bytes);
        visit("checked", s.checked);
        visit("what", s.what);
        visit("started_at", s.started_at);
        visit("completed_at", s.completed_at);
        visit("original_group_field", s.original_group_field);
    }

    bool operator==(const DbTransferredItem&) const = default;

    std::optional<QDateTime> startedAtAsDateTime() const { return dbvalue::parseTime(started_at); }
    std::optional<QDateTime> completedAtAsDateTime() const { return dbvalue::parseTime(completed_at); }
    TransferredItemKind kind() const;
    // Listed as a change: anything but a plain check, or any entry with an error.
    bool isListedChange() const;

    static QCoro::Task<qint64> insert(const DbTransferredItem& item);
    static QCoro::Task<QList<DbTransferredItem>> getAllByJobGroupInfoDbId(qint64 jobGroupInfoId);
    // The rows of getAllByJobGroupInfoDbId as one JSON array of records
    // (appendRecordJson).
    static QCoro::Task<QByteArray> getAllByJobGroupInfoDbIdJson(qint64 jobGroupInfoId);
    static QCoro::Task<int> deleteAllByJobGroupInfoDbId(qint64 jobGroupInfoId);
    static QCoro::Task<int> deleteAll();
};

} // namespace cirrodesk
