// A blended fill done by the window itself gives, byte for byte, the pixels SDL's software
// renderer gives for the same fill: over every kind of pixel, at alphas that blend and opaque, in both
// 32-bit layouts, cut by the surface's edges, with rows whose length is no multiple of four.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "platform/sdl/BlendFill.h"

namespace {

struct FreeSurface {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, FreeSurface>;

// A surface of random bytes (its unused or alpha byte too).
Surface noise(Uint32 format, int w, int h, unsigned seed) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format));
    std::mt19937 random(seed);
    auto* bytes = static_cast<std::uint8_t*>(s->pixels);
    for (int i = 0; i < s->pitch * h; ++i)
        bytes[i] = static_cast<std::uint8_t>(random());
    return s;
}

Surface copyOf(const SDL_Surface& s) {
    Surface c(SDL_CreateRGBSurfaceWithFormat(0, s.w, s.h, 32, s.format->format));
    std::memcpy(c->pixels, s.pixels, static_cast<std::size_t>(s.pitch) * s.h);
    return c;
}

// What SDL's software renderer draws for the fill.
void sdlFill(SDL_Surface& s, const SDL_Rect& rect, SDL_Color c) {
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(&s);
    ASSERT_NE(r, nullptr) << SDL_GetError();
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
    SDL_RenderFillRect(r, &rect);
    SDL_RenderFlush(r);
    SDL_DestroyRenderer(r);
}

int differingPixels(const SDL_Surface& a, const SDL_Surface& b) {
    int n = 0;
    for (int y = 0; y < a.h; ++y) {
        const auto* ra =
            reinterpret_cast<const Uint32*>(static_cast<const std::uint8_t*>(a.pixels) + y * a.pitch);
        const auto* rb =
            reinterpret_cast<const Uint32*>(static_cast<const std::uint8_t*>(b.pixels) + y * b.pitch);
        for (int x = 0; x < a.w; ++x)
            n += ra[x] != rb[x];
    }
    return n;
}

TEST(BlendFill, GivesTheSamePixelsAsSdlsSoftwareRenderer) {
    const SDL_Color colors[] = {
        {0, 0, 0, 140},   {0, 0, 0, 1},       {255, 255, 255, 254}, {255, 0, 128, 128},   {20, 15, 36, 217},
        {77, 200, 3, 64}, {255, 255, 255, 1}, {1, 2, 3, 200},       {245, 240, 225, 255}, {0, 0, 0, 255}};
    const SDL_Rect rects[] = {{0, 0, 67, 23}, {3, 2, 61, 19}, {-5, -4, 30, 10}, {50, 10, 40, 40},
                              {0, 0, 1, 1},   {66, 22, 5, 5}, {7, 5, 4, 9},     {1, 1, 3, 21}};
    int cases = 0;
    for (Uint32 format : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888})
        for (const SDL_Color& c : colors)
            for (const SDL_Rect& rect : rects) {
                SCOPED_TRACE(testing::Message()
                             << SDL_GetPixelFormatName(format) << " rgba " << int(c.r) << "," << int(c.g)
                             << "," << int(c.b) << "," << int(c.a) << " rect " << rect.x << "," << rect.y
                             << " " << rect.w << "x" << rect.h);
                const Surface expected = noise(format, 67, 23, static_cast<unsigned>(++cases));
                const Surface drawn = copyOf(*expected);
                sdlFill(*expected, rect, c);
                ASSERT_TRUE(platform::sdl::blendFill(*drawn, rect, c));
                EXPECT_EQ(differingPixels(*expected, *drawn), 0);
            }
}

TEST(BlendFill, LeavesOtherLayoutsToSdl) {
    for (Uint32 format : {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB24}) {
        Surface s(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 0, format));
        ASSERT_NE(s, nullptr) << SDL_GetError();
        EXPECT_FALSE(platform::sdl::blendFill(*s, {0, 0, 8, 8}, {0, 0, 0, 128}))
            << SDL_GetPixelFormatName(format);
    }
}

}  // namespace
