#pragma once

// Whether a write into a folder must be questioned because the folder is the
// storage behind a crypt remote (plain data written there is not encrypted),
// and which folder of the crypt remote matches a storage folder.

#include "file_ops/crypt_link.h"
#include "file_ops/crypt_name_resolver.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// The write that is about to happen.
enum class CryptWriteAction { upload, paste, newFolder, drop };

enum class CryptWriteChoice { encryptViaCrypt, uploadDirectly, cancel };

struct CryptWriteWarning {
    QString cryptRemoteName;
    // The storage's remote, " / " and its path; the remote alone at its root.
    QString targetLabel;
    CryptWriteAction action = CryptWriteAction::upload;
    bool operator==(const CryptWriteWarning&) const = default;
};

struct CryptWriteWarningResult {
    CryptWriteChoice choice = CryptWriteChoice::cancel;
    bool dontShowAgain = false;
};

// A warning exists only for a folder seen encrypted that has both its crypt
// remote and its storage.
std::optional<CryptWriteWarning> evaluateCryptWriteWarning(CryptWriteAction action, const CryptContext& context);

// The path inside the crypt remote that matches path in the storage's remote:
// none when path is not at or under the storage; "" for the crypt remote's
// root. With encrypted folder names each segment is decoded through resolver;
// a segment that does not decode gives none.
QCoro::Task<std::optional<QString>> cryptPathForTargetPath(CryptNameResolver resolver, CryptTarget target, QString path);

} // namespace cirrodesk
