#pragma once

// Shared by the source files of EmbeddedRcloneManager; not part of its
// interface.

#include "rc/connection_info.h"

#include <optional>

namespace cirrodesk {

// The embedded connection record saved by an earlier run: the installed
// EmbeddedRcloneManager::readSavedInternalConnection's, else the connection
// controller's; nullopt when none.
std::optional<ConnectionInfo> savedEmbeddedConnectionRecord();

} // namespace cirrodesk
