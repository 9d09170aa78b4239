#pragma once
// Texts as textures: UTF-8 text rendered with SDL2_ttf at the size it is shown in real pixels (so it
// stays sharp on big and high-DPI windows), with an optional dark outline and soft shadow for
// reading over busy backdrops. Rendered texts are cached by text, size, colour and outline, and a
// text that has not been drawn for a while is dropped (a score that changes every frame would
// otherwise pile up textures).
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/Log.h"

namespace platform::sdl {

struct TextTexture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;  // pixels
    // Where the glyphs' box starts inside the texture (the outline and shadow add a margin).
    int marginLeft = 0, marginTop = 0;
    int textWidth = 0, textHeight = 0;  // the glyphs' box alone
};

class TextPainter {
  public:
    TextPainter(SDL_Renderer* renderer, std::string fontPath, engine::Log& log);
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    bool ready() const { return fontOk_; }
    // The texture of a text at a font size in pixels; nullptr for an empty text or when no font could
    // be opened. Lines break at '\n'. The pointer is valid until endFrame().
    const TextTexture* get(std::string_view text, int pixelSize, SDL_Color color, bool outline,
                           int lineAlign = TTF_WRAPPED_ALIGN_CENTER);
    // Width and height of a text at a size, without rendering it.
    bool measure(std::string_view text, int pixelSize, int& width, int& height);
    // Drops the textures that have not been used for a while.
    void endFrame();
    std::size_t cachedCount() const { return cache_.size(); }

  private:
    TTF_Font* font(int key);  // key: see fontKey()
    SDL_Surface* renderLines(TTF_Font* f, const std::string& text, SDL_Color color, int lineAlign);

    struct Cached {
        TextTexture texture;
        std::uint64_t lastUsed = 0;
    };
    SDL_Renderer* renderer_;
    std::string fontPath_;
    engine::Log& log_;
    bool fontOk_ = false;
    bool ttfStarted_ = false;
    std::map<int, TTF_Font*> fonts_;
    std::unordered_map<std::string, Cached> cache_;
    std::uint64_t frame_ = 0;
};

}  // namespace platform::sdl
