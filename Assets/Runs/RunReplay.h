#pragma once
// Plays a run log again on an engine of its own: the start scene (for the persistent singletons),
// then the game scene from the log's seed, carried time and saved-state values, every frame with its
// recorded time and input and every recorded event before (or, for outside events, in) its frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "RunLog.h"
#include "engine/Settings.h"

namespace engine {
class Engine;
}  // namespace engine

namespace runs {

enum class ReplayEnd {
    Death,     // the run ended (the run controller's end-of-run steps ran) in the log's last frame
    Early,     // the run ended before the log's last frame
    LogEnded,  // the log ended with the run still going
    Budget,    // the replay ran out of its time budget
};
const char* toString(ReplayEnd end);

struct ReplayResult {
    ReplayEnd end = ReplayEnd::LogEnded;
    std::int32_t score = 0;  // the result truncated toward zero, as the score client uploads it
    float result = 0;        // score - initialOffset, unrounded
    std::uint64_t frames = 0;
    float gameTime = 0;  // the run controller's game time
    // Real time from the frame in which the run started (startGameTime) to the frame in which it
    // ended: the span the start and end stamps of the new-score body measure.
    double runSeconds = 0;
    std::string name;       // the player name the run used
    std::string rulesHash;  // of the scene this replay built
    // Rewarded advertisements the run asked for: the replay's network answers none of them, their
    // outcomes come from the log's outside events.
    int rewardedAdLoads = 0;
};

// A log being played on an engine of its own, one frame at a time, on the caller's thread: replay()
// runs it to the end, the watch screen steps it at the pace the viewer chooses and draws its scene.
// Its engine keeps its own singletons, so a game of the caller's runs beside it undisturbed.
class ReplayEngine {
  public:
    ReplayEngine(const RunLog& log, const engine::Settings& settings);
    ~ReplayEngine();
    ReplayEngine(const ReplayEngine&) = delete;
    ReplayEngine& operator=(const ReplayEngine&) = delete;

    // Plays the log's next frame (its events, its input, its time). False, and nothing played, when
    // every frame has been played or the run ended in the frame before (the log then goes on past
    // its run: ReplayEnd::Early).
    bool step();
    // Frames played so far, and in all.
    std::size_t position() const { return next_; }
    std::size_t frameCount() const;
    // The recorded real time of frame k.
    double frameSeconds(std::size_t k) const;
    // The run controller's end-of-run steps have run.
    bool runEnded() const { return ended_; }
    // What the replay gave so far; `budget` marks a replay stopped for its time budget.
    ReplayResult result(bool budget = false) const;
    engine::Engine& engine();

  private:
    struct Parts;
    const RunLog& log_;
    std::unique_ptr<Parts> parts_;
    std::size_t next_ = 0;
    std::size_t nextEvent_ = 0;
    bool started_ = false;
    bool ended_ = false;
    bool early_ = false;
    double runSeconds_ = 0;
};

// budgetSeconds: the replay stops (ReplayEnd::Budget) once it has run this long (steady clock).
// The replay runs on the caller's thread with an engine of its own, whose singletons are its own:
// a caller may run a game of its own on the same thread.
ReplayResult replay(const RunLog& log, const engine::Settings& settings, double budgetSeconds);

}  // namespace runs
