#pragma once

// The waits of the chat-bot connections; tests shorten them.

#include <chrono>

namespace cirrodesk {

struct BotTiming {
    // Between two checks of the settings.
    static inline std::chrono::milliseconds settingsCheck { std::chrono::seconds(2) };
    // Telegram: after a failed poll.
    static inline std::chrono::milliseconds pollErrorPause { std::chrono::seconds(5) };
    // Telegram: how long the server holds one poll open.
    static inline int pollSeconds = 25;
    // Slack and Discord: the first wait after a failed connection, doubled
    // after every further failure up to the cap.
    static inline std::chrono::milliseconds backoffStart { std::chrono::seconds(2) };
    static inline std::chrono::milliseconds backoffCap { std::chrono::seconds(60) };
    // Between closing a connection for a new token and opening the next.
    static inline std::chrono::milliseconds tokenChangePause { std::chrono::milliseconds(500) };
    // Slack: a connection that lived this long resets the back-off.
    static inline std::chrono::milliseconds stableConnection { std::chrono::seconds(30) };
    // Slack: how long a new connection must live to count as made.
    static inline std::chrono::milliseconds connectionProbation { std::chrono::seconds(2) };
};

} // namespace cirrodesk
