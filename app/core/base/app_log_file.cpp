#include "base/app_log_file.h"

#include "base/console_line.h"
#include "base/detached_task.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <atomic>
#include <memory>
#include <utility>

#include <unistd.h>

namespace cirrodesk {

namespace {

std::unique_ptr<AppLogFile>& processLogFile()
{
    static std::unique_ptr<AppLogFile> file;
    return file;
}

// Read from logging threads without creating the instance.
std::atomic<AppLogFile*> g_current { nullptr };

// Lines logged before the process-wide file exists; it takes them over.
QMutex g_earlyLinesMutex;
QStringList g_earlyLines;

// Keeps the newest kMaxEarlyLines lines that wait for the first file.
void appendEarlyLine(QStringList& lines, const QString& line)
{
    lines.append(line);
    if (lines.size() > AppLogFile::kMaxEarlyLines)
        lines.removeFirst();
}

int countLines(const QByteArray& data)
{
    if (data.isEmpty())
        return 0;
    return int(data.count('\n')) + (data.endsWith('\n') ? 0 : 1);
}

QList<QByteArray> splitLines(const QByteArray& data)
{
    QList<QByteArray> lines = data.split('\n');
    if (data.endsWith('\n') || data.isEmpty())
        lines.removeLast();
    return lines;
}

// Creates the file with its missing folders and answers the number of lines
// it already holds (0 when it cannot be read); nullopt when it cannot be
// written.
std::optional<int> openLogFile(const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return std::nullopt;
    file.close();
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return countLines(file.readAll());
}

// Keeps the last kKeepLines lines of a file that has more. The new content
// goes to a temporary file that then replaces the old one, so an interrupted
// trim leaves the old file whole. Answers the line count, nullopt on error.
std::optional<int> trimLogFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = splitLines(file.readAll());
    file.close();
    if (lines.size() <= AppLogFile::kKeepLines)
        return int(lines.size());

    QByteArray kept;
    for (qsizetype i = lines.size() - AppLogFile::kKeepLines; i < lines.size(); ++i) {
        kept += lines[i];
        kept += '\n';
    }
    QSaveFile replacement(path);
    if (!replacement.open(QIODevice::WriteOnly))
        return std::nullopt;
    if (replacement.write(kept) != kept.size()) {
        replacement.cancelWriting();
        return std::nullopt;
    }
    if (!replacement.commit())
        return std::nullopt;
    return AppLogFile::kKeepLines;
}

// Appends the lines, forces them to disk and trims the file when the count
// passes the limit. Answers the new line count; nullopt when the lines could
// not be written.
std::optional<int> appendLogLines(const QString& path, const QStringList& lines, int lineCount)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return std::nullopt;
    const QByteArray data = (lines.join(u'\n') + u'\n').toUtf8();
    if (file.write(data) != data.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return std::nullopt;
    file.close();

    int count = lineCount + int(lines.size());
    if (count > AppLogFile::kTrimAboveLines) {
        if (const auto trimmed = trimLogFile(path))
            count = *trimmed;
    }
    return count;
}

} // namespace

AppLogFile::AppLogFile(std::chrono::milliseconds flushInterval, QObject* parent)
    : QObject(parent)
{
    _timer.setInterval(flushInterval);
    connect(&_timer, &QTimer::timeout, this, [this] { runDetached(flush(), QStringLiteral("Writing the app log")); });
}

AppLogFile::~AppLogFile()
{
    AppLogFile* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    // The process ends: what the timer has not written yet goes now.
    writePendingNow();
}

void AppLogFile::writePendingNow()
{
    // A flush on its way finishes first: one writer of the file at a time.
    if (_flushing) {
        _flushWork.waitForFinished();
        if (const std::optional<int> count = _flushWork.result())
            _lineCount = *count;
    }
    QStringList lines;
    QString path;
    {
        QMutexLocker lock(&_mutex);
        if (!_path || _pending.isEmpty())
            return;
        lines.swap(_pending);
        path = *_path;
    }
    if (const std::optional<int> count = appendLogLines(path, lines, _lineCount))
        _lineCount = *count;
}

AppLogFile& AppLogFile::instance()
{
    auto& file = processLogFile();
    if (!file) {
        file = std::make_unique<AppLogFile>();
        {
            QMutexLocker lock(&g_earlyLinesMutex);
            file->_early = std::exchange(g_earlyLines, {});
        }
        g_current = file.get();
        if (QCoreApplication* application = QCoreApplication::instance()) {
            AppLogFile* created = file.get();
            connect(application, &QCoreApplication::aboutToQuit, created, [created] { created->writePendingNow(); });
        }
    }
    return *file;
}

void AppLogFile::resetInstance()
{
    g_current = nullptr;
    processLogFile().reset();
    // What waited for the dropped file's successor goes with it: the next
    // instance starts with only what is logged after this.
    QMutexLocker lock(&g_earlyLinesMutex);
    g_earlyLines.clear();
}

QString AppLogFile::isoLocalTime(LogTime time)
{
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    const auto millis = floor<milliseconds>(sinceEpoch);
    const qint64 extraMicros = (sinceEpoch - duration_cast<microseconds>(millis)).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis.count(), Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (extraMicros != 0)
        text += QStringLiteral("%1").arg(extraMicros, 3, 10, QLatin1Char('0'));
    return text;
}

QString AppLogFile::formatLine(const QString& level, const QString& message, LogTime time)
{
    QString text = message;
    if (text.isEmpty()) {
        text = QStringLiteral("(no message)");
    } else {
        QString note;
        if (text.size() > kMaxMessageChars) {
            note = QStringLiteral(" ... [%1 more characters cut]").arg(text.size() - kMaxMessageChars);
            text.truncate(kMaxMessageChars);
        }
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
        static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\v\\f\\x{0085}\\x{2028}\\x{2029}]"));
        text.replace(lineBreak, QStringLiteral(" | "));
        text += note;
    }
    return isoLocalTime(time) + QStringLiteral(" [") + level + QStringLiteral("] ") + text;
}

QString AppLogFile::resolvePath(const QString& folder, int windowId)
{
    const QString name = windowId >= 1 ? QStringLiteral("cirrodesk_app_w%1.log").arg(windowId)
                                       : QStringLiteral("cirrodesk_app.log");
    return QDir(folder).filePath(name);
}

bool AppLogFile::saveAppLogToFile() const
{
    QMutexLocker lock(&_mutex);
    return _save;
}

bool AppLogFile::takesLines() const
{
    QMutexLocker lock(&_mutex);
    return (_save && _path) || !_savingDecided;
}

std::optional<QString> AppLogFile::filePath() const
{
    QMutexLocker lock(&_mutex);
    return _path;
}

QStringList AppLogFile::pendingLines() const
{
    QMutexLocker lock(&_mutex);
    return _pending;
}

void AppLogFile::appendLine(const QString& line)
{
    QMutexLocker lock(&_mutex);
    if (_save && _path) {
        _pending.append(line);
    } else if (!_savingDecided) {
        appendEarlyLine(_early, line);
    }
}

QCoro::Task<> AppLogFile::configure(bool saveAppLogToFile, QString folder, int windowId)
{
    const std::optional<QString> wanted
        = saveAppLogToFile ? std::optional<QString>(resolvePath(folder, windowId)) : std::nullopt;
    // A call still waiting for the disk is overtaken by this one, even when
    // this one finds nothing to change.
    const quint64 generation = ++_configureGeneration;
    {
        QMutexLocker lock(&_mutex);
        if (!saveAppLogToFile) {
            // Not saving: what waited for the first decision is dropped.
            _savingDecided = true;
            _early.clear();
        }
        if (saveAppLogToFile == _save && wanted == _path)
            co_return;
    }

    QPointer<AppLogFile> self(this);
    co_await flushAllPending();
    if (!self || generation != _configureGeneration)
        co_return;
    _timer.stop();
    {
        // The old file is closed from here on: nothing logged while the new
        // one opens is kept, so its header comes first.
        QMutexLocker lock(&_mutex);
        _save = saveAppLogToFile;
        _path.reset();
        _pending.clear();
    }
    _lineCount = 0;
    if (!wanted)
        co_return;

    const QString path = *wanted;
    const std::optional<int> existingLines = co_await QtConcurrent::run(openLogFile, path);
    if (!self || generation != _configureGeneration)
        co_return;
    QMutexLocker lock(&_mutex);
    if (!existingLines) {
        _save = false;
        _savingDecided = true;
        _early.clear();
        lock.unlock();
        // Nothing else can say so: the log itself is what failed.
        writeConsoleLine(QStringLiteral("Cirrodesk: the application log cannot be written to %1; it is not saved").arg(path));
        co_return;
    }
    _path = path;
    _lineCount = *existingLines;
    _pending.append(QStringLiteral("--- application log file opened (") + isoLocalTime(logTimeNow())
                    + QStringLiteral(") ---"));
    // What was logged before the first file opened follows its header once.
    _pending += std::exchange(_early, {});
    _savingDecided = true;
    lock.unlock();
    _timer.start();
}

QCoro::Task<> AppLogFile::flushAllPending()
{
    // Waits for a flush that is already running, then writes what is left.
    QPointer<AppLogFile> self(this);
    if (_flushing) {
        co_await qCoro(this, &AppLogFile::flushFinished);
        if (!self)
            co_return;
    }
    co_await flush();
}

QCoro::Task<> AppLogFile::flush()
{
    QStringList lines;
    QString path;
    {
        QMutexLocker lock(&_mutex);
        if (!_path || _pending.isEmpty() || _flushing)
            co_return;
        _flushing = true;
        lines.swap(_pending);
        path = *_path;
    }

    QPointer<AppLogFile> self(this);
    _flushWork = QtConcurrent::run(appendLogLines, path, lines, _lineCount);
    const std::optional<int> count = co_await QFuture<std::optional<int>>(_flushWork);
    if (!self)
        co_return;
    if (count)
        _lineCount = *count;
    _flushing = false;
    emit flushFinished();
}

AppLogFileObserver::AppLogFileObserver(AppLogFile* target)
    : _target(target)
{
}

void AppLogFileObserver::onRecord(const AppLogRecord& record)
{
    AppLogFile* file = _target ? _target : g_current.load();
    if (!file) {
        QMutexLocker lock(&g_earlyLinesMutex);
        appendEarlyLine(g_earlyLines, AppLogFile::formatLine(appLogLevelName(record.level), record.message, record.time));
        return;
    }
    if (!file->takesLines())
        return;
    file->appendLine(AppLogFile::formatLine(appLogLevelName(record.level), record.message, record.time));
}

} // namespace cirrodesk
