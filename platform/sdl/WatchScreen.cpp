#include "platform/sdl/WatchScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/sdl/Canvas.h"
#include "platform/sdl/Renderer.h"

namespace platform::sdl {

namespace {

constexpr double kSpeeds[] = {0.5, 1, 2, 4};
const char* const kSpeedLabels[] = {"½×", "1×", "2×", "4×"};
constexpr engine::Color kPanel{0.08f, 0.06f, 0.14f, 0.78f};
constexpr engine::Color kButton{0.30f, 0.18f, 0.45f, 1};
constexpr engine::Color kChosen{0.93f, 0.62f, 0.12f, 1};
constexpr engine::Color kWhite{1, 1, 1, 1};
constexpr engine::Color kTrack{1, 1, 1, 0.25f};

std::string clock(double seconds) {
    const int s = static_cast<int>(std::floor(seconds < 0 ? 0 : seconds));
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

engine::Rect speedRect(int i) {
    engine::Rect r = watch_layout::kSpeed0;
    r.x += watch_layout::kSpeedStep * static_cast<float>(i);
    return r;
}

}  // namespace

void drawWatchControls(Renderer& r, const CanvasMapping& m, const Playback& playback) {
    using namespace watch_layout;
    r.overlayFill({0, 0, 1280, 56}, kPanel, m);
    // The name and score at the left, clear of the run's own score in the middle and its pause button.
    r.overlayText(playback.player() + "   " + std::to_string(playback.score()) + " puntos", {20, 6, 480, 44},
                  30, kWhite, true, m);
    r.overlayText("Repetición", {860, 6, 240, 44}, 26, kChosen, true, m);
    if (const std::string mark = playback.mark(); !mark.empty())
        r.overlayText(mark, {340, 90, 600, 60}, 40, kChosen, true, m);
    r.overlayFill({0, 640, 1280, 80}, kPanel, m);
    r.overlayFill(kBack, kButton, m);
    r.overlayText("Volver", kBack, 28, kWhite, true, m);
    r.overlayFill(kPlay, kButton, m);
    r.overlayText(playback.paused() ? "Seguir" : "Pausa", kPlay, 28, kWhite, true, m);
    for (int i = 0; i < 4; ++i) {
        r.overlayFill(speedRect(i), playback.speed() == kSpeeds[i] ? kChosen : kButton, m);
        r.overlayText(kSpeedLabels[i], speedRect(i), 26, kWhite, true, m);
    }
    r.overlayFill(kBar, kTrack, m);
    const double length = playback.lengthSeconds();
    const double share = length > 0 ? std::min(1.0, playback.positionSeconds() / length) : 0;
    r.overlayFill({kBar.x, kBar.y, kBar.w * static_cast<float>(share), kBar.h}, kChosen, m);
    r.overlayText(clock(playback.positionSeconds()) + " / " + clock(length), {1136, 652, 140, 56}, 22, kWhite,
                  false, m);
}

// What a click at a point of the canvas does; true when it asks to go back.
bool clickWatchControls(Playback& playback, float x, float y) {
    using namespace watch_layout;
    if (kBack.contains(x, y)) return true;
    if (kPlay.contains(x, y)) playback.setPaused(!playback.paused());
    for (int i = 0; i < 4; ++i)
        if (speedRect(i).contains(x, y)) playback.setSpeed(kSpeeds[i]);
    // The bar takes clicks a little above and below it, as a finger would land.
    const engine::Rect bar{kBar.x, kBar.y - 14, kBar.w, kBar.h + 28};
    if (bar.contains(x, y)) playback.seekSeconds((x - kBar.x) / kBar.w * playback.lengthSeconds());
    return false;
}

bool pressWatchKey(Playback& playback, SDL_Keycode key) {
    switch (key) {
        case SDLK_ESCAPE:
            return true;
        case SDLK_SPACE:
            playback.setPaused(!playback.paused());
            break;
        case SDLK_LEFT:
            playback.seekSeconds(std::max(0.0, playback.positionSeconds() - 5));
            break;
        case SDLK_RIGHT:
            playback.seekSeconds(playback.positionSeconds() + 5);
            break;
        default:
            break;
    }
    return false;
}

}  // namespace platform::sdl
