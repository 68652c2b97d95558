#pragma once

namespace cirrodesk {

// Points every core reader of the remote list, the backend catalogue and
// the option catalogue (the connection controller, the remote-control client,
// the sign-in guard, the flag checks and the Drive upload-limit check) at the
// current FetchRemoteList, Providers and RcloneOptions. The job monitor's
// readers of the list are installed by the composition root, as jobs sits
// above remotes.
void installRemoteListHooks();

} // namespace cirrodesk
