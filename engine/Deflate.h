#pragma once
// zlib-format compression of byte strings. Declared by the engine so that game code can pack its
// run logs without seeing a compression library; defined in platform/compress.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The bytes compressed in the zlib format (best compression).
std::string deflateBytes(std::string_view bytes);
// The bytes a zlib stream holds; nothing when the stream is damaged, incomplete, followed by other
// bytes, or would unpack to more than maxBytes (which bounds the work an untrusted stream can cause).
std::optional<std::string> inflateBytes(std::string_view compressed, std::size_t maxBytes);

}  // namespace engine
