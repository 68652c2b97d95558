/*
 * Puts hiding rules at the head of rclone filter maps and turns job option texts into lists and
 * numbers. Both hiding functions gather their leading rules and leave the final layout to
 * writeFilterRules, because rclone lets the first matching rule decide. filterResetFor goes the
 * other way: it reads the daemon's filter block and answers a map of off values for what is set
 * there. Apart from constants built on first use, nothing is kept between calls.
 */
#include "jobs/job_filter_rules.h"

#include "rc/rclone_config_values.h"

#include <QRegularExpression>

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

// Works part by part, so the separators are never escaped: "a*b//c" becomes "/a\*b/c". An empty
// path, or one made of slashes alone, gives "/".
QString buildPathIncludeRule(const QString& path)
{
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString escaped;
        for (const QChar c : part) {
            if (c == QLatin1Char('\\'))
                escaped += QStringLiteral("\\\\");
            else if (QStringLiteral("*?[]{}").contains(c))
                escaped += QLatin1Char('\\') + c;
            else
                escaped += c;
        }
        parts.append(escaped);
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

const QStringList& systemFileExclusionRules()
{
    static const QStringList rules = [] {
        QStringList out;
        const QStringList folders { QStringLiteral("$RECYCLE.BIN"), QStringLiteral("System Volume Information"),
                                    QStringLiteral(".Spotlight-V100"), QStringLiteral(".Trashes"),
                                    QStringLiteral(".fseventsd") };
        const QStringList files { QStringLiteral("desktop.ini"), QStringLiteral("Thumbs.db"),
                                  QStringLiteral("pagefile.sys"), QStringLiteral("hiberfil.sys"),
                                  QStringLiteral("swapfile.sys"), QStringLiteral(".DS_Store") };
        for (const QString& name : folders)
            out.append(QStringLiteral("- {{(?i)") + QRegularExpression::escape(name) + QStringLiteral("}}/**"));
        for (const QString& name : files)
            out.append(QStringLiteral("- {{(?i)") + QRegularExpression::escape(name) + QStringLiteral("}}"));
        return out;
    }();
    return rules;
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
    // These two stand ahead of the existing entries, so a "+ .config" already in the filter cannot
    // bring that name back.
    QStringList rules { QStringLiteral("- .*"), QStringLiteral("- .*/**") };
    rules += existingFilterRules(filter);
    writeFilterRules(filter, rules);
}

void excludeSystemFilesInFilter(Json& filter, const std::optional<QStringList>& daemonRules)
{
    QStringList rules = systemFileExclusionRules();
    const auto own = filter.find("FilterRule");
    // A FilterRule of the filter's own, even an empty list, keeps the daemon's rules out; null
    // counts as none. The daemon's rules are copied in because the FilterRule written here takes
    // their place for the call.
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
        // When a flag is repeated its last value counts, and a value that is no boolean counts as
        // off.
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
    // Matching the pattern is not enough: a number beyond 64 bits passes it and fails here, giving
    // none. " -1 " gives -1, "1e3" gives none.
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

Json filterResetFor(const Json& filterBlock)
{
    Json reset = Json::object();
    if (!filterBlock.is_object())
        return reset;
    // An age equal to this largest 64-bit number is already off and gets no entry in the reset.
    constexpr qint64 durationOff = std::numeric_limits<qint64>::max();
    for (auto it = filterBlock.begin(); it != filterBlock.end(); ++it) {
        const std::string& key = it.key();
        const Json& value = it.value();
        // Without this skip the list branch below would reset the key to an empty list.
        if (key == "FilesFromRaw")
            continue;
        // The rules sit one level deeper here, so each non-empty inner list is emptied under its
        // own key; MetaRules itself appears only if at least one was.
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
            // For sizes -1 means no limit: 1048576 is reset to -1, while -1 is left out.
            if (value.is_number() && value.get<double>() != -1)
                reset[key] = -1;
        } else if (key == "MinAge" || key == "MaxAge") {
            // A whole number is compared with the off value; a floating-point one counts as set
            // without a comparison.
            if (value.is_number_integer() && value.get<qint64>() != durationOff)
                reset[key] = "off";
            else if (value.is_number_float())
                reset[key] = "off";
        } else if (value.is_array() && !value.empty()) {
            // Remaining keys are reset by the type of their value: filled lists become empty and
            // true becomes false. Other values get no entry.
            reset[key] = Json::array();
        } else if (value.is_boolean() && value.get<bool>()) {
            reset[key] = false;
        }
    }
    return reset;
}

} // namespace cirrodesk
