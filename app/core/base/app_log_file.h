#pragma once

#include "base/app_logger.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace cirrodesk {

// Mirrors the application log to one file per window process while the user
// has saving switched on. Records are collected in memory and appended in one
// write every flush interval (2 s); the file is cut to its last 5000 lines
// once it grows above 5500.
class AppLogFile : public QObject {
    Q_OBJECT
public:
    static constexpr int kTrimAboveLines = 5500;
    static constexpr int kKeepLines = 5000;
    static constexpr std::chrono::milliseconds kFlushInterval { 2000 };
    // A longer message is cut, with a note of how much was left out.
    static constexpr qsizetype kMaxMessageChars = 10000;
    // Records logged before saving was first decided wait in memory, at most
    // this many (the oldest go first).
    static constexpr int kMaxEarlyLines = 1000;

    explicit AppLogFile(std::chrono::milliseconds flushInterval = kFlushInterval, QObject* parent = nullptr);
    ~AppLogFile() override;

    // The process-wide instance, created on first use.
    static AppLogFile& instance();
    // Drops the process-wide instance and the records that waited for it
    // (tests); the next instance() makes a new one.
    static void resetInstance();

    // Switches mirroring on or off, or to another file (the file of folder and
    // window id). Never fails: a file that cannot be opened switches saving
    // off, with a line on the standard error.
    QCoro::Task<> configure(bool saveAppLogToFile, QString folder, int windowId);
    // Appends the pending lines to the file. Never fails: on an error the
    // lines in hand are dropped.
    QCoro::Task<> flush();

    // One line of the file: local ISO-8601 time, the level in brackets and the
    // message with every kind of line break (CR LF, LF, CR, VT, FF, NEL, LS,
    // PS) replaced by " | ", cut at kMaxMessageChars.
    static QString formatLine(const QString& level, const QString& message, LogTime time);
    // The local time as ISO-8601 without zone: milliseconds, or microseconds
    // when the time has any.
    static QString isoLocalTime(LogTime time);
    // folder/cirrodesk_app.log for the main window (id 0 or below),
    // folder/cirrodesk_app_w<id>.log for a secondary window.
    static QString resolvePath(const QString& folder, int windowId);

    bool saveAppLogToFile() const;
    // appendLine() would keep a line now.
    bool takesLines() const;
    // The path of the open file; nullopt while no file is open.
    std::optional<QString> filePath() const;
    // Lines in the file as far as this process knows.
    int lineCount() const { return _lineCount; }
    // Lines waiting for the next flush (tests and diagnostics).
    QStringList pendingLines() const;

    // Queues a formatted line while saving is on and a file is open. Until the
    // first configure() has decided whether to save, lines wait and are
    // written after the header of the first file; a decision not to save
    // drops them. Otherwise the line is dropped.
    void appendLine(const QString& line);
    // Writes the pending lines at once, without waiting for the event loop
    // (the application is about to end).
    void writePendingNow();

signals:
    // Emitted whenever a flush that ran has ended, written or not.
    void flushFinished();

private:
    QCoro::Task<> flushAllPending();

    mutable QMutex _mutex; // guards the fields below it that loggers on other threads touch
    bool _save = false;
    std::optional<QString> _path;
    QStringList _pending;
    bool _savingDecided = false;
    QStringList _early;

    bool _flushing = false;
    QFuture<std::optional<int>> _flushWork;
    int _lineCount = 0;
    // Counts configure calls, so that one overtaken by a later call while it
    // waited drops its result.
    quint64 _configureGeneration = 0;
    QTimer _timer;
};

// Attached to the application logger: mirrors each record to the log file
// while saving is on.
class AppLogFileObserver : public AppLogObserver {
public:
    // target: the file to mirror to; nullptr means AppLogFile::instance() at
    // the time of each record.
    explicit AppLogFileObserver(AppLogFile* target = nullptr);
    void onRecord(const AppLogRecord& record) override;

private:
    AppLogFile* _target;
};

} // namespace cirrodesk
