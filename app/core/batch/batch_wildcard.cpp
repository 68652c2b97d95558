/*
 * Turns a source path with wildcards into the list of files it selects, and holds the path helpers
 * used for that and for naming a copy's destination. A path is split into a literal folder and a
 * pattern, the folder is listed, and the files are matched against an expression built from the
 * pattern. Paths are handled purely as text with "/" as separator.
 */
#include "batch/batch_data_steps.h"

#include <QRegularExpression>

#include <stdexcept>
#include <tuple>

namespace cirrodesk {

bool BatchDataSteps::containsWildcard(const QString& text)
{
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

std::pair<QString, QString> BatchDataSteps::parseWildcardPath(const QString& srcPath)
{
    qsizetype first = -1;
    for (qsizetype i = 0; i < srcPath.size(); ++i) {
        if (srcPath.at(i) == QLatin1Char('*') || srcPath.at(i) == QLatin1Char('?')) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        const qsizetype slash = srcPath.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return { QString(), srcPath };
        return { srcPath.left(slash), srcPath.mid(slash + 1) };
    }
    const qsizetype slash = srcPath.lastIndexOf(QLatin1Char('/'), first);
    if (slash < 0)
        return { QString(), srcPath };
    return { srcPath.left(slash), srcPath.mid(slash + 1) };
}

QString BatchDataSteps::globToRegexForPath(const QString& pattern)
{
    static const QString special = QStringLiteral(".()[]{}+^$|\\");
    QString regex = QStringLiteral("^");
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('*')) {
            if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('*')) {
                regex += QStringLiteral(".*");
                // Steps over the second star, which would otherwise be read again as a single "*".
                ++i;
                if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('/')) {
                    regex += QLatin1Char('/');
                    ++i;
                }
            } else {
                regex += QStringLiteral("[^/]*");
            }
        } else if (c == QLatin1Char('?')) {
            regex += QStringLiteral("[^/]");
        } else if (special.contains(c)) {
            regex += QLatin1Char('\\');
            regex += c;
        } else {
            regex += c;
        }
    }
    regex += QLatin1Char('$');
    return regex;
}

// Judges by the name alone: the last segment needs a dot that is neither its first nor its last
// character. "a.txt" qualifies; ".config", "name." and "folder" do not.
bool BatchDataSteps::looksLikeFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString last = batchLastSegment(path);
    for (qsizetype i = 1; i + 1 < last.size(); ++i) {
        if (last.at(i) == QLatin1Char('.'))
            return true;
    }
    return false;
}

QString BatchDataSteps::WildcardSelection::relativePath(const FileItem& entry) const
{
    // Cuts by length, so the entry must lie below basePath: with "docs", "docs/a/b.txt" leaves
    // "/a/b.txt", and the slash is removed next. An empty basePath leaves the path whole.
    QString relative = entry.path.mid(basePath.size());
    if (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return relative;
}

QCoro::Task<BatchDataSteps::WildcardSelection> BatchDataSteps::selectWildcardFiles(QString srcRemote, QString srcPath)
{
    WildcardSelection selection;
    std::tie(selection.folder, selection.pattern) = parseWildcardPath(srcPath);
    std::tie(selection.fs, selection.basePath) = batchSingleItemFsPath(srcRemote, selection.folder);
    // Only "**" needs the deep listing. The same flag later picks what is matched: the path below
    // the folder when recursive, the bare name otherwise.
    selection.recursive = selection.pattern.contains(QStringLiteral("**"));
    QCoro::Task<QList<FileItem>> listing = listFilesForWildcard(selection.fs, selection.basePath, selection.recursive);
    const QList<FileItem> entries = co_await std::move(listing);
    const QRegularExpression expression(globToRegexForPath(selection.pattern),
                                        QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        throw std::runtime_error(("invalid pattern: " + expression.errorString()).toStdString());
    for (const FileItem& entry : entries) {
        if (entry.isDir)
            continue;
        if (expression.match(selection.recursive ? selection.relativePath(entry) : entry.name).hasMatch())
            selection.matches.append(entry);
    }
    co_return selection;
}

// Copying "a/b.txt" to "backup" gives "backup/b.txt", while "backup/c.txt" is taken as the full
// target name.
QString batchCopyFileDestination(const QString& srcPath, const QString& dstPath)
{
    return BatchDataSteps::looksLikeFile(dstPath) ? dstPath : batchJoinPath(dstPath, batchLastSegment(srcPath));
}

QString batchLastSegment(const QString& path)
{
    QString trimmed = path;
    // Trailing slashes go first, so "a/b/" yields "b" rather than an empty name. A path made only
    // of slashes yields an empty string.
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString batchJoinPath(const QString& a, const QString& b)
{
    // An empty first part must not add a slash, which would turn a relative path into one starting
    // at the root.
    if (a.isEmpty())
        return b;
    if (a.endsWith(QLatin1Char('/')))
        return a + b;
    return a + QLatin1Char('/') + b;
}

} // namespace cirrodesk
