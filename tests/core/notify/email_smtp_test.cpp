// E-mail through a real SMTP server (aiosmtpd on loopback) that speaks
// STARTTLS and AUTH with a certificate the test makes and trusts through its
// own CA file.
#include "support/await_task.h"
#include "support/temp_environment.h"
#include "support/text.h"
#include "test_paths.h"

#include "base/preferences.h"
#include "db/job.h"
#include "base/secure_storage.h"
#include "jobs/job_group_info.h"
#include "jobs/job_run_completion.h"
#include "jobs/job_run_hooks.h"
#include "l10n/texts.h"
#include "notify/email_service.h"
#include "notify/smtp_transport.h"
#include "settings/settings_controller.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Elsewhere the interpreter is looked up through PATH.
QString smtpTestPython()
{
    // Debian's interpreter, which has python3-aiosmtpd.
    return QFile::exists(s("/usr/bin/python3")) ? s("/usr/bin/python3") : s("python3");
}

// One aiosmtpd server for one test.
class SmtpTestServer {
public:
    // Also runs when an assertion ends the test early, so no server outlives its test. Closing the
    // input lets it finish by itself; after 5 seconds it is killed.
    ~SmtpTestServer()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.closeWriteChannel();
            if (!_process.waitForFinished(5000)) {
                _process.kill();
                _process.waitForFinished(5000);
            }
        }
    }

    // Makes the certificate, starts the server and waits for its first event. Each failure returns
    // false with a text in *error; port is valid only after true, since the server reports it
    // itself.
    bool start(const QString& folder, bool startTls, QString* error)
    {
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        // openssl writes its complaints to standard error; merging the channels brings them into
        // the error text below.
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(s("openssl"), { s("req"), s("-x509"), s("-newkey"), s("rsa:2048"), s("-nodes"), s("-days"), s("1"),
                                      s("-subj"), s("/CN=127.0.0.1"), s("-addext"),
                                      s("subjectAltName=IP:127.0.0.1,DNS:localhost"), s("-keyout"), s("key.pem"),
                                      s("-out"), s("cert.pem") });
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            *error = s("openssl could not make a certificate (run scripts/install-deps): ") + QString::fromUtf8(openssl.readAll());
            return false;
        }
        // A self-signed certificate is its own issuer, so the same file serves the server as its
        // certificate and the client as its CA list.
        caFile = folder + s("/cert.pem");
        QStringList arguments { s(CIRRODESK_TEST_SOURCE_DIR "/support/smtp_test_server.py"), s("--cert"), caFile, s("--key"),
                                folder + s("/key.pem"), s("--user"), s("mailer"), s("--password"), s("s3cret-pass") };
        if (!startTls)
            arguments << s("--no-starttls");
        _process.start(smtpTestPython(), arguments);
        if (!_process.waitForStarted(10000)) {
            *error = s("python3 did not start");
            return false;
        }
        // Waiting for this event means that no test connects before the port is open. A timeout or
        // an early exit gives an empty object, whose event name is not "listening", so both end in
        // the error branch.
        const QJsonObject first = nextEvent(20000);
        if (first.value(s("event")).toString() != s("listening")) {
            *error = s("the SMTP server did not start (python3-aiosmtpd missing? run scripts/install-deps): ")
                + QString::fromUtf8(_process.readAllStandardError());
            return false;
        }
        port = first.value(s("port")).toInt();
        return true;
    }

    // The next event line, or an empty object after the limit.
    QJsonObject nextEvent(int limitMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        // Buffered lines are checked before the process state, so events written just before the
        // server ended are still delivered.
        while (!_process.canReadLine()) {
            if (timer.elapsed() > limitMs || _process.state() == QProcess::NotRunning)
                return {};
            _process.waitForReadyRead(100);
        }
        return QJsonDocument::fromJson(_process.readLine()).object();
    }

    // Every event that arrives within the time.
    QList<QJsonObject> eventsWithin(int ms)
    {
        QList<QJsonObject> events;
        QElapsedTimer timer;
        timer.start();
        // Runs for the full time even when events have already come, because several tests need to
        // show that something did not arrive. Callers pay that time on each call.
        while (timer.elapsed() < ms) {
            _process.waitForReadyRead(50);
            // One read can bring several lines, so the buffer is emptied before the next wait.
            while (_process.canReadLine())
                events.append(QJsonDocument::fromJson(_process.readLine()).object());
        }
        return events;
    }

    int port = 0;
    QString caFile;

private:
    QProcess _process;
};

class EmailSmtpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsController::resetForTests();
        // The reset comes first, so that the controller is built on this fixture's preferences and
        // secure storage and not kept from an earlier test.
        settings = &SettingsController::instance(preferences, secure);
        // The CA file is a static shared by all tests in the process, so its old value is kept
        // here and put back in TearDown.
        previousCaFile = SmtpTransportOptions::caFile;
    }
    void TearDown() override
    {
        SmtpTransportOptions::caFile = previousCaFile;
        // Done while the fixture's members still exist, since the controller was given the
        // preferences and the secure storage that are destroyed next.
        SettingsController::resetForTests();
    }

    // Starts the server first, because its port and CA file are known only afterwards, and then
    // stores a complete, valid configuration. Tests that need a wrong value change it after this
    // call, or it would be overwritten.
    void startServer(bool startTls)
    {
        QString error;
        ASSERT_TRUE(server.start(environment.makeDir(s("smtp")), startTls, &error)) << error.toStdString();
        SmtpTransportOptions::caFile = server.caFile;
        settings->updateSmtpHost(s("127.0.0.1"));
        settings->updateSmtpPort(server.port);
        settings->updateSmtpUsername(s("mailer"));
        settings->updateSmtpPassword(s("s3cret-pass"));
        settings->updateSmtpFromAddress(s("backup@example.org"));
        settings->updateNotificationRecipients({ s("ops@example.org"), s("lead@example.org") });
        settings->updateNotifyJobCompletion(true);
    }

    static JobCompletionEmail backupReport()
    {
        JobCompletionEmail report;
        report.name = s("Backup");
        report.jobTypeLabel = s("Sync");
        report.srcPath = s("local:/home/me");
        report.dstPath = s("mem:backup");
        report.transferTimeDisplay = s("00:00:05");
        report.transferTimeSeconds = 5;
        report.startTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        report.status = JobCompletionEmailStatus::success;
        // 1536 is 1.5 × 1024, which the text part must show as "1536 (1.50 KB)".
        report.totalBytes = 1536;
        report.totalFiles = 3;
        return report;
    }

    TempEnvironment environment;
    // Declaration order matters: the path comes from the environment above, and the secure storage
    // below is built on these preferences.
    Preferences preferences { environment.root() + s("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    SettingsController* settings = nullptr;
    SmtpTestServer server;
    QString previousCaFile;
};

TEST_F(EmailSmtpTest, AReportReachesEveryRecipientAsTextAndHtml)
{
    startServer(true);
    const EmailSendResult result
        = awaitTask(EmailService::sendJobCompletionEmail(backupReport(), textsOf(), settings->state()));
    ASSERT_TRUE(result.success) << result.message.toStdString();
    EXPECT_EQ(result.message, s("Email sent"));

    QJsonObject message;
    bool authenticated = false;
    // The events come through a pipe and may trail the send's result, so they are collected over a
    // time and not read once.
    for (const QJsonObject& event : server.eventsWithin(1500)) {
        if (event.value(s("event")).toString() == s("message"))
            message = event;
        if (event.value(s("event")).toString() == s("auth"))
            authenticated = event.value(s("ok")).toBool();
    }
    ASSERT_FALSE(message.isEmpty());
    EXPECT_TRUE(authenticated);
    // The dash is not ASCII, so the header has to travel as an encoded word; the raw subject is
    // checked for that base64 form and the decoded one for its text.
    EXPECT_EQ(message.value(s("subject")).toString(), QString::fromUtf8("[Cirrodesk] SUCCESS — Sync: Backup"));
    EXPECT_TRUE(message.value(s("raw_subject")).toString().startsWith(s("=?UTF-8?B?")));
    EXPECT_EQ(message.value(s("from")).toString(), s("backup@example.org"));
    // These are the envelope recipients the server was given, so both addresses are checked as
    // delivered to, in the order of the settings.
    const QJsonArray recipients = message.value(s("rcpt")).toArray();
    ASSERT_EQ(recipients.size(), 2);
    EXPECT_EQ(recipients.at(0).toString(), s("ops@example.org"));
    EXPECT_EQ(recipients.at(1).toString(), s("lead@example.org"));
    const QJsonArray parts = message.value(s("parts")).toArray();
    // The plain text comes first and the HTML last, the order in which mail programs expect
    // alternatives, with the richest at the end.
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.at(0).toObject().value(s("type")).toString(), s("text/plain"));
    EXPECT_TRUE(parts.at(0).toObject().value(s("text")).toString().contains(s("Data transferred: 1536 (1.50 KB)")));
    EXPECT_EQ(parts.at(1).toObject().value(s("type")).toString(), s("text/html"));
    // A quotation mark in HTML text may be escaped or left as it is; either form is accepted.
    EXPECT_TRUE(parts.at(1).toObject().value(s("text")).toString().contains(s("Job &quot;Backup&quot;")) ||
                parts.at(1).toObject().value(s("text")).toString().contains(s("Job \"Backup\"")));
}

TEST_F(EmailSmtpTest, AServerWithoutStartTlsIsRefusedBeforeAnyAuth)
{
    startServer(false);
    const EmailSendResult result = awaitTask(EmailService::sendTestEmail(textsOf(), settings->state()));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, s("Aborting because connection is not secure"));
    // The refusal must come before the sign-in, as a password sent without TLS would cross the
    // connection readable. Other events, such as a connection, are allowed.
    for (const QJsonObject& event : server.eventsWithin(800)) {
        EXPECT_NE(event.value(s("event")).toString(), s("auth-command"));
        EXPECT_NE(event.value(s("event")).toString(), s("message"));
    }
}

TEST_F(EmailSmtpTest, ARefusedSignInGivesTheServersReplyAndNeverThePassword)
{
    startServer(true);
    // Changed after startServer(), which stores the right password; all else stays valid, so the
    // sign-in is what fails.
    settings->updateSmtpPassword(s("wrong-pass-123"));
    const EmailSendResult result = awaitTask(EmailService::sendTestEmail(textsOf(), settings->state()));
    EXPECT_FALSE(result.success);
    // 535 is SMTP's code for rejected credentials. The rest of the server's reply is left open by
    // matching just the beginning.
    EXPECT_TRUE(result.message.startsWith(s("Authentication Failed (code: 535), response:\n535"))) << result.message.toStdString();
    EXPECT_FALSE(result.message.contains(s("wrong-pass-123")));
}

TEST_F(EmailSmtpTest, AnUntrustedCertificateIsRefused)
{
    startServer(true);
    // Replaces the CA file that startServer() set. The new file exists but is empty, so the send
    // fails for want of a trusted issuer and not because of a missing file.
    SmtpTransportOptions::caFile = environment.makeDir(s("empty-ca")) + s("/none.pem");
    QFile none(SmtpTransportOptions::caFile);
    ASSERT_TRUE(none.open(QIODevice::WriteOnly));
    none.close();
    const EmailSendResult result = awaitTask(EmailService::sendTestEmail(textsOf(), settings->state()));
    EXPECT_FALSE(result.success);
    // A connection and a STARTTLS attempt may show up, but no credentials may follow an unverified
    // certificate.
    for (const QJsonObject& event : server.eventsWithin(500))
        EXPECT_NE(event.value(s("event")).toString(), s("auth-command"));
}

// Addresses that could add a header or a recipient fail the send before
// any connection; an incomplete configuration says what is missing.
TEST_F(EmailSmtpTest, BadRecipientsAndIncompleteSettingsSendNothing)
{
    // A working server is running so that a message sent by mistake would be seen in the last
    // check.
    startServer(true);
    struct Case {
        const char* recipient;
        const char* expected;
    };
    // The second field is the part of the error that names the offending character: a line break
    // would begin a new header, a comma would split one entry into two recipients, and "<" marks a
    // display name form.
    const Case cases[] = {
        { "ops@example.org\r\nBcc: spy@example.org", "line break" },
        { "ops@example.org, spy@example.org", "\",\"" },
        { "Ops <ops@example.org>", "\"<\"" },
    };
    for (const Case& c : cases) {
        settings->updateNotificationRecipients({ QString::fromUtf8(c.recipient) });
        const EmailSendResult result = awaitTask(EmailService::sendTestEmail(textsOf(), settings->state()));
        EXPECT_FALSE(result.success) << c.recipient;
        EXPECT_TRUE(result.message.startsWith(s("Invalid recipient address"))) << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(QString::fromUtf8(c.expected))) << result.message.toStdString();
    }
    // The recipient is valid again, so the empty password, which counts as missing, is the one
    // thing left to complain about.
    settings->updateNotificationRecipients({ s("ops@example.org") });
    settings->updateSmtpPassword(QString());
    const EmailSendResult missing = awaitTask(EmailService::sendTestEmail(textsOf(), settings->state()));
    EXPECT_EQ(missing.message, s("SMTP username and password are required."));
    EXPECT_EQ(missing.error, EmailConfigurationError::missingCredentials);
    // Nothing has been read since the server started, so this one check covers the three bad
    // recipients and the missing password together.
    EXPECT_TRUE(server.eventsWithin(500).isEmpty());
}

// The job runs' threshold: 5 MB lets exactly 5,242,880 bytes through.
TEST_F(EmailSmtpTest, TheSizeThresholdIsInclusive)
{
    startServer(true);
    settings->updateNotifyOnlyForJobsLargerThan(5);
    // The unit is binary: 5 × 1024 × 1024 = 5,242,880.
    settings->updateNotifyOnlyForJobsUnit(NotificationSizeUnit::megabytes);
    // The hook returns no result, so a failed send is turned into an exception. The e-mail is
    // taken by value and the settings are copied before the wait, so both stay valid while the
    // coroutine is suspended.
    JobRunHooks::sendJobCompletionEmail = [](JobCompletionEmail email) -> QCoro::Task<void> {
        const SettingsState state = SettingsController::instance().state();
        const EmailSendResult result = co_await EmailService::sendJobCompletionEmail(email, textsOf(), state);
        if (!result.success)
            throw std::runtime_error(result.message.toStdString());
    };
    Job job;
    job.title = s("Threshold");
    // One byte below the limit and then exactly on it; the size is also part of the group id,
    // which keeps the two runs apart.
    for (const qint64 bytes : { qint64(5242879), qint64(5242880) }) {
        auto record = std::make_shared<JobGroupInfo>(s("b"), s("mem:"), s("job/") + QString::number(bytes),
                                                     JobGroupType::copy, s("a"), s("local:"), QDateTime::currentDateTime(),
                                                     false);
        record->totalBytes = bytes;
        record->totalTransfers = 1;
        record->transfers = 1;
        awaitTask(finishJobRunNotices(record, job, false, 1));
    }
    QStringList sizes;
    for (const QJsonObject& event : server.eventsWithin(1500)) {
        if (event.value(s("event")).toString() != s("message"))
            continue;
        const QString text = event.value(s("parts")).toArray().at(0).toObject().value(s("text")).toString();
        // The size is recovered from the text part; "?" keeps a message with neither size in the
        // list, so that it fails the comparison instead of vanishing.
        sizes.append(text.contains(s("5242880")) ? s("5242880") : text.contains(s("5242879")) ? s("5242879") : s("?"));
    }
    // Comparing the whole list shows both that the run on the limit was reported once and that the
    // smaller one was not.
    EXPECT_EQ(sizes, QStringList { s("5242880") });
}

} // namespace
