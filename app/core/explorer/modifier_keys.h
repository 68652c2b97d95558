#pragma once

// Whether Shift, Control or Command is held right now, for the explorer and
// the folder compare dialog. False at first; the window's key handler keeps
// them current.

#include "base/observable.h"

namespace cirrodesk {

struct ModifierKeys {
    static Observable<bool>& shiftKeyDownProvider();
    static Observable<bool>& ctrlKeyDownProvider();
    static Observable<bool>& cmdKeyDownProvider();
};

} // namespace cirrodesk
