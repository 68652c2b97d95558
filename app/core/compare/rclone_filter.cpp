#include "compare/rclone_filter.h"

#include "compare/compare_item.h"
#include "connections/connection_controller.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"

namespace cirrodesk {

namespace {

[[noreturn]] void throwGlobError(const QString& message)
{
    throw FilterFormatError(message.toStdString());
}

// Every ".*" not preceded by a backslash becomes "[^/]*".
QString filterLimitDotStars(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('.') && i + 1 < text.size() && text[i + 1] == QLatin1Char('*')
            && (i == 0 || text[i - 1] != QLatin1Char('\\'))) {
            out += QStringLiteral("[^/]*");
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

QString FilterRule::toString() const
{
    return (isInclude ? QStringLiteral("+ ") : QStringLiteral("- ")) + pattern;
}

void RcloneFilter::addRules(const QStringList& texts)
{
    for (const QString& text : texts)
        addRule(text);
}

void RcloneFilter::addRule(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return;
    FilterRule rule;
    if (trimmed.startsWith(QLatin1Char('-'))) {
        rule.pattern = trimmed.mid(1).trimmed();
    } else {
        rule.isInclude = true;
        rule.pattern = trimmed.startsWith(QLatin1Char('+')) ? trimmed.mid(1).trimmed() : trimmed;
    }
    rule.regExp = globToRegExp(rule.pattern);
    _rules.append(rule);
    if (rule.isInclude)
        _hasIncludeRules = true;
}

void RcloneFilter::clearRules()
{
    _rules.clear();
    _hasIncludeRules = false;
}

QString RcloneFilter::globToPattern(const QString& input)
{
    QString glob = input;
    QString out;
    if (glob.startsWith(QLatin1Char('/'))) {
        glob = glob.mid(1);
        out = QStringLiteral("^/");
    } else {
        out = QStringLiteral("(^|/)");
    }
    if (glob.endsWith(QLatin1Char('/')))
        glob += QStringLiteral("**");

    int stars = 0;
    int bracketDepth = 0;
    bool inBraces = false;
    bool escape = false;
    bool inRegExp = false;
    bool justClosed = false;
    const auto writeStars = [&] {
        if (stars == 1)
            out += QStringLiteral("[^/]*");
        else if (stars == 2)
            out += QStringLiteral(".*");
        else if (stars > 2)
            throwGlobError(QStringLiteral("Too many stars in glob: ") + glob);
        stars = 0;
    };

    for (qsizetype i = 0; i < glob.size(); ++i) {
        const QChar c = glob[i];
        const QChar previous = i > 0 ? glob[i - 1] : QChar();
        if (escape) {
            out += c;
            escape = false;
            continue;
        }
        if (justClosed && c == QLatin1Char('}')) {
            out.chop(1);
            out += QStringLiteral("})");
            justClosed = false;
            continue;
        }
        if (inRegExp) {
            if (c == QLatin1Char('}') && previous == QLatin1Char('}')) {
                out = filterLimitDotStars(out);
                out.chop(1);
                out += QLatin1Char(')');
                justClosed = true;
                inRegExp = false;
            } else {
                out += c;
            }
            continue;
        }
        if (c != QLatin1Char('*') && stars > 0)
            writeStars();
        if (bracketDepth > 0) {
            out += c;
            if (c == QLatin1Char('['))
                ++bracketDepth;
            else if (c == QLatin1Char(']'))
                --bracketDepth;
        } else if (c == QLatin1Char('\\')) {
            out += c;
            escape = true;
        } else if (c == QLatin1Char('*')) {
            ++stars;
        } else if (c == QLatin1Char('?')) {
            out += QStringLiteral("[^/]");
        } else if (c == QLatin1Char('[')) {
            out += c;
            ++bracketDepth;
        } else if (c == QLatin1Char(']')) {
            throwGlobError(QStringLiteral("Mismatched ']' in glob ") + glob);
        } else if (c == QLatin1Char('{')) {
            if (inBraces) {
                if (previous != QLatin1Char('{'))
                    throwGlobError(QStringLiteral("Can't nest '{' '}' in glob ") + glob);
                // "{{": the "(" already written opens the expression's group.
                inBraces = false;
                inRegExp = true;
            } else {
                out += QLatin1Char('(');
                inBraces = true;
            }
        } else if (c == QLatin1Char('}')) {
            if (!inBraces)
                throwGlobError(QStringLiteral("Mismatched '{' and '}' in glob ") + glob);
            out += QLatin1Char(')');
            inBraces = false;
        } else if (c == QLatin1Char(',')) {
            out += inBraces ? QLatin1Char('|') : QLatin1Char(',');
        } else if (QStringLiteral(".+()|^$-").contains(c)) {
            out += QLatin1Char('\\');
            out += c;
        } else {
            out += c;
        }
        justClosed = false;
    }
    writeStars();
    if (bracketDepth > 0)
        throwGlobError(QStringLiteral("Mismatched '[' and ']' in glob ") + glob);
    if (inBraces)
        throwGlobError(QStringLiteral("Mismatched '{' and '}' in glob ") + glob);
    if (inRegExp)
        throwGlobError(QStringLiteral("Mismatched '{{' and '}}' in glob ") + glob);
    out += QLatin1Char('$');

    const QRegularExpression check(out);
    if (!check.isValid()) {
        throwGlobError(QStringLiteral("Bad glob pattern '") + glob + QStringLiteral("' (regexp '") + out
                       + QStringLiteral("'): ") + check.errorString());
    }
    return out;
}

QRegularExpression RcloneFilter::globToRegExp(const QString& glob)
{
    return QRegularExpression(globToPattern(glob));
}

bool RcloneFilter::shouldExclude(const QString& fullPath, const QString& basePath, bool isDir,
                                 const QString& remoteName) const
{
    if (isDir)
        return false;
    const bool windowsStyle = ConnectionController::instance().isWindows() && isHostFilesystemPath(remoteName);
    QString full = fullPath;
    QString base = basePath;
    if (windowsStyle) {
        full.replace(QLatin1Char('\\'), QLatin1Char('/'));
        base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    // By whole segments: the base "photos" does not cut "photos2020/x".
    const QString relative = compareRelativePath(full, base);
    const QString path = normalizeFilterPath(relative.isEmpty() ? QStringLiteral("/") : relative, windowsStyle);
    bool excluded = _hasIncludeRules;
    for (const FilterRule& rule : _rules) {
        if (rule.regExp.match(path).hasMatch())
            excluded = !rule.isInclude;
    }
    return excluded;
}

QString RcloneFilter::normalizeFilterPath(const QString& path, bool windowsStyle)
{
    QString text = path;
    if (windowsStyle)
        text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool absolute = text.startsWith(QLatin1Char('/'));
    QStringList kept;
    for (const QString& segment : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!kept.isEmpty() && kept.last() != QLatin1String(".."))
                kept.removeLast();
            else if (!absolute)
                kept.append(segment);
            continue;
        }
        kept.append(segment);
    }
    QString out = (absolute ? QStringLiteral("/") : QString()) + kept.join(QLatin1Char('/'));
    if (out.isEmpty())
        out = QStringLiteral(".");
    while (out.contains(QStringLiteral("//")))
        out.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (!out.startsWith(QLatin1Char('/')))
        out.prepend(QLatin1Char('/'));
    return out;
}

bool RcloneFilter::isHostFilesystemPath(const QString& remoteName)
{
    if (remoteName.isEmpty())
        return false;
    if (remoteName == QLatin1String("/") || isLocalFs(remoteName) || hasWindowsDrivePrefix(remoteName))
        return true;
    const std::optional<QString> type = FetchRemoteList::instance().getRemoteType(remoteName);
    return type && type->toLower() == QLatin1String("local");
}

} // namespace cirrodesk
