#pragma once

namespace cirrodesk {

// Points every core reader of the remote list, the backend catalogue and
// the option catalogue (the connection controller, the remote-control client,
// the sign-in guard, the flag checks and the transfer notices) at the current
// FetchRemoteList, Providers and RcloneOptions.
void installRemoteListHooks();

} // namespace cirrodesk
