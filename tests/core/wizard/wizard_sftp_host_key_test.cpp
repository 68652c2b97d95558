// Trust in an sftp server's host keys before the wizard creates its remote:
// the fingerprints against ssh-keygen's, the application's known-hosts file,
// and the decisions with the key scan scripted through the platform layer
// (its argument list and time limit, a tool that cannot run, a server that
// gives no key, a declined key, an rclone on another host).
#include "platform/linux_platform.h"
#include "platform/platform.h"
#include "wizard/wizard_sftp_host_key.h"

#include "support/await_task.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Takes the place of the platform object, so the code under test starts no real ssh-keyscan. A
// test sets the public fields before a call to choose the answer, and reads calls and limit
// afterwards to see what was asked for.
class HostKeyScanPlatform : public LinuxPlatform {
public:
    QString output;
    bool missing = false;
    bool timesOut = false;
    QList<QStringList> calls;
    std::chrono::milliseconds limit { 0 };

    // The co_return at the end makes this a coroutine, so an exception thrown in it reaches the
    // caller when the task is awaited. The call and its limit are recorded before either throw, so
    // a scan that fails still counts as one.
    QCoro::Task<ProcessResult> runTool(QString tool, QStringList arguments, std::chrono::milliseconds timeout,
                                       ProcessOutputEncoding) override
    {
        calls.append(QStringList { tool } + arguments);
        limit = timeout;
        if (missing)
            throw ProcessStartException("ssh-keyscan cannot start");
        if (timesOut)
            throw ProcessTimeoutException(tool, timeout);
        co_return ProcessResult { 1, 0, output, QString() };
    }
};

// Builds an item with just the two options that decide where the scan goes. Both are marked
// modified, as values that a user had entered.
NewRemoteProviderItem hostKeySftpItem(const QString& host, const QString& port)
{
    NewRemoteProviderItem item;
    item.name = s("sftp");
    item.providerInfo.remoteType = s("sftp");
    for (const auto& [name, value] : { std::pair { s("host"), host }, std::pair { s("port"), port } }) {
        Option option;
        option.name = name;
        option.value = value;
        option.modified = true;
        item.options.append(option);
    }
    return item;
}

class WizardSftpHostKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::setInstance(&platform);
        // A key left by an earlier test would give the result known, and neither the scan nor the
        // question would happen.
        QFile::remove(WizardKnownHosts::path());
        QProcess keygen;
        keyPath = environment.root() + s("/hostkey");
        // A real key pair is made for each test, so the fingerprint can be held against
        // ssh-keygen's own answer. A fatal failure in SetUp keeps the test body from running, so
        // no test goes on without a key.
        keygen.start(s("ssh-keygen"), { s("-q"), s("-t"), s("ed25519"), s("-N"), QString(), s("-f"), keyPath });
        ASSERT_TRUE(keygen.waitForFinished(30000));
        ASSERT_EQ(keygen.exitCode(), 0) << "ssh-keygen (openssh-client) is needed";
        QFile pub(keyPath + s(".pub"));
        ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
        // The public key line is type, base64 key and comment, parted by spaces. Fields 0 and 1 go
        // behind the bracketed host and port to form a known-hosts line, and the comment is
        // dropped.
        const QStringList fields = QString::fromUtf8(pub.readAll()).split(u' ');
        platform.output = s("[10.0.0.9]:2222 %1 %2\n").arg(fields.value(0), fields.value(1));
    }
    void TearDown() override
    {
        QFile::remove(WizardKnownHosts::path());
        // The platform is a member of this fixture and ends with it, so the global pointer has to
        // let go of it first.
        Platform::setInstance(nullptr);
    }

    // Runs one whole decision and waits for its outcome. The callback gives the fixed answer in
    // accept and keeps each prompt, so a test can tell whether the user was asked and with which
    // keys.
    WizardHostKeyOutcome trust(const NewRemoteProviderItem& item, bool onThisMachine, bool accept)
    {
        // The callback holds its own shared pointer to the list, so it needs no reference to the
        // fixture while the task runs.
        auto asked = prompts;
        return test::awaitTask(wizardTrustSftpHostKey(
            item, onThisMachine, [asked, accept](WizardHostKeyPrompt prompt) -> QCoro::Task<bool> {
                asked->append(prompt);
                co_return accept;
            }));
    }

    test::TempEnvironment environment;
    HostKeyScanPlatform platform;
    QString keyPath;
    std::shared_ptr<QList<WizardHostKeyPrompt>> prompts = std::make_shared<QList<WizardHostKeyPrompt>>();
};

TEST_F(WizardSftpHostKeyTest, FingerprintMatchesSshKeygenAndParsingSkipsNoise)
{
    QProcess fingerprint;
    fingerprint.start(s("ssh-keygen"), { s("-l"), s("-E"), s("sha256"), s("-f"), keyPath + s(".pub") });
    ASSERT_TRUE(fingerprint.waitForFinished(30000));
    // The line printed by ssh-keygen -l is bits, fingerprint, comment and type. Field 1 carries
    // the SHA256: prefix, so fingerprint() has to return it too.
    const QString expected = QString::fromUtf8(fingerprint.readAllStandardOutput()).split(u' ').value(1);
    // The five lines before the real one are a comment, an empty line, a line with a marker, a
    // hashed host and a key that is not base64. Each is passed over without ending the parse,
    // which leaves one key.
    const QList<SshHostKey> keys = parseSshHostKeys(s("# 10.0.0.9:2222 SSH-2.0-Go\n\n@revoked x ssh-rsa AAAA\n"
                                                      "|1|hashed= ssh-rsa AAAA\nhost ssh-ed25519 not*base64\n")
                                                    + platform.output);
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys.first().host, s("[10.0.0.9]:2222"));
    EXPECT_EQ(keys.first().type, s("ssh-ed25519"));
    EXPECT_EQ(keys.first().fingerprint(), expected);
    // Port 22 gives the bare host, and another port gives the bracketed form. Lookup uses this
    // text as the key, so it has to match the host column of the scan.
    EXPECT_EQ(sshKnownHostsHost(s("h"), 22), s("h"));
    EXPECT_EQ(sshKnownHostsHost(s("h"), 2022), s("[h]:2022"));
}

TEST_F(WizardSftpHostKeyTest, AcceptedKeyIsStoredOnceAndNotAskedAgain)
{
    const WizardHostKeyOutcome first = trust(hostKeySftpItem(s("10.0.0.9"), s("2222")), true, true);
    EXPECT_EQ(first.result, WizardHostKeyResult::accepted);
    ASSERT_EQ(prompts->size(), 1);
    EXPECT_EQ(prompts->first().keys.size(), 1);
    EXPECT_EQ(first.provider.option(s("known_hosts_file"))->value, WizardKnownHosts::path());
    EXPECT_TRUE(first.provider.option(s("known_hosts_file"))->modified);
    // The scan: an argument list with the port, the host last, within its limit.
    ASSERT_EQ(platform.calls.size(), 1);
    EXPECT_EQ(platform.calls.first(),
              (QStringList { s("ssh-keyscan"), s("-T"), s("9"), s("-p"), s("2222"), s("10.0.0.9") }));
    EXPECT_EQ(platform.limit, wizardHostKeyScanLimit);
    EXPECT_EQ(WizardKnownHosts::keysFor(s("[10.0.0.9]:2222")).size(), 1);
    const QFileDevice::Permissions permissions = QFile::permissions(WizardKnownHosts::path());
    // The owner may write the file, while group and others may neither read nor write it.
    EXPECT_TRUE(permissions & QFileDevice::WriteOwner);
    EXPECT_FALSE(permissions
                 & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));

    // Known now: no scan, no question; the file is named all the same.
    const WizardHostKeyOutcome again = trust(hostKeySftpItem(s("10.0.0.9"), s("2222")), true, true);
    EXPECT_EQ(again.result, WizardHostKeyResult::known);
    EXPECT_EQ(platform.calls.size(), 1);
    EXPECT_EQ(prompts->size(), 1);
    EXPECT_EQ(again.provider.option(s("known_hosts_file"))->value, WizardKnownHosts::path());
    QString error;
    // Adding keys that are already in the file succeeds and writes nothing more, so the count
    // stays at 1.
    ASSERT_TRUE(WizardKnownHosts::add(WizardKnownHosts::keysFor(s("[10.0.0.9]:2222")), &error));
    EXPECT_EQ(WizardKnownHosts::keysFor(s("[10.0.0.9]:2222")).size(), 1) << "no duplicate line";
}

TEST_F(WizardSftpHostKeyTest, DecisionsWithoutAnAcceptedKey)
{
    // namesFile tells whether the outcome carries the known_hosts_file option, and scans is the
    // number of tool runs expected.
    struct Case {
        const char* what;
        bool onThisMachine;
        bool missing;
        bool timesOut;
        QString host;
        WizardHostKeyResult result;
        bool namesFile;
        int scans;
    };
    // The user's answer is no in all of these cases. A host that begins with a dash is stopped
    // before the tool runs, since ssh-keyscan could read it as an option, hence 0 scans. A timeout
    // still names the file, but a tool that cannot run does not.
    const QList<Case> cases {
        { "rclone on another host", false, false, false, s("10.0.0.9"), WizardHostKeyResult::declined, false, 1 },
        { "a host that looks like an option", true, false, false, s("-oProxyCommand=x"), WizardHostKeyResult::notChecked, false, 0 },
        { "the tool cannot run", true, true, false, s("10.0.0.9"), WizardHostKeyResult::failed, false, 1 },
        { "no answer in time", true, false, true, s("10.0.0.9"), WizardHostKeyResult::unanswered, true, 1 },
        { "declined", true, false, false, s("10.0.0.9"), WizardHostKeyResult::declined, true, 1 },
    };
    for (const Case& c : cases) {
        // One platform object serves all cases, so the calls of the case before must go or the
        // scan counts would add up.
        platform.calls.clear();
        platform.missing = c.missing;
        platform.timesOut = c.timesOut;
        const WizardHostKeyOutcome outcome = trust(hostKeySftpItem(c.host, s("2222")), c.onThisMachine, false);
        EXPECT_EQ(outcome.result, c.result) << c.what;
        // Only failed and declined stop the remote from being created. With notChecked and
        // unanswered the wizard may go on.
        EXPECT_EQ(outcome.mayCreate(), c.result != WizardHostKeyResult::failed && c.result != WizardHostKeyResult::declined)
            << c.what;
        EXPECT_EQ(outcome.provider.option(s("known_hosts_file")) != nullptr, c.namesFile) << c.what;
        EXPECT_EQ(platform.calls.size(), c.scans) << c.what;
    }
    EXPECT_TRUE(WizardKnownHosts::keysFor(s("[10.0.0.9]:2222")).isEmpty()) << "nothing stored without consent";
}

// An rclone on another computer: the key is read and asked about from this
// computer all the same, and the remote names no file that rclone could not
// open there.
TEST_F(WizardSftpHostKeyTest, ARcloneElsewhereGetsTheKeyCheckedFromThisComputer)
{
    const WizardHostKeyOutcome outcome = trust(hostKeySftpItem(s("10.0.0.9"), s("2222")), false, true);
    EXPECT_EQ(outcome.result, WizardHostKeyResult::accepted);
    ASSERT_EQ(prompts->size(), 1);
    EXPECT_EQ(prompts->first().keys.size(), 1);
    EXPECT_EQ(platform.calls.size(), 1);
    // Storing the key and naming the file are separate steps: the accepted key is in this
    // computer's file although the option is absent.
    EXPECT_EQ(outcome.provider.option(s("known_hosts_file")), nullptr);
    EXPECT_EQ(WizardKnownHosts::keysFor(s("[10.0.0.9]:2222")).size(), 1);

    // Known now; for an rclone on this computer the file is named.
    const WizardHostKeyOutcome here = trust(hostKeySftpItem(s("10.0.0.9"), s("2222")), true, true);
    EXPECT_EQ(here.result, WizardHostKeyResult::known);
    EXPECT_EQ(prompts->size(), 1);
    // A fatal check, because the next line reads through this pointer.
    ASSERT_NE(here.provider.option(s("known_hosts_file")), nullptr);
    EXPECT_EQ(here.provider.option(s("known_hosts_file"))->value, WizardKnownHosts::path());
}

} // namespace
