#pragma once

// Where this process's window channel meets the others: the port of the main
// window's window server and the key its connections present. Both belong to
// the current run of the process state (base/global.h): they start afresh
// with it. Interface thread only.

#include <QString>

namespace cirrodesk::CommEndpoint {

// The first port the main window's window server tries.
inline constexpr int kDefaultServerPort = 48620;

// The main window's bound server port, or the port a secondary window was
// given at launch.
int serverPort();
void setServerPort(int port);

// The key the main window hands to its secondary windows and requires of
// their connections (made on first use); a secondary window replaces it with
// the key it was launched with.
QString clientAuthKey();
void setClientAuthKey(const QString& key);

} // namespace cirrodesk::CommEndpoint
