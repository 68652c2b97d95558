#pragma once

#include "base/hook.h"

#include <QProcessEnvironment>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// The rclone executable for the terminal, and the folder of its "rclone"
// alias link when one was made.
struct TerminalRcloneBinary {
    QString path;
    std::optional<QString> aliasFolder;
};

// What the terminal starts: the shell program and its whole environment.
struct TerminalShellLaunch {
    QString program;
    QProcessEnvironment environment;
};

struct TerminalShellSetup {
    // The folder that holds the alias link: "bin" under the application's
    // data folder.
    static inline Hook<QString()> aliasFolder { "TerminalShellSetup::aliasFolder", realDefault };
};

// The saved rclone location resolved as the daemon resolves it, with the
// alias link made for a shipped executable; "rclone" when a step throws.
QCoro::Task<TerminalRcloneBinary> detectRcloneBinaryPath();

// The rclone.conf the terminal's rclone uses: the daemon's own answer, the
// saved location, ~/.config/rclone/rclone.conf, ~/.rclone.conf, the first
// that exists; else the new-style path although it does not exist.
QCoro::Task<QString> detectRcloneConfig(QString home);

// The shell's environment: this process's own, with HOME, RCLONE_CONFIG and,
// for an executable given by path, PATH (the application's own first, then
// the executable's folder, then the alias folder) and RCLONE_PATH; TERM and
// LANG when unset. The window channel's key and rclone's credentials are
// taken out, as for every shell command the application runs.
QProcessEnvironment terminalShellEnvironment(const QString& home, const QString& configPath,
                                             const TerminalRcloneBinary& binary);

// Both lookups (run concurrently), the environment and the shell program
// ($SHELL, else "bash").
QCoro::Task<TerminalShellLaunch> prepareTerminalShell();

} // namespace cirrodesk
