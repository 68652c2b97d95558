#include "lifecycle/startup_failure.h"

#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace cirrodesk {

namespace {

QString defaultSupportFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!folder.isEmpty())
        return folder;
    return QDir::tempPath();
}

QString isoLocalTime(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString rightTrimmed(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return line.left(end);
}

} // namespace

std::function<QString()> StartupFailureState::supportFolder = defaultSupportFolder;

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
    return QDir(folder).filePath(QStringLiteral("startup_error.log"));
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
    try {
        const QString path = startupErrorLogPath();
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            co_return std::nullopt;
        const QString entry = formatStartupErrorEntry(error, stack, QDateTime::currentDateTime(), version, message);
        QString old;
        QFile existing(path);
        if (existing.exists()) {
            if (!existing.open(QIODevice::ReadOnly))
                co_return std::nullopt;
            old = QString::fromUtf8(existing.readAll());
            existing.close();
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            co_return std::nullopt;
        const QByteArray bytes = keepLogTail(old + entry).toUtf8();
        if (file.write(bytes) != bytes.size() || !file.commit())
            co_return std::nullopt;
        co_return path;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> handleStartupFailure(std::optional<QString> error, std::optional<QString> stack,
                                       std::optional<QString> version)
{
    if (StartupFailureState::appViewStarted || StartupFailureState::failureRecorded)
        co_return false;
    StartupFailureState::failureRecorded = true;
    co_await recordStartupError(std::move(version), startupFailureMessage(), std::move(error), std::move(stack));
    co_return true;
}

} // namespace cirrodesk
