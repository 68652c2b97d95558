#pragma once

// rclone's own interactive "config" dialogue in a terminal window, for
// providers that the remote form cannot set up. It edits the configuration
// file the selected daemon reads.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

struct TerminalConfigLaunch {
    bool started = false;
    QString error; // why nothing was started
};

class RcloneTerminalConfig {
public:
    RcloneTerminalConfig() = delete;

    // The arguments of rclone's configuration dialogue on configPath.
    static QStringList arguments(const QString& configPath);
    // Whether the dialogue is offered: only where the selected daemon's
    // configuration file is this machine's (the embedded daemon, or one
    // reached on the loopback address).
    static bool isOffered();
    // Opens a terminal with the embedded daemon's rclone ("rclone" from the
    // search path when it is not known) on the daemon's configuration file.
    // Fails without starting anything when the daemon runs on another
    // machine, the file or rclone is unknown, or no terminal could be opened.
    static QCoro::Task<TerminalConfigLaunch> launch();
};

} // namespace cirrodesk
