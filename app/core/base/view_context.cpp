/*
 * Decides from an object pointer and its "visible" property whether a view still counts as shown.
 */
#include "base/view_context.h"

#include <QObject>
#include <QVariant>

namespace cirrodesk {

bool isViewShown(const QObject* context)
{
    if (!context)
        return false;
    const QVariant visible = context->property("visible");
    return !visible.isValid() || visible.toBool();
}

} // namespace cirrodesk
