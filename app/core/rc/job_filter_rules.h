#pragma once

// Pure helpers over rclone's per-call _filter maps and job option texts.

#include "rc/file_item.h"
#include "rc/rclone_flags.h"

#include <QList>

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

// A file or folder name as it stands in a filter rule: "\\" doubled, then a
// backslash before each of "*", "?", "[", "]", "{" and "}", so that the rule
// matches that name only.
QString escapeFilterRuleName(const QString& name);

// The include rules that pick exactly the selected entries of one folder:
// "/name/" and "/name/**" for each folder, in selection order, then the files
// as buildPathsIncludeRules groups them ("/name" for one, "/{a,b,c}" for
// many, sorted), each entry once.
QStringList buildSelectionIncludeRules(const QList<FileItem>& items);

// An anchored include pattern for one path: the parts between "/" (empty ones
// dropped) with "\" doubled and glob characters escaped, joined behind "/".
QString buildPathIncludeRule(const QString& path);

// Anchored include rules for many paths, one per folder they lie in (or per
// kPathsPerIncludeRule of its files): "/folder/{a,b,c}", the names escaped as
// above and "," too, and in code-unit order within their folder whatever
// order they came in (folders keep the order of their first path). rclone matches such a rule as one regular expression,
// instead of trying a rule per file in turn; the folder part stays outside the
// braces, so rclone can still tell which folders to enter.
QStringList buildPathsIncludeRules(const QStringList& paths);
inline constexpr qsizetype kPathsPerIncludeRule = 2000;

// The filter rules that hide operating-system files (recycle bins, indexes,
// thumbnails, swap files...), case-insensitive.
const QStringList& systemFileExclusionRules();
// The same rules without their leading "- " (for the filter presets).
const QStringList& systemFilePresetPatterns();
// The folder and file names those rules hide, in their order.
const QStringList& systemFolderNames();
const QStringList& systemFileNames();

// Whether a name is that of a system folder (isDir) or file, compared as
// explorerVisibleItems compares it.
bool isSystemEntryName(QStringView name, bool isDir);

// The items without system folders and files (by name, case-insensitive, a
// folder name matching only folders and a file name only files) when hiding is
// on; the list itself otherwise.
QList<FileItem> explorerVisibleItems(const QList<FileItem>& items, bool hideSystemFiles);

// A name beginning with "." other than "." and "..".
bool isDotEntryName(const QString& name);

// The command-line form of excludeDotFilesInFilter: other arguments first, the
// two dot-file filters, the former --filter= values, then each --include=
// value as a "+ " filter closed by "--filter=- /**".
QStringList excludeDotFilesInArgs(const QStringList& args);

// The flags with the chip appended last; a delete-mode chip first drops every
// other delete-mode flag (with or without "--").
QStringList withDeleteModeChip(const QStringList& flags, const QString& chip);

// Hides names that start with a dot: FilterRule becomes "- .*", "- .*/**",
// the existing FilterRule entries, then IncludeRule (removed) as "+ " rules
// and a final "- /**".
void excludeDotFilesInFilter(nlohmann::ordered_json& filter);
// The system-file rules ahead of the filter's own FilterRule entries, or, when
// it has none, the daemon's; IncludeRule moves behind them as for dot files.
void excludeSystemFilesInFilter(nlohmann::ordered_json& filter, const std::optional<QStringList>& daemonRules);

// The delete-mode flags (delete-before, delete-during, delete-after) that the
// map switches on, in map order.
QStringList deleteModeFlagsOn(const CustomFlagMap& flags);

// global followed by job, each text at its first occurrence only.
QStringList mergeExcludeRules(const QStringList& global, const QStringList& job);

// The trimmed text as a whole number (a sign allowed); none otherwise.
std::optional<qint64> parseMaxDepth(const QString& text);

// A _filter that switches off what the daemon's filter block sets.
nlohmann::ordered_json filterResetFor(const nlohmann::ordered_json& filterBlock);

// The texts of a JSON list (other entries skipped); empty for a non-list.
QStringList jsonTextList(const nlohmann::ordered_json& value);
nlohmann::ordered_json toJsonList(const QStringList& texts);

} // namespace cirrodesk
