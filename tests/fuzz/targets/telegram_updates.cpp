// Telegram's getUpdates answers, read as the bot's poll reads them: the next
// offset and the texts of the messages accepted as commands.
#include "fuzz_support.h"

#include "bots/telegram_control_service.h"

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = fuzz::inputBytes(data, size);
    for (const std::optional<qint64> chatId : {std::optional<qint64>(42), std::optional<qint64>()}) {
        qint64 nextOffset = 0;
        (void)TelegramControlService::readUpdates(body, chatId, 1700000000, nextOffset);
    }
    return 0;
}
