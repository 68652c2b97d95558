#pragma once

#include "base/hook.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace cirrodesk {

class AppLocalizations;
struct RcloneBackendOptions;
struct RcloneOptionsInfo;

// The checks below read a flags text as the one flag tokenizer splits it
// (tokenizeFlags in rc/rclone_flags.h); word i is the same word the custom
// flags number i.

enum class GlobalFlagIssueKind {
    typographicDash,
    typographicSpace,
    typographicQuote,
    invisibleChar,
    singleDash,
    endOfFlags,
    strayToken,
};
// The enum name ("typographicDash", ...).
QString globalFlagIssueKindName(GlobalFlagIssueKind kind);
// The four kinds that the repair fixes.
bool isTypographicGlobalFlagIssue(GlobalFlagIssueKind kind);

struct GlobalFlagIssue {
    QString word;
    GlobalFlagIssueKind kind = GlobalFlagIssueKind::strayToken;
    // Set for singleDash only: the flag name after the one dash, cut at "=".
    std::optional<QString> flagName;

    bool operator==(const GlobalFlagIssue&) const = default;
    QString displayToken() const;
    // "GlobalFlagIssue(<word>, <kind>[, <flag name>])".
    QString toString() const;
};

// The flag names the check knows (without dashes, "-" between words).
struct KnownGlobalFlags {
    QSet<QString> boolFlags;
    QSet<QString> knownNames;
    QSet<QString> valueFlags;
};

// What the check needs of rclone's option catalogue (`options/info`).
struct GlobalFlagOptionNames {
    QSet<QString> mainFlagNames;
    QSet<QString> filterFlagNames;
    // Over the blocks main, filter, log, rc and vfs.
    QSet<QString> boolFlagNames;
    QSet<QString> valueFlagNames;
};

// What the check needs of one backend of `config/providers`.
struct GlobalFlagBackend {
    struct Option {
        QString name;
        QString type;
    };
    QString prefix;
    QList<Option> options;
};

// The catalogue's names plus every backend option as prefix + "-" + name with
// "_" turned into "-" (bool options among the boolean flags, the others among
// the valued ones). optionsInfo may be absent.
KnownGlobalFlags knownGlobalFlags(const std::optional<GlobalFlagOptionNames>& optionsInfo,
                                  const QList<GlobalFlagBackend>& providers);

// Every suspicious word: words in text order, each word's kinds in the order
// found. Empty: nothing suspicious.
QList<GlobalFlagIssue> checkGlobalFlags(const QString& text, const QSet<QString>& boolFlags,
                                        const QSet<QString>& knownNames, const QSet<QString>& valueFlags);
QList<GlobalFlagIssue> checkGlobalFlagsWith(const QString& text, const std::optional<GlobalFlagOptionNames>& optionsInfo,
                                            const QList<GlobalFlagBackend>& providers);

// The text with its typographic faults repaired, or nullopt when no word has
// one.
std::optional<QString> fixGlobalFlagTypography(const QString& text, const QSet<QString>& boolFlags,
                                               const QSet<QString>& knownNames, const QSet<QString>& valueFlags);
std::optional<QString> fixGlobalFlagTypographyWith(const QString& text,
                                                   const std::optional<GlobalFlagOptionNames>& optionsInfo,
                                                   const QList<GlobalFlagBackend>& providers);

// The global-flags checks as the settings page and its banner call them. The
// daemon supervision may install versions that know rclone's option catalogue;
// the defaults check the words without it.
struct GlobalFlagChecks {
    static inline Hook<QList<GlobalFlagIssue>(const QString& flags, const RcloneOptionsInfo* optionsInfo,
                                                       const QList<RcloneBackendOptions>& providers)>
        checkGlobalFlagsWith { "GlobalFlagChecks::checkGlobalFlagsWith", realDefault, [](const QString& flags, const RcloneOptionsInfo*, const QList<RcloneBackendOptions>&) {
            return cirrodesk::checkGlobalFlagsWith(flags, std::nullopt, {});
        } };
    static inline Hook<std::optional<QString>(const QString& flags, const RcloneOptionsInfo* optionsInfo,
                                                        const QList<RcloneBackendOptions>& providers)>
        fixGlobalFlagTypographyWith { "GlobalFlagChecks::fixGlobalFlagTypographyWith", realDefault, [](const QString& flags, const RcloneOptionsInfo*,
                                         const QList<RcloneBackendOptions>&) {
            return cirrodesk::fixGlobalFlagTypographyWith(flags, std::nullopt, {});
        } };
};

// Indexes (into tokenizeFlags) of the words that take part in a
// reported issue: each word with an issue, the value it claimed, and the flag
// that claimed it.
QSet<int> reportedGlobalFlagWords(const QString& text, const QSet<QString>& boolFlags, const QSet<QString>& knownNames,
                                  const QSet<QString>& valueFlags);
QSet<int> reportedGlobalFlagWordsWith(const QString& text, const std::optional<GlobalFlagOptionNames>& optionsInfo,
                                      const QList<GlobalFlagBackend>& providers);

// The word with each invisible character written as <U+XXXX>.
QString displayGlobalFlagWord(const QString& word);

// A message catalogue as these texts use it: the text of a key in the user's
// language, placeholders ({word}, {flagName}) not yet filled in.
using GlobalFlagTexts = std::function<QString(const QString& key)>;
// The English texts of the keys used here.
QString englishGlobalFlagText(const QString& key);

// The one-line message of an issue.
QString globalFlagIssueMessage(const GlobalFlagTexts& localizations, const GlobalFlagIssue& issue);
// The message of one issue in the catalogue's words, the word made visible.
QString globalFlagIssueMessage(const AppLocalizations& localizations, const GlobalFlagIssue& issue);

// The notice after the daemon came up without some (partial) or all of the
// global flags. Without localizations (null) the English texts are used and
// each issue reads "<word> (<kind>)".
QString droppedGlobalFlagsMessage(const GlobalFlagTexts& localizations, const QStringList& droppedWords, bool partial,
                                  const QList<GlobalFlagIssue>& issues, bool restarted = true);

// The words with the values of secret flags (by the rclone.conf secret rules)
// replaced by "<redacted>", for log lines: --name=value and --name value.
QStringList redactGlobalFlagWordsForLog(const QStringList& words);

} // namespace cirrodesk
