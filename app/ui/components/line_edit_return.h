#pragma once

#include <functional>

class QLineEdit;

namespace cirrodesk {

// Return and Enter in `field` run `onReturn` and go no further: in a dialog
// they would otherwise also press its default button.
void keepReturnInField(QLineEdit* field, std::function<void()> onReturn);

} // namespace cirrodesk
