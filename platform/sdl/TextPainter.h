#pragma once
// Texts as textures: UTF-8 text rendered with SDL2_ttf at the size it is shown in real pixels (so it
// stays sharp on big and high-DPI windows), with an optional dark outline and soft shadow for
// reading over busy backdrops. Rendered texts are cached by text, size, colour and outline, and a
// text that has not been drawn for a while is dropped (a score that changes every frame would
// otherwise pile up textures).
//
// A character that the game's font lacks (Chinese, Japanese, Korean) is drawn with an installed font
// that holds it (FontFallback): the text is cut into runs of one font each, laid out on a shared
// baseline. A text that the game's font covers whole is drawn in one piece, as before.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/Log.h"
#include "platform/sdl/FontFallback.h"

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

    // The face a codepoint is drawn with: 0 the game's font, else a fallback face (1 and up).
    int faceOf(char32_t codepoint);
    // The file and collection index of a face; faceFile(0) is the game's font.
    FontFace faceFile(int face) const;

  private:
    // A piece of one line in one face, at its place in the text's box (fill pixels, no outline).
    struct Run {
        int face = 0;
        std::string text;
        int x = 0, y = 0;
    };
    struct Layout {
        std::vector<Run> runs;
        int width = 0, height = 0;
    };
    TTF_Font* font(int key);  // key: see fontKey()
    TTF_Font* font(int face, int pixelSize, int outline);
    SDL_Surface* renderLines(TTF_Font* f, const std::string& text, SDL_Color color, int lineAlign);
    // Whether every codepoint of the text is in the game's font.
    bool mainFontCovers(const std::string& text);
    bool layOut(const std::string& text, int pixelSize, int lineAlign, Layout& out);
    SDL_Surface* renderLayout(const Layout& layout, int pixelSize, int outline, SDL_Color color);
    SDL_Surface* render(const std::string& text, const Layout* layout, int pixelSize, int outline,
                        SDL_Color color, int lineAlign);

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
    // Fallback faces, by face number - 1, opened per size and outline in fallbackFonts_.
    std::vector<FontFace> faces_;
    std::map<std::tuple<int, int, int>, TTF_Font*> fallbackFonts_;
    std::unordered_map<char32_t, int> faceOf_;
    TTF_Font* probe_ = nullptr;  // the game's font at one size, for glyph tests
    FontFallback fallback_;
    std::unordered_map<std::string, Cached> cache_;
    std::uint64_t frame_ = 0;
};

}  // namespace platform::sdl
