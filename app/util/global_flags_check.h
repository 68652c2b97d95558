#pragma once

#include "util/rclone_options_info.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace cirrodesk {

class AppLocalizations;

// What is wrong with one word of the global-flags text.
enum class GlobalFlagIssueKind { typographicDash, typographicSpace, typographicQuote, invisibleChar, singleDash,
                                 endOfFlags, strayToken };

struct GlobalFlagIssue {
    QString word;
    GlobalFlagIssueKind kind = GlobalFlagIssueKind::strayToken;
    std::optional<QString> flagName; // singleDash: the flag's name without its value
    bool operator==(const GlobalFlagIssue&) const = default;
};

// The checks of the daemon supervisor, wired in where it is built. Until
// then the text counts as clean and nothing can be mended.
struct GlobalFlagChecks {
    static inline std::function<QList<GlobalFlagIssue>(const QString& flags, const RcloneOptionsInfo* optionsInfo,
                                                       const QList<RcloneBackendOptions>& providers)>
        checkGlobalFlagsWith = [](const QString&, const RcloneOptionsInfo*, const QList<RcloneBackendOptions>&) {
            return QList<GlobalFlagIssue>();
        };
    static inline std::function<std::optional<QString>(const QString& flags, const RcloneOptionsInfo* optionsInfo,
                                                        const QList<RcloneBackendOptions>& providers)>
        fixGlobalFlagTypographyWith = [](const QString&, const RcloneOptionsInfo*, const QList<RcloneBackendOptions>&) {
            return std::optional<QString>();
        };
};

// The word with its invisible characters shown as visible marks ("<U+200B>").
QString visibleWord(const QString& word);
// The message of one issue, in the catalogue's words.
QString globalFlagIssueMessage(const AppLocalizations& localizations, const GlobalFlagIssue& issue);

} // namespace cirrodesk
