/*
 * Gives API tests a clean, isolated state and puts the process-wide parts back afterwards.
 * ApiTest::SetUp resets the globals, installs the fixture's controller, takes a snapshot of the
 * hooks and only then replaces the call log's sink; TearDown undoes this. The derived fixtures run
 * that SetUp first and then select a real daemon or a fake server. Tests may replace the hooks
 * listed in the snapshot freely, as long as they do so after SetUp.
 */
#include "support/api_test_fixture.h"
#include "rc/api_core_command.h"
#include "rc/api_job_options.h"
#include "rc/api_job_status.h"
#include "rc/api_listings.h"
#include "rc/api_mount.h"
#include "rc/api_transport.h"

#include "rc/connection_info.h"
#include "rc/embedded_daemon_state.h"
#include "base/global.h"
#include "base/app_logger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include "support/await_task.h"
#include <nlohmann/json.hpp>

namespace cirrodesk::test {

QStringList appLogMessages()
{
    QStringList out;
    for (const auto& record : Global::appLogger().history())
        out.append(record.message);
    return out;
}

// Creating this object is what takes the snapshot: each field's initialiser reads the current
// value. A hook added here needs its line in restore() as well, or a test's replacement leaks into
// the next test.
struct ApiTest::SavedHooks {
    RcTimeLimits timeLimits = API::timeLimits;
    decltype(APICallLogWriter::sink)::Function sink = APICallLogWriter::sink.function();
    decltype(APICallLogWriter::mainPageContext)::Function mainPageContext = APICallLogWriter::mainPageContext.function();
    decltype(API::ListingHooks::statsGroupError)::Function statsGroupError = API::ListingHooks::statsGroupError.function();
    decltype(API::ListingHooks::noteRealCallAuthFailure)::Function noteRealCallAuthFailure
        = API::ListingHooks::noteRealCallAuthFailure.function();
    decltype(API::ListingHooks::noteRealCallConnectionFailure)::Function noteRealCallConnectionFailure
        = API::ListingHooks::noteRealCallConnectionFailure.function();
    decltype(API::ListingHooks::signInTargetsOf)::Function signInTargetsOf = API::ListingHooks::signInTargetsOf.function();
    decltype(API::ListingHooks::fetchFsInfo)::Function fetchFsInfo = API::ListingHooks::fetchFsInfo.function();
    decltype(API::ListingHooks::wait)::Function wait = API::ListingHooks::wait.function();
    decltype(API::ListingHooks::nowUs)::Function nowUs = API::ListingHooks::nowUs.function();
    decltype(API::SignInHooks::admit)::Function admit = API::SignInHooks::admit.function();
    decltype(API::JobOptionHooks::hideSystemFiles)::Function hideSystemFiles = API::JobOptionHooks::hideSystemFiles.function();
    decltype(API::JobOptionHooks::dropboxExcludeDotFiles)::Function dropboxExcludeDotFiles
        = API::JobOptionHooks::dropboxExcludeDotFiles.function();
    decltype(API::JobOptionHooks::getRemoteType)::Function getRemoteType = API::JobOptionHooks::getRemoteType.function();
    decltype(API::JobOptionHooks::remoteOption)::Function remoteOption = API::JobOptionHooks::remoteOption.function();
    decltype(API::trackRenamesFsInfo)::Function trackRenamesFsInfo = API::trackRenamesFsInfo.function();
    decltype(API::CoreCommandHooks::daemonGlobalFlagWords)::Function daemonGlobalFlagWords
        = API::CoreCommandHooks::daemonGlobalFlagWords.function();
    decltype(API::CoreCommandHooks::startStuckForkWatch)::Function startStuckForkWatch
        = API::CoreCommandHooks::startStuckForkWatch.function();
    // This one is plain state and no hook, but it would carry over between tests in the same way.
    std::optional<QString> lastMountError = API::lastMountError;

    void restore() const
    {
        API::timeLimits = timeLimits;
        APICallLogWriter::sink = sink;
        APICallLogWriter::mainPageContext = mainPageContext;
        API::ListingHooks::statsGroupError = statsGroupError;
        API::ListingHooks::noteRealCallAuthFailure = noteRealCallAuthFailure;
        API::ListingHooks::noteRealCallConnectionFailure = noteRealCallConnectionFailure;
        API::ListingHooks::signInTargetsOf = signInTargetsOf;
        API::ListingHooks::fetchFsInfo = fetchFsInfo;
        API::ListingHooks::wait = wait;
        API::ListingHooks::nowUs = nowUs;
        API::SignInHooks::admit = admit;
        API::JobOptionHooks::hideSystemFiles = hideSystemFiles;
        API::JobOptionHooks::dropboxExcludeDotFiles = dropboxExcludeDotFiles;
        API::JobOptionHooks::getRemoteType = getRemoteType;
        API::JobOptionHooks::remoteOption = remoteOption;
        API::trackRenamesFsInfo = trackRenamesFsInfo;
        API::CoreCommandHooks::daemonGlobalFlagWords = daemonGlobalFlagWords;
        API::CoreCommandHooks::startStuckForkWatch = startStuckForkWatch;
        API::lastMountError = lastMountError;
    }
};

// The members are initialised in the order the header declares them, so the temporary environment
// exists before the preferences file is placed in it, and the controller comes after the two
// stores it points to.
ApiTest::ApiTest()
    : preferences(environment.root() + QStringLiteral("/prefs/preferences.ini"))
    , secure(preferences)
    , controller(&preferences, &secure)
{
}

// Defined here because the unique_ptr can only delete SavedHooks where that type is complete.
ApiTest::~ApiTest() = default;

void ApiTest::SetUp()
{
    Global::resetForTests();
    ConnectionController::setInstance(&controller);
    // Must stay ahead of the sink below, or the snapshot would hold the recording sink and
    // restore() would put it back.
    _saved = std::make_unique<SavedHooks>();
    // The sink captures the fixture, so it must not outlive it; TearDown replaces it in time. The
    // view argument is left unnamed and is not recorded.
    APICallLogWriter::sink = [this](QPointer<QObject>, const QString& level, const QString& kind, OperationStatus status,
                              const QString& text, bool dialog) { calls.append({ level, kind, status, text, dialog }); };
    // Cached listings are dropped here and again in TearDown, so that one test's items cannot
    // answer another test's listing.
    API::clearFileItemCache();
}

void ApiTest::TearDown()
{
    ConnectionController::setInstance(nullptr);
    // There is no snapshot when SetUp did not get that far, and then there is nothing to put back.
    if (_saved)
        _saved->restore();
    _saved.reset();
    API::clearFileItemCache();
}

ConnectionPtr ApiTest::connectionRecord(const QString& address, const QString& user, const QString& password,
                                        bool useAccount)
{
    auto record = std::make_shared<ConnectionInfo>();
    record->setDisplayName(QStringLiteral("test"));
    record->setRemoteAddress(address);
    record->setUserName(user);
    record->setPassword(password);
    record->useAccount = useAccount;
    return record;
}

// Returns the very record it handed to the controller, so a test can go on working with it.
ConnectionPtr ApiTest::select(const QString& address, const QString& user, const QString& password, bool useAccount)
{
    ConnectionPtr record = connectionRecord(address, user, password, useAccount);
    controller.setSelectedConnection(record);
    return record;
}

ConnectionPtr ApiTest::selectDaemon(const RcloneDaemonFixture& daemon)
{
    // The last character of the daemon's address is cut off, so this relies on address() ending in
    // one character that the record should not have.
    return select(daemon.address().chopped(1), daemon.user(), daemon.password());
}

void ApiTest::selectedIsEmbedded()
{
    const ConnectionPtr selected = controller.selectedConnection();
    // This leaves only this helper; the calling test runs on, with the failure recorded.
    ASSERT_TRUE(selected);
    selected->isInternal = true;
    // The port comes from the record's own address: one ending in ":5572" gives 5572, and one
    // without a port gives -1.
    EmbeddedDaemonState::proven(QUrl(selected->remoteAddress()).port(-1));
}

std::shared_ptr<const FileItem> ApiTest::folder(const QString& remote, const QString& path)
{
    auto item = std::make_shared<FileItem>();
    item->remote = remote;
    item->path = path;
    item->isDir = true;
    return item;
}

void ApiDaemonTest::SetUp()
{
    ApiTest::SetUp();
    QString error;
    // When the daemon does not start, SetUp ends here and no connection is selected.
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    selectDaemon(daemon);
}

// Polls the job about every 50 ms. The limit is checked only before each poll, so a slow call can
// run past it, and a limit of zero returns a default status without asking at all.
JobStatus ApiDaemonTest::waitForJob(qint64 id, std::chrono::seconds limit)
{
    JobStatus status;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < std::chrono::milliseconds(limit).count()) {
        status = awaitTask(API::getJobStatus(id));
        // A status that does not say whether the job finished counts as unfinished.
        if (status.finished.value_or(false))
            break;
        // This blocks the thread; events are handled only while awaitTask runs its nested loop.
        QThread::msleep(50);
    }
    return status;
}

void ApiDaemonTest::writeFile(const QString& path, const QByteArray& data)
{
    // The result is not looked at here because a folder that could not be made shows up as the
    // open below failing. An existing file is overwritten.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

QByteArray ApiDaemonTest::readFile(const QString& path)
{
    QFile file(path);
    // An unreadable file and an empty one give the same result, so this cannot tell whether a file
    // exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ApiFakeServerTest::SetUp()
{
    ApiTest::SetUp();
    ASSERT_TRUE(server.listen());
    // Uses the default user name and password, with the account switched on.
    select(server.url());
}

nlohmann::ordered_json ApiFakeServerTest::lastBody(const QString& path) const
{
    const auto requests = server.requestsTo(path);
    // The check for an empty list is needed because last() must not be called on one.
    return requests.isEmpty() ? nlohmann::ordered_json() : requests.last().json();
}

} // namespace cirrodesk::test
