#pragma once

#include <QString>

namespace cirrodesk {

// The home folder: the HOME variable of this process, or "/" when it is unset.
QString detectHomeDir();

} // namespace cirrodesk
