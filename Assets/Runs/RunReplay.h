#pragma once
// Plays a run log again on an engine of its own: the start scene (for the persistent singletons),
// then the game scene from the log's seed, carried time and saved-state values, every frame with its
// recorded time and input and every recorded event before (or, for outside events, in) its frame.
#include <cstdint>
#include <string>

#include "RunLog.h"
#include "engine/Settings.h"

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

// budgetSeconds: the replay stops (ReplayEnd::Budget) once it has run this long (steady clock).
// The replay runs on the caller's thread with an engine of its own, whose singletons are its own:
// a caller may run a game of its own on the same thread.
ReplayResult replay(const RunLog& log, const engine::Settings& settings, double budgetSeconds);

}  // namespace runs
