/*
 * Turns a failed start into a log entry and finds a place that will take it. handleStartupFailure
 * checks the two flags in StartupFailureState, then hands the failure to recordStartupError, which
 * formats the entry and tries the support folder, the temporary folder and the console in that
 * order. Each file attempt reads the old log, adds the entry, trims the text with keepLogTail and
 * replaces the file as a whole.
 */
#include "lifecycle/startup_failure.h"

#include "base/console_line.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace cirrodesk {

namespace {

const QString kStartupErrorLogName = QStringLiteral("startup_error.log");

QString defaultSupportFolder()
{
    // writableLocation only names a folder, possibly with an empty string, and creates nothing;
    // appendStartupErrorEntry makes the path before it writes.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!folder.isEmpty())
        return folder;
    return QDir::tempPath();
}

QString isoLocalTime(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Trims the end only, so a stack line keeps its indentation while the carriage return of a Windows
// line break goes.
QString rightTrimmed(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return line.left(end);
}

// Appends one entry to the log at path and cuts the file to its tail; false
// when it cannot be written.
bool appendStartupErrorEntry(const QString& path, const QString& entry)
{
    try {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        QString old;
        QFile existing(path);
        if (existing.exists()) {
            // An old log that exists but cannot be read is a failure: going on would replace its
            // entries with the new one alone.
            if (!existing.open(QIODevice::ReadOnly))
                return false;
            old = QString::fromUtf8(existing.readAll());
            existing.close();
        }
        // QSaveFile writes beside the target and swaps the file in on commit, so a failed or short
        // write leaves the old log as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // The limit counts UTF-16 units, so a log with non-ASCII text can take more than 65536
        // bytes on disk.
        const QByteArray bytes = keepLogTail(old + entry).toUtf8();
        return file.write(bytes) == bytes.size() && file.commit();
    } catch (...) {
        return false;
    }
}

} // namespace

Hook<QString()> StartupFailureState::supportFolder { "StartupFailureState::supportFolder", realDefault, defaultSupportFolder };

// A test that recorded a failure needs this before the next one, or handleStartupFailure answers
// false at once.
void StartupFailureState::resetForTests()
{
    appViewStarted = false;
    failureRecorded = false;
    supportFolder = defaultSupportFolder;
}

QString startupFailureMessage()
{
    return QStringLiteral("Startup failed before the window was shown.");
}

QString startupErrorLogPath()
{
    QString folder = StartupFailureState::supportFolder ? StartupFailureState::supportFolder() : QString();
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(kStartupErrorLogName);
}

QString formatStartupErrorEntry(const std::optional<QString>& error, const std::optional<QString>& stack,
                                const QDateTime& time, const std::optional<QString>& version, const QString& message)
{
    const Platform& platform = Platform::instance();
    QString entry;
    entry += QStringLiteral("--- ") + isoLocalTime(time) + QStringLiteral(" Cirrodesk ")
        + version.value_or(QStringLiteral("null")) + QStringLiteral(" (") + platform.osName() + u' '
        + platform.osVersionText() + QStringLiteral(") ---\n");
    entry += message + u'\n';
    if (error)
        entry += QStringLiteral("Error: ") + *error + u'\n';
    // Blank lines are dropped before counting: 27 raw lines with 2 blank ones give 25, of which 20
    // are written, followed by "... 5 more line(s)".
    if (stack) {
        QStringList lines;
        for (const QString& raw : stack->split(u'\n')) {
            const QString line = rightTrimmed(raw);
            if (!line.trimmed().isEmpty())
                lines.append(line);
        }
        for (qsizetype i = 0; i < lines.size() && i < kStartupStackLines; ++i)
            entry += QStringLiteral("  ") + lines.at(i) + u'\n';
        if (lines.size() > kStartupStackLines)
            entry += QStringLiteral("  ... %1 more line(s)\n").arg(lines.size() - kStartupStackLines);
    }
    return entry;
}

QString keepLogTail(const QString& text)
{
    if (text.size() <= kStartupLogLimit)
        return text;
    // With 65546 characters, start is 10. A line break at index 9 means the tail already begins a
    // line; otherwise, with the next break at index 30, the text from index 31 is kept.
    const qsizetype start = text.size() - kStartupLogLimit;
    if (text.at(start - 1) == u'\n')
        return text.mid(start);
    const qsizetype lineStart = text.lastIndexOf(u'\n', start - 1) + 1;
    const qsizetype lineBreak = text.indexOf(u'\n', start);
    const qsizetype lineEnd = lineBreak < 0 ? text.size() : lineBreak + 1;
    // A line that could never fit whole keeps its last part; any other line
    // that the cut runs through is dropped.
    if (lineEnd - lineStart > kStartupLogLimit)
        return text.mid(start);
    return lineBreak < 0 ? QString() : text.mid(lineBreak + 1);
}

QCoro::Task<std::optional<QString>> recordStartupError(std::optional<QString> version, QString message,
                                                       std::optional<QString> error, std::optional<QString> stack)
{
    QString entry;
    // Should formatting throw, the bare message is still recorded.
    try {
        entry = formatStartupErrorEntry(error, stack, QDateTime::currentDateTime(), version, message);
    } catch (...) {
        entry = message + u'\n';
    }
    QString path;
    // A throwing supportFolder hook leaves path empty, which skips the first attempt and goes on
    // to the temporary folder.
    try {
        path = startupErrorLogPath();
    } catch (...) {
    }
    if (!path.isEmpty() && appendStartupErrorEntry(path, entry))
        co_return path;
    // The temporary folder, unless the system gives none that exists (Qt then
    // answers a relative path, which would be wherever the process runs).
    const QString temp = QDir::tempPath();
    const QString fallback = QDir::isAbsolutePath(temp) ? QDir(temp).filePath(kStartupErrorLogName) : QString();
    const QString folder = path.isEmpty() ? QStringLiteral("the support folder") : QFileInfo(path).absolutePath();
    // When the support folder already was the temporary one, both paths are equal and the write
    // that just failed is not repeated.
    if (!fallback.isEmpty() && fallback != path && appendStartupErrorEntry(fallback, entry)) {
        writeConsoleLine(QStringLiteral("Cirrodesk: the start-up failure log cannot be written in %1; it was written to %2")
                             .arg(folder, fallback));
        co_return fallback;
    }
    writeConsoleLine(QStringLiteral("Cirrodesk: the start-up failure log cannot be written in %1:").arg(folder));
    writeConsoleLine(entry.chopped(entry.endsWith(u'\n') ? 1 : 0));
    co_return std::nullopt;
}

QCoro::Task<bool> handleStartupFailure(std::optional<QString> error, std::optional<QString> stack,
                                       std::optional<QString> version)
{
    if (StartupFailureState::appViewStarted || StartupFailureState::failureRecorded)
        co_return false;
    StartupFailureState::failureRecorded = true;
    // The returned path is not looked at: the answer is true even when the entry reached only the
    // console.
    co_await recordStartupError(std::move(version), startupFailureMessage(), std::move(error), std::move(stack));
    co_return true;
}

} // namespace cirrodesk
