#pragma once
// Command-line options of corre.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    bool automation = false;
    bool memoryStore = false;
    bool stats = false;
    bool printSettings = false;
    std::uint64_t seed = 0;
    bool seedGiven = false;
    std::optional<std::string> dataDir;
    std::optional<std::string> record;
    std::optional<std::string> replay;
    std::optional<std::string> replayRun;
    std::optional<std::string> watch;  // a run to watch: a run log file, an http(s) address or corre://
    std::vector<double> watchAt;       // with --watch and --screenshot: the moments to take
    std::optional<std::string> screenshot;
    std::optional<std::string> assets;
    std::optional<std::string> settings;      // the settings file instead of the build's
    std::optional<int> frames;                // headless without automation: how many frames to run
    std::optional<std::string> scoreService;  // the score service's base address for this launch
};

// A score service address as given on the command line: an absolute http or https address without
// blanks or control characters. A missing final slash is added, since request addresses are the
// base address followed directly by a path. Nothing, with `error` set, when it is not usable.
std::optional<std::string> scoreServiceAddress(std::string_view given, std::string& error);

// Parses argv; on a bad option, returns nothing and fills `error`.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);
extern const char* const kUsage;
