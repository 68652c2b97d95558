#pragma once

#include <QHash>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace cirrodesk {

// What a command left behind when it ran to its end.
struct ProcessResult {
    qint64 pid = 0;
    // The exit code; a process ended by a signal reports minus the signal number.
    int exitCode = 0;
    QString stdoutText;
    QString stderrText;
    // The stream said more than ProcessRunOptions::maxOutputBytes; the text
    // holds its beginning only.
    bool stdoutTruncated = false;
    bool stderrTruncated = false;
};

// How the collected output of a stream is decoded.
//  - systemEncoding, utf8: strict UTF-8, a malformed sequence is an error;
//  - latin1: every byte is one character;
//  - ascii: a byte above 0x7F is an error;
//  - lenientUtf8: malformed sequences become U+FFFD (for output of other
//    people's processes, such as the command lines that `ps` prints).
enum class ProcessOutputEncoding { systemEncoding, utf8, latin1, ascii, lenientUtf8 };

// The command could not be started at all.
class ProcessStartException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command did not finish within its time limit; it was killed.
class ProcessTimeoutException : public std::runtime_error {
public:
    ProcessTimeoutException(const QString& message, std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const { return _timeout; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    std::chrono::milliseconds _timeout;
};

// A stream's output was not valid in its encoding; the command was killed.
class ProcessOutputDecodingException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command was cancelled through its ProcessCancelToken; its whole
// process group was killed.
class ProcessCancelledException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lets the owner of a running command stop it: cancel() kills the command's
// process group at once (the run then throws ProcessCancelledException). A
// token cancelled before the run starts stops the command as soon as it runs.
class ProcessCancelToken : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return _cancelled; }
    void cancel()
    {
        if (_cancelled)
            return;
        _cancelled = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool _cancelled = false;
};

// The environment a child process gets: this process's own, with additions
// set over it and the removed names taken out. Every child that must not see
// some of this process's variables gets its environment here.
QProcessEnvironment childProcessEnvironment(const QHash<QString, QString>& additions, const QStringList& removed);

struct ProcessRunOptions {
    // Empty: the application's own working directory.
    QString workingDirectory;
    // Added to (and overriding) the application's own environment.
    QHash<QString, QString> environment;
    // Removed from the environment the command gets.
    QStringList removedEnvironment;
    // At most this many bytes of each stream are kept (0: all); the rest is
    // read and dropped, so a chatty command never fills the memory.
    qint64 maxOutputBytes = 0;
    // Stops the command from outside (may be null).
    std::shared_ptr<ProcessCancelToken> cancel;
    ProcessOutputEncoding stdoutEncoding = ProcessOutputEncoding::systemEncoding;
    ProcessOutputEncoding stderrEncoding = ProcessOutputEncoding::systemEncoding;
    // The command's process group does not outlive this process: the command
    // gets SIGKILL when this process dies (on Linux, through the parent-death
    // signal), and a group still running when this process exits normally is
    // killed then. Only for runs started from the interface thread, which
    // lives as long as the process.
    bool endsWithApplication = false;
    // Called once the command runs, with its pid, which is also the id of its
    // process group.
    std::function<void(qint64 pid)> started;
};

// Runs executable with arguments (never through a shell) to its end, with its
// standard input closed, and collects both output streams. The command runs in
// a process group of its own: when it overruns timeout, or one of its streams
// cannot be decoded, the whole group gets SIGKILL, the process is reaped, and a
// ProcessTimeoutException (or ProcessOutputDecodingException) is thrown, so
// nothing it started is left running; a cancel through options.cancel does the
// same and throws ProcessCancelledException. A non-zero exit code is no error.
// Throws ProcessStartException when the command cannot be started.
QCoro::Task<ProcessResult> runProcessWithTimeout(QString executable, QStringList arguments,
                                                 std::chrono::milliseconds timeout,
                                                 ProcessRunOptions options = {});

// Kills the process group groupId when one of its live processes carries
// variable=value in its environment, the mark a run gave it; a group that is
// gone, or whose id now names an unrelated group, is left alone. Answers
// whether the group was killed. Reads /proc; false on systems without it.
bool killMarkedProcessGroup(qint64 groupId, const QString& variable, const QString& value);

// Texts as the NUL-terminated strings an exec-style call takes (local
// encoding): `pointers` ends with a null and points into `bytes`, which it
// must not outlive.
struct ExecStrings {
    std::vector<QByteArray> bytes;
    std::vector<char*> pointers;
};
ExecStrings execStrings(const QStringList& texts);

// Starts program detached with arguments and environment, in
// workingDirectory (empty: this process's), its standard streams on the null
// device so that nothing of it is tied to this process; answers its pid.
// Throws ProcessStartException when it cannot be started.
qint64 startDetachedProcess(const QString& program, const QStringList& arguments,
                            const QProcessEnvironment& environment, const QString& workingDirectory = {});

// Whether pid is a child that startDetachedProcess started and that has not
// been seen to end: until then no other process can have its pid.
bool detachedChildRuns(qint64 pid);

// Whether a signal to the process group led by the detached child leader
// still reaches only what that child left: the child runs, or it has ended
// and no other process took its number (a group's number passes to a new
// group only with a new process of that pid, which a stranger would be).
bool detachedGroupIsOurs(qint64 leader);


// The AppleScript program that runs a command with administrator rights on
// macOS: do shell script "<path quoted for the shell> <arguments quoted for
// the shell>" with administrator privileges, backslashes and double quotes
// escaped for the AppleScript string.
QString administratorAppleScript(const QString& executablePath, const QStringList& arguments);
// text quoted for a POSIX shell as one word ('...' with ' written as '\'').
QString shellQuoted(const QString& text);

} // namespace cirrodesk
