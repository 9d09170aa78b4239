/*
 * Turns strings into SDL textures and keeps them for reuse across frames. A request first looks in
 * the texture cache; on a miss the text is rendered to surfaces with a font from a second cache,
 * rim and shadow are composed around it if asked for, and the result is uploaded and stored. Both
 * caches rest on the font probe done at construction: if it fails, requests return nothing. A
 * frame counter, advanced once per frame by the caller, stamps each use and decides which textures
 * have gone stale.
 */
#include "platform/sdl/TextPainter.h"

#include <algorithm>
#include <cmath>

namespace platform::sdl {

namespace {
// A rendered text that has not been drawn for this many frames is dropped.
constexpr std::uint64_t kKeepFrames = 120;
// Light text gets a dark rim and a soft dark shadow (it is read over the sky and the backdrop);
// dark text, as on the light panels, a thin light rim and no shadow, which would only blur it.
constexpr SDL_Color kDarkRim{28, 20, 44, 255};
constexpr SDL_Color kLightRim{255, 253, 245, 255};
constexpr SDL_Color kShadowColor{0, 0, 0, 255};
// The shadow is rendered opaque and faded only when it is blitted, to 100/255 or about 39%.
constexpr Uint8 kShadowAlpha = 100;

// The weights add up to 1, so the sum stays within 0 to 255 and 128 is its middle. Pure green
// gives about 182 and counts as light, pure red about 54 and counts as dark. Alpha plays no part.
bool isLight(SDL_Color c) {
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b >= 128;
}

// At 28 pixels light text gets a rim of 2 and dark text one of 1. The width must stay below 64 to
// fit in fontKey().
int outlineWidth(int pixelSize, bool lightText) {
    if (!lightText) return std::max(1, static_cast<int>(std::lround(pixelSize / 24.0)));
    return std::max(1, static_cast<int>(std::lround(pixelSize / 14.0)));
}
int shadowOffset(int pixelSize) {
    return std::max(1, static_cast<int>(std::lround(pixelSize / 18.0)));
}
// Font objects are kept per size and outline width (SDL2_ttf drops its glyph cache when either changes).
int fontKey(int pixelSize, int outline) {
    // font() undoes this with / 64 and % 64: size 28 with outline 2 gives 1794, which splits back
    // into 28 and 2.
    return pixelSize * 64 + outline;
}
}  // namespace

TextPainter::TextPainter(SDL_Renderer* renderer, std::string fontPath, engine::Log& log)
    : renderer_(renderer), fontPath_(std::move(fontPath)), log_(log) {
    if (!TTF_WasInit()) {
        if (TTF_Init() != 0) {
            log_.error(std::string("text: cannot start SDL2_ttf: ") + TTF_GetError() +
                       "; texts will not be drawn");
            return;
        }
        // Remembered so that the destructor shuts SDL2_ttf down only if this object started it.
        ttfStarted_ = true;
    }
    // Try the font once now, so a missing font is reported at start and not at the first text.
    if (TTF_Font* probe = TTF_OpenFont(fontPath_.c_str(), 16)) {
        TTF_CloseFont(probe);
        fontOk_ = true;
    } else {
        log_.error("text: cannot open the font " + fontPath_ + " (" + TTF_GetError() +
                   "); texts will not be drawn (install fonts-dejavu-core)");
    }
}

TextPainter::~TextPainter() {
    // The SDL renderer must still exist here, since the textures belong to it. Fonts are closed
    // before TTF_Quit(), which would leave them unusable.
    for (auto& [key, c] : cache_)
        SDL_DestroyTexture(c.texture.texture);
    for (auto& [key, f] : fonts_)
        if (f) TTF_CloseFont(f);
    if (ttfStarted_) TTF_Quit();
}

TTF_Font* TextPainter::font(int key) {
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    TTF_Font* f = TTF_OpenFont(fontPath_.c_str(), key / 64);
    if (f) {
        TTF_SetFontOutline(f, key % 64);
        TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    }
    // A failed open is stored as null too, so a size that cannot be opened is not tried again for
    // each text.
    fonts_.emplace(key, f);
    return f;
}

SDL_Surface* TextPainter::renderLines(TTF_Font* f, const std::string& text, SDL_Color color, int lineAlign) {
    if (text.find('\n') == std::string::npos) return TTF_RenderUTF8_Blended(f, text.c_str(), color);
    // Set before each wrapped render because the font object is shared by texts with different
    // alignments. The caller frees the returned surface.
    TTF_SetFontWrappedAlign(f, lineAlign);
    // A wrap length of 0 breaks lines at '\n' only.
    return TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), color, 0);
}

// Counts the glyphs alone, without rim or shadow. An empty line still adds height: "A\n" makes two
// lines, as the loop runs once more when start equals the text's size.
bool TextPainter::measure(std::string_view text, int pixelSize, int& width, int& height) {
    width = height = 0;
    if (!fontOk_ || text.empty() || pixelSize <= 0) return false;
    TTF_Font* f = font(fontKey(pixelSize, 0));
    if (!f) return false;
    std::size_t start = 0;
    int lines = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line(text.substr(start, end - start));
        int w = 0, h = 0;
        if (!line.empty() && TTF_SizeUTF8(f, line.c_str(), &w, &h) == 0) width = std::max(width, w);
        ++lines;
        start = end + 1;
    }
    height = lines * TTF_FontLineSkip(f);
    return true;
}

const TextTexture* TextPainter::get(std::string_view text, int pixelSize, SDL_Color color, bool outline,
                                    int lineAlign) {
    if (!fontOk_ || text.empty() || pixelSize <= 0) return nullptr;
    std::string key(text);
    // The zero byte keeps text and numbers apart; without it "a" at size 12 and "a1" at size 2
    // would begin alike. Alpha is left out because glyphs are rendered opaque.
    key += '\0';
    key += std::to_string(pixelSize) + ':' + std::to_string(color.r) + ',' + std::to_string(color.g) + ',' +
           std::to_string(color.b) + (outline ? "o" : "") + std::to_string(lineAlign);
    if (auto it = cache_.find(key); it != cache_.end()) {
        it->second.lastUsed = frame_;
        return &it->second.texture;
    }

    const std::string s(text);
    TTF_Font* fillFont = font(fontKey(pixelSize, 0));
    if (!fillFont) return nullptr;
    SDL_Color fillColor = color;
    fillColor.a = 255;
    SDL_Surface* fill = renderLines(fillFont, s, fillColor, lineAlign);
    if (!fill) return nullptr;

    TextTexture t;
    t.textWidth = fill->w;
    t.textHeight = fill->h;
    SDL_Surface* finished = fill;
    if (outline) {
        const bool light = isLight(color);
        const int o = outlineWidth(pixelSize, light), d = light ? shadowOffset(pixelSize) : 0;
        TTF_Font* outlineFont = font(fontKey(pixelSize, o));
        SDL_Surface* rim =
            outlineFont ? renderLines(outlineFont, s, light ? kDarkRim : kLightRim, lineAlign) : nullptr;
        SDL_Surface* shadow = rim && light ? renderLines(outlineFont, s, kShadowColor, lineAlign) : nullptr;
        SDL_Surface* all =
            rim ? SDL_CreateRGBSurfaceWithFormat(0, rim->w + d, rim->h + d, 32, SDL_PIXELFORMAT_ARGB8888)
                : nullptr;
        // If the rim or this surface could not be made, the plain fill is used with zero margins.
        if (all) {
            SDL_SetSurfaceBlendMode(rim, SDL_BLENDMODE_BLEND);
            SDL_SetSurfaceBlendMode(fill, SDL_BLENDMODE_BLEND);
            if (shadow) {
                SDL_SetSurfaceBlendMode(shadow, SDL_BLENDMODE_BLEND);
                SDL_SetSurfaceAlphaMod(shadow, kShadowAlpha);
                SDL_Rect at{d, d, shadow->w, shadow->h};
                // Shadow, rim and fill are blitted in this order, each covering the one before.
                SDL_BlitSurface(shadow, nullptr, all, &at);
            }
            SDL_Rect at{0, 0, rim->w, rim->h};
            SDL_BlitSurface(rim, nullptr, all, &at);
            // The rim surface is the glyphs' box grown by the outline width on every side.
            at = {(rim->w - fill->w) / 2, (rim->h - fill->h) / 2, fill->w, fill->h};
            SDL_BlitSurface(fill, nullptr, all, &at);
            t.marginLeft = at.x;
            t.marginTop = at.y;
            finished = all;
        }
        if (rim) SDL_FreeSurface(rim);
        if (shadow) SDL_FreeSurface(shadow);
    }
    t.texture = SDL_CreateTextureFromSurface(renderer_, finished);
    t.width = finished->w;
    t.height = finished->h;
    // Without an outline both pointers name the same surface, which must be freed once.
    if (finished != fill) SDL_FreeSurface(finished);
    SDL_FreeSurface(fill);
    if (!t.texture) return nullptr;
    SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
    // Map elements keep their address when others are added, so returned pointers last until
    // endFrame() erases the entry.
    auto [it, inserted] = cache_.emplace(std::move(key), Cached{t, frame_});
    return &it->second.texture;
}

void TextPainter::endFrame() {
    ++frame_;
    // Sweeping every 30th frame means an unused texture goes 121 to 150 frames after its last use:
    // one used at frame 5 survives the sweep at 120 and goes at 150.
    if (frame_ % 30 != 0) return;
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (frame_ - it->second.lastUsed > kKeepFrames) {
            SDL_DestroyTexture(it->second.texture.texture);
            it = cache_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform::sdl
