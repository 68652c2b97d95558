/*
 * Hands out three process-wide flags, each made on first use; every call returns the same object,
 * so writers and readers share it.
 */
#include "explorer/modifier_keys.h"

namespace cirrodesk {

Observable<bool>& ModifierKeys::shiftKeyDownProvider()
{
    static Observable<bool> flag(false);
    return flag;
}

Observable<bool>& ModifierKeys::ctrlKeyDownProvider()
{
    static Observable<bool> flag(false);
    return flag;
}

Observable<bool>& ModifierKeys::cmdKeyDownProvider()
{
    static Observable<bool> flag(false);
    return flag;
}

} // namespace cirrodesk
