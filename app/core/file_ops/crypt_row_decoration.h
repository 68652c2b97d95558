#pragma once

// How one listed row of a crypt remote or of its storage is marked.

#include "file_ops/crypt_link.h"

#include <QString>

#include <optional>

namespace cirrodesk {

struct CryptRowDecoration {
    bool showLock = false;
    bool unlocked = false;                // the lock is open
    std::optional<QString> plainName;     // the decrypted name, as a hint
    bool uploadedDirectly = false;        // the name does not decrypt
    bool operator==(const CryptRowDecoration&) const = default;
};

CryptRowDecoration cryptRowDecoration(const std::optional<QString>& plainName, CryptView view);

} // namespace cirrodesk
