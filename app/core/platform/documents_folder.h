#pragma once

#include <QString>

namespace cirrodesk {

// The user's documents folder as the system reports it (on Linux the XDG
// documents folder); empty when the system knows none.
QString userDocumentsFolder();

} // namespace cirrodesk
