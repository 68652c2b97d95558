// The NAS dialog over the discovery's records: the "nothing found" row that
// can never be connected to, the shared DSM port, the connection method and
// the auto-detection setting in the result, the rescan and the DSM page.
#include "ui/remotes/synology_nas_detection_dialog.h"

#include "nas/synology_discovery_service.h"
#include "platform/platform.h"
#include "settings/settings_controller.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace std::chrono_literals;
using cirrodesk::test::s;

namespace {

// Answers the query at once from the given senders.
class NasDialogTestChannel : public NasDatagramChannel {
public:
    explicit NasDialogTestChannel(QStringList senders)
        : _senders(std::move(senders))
    {
    }
    bool listen() override { return true; }
    // The answers are emitted from inside this call, in the order of the list, so the order of the
    // senders decides the order of the rows. Each datagram carries the service's own answer bytes
    // to be taken for a NAS. With an empty list nothing is emitted and the discovery ends without
    // a find.
    bool sendQuery(const QByteArray&) override
    {
        // std::as_const keeps the loop from detaching the shared list.
        for (const QString& sender : std::as_const(_senders))
            emit datagramReceived(SynologyDiscoveryService::answerMagic(), QHostAddress(sender));
        return true;
    }
    void close() override {}

private:
    QStringList _senders;
};

// Opens URLs into a list; the answer is the test's.
class NasDialogTestPlatform : public Platform {
public:
    QList<QUrl> opened;
    // Returned by openUrl. The URL is recorded in both cases, so a refused launch can still be
    // inspected.
    bool opens = true;
    QString osName() const override { return QStringLiteral("test"); }
    std::optional<OpenFileLimits> getOpenFileLimits(int&) override { return std::nullopt; }
    bool setOpenFileLimits(const OpenFileLimits&, int&) override { return false; }
    std::optional<qint64> systemMaxOpenFiles() override { return std::nullopt; }
    quint64 unlimitedOpenFiles() const override { return 0; }
    bool launchAtLoginIsEnabled() override { return false; }
    bool setLaunchAtLoginEnabled(bool, const QString&) override { return false; }
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return opens;
    }
};

// Gives the dialog a discovery service owned by the fixture, whose channel is scripted by
// setSenders. Tests usually run discover() to fill the records, open() the dialog, press its
// buttons, and then await the task for the result map.
class SynologyNasDialogTest : public test::ApiTest {
protected:
    void SetUp() override
    {
        test::ApiTest::SetUp();
        // The auto-detection setting is changed by some tests, so settings are reset before and
        // after each of them.
        SettingsController::resetForTests();
        SynologyDiscoveryService::setInstance(&discovery);
        // A discovery lasts as long as this window, so it is kept short; a test that needs one
        // still running sets a longer window.
        discovery.listenWindow = 50ms;
        discovery.ownAddresses = [] { return QSet<QString>(); };
        // Each lookup ends at once without an address, so the rows do not depend on the network of
        // the machine that runs the tests.
        discovery.macLookup = [](QString) -> QCoro::Task<std::optional<QString>> {
            return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        };
        setSenders({});
        // The recorder calls this when a dialog is presented. Dialogs of another type are ignored,
        // and opened is a QPointer, so it turns null once the dialog is deleted.
        dialogs.answer = [this](QDialog* dialog) {
            if (auto* nas = qobject_cast<SynologyNASDetectionDialog*>(dialog))
                opened = nas;
        };
    }
    void TearDown() override
    {
        // The dialogs go first, while the service and settings they use are still installed. The
        // instances are cleared after that because they point at objects owned by the test.
        dialogs.release();
        SynologyDiscoveryService::setInstance(nullptr);
        Platform::setInstance(nullptr);
        SettingsController::resetForTests();
        test::ApiTest::TearDown();
    }
    // Replaces the factory, not a channel: a discovery that has already made its channel keeps the
    // old senders, and the next one gets the new list.
    void setSenders(QStringList senders)
    {
        discovery.makeChannel = [senders]() -> std::unique_ptr<NasDatagramChannel> {
            return std::make_unique<NasDialogTestChannel>(senders);
        };
    }
    // Runs a whole discovery to its end, so the records exist before a dialog is opened on them.
    void discover(QStringList senders)
    {
        setSenders(std::move(senders));
        test::awaitTask(discovery.startDiscovery());
    }
    // Opens the dialog the way its callers do; the task ends when it closes.
    QCoro::Task<std::optional<QVariantMap>> open()
    {
        opened = nullptr;
        // The coroutine runs at once up to its first wait, and by then the recorder has seen the
        // dialog. That is why opened can be checked without running the event loop.
        QCoro::Task<std::optional<QVariantMap>> task = SynologyNASDetectionDialog::show(QPointer<QWidget>(&host));
        // A fatal assertion cannot be used in a function that returns a value, so the callers
        // repeat this check with ASSERT_TRUE before they touch the dialog.
        EXPECT_TRUE(opened);
        return task;
    }
    static bool autoDetect() { return SettingsController::instance().state().autoDetectSynologyNAS(); }

    SynologyDiscoveryService discovery;
    QPointer<SynologyNASDetectionDialog> opened;
    QWidget host;
    test::DialogRecorder dialogs { test::DialogRecorder::Show::open };
};

TEST_F(SynologyNasDialogTest, NothingFoundShowsThePlaceholderThatCannotBeConnected)
{
    QCoro::Task<std::optional<QVariantMap>> task = open();
    ASSERT_TRUE(opened);
    // No discovery has run, so the single row is the placeholder and not a record of the service.
    ASSERT_EQ(opened->devices().size(), 1);
    const SynologyDevicePtr row = opened->devices().first();
    EXPECT_EQ(row->name, s("No NAS found"));
    EXPECT_EQ(row->ipAddress, s("N/A"));
    EXPECT_EQ(row->macAddress, s("N/A"));
    EXPECT_EQ(row->dsmPort, 5001);
    EXPECT_EQ(opened->portField(0)->text(), s("5001"));
    EXPECT_TRUE(opened->rowRadio(0)->isChecked());
    // The placeholder's row is selected, yet selection alone must not enable the button.
    EXPECT_FALSE(opened->connectButton()->isEnabled()) << "there is nothing to connect to";
    EXPECT_FALSE(opened->dsmButton(0)->isEnabled());
    // A click on the disabled button changes nothing.
    opened->connectButton()->click();
    QTest::keyClick(opened, Qt::Key_Escape);
    EXPECT_TRUE(opened->isVisible()) << "only the connect button and the close icon end the dialog";

    opened->closeButton()->click();
    const std::optional<QVariantMap> result = test::awaitTask(std::move(task));
    ASSERT_TRUE(result);
    // Closing returns a map and not an empty optional. The missing device key is what tells it
    // apart from a connection.
    EXPECT_EQ(result->keys(), QStringList { s("disableAutoDetection") });
    EXPECT_EQ(result->value(s("disableAutoDetection")), QVariant(false));
    EXPECT_TRUE(autoDetect());
}

TEST_F(SynologyNasDialogTest, ConnectReturnsTheChosenDeviceWithItsPortMethodAndSetting)
{
    discover({ s("10.0.0.7"), s("10.0.0.8") });
    QCoro::Task<std::optional<QVariantMap>> task = open();
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->devices().size(), 2);
    EXPECT_TRUE(opened->connectButton()->isEnabled());
    // Picks the second row, so a result that merely took the first device would be noticed.
    opened->rowRadio(1)->click();
    EXPECT_EQ(opened->selectedRow(), 1);

    // A DSM port edited in the table goes into the shared record; text that
    // is no whole number leaves the port as it was.
    QLineEdit* port = opened->portField(1);
    // Selecting everything first makes the typed digits replace the old port instead of being
    // added to it.
    port->selectAll();
    QTest::keyClicks(port, s("5005"));
    port->selectAll();
    // The first letter already replaces the whole text with "a". From there on the field holds no
    // number, and the record keeps the 5005 from before.
    QTest::keyClicks(port, s("abc"));
    EXPECT_EQ(discovery.discoveredDevices().at(1)->dsmPort, 5005);

    opened->methodBox()->setCurrentText(s("SMB"));
    // The picture is taken on request, when the variable names a file; a normal run skips this.
    if (const QByteArray path = qgetenv("CIRRODESK_NAS_SCREENSHOT"); !path.isEmpty()) {
        // Delivers pending layout and paint requests, so the picture shows the current state.
        QCoreApplication::sendPostedEvents();
        opened->grab().save(QString::fromLocal8Bit(path));
    }
    // Each change of the box is stored at once.
    opened->disableBox()->click();
    // The box is worded the other way round from the setting: ticking it makes autoDetect() false.
    EXPECT_TRUE(opened->disableAutoDetection());
    EXPECT_FALSE(autoDetect());

    opened->connectButton()->click();
    const std::optional<QVariantMap> result = test::awaitTask(std::move(task));
    ASSERT_TRUE(result);
    const SynologyDevicePtr device = result->value(s("device")).value<SynologyDevicePtr>();
    // Compares pointers, not contents. A copy would lose port edits made through the other holder.
    EXPECT_EQ(device, discovery.discoveredDevices().at(1)) << "the record itself, shared with the discovery";
    EXPECT_EQ(device->dsmPort, 5005);
    EXPECT_EQ(result->value(s("connectionMethod")), QVariant(s("SMB")));
    EXPECT_EQ(result->value(s("disableAutoDetection")), QVariant(true));

    // A later dialog shows the edited port until the next discovery.
    QCoro::Task<std::optional<QVariantMap>> again = open();
    ASSERT_TRUE(opened);
    // The new dialog builds its rows from the same records, so the earlier edit is seen without
    // any saving step.
    EXPECT_EQ(opened->portField(1)->text(), s("5005"));
    EXPECT_TRUE(opened->disableBox()->isChecked());
    // Unticking turns the detection on again, stored at once.
    opened->disableBox()->click();
    EXPECT_TRUE(autoDetect());
    opened->closeButton()->click();
    EXPECT_EQ(test::awaitTask(std::move(again))->value(s("disableAutoDetection")), QVariant(false));
}

TEST_F(SynologyNasDialogTest, RescanShowsWhatTheNewDiscoveryFound)
{
    discover({ s("10.0.0.7") });
    QCoro::Task<std::optional<QVariantMap>> task = open();
    ASSERT_TRUE(opened);
    // The running dialog is not told of this; the new senders count from the next channel on.
    setSenders({ s("10.0.0.20"), s("10.0.0.21") });
    // The task is kept instead of awaited at once, so the state during the scan can be looked at
    // before the event loop runs.
    QCoro::Task<void> rescan = SynologyNASDetectionDialog::refreshDevices(opened);
    EXPECT_TRUE(opened->isScanning());
    EXPECT_FALSE(opened->rescanButton()->isEnabled());
    EXPECT_EQ(opened->devices().size(), 1) << "the table keeps the previous list while scanning";
    test::awaitTask(std::move(rescan));
    EXPECT_FALSE(opened->isScanning());
    EXPECT_TRUE(opened->rescanButton()->isEnabled());
    ASSERT_EQ(opened->devices().size(), 2);
    EXPECT_EQ(opened->devices().at(0)->ipAddress, s("10.0.0.20"));
    // The new list has other rows than the old one, and the selection is on its first.
    EXPECT_EQ(opened->selectedRow(), 0);
    EXPECT_TRUE(opened->connectButton()->isEnabled());

    // A rescan that finds nothing shows the placeholder, not connectable.
    setSenders({});
    test::awaitTask(SynologyNASDetectionDialog::refreshDevices(opened));
    ASSERT_EQ(opened->devices().size(), 1);
    EXPECT_TRUE(SynologyNASDetectionDialog::isPlaceholder(opened->devices().first()));
    EXPECT_FALSE(opened->connectButton()->isEnabled());
    opened->closeButton()->click();
    // Awaiting the closed dialog's task lets its coroutine finish while the fixture's objects
    // still exist.
    test::awaitTask(std::move(task));
}

TEST_F(SynologyNasDialogTest, RescanDuringARunningDiscoveryReturnsTheListOfThatMoment)
{
    // Long enough for the discovery to be still running while the dialog is opened and rescanned.
    discovery.listenWindow = 400ms;
    setSenders({});
    QCoro::Task<void> running = discovery.startDiscovery();
    ASSERT_TRUE(discovery.isRunning());
    QCoro::Task<std::optional<QVariantMap>> task = open();
    ASSERT_TRUE(opened);
    // With a discovery under way the rescan returns early and takes over the records present then.
    // There are none yet, hence the placeholder below.
    test::awaitTask(SynologyNASDetectionDialog::refreshDevices(opened));
    EXPECT_TRUE(discovery.isRunning()) << "the rescan did not wait for the running discovery";
    ASSERT_EQ(opened->devices().size(), 1);
    EXPECT_TRUE(SynologyNASDetectionDialog::isPlaceholder(opened->devices().first()));
    // The first discovery is brought to its end, so that it does not outlive the test.
    test::awaitTask(std::move(running));
    opened->closeButton()->click();
    test::awaitTask(std::move(task));
}

TEST_F(SynologyNasDialogTest, OpenDsmUsesTheUrlAndPortAndTellsWhenItCannot)
{
    NasDialogTestPlatform platform;
    // Installed before the dialog opens, so no real browser is started by the button.
    Platform::setInstance(&platform);
    discover({ s("10.0.0.7") });
    QCoro::Task<std::optional<QVariantMap>> task = open();
    ASSERT_TRUE(opened);
    opened->portField(0)->selectAll();
    QTest::keyClicks(opened->portField(0), s("5443"));
    opened->dsmButton(0)->click();
    ASSERT_EQ(platform.opened.size(), 1);
    // The address comes from the record and the port from the edit just typed; the scheme is
    // https.
    EXPECT_EQ(platform.opened.first(), QUrl(s("https://10.0.0.7:5443")));
    EXPECT_TRUE(opened->findChildren<TransientNotice*>().isEmpty());

    // From here on the platform reports a failed launch, and the dialog must say so in a notice
    // and stay open.
    platform.opens = false;
    opened->dsmButton(0)->click();
    const QList<TransientNotice*> notices = opened->findChildren<TransientNotice*>();
    ASSERT_EQ(notices.size(), 1);
    // The notice names the address without the port, unlike the URL that was handed to the
    // platform.
    EXPECT_EQ(notices.first()->text(), s("Could not launch https://10.0.0.7"));
    EXPECT_TRUE(opened->isVisible());
    opened->closeButton()->click();
    test::awaitTask(std::move(task));
}

} // namespace
