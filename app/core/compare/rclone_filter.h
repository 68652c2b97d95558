#pragma once

// Decides inside the application, without asking rclone, whether an entry of
// a folder comparison is left out. Rules use rclone's filter-rule syntax: "-"
// before a pattern excludes, "+" (or no sign) includes; patterns are globs
// with "*", "**", "?", bracket classes, "{a,b}" alternatives and "{{...}}"
// regular-expression segments, checked when added and compiled the first
// time a path needs them. The last rule that matches decides.

#include "compare/required_text_index.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace cirrodesk {

// A pattern that is no valid glob; what() is the message shown to the user.
class FilterFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FilterRule {
    QString pattern; // without its sign, trimmed
    QRegularExpression regExp;
    bool isInclude = false;

    // "+ pattern" or "- pattern".
    QString toString() const;
};

class RcloneFilter {
public:
    // addRule for each text in order; the first error stops and is thrown,
    // the rules added before it stay.
    void addRules(const QStringList& texts);
    // Trimmed; empty and "#" texts add nothing. Throws FilterFormatError.
    void addRule(const QString& text);
    void clearRules();

    const QList<FilterRule>& rules() const { return _rules; }
    bool hasIncludeRules() const { return _hasIncludeRules; }

    // The regular expression of a glob; throws FilterFormatError.
    static QRegularExpression globToRegExp(const QString& glob);
    // The expression text globToRegExp compiles.
    static QString globToPattern(const QString& glob);

    // Whether the entry is left out. fullPath is the entry's path as rclone
    // lists it, basePath the compared folder on the entry's side (cut from
    // fullPath by whole segments), remoteName the remote of that side.
    // Folders are never left out. Never throws.
    bool shouldExclude(const QString& fullPath, const QString& basePath, bool isDir, const QString& remoteName) const;

    // "." and ".." resolved, repeated and trailing separators dropped, "\"
    // read as a separator in Windows style, always with a leading "/".
    static QString normalizeFilterPath(const QString& path, bool windowsStyle);
    // "/", a drive root or a path with a drive prefix, or a remote whose
    // backend is "local".
    static bool isHostFilesystemPath(const QString& remoteName);

private:
    // The glob as expression text, without compiling it; throws
    // FilterFormatError for a glob that is no valid pattern.
    static QString globToPatternText(const QString& glob);
    // The index of the last rule that matches the normalised path; -1 for none.
    int lastMatchingRule(const QString& path) const;

    QList<FilterRule> _rules;
    bool _hasIncludeRules = false;
    // Rules found by a look-up, each key with the index of its last rule:
    // plain paths from the top, plain names (matched by the path's last
    // segments) and the plain endings of "*ending" (matched by the last
    // segment), with the lengths of those endings.
    QHash<QString, int> _wholePaths;
    QHash<QString, int> _trailingNames;
    QHash<QString, int> _nameEndings;
    QList<int> _endingLengths;
    // The indexes of the other rules, matched by their expression, in order.
    // A path is tried only against those whose required text it holds
    // (their positions in _matchedRules, found in one walk over the path),
    // and those that require no text.
    QList<int> _matchedRules;
    RequiredTextIndex _requiredTexts;
    QList<int> _alwaysMatched;
};

} // namespace cirrodesk
