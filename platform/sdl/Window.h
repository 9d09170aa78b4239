#pragma once
// The window front end: corre in a window on SDL2. See docs/frontend.md.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine {
class Engine;
}

namespace platform::sdl {

// What a window run is asked to do; the program fills it from its command line.
struct WindowOptions {
    bool automation = false;                // an automation session on standard input and output
    bool stats = false;                     // frame statistics at the end
    std::optional<std::string> screenshot;  // save the canvas here after the first frames, then end
    std::optional<std::string> assets;      // the generated assets' folder instead of the build's
    // Makes the watch screen's playback of a run log the game hands over (a leaderboard row's "Ver");
    // nullptr, with `message` set, when the log cannot be watched. Without it runs are not watched.
    std::function<std::unique_ptr<class Playback>(std::string logBytes, std::string& message)> makePlayback;
    // The player's own last finished run's log, nothing when none is kept.
    std::function<std::optional<std::string>()> lastRunLog;
};

// Opens the window "corre", starts `startScene` unless the engine has started a scene already, and
// runs the game until the window is closed. With options.automation it runs an automation session
// on standard input and output instead, drawing every stepped frame. With options.screenshot it
// saves the canvas after the first frames and returns. Returns the program's exit code.
int runWindow(engine::Engine& engine, const WindowOptions& options, int startScene = 0);

}  // namespace platform::sdl
