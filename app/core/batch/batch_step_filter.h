#pragma once

// rclone filter flags written as command-line words, turned into the _filter
// map of a request. Used by batch steps and by the custom flags of jobs.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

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

} // namespace cirrodesk
