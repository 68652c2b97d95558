#pragma once

#include <QString>

namespace cirrodesk {

// What counts as a secret, in one place.
//
// A stored secret: an rclone option (or parameter, or JSON field) whose value
// is a password, token, client or access secret, passphrase, credentials
// text, private key or SAS URL. These are left out of exported
// configurations (with the backend's own list of secret options on top).
bool isSecretOptionName(const QString& name);
// A value to keep out of logs, dialogs and the API call log: every stored
// secret, and in addition every name ending in pass, password, token, key or
// secret and names of keys and PEM texts. "-" and "_" count alike, case does
// not count.
bool isSecretName(const QString& name);

// What becomes of the user-info of a URL (scheme://user:password@host).
enum class UrlUserInfo {
    masked,  // scheme://***@host
    removed, // scheme://host
};

// Removes credentials from a text before it is logged or shown: the user-info
// of URLs, the values of name=value parameters whose name is a secret name
// (pass=, client_secret=, --sftp-pass=, api_key=, ...; as on-the-fly remotes,
// flags and query strings carry them) and the values of JSON fields whose name
// is a secret name ("pass": "...").
QString scrubSecrets(const QString& text, UrlUserInfo userInfo = UrlUserInfo::masked);

// A daemon's answer made safe for a log or a dialog. rclone echoes a failed
// call's input in its error reply ("input"), so the answer carries what the
// call was sent: the custom flags (its "_config") and every option. When the
// text is a JSON object, every value under "_config" and every value whose
// name is a secret name becomes "***" (layout kept: indented when it came
// indented); the result, or a text that is no JSON object, then passes
// scrubSecrets.
QString scrubDaemonAnswer(const QString& answer);

} // namespace cirrodesk
