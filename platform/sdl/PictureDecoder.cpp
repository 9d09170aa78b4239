#include "platform/sdl/PictureDecoder.h"
#include "engine/RuntimePictures.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <cstring>

namespace platform::sdl {

namespace {

std::uint8_t at(std::span<const std::byte> b, std::size_t i) {
    return static_cast<std::uint8_t>(b[i]);
}
std::uint32_t big32(std::span<const std::byte> b, std::size_t i) {
    return (std::uint32_t{at(b, i)} << 24) | (std::uint32_t{at(b, i + 1)} << 16) |
           (std::uint32_t{at(b, i + 2)} << 8) | at(b, i + 3);
}
std::uint16_t big16(std::span<const std::byte> b, std::size_t i) {
    return static_cast<std::uint16_t>((at(b, i) << 8) | at(b, i + 1));
}

std::optional<PictureHeader> pngHeader(std::span<const std::byte> b) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 24 || std::memcmp(b.data(), kSignature, 8) != 0) return std::nullopt;
    if (std::memcmp(b.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    const std::uint32_t w = big32(b, 16), h = big32(b, 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return std::nullopt;
    return PictureHeader{"PNG", static_cast<int>(w), static_cast<int>(h)};
}

// The PNG loader underneath takes a read past the end of the bytes as a read of whatever its buffer
// held before, and can then read the same chunk over and over without end. So a PNG is decoded only
// when its chunks, up to the closing IEND, all lie within the bytes.
bool pngChunksWhole(std::span<const std::byte> b) {
    std::size_t i = 8;
    while (i + 12 <= b.size()) {
        const std::uint32_t length = big32(b, i);
        if (length > b.size() - i - 12) return false;
        if (std::memcmp(b.data() + i + 4, "IEND", 4) == 0) return true;
        i += 12 + length;
    }
    return false;
}

// Walks the JPEG segments up to the first start-of-frame marker, which holds the size.
std::optional<PictureHeader> jpegHeader(std::span<const std::byte> b) {
    if (b.size() < 4 || at(b, 0) != 0xFF || at(b, 1) != 0xD8) return std::nullopt;
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
        if (at(b, i) != 0xFF) return std::nullopt;
        const std::uint8_t marker = at(b, i + 1);
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            i += 2;
            continue;
        }
        const std::uint16_t length = big16(b, i + 2);
        if (length < 2) return std::nullopt;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > b.size()) return std::nullopt;
            const int h = big16(b, i + 5), w = big16(b, i + 7);
            if (w == 0 || h == 0) return std::nullopt;
            return PictureHeader{"JPG", w, h};
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data before any frame header
        i += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PictureHeader> readPictureHeader(std::span<const std::byte> bytes) {
    if (auto png = pngHeader(bytes)) return png;
    return jpegHeader(bytes);
}

std::optional<engine::DecodedPicture> SdlPictureDecoder::decode(std::span<const std::byte> bytes,
                                                                int maxWidth, int maxHeight,
                                                                std::string& error) {
    const auto header = readPictureHeader(bytes);
    if (!header) {
        error = "not a PNG or JPEG picture";
        return std::nullopt;
    }
    if (header->width > maxWidth || header->height > maxHeight) {
        error = "the picture is " + std::to_string(header->width) + "x" + std::to_string(header->height) +
                " pixels, more than " + std::to_string(maxWidth) + "x" + std::to_string(maxHeight);
        return std::nullopt;
    }
    const bool png = std::strcmp(header->format, "PNG") == 0;
    if (png && !pngChunksWhole(bytes)) {
        error = "the picture is cut short";
        return std::nullopt;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) {
        error = SDL_GetError();
        return std::nullopt;
    }
    // Only the loader of the format the header names reads the bytes: the library's own guess
    // would hand a JPEG start it cannot place to whichever loader finds its marker further in (an
    // SVG one, say), past the limits checked above.
    SDL_Surface* loaded = png ? IMG_LoadPNG_RW(rw) : IMG_LoadJPG_RW(rw);
    SDL_RWclose(rw);
    if (!loaded) {
        error = std::string("cannot decode the picture: ") + IMG_GetError();
        return std::nullopt;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        error = SDL_GetError();
        return std::nullopt;
    }
    // The decoder's own size must agree with the header that was checked.
    if (rgba->w > maxWidth || rgba->h > maxHeight) {
        SDL_FreeSurface(rgba);
        error = "the decoded picture is larger than its header said";
        return std::nullopt;
    }
    engine::DecodedPicture out;
    out.width = rgba->w;
    out.height = rgba->h;
    out.rgba.resize(static_cast<std::size_t>(rgba->w) * static_cast<std::size_t>(rgba->h) * 4);
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(out.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba->w) * 4,
                    static_cast<const std::uint8_t*>(rgba->pixels) +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba->pitch),
                    static_cast<std::size_t>(rgba->w) * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return out;
}

}  // namespace platform::sdl
