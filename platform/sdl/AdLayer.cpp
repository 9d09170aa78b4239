#include "platform/sdl/AdLayer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Ads.h"
#include "platform/sdl/Renderer.h"

namespace platform::sdl {

namespace {

// Sizes are only scaled, while positions also get the offset of the canvas. At scale 1.5 and left
// 320, a canvas x of 240 becomes 320 + 360 = 680.
SDL_FRect toOutput(const SDL_FRect& canvas, const CanvasMapping& m) {
    return {m.left + canvas.x * m.scale, m.top + canvas.y * m.scale, canvas.w * m.scale, canvas.h * m.scale};
}

void fill(Renderer& r, const SDL_FRect& rect, SDL_Color c) {
    r.fillRect(rect, c);
}

void outline(Renderer& r, const SDL_FRect& rect, SDL_Color c, float width) {
    fill(r, {rect.x, rect.y, rect.w, width}, c);
    fill(r, {rect.x, rect.y + rect.h - width, rect.w, width}, c);
    fill(r, {rect.x, rect.y, width, rect.h}, c);
    fill(r, {rect.x + rect.w - width, rect.y, width, rect.h}, c);
}

// Canvas pixels kept clear between a text and the sides of its box.
constexpr float kTextMargin = 24;

// A text centred in an output rectangle, at a size in canvas pixels.
void centredText(Renderer& renderer, const std::string& text, const SDL_FRect& box, float canvasSize,
                 SDL_Color color, const CanvasMapping& m) {
    int size = std::max(4, static_cast<int>(std::lround(canvasSize * m.scale)));
    const TextTexture* t = renderer.texts().get(text, size, color, false);
    if (!t) return;
    // A text wider than its box (less a margin on each side) is set smaller until it fits.
    const float room = box.w - 2 * kTextMargin * m.scale;
    if (static_cast<float>(t->textWidth) > room && room > 0) {
        size = std::max(4, static_cast<int>(std::floor(static_cast<float>(size) * room /
                                                       static_cast<float>(t->textWidth))));
        t = renderer.texts().get(text, size, color, false);
        if (!t) return;
    }
    const float x =
        box.x + (box.w - static_cast<float>(t->textWidth)) / 2 - static_cast<float>(t->marginLeft);
    const float y =
        box.y + (box.h - static_cast<float>(t->textHeight)) / 2 - static_cast<float>(t->marginTop);
    const SDL_FRect dst{std::round(x), std::round(y), static_cast<float>(t->width),
                        static_cast<float>(t->height)};
    SDL_RenderCopyF(renderer.sdlRenderer(), t->texture, nullptr, &dst);
}

constexpr SDL_Color kInk{250, 250, 250, 255};
constexpr SDL_Color kDim{150, 150, 160, 255};

void drawBanners(Renderer& renderer, const sim::SimAdNetwork& network, const CanvasMapping& m) {
    // The network's adaptive height for the canvas as the screen shows it (in window points).
    const int points = sim::SimAdNetwork::adaptiveBannerHeight(
        static_cast<int>(m.width / m.pixelsPerPointX), static_cast<int>(m.height / m.pixelsPerPointY));
    const float height = static_cast<float>(points) * m.pixelsPerPointY;
    for (const sim::BannerState& banner : network.banners()) {
        if (!banner.loaded) continue;
        const float y =
            banner.position == engine::ads::BannerPosition::Top ? m.top : m.top + m.height - height;
        const SDL_FRect strip{m.left, y, m.width, height};
        fill(renderer, strip, {245, 240, 225, 255});
        outline(renderer, strip, {60, 60, 70, 255}, std::max(1.f, m.scale * 2));
        const int size = std::max(4, static_cast<int>(std::lround(height * 0.45f)));
        if (const TextTexture* t = renderer.texts().get("Publicidad", size, {60, 60, 70, 255}, false)) {
            const SDL_FRect dst{std::round(strip.x + (strip.w - static_cast<float>(t->textWidth)) / 2 -
                                           static_cast<float>(t->marginLeft)),
                                std::round(strip.y + (strip.h - static_cast<float>(t->textHeight)) / 2 -
                                           static_cast<float>(t->marginTop)),
                                static_cast<float>(t->width), static_cast<float>(t->height)};
            SDL_RenderCopyF(renderer.sdlRenderer(), t->texture, nullptr, &dst);
        }
    }
}

void drawOverlay(Renderer& renderer, const sim::Showing& s, const CanvasMapping& m) {
    fill(renderer, toOutput({0, 0, kCanvasWidth, kCanvasHeight}, m), {18, 20, 34, 255});
    const SDL_FRect card = toOutput({240, 150, 800, 420}, m);
    fill(renderer, card, {38, 44, 78, 255});
    outline(renderer, card, {235, 190, 60, 255}, std::max(1.f, 4 * m.scale));
    centredText(renderer, "Publicidad", toOutput({240, 190, 800, 120}, m), 96, kInk, m);

    const double left = std::max(0.0, s.length - s.elapsed);
    const int seconds = static_cast<int>(std::ceil(left - 1e-9));
    std::string line;
    if (s.rewarded) {
        line = s.rewardEarned ? "¡Recompensa conseguida! Ya puedes cerrar"
                              : "Recompensa en " + std::to_string(seconds) + " s";
    } else {
        line = s.closable ? "Ya puedes cerrar" : "Puedes cerrar en " + std::to_string(seconds) + " s";
    }
    centredText(renderer, line, toOutput({240, 330, 800, 70}, m), 40, kInk, m);
    if (s.rewarded && !s.rewardEarned)
        centredText(renderer, "Si cierras ahora, no hay recompensa", toOutput({240, 490, 800, 50}, m), 26,
                    kDim, m);

    // The countdown as a bar that fills up.
    const float done = s.length > 0 ? static_cast<float>(std::clamp(s.elapsed / s.length, 0.0, 1.0)) : 1.f;
    const SDL_FRect bar = toOutput({340, 440, 600, 28}, m);
    fill(renderer, bar, {20, 22, 40, 255});
    fill(renderer, {bar.x, bar.y, bar.w * done, bar.h}, {235, 190, 60, 255});
    outline(renderer, bar, {235, 190, 60, 255}, std::max(1.f, 2 * m.scale));

    const SDL_FRect mark = toOutput(kAdCloseMark, m);
    const SDL_Color markColor = s.closable ? kInk : kDim;
    fill(renderer, mark, s.closable ? SDL_Color{200, 50, 60, 255} : SDL_Color{70, 70, 84, 255});
    outline(renderer, mark, markColor, std::max(1.f, 3 * m.scale));
    centredText(renderer, "×", mark, 64, markColor, m);
}

}  // namespace

void drawAdLayer(Renderer& renderer, const sim::SimAdNetwork& network, const CanvasMapping& m) {
    // SDL's draw colour ignores alpha unless blending is on, and the mode stays set on the
    // renderer after this call.
    SDL_SetRenderDrawBlendMode(renderer.sdlRenderer(), SDL_BLENDMODE_BLEND);
    drawBanners(renderer, network, m);
    if (const auto showing = network.showing()) drawOverlay(renderer, *showing, m);
}

bool adLayerTakes(sim::SimAdNetwork& network, const SDL_Event& event, const CanvasMapping& m) {
    if (!network.showing()) return false;
    switch (event.type) {
        case SDL_KEYDOWN:
            // Key repeats are swallowed without effect, so holding Escape sends one request. The
            // closable flag is not looked at here; the request goes to the network either way.
            if (event.key.keysym.sym == SDLK_ESCAPE && !event.key.repeat) network.closeShowing();
            return true;
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONUP:
        // Finger events are taken without a hit test; only the left mouse button below can reach
        // the close mark.
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            return true;
        case SDL_MOUSEBUTTONDOWN: {
            if (event.button.button != SDL_BUTTON_LEFT) return true;
            // The mouse position is in window coordinates, while kAdCloseMark is on the canvas, so
            // it is converted before the test.
            const Point p =
                m.windowToCanvas({static_cast<float>(event.button.x), static_cast<float>(event.button.y)});
            const SDL_FPoint fp{p.x, p.y};
            if (SDL_PointInFRect(&fp, &kAdCloseMark)) network.closeShowing();
            return true;
        }
        default:
            // Events not named above, such as SDL_QUIT or a window resize, go on to the rest of
            // the program while an ad is up.
            return false;
    }
}

}  // namespace platform::sdl
