/*
 * Turns a name into a small PNG picture that is the same each time for the same name. The name's
 * SHA-256 digest picks the colours and the cell pattern, which are painted into an RGB buffer and
 * passed to the PNG encoder. The encoder stores the pixels uncompressed, so it needs no
 * compression library, and wraps them in chunks that each carry a length and a checksum.
 */
#include "Avatar.h"

#include <array>

#include "engine/Sha256.h"

namespace scores {

namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    // Built on the first call and shared by later ones. Because the value is complemented on entry
    // and again on return, an earlier result can be passed as crc to continue over more data.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// The length counts only the data, while the checksum covers the four type letters as well.
void chunk(std::string& out, const char type[5], const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    put32(out, crc32(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()));
}

}  // namespace

// rgb must hold at least width * height * 3 bytes, row by row from the top; the size isn't checked
// here.
std::string encodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
    // Scanlines, each led by filter type 0 (none).
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<std::size_t>(y) * 3 * width,
                   static_cast<std::size_t>(3 * width));
    }
    // A zlib stream of stored (uncompressed) deflate blocks, with its Adler-32 check.
    std::string z = {0x78, 0x01};
    std::size_t at = 0;
    // A stored block holds at most 65535 bytes: 70000 bytes become blocks of 65535 (flag 0) and
    // 4465 (flag 1, last). Testing at the end still writes one final block when raw is empty.
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    // A brace list because a string literal would be cut at its first zero byte.
    header += std::string{8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, no filter choice, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

std::string avatarPng(std::string_view name) {
    // The name's digest chooses two colours and a mirrored 5 × 5 pattern of cells.
    const std::string hex = engine::sha256Hex(name);
    auto byte = [&hex](int i) {
        return static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    };
    // Each channel lands in 64–191 here and in 230–255 for the background, so the pattern is
    // always darker: a byte of 200 gives 164.
    const std::uint8_t fg[3] = {static_cast<std::uint8_t>(64 + byte(0) / 2),
                                static_cast<std::uint8_t>(64 + byte(1) / 2),
                                static_cast<std::uint8_t>(64 + byte(2) / 2)};
    const std::uint8_t bg[3] = {static_cast<std::uint8_t>(230 + byte(3) % 26),
                                static_cast<std::uint8_t>(230 + byte(4) % 26),
                                static_cast<std::uint8_t>(230 + byte(5) % 26)};
    bool cells[5][5];
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col) {
            // Uses digest bytes 6 to 20; column 2 is its own mirror.
            const bool on = (byte(6 + row * 3 + col) & 1) != 0;
            cells[row][col] = on;
            cells[row][4 - col] = on;
        }
    constexpr int kMargin = 7;
    constexpr int kCell = (kAvatarSize - 2 * kMargin) / 5;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kAvatarSize) * kAvatarSize * 3);
    for (int y = 0; y < kAvatarSize; ++y)
        for (int x = 0; x < kAvatarSize; ++x) {
            const int cx = (x - kMargin) / kCell, cy = (y - kMargin) / kCell;
            // The lower bounds are needed because division truncates toward zero, so a pixel just
            // inside the left or top margin could otherwise count as cell 0.
            const bool inside = x >= kMargin && y >= kMargin && cx < 5 && cy < 5;
            const std::uint8_t* colour = inside && cells[cy][cx] ? fg : bg;
            std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * kAvatarSize + x) * 3];
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
        }
    return encodePng(kAvatarSize, kAvatarSize, rgb);
}

}  // namespace scores
