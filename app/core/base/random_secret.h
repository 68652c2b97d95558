#pragma once

#include <QByteArray>
#include <QString>

namespace cirrodesk {

// Secrets drawn from the operating system's cryptographic random source: the
// one place that makes passwords, keys and salts.

// count random bytes.
QByteArray secureRandomBytes(int count);
// length characters from A-Z, a-z and 0-9.
QString randomAlphanumeric(int length);
// byteCount random bytes as base64url text without padding.
QString randomBase64Url(int byteCount);

} // namespace cirrodesk
