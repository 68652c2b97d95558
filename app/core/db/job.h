#pragma once

#include "db/db_record.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>

#include <optional>

namespace cirrodesk {

// The longest job title: what the job form's name field takes.
inline constexpr qsizetype kJobTitleMaxLength = 80;

// One job definition: a row of the table "job". A job with several
// destinations is one parent row and one child row per further destination.
struct Job {
    DbField<qint64> id;
    DbField<QString> title;
    DbField<qint64> type; // 3 delete, 4 rename, 5 move, 6 new folder, 7 sync, 8 bisync, 9 copy
    DbField<QString> lastUpdated;
    DbField<QString> lastExecution;
    DbField<QString> created;
    DbField<QString> srcRemote;
    DbField<QString> srcPath;
    DbField<QString> dstRemote;
    DbField<QString> dstPath;
    DbField<QString> configJson;
    DbField<QString> anotherAddTargetList; // JSON list of the child job ids
    DbField<QString> createFolderName;
    DbField<QString> createFolderAutoGenerate;
    DbField<QString> renameNewName;
    DbField<QString> isChildJob; // "true" for a child job
    DbField<QString> parentId; // the parent's id as decimal text
    DbField<QString> connectionName;

    template <class Self, class V>
    static void fields(Self& s, V&& visit)
    {
        visit("id", s.id);
        visit("title", s.title);
        visit("type", s.type);
        visit("lastUpdated", s.lastUpdated);
        visit("lastExecution", s.lastExecution);
        visit("created", s.created);
        visit("srcRemote", s.srcRemote);
        visit("srcPath", s.srcPath);
        visit("dstRemote", s.dstRemote);
        visit("dstPath", s.dstPath);
        visit("configJson", s.configJson);
        visit("anotherAddTargetList", s.anotherAddTargetList);
        visit("createFolderName", s.createFolderName);
        visit("createFolderAutoGenerate", s.createFolderAutoGenerate);
        visit("renameNewName", s.renameNewName);
        visit("isChildJob", s.isChildJob);
        visit("parentId", s.parentId);
        visit("connectionName", s.connectionName);
    }

    bool operator==(const Job&) const = default;

    static QCoro::Task<QList<Job>> getAll();
    // The rows of getAll as one JSON array of records (appendRecordJson).
    static QCoro::Task<QByteArray> getAllJson();
    // An empty record (no id) when there is no such row.
    static QCoro::Task<Job> get(qint64 id);
    // Replaces a row with the same id; returns the row id.
    static QCoro::Task<qint64> insert(const Job& job);
    static QCoro::Task<void> update(const Job& job);
    // Writes the set fields of changes to the row of changes.id, in one task of
    // the database with its check: check gets the stored row (and may apply the
    // changes to it as the caller reads them) and throws to refuse, and then
    // nothing is written. Returns the row as stored after the write; an empty
    // record, with nothing written, when there is no such row. check runs on
    // the database's thread, inside the write's transaction: it reads nothing
    // but the row and what the caller read for it beforehand on its own
    // thread (no service, setting or connection of the interface thread).
    static QCoro::Task<Job> updateChecked(Job changes, std::function<void(Job& stored)> check);
    static QCoro::Task<void> remove(qint64 id);
    static QCoro::Task<void> deleteChildJobs(qint64 parentId);
    static QCoro::Task<void> updateParentId(qint64 jobId, qint64 parentId);
    // The records of the ids in job's anotherAddTargetList, in list order
    // (an empty record for a deleted one). Throws when the list is not a JSON
    // list; an element that is no integer gives an empty result.
    static QCoro::Task<QList<Job>> getChildJobs(const Job& job);
    // True when no parent job other than exceptId bears title.
    static QCoro::Task<bool> isJobNameUnique(const QString& title, std::optional<qint64> exceptId = std::nullopt);
    static QCoro::Task<void> deleteJobByConnectionName(const QString& connectionName);
    static QCoro::Task<void> updateConnectionName(const QString& oldName, const QString& newName);

    // The 18 fields in order, null for unset ones.
    nlohmann::ordered_json toJson() const;
    QString toString() const;
};

} // namespace cirrodesk
