#pragma once

// Compressed bodies for servers in tests: zlib's gzip, zlib and raw deflate streams.
// Header-only; the binary that includes it links zlib.

#include <string>
#include <string_view>

#include <zlib.h>

namespace testsupport {

// `text` as a gzip (windowBits 31), zlib (15) or raw deflate (-15) stream; empty on failure.
inline std::string Compress(std::string_view text, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return {};
    }
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace testsupport
