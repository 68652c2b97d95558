#pragma once

#include <QString>
#include <QStringList>

namespace cirrodesk {

// Launch at login on freedesktop systems: a desktop entry in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart, ~/.config/autostart when unset).
class XdgAutostart {
public:
    static QString entryPath();
    static bool isEnabled();
    // Writes or removes the entry. Returns false when the file could not be changed.
    static bool setEnabled(bool enabled, const QString& executablePath);

    // The desktop entry's Exec value for a command line: every argument that
    // needs it quoted, then escaped as a desktop-entry string.
    static QString execValue(const QStringList& commandLine);
    static QString entryText(const QString& executablePath);
};

} // namespace cirrodesk
