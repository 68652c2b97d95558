#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace cirrodesk {

// Remotes as rclone.conf holds them: an object remote name -> object option
// name -> text value, in order of first appearance; "type" names the backend.
using RemoteConfiguration = nlohmann::ordered_json;
// Backend key (prefix, else name) -> names of the options rclone marks as
// passwords.
using SecretKeysByType = QHash<QString, QSet<QString>>;

// The file is encrypted with a configuration password.
class EncryptedRcloneConfException : public std::runtime_error {
public:
    EncryptedRcloneConfException();
    QString toString() const { return QStringLiteral("EncryptedRcloneConfException"); }
};

// The file holds no usable remote.
class InvalidRcloneConfException : public std::runtime_error {
public:
    explicit InvalidRcloneConfException(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
    QString toString() const { return QStringLiteral("InvalidRcloneConfException(") + message() + u')'; }
};

// A remote name, option name or value that rclone.conf text cannot hold as
// it is (a line break, a name with white space at its ends, ...).
class RcloneConfWriteException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// White space as rclone.conf reading trims it (Unicode spaces and U+FEFF).
bool isRcloneConfWhiteSpace(QChar c);
QString trimRcloneConfWhiteSpace(const QString& text);

// Parses rclone.conf text. Throws EncryptedRcloneConfException when it holds
// "RCLONE_ENCRYPT_V0:" and InvalidRcloneConfException("no remote with a type")
// when no section has a non-empty "type".
RemoteConfiguration parseRcloneConf(const QString& text);

// rclone.conf text for remotes: names in ascending order, "type" first, one
// empty line after each remote, values as they are. Everything written reads
// back exactly as given, both here and in rclone (which takes values
// literally after trimming white space): a name, option name or value that
// would come back altered (a line break anywhere, white space at its ends, a
// value wrapped in double or back quotes) throws RcloneConfWriteException.
QString writeRcloneConf(const RemoteConfiguration& remotes);

// Whether the daemon's error text says it could not decrypt its config.
bool isConfigDecryptError(const QString& text);

// Whether an option holds a secret: named by rclone as a password of its
// backend, or a stored secret by name (isSecretOptionName).
bool isSecretKey(const QString& type, const QString& optionName, const SecretKeysByType& secretKeysByType);

// The remotes without their secret options; values turned into text.
RemoteConfiguration withoutSecrets(const RemoteConfiguration& remotes, const SecretKeysByType& secretKeysByType);

// An option map fit for a log line: secret values that are not empty become
// "<redacted>", nested maps are redacted the same way. null stays null.
nlohmann::ordered_json redactSecretsForLog(const nlohmann::ordered_json& options, const QString& type);

// Secret keys from a decoded `config/providers` answer.
SecretKeysByType secretKeysFromProviders(const nlohmann::ordered_json& answer);


// name when it is not taken, else name-2, name-3, ... whichever is first free.
QString freeRemoteName(const QString& name, const QSet<QString>& taken);

// Text form of an option value (a text as it is, anything else as JSON).
QString rcloneConfValueText(const nlohmann::ordered_json& value);

} // namespace cirrodesk
