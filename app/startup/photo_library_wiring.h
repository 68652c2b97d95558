#pragma once

namespace cirrodesk {

// Connects the photo library to the remote-control client's listings, the
// remote list and the deletion of the photo remote.
void installPhotoLibraryWiring();

} // namespace cirrodesk
