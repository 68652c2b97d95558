#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringDecoder>

#include <stdexcept>

class QSocketNotifier;
class QTimer;

namespace cirrodesk {

// A pseudo-terminal could not be created or the shell not started in it.
class PtyStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A program running in a pseudo-terminal of its own. Output is read on the
// interface thread, a bounded amount per turn of the event loop, and decoded
// as one UTF-8 stream (a character split across reads arrives whole, invalid
// bytes become U+FFFD). Destroying the session ends the program: the master
// side is closed, the program's process group gets SIGHUP, and the program is
// reaped; nothing is emitted after that.
class PtySession : public QObject {
    Q_OBJECT
public:
    // The most bytes read in one turn of the event loop, and the longest the
    // reads of one turn go on.
    static inline qsizetype readChunkBytes = 64 * 1024;
    static constexpr qint64 readSliceNanoseconds = 4'000'000;

    explicit PtySession(QObject* parent = nullptr);
    ~PtySession() override;

    // Starts program (no arguments) in the current working directory with
    // exactly the given environment. Throws PtyStartError.
    void start(const QString& program, const QProcessEnvironment& environment, int columns, int rows);

    bool isRunning() const { return _pid > 0 && !_exited; }
    qint64 pid() const { return _pid; }

    // Writes to the program's input; ignored once the master is closed.
    void write(const QByteArray& bytes);
    void resize(int columns, int rows);

signals:
    void output(const QString& text);
    // The program ended with this exit code (128 + signal number when a
    // signal ended it).
    void finished(int exitCode);

private:
    // Reads up to limit bytes; what is left waits for the next turn.
    void readSome(qsizetype limit, bool timeSliced);
    void flushPendingInput();
    void checkExit();
    void closeMaster();
    void closeExitWatch();

    int _master = -1;
    qint64 _pid = 0;
    bool _exited = false;
    bool _reaped = false;
    QSocketNotifier* _readNotifier = nullptr;
    QSocketNotifier* _writeNotifier = nullptr;
    // The program's end wakes the session through a process descriptor
    // (_exitFd); _exitPoll looks instead where there is none.
    int _exitFd = -1;
    QSocketNotifier* _exitNotifier = nullptr;
    QTimer* _exitPoll = nullptr;
    QByteArray _pendingInput;
    QStringDecoder _decoder { QStringDecoder::Utf8 };
};

} // namespace cirrodesk
