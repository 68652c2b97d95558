#pragma once

#include <QString>

namespace cirrodesk {

// The home folder: the HOME variable of this process, or "/" when it is unset.
QString detectHomeDir();

// The application's folder for state that outlives a run but is not a
// setting (its log files): "Cirrodesk" in $XDG_STATE_HOME, or in
// ~/.local/state when that is unset or not an absolute path.
QString appStateFolder();

} // namespace cirrodesk
