#include "terminal/pty_session.h"

#include "base/process_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace cirrodesk {

namespace {

constexpr int ptyReapAttempts = 50; // every 10 ms: half a second

// Collects a hung-up child without blocking the caller: looks every 10 ms,
// and kills what still runs after the last attempt. Without an event loop
// (the application is ending) the kill and the wait happen at once.
void ptyReapLater(pid_t pid, int attemptsLeft)
{
    if (::waitpid(pid, nullptr, WNOHANG) != 0)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (attemptsLeft <= 0 || !app || QCoreApplication::closingDown()) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return;
    }
    QTimer::singleShot(10, app, [pid, attemptsLeft] { ptyReapLater(pid, attemptsLeft - 1); });
}

} // namespace

PtySession::PtySession(QObject* parent)
    : QObject(parent)
{
}

PtySession::~PtySession()
{
    // The job in the terminal's foreground (a shell with job control runs it
    // in a group of its own) hangs up with the shell.
    const pid_t foreground = _master >= 0 && !_reaped ? ::tcgetpgrp(_master) : -1;
    closeMaster();
    if (_pid <= 0 || _reaped)
        return;
    // Closing the master hangs the terminal up; the signals also reach a
    // shell that ignores the hang-up of its terminal.
    if (foreground > 0 && foreground != pid_t(_pid))
        ::kill(-foreground, SIGHUP);
    ::kill(-pid_t(_pid), SIGHUP);
    ::kill(pid_t(_pid), SIGHUP);
    ptyReapLater(pid_t(_pid), ptyReapAttempts);
}

void PtySession::start(const QString& program, const QProcessEnvironment& environment, int columns, int rows)
{
    if (_pid > 0)
        throw PtyStartError("the terminal's program is already running");
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    const QByteArray programBytes = QFile::encodeName(program);
    ExecStrings envp = execStrings(environment.toStringList());
    char* argv[] = { const_cast<char*>(programBytes.constData()), nullptr };
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(qMax(1, columns));
    size.ws_row = static_cast<unsigned short>(qMax(1, rows));

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        throw PtyStartError(std::string("cannot create a pseudo-terminal: ") + std::strerror(errno));
    if (pid == 0) {
        for (int sig : { SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU })
            ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execvpe(argv[0], argv, envp.pointers.data());
        ::_exit(127);
    }
    _pid = pid;
    _master = master;
    ::fcntl(_master, F_SETFL, ::fcntl(_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(_master, F_SETFD, FD_CLOEXEC);
    _readNotifier = new QSocketNotifier(qintptr(_master), QSocketNotifier::Read, this);
    connect(_readNotifier, &QSocketNotifier::activated, this, [this] { readSome(readChunkBytes, true); });
    _writeNotifier = new QSocketNotifier(qintptr(_master), QSocketNotifier::Write, this);
    _writeNotifier->setEnabled(false);
    connect(_writeNotifier, &QSocketNotifier::activated, this, &PtySession::flushPendingInput);
    // A shell whose terminal stays open after it ended (a background job
    // holds it) is still noticed: the kernel wakes us when it ends, or, where
    // it cannot, a look every quarter of a second.
#ifdef SYS_pidfd_open
    _exitFd = int(::syscall(SYS_pidfd_open, pid, 0));
#endif
    if (_exitFd >= 0) {
        ::fcntl(_exitFd, F_SETFD, FD_CLOEXEC);
        _exitNotifier = new QSocketNotifier(qintptr(_exitFd), QSocketNotifier::Read, this);
        connect(_exitNotifier, &QSocketNotifier::activated, this, &PtySession::checkExit);
        return;
    }
    _exitPoll = new QTimer(this);
    _exitPoll->setInterval(250);
    connect(_exitPoll, &QTimer::timeout, this, &PtySession::checkExit);
    _exitPoll->start();
}

void PtySession::readSome(qsizetype limit, bool timeSliced)
{
    if (_master < 0)
        return;
    QByteArray bytes;
    char buffer[16384];
    bool hungUp = false;
    bool more = false;
    // A busy machine can make each read of a flood wait in the kernel; the
    // reads of one turn stop after a few milliseconds as after a full chunk.
    QElapsedTimer clock;
    clock.start();
    while (true) {
        const ssize_t n = ::read(_master, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, qsizetype(n));
            if (bytes.size() >= limit || (timeSliced && clock.nsecsElapsed() >= readSliceNanoseconds)) {
                more = true;
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // EIO: every slave side is closed; 0: end of file.
        hungUp = true;
        break;
    }
    if (more && _readNotifier) {
        // Give the rest of the event loop its turn before reading on.
        _readNotifier->setEnabled(false);
        QTimer::singleShot(0, this, [this] {
            if (_readNotifier && _master >= 0)
                _readNotifier->setEnabled(true);
        });
    }
    if (!bytes.isEmpty()) {
        const QString text = _decoder.decode(bytes);
        if (!text.isEmpty())
            emit output(text);
    }
    if (hungUp) {
        if (_readNotifier)
            _readNotifier->setEnabled(false);
        checkExit();
    }
}

void PtySession::write(const QByteArray& bytes)
{
    if (_master < 0 || bytes.isEmpty())
        return;
    _pendingInput.append(bytes);
    flushPendingInput();
}

void PtySession::flushPendingInput()
{
    while (_master >= 0 && !_pendingInput.isEmpty()) {
        const ssize_t n = ::write(_master, _pendingInput.constData(), size_t(_pendingInput.size()));
        if (n > 0) {
            _pendingInput.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (_writeNotifier)
                _writeNotifier->setEnabled(true);
            return;
        }
        // The other side is gone: what was not written is dropped.
        _pendingInput.clear();
    }
    if (_writeNotifier)
        _writeNotifier->setEnabled(false);
}

void PtySession::resize(int columns, int rows)
{
    if (_master < 0)
        return;
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(qMax(1, columns));
    size.ws_row = static_cast<unsigned short>(qMax(1, rows));
    ::ioctl(_master, TIOCSWINSZ, &size);
}

void PtySession::checkExit()
{
    if (_pid <= 0 || _reaped)
        return;
    int status = 0;
    const pid_t done = ::waitpid(pid_t(_pid), &status, WNOHANG);
    if (done == 0)
        return;
    _reaped = true;
    _exited = true;
    if (_exitPoll)
        _exitPoll->stop();
    // The ended process's descriptor stays readable: no more wake-ups.
    closeExitWatch();
    // What the shell wrote before it ended comes first.
    if (_master >= 0)
        readSome(1024 * 1024, false);
    int code = -1;
    if (done > 0 && WIFEXITED(status))
        code = WEXITSTATUS(status);
    else if (done > 0 && WIFSIGNALED(status))
        code = 128 + WTERMSIG(status);
    const QString rest = _decoder.decode(QByteArray());
    if (!rest.isEmpty())
        emit output(rest);
    emit finished(code);
}

void PtySession::closeMaster()
{
    delete _readNotifier;
    _readNotifier = nullptr;
    delete _writeNotifier;
    _writeNotifier = nullptr;
    delete _exitPoll;
    _exitPoll = nullptr;
    closeExitWatch();
    if (_master >= 0) {
        ::close(_master);
        _master = -1;
    }
}

void PtySession::closeExitWatch()
{
    // Reached from the notifier's own signal too: it goes once that returns.
    if (_exitNotifier) {
        _exitNotifier->setEnabled(false);
        _exitNotifier->deleteLater();
        _exitNotifier = nullptr;
    }
    if (_exitFd >= 0) {
        ::close(_exitFd);
        _exitFd = -1;
    }
}

} // namespace cirrodesk
