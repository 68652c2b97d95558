#pragma once

#include "db/db_record.h"
#include "db/db_transferred_item.h"
#include "rc/job_group_type.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace cirrodesk {

// One stored transfer run of a job: a row of the table "JobGroupInfo", one
// per job and rclone run (rclone numbers its jobs from 1 again in every run).
struct DbJobGroupInfo {
    DbField<qint64> id;
    DbField<QString> sessionId;
    DbField<QString> jobGroupIdString; // "job/" followed by rclone's job id
    DbField<qint64> jobManagerJobId;
    DbField<QString> jobName;
    DbField<QString> srcRemote;
    DbField<QString> srcPath;
    DbField<QString> dstRemote;
    DbField<QString> dstPath;
    DbField<QString> jobGroupType; // label of a JobGroupType
    DbField<QString> startTime;
    DbField<QString> endTime;
    DbField<qint64> bytes;
    DbField<qint64> totalBytes;
    DbField<double> speed;
    DbField<qint64> transfers;
    DbField<qint64> totalTransfers;
    DbField<double> transferTime;
    DbField<qint64> errors;
    DbField<bool> isCancelJob;
    DbField<bool> visible;
    // Why a stopped run ended when nobody stopped it by hand (the program quit).
    DbField<QString> endReason;
    // Deletions and renames of a job other than a delete (see JobGroupInfo).
    DbField<qint64> deletes;
    DbField<qint64> renames;

    template <class Self, class V>
    static void fields(Self& s, V&& visit)
    {
        listedFields(s, visit);
        visit("endReason", s.endReason);
        visit("deletes", s.deletes);
        visit("renames", s.renames);
    }

    // The columns a transfer record is listed with outside the program (the
    // web routes): all but the three above.
    template <class Self, class V>
    static void listedFields(Self& s, V&& visit)
    {
        visit("id", s.id);
        visit("sessionId", s.sessionId);
        visit("jobGroupIdString", s.jobGroupIdString);
        visit("jobManagerJobId", s.jobManagerJobId);
        visit("jobName", s.jobName);
        visit("srcRemote", s.srcRemote);
        visit("srcPath", s.srcPath);
        visit("dstRemote", s.dstRemote);
        visit("dstPath", s.dstPath);
        visit("jobGroupType", s.jobGroupType);
        visit("startTime", s.startTime);
        visit("endTime", s.endTime);
        visit("bytes", s.bytes);
        visit("totalBytes", s.totalBytes);
        visit("speed", s.speed);
        visit("transfers", s.transfers);
        visit("totalTransfers", s.totalTransfers);
        visit("transferTime", s.transferTime);
        visit("errors", s.errors);
        visit("isCancelJob", s.isCancelJob);
        visit("visible", s.visible);
    }

    bool operator==(const DbJobGroupInfo&) const = default;

    std::optional<QDateTime> startTimeAsDateTime() const { return dbvalue::parseTime(startTime); }
    void setStartTimeAsDateTime(const QDateTime& time) { startTime = dbvalue::isoLocal(time); }
    std::optional<QDateTime> endTimeAsDateTime() const { return dbvalue::parseTime(endTime); }
    // Writing nullopt stores null.
    void setEndTimeAsDateTime(const std::optional<QDateTime>& time);
    // nullopt when jobGroupType is null or unset; none for an unknown label.
    std::optional<JobGroupType> jobGroupTypeEnum() const;
    void setJobGroupTypeEnum(JobGroupType type) { jobGroupType = jobGroupTypeLabel(type); }

    // Saves the row and returns its id. A row of the same id, or else of the
    // same id string and session, is updated in place, so that the
    // transferred items that belong to it are kept.
    static QCoro::Task<qint64> insert(const DbJobGroupInfo& row);
    // Saves the row as insert() does and replaces its transferred items with
    // items, all in one transaction: a reader (or a process ending half-way)
    // sees the old run or the new one, never a run with part of its items.
    static QCoro::Task<qint64> saveWithItems(const DbJobGroupInfo& row, const QList<DbTransferredItem>& items);
    static QCoro::Task<int> update(const DbJobGroupInfo& row);
    static QCoro::Task<std::optional<DbJobGroupInfo>> getByJobGroupIdString(const QString& jobGroupIdString,
                                                                            const QString& sessionId);
    // Newest first.
    static QCoro::Task<QList<DbJobGroupInfo>> getAll();
    // The rows of getAll as one JSON array of their listed form
    // (DbJobGroupInfoListed, appendRecordJson).
    static QCoro::Task<QByteArray> getAllJson();
    // Every stored run and every transferred item, together.
    static QCoro::Task<void> deleteAll();
    // Deletes the stored runs named by (job id string, session id) and their
    // transferred items, all in one transaction.
    static QCoro::Task<void> deleteRuns(QList<std::pair<QString, QString>> runs);
    QCoro::Task<QList<DbTransferredItem>> getTransferredItems() const;

private:
    // The row, and its items when given (none: the stored items stay).
    static QCoro::Task<qint64> saveWithItems(DbJobGroupInfo row, std::optional<QList<DbTransferredItem>> items);
};

// A transfer record as it is listed outside the program.
struct DbJobGroupInfoListed : DbJobGroupInfo {
    template <class Self, class V>
    static void fields(Self& s, V&& visit)
    {
        DbJobGroupInfo::listedFields(s, visit);
    }
};

} // namespace cirrodesk
