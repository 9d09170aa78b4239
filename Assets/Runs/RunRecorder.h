#pragma once
// RunRecorder: watches the frame loop (engine::FrameObserver) and writes the run log of every run
// of the game scene, in the window and headless. The game's components know nothing of it.
//
// When the game scene has been built (before any of its creation hooks) the recorder draws the
// run's seed from the engine's random generator and restarts the generator from it, notes the
// loop's carried time and the saved-state values the run reads, and hashes the scene's rules. Then
// it notes every frame's real time (rounded to steps of 100 µs, which is also what the frame runs
// with) and input, and every pause, click and outside event. The run is finished in the first frame
// whose end finds the run controller's end-of-run steps done; a run left before that (a restart,
// the way back to the menu) is dropped.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "RunLog.h"
#include "engine/DateTime.h"
#include "engine/Engine.h"

namespace runs {

// What the run ended with, as the score client sends it.
struct RunEnd {
    std::int32_t score = 0;  // truncated toward zero, as uploaded
    std::string name;        // the player name the run sent
    engine::DateTime startedAt;
    engine::DateTime endedAt;
};

class RunRecorder : public engine::FrameObserver {
  public:
    using Finished = std::function<void(const RunLog& log, const RunEnd& end)>;

    // Installs itself as the engine's frame observer (and removes itself when destroyed).
    RunRecorder(engine::Engine& engine, Finished finished);
    ~RunRecorder() override;
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // The log of the run going on now, if any.
    const RunLog* current() const { return recording_ ? &log_ : nullptr; }

    void sceneBuilt(engine::Scene& scene) override;
    double frameBegins(double unscaledSeconds) override;
    void frameEnded() override;
    void applicationPaused(bool paused) override;
    void buttonClicked(const engine::Button& button) override;
    void outsideEventDelivered(std::uint8_t kind) override;

  private:
    engine::Engine& engine_;
    Finished finished_;
    RunLog log_;
    bool recording_ = false;
    // Real time of the run so far, unrounded and rounded: each frame runs with the difference, so
    // rounding never adds up over a long run.
    double realSeconds_ = 0;
    std::int64_t roundedMicros_ = 0;
};

// The saved-state keys a run reads at its start: the power-ups, the skin counters and the name.
const std::vector<std::string>& savedKeysOfRun();

}  // namespace runs
