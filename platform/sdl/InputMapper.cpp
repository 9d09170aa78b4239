/*
 * Sorts SDL events into key and button presses, pointer records and window requests. A pointer is
 * classed once, when it goes down, as holding a button or as a touch; the record in pointers_
 * carries that choice to the later move and up events. beginFrame() turns the remaining touches
 * and the finished taps into one count, so it has to run before the engine's frame. releaseAll()
 * drops the records when their up events can no longer be expected.
 */
#include "platform/sdl/InputMapper.h"

#include "platform/sdl/DrawOrder.h"

namespace platform::sdl {

namespace {
// The device half of a mouse pointer's id; the other half is the mouse button, so left and right
// held together are two pointers.
constexpr std::int64_t kMouseDevice = -1;
}

InputMapper::InputMapper(engine::Engine& engine) : engine_(engine) {}

// The pads are closed here, so the mapper must be destroyed before SDL shuts down.
InputMapper::~InputMapper() {
    for (auto& [id, pad] : pads_)
        SDL_GameControllerClose(pad);
}

WindowRequest InputMapper::handle(const SDL_Event& e, const CanvasMapping& mapping, int windowWidth,
                                  int windowHeight) {
    WindowRequest request = WindowRequest::None;
    // SDL gives finger positions as 0..1: 0.25 across an 800 wide window is x 200 before the
    // mapping to the canvas.
    auto finger = [&](const SDL_TouchFingerEvent& f) {
        return mapping.windowToCanvas(
            {f.x * static_cast<float>(windowWidth), f.y * static_cast<float>(windowHeight)});
    };
    auto mouse = [&](int x, int y) {
        return mapping.windowToCanvas({static_cast<float>(x), static_cast<float>(y)});
    };
    switch (e.type) {
        case SDL_QUIT:
            request = WindowRequest::Quit;
            break;
        case SDL_KEYDOWN:
            keyDown(e.key, request);
            break;
        case SDL_TEXTINPUT:
            if (textSink_) textSink_(e.text.text);
            break;
        case SDL_MOUSEBUTTONDOWN:
            // Touches also arrive as mouse events; the finger events count them.
            if (e.button.which != SDL_TOUCH_MOUSEID)
                pointerDown({kMouseDevice, e.button.button}, mouse(e.button.x, e.button.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID)
                pointerUp({kMouseDevice, e.button.button}, mouse(e.button.x, e.button.y));
            break;
        case SDL_MOUSEMOTION:
            // Motion with no button held concerns no pointer. One motion event serves all held
            // mouse buttons, hence the loop.
            if (e.motion.which != SDL_TOUCH_MOUSEID && e.motion.state != 0) {
                for (auto& [id, p] : pointers_)
                    if (id.first == kMouseDevice) pointerMoved(id, mouse(e.motion.x, e.motion.y));
            }
            break;
        case SDL_FINGERDOWN:
            pointerDown({e.tfinger.touchId, e.tfinger.fingerId}, finger(e.tfinger));
            break;
        case SDL_FINGERMOTION:
            pointerMoved({e.tfinger.touchId, e.tfinger.fingerId}, finger(e.tfinger));
            break;
        case SDL_FINGERUP:
            pointerUp({e.tfinger.touchId, e.tfinger.fingerId}, finger(e.tfinger));
            break;
        case SDL_CONTROLLERDEVICEADDED: {
            // SDL announces the pads already plugged in at start as well; each is opened once.
            SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which);
            if (!pad) break;
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
            // Opening a pad that is already open raises its reference count. Closing it when the
            // id is already in the map gives that extra reference back and leaves the first one in
            // place.
            if (!pads_.emplace(id, pad).second) SDL_GameControllerClose(pad);
            break;
        }
        case SDL_CONTROLLERDEVICEREMOVED:
            // On removal SDL sends the instance id, the key of pads_; on arrival the same field is
            // a device index, which is why the id is looked up there.
            if (auto it = pads_.find(e.cdevice.which); it != pads_.end()) {
                SDL_GameControllerClose(it->second);
                pads_.erase(it);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_A ||
                e.cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_UP)
                engine_.input().pressButton("Jump");
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_START)
                engine_.input().pressKey(engine::Key::Escape);
            break;
        default:
            break;
    }
    return request;
}

void InputMapper::keyDown(const SDL_KeyboardEvent& key, WindowRequest& request) {
    // Auto-repeat is dropped for all keys, so holding Space jumps once and holding Backspace sends
    // a single press.
    if (key.repeat) return;
    engine::Input& input = engine_.input();
    const SDL_Keycode k = key.keysym.sym;
    // Tested ahead of the switch, whose Enter case would otherwise press the key as well.
    if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && (key.keysym.mod & KMOD_ALT)) {
        request = WindowRequest::ToggleFullscreen;
        return;
    }
    switch (k) {
        case SDLK_SPACE:
            input.pressKey(engine::Key::Space);
            input.pressButton("Jump");
            break;
        case SDLK_UP:
            input.pressKey(engine::Key::Up);
            input.pressButton("Jump");
            break;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            input.pressKey(engine::Key::Escape);
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            input.pressKey(engine::Key::Enter);
            break;
        case SDLK_BACKSPACE:
            input.pressKey(engine::Key::Backspace);
            break;
        case SDLK_F11:
            input.pressKey(engine::Key::F11);
            request = WindowRequest::ToggleFullscreen;
            break;
        default:
            break;
    }
}

// A pointer that goes down outside the canvas is still recorded, as a touch; the canvas test only
// keeps it from reaching a button.
void InputMapper::pointerDown(PointerId id, Point canvas) {
    if (pointers_.count(id)) return;  // a second down without an up: keep the first
    Pointer p;
    if (CanvasMapping::insideCanvas(canvas)) {
        if (engine::Button* button = buttonAt(engine_, canvas)) {
            p.button = button;
            button->pressed = true;
        }
    }
    pointers_.emplace(id, std::move(p));
}

// Sliding off a button drops its pressed look and sliding back restores it. A second pointer
// holding the same button keeps the look on.
void InputMapper::pointerMoved(PointerId id, Point canvas) {
    auto it = pointers_.find(id);
    if (it == pointers_.end()) return;
    if (engine::Button* button = it->second.button.get())
        button->pressed = button->rect.contains(canvas.x, canvas.y) || heldByAnother(button, id);
}

void InputMapper::pointerUp(PointerId id, Point canvas) {
    auto it = pointers_.find(id);
    if (it == pointers_.end()) return;
    // A hold whose button has since been destroyed still counts as a button hold, so its release
    // is not mistaken for a tap.
    const bool wasButton = static_cast<bool>(it->second.button) || it->second.button.gone();
    const bool seen = it->second.seen;
    engine::Button* button = it->second.button.get();
    // The fields needed later are copied out first, as the erase ends the record. It comes before
    // click(), so code run by the click finds this pointer already released.
    pointers_.erase(it);
    if (!wasButton) {
        // A touch that beginFrame() never saw is saved for the next count: down and up between two
        // frames leaves no held touch but one tap, and the engine gets 1. A touch already seen
        // adds nothing.
        if (!seen) ++tapsSinceFrame_;
        return;
    }
    if (!button) return;  // the button went away while held
    if (!heldByAnother(button, id)) button->pressed = false;
    if (button->rect.contains(canvas.x, canvas.y)) button->click();
}

// The asking pointer is left out because it is still in the map while it moves; it would otherwise
// find itself.
bool InputMapper::heldByAnother(const engine::Button* button, PointerId except) const {
    for (const auto& [id, p] : pointers_)
        if (id != except && p.button.get() == button) return true;
    return false;
}

int InputMapper::heldTouches() const {
    int n = 0;
    // A pointer whose button was destroyed is not turned into a touch halfway through its hold.
    for (const auto& [id, p] : pointers_)
        if (!p.button && !p.button.gone()) ++n;
    return n;
}

// With one finger held and one quick tap since the last frame the count is 2. The taps are then
// spent, and the held pointers are marked so that their release does not count again.
void InputMapper::beginFrame() {
    engine_.input().setTouchCount(heldTouches() + tapsSinceFrame_);
    tapsSinceFrame_ = 0;
    for (auto& [id, p] : pointers_)
        p.seen = true;
}

// An up event that arrives afterwards finds no record and is ignored by pointerUp().
void InputMapper::releaseAll() {
    for (auto& [id, p] : pointers_)
        if (engine::Button* button = p.button.get()) button->pressed = false;
    pointers_.clear();
    tapsSinceFrame_ = 0;
}

}  // namespace platform::sdl
