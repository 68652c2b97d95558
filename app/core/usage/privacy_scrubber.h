#pragma once

#include <QString>
#include <QStringList>

namespace cirrodesk {

// Removes personal data from a text before it goes out as usage data, in this
// order: Windows drive paths, network paths and home-folder paths (each to the
// end of its line), then, when maskGenericPaths is on, any path of two or
// more segments to the end of its line ("<path>"); e-mail addresses
// ("<email>"); and every known remote name followed by ":" ("<remote>:").
// Remote names that are empty or only spaces are skipped. No match crosses a
// line break. Secrets (name=value, tokens in URLs) are the secret scrubber's
// work; the usage collector applies both.
QString scrubPii(const QString& text, const QStringList& remoteNames, bool maskGenericPaths = true);

} // namespace cirrodesk
