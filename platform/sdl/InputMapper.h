#pragma once
// InputMapper: turns SDL events into the engine's input state, given where the canvas sits in the
// window.
//
//   Space, Up arrow          the "Jump" button (and their keys)
//   Escape, Enter, Backspace, F11
//                            the engine's keys of the same name (F11 and Alt+Enter also ask the
//                            window to switch full screen; Alt+Enter presses no Enter)
//   gamepad A, d-pad up      "Jump"; gamepad Start: Escape. Pads plugged in before or during the
//                            run are opened as SDL announces them
//   mouse button, finger     a touch, unless it goes down on a running, interactable button (the
//                            topmost one): then it holds that button (pressed look while the pointer
//                            is over it) and clicks it when it comes up over it; it is not a touch
//
// Presses go onto the engine's input as the events come (the engine clears them after the frame);
// the touch count is set by beginFrame() before each frame: held touches, plus touches that began
// and ended since the last frame, so a quick tap between two frames is still seen once.
// Typed text (SDL_TEXTINPUT) is routed to one sink, for a text field to take.
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include "engine/Engine.h"
#include "engine/Ref.h"
#include "engine/UI.h"
#include "platform/sdl/Canvas.h"

namespace platform::sdl {

enum class WindowRequest { None, Quit, ToggleFullscreen };

class InputMapper {
  public:
    explicit InputMapper(engine::Engine& engine);
    ~InputMapper();
    InputMapper(const InputMapper&) = delete;
    InputMapper& operator=(const InputMapper&) = delete;

    // windowWidth/Height in window coordinates: finger positions come as fractions of the window.
    WindowRequest handle(const SDL_Event& event, const CanvasMapping& mapping, int windowWidth,
                         int windowHeight);
    void beginFrame();
    // Held touches now (not counting pointers that hold a button).
    int heldTouches() const;
    // Forgets every held pointer without clicking (focus lost: their releases will not arrive).
    void releaseAll();
    void setTextSink(std::function<void(std::string_view)> sink) { textSink_ = std::move(sink); }
    std::size_t gamepads() const { return pads_.size(); }

  private:
    using PointerId = std::pair<std::int64_t, std::int64_t>;  // (device, button or finger)
    struct Pointer {
        engine::Ref<engine::Button> button;  // empty: the pointer is a touch
        bool seen = false;                   // a frame has counted it
    };
    void pointerDown(PointerId id, Point canvas);
    void pointerMoved(PointerId id, Point canvas);
    void pointerUp(PointerId id, Point canvas);
    bool heldByAnother(const engine::Button* button, PointerId except) const;
    void keyDown(const SDL_KeyboardEvent& key, WindowRequest& request);

    engine::Engine& engine_;
    std::map<PointerId, Pointer> pointers_;
    int tapsSinceFrame_ = 0;
    std::map<SDL_JoystickID, SDL_GameController*> pads_;
    std::function<void(std::string_view)> textSink_;
};

}  // namespace platform::sdl
