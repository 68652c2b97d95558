#pragma once

// The one check of a remote text that does not come from the user's own
// typing (a web route, an imported job or batch file, a database row written
// by other means) before rclone sees it. rclone lets an fs text carry a
// backend of its own (":webdav,url=...:") or options for a configured remote
// ("name,opt=value:", "name{...}:"); such options can make rclone start a
// program (bearer_token_command, password_command, sftp's ssh) or read files
// and configuration of this computer. A text from outside may name a
// configured remote, a local path or a drive, nothing more.

#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

// "*_command" options and sftp's "ssh": an outside program rclone starts.
bool optionRunsProgram(const QString& optionName);
// "*_file" options and the certificate and key paths.
bool optionReadsLocalFile(const QString& optionName);

struct OutsideFsRefusal {
    enum class Form {
        onTheFlyBackend,   // ":type...:"
        connectionString,  // "name,opt=...:" or "name{...}:"
    };
    Form form = Form::onTheFlyBackend;
    QString name;             // the backend type or the remote name, as written
    QStringList riskyOptions; // its options that run a program or read a file or another configuration
    friend bool operator==(const OutsideFsRefusal&, const OutsideFsRefusal&) = default;
};

// Why rclone must not see this fs text; none for a configured remote's name
// with its path, a local path, a drive or an empty text.
std::optional<OutsideFsRefusal> refusedOutsideFs(const QString& fs);

// The message for a refused text that came in through the named field:
// "\"srcRemote\" names an on-the-fly backend (:webdav), which is not allowed
// here; its option bearer_token_command runs a program".
QString outsideFsRefusalText(const QString& field, const OutsideFsRefusal& refusal);

// One endpoint of a job or a step from outside: the remote and the path it
// joins into an fs text. The message names remoteField, or pathField when the
// remote is empty and the path alone names a backend; none when it may run.
std::optional<QString> refusedOutsideEndpoint(const QString& remoteField, const QString& remote,
                                              const QString& pathField, const QString& path);
// The same, joined as for a daemon that runs on Windows or not (the form
// above asks the selected connection, which only the interface thread may
// read).
std::optional<QString> refusedOutsideEndpoint(const QString& remoteField, const QString& remote,
                                              const QString& pathField, const QString& path, bool windowsHost);

} // namespace cirrodesk
