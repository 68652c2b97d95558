#pragma once

namespace cirrodesk {

struct ICloudJobSession;

// The app's photo session as jobs and previews use it: the current one,
// restored from the saved one when none is held.
ICloudJobSession appICloudJobSession();

// Connects the photo library to the remote-control client's listings, the
// remote list and the deletion of the photo remote.
void installPhotoLibraryWiring();

} // namespace cirrodesk
