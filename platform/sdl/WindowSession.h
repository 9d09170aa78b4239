#pragma once
// The parts of a window run shared by the interactive loop (Window.cpp) and the automation session
// (WindowAutomation.cpp). Internal to the front end.
#include <SDL.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/Desktop.h"
#include "engine/Engine.h"
#include "platform/sdl/Canvas.h"
#include "platform/sdl/FrameStats.h"
#include "platform/sdl/InputMapper.h"
#include "platform/sdl/MixerAudio.h"
#include "platform/sdl/Renderer.h"
#include "platform/sdl/WatchScreen.h"
#include "platform/sdl/Window.h"

namespace platform::sdl {

class Session final : public engine::RunViewer {
  public:
    // Opens the window, the renderer and (unless automated) the sound. Throws std::runtime_error when
    // there is no window to be had.
    Session(engine::Engine& engine, const WindowOptions& options);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int runInteractive();
    int runAutomation();  // WindowAutomation.cpp
    // The watch screen (WatchScreen.h): draws the playback's engine, not this session's own.
    int runWatch(class Playback& playback, const struct WatchWindowOptions& options);

    // Draws the engine's current state into the back buffer, timing it for the statistics.
    void draw();
    void present() { SDL_RenderPresent(sdl_); }
    // Draws the current state and saves the canvas as a PNG (then presents it).
    bool screenshot(const std::string& path, std::string& error);
    // The application goes to the background (true) or comes back; the engine hears of each change once.
    void setPaused(bool paused);
    bool paused() const { return paused_; }

    CanvasMapping mapping() const;
    engine::Engine& engine() { return engine_; }
    Renderer& renderer() { return *renderer_; }
    FrameStats& stats() { return stats_; }
    void toggleFullscreen();
    // Window events that matter whether or not a player is at the controls: size, focus, visibility.
    // Returns false when the window is closing.
    bool handleWindowEvent(const SDL_Event& e, bool followFocus);
    void printStats(bool toStandardError) const;
    // Turns the system's text input on while a text input field is running, off otherwise.
    void followTextInput();
    // The game hands a run to watch, or why there is none (engine::RunViewer).
    void watchRun(std::string logBytes) override;
    void showWatchProblem(const std::string& message) override;
    void watchLastRun() override;
    // Plays a run the game handed over since the last call, if any; false when the window closed.
    bool watchHandedRun();
    // The playback of a run the game handed over since the last call; nullptr when none was, or
    // when it cannot be watched (then the player is told why).
    std::unique_ptr<Playback> takeHandedRun();
    // A click at a point of the canvas on the game-over panel's offer to watch the run just ended;
    // false when the offer is not there.
    bool clickWatchOwnRun(float x, float y);
    // Whether that offer is shown: under the game-over panel, but not while the question above the
    // panel or a full-screen ad is up (they take every click).
    bool watchOwnRunShown();
    // The watch screen of an automation session: what it plays while a run is watched, else nullptr.
    std::unique_ptr<Playback>& watching() { return watching_; }
    const std::string& lastWatchProblem() const { return watchProblem_; }

  private:
    engine::Engine& engine_;
    const WindowOptions& options_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdl_ = nullptr;
    bool vsync_ = false;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<MixerAudio> audio_;
    std::unique_ptr<InputMapper> input_;
    FrameStats stats_;
    bool focused_ = true;
    bool minimized_ = false;
    bool paused_ = false;
    bool textInput_ = false;
    std::optional<std::string> handedRun_;  // a run log the game asked to watch
    std::unique_ptr<Playback> watching_;    // automation: the run on the watch screen
    std::string watchProblem_;              // shown over the game for a few seconds
    Uint64 watchProblemUntil_ = 0;
    class UrlOpener final : public engine::UrlOpener {
      public:
        bool openUrl(const std::string& url, std::string& error) override;
    } urlOpener_;
};

}  // namespace platform::sdl
