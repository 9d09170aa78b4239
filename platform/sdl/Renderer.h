#pragma once
// Renderer: draws what an engine's scenes hold into an SDL renderer, after a frame.
//
// The whole output is cleared to black (the letterbox bars), the canvas area is filled with the
// camera's background colour, then, clipped to the canvas:
//   1. sprites (see DrawOrder.h for which and in which order), placed through the camera: a sprite
//      is `size` world units big, its `pivot` point sits on its object's position, it shows frame
//      `frame` of its picture's strip, mirrored by flipX, tinted by its colour, turned with its
//      object; `repeat` copies are laid side by side, centred on the one a single copy would be;
//   2. the user interface on the 1280x720 canvas: images (a picture or a plain rectangle of their
//      colour, cut by their fill amount and fill method) and texts; the elements of a button's
//      object and of the objects below it are darkened while it is held and dimmed while it cannot
//      be pressed.
// Nothing is presented: the caller presents (or reads the pixels back first, for a screenshot).
#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/Engine.h"
#include "engine/RuntimePictures.h"
#include "platform/sdl/Canvas.h"
#include "platform/sdl/DrawOrder.h"
#include "platform/sdl/Pictures.h"
#include "platform/sdl/TextPainter.h"

namespace platform::sdl {

struct DrawCounts {
    std::size_t sprites = 0;   // copies of pictures drawn (a repeated sprite counts each copy)
    std::size_t elements = 0;  // user-interface images and texts drawn
};

class Renderer {
  public:
    // pictureDir holds manifest.json and the picture files.
    Renderer(SDL_Renderer* renderer, const std::filesystem::path& pictureDir, const std::string& fontPath,
             engine::Log& log);

    void draw(const engine::Engine& engine, const CanvasMapping& mapping);

    // The canvas area of what was drawn last, as a new 32-bit surface (the caller frees it); read it
    // before presenting. nullptr (with `error` set) when the pixels cannot be read.
    SDL_Surface* readCanvas(const CanvasMapping& mapping, std::string& error) const;
    bool saveCanvasPng(const std::string& path, const CanvasMapping& mapping, std::string& error) const;

    // Drawing over everything, in canvas coordinates, for what the front end shows itself (an outside
    // service's form): a plain rectangle, a picture stretched over a rectangle, a text centred in one.
    void overlayFill(const engine::Rect& rect, const engine::Color& color, const CanvasMapping& m);
    void overlayPicture(const std::string& picture, const engine::Rect& rect, const CanvasMapping& m);
    void overlayText(const std::string& text, const engine::Rect& rect, float fontSize,
                     const engine::Color& color, bool outline, const CanvasMapping& m);

    // The text cursor of a shown input field blinks: shown for the first half of each period of
    // real time. The clock (milliseconds) is SDL's unless set.
    static constexpr std::uint64_t kCaretPeriodMs = 1060;
    void setCaretClock(std::function<std::uint64_t()> clock) { caretClock_ = std::move(clock); }
    // Where the cursor of a field is drawn, in canvas pixels (empty when the field shows none).
    engine::Rect caretRect(const engine::InputField& field, const CanvasMapping& m);

    // A rectangle in output pixels filled with a colour, blended by its alpha as SDL's renderer
    // blends. Drawing into the window's own surface with SDL's software renderer, a blended fill of
    // whole pixels (an opaque one too: SDL blends those as well) is done here (BlendFill.h: the same
    // pixels, four at a time).
    void fillRect(const SDL_FRect& dst, SDL_Color color);

    const DrawCounts& lastCounts() const { return counts_; }
    Pictures& pictures() { return pictures_; }
    TextPainter& texts() { return texts_; }
    SDL_Renderer* sdlRenderer() const { return renderer_; }

  private:
    // The texture of a picture made at run time (engine::RuntimePictures), made on first use and
    // dropped once the engine no longer keeps the picture.
    const Picture* runtimePicture(const std::string& name);
    void dropGoneRuntimePictures();
    void drawSprite(const engine::SpriteRenderer& sprite, const View& view, const CanvasMapping& m);
    void drawImage(const engine::Image& image, const CanvasMapping& m);
    void drawText(const engine::Text& text, const CanvasMapping& m);
    void drawCaret(const engine::InputField& field, const CanvasMapping& m);
    // The font size in real pixels that a text is drawn at, and its width there.
    int shownSize(const engine::Text& text, const CanvasMapping& m, int& width);
    void drawPie(const SDL_FRect& dst, float amount, SDL_Color color, const Picture* picture, int frame);
    // A picture's frame drawn at another size: SDL's software renderer stretches it into a new
    // surface on every draw. A copy stretched once by that same renderer (into a texture of the
    // picture's format, with neither tint nor blending) and then copied 1:1 gives the same pixels, as
    // long as the draw is not cut by the clip. Returns the copy to draw instead at dst, or nullptr to
    // draw as usual. Only the manifest's pictures (kept for the renderer's life) are stretched so,
    // and only by SDL's software renderer (a graphics card stretches as it draws).
    SDL_Texture* stretchedCopy(const Picture& picture, const SDL_Rect& src, const SDL_FRect& dst);
    void dropUnusedStretched();

    SDL_Renderer* renderer_;
    Pictures pictures_;
    TextPainter texts_;
    DrawCounts counts_;
    SDL_Rect clip_{};
    std::vector<SDL_Vertex> vertices_;
    const engine::Engine* engine_ = nullptr;  // the engine being drawn, during draw()
    std::function<std::uint64_t()> caretClock_;
    struct RuntimeTexture {
        std::weak_ptr<const engine::DecodedPicture> source;
        Picture picture;
    };
    std::map<std::string, RuntimeTexture, std::less<>> runtime_;
    struct Stretched {
        SDL_Texture* texture = nullptr;
        std::uint64_t lastUsed = 0;
    };
    // By source texture, source rectangle and size drawn.
    std::map<std::tuple<SDL_Texture*, int, int, int, int, int, int>, Stretched> stretched_;
    std::size_t stretchedPixels_ = 0;
    std::uint64_t drawn_ = 0;  // frames drawn, for dropping stretched copies no longer used
    bool software_ = false;    // SDL's own renderer, drawing with the processor

  public:
    // Stretched copies kept, and the most pixels they may hold together.
    std::size_t stretchedCount() const { return stretched_.size(); }
    static constexpr std::size_t kStretchedPixelBudget = 8u << 20;
    // A stretched copy not drawn for this many frames is dropped.
    static constexpr std::uint64_t kStretchedKeepFrames = 120;

  public:
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
};

// The outline of a clockwise pie over a rectangle: it starts at 12 o'clock and sweeps amount x 360
// degrees, cut by the rectangle's edges. The first point is the centre; the rest run along the
// boundary (corners included), so a triangle fan over them covers the pie exactly.
std::vector<Point> radialFan(float x, float y, float w, float h, float amount);

}  // namespace platform::sdl
