// Batch files a user imports, and the export round trip: what is written out
// from what was read reads back.
#include "fuzz_support.h"

#include "base/json_parse.h"
#include "batch/batch_file.h"

#include <nlohmann/json.hpp>

#include <QDate>

#include <cstdlib>

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BatchFileImport imported;
    try {
        imported = parseBatchFile(fuzz::inputText(data, size));
    } catch (const BatchFileError&) {
        return 0;
    } catch (const OutsideJsonError&) {
        return 0;
    }
    (void)batchStepsHoldSecretValues(imported.content.steps);
    (void)batchStepsWithoutSecretValues(imported.content.steps);
    const QString written = batchFileText(buildBatchFileJson(imported.content, QDate(2026, 12, 19)));
    // A file this program wrote reads back as what it was written from.
    try {
        if (!(parseBatchFile(written).content == imported.content))
            std::abort();
    } catch (const std::exception&) {
        std::abort();
    }
    return 0;
}
