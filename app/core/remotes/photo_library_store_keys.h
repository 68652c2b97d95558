#pragma once

#include <QString>

namespace cirrodesk {

// The entries of the encrypted store that keep the photo library's signed-in
// session (its JSON text) and the password it was signed in with. The remote
// list reads the session to show the photo library as a remote; the photo
// library and its sign-in write both.
inline const QString kICloudSessionStoreKey = QStringLiteral("icloud_session");
inline const QString kICloudPasswordStoreKey = QStringLiteral("icloud_password");

} // namespace cirrodesk
