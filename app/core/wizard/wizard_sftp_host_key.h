#pragma once

// Trust in an sftp server's identity before the wizard creates a remote for
// it. Whichever rclone the remote is for, the server's host keys are read
// once from this computer (ssh-keyscan through the platform layer), their
// SHA-256 fingerprints are shown for the user to accept, and the accepted
// keys go into a known-hosts file of the application's own. When rclone runs
// on this computer, the new remote then names that file in its
// "known_hosts_file" option, so rclone refuses a server whose key changed
// later. An rclone elsewhere cannot read the file: its remote names none, and
// the key the user accepted is the one this computer saw. A server already in
// the file is not asked about again.

#include "remotes/backend_catalogues.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

// One line of a known-hosts file.
struct SshHostKey {
    QString host; // "name" for port 22, else "[name]:port"
    QString type; // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
    QString key;  // the key blob in base64

    // "SHA256:" and the unpadded base64 of the blob's SHA-256, as ssh prints it.
    QString fingerprint() const;
    QString line() const;
    bool operator==(const SshHostKey&) const = default;
};

// The host field of a known-hosts line for a server address.
QString sshKnownHostsHost(const QString& host, int port);

// The key lines of known-hosts text (ssh-keyscan's output or a file); comments,
// blank lines, hashed or marked entries and lines whose key is not valid
// base64 are left out.
QList<SshHostKey> parseSshHostKeys(const QString& text);

// The application's own known-hosts file.
class WizardKnownHosts {
public:
    // In the application's data folder.
    static QString path();
    // The stored keys of a host field, in file order.
    static QList<SshHostKey> keysFor(const QString& host);
    // Appends the keys not stored yet; the file is readable by its owner only.
    // False with the reason in error when it could not be written.
    static bool add(const QList<SshHostKey>& keys, QString* error);
};

// What the user is asked to accept.
struct WizardHostKeyPrompt {
    QString host;
    int port = 22;
    QList<SshHostKey> keys;
};

// Completes with true when the user accepts the keys.
using WizardHostKeyConfirm = std::function<QCoro::Task<bool>(WizardHostKeyPrompt prompt)>;

enum class WizardHostKeyResult {
    notChecked, // not an sftp remote, or its own file is set
    known,      // the host is in the file already
    unanswered, // the server gave no key: the remote names the file all the same
    accepted,   // the user accepted the keys just read
    declined,   // the user turned them down: nothing may be created
    failed,     // the keys could not be read or stored
};

struct WizardHostKeyOutcome {
    WizardHostKeyResult result = WizardHostKeyResult::notChecked;
    // The remote to create: with "known_hosts_file" set when checked for an
    // rclone on this computer.
    NewRemoteProviderItem provider;
    // Why it failed (for failed).
    std::optional<QString> error;
    bool mayCreate() const
    {
        return result != WizardHostKeyResult::declined && result != WizardHostKeyResult::failed;
    }
};

// The limit of one key scan.
inline std::chrono::milliseconds wizardHostKeyScanLimit = std::chrono::seconds(10);

// Reads, confirms and records the host keys of an sftp server before its
// remote is created, for an rclone on this machine or elsewhere (see the top
// of this file). A server that answers no key (unreachable) is left to the
// connection checks: for an rclone on this machine the remote still names the
// file, so rclone will not trust an unknown key either.
QCoro::Task<WizardHostKeyOutcome> wizardTrustSftpHostKey(NewRemoteProviderItem provider, bool rcloneOnThisMachine,
                                                         WizardHostKeyConfirm confirm);

} // namespace cirrodesk
