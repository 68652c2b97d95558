/*
 * Maps the viewed side of a crypt remote and a row's decoded name to its lock marks.
 */
#include "file_ops/crypt_row_decoration.h"

namespace cirrodesk {

CryptRowDecoration cryptRowDecoration(const std::optional<QString>& plainName, CryptView view)
{
    switch (view) {
    case CryptView::decrypted:
        return CryptRowDecoration { true, true, std::nullopt, false };
    case CryptView::encrypted:
        // Here alone the name matters: without one, uploadedDirectly is set instead of the lock.
        if (plainName)
            return CryptRowDecoration { true, false, plainName, false };
        return CryptRowDecoration { false, false, std::nullopt, true };
    case CryptView::none:
        break;
    }
    return CryptRowDecoration {};
}

} // namespace cirrodesk
