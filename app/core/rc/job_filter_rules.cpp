#include "rc/job_filter_rules.h"

#include "rc/rclone_config_values.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

QStringList jsonTextList(const Json& value)
{
    QStringList out;
    if (!value.is_array())
        return out;
    for (const Json& entry : value)
        if (entry.is_string())
            out.append(QString::fromStdString(entry.get<std::string>()));
    return out;
}

Json toJsonList(const QStringList& texts)
{
    Json list = Json::array();
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    return list;
}

QString escapeFilterRuleName(const QString& name)
{
    QString escaped;
    escaped.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (QStringLiteral("*?[]{}").contains(c))
            escaped += QLatin1Char('\\') + c;
        else
            escaped += c;
    }
    return escaped;
}

QString buildPathIncludeRule(const QString& path)
{
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts.append(escapeFilterRuleName(part));
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QStringList buildPathsIncludeRules(const QStringList& paths)
{
    QStringList folders;
    QHash<QString, QStringList> namesIn;
    for (const QString& path : paths) {
        QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        QString name = escapeFilterRuleName(parts.takeLast());
        name.replace(QLatin1Char(','), QStringLiteral("\\,"));
        for (QString& part : parts)
            part = escapeFilterRuleName(part);
        const QString folder = QLatin1Char('/') + parts.join(QLatin1Char('/'));
        auto found = namesIn.find(folder);
        if (found == namesIn.end()) {
            folders.append(folder);
            found = namesIn.insert(folder, {});
        }
        found->append(name);
    }
    QStringList rules;
    for (const QString& folder : std::as_const(folders)) {
        // In code-unit order: names that share a beginning stand side by
        // side, and rclone's regular expression engine folds such neighbours
        // into one branch. In the order of a listing sorted by size or date
        // the same names make an expression that takes the daemon seconds to
        // try on each entry before a copy starts. The order of the names
        // inside the braces changes nothing of what the rule matches.
        QStringList& names = namesIn[folder];
        std::sort(names.begin(), names.end());
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        for (qsizetype first = 0; first < names.size(); first += kPathsPerIncludeRule) {
            const QStringList chunk = names.mid(first, kPathsPerIncludeRule);
            if (chunk.size() == 1)
                rules.append(prefix + chunk.first());
            else
                rules.append(prefix + QLatin1Char('{') + chunk.join(QLatin1Char(',')) + QLatin1Char('}'));
        }
    }
    return rules;
}

QStringList buildSelectionIncludeRules(const QList<FileItem>& items)
{
    // A rule per folder (rclone then knows which folders to enter); the files
    // as brace rules of many names each, since rclone tries every rule on
    // every entry it lists and ten thousand rules of one name keep it busy
    // for half a minute before a copy starts.
    QStringList rules;
    QStringList files;
    QSet<QString> seen;
    for (const FileItem& item : items) {
        if (seen.contains(item.name + (item.isDir ? QStringLiteral("/") : QString())))
            continue;
        seen.insert(item.name + (item.isDir ? QStringLiteral("/") : QString()));
        if (item.isDir) {
            const QString name = QLatin1Char('/') + escapeFilterRuleName(item.name);
            rules.append(name + QLatin1Char('/'));
            rules.append(name + QStringLiteral("/**"));
        } else if (!item.name.isEmpty()) {
            files.append(item.name);
        }
    }
    rules.append(buildPathsIncludeRules(files));
    return rules;
}

const QStringList& systemFolderNames()
{
    static const QStringList names { QStringLiteral("$RECYCLE.BIN"), QStringLiteral("System Volume Information"),
                                     QStringLiteral(".Spotlight-V100"), QStringLiteral(".Trashes"),
                                     QStringLiteral(".fseventsd") };
    return names;
}

const QStringList& systemFileNames()
{
    static const QStringList names { QStringLiteral("desktop.ini"), QStringLiteral("Thumbs.db"),
                                     QStringLiteral("pagefile.sys"), QStringLiteral("hiberfil.sys"),
                                     QStringLiteral("swapfile.sys"), QStringLiteral(".DS_Store") };
    return names;
}

const QStringList& systemFileExclusionRules()
{
    static const QStringList rules = [] {
        QStringList out;
        for (const QString& name : systemFolderNames())
            out.append(QStringLiteral("- {{(?i)") + QRegularExpression::escape(name) + QStringLiteral("}}/**"));
        for (const QString& name : systemFileNames())
            out.append(QStringLiteral("- {{(?i)") + QRegularExpression::escape(name) + QStringLiteral("}}"));
        return out;
    }();
    return rules;
}

const QStringList& systemFilePresetPatterns()
{
    static const QStringList patterns = [] {
        QStringList out;
        for (const QString& rule : systemFileExclusionRules())
            out.append(rule.mid(2));
        return out;
    }();
    return patterns;
}

bool isSystemEntryName(QStringView name, bool isDir)
{
    const QStringList& names = isDir ? systemFolderNames() : systemFileNames();
    return std::any_of(names.begin(), names.end(), [name](const QString& known) {
        return known.size() == name.size() && QStringView(known).compare(name, Qt::CaseInsensitive) == 0;
    });
}

QList<FileItem> explorerVisibleItems(const QList<FileItem>& items, bool hideSystemFiles)
{
    if (!hideSystemFiles)
        return items;
    const auto hidden = [](const FileItem& item) { return isSystemEntryName(item.name, item.isDir); };
    // Most folders hold none: the list is then shared, not copied.
    const auto first = std::find_if(items.begin(), items.end(), hidden);
    if (first == items.end())
        return items;
    QList<FileItem> visible;
    visible.reserve(items.size());
    for (const FileItem& item : items) {
        if (!hidden(item))
            visible.append(item);
    }
    return visible;
}

bool isDotEntryName(const QString& name)
{
    return name.startsWith(QLatin1Char('.')) && name != QStringLiteral(".") && name != QStringLiteral("..");
}

QStringList excludeDotFilesInArgs(const QStringList& args)
{
    const QString includePrefix = QStringLiteral("--include=");
    const QString filterPrefix = QStringLiteral("--filter=");
    QStringList includes;
    QStringList filters;
    QStringList out;
    for (const QString& arg : args) {
        if (arg.startsWith(includePrefix))
            includes.append(arg.mid(includePrefix.size()));
        else if (arg.startsWith(filterPrefix))
            filters.append(arg.mid(filterPrefix.size()));
        else
            out.append(arg);
    }
    out.append(filterPrefix + QStringLiteral("- .*"));
    out.append(filterPrefix + QStringLiteral("- .*/**"));
    for (const QString& filter : filters)
        out.append(filterPrefix + filter);
    if (!includes.isEmpty()) {
        for (const QString& include : includes)
            out.append(filterPrefix + QStringLiteral("+ ") + include);
        out.append(filterPrefix + QStringLiteral("- /**"));
    }
    return out;
}

QStringList withDeleteModeChip(const QStringList& flags, const QString& chip)
{
    QStringList out;
    const bool chipIsDeleteMode = isDeleteModeFlag(chip);
    for (const QString& flag : flags)
        if (!(chipIsDeleteMode && isDeleteModeFlag(flag)))
            out.append(flag);
    out.append(chip);
    return out;
}

namespace {

// Moves IncludeRule behind the given leading rules as "+ " rules closed by
// "- /**".
void writeFilterRules(Json& filter, QStringList rules)
{
    const auto include = filter.find("IncludeRule");
    const bool hadInclude = include != filter.end();
    QStringList includes;
    if (hadInclude) {
        includes = jsonTextList(*include);
        filter.erase("IncludeRule");
    }
    if (hadInclude) {
        for (const QString& pattern : includes)
            rules.append(QStringLiteral("+ ") + pattern);
        rules.append(QStringLiteral("- /**"));
    }
    filter["FilterRule"] = toJsonList(rules);
}

QStringList existingFilterRules(const Json& filter)
{
    const auto it = filter.find("FilterRule");
    return it == filter.end() ? QStringList() : jsonTextList(*it);
}

} // namespace

void excludeDotFilesInFilter(Json& filter)
{
    QStringList rules { QStringLiteral("- .*"), QStringLiteral("- .*/**") };
    rules += existingFilterRules(filter);
    writeFilterRules(filter, rules);
}

void excludeSystemFilesInFilter(Json& filter, const std::optional<QStringList>& daemonRules)
{
    QStringList rules = systemFileExclusionRules();
    const auto own = filter.find("FilterRule");
    if (own != filter.end() && !own->is_null())
        rules += jsonTextList(*own);
    else if (daemonRules)
        rules += *daemonRules;
    writeFilterRules(filter, rules);
}

QStringList deleteModeFlagsOn(const CustomFlagMap& flags)
{
    QStringList out;
    for (const CustomFlag& flag : flags) {
        if (!isDeleteModeFlag(flag.name))
            continue;
        const std::optional<FlagValue> value = flag.lastValue();
        if (value && parseRcloneBool(*value).value_or(false))
            out.append(flag.name.startsWith(QStringLiteral("--")) ? flag.name.mid(2) : flag.name);
    }
    return out;
}

QStringList mergeExcludeRules(const QStringList& global, const QStringList& job)
{
    QStringList out;
    for (const QString& rule : global + job)
        if (!out.contains(rule))
            out.append(rule);
    return out;
}

std::optional<qint64> parseMaxDepth(const QString& text)
{
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!wholeNumber.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

Json filterResetFor(const Json& filterBlock)
{
    Json reset = Json::object();
    if (!filterBlock.is_object())
        return reset;
    constexpr qint64 durationOff = std::numeric_limits<qint64>::max();
    for (auto it = filterBlock.begin(); it != filterBlock.end(); ++it) {
        const std::string& key = it.key();
        const Json& value = it.value();
        if (key == "FilesFromRaw")
            continue;
        if (key == "MetaRules" && value.is_object()) {
            Json rules = Json::object();
            for (auto rule = value.begin(); rule != value.end(); ++rule)
                if (rule.value().is_array() && !rule.value().empty())
                    rules[rule.key()] = Json::array();
            if (!rules.empty())
                reset[key] = rules;
        } else if (key == "HashFilter") {
            if (value.is_string() && !value.get<std::string>().empty())
                reset[key] = "";
        } else if (key == "MinSize" || key == "MaxSize") {
            if (value.is_number() && value.get<double>() != -1)
                reset[key] = -1;
        } else if (key == "MinAge" || key == "MaxAge") {
            if (value.is_number_integer() && value.get<qint64>() != durationOff)
                reset[key] = "off";
            else if (value.is_number_float())
                reset[key] = "off";
        } else if (value.is_array() && !value.empty()) {
            reset[key] = Json::array();
        } else if (value.is_boolean() && value.get<bool>()) {
            reset[key] = false;
        }
    }
    return reset;
}

} // namespace cirrodesk
