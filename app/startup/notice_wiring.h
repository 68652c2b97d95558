#pragma once

namespace cirrodesk {

// Connects the notices that core raises about transfers and the daemon (a
// job's first error, Google Drive's daily upload limit, Dropbox refusing
// dot-files, exhausted file handles) to their dialogs over the main page.
void installNoticeWiring();

} // namespace cirrodesk
