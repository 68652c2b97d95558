/*
 * Turns rclone filter flags, written as words, into the JSON object a request carries. One table
 * ties each flag name to its key, its family and the way its text is split, and both the sorting
 * of custom words and the building of the map look names up there. The builder gathers values by
 * family, lays the step fields over them, folds includes and excludes into one ordered rule list,
 * and merges the parts last. No state is kept between calls.
 */
#include "batch/batch_step_filter.h"

#include "rc/rclone_flags.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

namespace {

// The family decides where a value lands and what repetition does: rule and metadata values pile
// up in lists, while a later scalar or toggle replaces the earlier one.
enum class FilterFlagFamily { rule, scalar, toggle, metadata };
enum class FilterFlagSplit { patterns, lines, none };

struct FilterFlagRow {
    const char* name;
    FilterFlagFamily family;
    const char* key;
    // Read for the rule family alone; metadata values are cut at line breaks whatever stands here.
    FilterFlagSplit split;
};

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

// The match is exact and case-sensitive, on a name already stripped by batchFlagName; callers test
// for null.
const FilterFlagRow* filterFlagRowOf(const QString& name)
{
    for (const FilterFlagRow& row : kFilterFlagRows)
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

// The map's lists in the order their keys were first filled.
struct FilterMapBuilder {
    Json rules = Json::object();
    Json scalars = Json::object();
    Json toggles = Json::object();
    Json meta = Json::object();
};

void appendFilterTexts(Json& map, const char* key, const QStringList& texts)
{
    // Leaving early keeps the key from being created, which matters because buildBatchStepFilter
    // tests for IncludeRule and for an empty result.
    if (texts.isEmpty())
        return;
    Json& list = map[key];
    if (!list.is_array())
        list = Json::array();
    for (const QString& text : texts)
        list.push_back(text.toStdString());
}

void prependFilterTexts(Json& map, const char* key, const QStringList& texts)
{
    if (texts.isEmpty())
        return;
    Json list = Json::array();
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    // Texts already there follow the new ones, so step field patterns stand ahead of those from
    // flag words.
    const auto it = map.find(key);
    if (it != map.end() && it->is_array())
        for (const Json& entry : *it)
            list.push_back(entry);
    map[key] = list;
}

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

QString batchFlagName(const QString& word)
{
    // Both the dashes and the value are optional: "--min-size=10M" and "min-size" each give
    // "min-size".
    QString name = word.startsWith(QLatin1String("--")) ? word.mid(2) : word;
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    return equals >= 0 ? name.left(equals) : name;
}

bool isBatchFilterFlag(const QString& word)
{
    // The dashes are not required here, so a bare "include" counts too; partitionCustomFilterFlags
    // checks for them itself.
    return filterFlagRowOf(batchFlagName(word)) != nullptr;
}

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
        // A toggle leaves its neighbour to be judged as a word of its own, and a value that itself
        // looks like a flag must be attached with "=".
        if (!word.contains(QLatin1Char('=')) && row->family != FilterFlagFamily::toggle && i + 1 < words.size()
            && !words.at(i + 1).startsWith(QLatin1String("--")) && !isShortFlagToken(words.at(i + 1))) {
            // "--min-size" and "10M" become "--min-size=10M", so the value travels in the word
            // where buildBatchStepFilter looks for it; advancing i keeps it out of the other
            // words.
            filterWords.append(QStringLiteral("--") + batchFlagName(word) + QLatin1Char('=') + words.at(i + 1));
            ++i;
            continue;
        }
        // A flag left without a value is still kept; buildBatchStepFilter then reads an empty
        // value, which adds no rule or scalar but turns a toggle on.
        filterWords.append(word);
    }
    return { filterWords, otherWords };
}

// One pass with a brace counter: "*.{jpg,png}, *.txt" gives "*.{jpg,png}" and "*.txt", since the
// first comma is met at depth 1.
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
        if (c == QLatin1Char('\\')) {
            // The backslash stays in the pattern, and the character after it skips the tests
            // below, so an escaped brace does not change the depth.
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
    finish();
    return patterns;
}

QStringList splitFilterPaths(const QString& text)
{
    QStringList lines;
    QString normalised = text;
    // A Windows line end becomes two breaks, and the empty piece between them is skipped.
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& piece : normalised.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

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
        // A key present with an empty value still wins over the text after "=".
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
            // A toggle named without a value is on; only false, 0 and no, in upper or lower case,
            // turn it off.
            const QString lower = value.toLower();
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
    // These run after the flag words, so a filled step field replaces the same limit given by a
    // flag, while a blank one leaves it.
    for (const auto& [parameter, key] : limits) {
        const QString value = parameters.value(QString::fromLatin1(parameter)).trimmed();
        if (!value.isEmpty())
            map.scalars[key] = value.toStdString();
    }
    if (map.rules.contains("IncludeRule")) {
        QStringList rules;
        for (const QString& pattern : filterTextsOf(map.rules, "ExcludeRule"))
            rules.append(QStringLiteral("- ") + pattern);
        for (const QString& pattern : filterTextsOf(map.rules, "IncludeRule"))
            rules.append(QStringLiteral("+ ") + pattern);
        // Explicit filter rules must stand before the closing rule, which would otherwise hide
        // them.
        rules += filterTextsOf(map.rules, "FilterRule");
        rules.append(QStringLiteral("- /**"));
        map.rules.erase("IncludeRule");
        map.rules.erase("ExcludeRule");
        Json list = Json::array();
        for (const QString& rule : rules)
            list.push_back(rule.toStdString());
        map.rules["FilterRule"] = list; // keeps its place when it was there
    }
    // The keys of these three parts do not overlap, so the merge overwrites nothing; the metadata
    // lists reuse rule key names and therefore go under a key of their own.
    Json filter = Json::object();
    for (const Json* part : { &map.rules, &map.scalars, &map.toggles })
        for (auto it = part->begin(); it != part->end(); ++it)
            filter[it.key()] = it.value();
    if (!map.meta.empty())
        filter["MetaRules"] = map.meta;
    if (filter.empty())
        return std::nullopt;
    return filter;
}

} // namespace cirrodesk
