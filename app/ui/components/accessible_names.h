#pragma once

// Names that assistive technology reads out, for controls that were given no
// name of their own: an icon-only or glyph-only control says what it does
// rather than "☆" or nothing.

#include <QString>

class QWidget;

namespace cirrodesk {

// The name the fallback gives widget: its tooltip when its own text holds no
// letter (empty, or a glyph such as "☆" or "+"); for a check box or radio
// button without a text, the label beside it in its row; for a text field
// without a placeholder, the label of its row. Empty when the
// widget names itself (its own text or an accessible name set in code) or
// nothing better is at hand.
QString fallbackAccessibleName(const QWidget& widget);

// Applies the fallback to every widget of the application as it is shown and
// whenever its tooltip changes; a name set in code always stays. A dialog
// shown without a title takes the text of its first label (the heading it
// draws itself). A second call does nothing.
void installAccessibleNameFallback();

} // namespace cirrodesk
