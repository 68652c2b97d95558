// The forum's answers (the feature category and a topic) and the update feed.
#include "fuzz_support.h"

#include "app_update/app_updater.h"
#include "forum/forum_data.h"

#include <nlohmann/json.hpp>

using namespace cirrodesk;

// The same bytes go to three independent readers, each in its own try block, so input that one
// rejects by throwing still reaches the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::inputText(data, size);
    try {
        (void)ForumData::featureTopicsOf(text, QStringLiteral("https://forum.example"));
    } catch (const std::exception&) {
    }
    try {
        (void)ForumData::topicBodyOf(text);
    } catch (const std::exception&) {
    }
    // Narrower than the catches above: a nlohmann::json exception is no std::runtime_error, so one
    // escaping here ends the run as a finding.
    try {
        if (const std::optional<AppRelease> release = AppUpdater::newestRelease(fuzz::inputBytes(data, size)))
            (void)AppUpdater::isNewerVersion(release->version, QStringLiteral("0.1.0"));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
