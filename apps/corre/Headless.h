#pragma once
// The headless program: the same game without a window, for automation, replays and simulation.
#include <cstdint>
#include <string>

#include "Options.h"
#include "engine/Settings.h"

namespace engine {
class Engine;
struct Settings;
}  // namespace engine

// Starts the first scene and then, by the options: an automation session on standard input and
// output (--automation), the same session recorded to a file (--record FILE), or a number of frames
// of 1/60 s (--frames N). `seed` is the seed the engine was made with; a recording keeps it.
int runHeadless(engine::Engine& engine, const Options& options, std::uint64_t seed);

// --replay FILE: plays a recording back on an engine of its own (seeded as recorded, saved state in
// memory) and prints the run's result as one JSON line. Returns 2, with a message on standard
// error, when the file can't be read or isn't a recording the game can play.
int runReplay(const std::string& file, const engine::Settings& settings);

// --replay-run FILE: plays a run log (Assets/Runs) and prints one JSON line: the score as uploaded
// (truncated), the frames played, the run's game time and how it ended. Returns 2, with a message on
// standard error, when the file can't be read, isn't a run log or is of another version of the game.
int runReplayRun(const std::string& file, const engine::Settings& settings);
