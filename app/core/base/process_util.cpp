#include "base/process_util.h"

#include "base/duration_text.h"
#include "base/signal_wait.h"


#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <qcoro/qcorosignal.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

// This process's environment (not every system's unistd.h declares it).
extern char** environ;

namespace cirrodesk {

namespace {

// Decodes one output stream piece by piece; remembers the first error.
class StreamCollector {
public:
    explicit StreamCollector(ProcessOutputEncoding encoding, qint64 limit = 0)
        : _encoding(encoding)
        , _decoder(encoding == ProcessOutputEncoding::latin1 ? QStringDecoder::Latin1 : QStringDecoder::Utf8)
        , _limit(limit)
    {
    }

    // Returns false once the stream proved undecodable.
    bool append(QByteArray bytes)
    {
        if (_failed)
            return false;
        if (_limit > 0) {
            const qint64 room = _limit - _bytes.size();
            if (room <= 0) {
                _truncated = _truncated || !bytes.isEmpty();
                return true;
            }
            if (bytes.size() > room) {
                bytes.truncate(room);
                _truncated = true;
            }
        }
        if (_encoding == ProcessOutputEncoding::ascii) {
            for (const char byte : bytes) {
                if (static_cast<unsigned char>(byte) > 0x7F) {
                    _failed = true;
                    return false;
                }
            }
        }
        _bytes += bytes;
        _text += _decoder.decode(bytes);
        if (_decoder.hasError() && strict()) {
            _failed = true;
            return false;
        }
        return true;
    }

    // Ends the stream. The whole output is decoded once more in one piece, so
    // that a sequence cut off at the very end counts as an error too.
    bool finish()
    {
        if (_failed)
            return false;
        if (_encoding == ProcessOutputEncoding::latin1 || _encoding == ProcessOutputEncoding::ascii)
            return true;
        QStringDecoder whole(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        _text = whole.decode(_bytes);
        if (whole.hasError() && strict())
            _failed = true;
        return !_failed;
    }

    bool failed() const { return _failed; }
    bool truncated() const { return _truncated; }
    const QString& text() const { return _text; }

private:
    bool strict() const
    {
        return _encoding == ProcessOutputEncoding::systemEncoding || _encoding == ProcessOutputEncoding::utf8;
    }

    ProcessOutputEncoding _encoding;
    QStringDecoder _decoder;
    QByteArray _bytes;
    QString _text;
    qint64 _limit = 0;
    bool _failed = false;
    bool _truncated = false;
};

QString encodingName(ProcessOutputEncoding encoding)
{
    switch (encoding) {
    case ProcessOutputEncoding::latin1:
        return QStringLiteral("Latin-1");
    case ProcessOutputEncoding::ascii:
        return QStringLiteral("ASCII");
    default:
        return QStringLiteral("UTF-8");
    }
}

// The process groups of the runs that end with the application and still
// run; those left when the process exits are killed on the way out (the
// destructor runs on a return from main and on std::exit).
class LiveProcessGroups {
public:
    ~LiveProcessGroups()
    {
        const std::lock_guard lock(_mutex);
        for (const qint64 group : _groups)
            ::kill(-pid_t(group), SIGKILL);
    }
    void add(qint64 group)
    {
        const std::lock_guard lock(_mutex);
        _groups.insert(group);
    }
    void remove(qint64 group)
    {
        const std::lock_guard lock(_mutex);
        _groups.erase(group);
    }

private:
    std::mutex _mutex;
    std::set<qint64> _groups;
};

LiveProcessGroups& liveProcessGroups()
{
    static LiveProcessGroups groups;
    return groups;
}

void killGroup(QProcess& process, qint64 pid)
{
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    // The group kill cannot miss the process itself, but a child that failed
    // to make its own group still has to go.
    if (process.state() != QProcess::NotRunning)
        process.kill();
}

} // namespace

ProcessTimeoutException::ProcessTimeoutException(const QString& message, std::chrono::milliseconds timeout)
    : std::runtime_error(message.toStdString())
    , _timeout(timeout)
{
}

QString shellQuoted(const QString& text)
{
    return u'\'' + QString(text).replace(QLatin1String("'"), QLatin1String("'\\''")) + u'\'';
}

QString administratorAppleScript(const QString& executablePath, const QStringList& arguments)
{
    QStringList words { shellQuoted(executablePath) };
    for (const QString& argument : arguments)
        words.append(shellQuoted(argument));
    QString command = words.join(u' ');
    command.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
    return QStringLiteral("do shell script \"") + command + QStringLiteral("\" with administrator privileges");
}

QProcessEnvironment childProcessEnvironment(const QHash<QString, QString>& additions, const QStringList& removed)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = additions.cbegin(); it != additions.cend(); ++it)
        environment.insert(it.key(), it.value());
    for (const QString& name : removed)
        environment.remove(name);
    return environment;
}

QCoro::Task<ProcessResult> runProcessWithTimeout(QString executable, QStringList arguments,
                                                 std::chrono::milliseconds timeout, ProcessRunOptions options)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + timeout;

    StreamCollector out(options.stdoutEncoding, options.maxOutputBytes);
    StreamCollector err(options.stderrEncoding, options.maxOutputBytes);
    bool finished = false;
    bool cancelled = false;
    qint64 pid = 0;
    std::optional<QString> decodingError;

    // Should the caller drop this task before it ends, the command and all it
    // started go with it.
    struct GroupGuard {
        QProcess* process = nullptr;
        const qint64* pid = nullptr;
        bool registered = false;
        ~GroupGuard()
        {
            if (process && process->state() != QProcess::NotRunning) {
                killGroup(*process, *pid);
                process->waitForFinished(2000);
            }
            if (registered && *pid > 0)
                liveProcessGroups().remove(*pid);
        }
    };
    auto process = std::make_unique<QProcess>();
    process->setProgram(executable);
    process->setArguments(arguments);
    if (!options.workingDirectory.isEmpty())
        process->setWorkingDirectory(options.workingDirectory);
    if (!options.environment.isEmpty() || !options.removedEnvironment.isEmpty())
        process->setProcessEnvironment(childProcessEnvironment(options.environment, options.removedEnvironment));
    // A group of its own, so that a time-out reaches everything it started.
    if (options.endsWithApplication) {
        const pid_t parent = ::getpid();
        process->setChildProcessModifier([parent] {
            ::setpgid(0, 0);
#ifdef Q_OS_LINUX
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The parent died before the signal was asked for.
            if (::getppid() != parent)
                ::_exit(127);
#else
            Q_UNUSED(parent);
#endif
        });
    } else {
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
    }

    QProcess* raw = process.get();
    const GroupGuard guard { raw, &pid, options.endsWithApplication };
    auto onDecodingError = [&](const char* stream, ProcessOutputEncoding encoding) {
        if (decodingError)
            return;
        decodingError = QStringLiteral("%1 of %2 is not valid %3").arg(QLatin1String(stream), executable, encodingName(encoding));
        killGroup(*raw, pid);
    };
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, [&] {
        if (!out.append(raw->readAllStandardOutput()))
            onDecodingError("the standard output", options.stdoutEncoding);
    });
    QObject::connect(raw, &QProcess::readyReadStandardError, raw, [&] {
        if (!err.append(raw->readAllStandardError()))
            onDecodingError("the standard error", options.stderrEncoding);
    });
    QObject::connect(raw, &QProcess::started, raw, [&] { pid = raw->processId(); });
    QObject::connect(raw, &QProcess::finished, raw, [&] { finished = true; });
    if (options.cancel) {
        QObject::connect(options.cancel.get(), &ProcessCancelToken::cancelled, raw, [&] {
            cancelled = true;
            killGroup(*raw, pid);
        });
    }

    process->start(QIODevice::ReadWrite);
    // Running, or NotRunning when the start failed (or it already ended).
    while (raw->state() == QProcess::Starting) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()) + 5s;
        if (!co_await signalWithin(raw, &QProcess::stateChanged, left))
            break;
    }
    if (raw->state() != QProcess::Running && !finished && pid == 0) {
        const QString reason = raw->errorString();
        killGroup(*raw, pid);
        throw ProcessStartException(
            QStringLiteral("Cannot run %1: %2").arg(executable, reason).toStdString());
    }
    if (pid == 0)
        pid = raw->processId();
    if (options.endsWithApplication && pid > 0)
        liveProcessGroups().add(pid);
    if (options.started && pid > 0)
        options.started(pid);
    raw->closeWriteChannel();
    // A cancel that came before the process ran (or while it was starting,
    // when its group was not known yet) takes effect now.
    if (options.cancel && options.cancel->isCancelled()) {
        cancelled = true;
        killGroup(*raw, pid);
    }

    bool timedOut = false;
    if (!finished && !decodingError) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
        } else {
            co_await signalWithin(raw, &QProcess::finished, left);
            timedOut = !finished && !decodingError && !cancelled;
        }
    }

    if (cancelled) {
        QObject::disconnect(raw, &QProcess::readyReadStandardOutput, raw, nullptr);
        QObject::disconnect(raw, &QProcess::readyReadStandardError, raw, nullptr);
        killGroup(*raw, pid);
        if (!finished)
            co_await signalWithin(raw, &QProcess::finished, 5s);
        throw ProcessCancelledException(QStringLiteral("%1 was cancelled").arg(executable).toStdString());
    }
    if (timedOut || decodingError) {
        // Abandon it: the whole group is killed and no further output is read.
        QObject::disconnect(raw, &QProcess::readyReadStandardOutput, raw, nullptr);
        QObject::disconnect(raw, &QProcess::readyReadStandardError, raw, nullptr);
        killGroup(*raw, pid);
        if (!finished)
            co_await signalWithin(raw, &QProcess::finished, 5s);
        if (decodingError)
            throw ProcessOutputDecodingException(decodingError->toStdString());
        const QString command = arguments.isEmpty() ? executable : executable + u' ' + arguments.join(u' ');
        throw ProcessTimeoutException(command + QStringLiteral(" did not finish within ")
                                          + formatDuration(timeout, DurationStyle::preciseClock),
                                      timeout);
    }

    // Whatever is still buffered after the exit.
    if (!out.append(raw->readAllStandardOutput()) || !out.finish())
        throw ProcessOutputDecodingException(
            QStringLiteral("the standard output of %1 is not valid %2").arg(executable, encodingName(options.stdoutEncoding)).toStdString());
    if (!err.append(raw->readAllStandardError()) || !err.finish())
        throw ProcessOutputDecodingException(
            QStringLiteral("the standard error of %1 is not valid %2").arg(executable, encodingName(options.stderrEncoding)).toStdString());

    ProcessResult result;
    result.pid = pid;
    result.exitCode = raw->exitStatus() == QProcess::CrashExit ? -raw->exitCode() : raw->exitCode();
    result.stdoutText = out.text();
    result.stderrText = err.text();
    result.stdoutTruncated = out.truncated();
    result.stderrTruncated = err.truncated();
    co_return result;
}

bool killMarkedProcessGroup(qint64 groupId, const QString& variable, const QString& value)
{
    if (groupId <= 1)
        return false;
    const QByteArray mark = variable.toLocal8Bit() + '=' + value.toLocal8Bit();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (command) state ppid pgrp ...: the command may hold blanks and
        // parentheses, so the fields are read after the last ")".
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 3 || fields.at(0) == "Z" || fields.at(2).toLongLong() != groupId)
            continue;
        QFile environment(QStringLiteral("/proc/") + entry + QStringLiteral("/environ"));
        if (!environment.open(QIODevice::ReadOnly))
            continue;
        if (!environment.readAll().split('\0').contains(mark))
            continue;
        return ::kill(-pid_t(groupId), SIGKILL) == 0;
    }
    return false;
}

ExecStrings execStrings(const QStringList& texts)
{
    ExecStrings strings;
    strings.bytes.reserve(size_t(texts.size()));
    for (const QString& text : texts)
        strings.bytes.push_back(text.toLocal8Bit());
    for (QByteArray& bytes : strings.bytes)
        strings.pointers.push_back(bytes.data());
    strings.pointers.push_back(nullptr);
    return strings;
}

namespace {

// The detached children not yet reaped.
struct DetachedChildren {
    std::mutex mutex;
    std::set<qint64> running;
};

DetachedChildren& detachedChildren()
{
    // Never destroyed: a reaper thread may still wake while the process
    // exits.
    static DetachedChildren* const children = new DetachedChildren();
    return *children;
}

} // namespace

bool detachedChildRuns(qint64 pid)
{
    DetachedChildren& children = detachedChildren();
    const std::lock_guard lock(children.mutex);
    return children.running.count(pid) > 0;
}

bool detachedGroupIsOurs(qint64 leader)
{
    if (leader <= 1)
        return false;
    if (detachedChildRuns(leader))
        return true;
    return !QFileInfo::exists(QStringLiteral("/proc/") + QString::number(leader));
}

qint64 startDetachedProcess(const QString& program, const QStringList& arguments,
                            const QProcessEnvironment& environment, const QString& workingDirectory)
{
    // posix_spawn shares this process's memory until the program runs (no
    // copy of a large process's page tables, as a fork makes twice for a
    // detached start); the program gets a session of its own, default signal
    // handling and the null device as its streams.
    ExecStrings argv = execStrings(QStringList { program } + arguments);
    // An empty environment means this process's own, as for QProcess.
    ExecStrings envp = execStrings(environment.toStringList());
    char* const* childEnvironment = environment.isEmpty() ? environ : envp.pointers.data();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int stream : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    const QByteArray folder = QFile::encodeName(workingDirectory);
    if (!workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const bool searched = !program.contains(QLatin1Char('/'));
    char* const* words = argv.pointers.data();
    const int error = searched ? ::posix_spawnp(&pid, words[0], &actions, &attributes, words, childEnvironment)
                               : ::posix_spawn(&pid, words[0], &actions, &attributes, words, childEnvironment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw ProcessStartException((program + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)))
                                        .toStdString());
    // The program is this process's child: it is reaped when it ends, so that
    // no ended one stays behind as a zombie while this process runs (when
    // this process ends first, the system takes it over).
    {
        DetachedChildren& children = detachedChildren();
        const std::lock_guard lock(children.mutex);
        children.running.insert(qint64(pid));
    }
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        DetachedChildren& children = detachedChildren();
        const std::lock_guard lock(children.mutex);
        children.running.erase(qint64(pid));
    }).detach();
    return qint64(pid);
}

} // namespace cirrodesk
