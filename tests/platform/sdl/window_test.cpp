// The whole window run, on the offscreen driver: the frame loop's order, focus and minimising,
// --screenshot, --stats and the sound backend's lifetime.
#include <gtest/gtest.h>

#include <map>

#include "SdlTestSupport.h"
#include "engine/Audio.h"
#include "engine/Store.h"
#include "platform/sdl/Window.h"

namespace {

using namespace sdl_test;

// Runs actions at given frames (to push SDL events into the running window) and notes what the
// engine tells it.
class Script : public engine::Component {
    CORRE_COMPONENT(Script)
  public:
    // Looked up by exact frame count from inside onFrame, so an event pushed by the action for
    // frame n waits in SDL's queue and can affect frame n + 1 at the earliest.
    std::map<std::uint64_t, std::function<void(Script&)>> at;  // by frame count
    std::vector<std::pair<bool, std::uint64_t>> pauses;        // (paused, frames run before it)
    // One entry for each frame in which the input was seen, so an input that lasts two frames
    // shows up as two entries.
    std::vector<std::uint64_t> jumps, touches;
    std::vector<double> frameTimes;
    int framesWithBackend = 0, frames = 0;

    void onFrame() override {
        ++frames;
        frameTimes.push_back(time().unscaledDeltaTime());
        if (engine().service<engine::AudioMixer>().backend()) ++framesWithBackend;
        if (input().buttonDown("Jump")) jumps.push_back(time().frameCount());
        if (input().touchCount() > 0) touches.push_back(time().frameCount());
        if (auto it = at.find(time().frameCount()); it != at.end()) it->second(*this);
    }
    void onApplicationPause(bool paused) override { pauses.emplace_back(paused, time().frameCount()); }
};

void push(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
}
// The window id stays 0, while real SDL windows count from 1, so a loop that filtered events by
// window would miss these.
void pushWindow(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
}

// The asset folder is shared by the suite, while each test gets its own engine, options and scene.
// Tests that write pictures into the folder therefore use different file names.
class WindowRun : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        useHeadlessDrivers();
        assets_ = new AssetFolder;
        assets_->addSolid("red", {255, 0, 0});
    }
    static void TearDownTestSuite() {
        delete assets_;
        assets_ = nullptr;
    }
    WindowRun() {
        engine.log().setEcho(false);
        // Runs when the scene is built, not here. Until then script is null, so a test must start
        // the engine before it fills script->at.
        engine.registerScene(0, "window", [this](engine::Scene& scene) {
            script = &scene.create("script").addComponent<Script>();
            auto& sprite = scene.create("sprite").addComponent<engine::SpriteRenderer>();
            sprite.picture = "red";
            sprite.size = {4, 4};
            sprite.object().setPosition({0, 1.6f, 0});  // covers the middle of the canvas
        });
        options.assets = assets_->root.string();
    }
    // Starts the scene and runs the window until the script ends it.
    int run() {
        engine.start(0);
        return platform::sdl::runWindow(engine, options);
    }

    static AssetFolder* assets_;
    engine::Engine engine{std::make_unique<engine::Store>(), 3};
    // Not owned: the component belongs to the scene's object, so it is valid only while that scene
    // lives.
    Script* script = nullptr;
    platform::sdl::WindowOptions options;
};
AssetFolder* WindowRun::assets_ = nullptr;

TEST_F(WindowRun, LosingFocusOrMinimisingPausesOnceAndComingBackResumesOnce) {
    // Started here rather than through run(), because the actions must be in place before the loop
    // begins.
    engine.start(0);
    script->at = {{3, [](Script&) { pushWindow(SDL_WINDOWEVENT_FOCUS_LOST); }},
                  {4, [](Script&) { pushWindow(SDL_WINDOWEVENT_MINIMIZED); }},
                  {6, [](Script&) { pushWindow(SDL_WINDOWEVENT_RESTORED); }},
                  {8, [](Script&) { pushWindow(SDL_WINDOWEVENT_FOCUS_GAINED); }},
                  {10, [](Script&) { push(SDL_QUIT); }}};
    EXPECT_EQ(platform::sdl::runWindow(engine, options), 0);
    // Events pushed during a frame are handled before the next one. Minimised on top of unfocused is
    // no new pause, and restored while still unfocused is no resume yet.
    using P = std::pair<bool, std::uint64_t>;
    // Focus lost in frame 3 gives {true, 4}; minimising in 4 and restoring in 6 add nothing; focus
    // gained in 8 gives {false, 9}. Frames keep running while paused, or the script would never
    // reach its later actions.
    EXPECT_EQ(script->pauses, (std::vector<P>{{true, 4}, {false, 9}}));
}

TEST_F(WindowRun, EventsReachTheFrameThatFollowsThem) {
    engine.start(0);
    script->at = {{2,
                   [](Script&) {
                       SDL_Event key{};
                       key.type = SDL_KEYDOWN;
                       key.key.keysym.sym = SDLK_SPACE;
                       SDL_PushEvent(&key);
                   }},
                  {5,
                   [](Script&) {
                       SDL_Event e{};
                       e.type = SDL_MOUSEBUTTONDOWN;
                       e.button.button = SDL_BUTTON_LEFT;
                       e.button.x = 10;
                       e.button.y = 10;
                       SDL_PushEvent(&e);
                       // SDL_PushEvent copies the event, so the same struct can be reused. Press
                       // and release are both queued before frame 6, which must still see the
                       // touch.
                       e.type = SDL_MOUSEBUTTONUP;
                       SDL_PushEvent(&e);
                   }},
                  {8, [](Script&) { push(SDL_QUIT); }}};
    EXPECT_EQ(platform::sdl::runWindow(engine, options), 0);
    // Pushed in frame 2 and seen in 3. No key-up follows, so the single entry shows that
    // buttonDown reports the press and not the holding.
    EXPECT_EQ(script->jumps, (std::vector<std::uint64_t>{3}));    // one frame only
    EXPECT_EQ(script->touches, (std::vector<std::uint64_t>{6}));  // a quick click: one frame
}

TEST_F(WindowRun, TheSoundBackendIsThereWhileTheWindowRunsAndGoneAfter) {
    engine.start(0);
    script->at = {{5, [](Script&) { push(SDL_QUIT); }}};
    EXPECT_EQ(platform::sdl::runWindow(engine, options), 0);
    EXPECT_EQ(script->framesWithBackend, script->frames);
    EXPECT_GT(script->frames, 0);
    EXPECT_EQ(engine.service<engine::AudioMixer>().backend(), nullptr);
}

TEST_F(WindowRun, AScreenshotIsTheSettledCanvasAndEndsTheRun) {
    const auto path = assets_->root / "shot.png";
    options.screenshot = path.string();
    EXPECT_EQ(run(), 0);
    // A fixed frame time, so that the picture does not depend on the machine's speed.
    for (double dt : script->frameTimes)
        EXPECT_NEAR(dt, 1.0 / 60, 1e-6);
    EXPECT_GE(script->frames, 30);
    SDL_Surface* png = IMG_Load(path.string().c_str());
    ASSERT_NE(png, nullptr) << IMG_GetError();
    EXPECT_EQ(png->w, 1280);
    EXPECT_EQ(png->h, 720);
    // Fixes the layout at three bytes per pixel in red, green, blue order, whatever format the PNG
    // was loaded in.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGB24, 0);
    // Pixel (640, 360), the middle of 1280 x 720. Rows are stepped by pitch because SDL may pad
    // them beyond 1280 * 3 bytes.
    const auto* centre = static_cast<const Uint8*>(rgb->pixels) + 360 * rgb->pitch + 640 * 3;
    EXPECT_EQ((Rgb{centre[0], centre[1], centre[2]}), (Rgb{255, 0, 0}));
    // Pixel (5, 5) lies outside the sprite, so it shows the background.
    const auto* corner = static_cast<const Uint8*>(rgb->pixels) + 5 * rgb->pitch + 5 * 3;
    EXPECT_EQ((Rgb{corner[0], corner[1], corner[2]}), kSkyBackground);
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(png);
}

TEST_F(WindowRun, AScreenshotThatCannotBeWrittenFailsTheRun) {
    // The parent folder does not exist, so writing the file fails.
    options.screenshot = (assets_->root / "no such folder" / "shot.png").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("shot.png"), std::string::npos);
}

TEST_F(WindowRun, StatsArePrintedAtTheEnd) {
    // Wanted here only because it ends the run.
    options.screenshot = (assets_->root / "stats.png").string();
    options.stats = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Only the labels are checked, since the timings differ from run to run.
    for (const char* part : {"frame time", "p50", "p99", "max", "over budget", "drawing", "mean"})
        EXPECT_NE(out.find(part), std::string::npos) << part << " missing from:\n" << out;
}

TEST_F(WindowRun, TheStartSceneIsStartedWhenNoneIs) {
    options.screenshot = (assets_->root / "start.png").string();
    // Called without engine.start, so runWindow itself has to start scene 0.
    EXPECT_EQ(platform::sdl::runWindow(engine, options), 0);
    ASSERT_NE(engine.currentScene(), nullptr);
    EXPECT_EQ(engine.currentSceneIndex(), 0);
}

}  // namespace
