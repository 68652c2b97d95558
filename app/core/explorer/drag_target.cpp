/*
 * Stores the drag's target and emits changed() when a different listing entry, or none, replaces
 * it.
 */
#include "explorer/drag_target.h"

#include "base/app_scoped.h"

#include "explorer/list_selection.h"

namespace cirrodesk {

namespace {
// Lives as long as the application object (see base/app_scoped.h).
AppScoped<DragTargetNotifier> g_dragTargetNotifier;
} // namespace

DragTargetNotifier& DragTargetNotifier::instance()
{
    return g_dragTargetNotifier.get([] { return new DragTargetNotifier; });
}

void DragTargetNotifier::set(std::optional<FileItem> target)
{
    // Equal has_value() and a set target mean _target is set too, so both can be dereferenced.
    const bool same = target.has_value() == _target.has_value() && (!target || sameListingEntry(*target, *_target));
    if (same)
        return;
    _target = std::move(target);
    emit changed();
}

} // namespace cirrodesk
