// Job files a user imports: the file read and checked entry by entry as the
// import reads it before anything is stored, and each job's configuration
// record loaded into the editor's form.
#include "fuzz_support.h"

#include "jobs/job_config.h"
#include "jobs/job_maintenance.h"

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const QList<JobImportEntry> entries = readJobImportFile(fuzz::inputBytes(data, size));
        for (const JobImportEntry& entry : entries) {
            JobConfigForm form;
            try {
                (void)loadJobConfigJson(entry.job.configJson.toOptional(), form);
                (void)buildJobConfigJson(form);
            } catch (const JobConfigError&) {
            }
        }
    } catch (const JobImportError&) {
    }
    return 0;
}
