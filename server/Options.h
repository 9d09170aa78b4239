#pragma once
// corre-scores' settings: the build's settings file gives the defaults, environment variables
// (CORRE_SCORES_*) override them and command-line flags override both.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RateLimiter.h"
#include "ScoreService.h"
#include "engine/Settings.h"

namespace scores {

struct Options {
    bool help = false;
    bool version = false;
    std::string settingsFile;  // empty: the build's
    std::string host;
    std::uint16_t port = 0;
    std::string store;
    std::string separator;
    std::string minVersion;
    std::string message;
    std::string publicUrl;        // from --public-url, else listenUrl() of --listen
    bool publicUrlGiven = false;  // --public-url was set: the picture base stays as given
    RateLimit rateLimit;
    RateLimit readRateLimit;  // reads per client address, in tokens (readCost)
    int threads = 0;
    int readThreads = 4;  // threads reading the store
    std::chrono::milliseconds readBudget{0};
    int verifyWorkers = 1;
    Board board = Board::Verified;  // what the leaderboard lists
    RunLogBound keepRunLogs;        // verified runs' logs kept for watching
    RateLimit runFetchLimit;        // fetches of kept logs per client address
    engine::Settings game;          // the settings file's: the game version whose run logs are verified
    std::chrono::milliseconds requestTimeout{0};
    std::chrono::milliseconds idleTimeout{0};
};

extern const char* const kUsage;

// Reads the flags (argv without the program name) and the environment (`env` lookup, so that tests
// can give their own). Nothing, with `error` set, for a bad flag, value or settings file.
using EnvLookup = std::optional<std::string> (*)(const char* name);
std::optional<Options> parseOptions(const std::vector<std::string>& args, EnvLookup env, std::string& error);
std::optional<std::string> realEnvironment(const char* name);

// "http://HOST:PORT/" (an IPv6 host in brackets): the base address of a service listening there.
std::string listenUrl(const std::string& host, std::uint16_t port);

// "HOST:PORT" (an IPv6 host in brackets); nothing when malformed.
std::optional<std::pair<std::string, std::uint16_t>> parseListen(const std::string& text);

}  // namespace scores
