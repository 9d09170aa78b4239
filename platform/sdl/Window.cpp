#include "platform/sdl/Window.h"

#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/Ads.h"
#include "engine/Audio.h"
#include "engine/DateTime.h"
#include "engine/Desktop.h"
#include "engine/InstallPaths.h"
#include "platform/sdl/AdLayer.h"
#include "platform/sdl/ConsentPanel.h"
#include "platform/sdl/FrameSignature.h"
#include "platform/sdl/WatchScreen.h"
#include "platform/sdl/WindowSession.h"

namespace platform::sdl {

namespace {

using Clock = std::chrono::steady_clock;

// The offer to watch the run just ended, under the game-over panel: the front end's own, since the
// game scene's contents are part of its rules.
constexpr engine::Rect kWatchOwnRun{490, 584, 300, 60};

bool gameOverShowing(const engine::Engine& engine) {
    const engine::SceneObject* panel = engine.findObject("gameOverPanel");
    return panel && panel->activeSelf();
}

// Frames run before --screenshot saves the canvas, so that the scene has settled (1.5 s of play).
constexpr int kScreenshotFrames = 90;
constexpr double kScreenshotFrameTime = 1.0 / 60.0;

double secondsSince(Uint64 start, Uint64 now) {
    return static_cast<double>(now - start) / static_cast<double>(SDL_GetPerformanceFrequency());
}

// Whether OpenGL on this machine would be drawn by the processor: Mesa told so, or no graphics
// device at all. There SDL's own renderer draws the same pictures into the window's surface with a
// fraction of the work and memory (no rasteriser threads, no shader compiler), and the game holds
// its 60 frames a second by timer.
bool openGlIsSoftware() {
    if (const char* v = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        v && *v && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0)
        return true;
#ifdef __linux__
    std::error_code ec;
    return !std::filesystem::exists("/dev/dri", ec) && !std::filesystem::exists("/dev/nvidia0", ec);
#else
    return false;
#endif
}

// The name of the OpenGL renderer of SDL's current context (SDL's OpenGL renderer makes its context
// current), or "" when there is none.
std::string openGlRendererName() {
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    return name ? std::string(reinterpret_cast<const char*>(name)) : std::string();
}

bool softwareRasteriser(std::string_view glRenderer) {
    for (std::string_view s : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (glRenderer.find(s) != std::string_view::npos) return true;
    return false;
}

// Draws with SDL's own renderer into the window's surface, presented by the video driver without
// OpenGL; default priority, so the environment (SDL_RENDER_DRIVER, ...) still decides.
void preferSurfaceDrawing() {
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
}

// SDL and its image library for the length of a run.
struct SdlSystem {
    SdlSystem() {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            throw std::runtime_error(std::string("cannot start SDL's video: ") + SDL_GetError());
        // Without a display there is nothing to accelerate: SDL's own renderer draws the same
        // pixels, keeps an even pace and needs no graphics driver (unless SDL_RENDER_DRIVER says).
        const char* video = SDL_GetCurrentVideoDriver();
        // SDL's renderer draws into the window's surface; left to itself, SDL would present that
        // surface through an OpenGL texture, loading Mesa and its compiler (some 90 MB resident)
        // to show pixels nobody sees. The offscreen window keeps a plain surface instead.
        if (video && (std::string_view(video) == "offscreen" || openGlIsSoftware())) preferSurfaceDrawing();
        // A missing joystick driver only means no gamepads.
        gamepads = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        IMG_Init(IMG_INIT_PNG);
    }
    ~SdlSystem() {
        IMG_Quit();
        SDL_Quit();
    }
    SdlSystem(const SdlSystem&) = delete;
    SdlSystem& operator=(const SdlSystem&) = delete;
    bool gamepads = false;
};

// 1280x720 unless the display is smaller; then the largest 16:9 size that fits with room for the
// window's frame. Drivers without a real display (offscreen, dummy) always get 1280x720.
void initialWindowSize(int& w, int& h) {
    w = static_cast<int>(kCanvasWidth);
    h = static_cast<int>(kCanvasHeight);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    constexpr int kFrameRoom = 64;  // title bar and borders
    const float fit = std::min(static_cast<float>(usable.w) / kCanvasWidth,
                               static_cast<float>(usable.h - kFrameRoom) / kCanvasHeight);
    if (fit >= 1) return;
    w = std::max(320, static_cast<int>(kCanvasWidth * fit));
    h = std::max(180, static_cast<int>(kCanvasHeight * fit));
}

// Holds 60 frames a second with a timer when presenting does not wait for the display: no vsync
// (the offscreen driver), a driver that claims vsync but does not wait, or a minimised window.
// Whether presenting waits is measured over the first frames: frames that come clearly faster
// than the display refreshes were not held back by it.
class Pacer {
  public:
    Pacer(bool vsync, int displayHz, engine::Log& log)
        : limit_(!vsync),
          displayPeriod_(std::chrono::nanoseconds(1'000'000'000LL / (displayHz > 0 ? displayHz : 60))),
          log_(log) {}

    // After a frame; `presented` is false when it kept the picture on screen (nothing changed), so
    // that no present waited for the display: the timer holds that frame.
    void afterPresent(bool minimized, bool presented) {
        const auto now = Clock::now();
        if (!limit_ && !presented) probed_ = 0;  // the probe measures presents that follow each other
        if (!limit_ && presented && ++probed_ <= kProbeFrames) {
            if (probed_ == 1) probeStart_ = now;
            // The first frame starts the probe, so kProbeFrames - 1 intervals have passed.
            if (probed_ == kProbeFrames &&
                (now - probeStart_) * 4 < (kProbeFrames - 1) * displayPeriod_ * 3) {
                limit_ = true;
                log_.info(
                    "window: presenting does not wait for the display; holding 60 frames a second by timer");
            }
        }
        if (!limit_ && !minimized && presented) {
            deadline_ = now;  // held by the display: a frame held by the timer next starts from here
            return;
        }
        deadline_ += kPeriod;
        if (deadline_ < now - kPeriod) deadline_ = now;  // after a stall: start again from now
        // A sleep wakes a little late (some tens of microseconds), about as late each frame; the
        // deadlines are kept whole periods apart, so the lateness never adds up. (Waiting out the
        // last half millisecond by yielding cost 3 % of a core for no pace a player could see.)
        std::this_thread::sleep_until(deadline_);
    }

  private:
    static constexpr auto kPeriod = std::chrono::nanoseconds(16'666'667);
    static constexpr int kProbeFrames = 30;
    bool limit_;
    Clock::duration displayPeriod_;
    engine::Log& log_;
    int probed_ = 0;
    Clock::time_point probeStart_{};
    Clock::time_point deadline_ = Clock::now();
};

// Events after which the window's picture must be drawn again even if the game's has not changed:
// the window was uncovered, resized or shown again, or the renderer lost its textures.
bool needsRedraw(const SDL_Event& e) {
    if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) return true;
    if (e.type != SDL_WINDOWEVENT) return false;
    switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            return true;
        default:
            return false;
    }
}

}  // namespace

Session::Session(engine::Engine& engine, const WindowOptions& options) : engine_(engine), options_(options) {
    int w = 0, h = 0;
    initialWindowSize(w, h);
    window_ = SDL_CreateWindow("corre", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) throw std::runtime_error(std::string("cannot open the window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(window_, 320, 180);
    const Uint32 tries[] = {SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC, SDL_RENDERER_PRESENTVSYNC,
                            SDL_RENDERER_SOFTWARE};
    for (Uint32 flags : tries)
        if ((sdl_ = SDL_CreateRenderer(window_, -1, flags))) break;
    if (!sdl_) throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(sdl_, &info);
    // OpenGL that turned out to be drawn by the processor (a display server without a graphics
    // device's help): SDL's own renderer instead, unless the environment asked for this one.
    if (std::string_view(info.name).starts_with("opengl") && !std::getenv("SDL_RENDER_DRIVER")) {
        const std::string gl = openGlRendererName();
        if (softwareRasteriser(gl)) {
            SDL_DestroyRenderer(sdl_);
            preferSurfaceDrawing();
            sdl_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
            if (!sdl_) throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
            SDL_GetRendererInfo(sdl_, &info);
            engine_.log().info("window: OpenGL is drawn in software here (" + gl +
                               "); drawing with SDL's own renderer");
        }
    }
    vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    // Stepped frames are drawn as fast as they are asked for.
    if (options_.automation && vsync_) vsync_ = SDL_RenderSetVSync(sdl_, 0) != 0;
    // No text field yet: keep the on-screen keyboard and input methods out of the way.
    SDL_StopTextInput();
    // Making the renderer may hide and show the window again; the run starts shown and focused.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);

    // An installed game keeps its pictures, voices and music in its data folder; a build's are in the
    // build tree.
    const std::filesystem::path assets = options_.assets
                                             ? std::filesystem::path(*options_.assets)
                                             : engine::installedDirOr("pictures", CORRE_DEFAULT_ASSET_DIR);
    renderer_ = std::make_unique<Renderer>(sdl_, assets / "pictures", CORRE_DEFAULT_FONT, engine_.log());
    renderer_->pictures().loadAll();
    // An automated session keeps sound in game time (the engine's own model), so that what runs
    // depends only on the steps it is given.
    if (!options_.automation) {
        audio_ = MixerAudio::open(assets, engine_.log());
        if (audio_) engine_.service<engine::AudioMixer>().setBackend(audio_.get());
    }
    input_ = std::make_unique<InputMapper>(engine_);
    input_->setTextSink([this](std::string_view text) { engine_.input().typeText(text); });
    engine_.setService<engine::UrlOpener>(engine::unowned<engine::UrlOpener>(urlOpener_));
    // A run handed over plays on the watch screen; an automation session drives that screen with
    // its steps and its watch op (WindowAutomation.cpp).
    if (options_.makePlayback)
        engine_.setService<engine::RunViewer>(engine::unowned<engine::RunViewer>(*this));
    engine_.log().info(std::string("window: ") + std::to_string(w) + "x" + std::to_string(h) +
                       ", drawing with " + info.name + (vsync_ ? " (vsync)" : ""));
}

Session::~Session() {
    engine_.setService<engine::UrlOpener>(nullptr);
    if (engine_.findService<engine::RunViewer>() == this) engine_.setService<engine::RunViewer>(nullptr);
    if (textInput_) SDL_StopTextInput();
    // The engine outlives the window: no sound may be asked of a backend that is gone.
    if (engine_.service<engine::AudioMixer>().backend() == audio_.get())
        engine_.service<engine::AudioMixer>().setBackend(nullptr);
    audio_.reset();
    input_.reset();
    renderer_.reset();
    if (sdl_) SDL_DestroyRenderer(sdl_);
    if (window_) SDL_DestroyWindow(window_);
}

CanvasMapping Session::mapping() const {
    int ow = 0, oh = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(sdl_, &ow, &oh);
    SDL_GetWindowSize(window_, &ww, &wh);
    return CanvasMapping::fit(ow, oh, ww, wh);
}

void Session::draw() {
    const Uint64 start = SDL_GetPerformanceCounter();
    // An automation session's watch screen: the run watched, with its controls.
    if (watching_) {
        renderer_->draw(watching_->engine(), mapping());
        drawWatchControls(*renderer_, mapping(), *watching_);
        return;
    }
    renderer_->draw(engine_, mapping());
    if (ConsentPanel::showing(engine_)) ConsentPanel::draw(*renderer_, mapping());
    if (watchOwnRunShown()) {
        renderer_->overlayFill(kWatchOwnRun, {0.30f, 0.18f, 0.45f, 1}, mapping());
        renderer_->overlayText("Ver la partida", kWatchOwnRun, 28, {1, 1, 1, 1}, true, mapping());
    }
    if (!watchProblem_.empty() && SDL_GetTicks64() < watchProblemUntil_) {
        renderer_->overlayFill({240, 300, 800, 120}, {0.08f, 0.06f, 0.14f, 0.85f}, mapping());
        renderer_->overlayText(watchProblem_, {260, 310, 760, 100}, 32, {1, 1, 1, 1}, true, mapping());
    }
    if (options_.stats) {
        // Hand the queued drawing to the driver now, so its CPU cost counts as drawing.
        SDL_RenderFlush(sdl_);
        stats_.addDraw(secondsSince(start, SDL_GetPerformanceCounter()) * 1000.0);
    }
}

bool Session::screenshot(const std::string& path, std::string& error) {
    draw();
    const bool ok = renderer_->saveCanvasPng(path, mapping(), error);
    present();
    return ok;
}

void Session::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    // Releases of what was held will not come while the window is away.
    if (paused) input_->releaseAll();
    // The game goes quiet while it is away, and its sounds go on from where they were when it comes back.
    if (audio_) audio_->holdAll(paused);
    engine_.applicationPause(paused);
}

void Session::toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        engine_.log().error(std::string("window: cannot switch full screen: ") + SDL_GetError());
}

bool Session::handleWindowEvent(const SDL_Event& e, bool followFocus) {
    if (e.type == SDL_QUIT) return false;
    if (e.type != SDL_WINDOWEVENT) return true;
    switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            focused_ = false;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused_ = true;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            minimized_ = true;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            minimized_ = false;
            break;
        default:
            return true;
    }
    if (followFocus) setPaused(!focused_ || minimized_);
    return true;
}

bool Session::UrlOpener::openUrl(const std::string& url, std::string& error) {
    if (SDL_OpenURL(url.c_str()) == 0) return true;
    error = SDL_GetError();
    return false;
}

void Session::followTextInput() {
    bool field = false;
    for (const engine::InputField* f : engine_.findAll<engine::InputField>())
        if (f->running() && f->interactable) field = true;
    if (field == textInput_) return;
    textInput_ = field;
    if (field) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

void Session::printStats(bool toStandardError) const {
    std::fputs(stats_.report().c_str(), toStandardError ? stderr : stdout);
    std::fflush(toStandardError ? stderr : stdout);
}

int Session::runInteractive() {
    SDL_DisplayMode mode{};
    const int displayHz = SDL_GetWindowDisplayMode(window_, &mode) == 0 ? mode.refresh_rate : 0;
    Pacer pacer(vsync_, displayHz, engine_.log());
    int frames = 0;
    Uint64 last = SDL_GetPerformanceCounter();
    bool running = true;
    bool redraw = true;                // the picture on screen must be drawn again whatever it shows
    std::uint64_t shownSignature = 0;  // of the picture on screen
    while (running) {
        const Uint64 workStart = SDL_GetPerformanceCounter();
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        const CanvasMapping m = mapping();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (needsRedraw(e)) redraw = true;
            // A screenshot is of the game as it plays, whatever the window manager does meanwhile.
            if (!handleWindowEvent(e, !options_.screenshot)) running = false;
            // The consent form, while it is up, takes the pointer for itself.
            if (ConsentPanel::showing(engine_) &&
                (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP || e.type == SDL_FINGERDOWN ||
                 e.type == SDL_FINGERUP)) {
                if (e.type == SDL_MOUSEBUTTONUP && e.button.which != SDL_TOUCH_MOUSEID)
                    ConsentPanel::click(engine_, m.windowToCanvas({static_cast<float>(e.button.x),
                                                                   static_cast<float>(e.button.y)}));
                if (e.type == SDL_FINGERUP)
                    ConsentPanel::click(engine_, m.windowToCanvas({e.tfinger.x * static_cast<float>(ww),
                                                                   e.tfinger.y * static_cast<float>(wh)}));
                continue;
            }
            // The game-over panel's offer to watch the run just ended.
            if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
                const Point canvas =
                    m.windowToCanvas({static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
                if (clickWatchOwnRun(canvas.x, canvas.y)) continue;
            }
            // A full-screen ad takes the player's clicks and keys while it is up.
            if (auto* ads = sim::simulatedNetwork(engine_.service<engine::ads::AdNetwork>());
                ads && adLayerTakes(*ads, e, m))
                continue;
            switch (input_->handle(e, m, ww, wh)) {
                case WindowRequest::Quit:
                    running = false;
                    break;
                case WindowRequest::ToggleFullscreen:
                    toggleFullscreen();
                    break;
                case WindowRequest::None:
                    break;
            }
        }
        if (!running) break;

        const Uint64 now = SDL_GetPerformanceCounter();
        double dt = secondsSince(last, now);
        last = now;
        if (frames > 0 && options_.stats) stats_.addFrame(dt * 1000.0);
        // A screenshot shows the same moment of the scene however fast the machine is.
        if (options_.screenshot) dt = kScreenshotFrameTime;
        input_->beginFrame();
        engine_.frame(dt);
        followTextInput();
        ++frames;
        // A run the game asked to watch takes the window until the viewer comes back.
        if (handedRun_) {
            if (!watchHandedRun()) break;
            last = SDL_GetPerformanceCounter();
        }

        if (options_.screenshot && frames >= kScreenshotFrames) {
            std::string error;
            if (!screenshot(*options_.screenshot, error)) {
                std::fprintf(stderr, "corre: %s\n", error.c_str());
                if (options_.stats) printStats(false);
                return 1;
            }
            engine_.log().info("window: saved the canvas to " + *options_.screenshot);
            break;
        }
        // Every frame is stepped; one that would draw the same picture as the last keeps it on
        // screen (an idle menu draws nothing). A field being typed in is drawn every frame.
        bool presented = false;
        if (!minimized_) {
            // The front end's own message (a run that cannot be watched) shows for a while.
            const bool problemShown = !watchProblem_.empty() && SDL_GetTicks64() < watchProblemUntil_;
            const std::uint64_t signature = frameSignature(engine_, mapping()) ^ (problemShown ? 1u : 0u);
            if (redraw || textInput_ || signature != shownSignature) {
                draw();
                // The frame's work ends here: presenting waits for the display (or the pacer) after it.
                if (frames > 1 && options_.stats)
                    stats_.addWork(secondsSince(workStart, SDL_GetPerformanceCounter()) * 1000.0);
                present();
                presented = true;
                shownSignature = signature;
                redraw = false;
            }
        } else {
            redraw = true;  // whatever was on screen may be gone when the window comes back
        }
        pacer.afterPresent(minimized_, presented);
    }
    if (options_.stats) printStats(false);
    return 0;
}

void Session::watchRun(std::string logBytes) {
    handedRun_ = std::move(logBytes);
}

void Session::showWatchProblem(const std::string& message) {
    watchProblem_ = message;
    watchProblemUntil_ = SDL_GetTicks64() + 4000;
}

bool Session::watchOwnRunShown() {
    if (engine_.findService<engine::RunViewer>() != this || !options_.lastRunLog || !gameOverShowing(engine_))
        return false;
    const engine::SceneObject* question = engine_.findObject("adQuestionPanel");
    if (question && question->activeInHierarchy()) return false;
    const auto* ads = sim::simulatedNetwork(engine_.service<engine::ads::AdNetwork>());
    return !(ads && ads->showing());
}

bool Session::clickWatchOwnRun(float x, float y) {
    if (!watchOwnRunShown() || !kWatchOwnRun.contains(x, y)) return false;
    watchLastRun();
    return true;
}

void Session::watchLastRun() {
    auto bytes = options_.lastRunLog ? options_.lastRunLog() : std::nullopt;
    if (!bytes) return showWatchProblem("Todavía no hay ninguna partida tuya guardada");
    watchRun(std::move(*bytes));
}

std::unique_ptr<Playback> Session::takeHandedRun() {
    if (!handedRun_ || !options_.makePlayback) return nullptr;
    std::string bytes = std::move(*handedRun_);
    handedRun_.reset();
    std::string message;
    auto playback = options_.makePlayback(std::move(bytes), message);
    if (!playback) {
        engine_.log().error("window: the run cannot be watched: " + message);
        showWatchProblem(message);
    }
    return playback;
}

bool Session::watchHandedRun() {
    auto playback = takeHandedRun();
    if (!playback) return true;
    // The live game waits behind the watch screen: it runs no frame until the viewer comes back.
    if (audio_) audio_->holdAll(true);
    const int code = runWatch(*playback, {});
    if (audio_) audio_->holdAll(false);
    return code != 3;
}

int Session::runWatch(Playback& playback, const WatchWindowOptions& options) {
    // The session's own engine stays blank: what is drawn is the playback's engine of the moment (a
    // seek back makes a new one), which is silent and takes no input: the screen's controls drive it.
    if (options.screenshot) {
        const std::string& path = *options.screenshot;
        const auto dot = path.rfind('.');
        playback.setPaused(true);
        for (std::size_t i = 0; i < options.moments.size(); ++i) {
            playback.seekSeconds(options.moments[i]);
            renderer_->draw(playback.engine(), mapping());
            drawWatchControls(*renderer_, mapping(), playback);
            const std::string file = options.moments.size() == 1 ? path
                                     : dot == std::string::npos
                                         ? path + "-" + std::to_string(i)
                                         : path.substr(0, dot) + "-" + std::to_string(i) + path.substr(dot);
            std::string error;
            if (!renderer_->saveCanvasPng(file, mapping(), error)) {
                std::fprintf(stderr, "corre: %s\n", error.c_str());
                return 1;
            }
            present();
            engine_.log().info("window: saved the canvas at " + std::to_string(options.moments[i]) +
                               " s to " + file);
        }
        return 0;
    }
    SDL_DisplayMode mode{};
    const int displayHz = SDL_GetWindowDisplayMode(window_, &mode) == 0 ? mode.refresh_rate : 0;
    Pacer pacer(vsync_, displayHz, engine_.log());
    Uint64 last = SDL_GetPerformanceCounter();
    while (true) {
        SDL_Event e;
        bool back = false;
        while (SDL_PollEvent(&e)) {
            if (!handleWindowEvent(e, false)) return 3;  // the window is closing
            if (e.type == SDL_KEYDOWN) {
                if (e.key.keysym.sym == SDLK_F11) toggleFullscreen();
                if (pressWatchKey(playback, e.key.keysym.sym)) back = true;
            }
            if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
                const Point canvas = mapping().windowToCanvas(
                    {static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
                if (clickWatchControls(playback, canvas.x, canvas.y)) back = true;
            }
        }
        if (back) return 0;
        const Uint64 now = SDL_GetPerformanceCounter();
        playback.advance(secondsSince(last, now));
        last = now;
        if (!minimized_) {
            renderer_->draw(playback.engine(), mapping());
            drawWatchControls(*renderer_, mapping(), playback);
            present();
        }
        pacer.afterPresent(minimized_, !minimized_);
    }
}

int runWatchWindow(Playback& playback, const WatchWindowOptions& options) {
    try {
        SdlSystem sdl;
        WindowOptions window;
        window.assets = options.assets;
        window.automation = true;  // no sound, and the watch screen paces its own frames
        engine::Engine blank;
        Session session(blank, window);
        const int code = session.runWatch(playback, options);
        return code == 3 ? 0 : code;  // closing the window ends the watch as going back does
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "corre: %s\n", e.what());
        return 1;
    }
}

int runWindow(engine::Engine& engine, const WindowOptions& options, int startScene) {
    try {
        SdlSystem sdl;
        Session session(engine, options);
        if (!sdl.gamepads) engine.log().info("window: no gamepad support on this system");
        if (!engine.currentScene()) {
            if (!engine.hasScene(startScene)) {
                std::fprintf(stderr, "corre: there is no scene %d to start\n", startScene);
                return 2;
            }
            engine.start(startScene);
        }
        if (options.automation && options.screenshot)
            engine.log().info(
                "window: --screenshot is for a run without --automation; a session takes the screenshot op");
        return options.automation ? session.runAutomation() : session.runInteractive();
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "corre: %s\n", e.what());
        return 1;
    }
}

}  // namespace platform::sdl
