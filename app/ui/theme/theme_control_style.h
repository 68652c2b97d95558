#pragma once

// The application's style: the platform's own style with the check box
// indicator drawn in the current theme's colours. The stock indicator takes
// its outline from the window colour made darker, which vanishes on a dark
// surface, in check boxes and in the listings' check column alike.

namespace cirrodesk {

// Makes the application's style the themed one, once; later calls do nothing.
void installThemeControlStyle();

} // namespace cirrodesk
