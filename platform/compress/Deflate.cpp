/*
 * Packs bytes into a zlib stream at the highest compression and unpacks such a stream under a size
 * limit. A failure comes back as an empty string from deflateBytes and as nullopt from
 * inflateBytes.
 */
#include "engine/Deflate.h"

#include <zlib.h>

#include <climits>

namespace engine {

std::string deflateBytes(std::string_view bytes) {
    // size goes in as the capacity and comes back as the length used, hence the resize.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

std::optional<std::string> inflateBytes(std::string_view compressed, std::size_t maxBytes) {
    if (compressed.size() > UINT_MAX) return std::nullopt;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char chunk[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        const std::size_t produced = sizeof chunk - stream.avail_out;
        // Checked before appending: with maxBytes 20000, a first chunk of 16384 bytes fits and a
        // second full one is refused.
        if (out.size() + produced > maxBytes) {
            status = Z_BUF_ERROR;
            break;
        }
        out.append(chunk, produced);
        // No progress with input left means the stream wants more than it has: it is incomplete.
        if (status == Z_OK && produced == 0 && stream.avail_in == 0) status = Z_BUF_ERROR;
    }
    // Bytes left over after the stream's end also count as failure.
    const bool complete = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!complete) return std::nullopt;
    return out;
}

}  // namespace engine
