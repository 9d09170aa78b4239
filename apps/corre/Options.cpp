#include "Options.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

const char* const kUsage =
    "Usage: corre [options] [corre://runs/KEY]\n"
    "\n"
    "A side-scrolling endless runner: jump over what comes, collect the coins, outrun the clown.\n"
    "\n"
    "Options:\n"
    "  --help                 show this help and exit\n"
    "  --version              show the version and exit\n"
    "  --print-settings       print the effective settings as one JSON object and exit\n"
    "  --settings FILE        read the settings from FILE instead of the installed (or build's) one\n"
    "  --headless             run without a window (automation, replays, simulation)\n"
    "  --automation           read JSON commands on standard input, one per line, answer one JSON\n"
    "                         object per line on standard output; time advances only through 'step'\n"
    "  --record FILE          headless: record the seed and every input of an automation session\n"
    "  --replay FILE          headless: play a recorded session back and print the run's result\n"
    "  --replay-run FILE      headless: play a run log (runs/ in the data folder) and print its result\n"
    "  --watch FILE|URL|corre://runs/KEY\n"
    "                         watch a run log (a file, an address of a score service's kept log, or\n"
    "                         the game's link to one, also corre://run/KEY) on the watch screen;\n"
    "                         headless: print its result. A link given alone is watched the same\n"
    "  --watch-at S[,S...]    with --watch and --screenshot FILE: screenshots at those seconds\n"
    "                         (FILE-0.png, FILE-1.png ... for several), then end\n"
    "  --frames N             headless without automation: run N frames of 1/60 s and exit\n"
    "  --seed N               seed of the game's chance (default: from the clock)\n"
    "  --data-dir DIR         keep the saved state in DIR instead of the user's data folder\n"
    "  --memory-store         keep the saved state in memory only, for this launch\n"
    "  --assets DIR           where the pictures, voices and music are\n"
    "  --screenshot PATH      save the window as a PNG after the first frames, then exit\n"
    "  --stats                print frame-time figures at exit\n"
    "  --score-service URL    use the score service at URL for this launch (a slash is added at the\n"
    "                         end when missing); automation and headless runs reach the network\n"
    "                         only with it\n";

std::optional<std::string> scoreServiceAddress(std::string_view given, std::string& error) {
    const bool http = given.starts_with("http://") && given.size() > 7;
    const bool https = given.starts_with("https://") && given.size() > 8;
    if (!http && !https) {
        error = "--score-service takes an http:// or https:// address, not '" + std::string(given) + "'";
        return std::nullopt;
    }
    // Read as unsigned, bytes from 0x80 up (UTF-8 text) stay above ' ' and pass. As a signed char
    // they would be negative and be refused as control characters.
    for (unsigned char c : given) {
        if (c <= ' ' || c == 0x7f) {
            error = "--score-service takes an address without blanks or control characters";
            return std::nullopt;
        }
    }
    std::string address(given);
    // The scheme check has ruled out an empty string, which back() needs. An address ending in
    // "/api" comes out ending in "/api/", and one that already has the slash is unchanged.
    if (address.back() != '/') address += '/';
    return address;
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        auto number = [&](std::string_view name, auto& out) {
            auto v = value(name);
            if (!v) return false;
            const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
            if (ec != std::errc() || end != v->data() + v->size()) {
                error = std::string(name) + " takes a whole number, not '" + *v + "'";
                return false;
            }
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--print-settings") {
            o.printSettings = true;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--automation") {
            o.automation = true;
        } else if (arg == "--memory-store") {
            o.memoryStore = true;
        } else if (arg == "--stats") {
            o.stats = true;
        } else if (arg == "--seed") {
            if (!number(arg, o.seed)) return std::nullopt;
            o.seedGiven = true;
        } else if (arg == "--watch-at") {
            // Seconds of the watched run, separated by commas.
            auto v = value(arg);
            if (!v) return std::nullopt;
            std::string_view rest = *v;
            while (true) {
                const std::string part(rest.substr(0, rest.find(',')));
                char* end = nullptr;
                const double s = std::strtod(part.c_str(), &end);
                if (part.empty() || end != part.c_str() + part.size() || !(s >= 0)) {
                    error = "--watch-at takes seconds of 0 or more, separated by commas";
                    return std::nullopt;
                }
                o.watchAt.push_back(s);
                if (rest.find(',') == std::string_view::npos) break;
                rest.remove_prefix(rest.find(',') + 1);
            }
        } else if (arg == "--frames") {
            int n = 0;
            if (!number(arg, n)) return std::nullopt;
            if (n < 0) {
                error = "--frames takes a count of 0 or more";
                return std::nullopt;
            }
            o.frames = n;
        } else if (arg == "--data-dir" || arg == "--record" || arg == "--replay" || arg == "--replay-run" ||
                   arg == "--watch" || arg == "--screenshot" || arg == "--assets" || arg == "--settings" ||
                   arg == "--score-service") {
            auto v = value(arg);
            if (!v) return std::nullopt;
            if (arg == "--data-dir") o.dataDir = *v;
            if (arg == "--record") o.record = *v;
            if (arg == "--replay") o.replay = *v;
            if (arg == "--replay-run") o.replayRun = *v;
            if (arg == "--watch") {
                if (o.watch) {
                    error = "give one run to watch";
                    return std::nullopt;
                }
                o.watch = *v;
            }
            if (arg == "--screenshot") o.screenshot = *v;
            if (arg == "--assets") o.assets = *v;
            if (arg == "--settings") o.settings = *v;
            if (arg == "--score-service") {
                o.scoreService = scoreServiceAddress(*v, error);
                if (!o.scoreService) return std::nullopt;
            }
        } else if (arg.starts_with("corre://")) {
            // The desktop opens the game's links by passing them alone, as `corre LINK`.
            if (o.watch) {
                error = "give one run to watch";
                return std::nullopt;
            }
            o.watch = std::string(arg);
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return std::nullopt;
        }
    }
    if (o.dataDir && o.memoryStore) {
        error = "--data-dir and --memory-store exclude each other";
        return std::nullopt;
    }
    if ((o.record || o.replay) && !o.headless) {
        error = "--record and --replay need --headless";
        return std::nullopt;
    }
    if (o.record && o.replay) {
        error = "--record and --replay exclude each other";
        return std::nullopt;
    }
    if (o.replayRun && !o.headless) {
        error = "--replay-run needs --headless";
        return std::nullopt;
    }
    if (!o.watchAt.empty() && !(o.watch && o.screenshot && !o.headless)) {
        error = "--watch-at goes with --watch and --screenshot in the window";
        return std::nullopt;
    }
    if (o.watch && o.screenshot && o.watchAt.empty()) o.watchAt.push_back(0);
    if (o.watch && (o.record || o.replay || o.replayRun || o.automation)) {
        error = "--watch excludes --record, --replay, --replay-run and --automation";
        return std::nullopt;
    }
    if (o.replayRun && (o.record || o.replay || o.automation)) {
        error = "--replay-run excludes --record, --replay and --automation";
        return std::nullopt;
    }
    return o;
}
