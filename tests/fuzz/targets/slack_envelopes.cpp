// Slack's Socket Mode envelopes, handled as the bot's socket hands them over.
// The configured user is one no frame names, so a slash command is read but
// never started.
#include "fuzz_support.h"

#include "bots/slack_control_service.h"
#include "settings/settings_state.h"

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    // Not usable (no tokens): the loop waits and never connects.
    static SlackControlService* service = [] {
        auto* created = new SlackControlService([] { return SettingsState(); }, [](bool) {});
        created->start();
        return created;
    }();
    service->handleFrame(fuzz::inputText(data, size));
    return 0;
}
