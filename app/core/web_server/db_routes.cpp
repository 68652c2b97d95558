#include "web_server/db_routes.h"

#include "base/dprint.h"
#include "base/json_parse.h"
#include "base/user_prompts.h"
#include "db/db_job_group_info.h"
#include "db/db_record_json.h"
#include "db/db_transferred_item.h"
#include "db/history.h"
#include "db/job.h"
#include "db/sql.h"
#include "jobs/job_config.h"
#include "jobs/job_custom_flags.h"
#include "jobs/job_start.h"
#include "jobs/task_scheduler.h"
#include "rc/rc_client_context.h"
#include "web_server/web_body_json.h"
#include "web_server/web_router.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <type_traits>

namespace cirrodesk {

namespace {

using Json = nlohmann::ordered_json;

const QByteArray kDbRoutesJson = QByteArrayLiteral("application/json; charset=utf-8");

WebAnswer dbRoutesJson(int status, const Json& value) { return WebAnswer::json(status, value, kDbRoutesJson); }

WebAnswer dbRoutesError(int status, const QString& text) { return WebAnswer::error(status, text, kDbRoutesJson); }

// One path segment as a decimal integer.
qint64 dbRoutesId(const QString& segment)
{
    bool ok = false;
    const qint64 id = segment.toLongLong(&ok, 10);
    const bool plain = !segment.isEmpty() && segment.size() <= 19
        && std::all_of(segment.begin(), segment.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
    if (!ok || !plain)
        throw WebRequestRefused(500, QStringLiteral("Invalid number: ") + segment.left(40));
    return id;
}

// A long list goes out as one JSON array, its text written on the database
// thread as the rows are read: a hundred thousand runs hold up neither the
// interface nor memory with a list of records.
WebAnswer dbRoutesList(QByteArray text)
{
    WebAnswer answer;
    answer.status = 200;
    answer.setHeader(QByteArrayLiteral("Content-Type"), kDbRoutesJson);
    answer.body = std::move(text);
    return answer;
}

// Runs one route and turns its failures into answers: a refused request gets
// its status and text, a database failure a fixed text (its statement only in
// the log).
template <typename Work>
QCoro::Task<WebAnswer> dbRoutesGuarded(const char* what, Work work)
{
    try {
        co_return co_await work();
    } catch (const WebRequestRefused& refused) {
        co_return dbRoutesError(refused.status(), QString::fromStdString(refused.what()));
    } catch (const SqlError& error) {
        appLogError(QStringLiteral("WebServer: ") + QLatin1String(what) + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
        co_return dbRoutesError(500, QStringLiteral("Database error"));
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("WebServer: ") + QLatin1String(what) + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
        co_return dbRoutesError(500, QStringLiteral("Internal error"));
    }
}

QCoro::Task<WebAnswer> dbRoutesGetJobs()
{
    QByteArray text = co_await Job::getAllJson();
    co_return dbRoutesList(std::move(text));
}

QCoro::Task<WebAnswer> dbRoutesGetJob(QString idText)
{
    const Job job = co_await Job::get(dbRoutesId(idText));
    if (!job.id.hasValue())
        co_return dbRoutesError(404, QStringLiteral("Job not found"));
    co_return dbRoutesJson(200, job.toJson());
}

void dbRoutesReadMember(const Json& value, const char* name, DbField<qint64>& field)
{
    if (value.is_null())
        field = std::nullopt;
    else if (value.is_number_integer() && (value.is_number_unsigned() ? value.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()) : true))
        field = value.get<qint64>();
    else
        throw WebRequestRefused(400, QStringLiteral("\"%1\" must be an integer").arg(QLatin1String(name)));
}

void dbRoutesReadMember(const Json& value, const char* name, DbField<QString>& field)
{
    if (value.is_null())
        field = std::nullopt;
    else if (value.is_string())
        field = QString::fromStdString(value.get<std::string>());
    else
        throw WebRequestRefused(400, QStringLiteral("\"%1\" must be a text").arg(QLatin1String(name)));
}

// The body's members that name columns, read into the record; the others
// keep their values.
void dbRoutesReadMembers(const Json& body, Job& job)
{
    Job::fields(job, [&body](const char* name, auto& field) {
        const auto member = body.find(name);
        if (member != body.end())
            dbRoutesReadMember(*member, name, field);
    });
}

// A row whose source or destination would let rclone run a program or read
// another configuration is never stored. windowsHost: whether the selected
// connection's daemon runs on Windows, read on the interface thread.
void dbRoutesCheckRemotes(const Job& job, bool windowsHost)
{
    if (const std::optional<QString> refused = refusedRemoteOfJob(job, windowsHost))
        throw WebRequestRefused(400, *refused);
}

QCoro::Task<WebAnswer> dbRoutesCreateJob(QByteArray body)
{
    Job job = DbRoutes::jobFromBody(DbRoutes::bodyObject(body));
    dbRoutesCheckRemotes(job, selectedDaemonIsWindows());
    // A new job always gets a new row: an id in the body never replaces one.
    job.id = DbField<qint64>();
    job.id = co_await Job::insert(job);
    co_await DbRoutes::rescheduleAfterJobWrite();
    co_return dbRoutesJson(201, job.toJson());
}

QCoro::Task<WebAnswer> dbRoutesUpdateJob(QString idText, QByteArray body)
{
    const qint64 id = dbRoutesId(idText);
    const Json values = DbRoutes::bodyObject(body);
    Job job = DbRoutes::jobFromBody(values);
    job.id = id;
    // Checked as the change leaves the row (a column the body leaves out
    // keeps its stored text), and written in the same step, so that no change
    // made in between is written unchecked. The check runs on the database's
    // thread: what it needs beyond the row is read here, before.
    const bool windowsHost = selectedDaemonIsWindows();
    std::function<void(Job&)> check = [values, windowsHost](Job& row) {
        dbRoutesReadMembers(values, row);
        dbRoutesCheckRemotes(row, windowsHost);
    };
    QCoro::Task<Job> updating = Job::updateChecked(std::move(job), std::move(check));
    const Job stored = co_await std::move(updating);
    if (!stored.id.hasValue())
        co_return dbRoutesError(404, QStringLiteral("Job not found"));
    co_await DbRoutes::rescheduleAfterJobWrite();
    co_return dbRoutesJson(200, stored.toJson());
}

QCoro::Task<WebAnswer> dbRoutesDeleteJob(QString idText)
{
    co_await Job::remove(dbRoutesId(idText));
    co_await DbRoutes::rescheduleAfterJobWrite();
    co_return dbRoutesJson(200, Json { { "success", true } });
}

QCoro::Task<WebAnswer> dbRoutesRunJob(QString idText)
{
    try {
        const qint64 id = dbRoutesId(idText);
        const Job job = co_await Job::get(id);
        if (!job.id.hasValue())
            co_return dbRoutesError(404, QStringLiteral("Job not found"));
        // Running a job needs the main page: until it exists the app is not
        // ready for it.
        if (UserPrompts::instance().mainPage().isNull())
            co_return dbRoutesError(503, QStringLiteral("App not ready"));
        // No window: nobody is asked anything; an ordinary run.
        const bool started = co_await runJob(job, RunJobOptions {});
        co_return dbRoutesJson(200, Json { { "success", started }, { "jobId", id } });
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("WebServer: starting a job failed: ") + QString::fromUtf8(error.what()));
    }
    co_return dbRoutesError(500, QStringLiteral("Failed to run job"));
}

QCoro::Task<WebAnswer> dbRoutesJobHistory(QString idText)
{
    QByteArray text = co_await History::getHistoryOfJobJson(dbRoutesId(idText));
    co_return dbRoutesList(std::move(text));
}

QCoro::Task<WebAnswer> dbRoutesAllHistory()
{
    QByteArray text = co_await History::getAllJson();
    co_return dbRoutesList(std::move(text));
}

QCoro::Task<WebAnswer> dbRoutesJobGroups()
{
    QByteArray text = co_await DbJobGroupInfo::getAllJson();
    co_return dbRoutesList(std::move(text));
}

QCoro::Task<WebAnswer> dbRoutesTransferred(QString idText)
{
    QByteArray text = co_await DbTransferredItem::getAllByJobGroupInfoDbIdJson(dbRoutesId(idText));
    co_return dbRoutesList(std::move(text));
}

} // namespace

nlohmann::ordered_json DbRoutes::bodyObject(const QByteArray& body)
{
    Json value = webBodyJson(body);
    if (value.is_discarded() || !value.is_object())
        throw WebRequestRefused(400, QStringLiteral("Invalid request body"));
    return value;
}

Job DbRoutes::jobFromBody(const nlohmann::ordered_json& body)
{
    Job job;
    dbRoutesReadMembers(body, job);
    // No longer than the job form takes.
    if (job.title.hasValue() && job.title->size() > kJobTitleMaxLength)
        throw WebRequestRefused(400, QStringLiteral("The title is longer than %1 characters").arg(kJobTitleMaxLength));
    if (job.configJson.hasValue()) {
        // Read as the job import reads it: a text that cannot be read is
        // never stored.
        JsonReadFailure failure;
        if (!readJobConfigText(*job.configJson, &failure))
            throw WebRequestRefused(400, QStringLiteral("configJson is ") + QString::fromStdString(failure.reason));
        if (const std::optional<QString> flag = refusedCustomFlagOfConfig(*job.configJson))
            throw WebRequestRefused(400, QStringLiteral("The custom flag %1 is not allowed").arg(flag->left(80)));
    }
    return job;
}

QCoro::Task<void> DbRoutes::defaultReschedule()
{
    co_await TaskScheduler::instance().rescheduleTasks();
}

void DbRoutes::addRoutes(WebRouter& router)
{
    router.add("GET", QStringLiteral("/api/db/jobs"), [](WebRequest, QStringList) {
        return dbRoutesGuarded("listing jobs", [] { return dbRoutesGetJobs(); });
    });
    router.add("GET", QStringLiteral("/api/db/jobs/<>"), [](WebRequest, QStringList captures) {
        return dbRoutesGuarded("reading a job", [id = captures.at(0)] { return dbRoutesGetJob(id); });
    });
    router.add("POST", QStringLiteral("/api/db/jobs"), [](WebRequest request, QStringList) {
        return dbRoutesGuarded("creating a job", [body = request.body] { return dbRoutesCreateJob(body); });
    });
    router.add("PUT", QStringLiteral("/api/db/jobs/<>"), [](WebRequest request, QStringList captures) {
        return dbRoutesGuarded("changing a job", [id = captures.at(0), body = request.body] { return dbRoutesUpdateJob(id, body); });
    });
    router.add("DELETE", QStringLiteral("/api/db/jobs/<>"), [](WebRequest, QStringList captures) {
        return dbRoutesGuarded("deleting a job", [id = captures.at(0)] { return dbRoutesDeleteJob(id); });
    });
    router.add("POST", QStringLiteral("/api/db/jobs/<>/run"), [](WebRequest, QStringList captures) {
        return dbRoutesRunJob(captures.at(0));
    });
    router.add("GET", QStringLiteral("/api/db/jobs/<>/history"), [](WebRequest, QStringList captures) {
        return dbRoutesGuarded("reading a job's history", [id = captures.at(0)] { return dbRoutesJobHistory(id); });
    });
    router.add("GET", QStringLiteral("/api/db/history"), [](WebRequest, QStringList) {
        return dbRoutesGuarded("reading the history", [] { return dbRoutesAllHistory(); });
    });
    router.add("GET", QStringLiteral("/api/db/job-groups"), [](WebRequest, QStringList) {
        return dbRoutesGuarded("reading the transfer runs", [] { return dbRoutesJobGroups(); });
    });
    router.add("GET", QStringLiteral("/api/db/transferred/<>"), [](WebRequest, QStringList captures) {
        return dbRoutesGuarded("reading transferred files", [id = captures.at(0)] { return dbRoutesTransferred(id); });
    });
}

} // namespace cirrodesk
