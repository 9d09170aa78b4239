// From SDL events to the engine's input: keys, the jump button, touches, and clicks on buttons,
// through the letterbox mapping of the window.
#include <gtest/gtest.h>

#include "SdlTestSupport.h"
#include "engine/UI.h"
#include "platform/sdl/InputMapper.h"

namespace {

using namespace sdl_test;
using platform::sdl::CanvasMapping;
using platform::sdl::InputMapper;
using platform::sdl::WindowRequest;

// Fills in the key symbol but leaves the scancode at zero, so these cases rest on the symbol, the
// modifiers and the repeat flag.
SDL_Event keyDown(SDL_Keycode key, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event padButton(Uint8 button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = button;
    return e;
}

// Serves for both press and release, depending on the type. A zero in which marks a real mouse, as
// opposed to SDL_TOUCH_MOUSEID.
SDL_Event mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.which = 0;
    return e;
}

// SDL gives finger positions as fractions of the window from 0 to 1, not as points. The id ties a
// release to its press when several fingers are down.
SDL_Event finger(Uint32 type, float x, float y, SDL_FingerID id) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// One event and everything it should cause. The jump button and the keys are listed apart because
// a gamepad button can jump without any key being down.
struct KeyCase {
    const char* name;
    SDL_Event event;
    bool jump;
    // The full list of keys expected down; the test requires the other keys it looks at to be up.
    std::vector<engine::Key> keys;
    WindowRequest request;
};
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class Keys : public testing::TestWithParam<KeyCase> {};

TEST_P(Keys, MapToTheEnginesButtonsAndKeys) {
    const KeyCase& c = GetParam();
    // The scene is empty, so nothing in it can react to the event.
    TestEngine t([](engine::Scene&) {});
    InputMapper mapper(t.engine);
    const CanvasMapping m = CanvasMapping::fit(1280, 720);
    // The input is read right after handle(), with no beginFrame() or engine frame between, so the
    // press is still fresh when it is checked.
    EXPECT_EQ(mapper.handle(c.event, m, 1280, 720), c.request);
    const engine::Input& in = t.engine.input();
    EXPECT_EQ(in.buttonDown("Jump"), c.jump);
    // Goes through all six keys and not just the expected ones, which catches an event that
    // presses too much, such as Alt+Enter also pressing Enter.
    for (engine::Key k : {engine::Key::Escape, engine::Key::Space, engine::Key::Up, engine::Key::Enter,
                          engine::Key::Backspace, engine::Key::F11}) {
        const bool expected = std::find(c.keys.begin(), c.keys.end(), k) != c.keys.end();
        EXPECT_EQ(in.keyDown(k), expected) << "key " << static_cast<int>(k);
    }
    EXPECT_EQ(in.touchCount(), 0);
}

using K = engine::Key;
// Alt+Enter and the repeated space expect an empty key list although their symbols are mapped
// keys: the modifier and the repeat flag must be looked at before the symbol.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, Keys,
    testing::Values(
        KeyCase{"space_jumps", keyDown(SDLK_SPACE), true, {K::Space}, WindowRequest::None},
        KeyCase{"up_jumps", keyDown(SDLK_UP), true, {K::Up}, WindowRequest::None},
        KeyCase{"escape", keyDown(SDLK_ESCAPE), false, {K::Escape}, WindowRequest::None},
        KeyCase{"enter", keyDown(SDLK_RETURN), false, {K::Enter}, WindowRequest::None},
        KeyCase{"backspace", keyDown(SDLK_BACKSPACE), false, {K::Backspace}, WindowRequest::None},
        KeyCase{
            "f11_toggles_full_screen", keyDown(SDLK_F11), false, {K::F11}, WindowRequest::ToggleFullscreen},
        KeyCase{"alt_enter_toggles_full_screen_without_enter",
                keyDown(SDLK_RETURN, KMOD_LALT),
                false,
                {},
                WindowRequest::ToggleFullscreen},
        KeyCase{"held_key_repeats_press_nothing",
                keyDown(SDLK_SPACE, KMOD_NONE, true),
                false,
                {},
                WindowRequest::None},
        KeyCase{"other_keys_do_nothing", keyDown(SDLK_a), false, {}, WindowRequest::None},
        KeyCase{"gamepad_a_jumps", padButton(SDL_CONTROLLER_BUTTON_A), true, {}, WindowRequest::None},
        KeyCase{"gamepad_up_jumps", padButton(SDL_CONTROLLER_BUTTON_DPAD_UP), true, {}, WindowRequest::None},
        KeyCase{"gamepad_start_is_escape",
                padButton(SDL_CONTROLLER_BUTTON_START),
                false,
                {K::Escape},
                WindowRequest::None},
        KeyCase{"gamepad_b_does_nothing", padButton(SDL_CONTROLLER_BUTTON_B), false, {}, WindowRequest::None},
        KeyCase{"window_close_quits",
                [] {
                    SDL_Event e{};
                    e.type = SDL_QUIT;
                    return e;
                }(),
                false,
                {},
                WindowRequest::Quit}),
    sdl_test::CaseName());

// A scene with a button at canvas (500, 300)-(700, 400) that counts its clicks.
class Pointers : public testing::Test {
  protected:
    Pointers()
        : t([this](engine::Scene& scene) {
              auto& object = scene.create("button");
              button = &object.addComponent<engine::Button>();
              button->rect = {500, 300, 200, 100};
              button->onClick.subscribe(this, [this] { ++clicks; }).release();
          }),
          mapper(t.engine) {}

    // Uses the fixture's present mapping and window size, so a test for another window shape
    // changes those members before sending.
    void send(const SDL_Event& e) { mapper.handle(e, mapping, windowW, windowH); }
    // Plays one turn of the main loop and gives the number of touches the game would see in it.
    // The count is taken after beginFrame() and before the engine's frame, so it matters which
    // events were sent since the last call.
    int frameTouches() {
        mapper.beginFrame();
        const int n = t.engine.input().touchCount();
        t.engine.frame(1.0 / 60.0);
        return n;
    }

    int clicks = 0;
    // Must stay declared before t: members are initialized in order, and after t this nullptr
    // would wipe out the pointer set by the scene callback.
    engine::Button* button = nullptr;
    TestEngine t;
    InputMapper mapper;
    CanvasMapping mapping = CanvasMapping::fit(1280, 720);
    int windowW = 1280, windowH = 720;
};

TEST_F(Pointers, AClickOnAButtonClicksItAndIsNoTouch) {
    send(mouse(SDL_MOUSEBUTTONDOWN, 600, 350));
    EXPECT_TRUE(button->pressed);
    EXPECT_EQ(clicks, 0);  // a click comes on release
    EXPECT_EQ(frameTouches(), 0);
    // Ten points away from the press but still inside the button, so a small movement does not
    // lose the click.
    send(mouse(SDL_MOUSEBUTTONUP, 610, 360));
    EXPECT_FALSE(button->pressed);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(frameTouches(), 0);
}

TEST_F(Pointers, AClickElsewhereIsATouchWhileHeld) {
    send(mouse(SDL_MOUSEBUTTONDOWN, 100, 100));
    EXPECT_FALSE(button->pressed);
    EXPECT_EQ(frameTouches(), 1);
    // The second call shows that a held press goes on counting, not just in the frame where it
    // began.
    EXPECT_EQ(frameTouches(), 1);
    send(mouse(SDL_MOUSEBUTTONUP, 100, 100));
    EXPECT_EQ(frameTouches(), 0);
    EXPECT_EQ(clicks, 0);
}

TEST_F(Pointers, ATapBetweenTwoFramesIsSeenByOneFrame) {
    send(mouse(SDL_MOUSEBUTTONDOWN, 100, 100));
    send(mouse(SDL_MOUSEBUTTONUP, 100, 100));
    // The press is already over by the time the frame starts, yet it must be reported once;
    // otherwise a quick tap between two frames would be lost.
    EXPECT_EQ(frameTouches(), 1);
    EXPECT_EQ(frameTouches(), 0);
}

TEST_F(Pointers, TouchesCountEveryHeldMouseButtonAndFinger) {
    send(mouse(SDL_MOUSEBUTTONDOWN, 100, 100, SDL_BUTTON_LEFT));
    send(mouse(SDL_MOUSEBUTTONDOWN, 100, 100, SDL_BUTTON_RIGHT));
    send(finger(SDL_FINGERDOWN, 0.1f, 0.1f, 7));
    send(finger(SDL_FINGERDOWN, 0.5f, 0.5f, 8));  // on the button: holds it, not a touch
    // Left button, right button and finger 7 make three. Finger 8 at (0.5, 0.5) is canvas (640,
    // 360), within the button, while finger 7 lands at (128, 72), outside it.
    EXPECT_EQ(frameTouches(), 3);
    EXPECT_TRUE(button->pressed);
    send(finger(SDL_FINGERUP, 0.1f, 0.1f, 7));
    send(mouse(SDL_MOUSEBUTTONUP, 100, 100, SDL_BUTTON_RIGHT));
    // The left mouse button is still down; finger 8 still holds the button and stays out of the
    // count.
    EXPECT_EQ(frameTouches(), 1);
    send(finger(SDL_FINGERUP, 0.5f, 0.5f, 8));
    EXPECT_EQ(clicks, 1);
}

TEST_F(Pointers, ReleasingOutsideTheButtonDoesNotClickIt) {
    send(mouse(SDL_MOUSEBUTTONDOWN, 600, 350));
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    // The button's right edge is at x = 700, so 900 is well outside at the same height.
    move.motion.x = 900;
    move.motion.y = 350;
    move.motion.state = SDL_BUTTON_LMASK;
    send(move);
    EXPECT_FALSE(button->pressed);  // the pressed look follows the pointer
    send(mouse(SDL_MOUSEBUTTONUP, 900, 350));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(frameTouches(), 0);  // it began on the button: never a touch
}

TEST_F(Pointers, AButtonThatCannotBePressedOrIsNotShownTakesNoClick) {
    for (const bool hidden : {false, true}) {
        // Each pass blocks the button in a single way: first shown but not interactable, then
        // interactable but not active.
        button->interactable = hidden;
        button->object().setActive(!hidden);
        send(mouse(SDL_MOUSEBUTTONDOWN, 600, 350));
        EXPECT_FALSE(button->pressed);
        // A button that cannot take the press lets it through, so the press counts as a touch on
        // the scene.
        EXPECT_EQ(frameTouches(), 1) << "hidden " << hidden;
        send(mouse(SDL_MOUSEBUTTONUP, 600, 350));
        // Runs a frame after the release so that no touch from this pass is left over for the
        // next.
        frameTouches();
        EXPECT_EQ(clicks, 0);
    }
}

TEST_F(Pointers, AButtonTurnedOffWhileHeldIsNotClicked) {
    send(mouse(SDL_MOUSEBUTTONDOWN, 600, 350));
    // The press was accepted, so the state of the button has to be checked again on release.
    button->interactable = false;
    send(mouse(SDL_MOUSEBUTTONUP, 600, 350));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button->pressed);
}

TEST_F(Pointers, ALostFocusForgetsWhatIsHeld) {
    send(mouse(SDL_MOUSEBUTTONDOWN, 600, 350));
    send(mouse(SDL_MOUSEBUTTONDOWN, 100, 100, SDL_BUTTON_RIGHT));
    mapper.releaseAll();
    EXPECT_FALSE(button->pressed);
    // The right button's press had not been seen by any frame yet, and it is dropped too rather
    // than reported as a late tap.
    EXPECT_EQ(frameTouches(), 0);
    send(mouse(SDL_MOUSEBUTTONUP, 600, 350));
    // The release that arrives afterwards has no press to belong to, so it clicks nothing.
    EXPECT_EQ(clicks, 0);
}

TEST_F(Pointers, TheTopmostButtonTakesTheClick) {
    int lowerClicks = 0;
    auto& lower = t.engine.createObject("lower").addComponent<engine::Button>();
    lower.rect = {550, 320, 300, 60};
    lower.onClick.subscribe(&lowerClicks, [&] { ++lowerClicks; }).release();
    // Created later, so on top where they overlap...
    send(mouse(SDL_MOUSEBUTTONDOWN, 600, 350));
    send(mouse(SDL_MOUSEBUTTONUP, 600, 350));
    EXPECT_EQ(lowerClicks, 1);
    EXPECT_EQ(clicks, 0);
    // ...until a higher layer lifts the first one over it.
    button->layer = 1;
    send(mouse(SDL_MOUSEBUTTONDOWN, 600, 350));
    send(mouse(SDL_MOUSEBUTTONUP, 600, 350));
    EXPECT_EQ(lowerClicks, 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(Pointers, TouchesFromTheMouseEmulationAreNotCountedTwice) {
    SDL_Event e = mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
    // SDL can send a mouse event made from a touch alongside the finger event itself. This id
    // marks it, and the mapper leaves it out because the finger is counted on its own.
    e.button.which = SDL_TOUCH_MOUSEID;
    send(e);
    EXPECT_EQ(frameTouches(), 0);
}

struct WindowShape {
    const char* name;
    // Output size in pixels, then window size in event coordinates; only the high-DPI shape has
    // them different.
    int outputW, outputH, windowW, windowH;
};
void PrintTo(const WindowShape& c, std::ostream* os) {
    *os << c.name;
}

class LetterboxedClicks : public Pointers, public testing::WithParamInterface<WindowShape> {};

// The button's centre is canvas (600, 350): wherever the canvas sits in the window, a click on the
// window point over it clicks the button, and a click on the same window coordinates as the
// canvas point does not (unless the two coincide).
TEST_P(LetterboxedClicks, HitTheButtonThroughTheMapping) {
    const WindowShape& s = GetParam();
    // Replaces the fixture's default mapping before the first event is sent, along with the window
    // size that finger fractions are scaled by.
    mapping = CanvasMapping::fit(s.outputW, s.outputH, s.windowW, s.windowH);
    windowW = s.windowW;
    windowH = s.windowH;
    // Works backwards from the button's centre to the window. At 1024x768 it is (600 * 0.8, 96 +
    // 350 * 0.8) = (480, 376).
    const platform::sdl::Point out = mapping.canvasToOutput({600, 350});
    // Output pixels are divided back into window points: in the high-DPI case 960 / 2 = 480. The
    // cast may drop a fraction, which is harmless this far from the button's edges.
    const int wx = static_cast<int>(out.x / mapping.pixelsPerPointX);
    const int wy = static_cast<int>(out.y / mapping.pixelsPerPointY);
    send(mouse(SDL_MOUSEBUTTONDOWN, wx, wy));
    send(mouse(SDL_MOUSEBUTTONUP, wx, wy));
    EXPECT_EQ(clicks, 1);
    // A finger at the same place, given as fractions of the window.
    const float fx = static_cast<float>(wx) / static_cast<float>(s.windowW);
    // Divided by the window's size and not by the canvas's, since SDL's fractions cover the bars
    // as well.
    const float fy = static_cast<float>(wy) / static_cast<float>(s.windowH);
    send(finger(SDL_FINGERDOWN, fx, fy, 1));
    send(finger(SDL_FINGERUP, fx, fy, 1));
    EXPECT_EQ(clicks, 2);
    // A click in a bar (or off the canvas) is a touch, never a click.
    send(mouse(SDL_MOUSEBUTTONDOWN, 1, 1));
    // Point (1, 1) is in a bar for three of the shapes; at 16:9 it is on the canvas but far from
    // the button, so the result is the same.
    EXPECT_EQ(frameTouches(), 1);
    send(mouse(SDL_MOUSEBUTTONUP, 1, 1));
    EXPECT_EQ(clicks, 2);
}

// The 16:9 shape has no bars and differs from the canvas by scale alone; the others add an offset
// on one axis.
INSTANTIATE_TEST_SUITE_P(Windows, LetterboxedClicks,
                         testing::Values(WindowShape{"square_4_3", 1024, 768, 1024, 768},
                                         WindowShape{"wide_16_9", 1920, 1080, 1920, 1080},
                                         WindowShape{"ultrawide_21_9", 2560, 1080, 2560, 1080},
                                         WindowShape{"high_dpi_4_3", 2048, 1536, 1024, 768}),
                         sdl_test::CaseName());

TEST(TextInput, GoesToTheOneSink) {
    TestEngine t([](engine::Scene&) {});
    InputMapper mapper(t.engine);
    std::string typed;
    // The sink is handed a view of the text, so it copies the characters into its own string at
    // once.
    mapper.setTextSink([&](std::string_view s) { typed += s; });
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // SDL keeps the text in a small fixed array inside the event, and snprintf stays within it and
    // ends it with a zero. The letters take more than one byte each in UTF-8, so the check also
    // covers text beyond ASCII arriving whole.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "ñá");
    mapper.handle(e, CanvasMapping::fit(1280, 720), 1280, 720);
    EXPECT_EQ(typed, "ñá");
}

}  // namespace
