#pragma once

namespace cirrodesk {

class ChannelMessenger;

// Connects the settings dialog: the Settings menu and shortcut open it, the
// main page asks for the rclone configuration password through it, and the
// General page's launch at login reaches the executable's login item.
// messenger may be null (no host channels).
void installSettingsWiring(ChannelMessenger* messenger);

} // namespace cirrodesk
