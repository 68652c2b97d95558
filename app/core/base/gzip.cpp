/*
 * Compresses a buffer into one gzip stream with a single deflate() call, writing into an output
 * array made large enough beforehand, and throws std::runtime_error when zlib does not finish the
 * stream.
 */
#include "base/gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace cirrodesk {

QByteArray gzipCompress(const QByteArray& data, int level)
{
    z_stream stream {};
    // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: the compressor could not start");
    QByteArray out;
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    // Ended before the result is looked at, so that the throw below does not leave zlib's state
    // allocated.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("gzip: compression failed");
    out.truncate(written);
    return out;
}

} // namespace cirrodesk
