/*
 * Turns custom command-line flags into entries of an rclone config JSON object.
 * addCustomFlagsToConfig settles the delete modes together first, then finds the key and type of
 * each other flag, drops refused flags and converts the values to the form the key needs. A value
 * that does not fit yields an issue in the returned list, and the remaining flags are still
 * applied. Key lookups ask the options catalogue first and fall back on the tables here, so the
 * conversion also works without a catalogue. The dry-run helpers work on raw flag text instead.
 */
#include "rc/rclone_config_values.h"
#include "base/text.h"

#include "base/dprint.h"
#include "rc/outside_remote_check.h"
#include "rc/rclone_options_info.h"

#include <QHash>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

using json = nlohmann::ordered_json;

// Keys for flags that plain camel-casing would mostly get wrong: "bwlimit" would give "Bwlimit",
// not "BwLimit". rcloneKnownConfigFlags is built from the same rows, so a row added here also
// makes its flag a known one.
const QHash<QString, QString>& configKeyExceptions()
{
    static const QHash<QString, QString> table {
        { QStringLiteral("bwlimit"), QStringLiteral("BwLimit") },
        { QStringLiteral("bwlimit-file"), QStringLiteral("BwLimitFile") },
        { QStringLiteral("checksum"), QStringLiteral("CheckSum") },
        { QStringLiteral("color"), QStringLiteral("TerminalColorMode") },
        { QStringLiteral("contimeout"), QStringLiteral("ConnectTimeout") },
        { QStringLiteral("disable"), QStringLiteral("DisableFeatures") },
        { QStringLiteral("disable-http2"), QStringLiteral("DisableHTTP2") },
        { QStringLiteral("disable-http-keep-alives"), QStringLiteral("DisableHTTPKeepAlives") },
        { QStringLiteral("dscp"), QStringLiteral("TrafficClass") },
        { QStringLiteral("fast-list"), QStringLiteral("UseListR") },
        { QStringLiteral("header"), QStringLiteral("Headers") },
        { QStringLiteral("header-download"), QStringLiteral("DownloadHeaders") },
        { QStringLiteral("header-upload"), QStringLiteral("UploadHeaders") },
        { QStringLiteral("http-proxy"), QStringLiteral("HTTPProxy") },
        { QStringLiteral("metadata-set"), QStringLiteral("MetadataSet") },
        { QStringLiteral("no-check-certificate"), QStringLiteral("InsecureSkipVerify") },
        { QStringLiteral("no-update-modtime"), QStringLiteral("NoUpdateModTime") },
        { QStringLiteral("retries-sleep"), QStringLiteral("RetriesInterval") },
        { QStringLiteral("tpslimit"), QStringLiteral("TPSLimit") },
        { QStringLiteral("tpslimit-burst"), QStringLiteral("TPSLimitBurst") },
        { QStringLiteral("update"), QStringLiteral("UpdateOlder") },
        { QStringLiteral("use-cookies"), QStringLiteral("Cookie") },
        { QStringLiteral("use-json-log"), QStringLiteral("UseJSONLog") },
        { QStringLiteral("use-server-modtime"), QStringLiteral("UseServerModTime") },
    };
    return table;
}

// These keys are read as booleans whatever type the catalogue gives, and also when it gives none.
const QSet<QString> kBooleanKeys {
    QStringLiteral("CheckSum"),         QStringLiteral("Cookie"),     QStringLiteral("DisableHTTP2"),
    QStringLiteral("DisableHTTPKeepAlives"), QStringLiteral("DryRun"), QStringLiteral("InsecureSkipVerify"),
    QStringLiteral("NoUpdateModTime"),  QStringLiteral("UpdateOlder"), QStringLiteral("UseListR"),
};

// Consulted only for a flag without a known type; once the type is known, kTextTypes decides
// instead.
const QSet<QString> kTextKeys {
    QStringLiteral("BackupDir"),     QStringLiteral("BufferSize"),          QStringLiteral("BwLimit"),
    QStringLiteral("BwLimitFile"),   QStringLiteral("ClientCert"),          QStringLiteral("ClientKey"),
    QStringLiteral("ClientPass"),    QStringLiteral("ConnectTimeout"),      QStringLiteral("DataRateUnit"),
    QStringLiteral("DefaultTime"),   QStringLiteral("ExpectContinueTimeout"), QStringLiteral("HTTPProxy"),
    QStringLiteral("MaxDuration"),   QStringLiteral("MaxTransfer"),         QStringLiteral("MultiThreadCutoff"),
    QStringLiteral("OrderBy"),       QStringLiteral("PartialSuffix"),       QStringLiteral("StatsOneLineDateFormat"),
    QStringLiteral("StreamingUploadCutoff"), QStringLiteral("Suffix"),      QStringLiteral("Timeout"),
    QStringLiteral("TrackRenamesStrategy"), QStringLiteral("UserAgent"),
};

const QSet<QString> kStringListKeys {
    QStringLiteral("CompareDest"), QStringLiteral("CopyDest"), QStringLiteral("CaCert"), QStringLiteral("NameTransform"),
};

const QSet<QString> kSpaceSeparatedKeys { QStringLiteral("MetadataMapper"), QStringLiteral("PasswordCommand") };
// Lists whose entries are objects with a Key and a Value, not plain strings.
const QSet<QString> kHeaderKeys { QStringLiteral("Headers"), QStringLiteral("UploadHeaders"),
                                  QStringLiteral("DownloadHeaders") };
const QSet<QString> kNumericTypes { QStringLiteral("int"), QStringLiteral("int64"), QStringLiteral("uint32"),
                                   QStringLiteral("float64") };
const QSet<QString> kTextTypes { QStringLiteral("string"), QStringLiteral("BwTimetable"), QStringLiteral("Time"),
                                 QStringLiteral("SizeSuffix"), QStringLiteral("Duration") };

// Names are stored in upper case, so a lookup must upper-case its text first. The AF values follow
// 8 * class + 2 * drop precedence: AF31 is 8 * 3 + 2 = 26. BE, DF and CS0 all mean 0.
const QHash<QString, int>& dscpNames()
{
    static const QHash<QString, int> table {
        { QStringLiteral("BE"), 0 },    { QStringLiteral("DF"), 0 },    { QStringLiteral("CS0"), 0 },
        { QStringLiteral("CS1"), 8 },   { QStringLiteral("AF11"), 10 }, { QStringLiteral("AF12"), 12 },
        { QStringLiteral("AF13"), 14 }, { QStringLiteral("CS2"), 16 },  { QStringLiteral("AF21"), 18 },
        { QStringLiteral("AF22"), 20 }, { QStringLiteral("AF23"), 22 }, { QStringLiteral("CS3"), 24 },
        { QStringLiteral("AF31"), 26 }, { QStringLiteral("AF32"), 28 }, { QStringLiteral("AF33"), 30 },
        { QStringLiteral("CS4"), 32 },  { QStringLiteral("AF41"), 34 }, { QStringLiteral("AF42"), 36 },
        { QStringLiteral("AF43"), 38 }, { QStringLiteral("CS5"), 40 },  { QStringLiteral("EF"), 46 },
        { QStringLiteral("CS6"), 48 },  { QStringLiteral("LE"), 1 },
    };
    return table;
}

// Raises only the first letter of each part and leaves the rest as typed: "max-transfer" becomes
// "MaxTransfer". Empty parts are skipped, so leading or doubled dashes add nothing.
QString toRcloneCamelCase(const QString& flag)
{
    QString key;
    for (const QString& part : flag.split(QLatin1Char('-'), Qt::SkipEmptyParts))
        key += part.left(1).toUpper() + part.mid(1);
    return key;
}

// Returns a copy to append to, which the caller must store back under the key. A missing entry or
// one that is no array gives an empty array, so storing the result replaces such an entry.
json existingList(const json& config, const QString& key)
{
    const auto found = config.find(key.toStdString());
    if (found != config.end() && found->is_array())
        return *found;
    return json::array();
}

// A double quote toggles quoting; outside quotes a space or tab ends a word.
QStringList splitSpaceSeparated(const QString& text)
{
    QStringList words;
    QString current;
    // Tells an empty word from no word at all: "" in quotes sets it and yields an empty word,
    // while a run of spaces yields nothing. Quotes may also open inside a word, so a "b c"d splits
    // into a and b cd.
    bool started = false;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            started = true;
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (started) {
                words.append(current);
                current.clear();
                started = false;
            }
        } else {
            current.append(c);
            started = true;
        }
    }
    // The last word has no separator behind it; a quote left open ends here too.
    if (started)
        words.append(current);
    return words;
}

QString stripDashes(const QString& name)
{
    return name.startsWith(QLatin1String("--")) ? name.mid(2) : name;
}

} // namespace

// Built once from the exception table. Flags that reach their key by camel-casing alone are not in
// this set.
const QSet<QString>& rcloneKnownConfigFlags()
{
    static const QSet<QString> flags = [] {
        QSet<QString> names;
        for (auto it = configKeyExceptions().cbegin(); it != configKeyExceptions().cend(); ++it)
            names.insert(it.key());
        return names;
    }();
    return flags;
}

// Asks the catalogue, then the exception table, then camel-cases the flag. An empty field name in
// the catalogue counts as no entry and falls through. The flag is expected without its leading
// dashes, since the tables hold bare names; an empty flag gives an empty key unless the catalogue
// names one.
QString rcloneConfigKeyForFlag(const QString& flag, const RcloneOptionsInfo* catalogue)
{
    if (catalogue != nullptr) {
        const auto found = catalogue->fieldNames.constFind(flag);
        if (found != catalogue->fieldNames.constEnd() && !found->isEmpty())
            return *found;
    }
    if (flag.isEmpty())
        return {};
    const auto exception = configKeyExceptions().constFind(flag);
    if (exception != configKeyExceptions().constEnd())
        return *exception;
    return toRcloneCamelCase(flag);
}

// None means the type is unknown, either for lack of a catalogue or of an entry in it. Callers
// then go by the key tables.
std::optional<QString> rcloneOptionTypeForFlag(const RcloneOptionsInfo* catalogue, const QString& flag)
{
    if (catalogue == nullptr)
        return std::nullopt;
    const auto found = catalogue->typeNames.constFind(flag);
    if (found == catalogue->typeNames.constEnd())
        return std::nullopt;
    return *found;
}

// Numbers count only when they are exactly 1 or 0, so 2 gives none. None means "not a boolean" and
// must be kept apart from false by the caller.
std::optional<bool> parseRcloneBool(const FlagValue& value)
{
    if (value.isBoolean())
        return value.toBool();
    if (value.isNumber()) {
        if (value.toDouble() == 1.0)
            return true;
        if (value.toDouble() == 0.0)
            return false;
        return std::nullopt;
    }
    // The spellings Go's strconv.ParseBool accepts. The comparison keeps case, so "tRUE" and "yes"
    // give none.
    static const QSet<QString> trueTexts { QStringLiteral("1"), QStringLiteral("t"), QStringLiteral("T"),
                                           QStringLiteral("true"), QStringLiteral("TRUE"), QStringLiteral("True") };
    static const QSet<QString> falseTexts { QStringLiteral("0"), QStringLiteral("f"), QStringLiteral("F"),
                                            QStringLiteral("false"), QStringLiteral("FALSE"), QStringLiteral("False") };
    const QString text = value.toText().trimmed();
    if (trueTexts.contains(text))
        return true;
    if (falseTexts.contains(text))
        return false;
    return std::nullopt;
}

// Short flags are expanded first, so that a short form is judged by the long flag it stands for. A
// bare --dry-run has no "=" and does not count.
bool flagWordSwitchesDryRunOff(const QString& word)
{
    if (!word.startsWith(QLatin1Char('-')))
        return false;
    for (const QString& expanded : expandShortFlags({ word })) {
        if (!expanded.startsWith(QLatin1String("--dry-run=")))
            continue;
        // An empty optional also differs from true, so a value that is no boolean counts as
        // switching off, just like "false". section takes everything behind the first "=".
        if (parseRcloneBool(FlagValue::parse(expanded.section(QLatin1Char('='), 1))) != true)
            return true;
    }
    return false;
}

// Works on the text rather than on parsed flags, so the words that are kept retain their quoting
// and spacing. Each word taken out is logged.
QString withoutDryRunSwitchOffWords(const QString& text)
{
    QString kept = text;
    const QList<FlagWord> words = splitFlagWords(text);
    // From the last word back, so that the spans of the earlier ones hold.
    for (auto it = words.crbegin(); it != words.crend(); ++it) {
        if (!flagWordSwitchesDryRunOff(it->text))
            continue;
        appLogWarning(QStringLiteral("custom flag ") + it->text
                      + QStringLiteral(" was left out of the dry run: a dry run cannot be switched off"));
        kept.remove(it->start, it->end - it->start);
    }
    return kept;
}

// Accepts an integer or digit text from 0 to 63, or a name from dscpNames in any case: "46" and
// "ef" both give 46. Booleans, fractional numbers, blank text and unknown names give none.
std::optional<int> parseRcloneDscp(const FlagValue& value)
{
    if (value.isInteger()) {
        if (value.toInteger() >= 0 && value.toInteger() <= 63)
            return static_cast<int>(value.toInteger());
        return std::nullopt;
    }
    if (value.isNumber() || value.isBoolean())
        return std::nullopt;
    const QString text = value.toText().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Checking the digits by hand keeps signs out: "-1" goes to the name lookup and fails there.
    // Text that is all digits never reaches that lookup.
    bool allDigits = true;
    for (const QChar c : text)
        allDigits = allDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (allDigits) {
        bool ok = false;
        // The conversion reports failure for digits beyond 64 bits, so an overlong number gives
        // none rather than a wrapped value.
        const qint64 number = text.toLongLong(&ok);
        if (ok && number < 64)
            return static_cast<int>(number);
        return std::nullopt;
    }
    const auto found = dscpNames().constFind(text.toUpper());
    if (found == dscpNames().constEnd())
        return std::nullopt;
    return *found;
}

std::optional<int> rcloneTrafficClassForDscp(const FlagValue& value)
{
    const auto dscp = parseRcloneDscp(value);
    if (!dscp)
        return std::nullopt;
    // The DSCP fills the upper six bits of the traffic class byte, above the two ECN bits: EF is
    // 46, and 46 * 4 = 184. With the input held to 63 the result is at most 252.
    return *dscp << 2;
}

// Either sign is enough: the key table serves when no type is known, the type serves keys the
// table does not list.
bool rcloneConfigKeyIsStringList(const QString& key, const std::optional<QString>& type)
{
    return kStringListKeys.contains(key) || (type && *type == QLatin1String("stringArray"));
}

bool isDeleteModeFlag(const QString& name)
{
    return deleteModeNumber(name).has_value();
}

// The number is what goes into the config under DeleteMode. The name may carry its leading "--"
// but must otherwise match exactly; none marks a flag that is no delete mode.
std::optional<int> deleteModeNumber(const QString& name)
{
    const QString flag = stripDashes(name);
    if (flag == QLatin1String("delete-before"))
        return 1;
    if (flag == QLatin1String("delete-during"))
        return 2;
    if (flag == QLatin1String("delete-after"))
        return 3;
    return std::nullopt;
}

// Looks at both the flag and its key, because the catalogue may map a flag to a key that its name
// does not suggest. The name is trimmed and lower-cased first, so "--Config" is refused like
// "config"; the key is compared with its case.
bool isRefusedCustomFlag(const QString& flag, const QString& key)
{
    const QString name = stripDashes(flag).trimmed().toLower();
    if (name == QLatin1String("config") || name == QLatin1String("metadata-mapper")
        || name == QLatin1String("sftp-ssh") || name.endsWith(QLatin1String("-command"))) {
        return true;
    }
    return key == QLatin1String("MetadataMapper") || key.endsWith(QLatin1String("Command"));
}

// Only the three keys that name another location are examined. One refused value is enough to
// refuse the flag with all its values.
bool isRefusedCustomFlagValue(const QString& key, const QList<FlagValue>& values)
{
    if (key != QLatin1String("BackupDir") && key != QLatin1String("CompareDest") && key != QLatin1String("CopyDest"))
        return false;
    return std::any_of(values.cbegin(), values.cend(),
                       [](const FlagValue& value) { return refusedOutsideFs(value.toText()).has_value(); });
}

QString rcloneConfigValueProblemName(RcloneConfigValueProblem problem)
{
    // With no default label a compiler can warn when a new problem has no name here; the empty
    // string below covers a number outside the enum.
    switch (problem) {
    case RcloneConfigValueProblem::notABoolean: return QStringLiteral("notABoolean");
    case RcloneConfigValueProblem::notANumber: return QStringLiteral("notANumber");
    case RcloneConfigValueProblem::notAKeyValue: return QStringLiteral("notAKeyValue");
    case RcloneConfigValueProblem::notAHeader: return QStringLiteral("notAHeader");
    case RcloneConfigValueProblem::notADscp: return QStringLiteral("notADscp");
    case RcloneConfigValueProblem::conflictingDeleteMode: return QStringLiteral("conflictingDeleteMode");
    case RcloneConfigValueProblem::notAllowed: return QStringLiteral("notAllowed");
    }
    return {};
}

QString RcloneConfigValueIssue::toString() const
{
    return QLatin1String("--") + flag + QLatin1String(" (") + key + QLatin1String("): ")
        + rcloneConfigValueProblemName(problem);
}

// Equal issues must hash alike, so equality has to take in all three of these fields.
size_t qHash(const RcloneConfigValueIssue& issue, size_t seed)
{
    return qHashMulti(seed, issue.flag, issue.key, static_cast<int>(issue.problem));
}

// Changes config in place and returns what was left out. Both lookups may be empty: the key then
// comes from the tables here and the type counts as unknown. Flags with list or map keys add to
// what config already holds, the others overwrite it.
QList<RcloneConfigValueIssue> addCustomFlagsToConfig(json& config, const CustomFlagMap& flags,
                                                     const RcloneConfigKeyLookup& keyForFlag,
                                                     const RcloneOptionTypeLookup& typeForFlag)
{
    QList<RcloneConfigValueIssue> issues;
    // Assigning by name throws on a JSON value that is neither an object nor null, so anything
    // else is replaced by an empty object and its content is dropped.
    if (!config.is_object())
        config = json::object();
    const QString deleteModeKey = QStringLiteral("DeleteMode");

    // 1. At most one delete mode.
    bool anyDeleteMode = false;
    QList<const CustomFlag*> switchedOn;
    for (const CustomFlag& flag : flags) {
        if (!isDeleteModeFlag(flag.name))
            continue;
        anyDeleteMode = true;
        const auto last = flag.lastValue();
        const auto on = last ? parseRcloneBool(*last) : std::nullopt;
        // Three outcomes: no readable boolean is an issue, true joins the candidates, and false is
        // passed over without an issue.
        if (!on)
            issues.append({ flag.name, deleteModeKey, RcloneConfigValueProblem::notABoolean });
        else if (*on)
            switchedOn.append(&flag);
    }
    if (anyDeleteMode) {
        // Exactly one candidate is written, so delete-after alone stores 3. With none switched on,
        // an existing DeleteMode stays. With two or more nothing is written either, and each
        // candidate after the first gets the conflict issue.
        if (switchedOn.size() == 1) {
            config[deleteModeKey.toStdString()] = *deleteModeNumber(switchedOn.first()->name);
        } else {
            for (qsizetype i = 1; i < switchedOn.size(); ++i)
                issues.append({ switchedOn.at(i)->name, deleteModeKey, RcloneConfigValueProblem::conflictingDeleteMode });
        }
    }

    // 2. Every other flag by its key and type.
    for (const CustomFlag& flag : flags) {
        // Already settled above; without this skip, delete-before would also be written under a
        // key of its own.
        if (isDeleteModeFlag(flag.name))
            continue;
        const QString key = keyForFlag ? keyForFlag(flag.name) : rcloneConfigKeyForFlag(flag.name, nullptr);
        const std::optional<QString> type = typeForFlag ? typeForFlag(flag.name) : std::nullopt;
        const std::string jsonKey = key.toStdString();
        const auto issue = [&](RcloneConfigValueProblem problem) { issues.append({ flag.name, key, problem }); };

        // Must come before every conversion below, since those write to config. A refusal leaves
        // an entry config already has under the key untouched.
        if (isRefusedCustomFlag(flag.name, key) || isRefusedCustomFlagValue(key, flag.values)) {
            issue(RcloneConfigValueProblem::notAllowed);
            continue;
        }

        if (key == QLatin1String("MetadataSet")) {
            QList<QPair<QString, QString>> pairs;
            bool bad = false;
            for (const FlagValue& value : flag.values) {
                const QString text = value.toText();
                // Splits at the first "=", so "Owner=a=b" gives owner with the value "a=b". An "="
                // at the very start leaves no name and marks the value bad.
                const qsizetype equals = text.indexOf(QLatin1Char('='));
                const QString name = equals >= 1 ? text.left(equals).trimmed() : QString();
                if (name.isEmpty()) {
                    bad = true;
                    continue;
                }
                pairs.append({ name.toLower(), text.mid(equals + 1).trimmed() });
            }
            // Bad values are reported once per flag, however many there are, and the good pairs
            // beside them are still stored.
            if (bad)
                issue(RcloneConfigValueProblem::notAKeyValue);
            if (pairs.isEmpty())
                continue;
            json object = json::object();
            // Existing entries are copied first, each turned into text, so that a new pair of the
            // same name replaces the old one. Among repeated names the last wins.
            if (const auto existing = config.find(jsonKey); existing != config.end() && existing->is_object()) {
                for (auto it = existing->begin(); it != existing->end(); ++it)
                    object[it.key()] = jsonText(it.value()).toStdString();
            }
            for (const auto& [name, value] : pairs)
                object[name.toStdString()] = value.toStdString();
            config[jsonKey] = object;
            continue;
        }

        if (kHeaderKeys.contains(key)) {
            json list = existingList(config, key);
            bool bad = false;
            bool any = false;
            for (const FlagValue& value : flag.values) {
                const QString text = value.toText();
                // The first colon ends the name, so a value may hold colons itself: "X-Link: a:b"
                // gives the value "a:b". An empty value is accepted, an empty name is not.
                const qsizetype colon = text.indexOf(QLatin1Char(':'));
                const QString name = colon >= 0 ? text.left(colon).trimmed() : QString();
                if (name.isEmpty()) {
                    bad = true;
                    continue;
                }
                // nlohmann turns a list of pairs that each start with a string into an object, so
                // "X-A: b" is appended as {"Key":"X-A","Value":"b"}.
                list.push_back({ { "Key", name.toStdString() }, { "Value", text.mid(colon + 1).trimmed().toStdString() } });
                any = true;
            }
            if (bad)
                issue(RcloneConfigValueProblem::notAHeader);
            if (any)
                config[jsonKey] = list;
            continue;
        }

        // Without words the key is not touched at all, so a flag with blank values neither creates
        // an empty list nor clears an existing one.
        const auto appendWords = [&](const QStringList& words) {
            if (words.isEmpty())
                return;
            json list = existingList(config, key);
            for (const QString& word : words)
                list.push_back(word.toStdString());
            config[jsonKey] = list;
        };

        if (key == QLatin1String("DisableFeatures")) {
            QStringList parts;
            for (const FlagValue& value : flag.values) {
                // One value may name several features: "a, ,b" adds a and b, as blank parts are
                // dropped.
                for (const QString& part : value.toText().split(QLatin1Char(','))) {
                    if (!part.trimmed().isEmpty())
                        parts.append(part.trimmed());
                }
            }
            appendWords(parts);
            continue;
        }

        if (kSpaceSeparatedKeys.contains(key) || (type && *type == QLatin1String("SpaceSepList"))) {
            QStringList words;
            // Each value is split on its own, so quotes opened in one do not reach into the next.
            for (const FlagValue& value : flag.values)
                words += splitSpaceSeparated(value.toText());
            appendWords(words);
            continue;
        }

        if (rcloneConfigKeyIsStringList(key, type)) {
            QStringList texts;
            for (const FlagValue& value : flag.values) {
                if (!value.toText().trimmed().isEmpty())
                    texts.append(value.toText().trimmed());
            }
            appendWords(texts);
            continue;
        }

        // From here on a key holds a single value and the last one given wins. A flag without any
        // value is skipped without an issue.
        const auto last = flag.lastValue();
        if (!last)
            continue;
        const FlagValue& value = *last;

        // Handled before the general types because the number stored is not the one given: the
        // DSCP is shifted into its traffic class.
        if (key == QLatin1String("TrafficClass")) {
            const auto trafficClass = rcloneTrafficClassForDscp(value);
            if (!trafficClass)
                issue(RcloneConfigValueProblem::notADscp);
            else
                config[jsonKey] = *trafficClass;
            continue;
        }

        if (kBooleanKeys.contains(key) || (type && *type == QLatin1String("bool"))) {
            const auto boolean = parseRcloneBool(value);
            if (!boolean)
                issue(RcloneConfigValueProblem::notABoolean);
            else
                config[jsonKey] = *boolean;
            continue;
        }

        if (type && kNumericTypes.contains(*type)) {
            // Text is parsed once more after trimming, so a quoted " 5 " can still pass as a
            // number. Without a known type this check does not run, and the value goes on to the
            // last step.
            const FlagValue number = value.isNumber() ? value : FlagValue::parse(value.toText().trimmed());
            if (!number.isNumber())
                issue(RcloneConfigValueProblem::notANumber);
            else
                config[jsonKey] = number.toJson();
            continue;
        }

        // A bare number under a text key must be sent as a JSON string: BufferSize given as 16 is
        // stored as "16". Under other keys a number stays a number, and values that are no numbers
        // go through toJson either way.
        const bool asText = type ? kTextTypes.contains(*type) : kTextKeys.contains(key);
        if (value.isNumber() && asText)
            config[jsonKey] = value.toText().toStdString();
        else
            config[jsonKey] = value.toJson();
    }
    return issues;
}

// Two problems have a sentence of their own; the rest share one that names the key and the
// problem. The rejected value itself does not appear in the line.
QString rcloneConfigValueIssueLogLine(const RcloneConfigValueIssue& issue)
{
    const QString head = QLatin1String("custom flag --") + issue.flag + QLatin1String(" was left out: ");
    switch (issue.problem) {
    case RcloneConfigValueProblem::conflictingDeleteMode:
        return head + QStringLiteral("Only one of --delete-before, --delete-during or --delete-after can be used.");
    case RcloneConfigValueProblem::notAllowed:
        return head + QStringLiteral("a job's flags may not make rclone run a program or read another configuration file");
    default:
        break;
    }
    return head + QLatin1String("its value does not fit rclone's ") + issue.key + QLatin1String(" (")
        + rcloneConfigValueProblemName(issue.problem) + QLatin1Char(')');
}

// Binds both lookups to one catalogue, so key and type come from the same source. A null catalogue
// is allowed: keys then come from the tables here and no type is known. The issues end in the log
// and are not returned, so a caller that must react to them needs addCustomFlagsToConfig itself.
void addCustomFlagsToConfigLogged(json& config, const CustomFlagMap& flags, const RcloneOptionsInfo* catalogue)
{
    const auto issues = addCustomFlagsToConfig(
        config, flags, [catalogue](const QString& flag) { return rcloneConfigKeyForFlag(flag, catalogue); },
        [catalogue](const QString& flag) { return rcloneOptionTypeForFlag(catalogue, flag); });
    for (const RcloneConfigValueIssue& issue : issues)
        appLogWarning(rcloneConfigValueIssueLogLine(issue));
}

} // namespace cirrodesk
