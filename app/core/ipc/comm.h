#pragma once

// The window channel shared by the main window's window server and the
// secondary windows' clients: launch form of a secondary window, the window
// key, the key message and the awaited replies.

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace cirrodesk {

// The environment variable that hands the window key to a secondary window.
inline constexpr const char* kCommKeyVariable = "CIRRODESK_IPC_KEY";
// The first argument of a secondary window.
inline constexpr const char* kClientWindowSwitch = "--client-window-standalone";

// Moving or deleting the job database file: "close_database" asks a window
// to close its handle and keep it closed, "database_closed" acknowledges
// (the main window answers a secondary window's request with it, or with
// "database_kept" when another window did not acknowledge); then
// "database_relocated" (reopen from the preferences) or "database_kept" (go on
// with the file) ends the wait.
inline constexpr const char* kCloseDatabase = "close_database";
inline constexpr const char* kDatabaseClosed = "database_closed";
inline constexpr const char* kDatabaseRelocated = "database_relocated";
inline constexpr const char* kDatabaseKept = "database_kept";

// A remote was deleted in one window: "remote_deleted:<name>". A secondary
// window sends it to the main window, which passes it on to the others and
// tells its own explorer; the main window sends it to every window.
inline constexpr const char* kRemoteDeletedPrefix = "remote_deleted:";

// The main window's web server as the secondary windows show it, sent to
// every window when it changes and when a window connects:
// "web_server_status:<running 0|1>:<port>:<every interface 0|1>". A
// secondary window's "Restart Server" asks the main window with
// "web_server_restart".
inline constexpr const char* kWebServerStatusPrefix = "web_server_status:";
inline constexpr const char* kWebServerRestart = "web_server_restart";

// A chat bot of the main window connected or not, sent to every window when
// it changes and when a window connects: "chat_bot_status:<bot>:<0|1>".
inline constexpr const char* kChatBotStatusPrefix = "chat_bot_status:";
// A secondary window that connected asks for all of these at once.
inline constexpr const char* kMainWindowStatusRequest = "main_window_status";

// A failure on the window channel; what() is the text shown in the log.
class CommError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No reply came within the time limit.
class CommTimeoutError : public CommError {
public:
    using CommError::CommError;
};

// A request was made while another one still awaits its reply.
class PendingReplyInProgress : public CommError {
public:
    PendingReplyInProgress()
        : CommError("A pending response already exists")
    {
    }
};

// Compares the presented key with the expected one in time that depends only
// on the expected key's length. An empty expected key matches nothing.
bool commAuthKeyMatches(const QString& expected, const QString& presented);

// "auth_key:<window id>:<key>" at the start of a text.
struct CommAuthMessage {
    int windowId = 0;
    QString key;
    // The text behind the key, trimmed.
    QString rest;
};
std::optional<CommAuthMessage> parseAuthMessage(const QString& text);
// "auth_key:<window id>:<key>".
QString commAuthMessage(int windowId, const QString& key);

// The reply tests of the quit flow's "has_jobs_running" ("yes", "no" or
// "unknown") and of a secondary window's "reset_app_request" ("reset_app_...").
bool isHasJobsRunningReply(const QString& text);
bool isResetAppReply(const QString& text);

// How a secondary window is started: its arguments and its environment (the
// given one with the key added).
struct SubWindowLaunchSpec {
    QStringList arguments;
    QProcessEnvironment environment;
};
SubWindowLaunchSpec subWindowLaunchSpec(const QString& windowId, int serverPort, const QString& key,
                                        const QProcessEnvironment& environment
                                        = QProcessEnvironment::systemEnvironment());

// What a window learns from its launch: the main window has window id 0 and
// neither key nor port.
struct SubWindowArgs {
    std::optional<QString> authKey;
    std::optional<int> port;
    int windowId = 0;
};
// nullopt when the arguments name a secondary window but cannot be read (the
// process then ends with exit code 1).
std::optional<SubWindowArgs> parseSubWindowArgs(const QStringList& arguments,
                                                const QProcessEnvironment& environment);
// parseSubWindowArgs() on this process's environment; then removes the key
// from the environment, so that programs this window starts do not inherit it.
std::optional<SubWindowArgs> readSubWindowArgs(const QStringList& arguments);
// readSubWindowArgs(), then this process takes the window id and, with a key,
// the window server's port and the key.
std::optional<SubWindowArgs> adoptSubWindowArgs(const QStringList& arguments);

// One awaited reply on a connection of the window channel.
class CommPendingReply : public QObject {
    Q_OBJECT
public:
    explicit CommPendingReply(std::function<bool(const QString&)> accepts);

    bool accepts(const QString& message) const { return _accepts && _accepts(message); }
    bool isSettled() const { return _settled; }
    void complete(const QString& reply);
    void fail(const QString& error);
    // The reply; throws CommError with the failure's text.
    QString result() const;

signals:
    void settled();

private:
    std::function<bool(const QString&)> _accepts;
    bool _settled = false;
    std::optional<QString> _reply;
    QString _error;
};

} // namespace cirrodesk
