#pragma once

// What the folder-load failure panel reads from an error text.

#include <QString>

#include <optional>

namespace cirrodesk {

class AppLocalizations;

// "failed to open directory ... permission denied / access is denied".
bool isLocalReadDenied(const std::optional<QString>& error);
// The OCI backend did not find the private key file its config names.
bool isOciPrivateKeyMissing(const std::optional<QString>& error);

// The hint under the error: the given one, else the OCI key hint, else the
// compatible-DNS hint of the error; none when nothing applies.
std::optional<QString> folderLoadFailedHint(const AppLocalizations& texts, const std::optional<QString>& error,
                                            const std::optional<QString>& givenHint);

} // namespace cirrodesk
