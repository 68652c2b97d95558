#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>


namespace cirrodesk {

// rclone's global option catalogue: the "main" block by flag name (rclone's
// option name with "_" replaced by "-"), the flag names of the "filter" block
// and the boolean and value flags of the blocks "main", "filter", "log", "rc"
// and "vfs". Read from the answer of the remote-control command options/info.
struct RcloneOptionsInfo {
    QHash<QString, QString> fieldNames;  // flag name -> option field name ("transfers" -> "Transfers")
    QHash<QString, QString> typeNames;   // flag name -> rclone type name ("int", "Duration", ...)
    QSet<QString> filterFlags;           // flag names of the "filter" block
    QSet<QString> boolFlags;             // flags of type "bool"
    QSet<QString> valueFlags;            // every other flag

    // Blocks or entries of another shape are passed over.
    static RcloneOptionsInfo fromJson(const nlohmann::ordered_json& answer);
    bool mapsAnyFlag() const { return !fieldNames.isEmpty(); }
};

// One rclone backend as config/providers describes it, as far as the flag
// checks need it: its flag prefix (may be empty) and its option names.
struct RcloneBackendOptions {
    QString name;
    QString prefix;
    QStringList optionNames;

    // The "providers" list of a config/providers answer.
    static QList<RcloneBackendOptions> listFromProvidersJson(const nlohmann::ordered_json& answer);
};

} // namespace cirrodesk
