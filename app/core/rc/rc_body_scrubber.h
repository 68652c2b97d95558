#pragma once

#include <QString>

namespace cirrodesk {

// An rclone error reply made safe for the logs. rclone echoes the request
// under "input", so a mount's reply carries the custom flags (its "_config")
// and any option whose name marks a secret. Every value under "_config" and
// every value whose key ends in pass, password, token, key or secret becomes
// "***"; the result then passes scrubSecrets. A body that is no JSON only
// passes scrubSecrets.
QString scrubRcErrorBody(const QString& body);

} // namespace cirrodesk
