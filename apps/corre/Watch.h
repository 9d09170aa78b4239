#pragma once
// corre --watch FILE|URL|corre://runs/KEY: a run's log from a file, from a score service's address
// (through the game's web client and its limits) or from the game's own link (fetched from the
// configured score service), played on the watch session: headless to its end, printing the result
// as --replay-run does, or on the window's watch screen.
#include <optional>
#include <string>
#include <vector>

namespace engine {
struct Settings;
}  // namespace engine

struct WatchWindowRequest {
    std::optional<std::string> assets;
    std::optional<std::string> screenshot;  // with `moments`: screenshots of those moments, then end
    std::vector<double> moments;
};

#ifdef CORRE_HAS_WINDOW
#include <memory>

#include "platform/sdl/WatchScreen.h"

// The watch screen's playback of a log the game handed over (a leaderboard row's "Ver"); nullptr,
// with the player's `message`, when it cannot be watched (another version, a damaged log, no log).
std::unique_ptr<platform::sdl::Playback> makeWatchPlayback(std::string bytes,
                                                           const engine::Settings& settings,
                                                           std::string& message);
#endif

// Headless: returns 2, with the player's message and the detail on standard error, when the run
// cannot be watched.
int runWatch(const std::string& given, const engine::Settings& settings);
// In the window: a run that cannot be watched shows its message in the window's place on standard
// error too (2).
int runWatchInWindow(const std::string& given, const engine::Settings& settings,
                     const WatchWindowRequest& request);
