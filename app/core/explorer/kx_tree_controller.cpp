/*
 * Ends change notification: sets the disposed flag, then disconnects all listeners.
 */
#include "explorer/kx_tree_controller.h"

namespace cirrodesk {

void KxTreeNotifier::dispose()
{
    _disposed = true;
    disconnect(this, &KxTreeNotifier::changed, nullptr, nullptr);
}

} // namespace cirrodesk
