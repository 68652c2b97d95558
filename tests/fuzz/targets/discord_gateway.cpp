// Discord's gateway frames, handled as the bot's socket hands them over (the
// client keeps its sequence and session from frame to frame, as on one
// connection), and every interaction the client reports read as the bot
// reads it before it answers a command. The client has no socket: what it
// would send goes nowhere, and its timers never fire.
#include "fuzz_support.h"

#include "bots/discord_control_service.h"
#include "bots/discord_gateway_client.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    static DiscordGatewayClient* client = [] {
        auto* created = new DiscordGatewayClient(QStringLiteral("fuzz-token"), DiscordControlService::gatewayIntents);
        QObject::connect(created, &DiscordGatewayClient::interactionCreated, created, [](const QByteArray& interaction) {
            // The client reports objects only.
            if (!nlohmann::ordered_json::parse(interaction.toStdString(), nullptr, false).is_object())
                std::abort();
            (void)DiscordControlService::applicationCommand(interaction);
        });
        return created;
    }();
    client->handleFrame(fuzz::inputText(data, size));
    return 0;
}
