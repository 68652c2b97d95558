// rclone.conf text a user imports, and the export round trip: what is written
// out from what was read reads back as the same remotes.
#include "fuzz_support.h"

#include "rclone_config/rclone_conf_transfer.h"
#include "rclone_config/remote_config_import.h"
#include "rclone_config/remote_config_transfer.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RemoteConfiguration remotes;
    try {
        remotes = parseRcloneConf(fuzz::inputText(data, size));
    } catch (const EncryptedRcloneConfException&) {
        return 0;
    } catch (const InvalidRcloneConfException&) {
        return 0;
    }
    const RemoteConfiguration current = RemoteConfiguration::parse(R"({"drive":{"type":"drive","token":"x"}})");
    const QList<ImportCandidate> candidates = compareImport(remotes, current);
    const QSet<QString> existing {QStringLiteral("drive")};
    QSet<QString> selected;
    QMap<QString, ConflictResolution> resolutions;
    for (const ImportCandidate& candidate : candidates) {
        selected.insert(candidate.name);
        resolutions.insert(candidate.name, ConflictResolution::keepBoth);
    }
    (void)keepBothNames(candidates, existing, selected, resolutions);
    for (const ConfigOp& step : planImport(candidates, existing, selected, resolutions))
        (void)configCreateBody(step);
    (void)riskyImportedOptions(planImport(candidates, existing, selected, {}));
    (void)remotesAsText(remotes);
    (void)withoutSecrets(remotes, {});
    try {
        const QString written = writeRcloneConf(remotes);
        // The file's order is its own (names ascending, "type" first): compare
        // as maps.
        if (nlohmann::json::parse(parseRcloneConf(written).dump()) != nlohmann::json::parse(remotes.dump()))
            std::abort();
    } catch (const RcloneConfWriteException&) {
    }
    return 0;
}
