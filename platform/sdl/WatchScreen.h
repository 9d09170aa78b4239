#pragma once
// The watch screen: a recorded run played back in the window, drawn from the engine that replays it,
// with the viewer's controls over it: "Volver", pause and play, the speeds ½×, 1×, 2× and 4×, a bar
// to seek to any moment, the player's name and score. Keys: Space pauses, Left and Right seek 5 s,
// Escape goes back. What plays the run is the caller's (Playback); the screen only drives and draws it.
#include <SDL.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/UI.h"

namespace platform::sdl {

class Renderer;
struct CanvasMapping;

// What the watch screen plays: between its calls the engine does not change, and may be drawn.
class Playback {
  public:
    virtual ~Playback() = default;
    virtual engine::Engine& engine() = 0;
    virtual void advance(double realSeconds) = 0;
    virtual void seekSeconds(double seconds) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual bool paused() const = 0;
    virtual bool setSpeed(double speed) = 0;
    virtual double speed() const = 0;
    virtual double positionSeconds() const = 0;
    virtual double lengthSeconds() const = 0;
    // "@name" and the score shown so far.
    virtual std::string player() const = 0;
    virtual int score() const = 0;
    // A short mark over the run (the second chance taken), "" for none.
    virtual std::string mark() const = 0;
};

struct WatchWindowOptions {
    std::optional<std::string> assets;
    // Screenshots: for each moment (seconds of the run), seek there, pause, and save the canvas as
    // the path with the moment's index before its extension (shot-0.png, shot-1.png, ...); then close.
    std::optional<std::string> screenshot;
    std::vector<double> moments;
};

// The controls' places on the 1280x720 canvas.
namespace watch_layout {
inline constexpr engine::Rect kBack{20, 652, 150, 56};
inline constexpr engine::Rect kPlay{186, 652, 150, 56};
inline constexpr engine::Rect kSpeed0{352, 652, 74, 56};  // then every 82 to the right
inline constexpr float kSpeedStep = 82;
inline constexpr engine::Rect kBar{690, 668, 440, 24};
}  // namespace watch_layout

// Draws the controls over the drawn run.
void drawWatchControls(Renderer& r, const CanvasMapping& m, const Playback& playback);
// What a click at a point of the canvas does to the playback; true when it asks to go back.
bool clickWatchControls(Playback& playback, float x, float y);
// What a key does to the playback (Space pauses or plays, Left and Right seek 5 s); true for
// Escape, which asks to go back.
bool pressWatchKey(Playback& playback, SDL_Keycode key);

// Opens a window and plays until the viewer goes back or closes it. 0 when closed normally, 1 when
// a screenshot could not be saved or no window could be had.
int runWatchWindow(Playback& playback, const WatchWindowOptions& options);

}  // namespace platform::sdl
