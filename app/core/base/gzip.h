#pragma once

#include <QByteArray>

namespace cirrodesk {

// gzip streams (RFC 1952: header, deflate data, CRC-32 and length trailer),
// through zlib. qCompress writes zlib's own format with a length prefix,
// which no HTTP peer reads as Content-Encoding gzip.

// data compressed at level (0 to 9; 6 is zlib's default).
QByteArray gzipCompress(const QByteArray& data, int level = 6);

} // namespace cirrodesk
