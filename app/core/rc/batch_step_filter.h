#pragma once

// rclone filter flags written as command-line words, turned into the _filter
// map of a request. Used by batch steps and by the custom flags of jobs.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "rc/rclone_flags.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

namespace cirrodesk {

// The name of a flag word: without a leading "--", cut before its first "=".
QString batchFlagName(const QString& word);

// Whether the word's name is one of rclone's filter flags (rule, size and age,
// switch and metadata-rule flags).
bool isBatchFilterFlag(const QString& word);

// Splits words into (filter flag words, other words), order kept. A filter
// flag without "=" takes the next word as its value ("--name=value") when
// that word is neither a long nor a short flag; the switches delete-excluded
// and ignore-case take none.
std::pair<QStringList, QStringList> partitionCustomFilterFlags(const QStringList& words);

// Patterns of a pattern text: split at commas outside braces and at line
// breaks, a backslash keeping the next character as it is; each trimmed,
// empty ones dropped.
QStringList splitFilterPatterns(const QString& text);
// Lines of a text, trimmed, empty ones dropped; commas do not split.
QStringList splitFilterPaths(const QString& text);

// The _filter map of the filter words and the step fields "_include",
// "_exclude", "_minAge", "_maxAge", "_minSize", "_maxSize" of parameters;
// none when it would be empty. flagValues: the value of a flag word (the
// exact word as key) in place of the text after its "=".
std::optional<nlohmann::ordered_json> buildBatchStepFilter(const QMap<QString, QString>& parameters,
                                                           const QStringList& filterWords,
                                                           const QMap<QString, QString>& flagValues = {});

// ---------------------------------------------------------------------------
// A batch step's stored options ("_flags", "_syncFlags", "_flagValues",
// "_customFlags", the filter fields and "_dryRun") as the two option maps of
// its rclone requests.
// ---------------------------------------------------------------------------

// A JSON array text as its elements' texts; empty for an empty text, text
// that is not JSON, or JSON that is no array.
QStringList decodeBatchStringList(const QString& text);
// A JSON object text as its entries' texts, in order; empty otherwise.
QList<std::pair<QString, QString>> decodeBatchStringMap(const QString& text);

// The _filter map of a step: the filter words of "_flags", "_syncFlags" and
// "_customFlags" with the values of "_flagValues", and the filter fields.
std::optional<nlohmann::ordered_json> buildBatchStepFilterFromParams(const QMap<QString, QString>& parameters);

// The step's rclone config (flag names without "--"): the non-filter custom
// flags, typed, then the chips of "_flags" and "_syncFlags" (true, or their
// value), a chip replacing a custom flag of the same name. "--checksum", the
// rmdirs follow-up and the two empty-folder chips stay out. None when empty.
// warnIneffective: log the flags that do not act per step, as a run does.
std::optional<CustomFlagMap> buildBatchStepConfigFromParams(const QMap<QString, QString>& parameters,
                                                            bool warnIneffective = true);
// The config of buildBatchStepConfigFromParams with "dry-run": true when
// "_dryRun" is exactly "true". None when empty.
std::optional<CustomFlagMap> buildBatchStepExtraConfig(const QMap<QString, QString>& parameters);

// Whether a delete step removes the empty folders afterwards: the first
// "--rmdirs" word of "_flags", "_syncFlags" and "_customFlags" decides; a
// value false, 0 or no turns it off.
bool batchStepHasRmdirs(const QMap<QString, QString>& parameters);

// (create empty source folders, delete empty source folders) from "_flags";
// both on for a rename.
std::pair<bool, bool> batchStepEmptyDirs(const QMap<QString, QString>& parameters, bool rename = false);

// The command-line filter words of a _filter map, in its order.
QStringList batchStepFilterArgs(const std::optional<nlohmann::ordered_json>& filter);

} // namespace cirrodesk
