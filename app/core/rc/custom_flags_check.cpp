/*
 * Judges which custom flags take effect for a single job and reports the others with a reason.
 * Names are tested against fixed tables, an option catalogue and the options of the backends,
 * while values are checked by a trial conversion into a config that is then discarded.
 * classifyCustomFlags() merges both results into one list, and the last function logs that list as
 * a warning. Catalogue, providers and the filter test can come from hooks that may be unset, so
 * each use has a fallback.
 */
#include "rc/custom_flags_check.h"

#include "rc/batch_step_filter.h"

#include "base/dprint.h"
#include "rc/rclone_config_values.h"
#include "rc/rclone_flags.h"

#include <QSet>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// Names in these sets carry no leading "--". classifyCustomFlag() consults this set before the
// catalogue, so a flag listed here is reported even when a request could carry it.
const QSet<QString> kStartupOnly { QStringLiteral("tpslimit"), QStringLiteral("tpslimit-burst"),
                                   QStringLiteral("bwlimit"), QStringLiteral("fs-cache-expire-duration"),
                                   QStringLiteral("fs-cache-expire-interval"), QStringLiteral("bind") };

const QSet<QString> kCommandLineOnly { QStringLiteral("retries"), QStringLiteral("retries-sleep"),
                                       QStringLiteral("error-on-no-transfer"), QStringLiteral("progress"),
                                       QStringLiteral("no-console") };

// This set and kLocalDiskOnly lead to an issue in classifyCustomFlag() but are not consulted by
// jobRunAppliesFlag(). Such a flag can therefore count as applied and still be reported, since its
// effect depends on more than the request.
const QSet<QString> kNewConnectionOnly {
    QStringLiteral("timeout"),        QStringLiteral("contimeout"),    QStringLiteral("expect-continue-timeout"),
    QStringLiteral("disable-http2"),  QStringLiteral("disable-http-keep-alives"), QStringLiteral("no-check-certificate"),
    QStringLiteral("ca-cert"),        QStringLiteral("client-cert"),   QStringLiteral("client-key"),
    QStringLiteral("client-pass"),    QStringLiteral("user-agent"),    QStringLiteral("http-proxy"),
    QStringLiteral("use-cookies"),    QStringLiteral("no-gzip-encoding"), QStringLiteral("max-connections"),
    QStringLiteral("dump"),           QStringLiteral("header"),        QStringLiteral("disable"),
    QStringLiteral("dscp"),
};

const QSet<QString> kLocalDiskOnly { QStringLiteral("copy-links"), QStringLiteral("skip-links"),
                                     QStringLiteral("one-file-system"), QStringLiteral("skip-specials") };

// Both names are also in kCommandLineOnly. jobRunAppliesFlag() looks here only for names of that
// set, so a name added here alone would change nothing there.
const QSet<QString> kAppliedByJobRunner { QStringLiteral("retries"), QStringLiteral("retries-sleep") };


// "--max-age=2d" gives "max-age"; a word without the hyphens is accepted too, as selected flags
// may come in either form.
QString flagNameOfWord(const QString& word)
{
    QString name = word.startsWith(QLatin1String("--")) ? word.mid(2) : word;
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0)
        name = name.left(equals);
    return name;
}

bool batchFilterFlag(const QString& word)
{
    return CustomFlagsCheckHooks::isBatchFilterFlag ? CustomFlagsCheckHooks::isBatchFilterFlag(word)
                                                    : defaultIsBatchFilterFlag(word);
}

// Any problem without a kind of its own is reported as an invalid value.
CustomFlagIssueKind issueKindFor(RcloneConfigValueProblem problem)
{
    switch (problem) {
    case RcloneConfigValueProblem::conflictingDeleteMode: return CustomFlagIssueKind::deleteModeConflict;
    case RcloneConfigValueProblem::notAllowed: return CustomFlagIssueKind::notAllowed;
    default: return CustomFlagIssueKind::invalidValue;
    }
}

// Refused by name, or by the option field the catalogue gives it.
bool refused(const QString& flag, const RcloneOptionsInfo* catalogue)
{
    return isRefusedCustomFlag(flag, rcloneConfigKeyForFlag(flag, catalogue));
}

// Flags that act on the rclone process itself rather than on the transfer:
// its own remote-control server (--rc, --rc-addr, --rc-user, ...) and its log
// file. On a command line they would reach the core/command subprocess.
bool actsOnTheCommandProcess(const QString& flag)
{
    // Trimming and lower-casing come before the test, so "--RC-Addr" is caught as well. The test
    // is a plain prefix, so every name that begins with "rc" matches, with or without a hyphen
    // after it.
    const QString name = flag.startsWith(QLatin1String("--")) ? flag.mid(2).trimmed().toLower() : flag.trimmed().toLower();
    return name.startsWith(QLatin1String("rc")) || name == QLatin1String("log-file");
}

} // namespace

QString customFlagIssueKindName(CustomFlagIssueKind kind)
{
    switch (kind) {
    case CustomFlagIssueKind::backendOnly: return QStringLiteral("backendOnly");
    case CustomFlagIssueKind::startupOnly: return QStringLiteral("startupOnly");
    case CustomFlagIssueKind::notReliablePerJob: return QStringLiteral("notReliablePerJob");
    case CustomFlagIssueKind::filterOnly: return QStringLiteral("filterOnly");
    case CustomFlagIssueKind::unknown: return QStringLiteral("unknown");
    case CustomFlagIssueKind::commandLineOnly: return QStringLiteral("commandLineOnly");
    case CustomFlagIssueKind::unknownShort: return QStringLiteral("unknownShort");
    case CustomFlagIssueKind::localOnly: return QStringLiteral("localOnly");
    case CustomFlagIssueKind::invalidValue: return QStringLiteral("invalidValue");
    case CustomFlagIssueKind::deleteModeConflict: return QStringLiteral("deleteModeConflict");
    case CustomFlagIssueKind::notAllowed: return QStringLiteral("notAllowed");
    }
    return {};
}

QString customFlagIssueKindText(CustomFlagIssueKind kind)
{
    return QLatin1String("CustomFlagIssueKind.") + customFlagIssueKindName(kind);
}

// The flag is stored without hyphens, so they are put back by kind, one for a short word and two
// otherwise: "CustomFlagIssue(--bwlimit, CustomFlagIssueKind.startupOnly)".
QString CustomFlagIssue::toString() const
{
    QString text = QLatin1String("CustomFlagIssue(")
        + (kind == CustomFlagIssueKind::unknownShort ? QLatin1String("-") : QLatin1String("--")) + flag
        + QLatin1String(", ") + customFlagIssueKindText(kind);
    if (detail)
        text += QLatin1String(", ") + *detail;
    return text + QLatin1Char(')');
}

// These lookups are exact and expect the bare name: "bwlimit" is found, "--bwlimit" is not.
bool isStartupOnlyFlag(const QString& flag) { return kStartupOnly.contains(flag); }
bool isCommandLineOnlyFlag(const QString& flag) { return kCommandLineOnly.contains(flag); }
bool isNewConnectionOnlyFlag(const QString& flag) { return kNewConnectionOnly.contains(flag); }
bool isLocalDiskOnlyFlag(const QString& flag) { return kLocalDiskOnly.contains(flag); }

bool defaultIsBatchFilterFlag(const QString& word)
{
    return isBatchFilterFlag(word);
}

// Refusal is tested first, so that a catalogue entry cannot let a refused flag through. The
// built-in list and the delete modes count even when the catalogue lacks the name, and they decide
// alone when there is no catalogue.
bool requestCarriesFlag(const QString& flag, const RcloneOptionsInfo* catalogue)
{
    if (refused(flag, catalogue))
        return false;
    if (catalogue != nullptr && catalogue->fieldNames.contains(flag))
        return true;
    return rcloneKnownConfigFlags().contains(flag) || isDeleteModeFlag(flag);
}

bool jobRunAppliesFlag(const QString& flag, const RcloneOptionsInfo* catalogue)
{
    if (refused(flag, catalogue) || actsOnTheCommandProcess(flag))
        return false;
    if (kStartupOnly.contains(flag))
        return false;
    // Settles the command-line flags here: the retry flags count as applied, the rest do not,
    // whatever the catalogue says about them.
    if (kCommandLineOnly.contains(flag))
        return kAppliedByJobRunner.contains(flag);
    if (batchFilterFlag(flag))
        return true;
    if (requestCarriesFlag(flag, catalogue))
        return true;
    // A flag that nothing above recognised is denied only if the catalogue has mappings to judge
    // by. Without a catalogue, or with one that maps no flag, it counts as applied.
    return !(catalogue != nullptr && catalogue->mapsAnyFlag());
}

// No result means that the flag acts per job. The order is part of the rule: the fixed sets come
// before requestCarriesFlag(), because a flag such as "timeout" that a request can carry would
// otherwise pass without its warning.
std::optional<CustomFlagIssue> classifyCustomFlag(const QString& flag, const RcloneOptionsInfo* catalogue,
                                                  const QList<RcloneBackendOptions>& providers)
{
    if (refused(flag, catalogue))
        return CustomFlagIssue { flag, CustomFlagIssueKind::notAllowed, std::nullopt };
    if (kStartupOnly.contains(flag))
        return CustomFlagIssue { flag, CustomFlagIssueKind::startupOnly, std::nullopt };
    if (kCommandLineOnly.contains(flag))
        return CustomFlagIssue { flag, CustomFlagIssueKind::commandLineOnly, std::nullopt };
    if (kNewConnectionOnly.contains(flag))
        return CustomFlagIssue { flag, CustomFlagIssueKind::notReliablePerJob, std::nullopt };
    if (kLocalDiskOnly.contains(flag))
        return CustomFlagIssue { flag, CustomFlagIssueKind::localOnly, std::nullopt };
    if (requestCarriesFlag(flag, catalogue))
        return std::nullopt;
    if (catalogue != nullptr && catalogue->filterFlags.contains(flag))
        return CustomFlagIssue { flag, CustomFlagIssueKind::filterOnly, std::nullopt };

    // The longest matching prefix wins, as one prefix can begin another. With the prefixes "a" and
    // "a-b", the flag "a-b-c-d" belongs to "a-b" and its option is looked up as "c_d". The hyphen
    // added in the test keeps "a" from matching "ab-c".
    const RcloneBackendOptions* best = nullptr;
    for (const RcloneBackendOptions& backend : providers) {
        if (backend.prefix.isEmpty() || !flag.startsWith(backend.prefix + QLatin1Char('-')))
            continue;
        if (best == nullptr || backend.prefix.size() > best->prefix.size())
            best = &backend;
    }
    if (best != nullptr) {
        QString option = flag.mid(best->prefix.size() + 1);
        option.replace(QLatin1Char('-'), QLatin1Char('_'));
        // The prefix goes along as the detail, so the message can tell which backend the option
        // belongs to.
        if (best->optionNames.contains(option))
            return CustomFlagIssue { flag, CustomFlagIssueKind::backendOnly, best->prefix };
    }
    return CustomFlagIssue { flag, CustomFlagIssueKind::unknown, std::nullopt };
}

// Works in two passes: the first converts all values and keeps the problems found, the second
// walks the words and gives each flag name at most one issue, in the order of the text.
QList<CustomFlagIssue> classifyCustomFlags(const QString& text, bool filterFlagsApplied,
                                           const RcloneOptionsInfo* catalogue,
                                           const QList<RcloneBackendOptions>& providers, bool retriesApplied,
                                           const QStringList& selectedFlags)
{
    const QStringList words = splitCustomFlagsString(text);

    // Value check over the selected delete mode and the text's flags.
    QStringList checked;
    // Of the flags selected outside the text only delete modes join the check, so that a mode
    // typed in the text can be found to conflict with a selected one. The "--" is added where it
    // is missing because the text's words carry it too.
    for (const QString& selected : selectedFlags) {
        if (isDeleteModeFlag(flagNameOfWord(selected)))
            checked.append(selected.startsWith(QLatin1String("--")) ? selected : QLatin1String("--") + selected);
    }
    checked += words;
    // Only the returned issues are used; the converted values in this object are dropped.
    nlohmann::ordered_json scratch = nlohmann::ordered_json::object();
    const auto valueIssues = addCustomFlagsToConfig(
        scratch, flagTokensToConfigMap(checked),
        [catalogue](const QString& flag) { return rcloneConfigKeyForFlag(flag, catalogue); },
        [catalogue](const QString& flag) { return rcloneOptionTypeForFlag(catalogue, flag); });
    QList<CustomFlagIssue> kept;  // one per flag, a later one replacing the earlier in place
    for (const RcloneConfigValueIssue& valueIssue : valueIssues) {
        const CustomFlagIssue issue { valueIssue.flag, issueKindFor(valueIssue.problem), std::nullopt };
        auto existing = std::find_if(kept.begin(), kept.end(),
                                     [&](const CustomFlagIssue& other) { return other.flag == issue.flag; });
        if (existing != kept.end())
            *existing = issue;
        else
            kept.append(issue);
    }
    const auto keptFor = [&](const QString& flag) -> const CustomFlagIssue* {
        for (const CustomFlagIssue& issue : kept) {
            if (issue.flag == flag)
                return &issue;
        }
        return nullptr;
    };

    QList<CustomFlagIssue> issues;
    QSet<QString> shortWordsSeen;
    QSet<QString> namesSeen;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        if (isShortFlagToken(word)) {
            // A repeated short word is reported once. The comparison is by the whole word, so "-x"
            // and "-xy" give two issues.
            if (!shortWordsSeen.contains(word)) {
                shortWordsSeen.insert(word);
                issues.append({ word.mid(1), CustomFlagIssueKind::unknownShort, std::nullopt });
            }
            continue;
        }
        if (!word.startsWith(QLatin1String("--")))
            continue;
        const QString body = word.mid(2);
        const qsizetype equals = body.indexOf(QLatin1Char('='));
        const QString name = (equals >= 0 ? body.left(equals) : body).trimmed();
        // In "--transfers 4 --checksum" the 4 is stepped over and the loop goes on at
        // "--checksum". A flag written with "=" already has its value and takes no further word.
        if (equals < 0 && i + 1 < words.size() && !words.at(i + 1).startsWith(QLatin1String("--"))
            && !isShortFlagToken(words.at(i + 1))) {
            ++i;  // its value
        }
        if (name.isEmpty() || namesSeen.contains(name))
            continue;
        // Recorded before any verdict, so a later repeat is skipped even if the first one was
        // fine. The closing loop relies on this set too.
        namesSeen.insert(name);

        // A value problem takes precedence over the verdict on the name, which keeps it to one
        // issue per flag.
        if (const CustomFlagIssue* issue = keptFor(name)) {
            issues.append(*issue);
            continue;
        }
        if (retriesApplied && kAppliedByJobRunner.contains(name))
            continue;
        const auto verdict = classifyCustomFlag(name, catalogue, providers);
        if (!verdict)
            continue;
        // A filter flag is left out only if the caller applies filters and the filter test knows
        // the name; otherwise it would silently do nothing, so it stays in the list.
        if (verdict->kind == CustomFlagIssueKind::filterOnly && filterFlagsApplied && batchFilterFlag(name))
            continue;
        issues.append(*verdict);
    }

    // A conflict with a delete mode chosen outside the text.
    for (const CustomFlagIssue& issue : kept) {
        // The name test prevents a conflict that the main loop already listed from appearing
        // twice.
        if (issue.kind == CustomFlagIssueKind::deleteModeConflict && !namesSeen.contains(issue.flag))
            issues.append(issue);
    }
    return issues;
}

std::shared_ptr<const RcloneOptionsInfo> selectedOptionCatalogue()
{
    return CustomFlagsCheckHooks::selectedCatalogue ? CustomFlagsCheckHooks::selectedCatalogue() : nullptr;
}

QList<CustomFlagIssue> warnIneffectiveCustomFlags(const QString& text, bool filterFlagsApplied, bool retriesApplied)
{
    // The shared pointer is held for the whole function, which keeps the raw pointer passed on
    // below valid. Without a catalogue nothing is reported, as the names could not be judged.
    const auto catalogue = selectedOptionCatalogue();
    if (!catalogue || text.trimmed().isEmpty())
        return {};
    // With no provider hook the list is empty, and a backend's flag is then reported as unknown
    // instead of backendOnly.
    const QList<RcloneBackendOptions> providers =
        CustomFlagsCheckHooks::selectedProviders ? CustomFlagsCheckHooks::selectedProviders() : QList<RcloneBackendOptions>();
    const QList<CustomFlagIssue> issues =
        classifyCustomFlags(text, filterFlagsApplied, catalogue.get(), providers, retriesApplied);
    if (!issues.isEmpty()) {
        QStringList texts;
        for (const CustomFlagIssue& issue : issues)
            texts.append(issue.toString());
        appLogWarning(QStringLiteral("Custom flags not applied per job (#987): ") + texts.join(QStringLiteral(", ")));
    }
    return issues;
}

} // namespace cirrodesk
