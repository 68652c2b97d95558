#pragma once

// Opening a further window: the same executable started again as a secondary
// window that joins the main window's window server.

#include "base/hook.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace cirrodesk {

// A secondary window asks the main window for the id of a window it opens
// with this message; the answer is kNewWindowIdReply followed by the id.
inline constexpr const char* kNewWindowIdRequest = "new_window_id";
inline constexpr const char* kNewWindowIdReply = "new_window_id:";

// How a New Window request ended.
enum class WindowLaunch {
    started, // the window's process was started
    refused, // the window server is not running; the user was told
    failed,  // no id or no process; written to the log
};

class WindowLauncher {
public:
    // The first id the main window hands out; 0 is the main window itself.
    static constexpr int kFirstWindowId = 1;

    // The main window's counter: the next free id, taken at once. Only the
    // main window counts, so two windows of one run never share an id.
    static int takeWindowId();
    static void resetForTests();

    // The id for a new window: the main window takes it from its counter, a
    // secondary window asks the main window over the window channel. None
    // when the main window cannot be asked or does not answer in time.
    static QCoro::Task<std::optional<int>> nextWindowId();

    // The New Window action: takes an id, reads the window server's port and
    // key and starts the window. While the window server is not running (it
    // could not start in the main window, or the main window has not
    // answered a secondary window on its connection) no window could join
    // it: the user is told so in a notice over the main page and nothing is
    // started. Other failures are logged. Never throws.
    static QCoro::Task<WindowLaunch> createClientWindow();
    // Starts this executable detached as secondary window windowId: the four
    // launch arguments, and the key only in the environment. Failures are
    // logged, never thrown; completes once the process started (true) or did
    // not.
    static QCoro::Task<bool> launchStandaloneWindow(QString windowId, int serverPort, QString key);

    // The running executable, resolved.
    static QString runningExecutable();
    // The file that is started: the running executable.
    static inline Hook<QString()> executablePath { "WindowLauncher::executablePath", realDefault,
                                                   [] { return WindowLauncher::runningExecutable(); } };

    // How long a secondary window waits for the main window's answer, and
    // how often it asks again while another question to it is pending.
    static inline std::chrono::milliseconds idReplyLimit { std::chrono::seconds(5) };
    static inline std::chrono::milliseconds busyRetryDelay { std::chrono::milliseconds(100) };
    static inline int busyRetries = 50;
};

} // namespace cirrodesk
