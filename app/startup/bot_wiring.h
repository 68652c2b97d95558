#pragma once

namespace cirrodesk {

// Starts the Telegram, Slack and Discord bots with the main window's root
// view and stops them when it goes; their connected flags feed the main
// page's status chips.
void installBotWiring();

} // namespace cirrodesk
