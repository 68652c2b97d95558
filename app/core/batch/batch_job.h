#pragma once

#include "batch/batch_step.h"
#include "db/db_record.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// A batch job: a row of the table "batch_job" with its steps as JSON text.
// Only the fields that are set are written, so a record built by code
// changes only the columns it carries.
struct BatchJob {
    DbField<qint64> id;
    DbField<QString> title;
    DbField<QString> stepsJson;
    DbField<QString> created;       // local time "yyyy-MM-dd HH:mm:ss"
    DbField<QString> lastExecution; // local time "yyyy-MM-dd HH:mm:ss"
    DbField<QString> connectionName;
    DbField<QString> description;
    DbField<QString> risk; // LOW, MEDIUM or HIGH
    DbField<qint64> scheduleEnabled; // exactly 1: scheduled
    DbField<QString> scheduleMinutes;
    DbField<QString> scheduleHours;
    DbField<QString> scheduleDaysOfWeek;
    DbField<QString> scheduleDaysOfMonth;
    DbField<QString> scheduleMonths;

    template <class Self, class V>
    static void fields(Self& s, V&& visit)
    {
        visit("id", s.id);
        visit("title", s.title);
        visit("stepsJson", s.stepsJson);
        visit("created", s.created);
        visit("lastExecution", s.lastExecution);
        visit("connectionName", s.connectionName);
        visit("description", s.description);
        visit("risk", s.risk);
        visit("scheduleEnabled", s.scheduleEnabled);
        visit("scheduleMinutes", s.scheduleMinutes);
        visit("scheduleHours", s.scheduleHours);
        visit("scheduleDaysOfWeek", s.scheduleDaysOfWeek);
        visit("scheduleDaysOfMonth", s.scheduleDaysOfMonth);
        visit("scheduleMonths", s.scheduleMonths);
    }

    bool operator==(const BatchJob&) const = default;

    // The steps, decoded anew on every call; an empty list when the text
    // cannot be read (readSteps tells why).
    QList<BatchStep> steps() const;
    BatchStepsReading readSteps() const;
    // Encodes the steps into stepsJson.
    void setSteps(const QList<BatchStep>& steps);

    // The fourteen columns by name, in column order (null for unset ones).
    nlohmann::ordered_json toJson() const;
    // "BatchJob{id: <id>, title: <title>, steps: <count>}".
    QString toString() const;

    // Database errors reach the caller.
    static QCoro::Task<QList<BatchJob>> getAll();
    static QCoro::Task<std::optional<BatchJob>> get(qint64 id);
    static QCoro::Task<QList<BatchJob>> getByConnectionName(QString name);
    // Saves a new row, or, when the id names an existing row, writes the
    // carried columns into it: the row is never replaced, since a replace
    // deletes it first and with it (ON DELETE CASCADE) its run history.
    // Answers the row id.
    static QCoro::Task<qint64> insert(BatchJob job);
    // Writes the carried columns into the row of the job's id; false when no
    // row has that id (or the job carries none).
    static QCoro::Task<bool> update(BatchJob job);
    // Deletes the row; its run history goes with it.
    static QCoro::Task<void> remove(qint64 id);
    // No row has exactly this title (case-sensitive); the row of exceptId
    // does not count.
    static QCoro::Task<bool> isTitleUnique(QString title, std::optional<qint64> exceptId = std::nullopt);
};

} // namespace cirrodesk
