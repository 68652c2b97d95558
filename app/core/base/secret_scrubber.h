#pragma once

#include <QString>

namespace cirrodesk {

// Removes credentials from a text before it is logged or shown in the API call
// log: the user-info of URLs (scheme://user:password@host) and the values of
// pass=, password=, token= and key= parameters (also with a prefix such as
// sftp-pass= or api_key=), as on-the-fly remotes and flags carry them.
QString scrubSecrets(const QString& text);

} // namespace cirrodesk
