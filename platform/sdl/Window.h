#pragma once
// The window front end: corre in a window on SDL2. See docs/frontend.md.
#include "apps/corre/Options.h"

namespace engine {
class Engine;
}

namespace platform::sdl {

// Opens the window "corre", starts `startScene` unless the engine has started a scene already, and
// runs the game until the window is closed. With options.automation it runs an automation session
// on standard input and output instead, drawing every stepped frame. With options.screenshot it
// saves the canvas after the first frames and returns. Returns the program's exit code.
int runWindow(engine::Engine& engine, const Options& options, int startScene = 0);

}  // namespace platform::sdl
