#pragma once
// SHA-256 of a text's bytes as 64 lowercase hexadecimal digits. Declared by the engine so that game
// code can hash without seeing a crypto library; defined in platform/crypto (OpenSSL's EVP).
#include <string>
#include <string_view>

namespace engine {

std::string sha256Hex(std::string_view bytes);

}  // namespace engine
