/*
 * Drives the dialog that hands the rclone remotes to a phone, against a real test daemon, and
 * checks the result from the phone's side. A test opens the dialog, waits for the generation to
 * end, and then reads the PIN and the frames; a Python decoder turns these two back into the
 * payload. The other tests cover several frames, expiry, an encrypted configuration and a daemon
 * that does not answer. Generation is asynchronous, so PIN, frames and error text only mean
 * something once generating() is false.
 */
#include "ui/mobile/send_to_mobile_dlg.h"

#include "support/api_test_fixture.h"
#include "support/encrypted_rclone_conf.h"
#include "support/forwarding_rc_proxy.h"
#include "test_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

// Adds the two steps the tests share to the daemon fixture: opening the dialog until it has a
// result, and decoding that result independently of the dialog's own code.
class SendToMobileDlgTest : public ApiDaemonTest {
protected:
    // Shows the dialog and waits for its first generation to end.
    void openAndWait(SendToMobileDlg& dialog)
    {
        dialog.setVisible(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.generating(); }, 60000));
    }

    // The phone's decoding of the frames with the PIN: the payload's JSON text.
    static QByteArray sendToMobileDecode(const QStringList& frames, const QString& pin)
    {
        QProcess process;
        // The PIN goes in as an argument and the frames on standard input, one to a line.
        process.start(QStringLiteral(CIRRODESK_PYTHON),
                      { QStringLiteral(CIRRODESK_TEST_SOURCE_DIR "/core/mobile/qr_frames_decode.py"), pin });
        // EXPECT is used here because ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(process.waitForStarted());
        process.write(frames.join(QLatin1Char('\n')).toLatin1());
        // Closing the channel gives the script its end of input; without it, a script that reads
        // to the end would wait until the timeout.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }
};

TEST_F(SendToMobileDlgTest, ShowsACodeThePhoneReadsAndDecodesWithThePin)
{
    SendToMobileDlg dialog;
    openAndWait(dialog);
    ASSERT_FALSE(dialog.errorText()) << dialog.errorText()->toStdString();
    // The small test configuration fits into one frame, which goes with the shortest lifetime
    // checked here, 60 seconds.
    ASSERT_EQ(dialog.frames().size(), 1);
    EXPECT_EQ(dialog.pin().size(), 6);
    EXPECT_EQ(dialog.remainingSeconds(), 60);

    const QByteArray json = sendToMobileDecode(dialog.frames(), dialog.pin());
    // The raw string holds a backslash and an n, not a line break: the configuration is a string
    // inside JSON text, where its line ends are escaped.
    EXPECT_TRUE(json.contains(R"([mem]\ntype = memory\n)")) << json.toStdString();

    // A scanner reads the shown code back to the frame text.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(dialog.shownCode().save(png));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), { QStringLiteral("--quiet"), QStringLiteral("--raw"), png });
    ASSERT_TRUE(zbar.waitForFinished(30000)) << "zbarimg (zbar-tools) is needed";
    EXPECT_EQ(QString::fromLatin1(zbar.readAllStandardOutput()).trimmed(), dialog.frames().first());

    // Regenerate: a new PIN and new frames.
    const QString firstPin = dialog.pin();
    const QStringList firstFrames = dialog.frames();
    // A random PIN can come out the same twice by chance, so up to three attempts are made before
    // the test calls it unchanged.
    for (int attempt = 0; attempt < 3 && dialog.pin() == firstPin; ++attempt) {
        dialog.regenerate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.generating(); }, 60000));
    }
    EXPECT_NE(dialog.pin(), firstPin);
    EXPECT_NE(dialog.frames(), firstFrames);

    // Neither the PIN nor a frame nor the remotes reach the log.
    for (const QString& message : appLogMessages()) {
        EXPECT_FALSE(message.contains(dialog.pin())) << message.toStdString();
        // The first 24 characters are enough to find a frame, even one that was cut short in the
        // log.
        EXPECT_FALSE(message.contains(dialog.frames().first().left(24))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("type = memory"))) << message.toStdString();
    }

    // Closing drops the transfer.
    dialog.reject();
    EXPECT_TRUE(dialog.pin().isEmpty());
    EXPECT_TRUE(dialog.frames().isEmpty());
}

TEST_F(SendToMobileDlgTest, ManyRemotesGiveFramesToStepThrough)
{
    // Incompressible values push the ciphertext past one frame.
    for (int i = 0; i < 3; ++i) {
        // The index and a space come first, then 900 random characters from ! to z. With 90
        // possible characters each carries about 6.5 bits, so compression still leaves some 730
        // bytes per remote, or about 2200 for the three.
        QByteArray random = QByteArray::number(qint64(i)) + QByteArray(1, ' ');
        for (int j = 0; j < 900; ++j)
            random.append(char('!' + QRandomGenerator::global()->bounded(90)));
        daemon.call(QStringLiteral("config/create"),
                    { { "name", QStringLiteral("big%1").arg(i).toStdString() },
                      { "type", "alias" },
                      { "parameters", { { "remote", "/tmp/" + random.toStdString() } } } });
    }
    SendToMobileDlg dialog;
    openAndWait(dialog);
    ASSERT_FALSE(dialog.errorText()) << dialog.errorText()->toStdString();
    const int count = static_cast<int>(dialog.frames().size());
    ASSERT_GE(count, 2);
    // The lifetime grows with the number of frames, since the phone needs time to scan them: 60
    // seconds for one, 70 for three.
    EXPECT_EQ(dialog.remainingSeconds(), SendToMobileDlg::computeTtl(count));
    EXPECT_EQ(SendToMobileDlg::computeTtl(3), 70);

    auto* previous = dialog.findChild<QWidget*>(QStringLiteral("sendToMobilePrevious"));
    auto* next = dialog.findChild<QWidget*>(QStringLiteral("sendToMobileNext"));
    ASSERT_TRUE(previous && next);
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    // Frames are counted from 0, so this is the last one, where only stepping back is possible.
    dialog.showFrame(count - 1);
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());

    // The remote created last is found again, so the frames together carry the payload through to
    // its end.
    EXPECT_TRUE(sendToMobileDecode(dialog.frames(), dialog.pin()).contains("big2"));
}

TEST_F(SendToMobileDlgTest, AtExpiryTheCodeAndThePinGoAndRegenerateBringsNewOnes)
{
    SendToMobileDlg dialog;
    openAndWait(dialog);
    ASSERT_FALSE(dialog.errorText());
    ASSERT_FALSE(dialog.shownCode().isNull());
    // A copy, because the dialog clears its own PIN at expiry.
    const QString pin = dialog.pin();
    auto* pinLabel = dialog.findChild<QLabel*>(QStringLiteral("sendToMobilePin"));
    ASSERT_TRUE(pinLabel);
    EXPECT_EQ(pinLabel->text(), pin);

    // One second past the lifetime of a single frame, 61 seconds ahead. Moving the dialog's clock
    // avoids waiting for a real minute; the wait below only gives the dialog time to notice.
    const QDateTime later = QDateTime::currentDateTime().addSecs(SendToMobileDlg::computeTtl(1) + 1);
    SendToMobileDlg::currentTime = [later] { return later; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.expired(); }, 5000));
    EXPECT_EQ(dialog.remainingSeconds(), 0);
    EXPECT_TRUE(dialog.pin().isEmpty());
    EXPECT_TRUE(pinLabel->text().isEmpty());
    // The list keeps its length while the text in it is emptied, so code that counts frames still
    // works after expiry.
    EXPECT_EQ(dialog.frames().size(), 1);
    EXPECT_TRUE(dialog.frames().first().isEmpty());
    auto* expiry = dialog.findChild<QLabel*>(QStringLiteral("sendToMobileExpiry"));
    ASSERT_TRUE(expiry);
    EXPECT_EQ(expiry->text(), QStringLiteral("Expired"));

    // The clock is static and was frozen at one moment. It must run again before the new code is
    // made, and for the tests that follow.
    SendToMobileDlg::currentTime = [] { return QDateTime::currentDateTime(); };
    dialog.regenerate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.generating(); }, 60000));
    EXPECT_FALSE(dialog.expired());
    EXPECT_EQ(dialog.pin().size(), 6);
    EXPECT_EQ(pinLabel->text(), dialog.pin());
    EXPECT_FALSE(dialog.frames().first().isEmpty());
    EXPECT_EQ(dialog.remainingSeconds(), 60);
}

TEST_F(SendToMobileDlgTest, AnEncryptedConfigIsSentFromTheDumpWithTheNotice)
{
    const QString encrypted = environment.root() + QStringLiteral("/encrypted/rclone.conf");
    QDir().mkpath(QFileInfo(encrypted).path());
    QString error;
    // The password is random and is not given to the dialog, so the dialog cannot get the remotes
    // from this file.
    ASSERT_TRUE(writeEncryptedRcloneConf(encrypted, "cirro-" + randomToken(8).toLatin1(), &error)) << error.toStdString();
    // The embedded daemon says its configuration is that file (as a newer
    // rclone answers); it runs with the password, so its dump is readable.
    ForwardingRcProxy proxy(daemon);
    ASSERT_TRUE(proxy.listen());
    // Only the question about the paths is answered here. For other requests nullopt lets the
    // proxy pass them on to the daemon.
    proxy.setRule([encrypted](const FakeHttpServer::Request& request) -> std::optional<ForwardingRcProxy::Decision> {
        if (request.path != QStringLiteral("/config/paths"))
            return std::nullopt;
        return ForwardingRcProxy::Decision { FakeHttpServer::Response::json(
            { { "config", encrypted.toStdString() }, { "cache", "/tmp" }, { "temp", "/tmp" } }) };
    });
    select(proxy.url(), daemon.user(), daemon.password());
    selectedIsEmbedded();

    SendToMobileDlg dialog;
    openAndWait(dialog);
    ASSERT_FALSE(dialog.errorText()) << dialog.errorText()->toStdString();
    EXPECT_TRUE(dialog.configWasEncrypted());
    auto* notice = dialog.findChild<QWidget*>(QStringLiteral("sendToMobileEncryptedNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    // The dump was requested through the proxy, which shows where the remotes came from.
    EXPECT_FALSE(proxy.requestsTo(QStringLiteral("/config/dump")).isEmpty());
    const QByteArray json = sendToMobileDecode(dialog.frames(), dialog.pin());
    EXPECT_TRUE(json.contains(R"([mem]\ntype = memory\n)")) << json.toStdString();
    // RCLONE_ENCRYPT begins the header of an encrypted rclone configuration; finding it would mean
    // that the file itself had been sent.
    EXPECT_FALSE(json.contains("RCLONE_ENCRYPT")) << json.toStdString();
}

TEST_F(SendToMobileDlgTest, AnUnreachableDaemonShowsTheErrorAndRetry)
{
    // Stopped before the dialog opens, so its very first read fails. The generation still has to
    // end, with an error instead of a PIN.
    daemon.stop();
    SendToMobileDlg dialog;
    openAndWait(dialog);
    ASSERT_TRUE(dialog.errorText());
    EXPECT_TRUE(dialog.errorText()->startsWith(QStringLiteral("Could not read the rclone config")));
    EXPECT_TRUE(dialog.pin().isEmpty());
    auto* regenerate = dialog.findChild<QWidget*>(QStringLiteral("sendToMobileRegenerate"));
    ASSERT_TRUE(regenerate);
    // Retry takes the place of regenerate after a failure. isVisible() is meaningful here because
    // openAndWait() has shown the dialog.
    EXPECT_FALSE(regenerate->isVisible());
    auto* retry = dialog.findChild<QWidget*>(QStringLiteral("sendToMobileRetry"));
    ASSERT_TRUE(retry);
    EXPECT_TRUE(retry->isVisible());
}

} // namespace
} // namespace cirrodesk::test
