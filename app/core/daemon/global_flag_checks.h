#pragma once

#include "daemon/global_flags_check.h"
#include "rc/rclone_options_info.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace cirrodesk {

class AppLocalizations;

// The global-flags checks as the settings page and its banner call them. The
// daemon supervision may install versions that know rclone's option catalogue;
// the defaults check the words without it.
struct GlobalFlagChecks {
    static inline std::function<QList<GlobalFlagIssue>(const QString& flags, const RcloneOptionsInfo* optionsInfo,
                                                       const QList<RcloneBackendOptions>& providers)>
        checkGlobalFlagsWith = [](const QString& flags, const RcloneOptionsInfo*, const QList<RcloneBackendOptions>&) {
            return cirrodesk::checkGlobalFlagsWith(flags, std::nullopt, {});
        };
    static inline std::function<std::optional<QString>(const QString& flags, const RcloneOptionsInfo* optionsInfo,
                                                        const QList<RcloneBackendOptions>& providers)>
        fixGlobalFlagTypographyWith = [](const QString& flags, const RcloneOptionsInfo*,
                                         const QList<RcloneBackendOptions>&) {
            return cirrodesk::fixGlobalFlagTypographyWith(flags, std::nullopt, {});
        };
};

// The message of one issue in the catalogue's words, the word made visible.
QString globalFlagIssueMessage(const AppLocalizations& localizations, const GlobalFlagIssue& issue);

} // namespace cirrodesk
