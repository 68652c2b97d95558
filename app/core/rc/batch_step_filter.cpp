/*
 * Turns a batch step's stored string parameters into rclone's filter object and its map of config
 * flags, and turns a filter object back into command-line words. Flags come from two places, the
 * chips (JSON lists of words) and a custom flag string. Words named in one table of filter flags
 * go into the filter, and the remaining ones go into the config, apart from a few that are
 * answered by separate queries. The same table drives both directions, so building and printing a
 * filter agree on names and keys. Results that would be empty come back as none instead of an
 * empty object.
 */
#include "rc/batch_step_filter.h"

#include "base/json_parse.h"
#include "base/text.h"
#include "rc/custom_flags_check.h"
#include "rc/rclone_flags.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

namespace {

// Decides how a value is stored: rule and metadata values pile up in lists, a scalar keeps the
// last non-empty value, and a toggle becomes a boolean.
enum class FilterFlagFamily { rule, scalar, toggle, metadata };
enum class FilterFlagSplit { patterns, lines, none };

// One filter flag: its name without the leading dashes, and the key it fills in the filter object.
struct FilterFlagRow {
    const char* name;
    FilterFlagFamily family;
    const char* key;
    // Consulted for the rule family only; buildBatchStepFilter splits metadata values by lines and
    // takes scalar and toggle values whole.
    FilterFlagSplit split;
};

// A flag without a row here is treated as an ordinary config flag by the partition and the config
// builder. Keys are unique among the non-metadata rows, which lets batchStepFilterArgs find the
// flag from the key; the metadata rows repeat rule keys and must be looked up by family.
const FilterFlagRow kFilterFlagRows[] = {
    { "include", FilterFlagFamily::rule, "IncludeRule", FilterFlagSplit::patterns },
    { "exclude", FilterFlagFamily::rule, "ExcludeRule", FilterFlagSplit::patterns },
    { "filter", FilterFlagFamily::rule, "FilterRule", FilterFlagSplit::patterns },
    { "include-from", FilterFlagFamily::rule, "IncludeFrom", FilterFlagSplit::lines },
    { "exclude-from", FilterFlagFamily::rule, "ExcludeFrom", FilterFlagSplit::lines },
    { "filter-from", FilterFlagFamily::rule, "FilterFrom", FilterFlagSplit::lines },
    { "files-from", FilterFlagFamily::rule, "FilesFrom", FilterFlagSplit::lines },
    { "files-from-raw", FilterFlagFamily::rule, "FilesFromRaw", FilterFlagSplit::lines },
    { "files-from0", FilterFlagFamily::rule, "FilesFrom0", FilterFlagSplit::lines },
    { "exclude-if-present", FilterFlagFamily::rule, "ExcludeFile", FilterFlagSplit::lines },
    { "min-age", FilterFlagFamily::scalar, "MinAge", FilterFlagSplit::none },
    { "max-age", FilterFlagFamily::scalar, "MaxAge", FilterFlagSplit::none },
    { "min-size", FilterFlagFamily::scalar, "MinSize", FilterFlagSplit::none },
    { "max-size", FilterFlagFamily::scalar, "MaxSize", FilterFlagSplit::none },
    { "hash-filter", FilterFlagFamily::scalar, "HashFilter", FilterFlagSplit::none },
    { "delete-excluded", FilterFlagFamily::toggle, "DeleteExcluded", FilterFlagSplit::none },
    { "ignore-case", FilterFlagFamily::toggle, "IgnoreCase", FilterFlagSplit::none },
    { "metadata-include", FilterFlagFamily::metadata, "IncludeRule", FilterFlagSplit::lines },
    { "metadata-exclude", FilterFlagFamily::metadata, "ExcludeRule", FilterFlagSplit::lines },
    { "metadata-filter", FilterFlagFamily::metadata, "FilterRule", FilterFlagSplit::lines },
    { "metadata-include-from", FilterFlagFamily::metadata, "IncludeFrom", FilterFlagSplit::lines },
    { "metadata-exclude-from", FilterFlagFamily::metadata, "ExcludeFrom", FilterFlagSplit::lines },
    { "metadata-filter-from", FilterFlagFamily::metadata, "FilterFrom", FilterFlagSplit::lines },
};

// Exact, case-sensitive match on the bare name; null means the word is not a filter flag.
const FilterFlagRow* filterFlagRowOf(const QString& name)
{
    for (const FilterFlagRow& row : kFilterFlagRows)
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

// The map's lists in the order their keys were first filled.
struct FilterMapBuilder {
    // One object per family, so the finished filter lists rules, scalars and toggles in that order
    // however the words were mixed.
    Json rules = Json::object();
    Json scalars = Json::object();
    Json toggles = Json::object();
    Json meta = Json::object();
};

void appendFilterTexts(Json& map, const char* key, const QStringList& texts)
{
    // Returning before map[key] matters: the subscript would create a null entry, and an otherwise
    // empty filter would no longer count as empty.
    if (texts.isEmpty())
        return;
    Json& list = map[key];
    if (!list.is_array())
        list = Json::array();
    for (const QString& text : texts)
        list.push_back(text.toStdString());
}

// Puts the texts ahead of those already under the key by rebuilding the list. Assigning to an
// existing key of an ordered object keeps the key's position.
void prependFilterTexts(Json& map, const char* key, const QStringList& texts)
{
    if (texts.isEmpty())
        return;
    Json list = Json::array();
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    const auto it = map.find(key);
    if (it != map.end() && it->is_array())
        for (const Json& entry : *it)
            list.push_back(entry);
    map[key] = list;
}

// Expects string entries, which is what the append and prepend helpers store; a missing or
// non-array key gives an empty list.
QStringList filterTextsOf(const Json& map, const char* key)
{
    QStringList out;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_array())
        return out;
    for (const Json& entry : *it)
        out.append(QString::fromStdString(entry.get<std::string>()));
    return out;
}

} // namespace

// Strips the leading dashes and anything from the first equals sign on: "--include=*.txt" gives
// "include", and so does a plain "include".
QString batchFlagName(const QString& word)
{
    QString name = word.startsWith(QLatin1String("--")) ? word.mid(2) : word;
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    return equals >= 0 ? name.left(equals) : name;
}

bool isBatchFilterFlag(const QString& word)
{
    return filterFlagRowOf(batchFlagName(word)) != nullptr;
}

// Splits the words into filter words (first) and others (second), keeping the order within each. A
// filter flag followed by its value as a separate word is joined, so "--include", "*.txt" becomes
// "--include=*.txt"; otherwise the value would end up among the other words.
std::pair<QStringList, QStringList> partitionCustomFilterFlags(const QStringList& words)
{
    QStringList filterWords;
    QStringList otherWords;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        const FilterFlagRow* row = word.startsWith(QLatin1String("--")) ? filterFlagRowOf(batchFlagName(word)) : nullptr;
        if (!row) {
            otherWords.append(word);
            continue;
        }
        // The next word is taken as the value only if this word has no equals sign, the flag is
        // not a toggle and the next word does not itself look like a flag. So "--ignore-case", "x"
        // leaves "x" among the other words.
        if (!word.contains(QLatin1Char('=')) && row->family != FilterFlagFamily::toggle && i + 1 < words.size()
            && !words.at(i + 1).startsWith(QLatin1String("--")) && !isShortFlagToken(words.at(i + 1))) {
            filterWords.append(QStringLiteral("--") + batchFlagName(word) + QLatin1Char('=') + words.at(i + 1));
            ++i;
            continue;
        }
        filterWords.append(word);
    }
    return { filterWords, otherWords };
}

// Splits at line breaks and at commas outside braces, dropping blank pieces: "*.{jpg,png}, *.txt"
// gives "*.{jpg,png}" and "*.txt".
QStringList splitFilterPatterns(const QString& text)
{
    QStringList patterns;
    QString current;
    int depth = 0;
    const auto finish = [&] {
        const QString trimmed = current.trimmed();
        if (!trimmed.isEmpty())
            patterns.append(trimmed);
        current.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash is copied together with the character after it, so an escaped comma or brace
        // neither splits nor changes the depth, and the escape stays in the pattern for rclone to
        // read.
        if (c == QLatin1Char('\\')) {
            current.append(c);
            if (i + 1 < text.size())
                current.append(text.at(++i));
        } else if (c == QLatin1Char('{')) {
            ++depth;
            current.append(c);
        } else if (c == QLatin1Char('}')) {
            // A stray closing brace must not take the depth below zero, or later commas would stop
            // splitting.
            if (depth > 0)
                --depth;
            current.append(c);
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || (c == QLatin1Char(',') && depth == 0)) {
            finish();
        } else {
            current.append(c);
        }
    }
    // The last pattern has no separator after it, so it is flushed here.
    finish();
    return patterns;
}

// Splits at line breaks only, since a comma can be part of a path. "\r\n" turns into two line
// feeds, and the empty piece between them is skipped.
QStringList splitFilterPaths(const QString& text)
{
    QStringList lines;
    QString normalised = text;
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& piece : normalised.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

// Builds the filter from flag words first, then from the step's own fields: the field patterns go
// ahead of the flag patterns, and the field limits replace the flag limits. Words that are not
// filter flags are ignored, so callers may pass a mixed list.
std::optional<Json> buildBatchStepFilter(const QMap<QString, QString>& parameters, const QStringList& filterWords,
                                         const QMap<QString, QString>& flagValues)
{
    FilterMapBuilder map;
    for (const QString& word : filterWords) {
        const QString name = batchFlagName(word);
        const FilterFlagRow* row = filterFlagRowOf(name);
        if (!row)
            continue;
        QString value;
        // A value stored for the exact word wins over one written after the equals sign, even when
        // the stored one is empty.
        if (flagValues.contains(word))
            value = flagValues.value(word);
        else if (const qsizetype equals = word.indexOf(QLatin1Char('=')); equals >= 0)
            value = word.mid(equals + 1);
        value = value.trimmed();
        switch (row->family) {
        case FilterFlagFamily::rule:
            appendFilterTexts(map.rules, row->key,
                              row->split == FilterFlagSplit::patterns ? splitFilterPatterns(value)
                                                                      : splitFilterPaths(value));
            break;
        case FilterFlagFamily::metadata:
            appendFilterTexts(map.meta, row->key, splitFilterPaths(value));
            break;
        case FilterFlagFamily::scalar:
            if (!value.isEmpty())
                map.scalars[row->key] = value.toStdString();
            break;
        case FilterFlagFamily::toggle: {
            const QString lower = value.toLower();
            // A toggle without a value counts as on; only "false", "0" and "no" in any case turn
            // it off, and an off toggle is still written as false.
            map.toggles[row->key] = !(lower == QStringLiteral("false") || lower == QStringLiteral("0")
                                      || lower == QStringLiteral("no"));
            break;
        }
        }
    }
    prependFilterTexts(map.rules, "IncludeRule", splitFilterPatterns(parameters.value(QStringLiteral("_include"))));
    prependFilterTexts(map.rules, "ExcludeRule", splitFilterPatterns(parameters.value(QStringLiteral("_exclude"))));
    const std::pair<const char*, const char*> limits[] = {
        { "_minAge", "MinAge" }, { "_maxAge", "MaxAge" }, { "_minSize", "MinSize" }, { "_maxSize", "MaxSize" }
    };
    for (const auto& [parameter, key] : limits) {
        const QString value = parameters.value(QString::fromLatin1(parameter)).trimmed();
        // A blank field leaves a limit given by a flag in place.
        if (!value.isEmpty())
            map.scalars[key] = value.toStdString();
    }
    if (map.rules.contains("IncludeRule")) {
        QStringList rules;
        for (const QString& pattern : filterTextsOf(map.rules, "ExcludeRule"))
            rules.append(QStringLiteral("- ") + pattern);
        for (const QString& pattern : filterTextsOf(map.rules, "IncludeRule"))
            rules.append(QStringLiteral("+ ") + pattern);
        rules += filterTextsOf(map.rules, "FilterRule");
        rules.append(QStringLiteral("- /**"));
        map.rules.erase("IncludeRule");
        map.rules.erase("ExcludeRule");
        Json list = Json::array();
        for (const QString& rule : rules)
            list.push_back(rule.toStdString());
        map.rules["FilterRule"] = list; // keeps its place when it was there
    }
    Json filter = Json::object();
    for (const Json* part : { &map.rules, &map.scalars, &map.toggles })
        for (auto it = part->begin(); it != part->end(); ++it)
            filter[it.key()] = it.value();
    // Metadata rules sit in an object of their own because their keys, such as "IncludeRule", are
    // the same as those of the file rules.
    if (!map.meta.empty())
        filter["MetaRules"] = map.meta;
    if (filter.empty())
        return std::nullopt;
    return filter;
}

namespace {

// These two chips are kept out of the config flags and are reported by batchStepEmptyDirs instead.
const QString kBatchCreateEmptyDirsChip = QStringLiteral("--create-empty-src-dirs");
const QString kBatchDeleteEmptyDirsChip = QStringLiteral("--delete-empty-src-dirs");

// Values typed for chips, keyed by the chip's word exactly as stored, dashes included.
QMap<QString, QString> batchFlagValuesOf(const QMap<QString, QString>& parameters)
{
    QMap<QString, QString> values;
    for (const auto& [word, value] : decodeBatchStringMap(parameters.value(QStringLiteral("_flagValues"))))
        values.insert(word, value);
    return values;
}

// The flag words of the chips: "_flags", then "_syncFlags".
QStringList batchChipWordsOf(const QMap<QString, QString>& parameters)
{
    return decodeBatchStringList(parameters.value(QStringLiteral("_flags")))
        + decodeBatchStringList(parameters.value(QStringLiteral("_syncFlags")));
}

// An empty value is not a false word, so "--rmdirs=" still counts as on.
bool batchFalseWord(const QString& value)
{
    const QString lower = value.trimmed().toLower();
    return lower == QLatin1String("false") || lower == QLatin1String("0") || lower == QLatin1String("no");
}

} // namespace

// Text that is empty, unreadable or not a JSON array gives an empty list, so a damaged parameter
// acts like an absent one. Elements that are not strings are converted by jsonText, not dropped.
QStringList decodeBatchStringList(const QString& text)
{
    QStringList list;
    if (text.isEmpty())
        return list;
    const Json json = readOutsideJsonOrDiscarded(text, kStoredJsonLimits);
    if (json.is_discarded() || !json.is_array())
        return list;
    for (const Json& element : json)
        list.append(jsonText(element));
    return list;
}

// A list of pairs instead of a QMap, which would sort by key: the entries stay in the order of the
// stored object.
QList<std::pair<QString, QString>> decodeBatchStringMap(const QString& text)
{
    QList<std::pair<QString, QString>> map;
    if (text.isEmpty())
        return map;
    const Json json = readOutsideJsonOrDiscarded(text, kStoredJsonLimits);
    if (json.is_discarded() || !json.is_object())
        return map;
    for (auto it = json.begin(); it != json.end(); ++it)
        map.append({ QString::fromStdString(it.key()), jsonText(it.value()) });
    return map;
}

// Chip words come before custom flags, so for a scalar such as "--min-size" the custom flag
// replaces the chip's value. Only the custom words need partitioning, to join separate values;
// chips that are not filter flags are skipped by the builder.
std::optional<Json> buildBatchStepFilterFromParams(const QMap<QString, QString>& parameters)
{
    QStringList words = batchChipWordsOf(parameters);
    words += partitionCustomFilterFlags(splitCustomFlagsString(parameters.value(QStringLiteral("_customFlags")))).first;
    return buildBatchStepFilter(parameters, words, batchFlagValuesOf(parameters));
}

// Collects the flags that are not filters, custom flags first and chips after them.
// warnIneffective only adds the warnings; the returned map is the same either way.
std::optional<CustomFlagMap> buildBatchStepConfigFromParams(const QMap<QString, QString>& parameters,
                                                            bool warnIneffective)
{
    CustomFlagMap config;
    const QString customFlags = parameters.value(QStringLiteral("_customFlags"));
    if (!customFlags.isEmpty()) {
        if (warnIneffective)
            warnIneffectiveCustomFlags(customFlags, true);
        const QStringList otherWords = partitionCustomFilterFlags(splitCustomFlagsString(customFlags)).second;
        for (const CustomFlag& flag : flagTokensToConfigMap(otherWords))
            config.set(flag);
        // Removing empty directories is asked for through batchStepHasRmdirs, so the flag is kept
        // out of the config here and among the chips below.
        config.remove(QStringLiteral("rmdirs"));
    }
    QStringList chips;
    for (const QString& word : batchChipWordsOf(parameters)) {
        if (isBatchFilterFlag(word) || word == kBatchCreateEmptyDirsChip || word == kBatchDeleteEmptyDirsChip)
            continue;
        chips.append(word);
    }
    if (warnIneffective && !chips.isEmpty())
        warnIneffectiveCustomFlags(chips.join(u' '));
    const QMap<QString, QString> flagValues = batchFlagValuesOf(parameters);
    for (const QString& word : chips) {
        const QString key = word.startsWith(QLatin1String("--")) ? word.mid(2) : word;
        if (key == QLatin1String("checksum") || key == QLatin1String("rmdirs") || key.startsWith(QLatin1String("rmdirs=")))
            continue;
        // The stored value is looked up by the whole word, while the config key has no dashes. In
        // order of preference: "--transfers" with stored "8" gives the text "8", "--transfers=8"
        // gives the same from the word, and a bare "--fast-list" gives true.
        const QString stored = flagValues.value(word);
        if (!stored.isEmpty()) {
            config.set({ key, { FlagValue::text(stored) }, false });
        } else if (const qsizetype equals = key.indexOf(u'='); equals >= 0) {
            config.set({ key.left(equals), { FlagValue::text(key.mid(equals + 1)) }, false });
        } else {
            config.set({ key, { FlagValue::boolean(true) }, false });
        }
    }
    if (config.isEmpty())
        return std::nullopt;
    return config;
}

// Adds the step's dry-run choice to the config flags; only the exact text "true" switches it on. A
// dry run alone is enough to return a map.
std::optional<CustomFlagMap> buildBatchStepExtraConfig(const QMap<QString, QString>& parameters)
{
    CustomFlagMap config = buildBatchStepConfigFromParams(parameters).value_or(CustomFlagMap());
    if (parameters.value(QStringLiteral("_dryRun")) == QLatin1String("true"))
        config.set({ QStringLiteral("dry-run"), { FlagValue::boolean(true) }, false });
    if (config.isEmpty())
        return std::nullopt;
    return config;
}

// The first rmdirs word decides, chips before custom flags: "--rmdirs=false" answers false even if
// a plain "--rmdirs" follows.
bool batchStepHasRmdirs(const QMap<QString, QString>& parameters)
{
    const QStringList words = batchChipWordsOf(parameters)
        + splitCustomFlagsString(parameters.value(QStringLiteral("_customFlags")));
    for (const QString& word : words) {
        // A word without dashes counts only when it is exactly "rmdirs", so a flag's separate
        // value is not read as a flag.
        if (!word.startsWith(QLatin1String("--")) && word != QLatin1String("rmdirs"))
            continue;
        if (batchFlagName(word) != QLatin1String("rmdirs"))
            continue;
        const qsizetype equals = word.indexOf(u'=');
        return !(equals >= 0 && batchFalseWord(word.mid(equals + 1)));
    }
    return false;
}

// Gives the create choice first and the delete choice second. A rename always has both; otherwise
// each needs its exact chip in "_flags", and "_syncFlags" is not consulted.
std::pair<bool, bool> batchStepEmptyDirs(const QMap<QString, QString>& parameters, bool rename)
{
    if (rename)
        return { true, true };
    const QStringList flags = decodeBatchStringList(parameters.value(QStringLiteral("_flags")));
    return { flags.contains(kBatchCreateEmptyDirsChip), flags.contains(kBatchDeleteEmptyDirsChip) };
}

QStringList batchStepFilterArgs(const std::optional<Json>& filter)
{
    QStringList words;
    if (!filter || !filter->is_object())
        return words;
    for (auto it = filter->begin(); it != filter->end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const Json& value = it.value();
        if (key == QLatin1String("MetaRules")) {
            if (!value.is_object())
                continue;
            for (auto rule = value.begin(); rule != value.end(); ++rule) {
                if (!rule.value().is_array())
                    continue;
                for (const FilterFlagRow& row : kFilterFlagRows) {
                    // The family check keeps "IncludeRule" in this object from becoming
                    // "--include" instead of "--metadata-include".
                    if (row.family != FilterFlagFamily::metadata || rule.key() != row.key)
                        continue;
                    for (const Json& item : rule.value())
                        words.append(QStringLiteral("--") + QLatin1String(row.name) + u'=' + jsonText(item));
                    break;
                }
            }
            continue;
        }
        const FilterFlagRow* found = nullptr;
        for (const FilterFlagRow& row : kFilterFlagRows) {
            if (row.family != FilterFlagFamily::metadata && key == QLatin1String(row.key)) {
                found = &row;
                break;
            }
        }
        if (!found)
            continue;
        const QString flag = QStringLiteral("--") + QLatin1String(found->name);
        if (value.is_array()) {
            for (const Json& item : value)
                words.append(flag + u'=' + jsonText(item));
        } else if (value.is_boolean()) {
            // A toggle that is off produces no word at all.
            if (value.get<bool>())
                words.append(flag);
        } else {
            words.append(flag + u'=' + jsonText(value));
        }
    }
    return words;
}

} // namespace cirrodesk
