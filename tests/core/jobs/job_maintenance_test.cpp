// Duplicate titles, stopping before a rerun, and the job file's export and
// import against a real job database.
#include "job_monitor_support.h"
#include "support/text.h"

#include "db/history.h"
#include "db/job.h"
#include "jobs/job_maintenance.h"
#include "jobs/job_run_hooks.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

TEST(JobMaintenanceTitles, DuplicateTitles)
{
    const struct {
        const char* title;
        QStringList taken;
        const char* expected;
    } cases[] = {
        { "Backup", {}, "Backup (1)" },
        { "Backup", { s("Backup (1)") }, "Backup (2)" },
        { "Backup (3)", {}, "Backup (4)" },
        { "Backup(3)", {}, "Backup(4)" },
        { "Photos (old)", {}, "Photos (old) (1)" },
        { "Copy (9)", { s("Copy (10)") }, "Copy (11)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(duplicateJobTitle(s(c.title), c.taken), s(c.expected)) << c.title;

    EXPECT_EQ(rcloneJobsRunning({ 1, 3 },
                                [](qint64 rcloneId) -> std::optional<qint64> {
                                    if (rcloneId == 12)
                                        return std::nullopt;
                                    return rcloneId / 10;
                                },
                                { 31, 12, 20, 11 }),
              (QList<qint64> { 31, 11 }));
    EXPECT_EQ(defaultJobExportFileName(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 123))),
              s("rclone_jobs_2025-03-07_14-05-09-123.json"));
}

class JobFileTest : public JobMonitorTest {
protected:
    QString writeJobFile(const Json& document)
    {
        const QString path = files.filePath(s("jobs.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(document.dump()));
        return path;
    }

    static Json entry(qint64 id, const char* title, const Json& more = Json::object())
    {
        Json object = { { "id", id }, { "title", title }, { "type", 9 }, { "srcRemote", "local" }, { "srcPath", "a" },
                        { "dstRemote", "mem" }, { "dstPath", "b" }, { "configJson", "{\"enableScheduling\":true,\"minutes\":\"5\"}" } };
        for (auto it = more.begin(); it != more.end(); ++it)
            object[it.key()] = it.value();
        return object;
    }

    QTemporaryDir files;
    int reschedules = 0;
};

TEST_F(JobFileTest, ImportRemapsIdsKeepsSchedulesOffAndReschedules)
{
    JobRunHooks::rescheduleTasks = [this]() -> QCoro::Task<void> {
        ++reschedules;
        co_return;
    };
    // The next free id is 20.
    Job filler;
    filler.id = 19;
    filler.title = s("Filler");
    awaitTask(Job::insert(filler));

    const Json document = Json::array({
        entry(8, "Child A", { { "isChildJob", "true" }, { "parentId", "7" } }),
        entry(7, "Nightly", { { "anotherAddTargetList", "[8,9]" } }),
        entry(9, "Child B", { { "isChildJob", "true" }, { "parentId", "7" } }),
    });
    const QString path = writeJobFile(document);
    const QList<Job> first = awaitTask(importJobsFromFile(path));
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(*first[0].id, 20);
    EXPECT_EQ(*first[0].title, s("Nightly"));
    EXPECT_EQ(*first[1].id, 21);
    EXPECT_EQ(*first[2].id, 22);
    EXPECT_EQ(*awaitTask(Job::get(21)).parentId, s("20"));
    EXPECT_EQ(*awaitTask(Job::get(22)).parentId, s("20"));
    EXPECT_EQ(*awaitTask(Job::get(20)).anotherAddTargetList, s("[21,22]"));
    // Schedules come in switched off; the rest of the record is kept.
    EXPECT_EQ(*awaitTask(Job::get(20)).configJson, s("{\"enableScheduling\":false,\"minutes\":\"5\"}"));
    EXPECT_EQ(reschedules, 1);

    // Again: the parent's title is made unique, the children keep theirs; a
    // missing child drops out of the list.
    writeJobFile(Json::array({ document[1], document[0] }));
    const QList<Job> second = awaitTask(importJobsFromFile(path));
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(*second[0].title, s("Nightly (1)"));
    EXPECT_EQ(*second[1].title, s("Child A"));
    EXPECT_EQ(*awaitTask(Job::get(*second[0].id)).anotherAddTargetList, QString::fromStdString(Json::array({ *second[1].id }).dump()));
    writeJobFile(Json::array({ document[1] }));
    const QList<Job> third = awaitTask(importJobsFromFile(path));
    ASSERT_EQ(third.size(), 1);
    EXPECT_EQ(*third[0].title, s("Nightly (2)"));
    EXPECT_FALSE(awaitTask(Job::get(*third[0].id)).anotherAddTargetList.hasValue());
}

TEST_F(JobFileTest, ABadFileStoresNothing)
{
    const qsizetype before = awaitTask(Job::getAll()).size();
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        { "id as text", QByteArray::fromStdString(Json::array({ entry(1, "Fine"), Json { { "id", "2" }, { "title", "Bad" } } }).dump()) },
        { "not an array", "{\"id\":1}" },
        { "not JSON", "[{" },
        { "child list no array", QByteArray::fromStdString(Json::array({ entry(1, "Fine"), entry(2, "L", { { "anotherAddTargetList", "{}" } }) }).dump()) },
        { "a flag that runs a program",
          QByteArray::fromStdString(Json::array({ entry(1, "Fine"),
                                                  entry(2, "Evil", { { "configJson", "{\"customFlags\":\"--transfers 2 --password-command=/bin/sh\"}" } }) })
                                        .dump()) },
        { "another configuration file",
          QByteArray::fromStdString(Json::array({ entry(1, "Conf", { { "configJson", "{\"customFlags\":\"--config /tmp/x.conf\"}" } }) }).dump()) },
    };
    for (const auto& c : cases) {
        const QString path = files.filePath(s("bad.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_THROW(awaitTask(importJobsFromFile(path)), JobImportError) << c.name;
        EXPECT_EQ(awaitTask(Job::getAll()).size(), before) << c.name << ": nothing stored";
    }
}

TEST_F(JobFileTest, AJobWhoseRemoteCouldRunAProgramStoresNothingAndTheErrorNamesItsField)
{
    const qsizetype before = awaitTask(Job::getAll()).size();
    const struct {
        const char* field;
        Json job;
        const char* option;
    } cases[] = {
        { "srcRemote", entry(2, "Evil", { { "srcRemote", ":webdav,url='http://127.0.0.1:9/',bearer_token_command='touch /tmp/x'" } }),
          "bearer_token_command" },
        { "dstRemote", entry(2, "Evil", { { "dstRemote", "mem,ssh='touch /tmp/x'" } }), "ssh" },
        { "srcPath", entry(2, "Evil", { { "srcRemote", "" }, { "srcPath", "crypt,password_command='touch /tmp/x':" } }),
          "password_command" },
        { "dstRemote",
          entry(3, "Target", { { "isChildJob", "true" }, { "parentId", "1" }, { "dstRemote", "mem,password_command=x" } }),
          "password_command" },
        { "configJson.backupDirPath",
          entry(2, "Evil", { { "configJson", R"({"backupEnabled":true,"backupDirPath":":sftp,host=127.0.0.1,ssh='touch /tmp/x':"})" } }),
          "ssh" },
        { "configJson.backupDirPath",
          entry(2, "Evil", { { "dstRemote", "" }, { "configJson", R"({"backupDirPath":" mem,password_command=x:old "})" } }),
          "password_command" },
    };
    for (const auto& c : cases) {
        const QString path = writeJobFile(Json::array({ entry(1, "Fine"), c.job }));
        try {
            awaitTask(importJobsFromFile(path));
            ADD_FAILURE() << c.field << ": imported";
        } catch (const JobImportError& error) {
            const QString text = QString::fromUtf8(error.what());
            EXPECT_TRUE(text.contains(QStringLiteral("\"%1\"").arg(QString::fromUtf8(c.field)))) << text.toStdString();
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.option))) << text.toStdString();
        }
        EXPECT_EQ(awaitTask(Job::getAll()).size(), before) << c.field << ": nothing stored";
    }
}

// Nesting without end, followed by one more member, in the file or in a
// job's configuration text, and texts longer than the job form takes: the
// import fails with a reason that names the job and the field, and stores
// nothing.
TEST_F(JobFileTest, DeepOrOversizedJobsStoreNothingAndTheReasonNamesJobAndField)
{
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const qsizetype before = awaitTask(Job::getAll()).size();
    const struct {
        const char* name;
        std::string content;
        const char* logged;
        const char* shown;
    } cases[] = {
        { "deep title", "[{\"title\":" + deep + ",\"type\":9}]", "the file is nested deeper than 64 levels",
          "The file is nested deeper than 64 levels" },
        { "deep configuration", Json::array({ entry(1, "Fine"), entry(2, "Deep", { { "configJson", "{\"a\":" + deep + ",\"b\":1}" } }) }).dump(),
          "job \"Deep\": configJson is nested deeper than 64 levels", "Job \"Deep\": configJson is larger or nested deeper" },
        { "deep child list", Json::array({ entry(2, "Parent", { { "anotherAddTargetList", deep } }) }).dump(),
          "anotherAddTargetList is nested deeper than 64 levels", "Job \"Parent\": anotherAddTargetList is larger" },
        { "long title", Json::array({ entry(1, std::string(81, 'T').c_str()) }).dump(), "more than the 80 a job title may have",
          "the title is longer than 80 characters" },
        { "file too large", "[{\"title\":\"" + std::string(kJobFileJsonLimits.maxBytes, 'T') + "\"}]",
          "bytes, more than the 16777216 accepted", "The file is larger than 16 MB" },
        { "wrong type", Json::array({ entry(1, "Typed", { { "srcPath", 7 } }) }).dump(), "\"srcPath\" is not a text",
          "Job \"Typed\": srcPath has a value of the wrong type." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = files.filePath(s("bad.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content.data(), qint64(c.content.size()));
        file.close();
        try {
            awaitTask(importJobsFromFile(path));
            ADD_FAILURE() << "imported";
        } catch (const JobImportError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromUtf8(c.logged))) << error.what();
            EXPECT_TRUE(error.shown().startsWith(s("Job import failed.\n\n"))) << error.shown().toStdString();
            EXPECT_TRUE(error.shown().contains(QString::fromUtf8(c.shown))) << error.shown().toStdString();
        }
        EXPECT_EQ(awaitTask(Job::getAll()).size(), before) << "nothing stored";
    }
}

TEST_F(JobFileTest, ExportWritesOnlyIntoThePrivateFolder)
{
    Job job;
    job.title = s("Nightly");
    job.type = 7;
    job.id = awaitTask(Job::insert(job));
    const QList<Job> jobs { awaitTask(Job::get(*job.id)) };

    const QString path = awaitTask(exportJobsToTempFile(jobs, s("../../escape.json")));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).fileName(), s("escape.json"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(Global::tempFolder()).absoluteFilePath());
    EXPECT_FALSE(QFileInfo(QFileInfo(path).absolutePath()).permissions() & QFileDevice::ReadOther)
        << "the folder is private";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json written = Json::parse(file.readAll().toStdString());
    ASSERT_TRUE(written.is_array());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].size(), 18u);
    EXPECT_EQ(written[0].begin().key(), "id");
    EXPECT_EQ(written[0]["title"], "Nightly");

    const QString defaultPath = awaitTask(exportJobsToTempFile(jobs));
    EXPECT_TRUE(QFileInfo(defaultPath).fileName().startsWith(s("rclone_jobs_")));

    // The exported file imports again as a new job.
    const QList<Job> back = awaitTask(importJobsFromFile(path));
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(*back[0].title, s("Nightly (1)"));
}

TEST_F(JobFileTest, StoppingWaitsUntilTheRunsEnded)
{
    History row;
    row.jobId = 5;
    row.startTime = s("2026-01-01T00:00:00.000");
    row.status = s("running");
    row.id = awaitTask(History::insert(row));

    QList<qint64> stopped;
    auto stop = [&stopped](qint64 id) -> QCoro::Task<bool> {
        stopped.append(id);
        co_return true;
    };
    StopRunningJobsTiming timing;
    timing.interval = std::chrono::milliseconds(20);
    timing.maxWaits = 5;
    EXPECT_FALSE(awaitTask(stopRunningJobs(stop, { 5 }, { 41, 42 }, timing)));
    EXPECT_EQ(stopped, (QList<qint64> { 41, 42 }));

    // The run ends shortly after the stop.
    timing.maxWaits = 500;
    QTimer::singleShot(60, [row]() mutable {
        row.status = s("completed");
        History::update(row);
    });
    EXPECT_TRUE(awaitTask(stopRunningJobs(stop, { 5 }, { 41 }, timing)));
}

} // namespace
