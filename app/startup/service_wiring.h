#pragma once

class QMainWindow;

namespace cirrodesk {

class ChannelMessenger;

// Installs what core needs from the interface (prompts, notices, the window)
// and connects the services of this process with each other where one needs
// the other's state. messenger may be null (no host channels).
void installServiceWiring(QMainWindow* window, ChannelMessenger* messenger);

} // namespace cirrodesk
