#pragma once

class QObject;

namespace cirrodesk {

// Whether work may still write through a view context: the object exists and,
// when it has a "visible" property (every widget has), that property is true.
// Core never names a widget type; a plain object counts as shown.
bool isViewShown(const QObject* context);

} // namespace cirrodesk
