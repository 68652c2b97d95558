#pragma once

#include "rc/rclone_flags.h"

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

namespace cirrodesk {

struct RcloneOptionsInfo;

// The 24 flags whose _config key the camel-case rule would get wrong.
const QSet<QString>& rcloneKnownConfigFlags();

// The catalogue's field name for the flag when it has one; else the built-in
// exceptions; else the flag's parts camel-cased (multi-thread-streams ->
// MultiThreadStreams). catalogue may be null.
QString rcloneConfigKeyForFlag(const QString& flag, const RcloneOptionsInfo* catalogue);
// The catalogue's type name for the flag, none without one.
std::optional<QString> rcloneOptionTypeForFlag(const RcloneOptionsInfo* catalogue, const QString& flag);

// Booleans as they are; 1 and 0; "1", "t", "T", "true", "TRUE", "True" and the
// matching false forms. Everything else none.
std::optional<bool> parseRcloneBool(const FlagValue& value);
// Whether one flag word as typed turns the dry run off: a long or short
// dry-run flag or a cluster that holds one ("--dry-run=false", "-n=0",
// "-vn=false") with a value other than true.
bool flagWordSwitchesDryRunOff(const QString& word);
// The flag text without the words that turn the dry run off (each dropped
// whole, the other letters of a cluster with it); the rest as typed.
QString withoutDryRunSwitchOffWords(const QString& text);

// 0..63 from an integer, decimal digits or a DSCP name (EF, AF11, LE, ...).
std::optional<int> parseRcloneDscp(const FlagValue& value);
// The DSCP value shifted into the traffic-class byte (EF gives 184).
std::optional<int> rcloneTrafficClassForDscp(const FlagValue& value);

bool rcloneConfigKeyIsStringList(const QString& key, const std::optional<QString>& type);

// The delete-mode flags (with or without a leading "--") and their DeleteMode
// numbers: delete-before 1, delete-during 2, delete-after 3.
bool isDeleteModeFlag(const QString& name);
std::optional<int> deleteModeNumber(const QString& name);

// Flags never passed on from a job definition: any that makes rclone run a
// program (--password-command, --metadata-mapper, --sftp-ssh, every --*-command) or read
// another configuration file (--config). Job definitions also arrive by import,
// from chat bots and from the web server. key is the _config key the flag
// would go to, when known.
bool isRefusedCustomFlag(const QString& flag, const QString& key = {});

// Whether a flag that names a location (the _config keys BackupDir,
// CompareDest and CopyDest) carries a value that the check of remote texts
// from outside refuses: rclone opens that location as it opens a job's own,
// so an on-the-fly backend there could run a program just the same.
bool isRefusedCustomFlagValue(const QString& key, const QList<FlagValue>& values);

enum class RcloneConfigValueProblem {
    notABoolean,
    notANumber,
    notAKeyValue,
    notAHeader,
    notADscp,
    conflictingDeleteMode,
    notAllowed,
};
QString rcloneConfigValueProblemName(RcloneConfigValueProblem problem);

// One custom flag left out of _config, and why.
struct RcloneConfigValueIssue {
    QString flag;  // without "--"
    QString key;   // the _config key it was meant for
    RcloneConfigValueProblem problem = RcloneConfigValueProblem::notABoolean;

    // "--" + flag + " (" + key + "): " + problem
    QString toString() const;
    friend bool operator==(const RcloneConfigValueIssue&, const RcloneConfigValueIssue&) = default;
};
size_t qHash(const RcloneConfigValueIssue& issue, size_t seed = 0);

using RcloneConfigKeyLookup = std::function<QString(const QString& flag)>;
using RcloneOptionTypeLookup = std::function<std::optional<QString>(const QString& flag)>;

// Writes the custom flags into the _config object with their keys and types,
// adding or replacing entries (never removing one). Values that do not fit are
// left out and returned as issues: delete-mode issues first, then the others
// in map order.
QList<RcloneConfigValueIssue> addCustomFlagsToConfig(nlohmann::ordered_json& config, const CustomFlagMap& flags,
                                                     const RcloneConfigKeyLookup& keyForFlag,
                                                     const RcloneOptionTypeLookup& typeForFlag);

// The log line of one issue.
QString rcloneConfigValueIssueLogLine(const RcloneConfigValueIssue& issue);

// addCustomFlagsToConfig with the catalogue's lookups (catalogue may be null),
// one warning in the application log per issue. What a request does with its
// custom flags after setting its own _config entries.
void addCustomFlagsToConfigLogged(nlohmann::ordered_json& config, const CustomFlagMap& flags,
                                  const RcloneOptionsInfo* catalogue);

} // namespace cirrodesk
