/*
 * Turns rclone filter rules into look-up tables and expressions, and tests the paths of a
 * comparison's entries against them. Adding a rule files its index under a plain key where its
 * pattern allows one, and otherwise translates the glob to an expression and notes a text that
 * matching paths must hold. A test cuts the base folder from the entry's path, normalises the rest
 * to a leading "/" and asks for the highest matching rule index. The tables and position lists
 * refer to places in _rules, so they are filled and cleared together with it.
 */
#include "compare/rclone_filter.h"

#include "compare/compare_item.h"
#include "connections/connection_controller.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"

#include <QVarLengthArray>

// Must stand before the include: it makes pcre2.h declare the 16-bit types and functions, which
// read the UTF-16 text of a QString without conversion.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <functional>

namespace cirrodesk {

namespace {

// The message is stored as UTF-8, so a reader of what() has to convert it back with
// QString::fromUtf8.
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
        // The condition looks at one character on either side: "a.*b" becomes "a[^/]*b", while the
        // escaped dot in "a\.*" stays as it is.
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

// The glob characters; a pattern without any of them is plain text.
bool filterGlobIsPlain(QStringView text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '*':
        case '?':
        case '[':
        case ']':
        case '{':
        case '}':
        case '\\':
            return false;
        default:
            break;
        }
    }
    return true;
}

// The longest run of plain characters outside classes, alternatives and
// expression segments: every path the glob matches holds it.
QString filterGlobRequiredText(const QString& glob)
{
    QString best;
    QString run;
    int depth = 0; // inside "[...]" or "{...}"
    const auto endRun = [&best, &run] {
        if (run.size() > best.size())
            best = run;
        run.clear();
    };
    for (qsizetype i = 0; i < glob.size(); ++i) {
        const QChar c = glob.at(i);
        // The character after a backslash is skipped too, because the translation copies both into
        // the expression, where "\d" stands for any digit and not for the letter d.
        if (c == QLatin1Char('\\')) {
            endRun();
            ++i;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('{')) {
            endRun();
            ++depth;
        } else if (c == QLatin1Char(']') || c == QLatin1Char('}')) {
            endRun();
            // Held at zero: "[}]" closes twice for one opening, and a negative depth would make
            // the contents of the next group look like required text.
            depth = std::max(0, depth - 1);
        } else if (c == QLatin1Char('*') || c == QLatin1Char('?') || depth > 0) {
            endRun();
        } else {
            run += c;
        }
    }
    // The last run has no special character after it to end it.
    endRun();
    return best;
}

} // namespace

// The sign is written for includes as well, so the text read back by addRule gives the same rule
// even when the pattern itself begins with "-".
QString FilterRule::toString() const
{
    return (isInclude ? QStringLiteral("+ ") : QStringLiteral("- ")) + pattern;
}

void RcloneFilter::addRules(const QStringList& texts)
{
    for (const QString& text : texts)
        addRule(text);
}

// A rule that throws leaves the filter as it was: the one call that can fail comes before the
// tables and _rules are touched.
void RcloneFilter::addRule(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return;
    FilterRule rule;
    // "- *.tmp" gives the pattern "*.tmp" with isInclude left false; "+ *.jpg" and "*.jpg" give
    // the same including rule.
    if (trimmed.startsWith(QLatin1Char('-'))) {
        rule.pattern = trimmed.mid(1).trimmed();
    } else {
        rule.isInclude = true;
        rule.pattern = trimmed.startsWith(QLatin1Char('+')) ? trimmed.mid(1).trimmed() : trimmed;
    }
    // A plain name, a plain path from the top or "*" and a plain ending is
    // found by a look-up: its expression (always valid) is never compiled.
    const int index = int(_rules.size());
    // QHash::insert replaces an earlier value, so a key used by rules 0 and 3 holds 3, as the last
    // match decides.
    const auto keep = [index](QHash<QString, int>& table, const QString& key) { table.insert(key, index); };
    const QString& pattern = rule.pattern;
    // A pattern ending in "/" means everything below a folder, which an exact key cannot express,
    // so it goes to the expressions.
    if (!pattern.endsWith(QLatin1Char('/')) && filterGlobIsPlain(pattern)) {
        if (pattern.startsWith(QLatin1Char('/')))
            keep(_wholePaths, pattern);
        else
            keep(_trailingNames, pattern);
        rule.regExp = QRegularExpression(globToPatternText(pattern));
    } else if (pattern.startsWith(QLatin1Char('*')) && !pattern.contains(QLatin1Char('/'))
               && filterGlobIsPlain(QStringView(pattern).mid(1))) {
        // "*.jpg" is filed as ".jpg" with length 4. A lone "*" gives an empty ending of length 0,
        // which is found for every path.
        const QString ending = pattern.mid(1);
        keep(_nameEndings, ending);
        // Lengths are kept once, so "*.jpg" and "*.png" cost one look-up per path between them.
        if (!_endingLengths.contains(int(ending.size())))
            _endingLengths.append(int(ending.size()));
        rule.regExp = QRegularExpression(globToPatternText(pattern));
    } else {
        rule.regExp = globToRegExp(pattern);
        const QString required = filterGlobRequiredText(pattern);
        // This is the place in _matchedRules, not in _rules, so it must be read before the append
        // below. A rule without required text, such as "**", goes to _alwaysMatched because the
        // text index refuses empty texts and the rule would never be tried.
        const int position = int(_matchedRules.size());
        if (required.isEmpty())
            _alwaysMatched.append(position);
        else
            _requiredTexts.add(required, position);
        _matchedRules.append(index);
    }
    _rules.append(rule);
    if (rule.isInclude)
        _hasIncludeRules = true;
}

// Everything goes at once: an index left in a table would point past the end of the emptied
// _rules.
void RcloneFilter::clearRules()
{
    _rules.clear();
    _hasIncludeRules = false;
    _wholePaths.clear();
    _trailingNames.clear();
    _nameEndings.clear();
    _endingLengths.clear();
    _matchedRules.clear();
    _requiredTexts.clear();
    _alwaysMatched.clear();
}

// Goes through globToRegExp, so a glob whose expression does not compile throws here as well.
QString RcloneFilter::globToPattern(const QString& glob)
{
    return globToRegExp(glob).pattern();
}

QString RcloneFilter::globToPatternText(const QString& input)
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

    // Stars are counted and written later, since "*" and "**" can be told apart only at the next
    // character or at the end.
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
        // The backslash was already written, so "\*" reaches the expression unchanged and means a
        // literal star.
        if (escape) {
            out += c;
            escape = false;
            continue;
        }
        // A third "}" shows that the first one belonged to the expression. For "{{\d{3}}}" the
        // text so far is "(\d{3)"; the ")" is taken off and "})" put on, giving "(\d{3})".
        if (justClosed && c == QLatin1Char('}')) {
            out.chop(1);
            out += QStringLiteral("})");
            justClosed = false;
            continue;
        }
        if (inRegExp) {
            // The first "}" of the pair was copied as expression text and is chopped off before
            // the group is closed. Narrowing ".*" turns "{{a.*b}}" into "(a[^/]*b)", which stays
            // within one path segment.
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
        // Class contents are copied without escaping. The depth is counted because "[[:alpha:]]"
        // holds an inner pair and ends at its second "]".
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
                // A second "{" is accepted only directly after the first; "{a{b" is refused as
                // nesting.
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
        // Limits the flag to the character right after "}}", so a later "}" is judged as an
        // ordinary brace.
        justClosed = false;
    }
    // Stars at the very end have no following character to write them.
    writeStars();
    if (bracketDepth > 0)
        throwGlobError(QStringLiteral("Mismatched '[' and ']' in glob ") + glob);
    if (inBraces)
        throwGlobError(QStringLiteral("Mismatched '{' and '}' in glob ") + glob);
    if (inRegExp)
        throwGlobError(QStringLiteral("Mismatched '{{' and '}}' in glob ") + glob);
    // Binds the match to the end of the path: "a" matches "/x/a" but not "/a/b".
    out += QLatin1Char('$');
    return out;
}

QRegularExpression RcloneFilter::globToRegExp(const QString& glob)
{
    // Checked here with the engine's own compiler, which is quick; the
    // expression itself is compiled (and translated to machine code, which
    // is not) when it first matches a path, once for all its copies.
    const QString text = globToPatternText(glob);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code_16* const code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(text.utf16()), PCRE2_SIZE(text.size()),
                                                 PCRE2_UTF, &errorCode, &errorOffset, nullptr);
    QRegularExpression expression(text);
    // The compiled code served only as the check and is freed at once; pcre2_compile_16 returns
    // null when the text is no valid expression.
    if (code) {
        pcre2_code_free_16(code);
        return expression;
    }
    // The message QRegularExpression gives for the same fault.
    throwGlobError(QStringLiteral("Bad glob pattern '") + glob + QStringLiteral("' (regexp '") + text
                   + QStringLiteral("'): ") + expression.errorString());
}

// The look-ups give a lower bound, and expressions run only for rules with a higher index, which
// alone could change the answer.
int RcloneFilter::lastMatchingRule(const QString& path) const
{
    // The latest rule found by a look-up ...
    int found = -1;
    const auto look = [&found](const QHash<QString, int>& table, const QString& key) {
        const auto it = table.constFind(key);
        if (it != table.cend())
            found = std::max(found, it.value());
    };
    if (!_wholePaths.isEmpty())
        look(_wholePaths, path);
    const qsizetype lastSlash = path.lastIndexOf(QLatin1Char('/'));
    // For "/a/b/c.txt" the keys tried are "c.txt", "b/c.txt" and "a/b/c.txt". The test for at > 0
    // ends the loop: lastIndexOf takes a start of -1 as the last character and would begin again.
    if (!_trailingNames.isEmpty()) {
        // "name" matches the path's last segments: every ending after a "/".
        for (qsizetype at = lastSlash; at >= 0; at = at > 0 ? path.lastIndexOf(QLatin1Char('/'), at - 1) : -1)
            look(_trailingNames, path.mid(at + 1));
    }
    if (!_nameEndings.isEmpty()) {
        const QStringView name = QStringView(path).mid(lastSlash + 1);
        for (const int length : _endingLengths) {
            if (length <= name.size())
                look(_nameEndings, name.last(length).toString());
        }
    }
    // ... unless a later rule's expression matches: of those whose text the
    // path holds, the latest first.
    if (_matchedRules.isEmpty() || _matchedRules.last() <= found)
        return found;
    // Candidates are positions in _matchedRules. These rise with the rule index, so sorting them
    // downwards puts the latest rule first.
    QVarLengthArray<int, 64> candidates(_alwaysMatched.cbegin(), _alwaysMatched.cend());
    _requiredTexts.collect(path, candidates);
    std::sort(candidates.begin(), candidates.end(), std::greater<int>());
    // A text occurring twice in the path, as "/a" in "/a/a", reports its id twice; sorting has put
    // the repeats side by side for std::unique.
    const auto end = std::unique(candidates.begin(), candidates.end());
    for (auto it = candidates.begin(); it != end && _matchedRules.at(*it) > found; ++it) {
        if (_rules.at(_matchedRules.at(*it)).regExp.match(path).hasMatch())
            return _matchedRules.at(*it);
    }
    return found;
}

bool RcloneFilter::shouldExclude(const QString& fullPath, const QString& basePath, bool isDir,
                                 const QString& remoteName) const
{
    if (isDir)
        return false;
    // A backslash is turned into a separator only for paths of a Windows host; elsewhere it may be
    // part of a file name.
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
    // The last rule that matches decides.
    const int decisive = lastMatchingRule(path);
    // With no match the default depends on the rules: "+ *.jpg" alone leaves out "/a.txt", while
    // "- *.tmp" alone keeps it.
    return decisive < 0 ? _hasIncludeRules : !_rules.at(decisive).isInclude;
}

// Resolves the path as text, without touching the file system: "a/./b/../c/" becomes "/a/c".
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
            // A ".." with nothing left to remove is dropped from an absolute path and kept in a
            // relative one, so "../x" becomes "/../x".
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

// The name itself is tested first, and the remote list is asked only if that settles nothing. A
// remote whose type is not known counts as not on the host.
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
