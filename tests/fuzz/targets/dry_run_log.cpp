// rclone's JSON log of a dry run, as every dry-run preview reads it.
#include "fuzz_support.h"

#include "jobs/dry_run_log.h"

#include <nlohmann/json.hpp>

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DryRunBytes bytes;
    DryRunSkippedDeletes skipped;
    (void)forEachDryRunLogEntry(fuzz::inputText(data, size), [&](const nlohmann::ordered_json& entry) {
        (void)dryRunLogLine(entry);
        (void)dryRunLogStats(entry);
        bytes.add(entry);
        skipped.add(entry);
    });
    return 0;
}
