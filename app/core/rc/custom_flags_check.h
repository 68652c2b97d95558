#pragma once

#include "base/hook.h"
#include "rc/rclone_options_info.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

// Why a custom flag of a job does not take effect as a per-call option.
enum class CustomFlagIssueKind {
    backendOnly,         // an option of one backend (detail: the backend's flag prefix)
    startupOnly,         // read only when the daemon starts
    notReliablePerJob,   // applied only to a new connection
    filterOnly,          // belongs in the filter
    unknown,             // not a per-job option
    commandLineOnly,     // read only by rclone's command line
    unknownShort,        // a one-letter flag this application does not know
    localOnly,           // a local disk backend option
    invalidValue,        // the value does not fit the option
    deleteModeConflict,  // more than one delete mode
    notAllowed,          // makes rclone run a program or read another config file; refused
};

// "backendOnly", ...
QString customFlagIssueKindName(CustomFlagIssueKind kind);
// "CustomFlagIssueKind." + the name
QString customFlagIssueKindText(CustomFlagIssueKind kind);

struct CustomFlagIssue {
    QString flag;  // the long name without "--"; for unknownShort the letters after "-"
    CustomFlagIssueKind kind = CustomFlagIssueKind::unknown;
    std::optional<QString> detail;

    // "CustomFlagIssue(--flag, CustomFlagIssueKind.kind[, detail])", "-" for unknownShort
    QString toString() const;
    friend bool operator==(const CustomFlagIssue&, const CustomFlagIssue&) = default;
};

// The flag sets the checks know by name.
bool isStartupOnlyFlag(const QString& flag);
bool isCommandLineOnlyFlag(const QString& flag);
bool isNewConnectionOnlyFlag(const QString& flag);
bool isLocalDiskOnlyFlag(const QString& flag);

// The flags the batch filter builder turns into _filter entries (include,
// exclude, filter, ...); the word may carry "--" and "=value".
bool defaultIsBatchFilterFlag(const QString& word);

// The process-wide inputs of the checks. The defaults stand until the option
// catalogue, the provider list and the batch filter builder are wired in.
struct CustomFlagsCheckHooks {
    // The option catalogue of the selected connection; null while not loaded.
    static inline Hook<std::shared_ptr<const RcloneOptionsInfo>()> selectedCatalogue { "CustomFlagsCheckHooks::selectedCatalogue", [] {
        return std::shared_ptr<const RcloneOptionsInfo>();
    } };
    // The backends of the selected connection; empty while not loaded.
    static inline Hook<QList<RcloneBackendOptions>()> selectedProviders { "CustomFlagsCheckHooks::selectedProviders", [] {
        return QList<RcloneBackendOptions>();
    } };
    // Whether the batch filter builder turns this flag word into _filter entries.
    static inline Hook<bool(const QString& word)> isBatchFilterFlag { "CustomFlagsCheckHooks::isBatchFilterFlag", realDefault, defaultIsBatchFilterFlag };
};

// The option catalogue of the selected connection through the hook; null
// while not loaded.
std::shared_ptr<const RcloneOptionsInfo> selectedOptionCatalogue();

// Whether a per-job request carries the flag in _config.
bool requestCarriesFlag(const QString& flag, const RcloneOptionsInfo* catalogue);
// Whether a job run applies the flag (core/command previews leave out the rest).
// Never a refused flag, nor one that acts on the rclone process itself (--rc*,
// --log-file); without the catalogue every other flag that is not startup- or
// command-line-only passes.
bool jobRunAppliesFlag(const QString& flag, const RcloneOptionsInfo* catalogue);
// The verdict on one flag name; none when a request applies it.
std::optional<CustomFlagIssue> classifyCustomFlag(const QString& flag, const RcloneOptionsInfo* catalogue,
                                                  const QList<RcloneBackendOptions>& providers);

// The issues of a custom-flags text, in the order of its flags, each flag at
// most once. filterFlagsApplied: the caller turns filter flags into _filter;
// retriesApplied: the caller applies retries and retries-sleep itself;
// selectedFlags: flag words chosen outside the text (a delete-mode choice).
QList<CustomFlagIssue> classifyCustomFlags(const QString& text, bool filterFlagsApplied,
                                           const RcloneOptionsInfo* catalogue,
                                           const QList<RcloneBackendOptions>& providers, bool retriesApplied,
                                           const QStringList& selectedFlags = {});

// Before a job request starts: one warning line in the application log naming
// the flags that will not take effect. Skipped while the catalogue is not
// loaded or the text is empty. Returns the issues it reported.
QList<CustomFlagIssue> warnIneffectiveCustomFlags(const QString& text, bool filterFlagsApplied = false,
                                                  bool retriesApplied = false);

} // namespace cirrodesk
