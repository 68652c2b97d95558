/*
 * Works out which words of the global flags setting apply to the running daemon, and tells the
 * user about those it was started without. Positions in the setting tie the steps together: a
 * launch or a background probe stores indexes, and daemonGlobalFlagWords turns them back into
 * words. VFS flags go another way, as a call to the daemon once it has a port. A notice is
 * recorded in parts during the start and handed out once later.
 */
#include "daemon/embedded_rclone_manager.h"

#include "base/detached_task.h"
#include "base/alert_provider.h"
#include "base/dprint.h"
#include "daemon/global_flags_check.h"
#include "daemon/global_flags_retry.h"
#include "l10n/app_localizations.h"
#include "rc/rc_reply.h"
#include "rc/custom_flags_check.h"
#include "rc/rclone_flags.h"

#include <nlohmann/json.hpp>

// EmbeddedRcloneManager: the global flags of the daemon (the words kept for
// other rclone commands, the VFS defaults, the probe of a reused daemon) and
// the notice when the daemon came up without some of them.

namespace cirrodesk {

// ---------------------------------------------------------------------------
// Flag words
// ---------------------------------------------------------------------------

QSet<int> EmbeddedRcloneManager::defaultReportedGlobalFlagWords(const QString& flags)
{
    return reportedGlobalFlagWordsWith(flags, std::nullopt, {});
}

QList<GlobalFlagIssue> EmbeddedRcloneManager::defaultCheckGlobalFlags(const QString& flags)
{
    // The local shared pointer keeps the catalogue alive while the check reads it through the bare
    // pointer.
    const std::shared_ptr<const RcloneOptionsInfo> catalogue = selectedOptionCatalogue();
    return GlobalFlagChecks::checkGlobalFlagsWith(flags, catalogue.get(), CustomFlagsCheckHooks::selectedProviders());
}

// Picks words by position, in the order of the indexes. With words a, b, c, indexes 0, 2, 5 and
// reported index 2 the result is just a: 2 is reported and 5 lies past the end. Without indexes,
// the words left after taking out the VFS flags are the choice.
QStringList EmbeddedRcloneManager::globalFlagWordsForCommands(const QStringList& words,
                                                             const std::optional<QList<int>>& indexes,
                                                             const QSet<int>& reportedIndexes)
{
    const QList<int> chosen = indexes ? *indexes : partitionVfsFlags(words).keptIndices;
    QStringList result;
    for (const int index : chosen) {
        if (index >= 0 && index < words.size() && !reportedIndexes.contains(index))
            result.append(words.at(index));
    }
    return result;
}

QStringList EmbeddedRcloneManager::daemonGlobalFlagWords() const
{
    // Indexes from a launch go before probed ones. A list that is set but empty still counts and
    // yields no words; only when both are unset does the choice fall to the partition.
    return globalFlagWordsForCommands(splitFlagsString(_globalFlags), _keptFlagIndexes ? _keptFlagIndexes : _probedFlagIndexes,
                                      reportedGlobalFlagWords(_globalFlags));
}

QCoro::Task<void> EmbeddedRcloneManager::_applyVfsDefaults()
{
    if (_port == -1)
        co_return;
    const PartitionedFlags partition = partitionVfsFlags(splitFlagsString(_globalFlags));
    if (partition.vfsOptions.empty())
        co_return;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["vfs"] = partition.vfsOptions;
    QStringList names;
    for (auto it = partition.vfsOptions.begin(); it != partition.vfsOptions.end(); ++it)
        names.append(QString::fromStdString(it.key()));
    // The outcome goes to the log alone; with status 0 the reason comes from errorText, otherwise
    // from the status and body.
    const RcReply answer = co_await call(QStringLiteral("options/set"), body, configCallTimeout);
    if (answer.statusCode == 200)
        appLogInfo(QStringLiteral("Applied VFS defaults via options/set: ") + names.join(QStringLiteral(", ")));
    else if (answer.statusCode == 0)
        appLogError(QStringLiteral("options/set for VFS defaults failed: ") + answer.errorText);
    else
        appLogError(QStringLiteral("options/set for VFS defaults failed: ") + QString::number(answer.statusCode) + u' '
                    + QString::fromUtf8(answer.body));
}

// ---------------------------------------------------------------------------
// Dropped-flags notice
// ---------------------------------------------------------------------------

namespace {

// The catalogue as the flag texts read it: the text of a key with its
// placeholders left as "{name}".
GlobalFlagTexts flagTextsOf(const AppLocalizations* localizations)
{
    if (!localizations)
        return GlobalFlagTexts();
    // The lambda keeps the bare pointer, so the localizations must outlive it; both callers here
    // use it up within one expression.
    return [localizations](const QString& key) {
        for (const l10n::KeyInfo& info : l10n::catalogueKeys()) {
            if (key != QLatin1String(info.key))
                continue;
            QVariantList values;
            for (const l10n::PlaceholderInfo& placeholder : info.placeholders) {
                // A placeholder of another type cannot hold a "{name}" marker, so the whole text
                // falls back to English.
                if (placeholder.type != l10n::PlaceholderType::text)
                    return englishGlobalFlagText(key);
                values.append(QStringLiteral("{") + QString::fromLatin1(placeholder.name) + QStringLiteral("}"));
            }
            return l10n::callAccessor(*localizations, key, values).value_or(englishGlobalFlagText(key));
        }
        return englishGlobalFlagText(key);
    };
}

QString issueList(const QList<GlobalFlagIssue>& issues)
{
    QStringList parts;
    for (const GlobalFlagIssue& issue : issues)
        parts.append(issue.displayToken() + QStringLiteral(" (") + globalFlagIssueKindName(issue.kind) + u')');
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Answers the message for the start response and also keeps its parts, so that a later taker can
// build the text again with its own localizations. A new record replaces one not yet taken. Flags
// that look mistyped are only reported, not changed.
QString EmbeddedRcloneManager::recordDroppedGlobalFlags(const QString& globalFlags, const QStringList& droppedWords,
                                                        bool partial)
{
    const QList<GlobalFlagIssue> issues = checkGlobalFlags ? checkGlobalFlags(globalFlags) : QList<GlobalFlagIssue>();
    if (!issues.isEmpty())
        appLogWarning(QStringLiteral("Global flags that look mistyped: ") + issueList(issues));
    _pendingDroppedNotice = DroppedFlagsNotice { droppedWords, partial, issues };
    const AppLocalizations* l = pageLocalizations ? pageLocalizations() : nullptr;
    return droppedGlobalFlagsMessage(flagTextsOf(l), droppedWords, partial, issues);
}

std::optional<QString> EmbeddedRcloneManager::takeDroppedGlobalFlagsNotice(const AppLocalizations* localizations)
{
    // The exchange empties the slot before the text is built, so a second call finds nothing and
    // the notice is given once.
    const std::optional<DroppedFlagsNotice> notice = std::exchange(_pendingDroppedNotice, std::nullopt);
    if (!notice)
        return std::nullopt;
    return droppedGlobalFlagsMessage(flagTextsOf(localizations), notice->droppedWords, notice->partial, notice->issues,
                                     false);
}

bool EmbeddedRcloneManager::showDroppedGlobalFlagsNotice(AlertNotifier& alertNotifier,
                                                         const AppLocalizations* localizations)
{
    const std::optional<QString> text = takeDroppedGlobalFlagsNotice(localizations);
    if (!text)
        return false;
    alertNotifier.showAlert(*text);
    return true;
}

// ---------------------------------------------------------------------------
// Probe of a reused daemon
// ---------------------------------------------------------------------------

namespace {

// The parameters are taken by value because they are still read after the first suspension, when
// the caller's own variables may be gone.
QCoro::Task<void> probeInBackground(AliveToken alive, QString globalFlags,
                                    QString path, std::function<void(QList<int>)> store)
{
    try {
        const QStringList words = splitFlagsString(globalFlags);
        const GlobalFlagHelpProbe probe = rcloneHelpProbe(path);
        const QList<int> indexes = co_await probeDaemonGlobalFlagIndexes(words, probe);
        // The manager can be destroyed while the probe runs, and store holds its bare this
        // pointer.
        if (*alive)
            store(indexes);
    } catch (const std::exception& error) {
        if (*alive)
            appLogWarning(QStringLiteral("Probing the global flags of the running rclone failed: ")
                          + QString::fromUtf8(error.what()));
    }
}

} // namespace

void EmbeddedRcloneManager::_probeRunningDaemonGlobalFlags(QString globalFlags, QString path)
{
    // The indexes are positions in the probed text, so after a change of the setting they would
    // pick the wrong words: index 1 of "a b" is b, but of "c a b" it is a. Kept indexes come from
    // a launch of this manager and make the probe's answer needless.
    const std::function<void(QList<int>)> store = [this, globalFlags](QList<int> indexes) {
        // Only while the settings and the daemon are still the ones probed.
        if (_globalFlags == globalFlags && !_keptFlagIndexes)
            _probedFlagIndexes = indexes;
    };
    runDetached(probeInBackground(_alive.token(), globalFlags, path, store),
                QStringLiteral("probing the global flags of the running rclone"));
}

} // namespace cirrodesk
