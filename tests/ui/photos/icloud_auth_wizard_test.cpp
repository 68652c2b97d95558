/*
 * Drives the iCloud sign-in wizard through its widgets, from the Apple ID step over verification
 * and session to the first photo sync, and checks what it shows, stores and requests. The base
 * fixture starts a Python sign-in service, reads its port from standard output and points the
 * wizard's static settings at it. Photo pages come from an in-process HTTP server whose address is
 * handed to that service. The wizard works asynchronously, so helpers press a button and then run
 * the event loop until it is idle. The derived fixture walks on to the sync, whose tests read the
 * photo cache and the shared sync state.
 */
#include "ui/photos/icloud_auth_wizard.h"

#include "base/app_logger.h"
#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "photo_library/icloud_library.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "support/await_task.h"
#include "support/fake_cloudkit_library.h"
#include "support/fake_http_server.h"
#include "support/temp_environment.h"
#include "test_paths.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/photos/icloud_wizard_step_marks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {
namespace {

// The same key goes to the sign-in service as an argument and to the wizard through webClientKey,
// so both sides have to get one value.
const QString kWizardTestClientKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// The dialog against the local sign-in service (Python) and the local photo
// database, with a private preference store and photo cache.
class ICloudAuthWizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        ICloudLibrary::setInstance(&photoLibrary);
        // The server must listen before the sign-in service starts, because the address of its
        // photo database is handed to that process as an argument.
        ASSERT_TRUE(server.listen());
        // Keeps error output out of the channel whose first line is the port number, and leaves it
        // readable for the failure message below.
        signIn.setProcessChannelMode(QProcess::SeparateChannels);
        signIn.start(QStringLiteral(CIRRODESK_PYTHON),
                     { QStringLiteral(CIRRODESK_TEST_SOURCE_DIR "/core/photo_library/fake_apple_signin.py"),
                       kWizardTestClientKey, library.databaseUrl() });
        ASSERT_TRUE(signIn.waitForStarted(10000));
        ASSERT_TRUE(signIn.waitForReadyRead(20000)) << signIn.readAllStandardError().toStdString();
        port = QString::fromLatin1(signIn.readLine().trimmed()).toInt();
        ASSERT_GT(port, 0);
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
        // This static function outlives SetUp(), so it holds origin by value.
        ICloudAuthWizard::signInSettings = [origin] {
            ICloudAuthSettings settings;
            settings.origins = AppleServiceOrigins { origin, origin, origin };
            settings.webClientKey = kWizardTestClientKey;
            // Below the 30 seconds of waitIdle(), so a request that hangs can end as an error in
            // the dialog before the test gives up waiting.
            settings.requestLimit = std::chrono::seconds(20);
            return settings;
        };
    }

    void TearDown() override
    {
        delete wizard.data();
        awaitTask(ICloudPhotoCacheDb::instance().close());
        // The end of its input is the signal for the service to stop; it is killed only if it has
        // not ended after 5 seconds.
        signIn.closeWriteChannel();
        if (!signIn.waitForFinished(5000)) {
            signIn.kill();
            signIn.waitForFinished(5000);
        }
        SecureSharedPreferences::resetInstance();
        Preferences::resetInstance();
    }

    // The wizard has no parent, and a second call overwrites the pointer, so a test that opens
    // another one deletes the first before that. The returned reference is valid just until that
    // deletion.
    ICloudAuthWizard& open()
    {
        wizard = new ICloudAuthWizard;
        wizard->setVisible(true);
        return *wizard;
    }

    static bool waitIdle(ICloudAuthWizard& dialog) { return QTest::qWaitFor([&] { return !dialog.busy(); }, 30000); }

    // Types the account, ticks both boxes and presses Connect.
    void connectAs(ICloudAuthWizard& dialog, const QString& appleId, const QString& password)
    {
        dialog.appleIdField()->setText(appleId);
        dialog.passwordField()->setText(password);
        dialog.adpBox()->setChecked(true);
        dialog.webBox()->setChecked(true);
        // When this assertion fails it leaves only the helper, so tests check the step they expect
        // after the call.
        ASSERT_TRUE(dialog.connectButton()->isEnabled());
        dialog.connectButton()->click();
        ASSERT_TRUE(waitIdle(dialog));
    }

    void enterCode(ICloudAuthWizard& dialog, const QString& code)
    {
        // The old code must go first, since the field takes no more than six digits. Key events
        // then go the way a user's typing goes, which setText() would bypass.
        dialog.codeField()->clear();
        QTest::keyClicks(dialog.codeField(), code);
        dialog.okButton()->click();
        ASSERT_TRUE(waitIdle(dialog));
    }

    // Every request the sign-in service received, in order.
    nlohmann::json signInRequests() const
    {
        // Asks the service for its own record and blocks in a local event loop, which also lets
        // the dialog work meanwhile. Tests compare the size of two such lists for equality, so
        // asking must not itself add a request to them.
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/_requests").arg(port))));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return nlohmann::json::parse(body.toStdString());
    }

    QList<int> smsPhoneIds() const
    {
        // A PUT to this path asks for an SMS, so the list holds one phone id per code requested,
        // in order of sending. These ids are not positions in the phone list.
        QList<int> ids;
        for (const auto& request : signInRequests())
            if (request["verb"] == "PUT" && request["path"] == "/appleauth/auth/verify/phone")
                ids.append(request["body"]["phoneNumber"]["id"].get<int>());
        return ids;
    }

    // Built in this order and destroyed in reverse: library works on server, and the environment
    // outlasts the members below it.
    TempEnvironment environment;
    ICloudLibrary photoLibrary;
    FakeHttpServer server;
    FakeCloudKitLibrary library { server };
    QProcess signIn;
    int port = 0;
    QPointer<ICloudAuthWizard> wizard;
};

// With CIRRODESK_SHOT_DIR set, a picture of the dialog as it is.
void saveWizardShot(QWidget& dialog, const QString& name)
{
    const QString shots = qEnvironmentVariable("CIRRODESK_SHOT_DIR");
    if (!shots.isEmpty())
        dialog.grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
}

std::optional<QString> storedSecret(const char* key)
{
    return SecureSharedPreferences::instance().getString(QString::fromLatin1(key));
}

TEST_F(ICloudAuthWizardTest, PasswordsOfAnyScriptSignInAndReachTheSessionStep)
{
    // The non-ASCII pairs are UTF-8 literals, hence fromUtf8() below. The blanks put around the
    // account must not stop the sign-in.
    for (const auto& [account, password] : { std::pair { "user@example.com", "hunter2" },
                                             std::pair { "jürgen@example.de", "pässwort" },
                                             std::pair { "wang@example.cn", "密码" } }) {
        ICloudAuthWizard& dialog = open();
        connectAs(dialog, QStringLiteral("  ") + QString::fromUtf8(account) + QStringLiteral(" "), QString::fromUtf8(password));
        EXPECT_EQ(dialog.step(), ICloudAuthWizard::sessionStep) << account;
        EXPECT_FALSE(dialog.error()) << dialog.error().value_or(QString()).toStdString();
        // Nothing is stored before the session step's choice.
        EXPECT_FALSE(storedSecret("icloud_session"));
        delete wizard.data();
    }
}

TEST_F(ICloudAuthWizardTest, TheAppleIdStepSignsInOnlyWithBothFieldsAndShowsRefusals)
{
    ICloudAuthWizard& dialog = open();
    const AppLocalizations& l = textsOf(&dialog);
    // Connect waits for both prerequisites; Enter does not.
    dialog.appleIdField()->setText(QStringLiteral("user@example.com"));
    dialog.passwordField()->setText(QStringLiteral("wrong"));
    EXPECT_FALSE(dialog.connectButton()->isEnabled());
    dialog.adpBox()->setChecked(true);
    EXPECT_FALSE(dialog.connectButton()->isEnabled());
    // Just one of the two boxes is ticked here, so Connect is disabled, yet Return in the password
    // field sends the account.
    QTest::keyClick(dialog.passwordField(), Qt::Key_Return);
    EXPECT_TRUE(dialog.busy());
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.step(), ICloudAuthWizard::appleIdStep);
    EXPECT_EQ(dialog.error(), l.iCloudPhotosInvalidCredentials());
    EXPECT_TRUE(dialog.errorLabel()->isVisible());
    EXPECT_EQ(dialog.errorLabel()->text(), QStringLiteral("Apple ID or password is incorrect"));
    // The typed password stays for a correction.
    EXPECT_EQ(dialog.passwordField()->text(), QStringLiteral("wrong"));

    // Blanks only, or no password: nothing happens.
    const int before = int(signInRequests().size());
    // Return is pressed because it skips the check of the boxes, leaving the empty field as the
    // reason for doing nothing. Three blanks count as no Apple ID.
    for (const auto& [id, password] : { std::pair { "   ", "hunter2" }, std::pair { "user@example.com", "" } }) {
        dialog.appleIdField()->setText(QString::fromUtf8(id));
        dialog.passwordField()->setText(QString::fromUtf8(password));
        QTest::keyClick(dialog.appleIdField(), Qt::Key_Return);
        EXPECT_FALSE(dialog.busy());
    }
    // Not being busy could also mean that a request had already ended; the unchanged count rules
    // that out.
    EXPECT_EQ(int(signInRequests().size()), before);

    // The refusals map to their texts.
    const struct {
        const char* account;
        QString text;
    } refusals[] = {
        { "locked@example.com", l.iCloudPhotosAccountLocked() },
        { "terms@example.com", l.iCloudPhotosTermsUpdateNeeded() },
        { "gate421@example.com", l.iCloudPhotosAccessDenied() },
        { "repair@example.com", l.iCloudPhotosAccountRepairNeeded() },
    };
    // The service picks its refusal by the account name. One dialog serves the loop, since a
    // refusal leaves it on the Apple ID step, where connectAs() can fill it again.
    for (const auto& refusal : refusals) {
        connectAs(dialog, QString::fromUtf8(refusal.account), QStringLiteral("pw"));
        EXPECT_EQ(dialog.step(), ICloudAuthWizard::appleIdStep) << refusal.account;
        EXPECT_EQ(dialog.error(), refusal.text) << refusal.account;
    }
}

TEST_F(ICloudAuthWizardTest, ADeviceCodeOfSixDigitsVerifiesAndBackKeepsTheAppleId)
{
    ICloudAuthWizard& dialog = open();
    connectAs(dialog, QStringLiteral("twofa@example.com"), QStringLiteral("pw"));
    ASSERT_EQ(dialog.step(), ICloudAuthWizard::verificationStep);

    // The field takes digits only, six at most.
    QTest::keyClicks(dialog.codeField(), QStringLiteral("12a3-4567890"));
    // The letter and the hyphen are dropped, leaving 1234567890, and the length limit cuts that to
    // 123456.
    EXPECT_EQ(dialog.codeField()->text(), QStringLiteral("123456"));

    // Back: the Apple ID and the password stay, the code goes.
    dialog.backButton()->click();
    EXPECT_EQ(dialog.step(), ICloudAuthWizard::appleIdStep);
    EXPECT_EQ(dialog.appleIdField()->text(), QStringLiteral("twofa@example.com"));
    EXPECT_EQ(dialog.passwordField()->text(), QStringLiteral("pw"));
    EXPECT_TRUE(dialog.codeField()->text().isEmpty());
    connectAs(dialog, QStringLiteral("twofa@example.com"), QStringLiteral("pw"));
    ASSERT_EQ(dialog.step(), ICloudAuthWizard::verificationStep);

    // Five digits do nothing.
    const int before = int(signInRequests().size());
    // OK does nothing for a short code, so the dialog is idle at once and the same request count
    // shows that none was sent.
    enterCode(dialog, QStringLiteral("12345"));
    EXPECT_EQ(int(signInRequests().size()), before);
    EXPECT_EQ(dialog.step(), ICloudAuthWizard::verificationStep);
    EXPECT_FALSE(dialog.error());

    enterCode(dialog, QStringLiteral("000000"));
    EXPECT_EQ(dialog.step(), ICloudAuthWizard::verificationStep);
    EXPECT_EQ(dialog.error(), QStringLiteral("Apple ID or password is incorrect"));

    enterCode(dialog, QStringLiteral("123456"));
    EXPECT_EQ(dialog.step(), ICloudAuthWizard::sessionStep);
    EXPECT_FALSE(dialog.error());
}

TEST_F(ICloudAuthWizardTest, AnSmsGoesToTheChosenOfTwoPhonesAndItsCodeVerifies)
{
    ICloudAuthWizard& dialog = open();
    connectAs(dialog, QStringLiteral("twophones@example.com"), QStringLiteral("pw"));
    ASSERT_EQ(dialog.step(), ICloudAuthWizard::verificationStep);
    EXPECT_FALSE(dialog.phoneChoice()->isVisible());

    QTest::mouseClick(dialog.smsLink(), Qt::LeftButton);
    ASSERT_TRUE(waitIdle(dialog));
    // error() is dereferenced only in the failure message, which is built when the assertion
    // fails, that is, when there is an error to print.
    ASSERT_FALSE(dialog.error()) << dialog.error()->toStdString();
    EXPECT_TRUE(dialog.smsMode());
    EXPECT_EQ(dialog.trustedPhones().size(), 2);
    EXPECT_EQ(smsPhoneIds(), QList<int> { 7 });
    // A sent code leaves the link disabled; the drop-down offers both phones.
    EXPECT_FALSE(dialog.smsLink()->isEnabled());
    ASSERT_TRUE(dialog.phoneChoice()->isVisible());
    ASSERT_EQ(dialog.phoneChoice()->count(), 2);

    // The argument is a position in the drop-down, not a phone id: position 1 is the phone with id
    // 9. Choosing it sends a new code at once, without another click on the link.
    dialog.choosePhone(1);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(smsPhoneIds(), (QList<int> { 7, 9 }));
    ASSERT_TRUE(dialog.phoneSentTo());
    EXPECT_EQ(dialog.phoneSentTo()->id, 9);
    EXPECT_EQ(dialog.phoneChoice()->currentIndex(), 1);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("icloudWizardSentTo"))->text(),
              QStringLiteral("Code sent to **** *77"));

    enterCode(dialog, QStringLiteral("111111"));
    EXPECT_EQ(dialog.error(), QStringLiteral("Apple ID or password is incorrect"));
    enterCode(dialog, QStringLiteral("654321"));
    EXPECT_EQ(dialog.step(), ICloudAuthWizard::sessionStep);
    // The loop keeps the last match, the check of 654321; the refused 111111 came earlier. With no
    // match, check stays null and the comparison below fails.
    const nlohmann::json requests = signInRequests();
    nlohmann::json check;
    for (const auto& request : requests)
        if (request["path"] == "/appleauth/auth/verify/phone/securitycode")
            check = request;
    EXPECT_EQ(check["body"]["phoneNumber"]["id"], 9);
}

TEST_F(ICloudAuthWizardTest, AFailedSmsRequestSaysSoAndFreesTheLink)
{
    ICloudAuthWizard& dialog = open();
    connectAs(dialog, QStringLiteral("twofa@example.com"), QStringLiteral("pw"));
    ASSERT_EQ(dialog.step(), ICloudAuthWizard::verificationStep);
    // Ending the service after the password step leaves nothing to answer the SMS request. Waiting
    // for its exit ensures that the port is closed before the click.
    signIn.closeWriteChannel();
    ASSERT_TRUE(signIn.waitForFinished(10000));
    QTest::mouseClick(dialog.smsLink(), Qt::LeftButton);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.error(), QStringLiteral("Couldn't send the SMS code. Please try again."));
    EXPECT_FALSE(dialog.smsPending());
    EXPECT_TRUE(dialog.smsLink()->isEnabled());
}


TEST_F(ICloudAuthWizardTest, ThePasswordIsStoredEncryptedOnlyWhenChosenAndNeverLogged)
{
    const QString password = QStringLiteral("hunter2");
    // An earlier password is put in place so that the round without saving has something to
    // remove; the second round then starts with none.
    SecureSharedPreferences::instance().setString(QStringLiteral("icloud_password"), QStringLiteral("earlier"));
    for (const bool save : { false, true }) {
        ICloudAuthWizard& dialog = open();
        connectAs(dialog, QStringLiteral("user@example.com"), password);
        ASSERT_EQ(dialog.step(), ICloudAuthWizard::sessionStep);
        // The click goes to the parent widget around the radio button, not to the button, so that
        // widget itself must make the choice.
        QTest::mouseClick(save ? dialog.savePasswordChoice()->parentWidget() : dialog.dontSavePasswordChoice()->parentWidget(),
                          Qt::LeftButton);
        EXPECT_EQ(dialog.savePasswordChoice()->isChecked(), save);
        dialog.nextButton()->click();
        // Reaching the sync step has to mean that password and session are settled, as both are
        // read right after it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.step() == ICloudAuthWizard::syncStep; }, 20000));
        // "Don't save password" removes the earlier one.
        EXPECT_EQ(storedSecret("icloud_password"), save ? std::optional(password) : std::nullopt) << save;
        const std::optional<QString> session = storedSecret("icloud_session");
        ASSERT_TRUE(session);
        EXPECT_EQ(ICloudSession::fromJsonText(*session).appleId, QStringLiteral("user@example.com"));
        // The null check comes first: once the wizard is deleted, dialog refers to nothing. The
        // wait lets the first sync end before the next round.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard || !dialog.isVisible(); }, 60000));
        delete wizard.data();
    }
    // Not in the log, nor in plain form in any file of the profile.
    for (const AppLogRecord& record : Global::appLogger().history())
        EXPECT_FALSE(record.message.contains(password)) << record.message.toStdString();
    QDirIterator files(environment.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(password.toUtf8())) << file.fileName().toStdString();
    }
}

TEST_F(ICloudAuthWizardTest, ASessionThatCannotBeStoredOrHasNoPhotoDatabaseIsNotStoredAndSaysSo)
{
    const AppLocalizations& texts = textsOf();
    // The service gives no photo database address: nothing is stored.
    {
        ICloudAuthWizard& dialog = open();
        connectAs(dialog, QStringLiteral("nodb@example.com"), QStringLiteral("pw"));
        ASSERT_EQ(dialog.step(), ICloudAuthWizard::sessionStep);
        dialog.nextButton()->click();
        ASSERT_TRUE(waitIdle(dialog));
        EXPECT_EQ(dialog.step(), ICloudAuthWizard::sessionStep);
        EXPECT_EQ(dialog.error(), texts.iCloudPhotosNoDatabase());
        EXPECT_FALSE(storedSecret("icloud_session"));
        delete wizard.data();
    }
    // The encrypted store cannot be written (its file is in the way).
    ICloudAuthWizard& dialog = open();
    connectAs(dialog, QStringLiteral("user@example.com"), QStringLiteral("hunter2"));
    ASSERT_EQ(dialog.step(), ICloudAuthWizard::sessionStep);
    const QString file = Preferences::instance().filePath();
    // The file is removed first because mkpath() cannot make a directory over it. The directory
    // then stands where the preference file would be written.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));
    dialog.nextButton()->click();
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.step(), ICloudAuthWizard::sessionStep);
    EXPECT_EQ(dialog.error(), texts.iCloudPhotosSessionNotStored());
    // With the directory gone and the instances reset, the last check is not answered from values
    // the old instances may still hold in memory.
    ASSERT_TRUE(QDir(file).removeRecursively());
    Preferences::resetInstance();
    SecureSharedPreferences::resetInstance();
    EXPECT_FALSE(storedSecret("icloud_session"));
}

TEST_F(ICloudAuthWizardTest, ClosingTheDialogClearsItsFields)
{
    ICloudAuthWizard& dialog = open();
    connectAs(dialog, QStringLiteral("twofa@example.com"), QStringLiteral("pw"));
    ASSERT_EQ(dialog.step(), ICloudAuthWizard::verificationStep);
    QTest::keyClicks(dialog.codeField(), QStringLiteral("123"));
    dialog.findChild<QToolButton*>(QStringLiteral("icloudWizardClose"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.appleIdField()->text().isEmpty());
    EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
    EXPECT_TRUE(dialog.codeField()->text().isEmpty());
}

TEST_F(ICloudAuthWizardTest, EachStepShowsItsOwnControls)
{
    const auto shot = &saveWizardShot;
    ICloudAuthWizard& dialog = open();
    // A missing widget counts as not visible, and isVisible() is false as well while a parent of
    // the widget is hidden.
    const auto visible = [&dialog](const char* name) {
        auto* widget = dialog.findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisible();
    };
    // Steps are counted from 0 here: 0 for the Apple ID, 1 for verification, 2 for the session.
    const auto marks = [&dialog] { return dialog.findChild<ICloudWizardStepMarks*>()->current(); };
    EXPECT_EQ(marks(), 0);
    EXPECT_TRUE(visible("icloudWizardAppleId") && visible("icloudWizardPrereqAdp") && visible("icloudWizardConnect"));
    EXPECT_FALSE(visible("icloudWizardCode"));
    dialog.appleIdField()->setText(QStringLiteral("twophones@example.com"));
    dialog.passwordField()->setText(QStringLiteral("pw"));
    shot(dialog, QStringLiteral("1-apple-id"));
    // The eye uncovers the password.
    dialog.findChild<QToolButton*>(QStringLiteral("icloudWizardPasswordEye"))->click();
    EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Normal);

    connectAs(dialog, QStringLiteral("twophones@example.com"), QStringLiteral("pw"));
    ASSERT_EQ(marks(), 1);
    EXPECT_TRUE(visible("icloudWizardCode") && visible("icloudWizardSmsLink") && visible("icloudWizardBack"));
    EXPECT_FALSE(visible("icloudWizardAppleId"));
    EXPECT_FALSE(visible("icloudWizardPhones"));
    EXPECT_EQ(dialog.contentWidget()->height(), 400);
    QTest::mouseClick(dialog.smsLink(), Qt::LeftButton);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_TRUE(visible("icloudWizardPhones") && visible("icloudWizardSentTo"));
    shot(dialog, QStringLiteral("2-verification-sms"));
    enterCode(dialog, QStringLiteral("654321"));

    ASSERT_EQ(marks(), 2);
    EXPECT_TRUE(visible("icloudWizardSavePassword") && visible("icloudWizardDontSavePassword") && visible("icloudWizardNext"));
    shot(dialog, QStringLiteral("3-session"));
}

// Photo query requests of the library's photo pages.
bool isPhotoPageRequest(const FakeHttpServer::Request& request)
{
    // The path alone would also match queries for other record types and spoil the page counts the
    // sync tests keep.
    return request.path.endsWith(QStringLiteral("/records/query"))
        && request.json()["query"]["recordType"] == "CPLAssetAndMasterByAssetDateWithoutHiddenOrDeleted";
}

qint64 cachedCount()
{
    return awaitTask(ICloudPhotoCacheDb::instance().getSyncedCount());
}

std::optional<QString> cachedToken()
{
    return awaitTask(ICloudPhotoCacheDb::instance().getSyncToken());
}

class ICloudFirstSyncTest : public ICloudAuthWizardTest {
protected:
    // Signs in and passes the session step; the first sync has started.
    ICloudAuthWizard& startSync(const QString& account = QStringLiteral("user@example.com"))
    {
        ICloudAuthWizard& dialog = open();
        connectAs(dialog, account, QStringLiteral("user@example.com") == account ? QStringLiteral("hunter2") : QStringLiteral("pw"));
        // A function that returns a value cannot use the ASSERT macros, so a wrong step is only
        // reported here and the click still follows.
        EXPECT_EQ(dialog.step(), ICloudAuthWizard::sessionStep);
        dialog.nextButton()->click();
        return dialog;
    }
};

TEST_F(ICloudFirstSyncTest, TheFirstSyncWritesEveryPageBeforeCountingItAndClosesTheDialog)
{
    // With 200 photos to a page, 250 make two pages, of 200 and 50.
    library.generatePhotos(250);
    library.albums = { { QStringLiteral("AL1"), QStringLiteral("Trips"), std::nullopt, false, { QStringLiteral("A1"), QStringLiteral("A2") } } };
    ICloudAuthWizard& dialog = startSync();
    // Whenever the dialog shows a count, the cache holds at least as many.
    qint64 seen = 0;
    // The wait ends when the count rises or the dialog closes, and the second condition leaves the
    // loop in the latter case. A timeout leaves it too, and the assertion after the loop then
    // reports the dialog that is still open.
    while (QTest::qWaitFor([&] { return !dialog.isVisible() || dialog.fetched() > seen; }, 60000) && dialog.isVisible()) {
        seen = dialog.fetched();
        if (seen == 200)
            saveWizardShot(dialog, QStringLiteral("4-sync"));
        // The cache is asked after the count was read. After the first page the dialog shows 200,
        // so fewer than 200 rows would mean counting before writing.
        EXPECT_GE(cachedCount(), seen);
    }
    ASSERT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(cachedCount(), 250);
    EXPECT_EQ(cachedToken(), QStringLiteral("token-1"));
    const ICloudSyncState state = photoLibrary.icloudSyncStateProvider.value();
    EXPECT_FALSE(state.isSyncing);
    EXPECT_EQ(state.message, QStringLiteral("Sync complete"));
    // The photo remote is set up over the signed-in library.
    ASSERT_TRUE(currentICloudAdapter());
    EXPECT_TRUE(photoLibrary.icloudPhotosServiceStateProvider.value());
    EXPECT_TRUE(photoLibrary.icloudAuthProvider.value());
    const QList<PhotoAsset> trips = awaitTask(ICloudPhotoCacheDb::instance().queryByAlbum(QStringLiteral("AL1"), LibraryType::personal));
    EXPECT_EQ(trips.size(), 2);
}

TEST_F(ICloudFirstSyncTest, AReadFailingAtThePageThreeShowsItsErrorAndStoresNoToken)
{
    // Pages of 200, 200 and 50, so the third request, the one that fails, is for the last 50.
    library.generatePhotos(450);
    int pages = 0;
    QObject::connect(&server, &FakeHttpServer::requestReceived, &server, [&](const FakeHttpServer::Request& request) {
        // The order in the condition matters: the counter rises only for photo pages. The error is
        // queued as the third request arrives, so pages one and two are served normally and the
        // third gets the 400.
        if (isPhotoPageRequest(request) && ++pages == 3)
            server.enqueue("POST", request.path, FakeHttpServer::Response::json({ { "error", "broken page" } }, 400));
    });
    ICloudAuthWizard& dialog = startSync();
    // A failed sync also counts as finished, and the dialog stays open to show the error, so its
    // closing cannot be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.syncFinished(); }, 60000));
    ASSERT_TRUE(dialog.error());
    EXPECT_TRUE(dialog.errorLabel()->isVisible());
    EXPECT_FALSE(dialog.error()->isEmpty());
    EXPECT_EQ(dialog.syncButton()->label(), QStringLiteral("Close"));
    saveWizardShot(dialog, QStringLiteral("5-sync-failed"));
    // The two pages read (200 photos each) stay; no token, so the next sync
    // reads everything.
    EXPECT_EQ(cachedCount(), 400);
    EXPECT_EQ(cachedToken(), std::nullopt);
    const ICloudSyncState state = photoLibrary.icloudSyncStateProvider.value();
    EXPECT_FALSE(state.isSyncing);
    ASSERT_TRUE(state.message);
    EXPECT_TRUE(state.message->startsWith(QStringLiteral("Sync failed: "))) << state.message->toStdString();
    EXPECT_TRUE(state.message->endsWith(*dialog.error())) << state.message->toStdString();
    // Close still sets up the remote and answers true; it never says done.
    photoLibrary.icloudAdapterProvider.set(nullptr);
    // The adapter was just cleared, so finding one after the click proves that Close sets it up.
    dialog.syncButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(currentICloudAdapter());
    QTest::qWait(200); // quiet period: a "done" would be said in this time
    EXPECT_NE(photoLibrary.icloudSyncStateProvider.value().message, QStringLiteral("Sync complete"));
}

TEST_F(ICloudFirstSyncTest, ClosingTheDialogStopsTheSyncAndKeepsTheRows)
{
    // Pages of 200, 200, 200 and 50; stopping at the third leaves a fourth that must not be
    // requested.
    library.generatePhotos(650);
    int pages = 0;
    // The handler is connected before the dialog exists, so it goes through a guarded pointer that
    // is filled once startSync() has returned.
    QPointer<ICloudAuthWizard> watched;
    QObject::connect(&server, &FakeHttpServer::requestReceived, &server, [&](const FakeHttpServer::Request& request) {
        if (isPhotoPageRequest(request) && ++pages == 3 && watched)
            watched->findChild<QToolButton*>(QStringLiteral("icloudWizardClose"))->click();
    });
    ICloudAuthWizard& dialog = startSync();
    watched = &dialog;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 60000));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The shared state stops showing the sync at once; the page in flight
    // ends it, nothing more is read and no token is stored.
    EXPECT_FALSE(photoLibrary.icloudSyncStateProvider.value().isSyncing);
    QTest::qWait(500); // quiet period: a further page would be read in this time
    // Page three was already requested when the dialog closed; a fourth request would raise this
    // to 4.
    EXPECT_EQ(pages, 3);
    EXPECT_FALSE(photoLibrary.icloudSyncStateProvider.value().isSyncing);
    const qint64 kept = cachedCount();
    // Two pages, 400 rows, were written before the close. The third may be written or dropped, so
    // up to 600 is right.
    EXPECT_GE(kept, 400);
    EXPECT_LE(kept, 600);
    EXPECT_EQ(cachedToken(), std::nullopt);
}

TEST_F(ICloudFirstSyncTest, TheBackgroundButtonClosesAtOnceWhileTheCacheFills)
{
    // Pages of 200, 200 and 50. The button is pressed as the second is requested, so the sync has
    // work left when the dialog closes.
    library.generatePhotos(450);
    int pages = 0;
    QPointer<ICloudAuthWizard> watched;
    QObject::connect(&server, &FakeHttpServer::requestReceived, &server, [&](const FakeHttpServer::Request& request) {
        if (isPhotoPageRequest(request) && ++pages == 2 && watched)
            watched->syncButton()->click();
    });
    ICloudAuthWizard& dialog = startSync();
    watched = &dialog;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 60000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.inBackground());
    EXPECT_TRUE(photoLibrary.icloudSyncStateProvider.value().isSyncing);
    EXPECT_LT(cachedCount(), 450);
    // The photo remote is there while it fills.
    ASSERT_TRUE(currentICloudAdapter());
    // The shared state is waited for, not the dialog, which is already hidden while the sync goes
    // on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !photoLibrary.icloudSyncStateProvider.value().isSyncing; }, 60000));
    EXPECT_EQ(photoLibrary.icloudSyncStateProvider.value().message, QStringLiteral("Sync complete"));
    EXPECT_EQ(cachedCount(), 450);
    EXPECT_EQ(cachedToken(), QStringLiteral("token-1"));
}

TEST_F(ICloudFirstSyncTest, AnotherAppleIdEmptiesTheCacheFirstTheSameOneKeepsIt)
{
    library.generatePhotos(3);
    for (const auto& [storedId, kept] : { std::pair { "user@example.com", true }, std::pair { "other@example.com", false } }) {
        // A photo of an earlier sign-in, and its session.
        PhotoAsset earlier;
        earlier.recordName = QStringLiteral("OLD");
        earlier.masterRecordName = QStringLiteral("OLDM");
        earlier.filename = QStringLiteral("old.jpg");
        earlier.assetDate = QDateTime::currentDateTimeUtc();
        awaitTask(ICloudPhotoCacheDb::instance().upsertAssets({ earlier }, LibraryType::personal));
        ICloudSession stored;
        stored.appleId = QString::fromUtf8(storedId);
        stored.clientId = QStringLiteral("auth-x");
        stored.domain = QStringLiteral("com");
        stored.createdAt = QDateTime::currentDateTime();
        // This stored session is what names the earlier Apple ID, so it must be in place before
        // startSync() signs in and replaces it.
        SecureSharedPreferences::instance().setString(QStringLiteral("icloud_session"), stored.toJsonText());

        ICloudAuthWizard& dialog = startSync();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 60000));
        EXPECT_EQ(awaitTask(ICloudPhotoCacheDb::instance().getAssetByRecordName(QStringLiteral("OLD"))).has_value(), kept)
            << storedId;
        // The library gives 3 photos. With the old row kept that makes 4, otherwise 3.
        EXPECT_EQ(cachedCount(), kept ? 4 : 3) << storedId;
        delete wizard.data();
        // Empties the cache for the next round, after the wizard is gone, so a leftover row cannot
        // pass for a kept one.
        awaitTask(ICloudPhotoCacheDb::instance().clearAll());
    }
}

} // namespace
} // namespace cirrodesk::test
