// Flag texts a user types or imports: the one flag tokenizer, the short-flag
// rewrite, the custom-flag map of a job and the global-flags checks.
#include "fuzz_support.h"

#include "daemon/global_flags_check.h"
#include "jobs/job_custom_flags.h"
#include "rc/rclone_flags.h"

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::inputText(data, size);
    (void)splitFlagWords(text);
    (void)tokenizeFlags(text);
    (void)splitCustomFlagsString(text);
    (void)parseCustomFlags(text);
    (void)partitionJobCustomFlags(text);
    (void)trackRenamesFlagsIn(text);
    (void)refusedCustomFlagOfConfig(text);
    (void)checkGlobalFlagsWith(text, std::nullopt, {});
    (void)fixGlobalFlagTypographyWith(text, std::nullopt, {});
    (void)reportedGlobalFlagWordsWith(text, std::nullopt, {});
    return 0;
}
