// The CPU cost of drawing a frame in the window front end, on SDL's offscreen video driver.
//
//   BM_DrawStartScreen      the start screen: backdrop, title, subtitle, play button
//   BM_DrawGameFrame        a frame of the game scene early in a run: the tiled backdrop layers,
//                           balloons, clown, character, obstacles and coins, score and controls
//   BM_DrawGameFrameRunning the same while the run goes on: one game frame between draws (not
//                           timed), so the score text changes and new texts are rendered
// Each draw is followed by SDL_RenderFlush, so the driver's share of the work is counted too; the
// frame is never presented.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "Scenes.h"
#include "engine/Engine.h"
#include "engine/Store.h"
#include "platform/sdl/Renderer.h"

namespace {

constexpr double kFrame = 1.0 / 60;

class Frontend {
  public:
    explicit Frontend(int scene) : engine_(std::make_unique<engine::Store>(), 20240611) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) throw std::runtime_error(SDL_GetError());
        IMG_Init(IMG_INIT_PNG);
        window_ = SDL_CreateWindow("corre bench", 0, 0, 1280, 720, 0);
        if (window_) sdl_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        if (!sdl_) throw std::runtime_error(std::string("no renderer: ") + SDL_GetError());
        engine_.log().setEcho(false);
        scenes::registerAll(engine_);
        engine_.start(scenes::kStartScene);
        if (scene != scenes::kStartScene) engine_.loadScene(scene);
        // Into the run (past the ready and go panels) or, on the start screen, well settled.
        for (int i = 0; i < 240; ++i)
            engine_.frame(kFrame);
        renderer_ = std::make_unique<platform::sdl::Renderer>(
            sdl_, std::string(CORRE_BENCH_ASSET_DIR) + "/pictures", CORRE_BENCH_FONT, engine_.log());
        renderer_->pictures().loadAll();
        mapping_ = platform::sdl::CanvasMapping::fit(1280, 720);
    }
    ~Frontend() {
        renderer_.reset();
        if (sdl_) SDL_DestroyRenderer(sdl_);
        if (window_) SDL_DestroyWindow(window_);
        IMG_Quit();
        SDL_Quit();
    }

    void draw() {
        renderer_->draw(engine_, mapping_);
        SDL_RenderFlush(sdl_);
    }
    engine::Engine& engine() { return engine_; }
    const platform::sdl::DrawCounts& counts() const { return renderer_->lastCounts(); }

  private:
    engine::Engine engine_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdl_ = nullptr;
    std::unique_ptr<platform::sdl::Renderer> renderer_;
    platform::sdl::CanvasMapping mapping_;
};

void report(benchmark::State& state, const Frontend& f) {
    state.counters["sprites"] = static_cast<double>(f.counts().sprites);
    state.counters["ui"] = static_cast<double>(f.counts().elements);
}

void BM_DrawStartScreen(benchmark::State& state) {
    Frontend f(scenes::kStartScene);
    f.draw();  // textures of the texts made once, as in the game
    for (auto _ : state)
        f.draw();
    report(state, f);
}
BENCHMARK(BM_DrawStartScreen)->Unit(benchmark::kMicrosecond);

void BM_DrawGameFrame(benchmark::State& state) {
    Frontend f(scenes::kGameScene);
    f.draw();
    for (auto _ : state)
        f.draw();
    report(state, f);
}
BENCHMARK(BM_DrawGameFrame)->Unit(benchmark::kMicrosecond);

void BM_DrawGameFrameRunning(benchmark::State& state) {
    Frontend f(scenes::kGameScene);
    for (auto _ : state) {
        state.PauseTiming();
        f.engine().frame(kFrame);
        state.ResumeTiming();
        f.draw();
    }
    report(state, f);
}
BENCHMARK(BM_DrawGameFrameRunning)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
