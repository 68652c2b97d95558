// The user's batch templates as the preferences keep them (one JSON array
// under one key): read by the store, each template applied to the editor
// and written back.
#include "fuzz_support.h"

#include "base/preferences.h"
#include "batch/batch_template.h"

#include <nlohmann/json.hpp>

#include <QDir>

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    static Preferences* preferences =
        new Preferences(QDir::temp().filePath(QStringLiteral("fuzz_batch_templates.ini")));
    preferences->clear();
    preferences->setString(BatchUserTemplateStore::key, fuzz::inputText(data, size));
    for (const BatchTemplate& batchTemplate : BatchUserTemplateStore::load(*preferences)) {
        (void)batchTemplateStepsForApply(batchTemplate);
        (void)batchTemplateFromJson(batchTemplateToJson(batchTemplate), 0);
    }
    return 0;
}
