#include "platform/sdl/BlendFill.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::sdl {

namespace {

// x / 255 rounded down, exact for every product of two bytes (x <= 65025), in 16 bits.
constexpr std::uint32_t div255(std::uint32_t x) {
    return (x + 1 + ((x + 1) >> 8)) >> 8;
}

// One row of `count` pixels: byte b of each (lowest first) becomes div255(byte x keep) + add[b],
// then `mask` keeps the bytes the layout has.
void blendRow(std::uint32_t* row, int count, const std::uint8_t add[4], std::uint32_t keep,
              std::uint32_t mask) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i keepV = _mm_set1_epi16(static_cast<short>(keep));
    const __m128i addV = _mm_setr_epi16(add[0], add[1], add[2], add[3], add[0], add[1], add[2], add[3]);
    const __m128i maskV = _mm_set1_epi32(static_cast<int>(mask));
    auto half = [&](__m128i bytes) {
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(bytes, keepV), one);
        t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        return _mm_add_epi16(t, addV);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i lo = half(_mm_unpacklo_epi8(px, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(px, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_and_si128(_mm_packus_epi16(lo, hi), maskV));
    }
#endif
    for (; i < count; ++i) {
        std::uint32_t out = 0;
        for (int b = 0; b < 4; ++b) {
            const std::uint32_t was = (row[i] >> (8 * b)) & 0xFF;
            out |= (div255(was * keep) + add[b]) << (8 * b);
        }
        row[i] = out & mask;
    }
}

}  // namespace

bool blendFill(SDL_Surface& surface, const SDL_Rect& rect, SDL_Color color) {
    const SDL_PixelFormat* f = surface.format;
    if (!f || f->BytesPerPixel != 4 || f->Rmask != 0x00FF0000 || f->Gmask != 0x0000FF00 ||
        f->Bmask != 0x000000FF || (f->Amask != 0 && f->Amask != 0xFF000000))
        return false;
    const SDL_Rect whole{0, 0, surface.w, surface.h};
    SDL_Rect area{};
    if (!SDL_IntersectRect(&rect, &whole, &area)) return true;
    const std::uint32_t a = color.a;
    const std::uint32_t keep = 255 - a;
    // The bytes of a pixel's value 0xAARRGGBB, lowest first (memory order on the processors the
    // four-pixel path is built for).
    const std::uint8_t add[4] = {
        static_cast<std::uint8_t>(div255(color.b * a)), static_cast<std::uint8_t>(div255(color.g * a)),
        static_cast<std::uint8_t>(div255(color.r * a)), static_cast<std::uint8_t>(a)};
    const std::uint32_t mask = f->Amask ? 0xFFFFFFFFu : 0x00FFFFFFu;
    if (SDL_MUSTLOCK(&surface) && SDL_LockSurface(&surface) != 0) return false;
    auto* pixels = static_cast<std::uint8_t*>(surface.pixels);
    for (int y = area.y; y < area.y + area.h; ++y)
        blendRow(reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * surface.pitch) +
                     area.x,
                 area.w, add, keep, mask);
    if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
    return true;
}

}  // namespace platform::sdl
