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
        ttfStarted_ = true;
    }
    // Try the font once now, so a missing font is reported at start and not at the first text.
    // It stays open to tell which characters the font holds.
    if (TTF_Font* probe = TTF_OpenFont(fontPath_.c_str(), 16)) {
        probe_ = probe;
        fontOk_ = true;
    } else {
        log_.error("text: cannot open the font " + fontPath_ + " (" + TTF_GetError() +
                   "); texts will not be drawn (install fonts-dejavu-core)");
    }
}

TextPainter::~TextPainter() {
    for (auto& [key, c] : cache_)
        SDL_DestroyTexture(c.texture.texture);
    for (auto& [key, f] : fonts_)
        if (f) TTF_CloseFont(f);
    for (auto& [key, f] : fallbackFonts_)
        if (f) TTF_CloseFont(f);
    if (probe_) TTF_CloseFont(probe_);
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

TTF_Font* TextPainter::font(int face, int pixelSize, int outline) {
    if (face == 0) return font(fontKey(pixelSize, outline));
    const auto key = std::make_tuple(face, pixelSize, outline);
    if (auto it = fallbackFonts_.find(key); it != fallbackFonts_.end()) return it->second;
    const FontFace& file = faces_[static_cast<std::size_t>(face - 1)];
    TTF_Font* f = TTF_OpenFontIndex(file.file.c_str(), pixelSize, file.index);
    if (f) {
        TTF_SetFontOutline(f, outline);
        TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    } else {
        log_.error("text: cannot open the font " + file.file + " (" + TTF_GetError() + ")");
    }
    fallbackFonts_.emplace(key, f);
    return f;
}

int TextPainter::faceOf(char32_t codepoint) {
    if (codepoint < 0x80 || codepoint == 0xFFFD || !probe_) return 0;
    if (auto it = faceOf_.find(codepoint); it != faceOf_.end()) return it->second;
    int face = 0;
    if (!TTF_GlyphIsProvided32(probe_, codepoint)) {
        // A face already in use that holds it saves asking fontconfig.
        for (std::size_t i = 0; i < faces_.size() && face == 0; ++i)
            if (TTF_Font* f = font(static_cast<int>(i) + 1, 16, 0); f && TTF_GlyphIsProvided32(f, codepoint))
                face = static_cast<int>(i) + 1;
        if (face == 0)
            if (auto found = fallback_.faceFor(codepoint)) {
                const auto known = std::find(faces_.begin(), faces_.end(), *found);
                if (known != faces_.end()) {
                    face = static_cast<int>(known - faces_.begin()) + 1;
                } else {
                    faces_.push_back(*found);
                    face = static_cast<int>(faces_.size());
                    if (!font(face, 16, 0)) face = 0;  // it cannot be opened: boxes, as without it
                }
            }
    }
    faceOf_.emplace(codepoint, face);
    return face;
}

FontFace TextPainter::faceFile(int face) const {
    if (face <= 0 || static_cast<std::size_t>(face) > faces_.size()) return {fontPath_, 0};
    return faces_[static_cast<std::size_t>(face - 1)];
}

bool TextPainter::mainFontCovers(const std::string& text) {
    for (std::size_t at = 0; at < text.size();)
        if (faceOf(nextCodepoint(text, at)) != 0) return false;
    return true;
}

bool TextPainter::layOut(const std::string& text, int pixelSize, int lineAlign, Layout& out) {
    struct Line {
        std::vector<Run> runs;
        std::vector<int> widths, ascents;
        int width = 0, above = 0, below = 0;
    };
    std::vector<Line> lines(1);
    const auto addRun = [&](int face, std::string piece) {
        if (piece.empty()) return true;
        TTF_Font* f = font(face, pixelSize, 0);
        if (!f) return false;
        int w = 0, h = 0;
        if (TTF_SizeUTF8(f, piece.c_str(), &w, &h) != 0) return false;
        Line& line = lines.back();
        const int ascent = TTF_FontAscent(f);
        line.runs.push_back({face, std::move(piece), line.width, 0});
        line.widths.push_back(w);
        line.ascents.push_back(ascent);
        line.width += w;
        line.above = std::max(line.above, ascent);
        line.below = std::max(line.below, h - ascent);
        return true;
    };
    std::string piece;
    int pieceFace = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t cp = nextCodepoint(text, at);
        if (cp == U'\n') {
            if (!addRun(pieceFace, std::move(piece))) return false;
            piece.clear();
            lines.emplace_back();
            continue;
        }
        const int face = faceOf(cp);
        if (face != pieceFace && !piece.empty()) {
            if (!addRun(pieceFace, std::move(piece))) return false;
            piece.clear();
        }
        pieceFace = face;
        piece.append(text, start, at - start);
    }
    if (!addRun(pieceFace, std::move(piece))) return false;

    // An empty line is as high as a line of the game's font.
    TTF_Font* mainFont = font(0, pixelSize, 0);
    if (!mainFont) return false;
    out = {};
    int y = 0;
    for (Line& line : lines) {
        if (line.runs.empty()) {
            line.above = TTF_FontAscent(mainFont);
            line.below = TTF_FontHeight(mainFont) - line.above;
        }
        out.width = std::max(out.width, line.width);
    }
    for (Line& line : lines) {
        int shift = 0;
        if (lineAlign == TTF_WRAPPED_ALIGN_CENTER) shift = (out.width - line.width) / 2;
        if (lineAlign == TTF_WRAPPED_ALIGN_RIGHT) shift = out.width - line.width;
        for (std::size_t i = 0; i < line.runs.size(); ++i) {
            Run run = std::move(line.runs[i]);
            run.x += shift;
            run.y = y + line.above - line.ascents[i];
            out.runs.push_back(std::move(run));
        }
        y += line.above + line.below;
    }
    out.height = y;
    return out.width > 0 && out.height > 0;
}

SDL_Surface* TextPainter::renderLayout(const Layout& layout, int pixelSize, int outline, SDL_Color color) {
    // Each run's outlined glyphs reach `outline` pixels past its box on every side.
    SDL_Surface* all = SDL_CreateRGBSurfaceWithFormat(
        0, layout.width + 2 * outline, layout.height + 2 * outline, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!all) return nullptr;
    SDL_FillRect(all, nullptr, SDL_MapRGBA(all->format, 0, 0, 0, 0));
    for (const Run& run : layout.runs) {
        TTF_Font* f = font(run.face, pixelSize, outline);
        SDL_Surface* piece = f ? TTF_RenderUTF8_Blended(f, run.text.c_str(), color) : nullptr;
        if (!piece) continue;
        // Filled runs sit side by side and are copied as they are; outlined ones overlap by their rims.
        SDL_SetSurfaceBlendMode(piece, outline > 0 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        SDL_Rect at{run.x, run.y, piece->w, piece->h};
        SDL_BlitSurface(piece, nullptr, all, &at);
        SDL_FreeSurface(piece);
    }
    return all;
}

SDL_Surface* TextPainter::render(const std::string& text, const Layout* layout, int pixelSize, int outline,
                                 SDL_Color color, int lineAlign) {
    if (layout) return renderLayout(*layout, pixelSize, outline, color);
    TTF_Font* f = font(fontKey(pixelSize, outline));
    return f ? renderLines(f, text, color, lineAlign) : nullptr;
}

SDL_Surface* TextPainter::renderLines(TTF_Font* f, const std::string& text, SDL_Color color, int lineAlign) {
    if (text.find('\n') == std::string::npos) return TTF_RenderUTF8_Blended(f, text.c_str(), color);
    // Set before each wrapped render because the font object is shared by texts with different
    // alignments. The caller frees the returned surface.
    TTF_SetFontWrappedAlign(f, lineAlign);
    // A wrap length of 0 breaks lines at '\n' only.
    return TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), color, 0);
}

bool TextPainter::measure(std::string_view text, int pixelSize, int& width, int& height) {
    width = height = 0;
    if (!fontOk_ || text.empty() || pixelSize <= 0) return false;
    const std::string whole(text);
    if (!mainFontCovers(whole)) {
        Layout layout;
        if (!layOut(whole, pixelSize, TTF_WRAPPED_ALIGN_LEFT, layout)) return false;
        width = layout.width;
        height = layout.height;
        return true;
    }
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
    key += '\0';
    key += std::to_string(pixelSize) + ':' + std::to_string(color.r) + ',' + std::to_string(color.g) + ',' +
           std::to_string(color.b) + (outline ? "o" : "") + std::to_string(lineAlign);
    if (auto it = cache_.find(key); it != cache_.end()) {
        it->second.lastUsed = frame_;
        return &it->second.texture;
    }

    const std::string s(text);
    // Texts with characters from other fonts are laid out run by run.
    Layout layout;
    const Layout* mixed = nullptr;
    if (!mainFontCovers(s)) {
        if (!layOut(s, pixelSize, lineAlign, layout)) return nullptr;
        mixed = &layout;
    }
    SDL_Color fillColor = color;
    fillColor.a = 255;
    SDL_Surface* fill = render(s, mixed, pixelSize, 0, fillColor, lineAlign);
    if (!fill) return nullptr;

    TextTexture t;
    t.textWidth = fill->w;
    t.textHeight = fill->h;
    SDL_Surface* finished = fill;
    if (outline) {
        const bool light = isLight(color);
        const int o = outlineWidth(pixelSize, light), d = light ? shadowOffset(pixelSize) : 0;
        SDL_Surface* rim = render(s, mixed, pixelSize, o, light ? kDarkRim : kLightRim, lineAlign);
        SDL_Surface* shadow =
            rim && light ? render(s, mixed, pixelSize, o, kShadowColor, lineAlign) : nullptr;
        SDL_Surface* all =
            rim ? SDL_CreateRGBSurfaceWithFormat(0, rim->w + d, rim->h + d, 32, SDL_PIXELFORMAT_ARGB8888)
                : nullptr;
        if (all) {
            SDL_SetSurfaceBlendMode(rim, SDL_BLENDMODE_BLEND);
            SDL_SetSurfaceBlendMode(fill, SDL_BLENDMODE_BLEND);
            if (shadow) {
                SDL_SetSurfaceBlendMode(shadow, SDL_BLENDMODE_BLEND);
                SDL_SetSurfaceAlphaMod(shadow, kShadowAlpha);
                SDL_Rect at{d, d, shadow->w, shadow->h};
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
    if (finished != fill) SDL_FreeSurface(finished);
    SDL_FreeSurface(fill);
    if (!t.texture) return nullptr;
    SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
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
