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

// Removes credentials from a text before it is logged or shown: the user-info
// of URLs (scheme://user:password@host), the values of name=value parameters
// whose name is a secret name (pass=, client_secret=, --sftp-pass=, api_key=,
// ...; as on-the-fly remotes, flags and query strings carry them) and the
// values of JSON fields whose name is a secret name ("pass": "...").
QString scrubSecrets(const QString& text);

} // namespace cirrodesk
