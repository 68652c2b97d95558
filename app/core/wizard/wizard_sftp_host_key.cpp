/*
 * Decides whether an sftp remote may be created, by tying it to host keys kept in a known-hosts
 * file of the application's own. The coroutine at the end validates host and port, looks the
 * server up in that file, and only for an unknown server scans its keys, asks the user and appends
 * them. Scanner output and the stored file go through the same parser, so both obey the same rules
 * about which lines count. The host field built from name and port is the lookup key, and it must
 * be the same text when a key is stored and when it is searched. Each early return carries the
 * provider item back with a result that tells the caller whether creation may go on.
 */
#include "wizard/wizard_sftp_host_key.h"

#include "base/dprint.h"
#include "base/process_util.h"
#include "platform/platform.h"
#include "platform/ssh_host_keys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <exception>

namespace cirrodesk {

namespace {

const QString& hostKeyOptionName()
{
    static const QString name = QStringLiteral("known_hosts_file");
    return name;
}

QString hostKeyOptionValue(const NewRemoteProviderItem& provider, const QString& name)
{
    // A missing option and a blank one both come back as an empty string, so callers cannot tell
    // them apart.
    const Option* option = provider.option(name);
    return option ? option->value.trimmed() : QString();
}

void hostKeySetOption(NewRemoteProviderItem& provider, const QString& name, const QString& value)
{
    // The first option with this name is overwritten in place; a new one is appended only when
    // there is none, so repeated calls do not pile up duplicates.
    for (Option& option : provider.options) {
        if (option.name == name) {
            option.value = value;
            option.modified = true;
            return;
        }
    }
    Option option;
    option.name = name;
    option.value = value;
    option.modified = true;
    option.advanced = true;
    provider.options.append(option);
}

bool hostKeyTypeKnown(const QString& type)
{
    return type.startsWith(QLatin1String("ssh-")) || type.startsWith(QLatin1String("ecdsa-sha2-"))
        || type.startsWith(QLatin1String("sk-"));
}

} // namespace

QString SshHostKey::fingerprint() const
{
    // The hash runs over the decoded blob, not over its base64 text. A SHA-256 digest has 32
    // bytes, which gives 44 base64 characters with one "=" at the end, so 43 remain after the
    // loop.
    const QByteArray blob = QByteArray::fromBase64(key.toLatin1());
    QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64();
    while (digest.endsWith('='))
        digest.chop(1);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest);
}

QString SshHostKey::line() const { return host + QLatin1Char(' ') + type + QLatin1Char(' ') + key; }

QString sshKnownHostsHost(const QString& host, int port)
{
    if (port == 22)
        return host;
    // For example, "example.org" with port 2222 becomes "[example.org]:2222", while port 22 leaves
    // the bare name.
    return QStringLiteral("[%1]:%2").arg(host).arg(port);
}

QList<SshHostKey> parseSshHostKeys(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<SshHostKey> keys;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('@'))
            || line.startsWith(QLatin1Char('|')))
            continue;
        const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        // Fields after the third, such as a trailing comment, are ignored. The type check drops
        // lines that have enough words but are not key entries.
        if (fields.size() < 3 || !hostKeyTypeKnown(fields[1]))
            continue;
        // Strict decoding is needed here because the default mode skips invalid characters and
        // would accept a damaged key.
        const auto decoded = QByteArray::fromBase64Encoding(fields[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            continue;
        keys.append(SshHostKey { fields[0], fields[1], fields[2] });
    }
    return keys;
}

QString WizardKnownHosts::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ssh_known_hosts");
}

QList<SshHostKey> WizardKnownHosts::keysFor(const QString& host)
{
    QFile file(path());
    // A file that does not exist yet reads as a host without keys, which leads to a scan and a
    // question.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<SshHostKey> out;
    for (const SshHostKey& key : parseSshHostKeys(QString::fromUtf8(file.readAll()))) {
        if (key.host.split(QLatin1Char(',')).contains(host))
            out.append(key);
    }
    return out;
}

bool WizardKnownHosts::add(const QList<SshHostKey>& keys, QString* error)
{
    const QString filePath = path();
    // QSaveFile does not create folders, so the data folder has to exist before the file is opened
    // for writing.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    QByteArray content;
    QList<SshHostKey> stored;
    {
        // The old bytes are kept as they are, so comments and entries the parser skips survive the
        // rewrite. The inner scope closes this handle before the file is replaced, since Windows
        // can refuse to replace an open file.
        QFile existing(filePath);
        if (existing.open(QIODevice::ReadOnly)) {
            content = existing.readAll();
            stored = parseSshHostKeys(QString::fromUtf8(content));
        }
    }
    // Without this newline the first new key would be joined to the last stored line.
    if (!content.isEmpty() && !content.endsWith('\n'))
        content.append('\n');
    for (const SshHostKey& key : keys) {
        // Equality covers host, type and key, so a second key of another type for the same host is
        // added. Extending the stored list also filters duplicates within the given keys.
        if (!stored.contains(key)) {
            content.append(key.line().toUtf8()).append('\n');
            stored.append(key);
        }
    }
    QSaveFile file(filePath);
    // The content goes to a temporary file that replaces the old one only at commit. Permissions
    // are set before that, so the new file never appears under its final name with wider access,
    // and a failure in any step leaves the old file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QCoro::Task<WizardHostKeyOutcome> wizardTrustSftpHostKey(NewRemoteProviderItem provider, bool rcloneOnThisMachine,
                                                         WizardHostKeyConfirm confirm)
{
    WizardHostKeyOutcome outcome;
    outcome.provider = std::move(provider);
    // This is a reference into the outcome, so option changes made through it travel back with
    // whichever return is taken.
    NewRemoteProviderItem& item = outcome.provider;
    // A file the user chose stays. The keys are read from this computer
    // whichever connection is selected; only an rclone on this computer can
    // also read the file they are recorded in.
    if (item.name != QLatin1String("sftp") || !hostKeyOptionValue(item, hostKeyOptionName()).isEmpty())
        co_return outcome;
    const QString host = hostKeyOptionValue(item, QStringLiteral("host"));
    // A leading dash could be read as an option by a command-line tool, and whitespace would split
    // the host field of a known-hosts line.
    if (host.isEmpty() || host.startsWith(QLatin1Char('-')) || host.contains(QRegularExpression(QStringLiteral("\\s"))))
        co_return outcome; // rclone refuses such a host itself
    bool portOk = false;
    const QString portText = hostKeyOptionValue(item, QStringLiteral("port"));
    // The parse flag matters only when there is text: an empty port means 22, "abc" fails to
    // parse, and "70000" parses but is out of range.
    const int port = portText.isEmpty() ? 22 : portText.toInt(&portOk);
    if (!portText.isEmpty() && (!portOk || port <= 0 || port > 65535))
        co_return outcome;
    const QString knownHost = sshKnownHostsHost(host, port);

    // One stored key is enough. No scan runs on this path, so the stored keys are not compared
    // here with what the server offers now.
    if (!WizardKnownHosts::keysFor(knownHost).isEmpty()) {
        if (rcloneOnThisMachine)
            hostKeySetOption(item, hostKeyOptionName(), WizardKnownHosts::path());
        outcome.result = WizardHostKeyResult::known;
        co_return outcome;
    }

    QString scanned;
    try {
        QCoro::Task<QString> scan = scanSshHostKeys(Platform::instance(), host, port, wizardHostKeyScanLimit);
        scanned = co_await std::move(scan);
    } catch (const ProcessTimeoutException&) {
        scanned.clear(); // an unreachable server: the checks say so
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Wizard: could not read the host key of %1: %2")
                          .arg(knownHost, QString::fromUtf8(error.what())));
        outcome.result = WizardHostKeyResult::failed;
        outcome.error = QString::fromUtf8(error.what());
        co_return outcome;
    }
    QList<SshHostKey> keys = parseSshHostKeys(scanned);
    // The scanner's host field is replaced by the lookup key; otherwise a later search for this
    // server might not find the stored lines.
    for (SshHostKey& key : keys)
        key.host = knownHost;
    // Without a key the server did not answer; the remote still names the
    // file, so an unknown key is refused by rclone, never trusted silently.
    if (rcloneOnThisMachine)
        hostKeySetOption(item, hostKeyOptionName(), WizardKnownHosts::path());
    if (keys.isEmpty()) {
        outcome.result = WizardHostKeyResult::unanswered;
        co_return outcome;
    }
    // Acceptance has to be given explicitly: without a confirm callback the result is declined,
    // and calling an empty std::function would throw.
    bool accepted = false;
    if (confirm) {
        QCoro::Task<bool> asking = confirm(WizardHostKeyPrompt { host, port, keys });
        accepted = co_await std::move(asking);
    }
    if (!accepted) {
        outcome.result = WizardHostKeyResult::declined;
        co_return outcome;
    }
    QString error;
    // Keys are written only after acceptance. A failed write ends as failed, which blocks
    // creation, because the remote could otherwise name a file that lacks the key.
    if (!WizardKnownHosts::add(keys, &error)) {
        appLogWarning(QStringLiteral("Wizard: could not save the host key of %1: %2").arg(knownHost, error));
        outcome.result = WizardHostKeyResult::failed;
        outcome.error = error;
        co_return outcome;
    }
    // The list cannot be empty at this point, so taking the first key is valid. Only its
    // fingerprint is logged, although all the keys were stored.
    appLogInfo(QStringLiteral("Wizard: trusted the host key of %1 (%2)").arg(knownHost, keys.first().fingerprint()));
    outcome.result = WizardHostKeyResult::accepted;
    co_return outcome;
}

} // namespace cirrodesk
