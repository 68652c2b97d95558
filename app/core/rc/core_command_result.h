#pragma once

#include <QString>
#include <QStringList>

#include <QStringView>

#include <functional>
#include <optional>

namespace cirrodesk {

// The texts of the top-level JSON objects found in the text, in order (not
// checked to be valid JSON; a line break closes an unclosed string).
QStringList extractJsonStrings(const QString& text);
// The same objects handed to visit in order as views into the text, with no
// copy made.
void forEachJsonObjectText(QStringView text, const std::function<void(QStringView)>& visit);

// The failure a core/command output reports, or none when the command
// succeeded (rclone's "exit status 9", nothing transferred, is no failure).
std::optional<QString> coreCommandFailure(const QString& output);

// The daemon's global flags without those that describe only the daemon's own
// output and server (-v, -q, -P, --log-*, --stats*, --rc*, ...).
QStringList coreCommandGlobalFlagArgs(const QStringList& words);

} // namespace cirrodesk
