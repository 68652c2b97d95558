#pragma once

#include "rc/api_call_log.h"
#include "rc/file_item.h"
#include "rc/job_status.h"
#include "connections/connection_controller.h"
#include "base/preferences.h"
#include "base/secure_storage.h"

#include "support/fake_http_server.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace cirrodesk::test {

// The messages of the application log kept in memory, oldest first.
QStringList appLogMessages();

// One entry written to the API call log.
struct LoggedApiCall {
    QString level;
    QString kind;
    OperationStatus status = OperationStatus::success;
    QString text;
    bool dialog = false;
};

// Private preferences, a connection controller of the test's own, a shown
// view to pass as the view context and a recording API call log. The API's
// time limits and replaceable hooks are put back as they were afterwards.
class ApiTest : public ::testing::Test {
public:
    // A connection record with the account in use (not selected).
    static ConnectionPtr connectionRecord(const QString& address, const QString& user = QStringLiteral("user"),
                                          const QString& password = QStringLiteral("pw"), bool useAccount = true);

protected:
    ApiTest();
    ~ApiTest() override;
    void SetUp() override;
    void TearDown() override;

    // Selects a new record for the address.
    ConnectionPtr select(const QString& address, const QString& user = QStringLiteral("user"),
                         const QString& password = QStringLiteral("pw"), bool useAccount = true);
    ConnectionPtr selectDaemon(const RcloneDaemonFixture& daemon);
    // Makes the selected record the embedded connection, its daemon proven
    // to listen at the record's port (what the daemon's owner says once it
    // has started it).
    void selectedIsEmbedded();
    // A folder item to list.
    static std::shared_ptr<const FileItem> folder(const QString& remote, const QString& path);

    TempEnvironment environment;
    Preferences preferences;
    SecureSharedPreferences secure;
    ConnectionController controller;
    QObject view;
    QList<LoggedApiCall> calls;

private:
    struct SavedHooks;
    std::unique_ptr<SavedHooks> _saved;
};

// ApiTest with a real rclone daemon started and selected.
class ApiDaemonTest : public ApiTest {
protected:
    void SetUp() override;
    // The job's status once it finished, or the last one read when it did
    // not finish within the limit.
    static JobStatus waitForJob(qint64 id, std::chrono::seconds limit = std::chrono::seconds(30));
    // Writes a file, making its folders; fails the test when it cannot.
    static void writeFile(const QString& path, const QByteArray& data);
    // The file's bytes; empty when it cannot be read.
    static QByteArray readFile(const QString& path);
    RcloneDaemonFixture daemon;
};

// ApiTest with a loopback fake listening and selected.
class ApiFakeServerTest : public ApiTest {
protected:
    void SetUp() override;
    // The decoded body of the last request to the path; null when none came.
    nlohmann::ordered_json lastBody(const QString& path) const;
    FakeHttpServer server;
};

} // namespace cirrodesk::test
