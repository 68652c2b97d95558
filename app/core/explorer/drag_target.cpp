#include "explorer/drag_target.h"

#include "explorer/list_selection.h"

namespace cirrodesk {

DragTargetNotifier& DragTargetNotifier::instance()
{
    static DragTargetNotifier notifier;
    return notifier;
}

void DragTargetNotifier::set(std::optional<FileItem> target)
{
    const bool same = target.has_value() == _target.has_value() && (!target || sameListingEntry(*target, *_target));
    if (same)
        return;
    _target = std::move(target);
    emit changed();
}

} // namespace cirrodesk
