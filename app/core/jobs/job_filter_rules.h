#pragma once

// Pure helpers over rclone's per-call _filter maps and job option texts.

#include "rc/rclone_flags.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

// An anchored include pattern for one path: the parts between "/" (empty ones
// dropped) with "\" doubled and glob characters escaped, joined behind "/".
QString buildPathIncludeRule(const QString& path);

// The filter rules that hide operating-system files (recycle bins, indexes,
// thumbnails, swap files...), case-insensitive.
const QStringList& systemFileExclusionRules();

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
