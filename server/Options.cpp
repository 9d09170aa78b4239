#include "Options.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <thread>

#include "engine/Settings.h"

namespace scores {

const char* const kUsage =
    "usage: corre-scores [options]\n"
    "\n"
    "The score service of corre: stores finished runs and serves the leaderboard.\n"
    "\n"
    "  --listen HOST:PORT     address to listen on (default: host and port of scoreServiceUrl)\n"
    "  --store LOCATION       sqlite:PATH (default scoresStore) or postgresql://user@host/db\n"
    "  --separator C          game id separator (default gameIdSeparator of the settings)\n"
    "  --min-version X.Y.Z    versions older than this are told to update (default: none)\n"
    "  --message TEXT         the leaderboard message (default: empty)\n"
    "  --rate-limit R[/B]     new-score requests per second and burst per client address\n"
    "                         (default scoresRateLimit; 0 turns the limit off)\n"
    "  --read-rate-limit R[/B]  read tokens per second and burst per client address: the default\n"
    "                         board takes 1, other boards 1 more per 100 rows and 1 more for\n"
    "                         around (default scoresReadRateLimit; 0 turns the limit off)\n"
    "  --read-budget S        a read of the store not answered within S seconds gets 503\n"
    "                         (default scoresReadBudgetSeconds)\n"
    "  --read-threads N       threads reading the store (default 4)\n"
    "  --public-url URL       this service's address as clients reach it, for picture addresses\n"
    "                         (default: http://HOST:PORT/ of --listen)\n"
    "  --threads N            serving threads (default: one per processor)\n"
    "  --verify-workers N     threads verifying run logs (default: half the processors, at least 1)\n"
    "  --board verified|all   what the leaderboard and the page list: verified runs only, whose\n"
    "                         run logs replayed to their scores (default), or every stored run, for\n"
    "                         clients that send no run logs\n"
    "  --keep-run-logs N      logs of verified runs kept for watching, at most (default\n"
    "                         scoresKeptRunLogs; 0 keeps none)\n"
    "  --run-log-bytes B      ... in at most B bytes (default scoresKeptRunLogBytes)\n"
    "  --run-fetch-limit R[/B] fetches of kept run logs per second and burst per client address\n"
    "                         (default scoresRunFetchLimit; 0 turns the limit off)\n"
    "  --request-timeout S    a request must arrive whole within S seconds\n"
    "  --idle-timeout S       a kept-alive connection may wait S seconds for its next request\n"
    "  --settings FILE        the settings file (default: the installed one, else the build's)\n"
    "  --help                 this text\n"
    "  --version              the version\n"
    "\n"
    "Each option can also be set in the environment: CORRE_SCORES_LISTEN, CORRE_SCORES_STORE,\n"
    "CORRE_SCORES_SEPARATOR, CORRE_SCORES_MIN_VERSION, CORRE_SCORES_MESSAGE, CORRE_SCORES_RATE_LIMIT,\n"
    "CORRE_SCORES_READ_RATE_LIMIT, CORRE_SCORES_READ_BUDGET, CORRE_SCORES_READ_THREADS,\n"
    "CORRE_SCORES_PUBLIC_URL, CORRE_SCORES_THREADS, CORRE_SCORES_VERIFY_WORKERS, CORRE_SCORES_BOARD,\n"
    "CORRE_SCORES_KEEP_RUN_LOGS, CORRE_SCORES_RUN_LOG_BYTES, CORRE_SCORES_RUN_FETCH_LIMIT,\n"
    "CORRE_SCORES_REQUEST_TIMEOUT, CORRE_SCORES_IDLE_TIMEOUT, CORRE_SCORES_SETTINGS. Flags win over the "
    "environment.\n";

// An unset variable gives nullopt, while one set to nothing gives an empty string, which
// parseOptions treats as a given value.
std::optional<std::string> realEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::pair<std::string, std::uint16_t>> parseListen(const std::string& text) {
    std::string host;
    std::string_view rest;
    // A bracketed host may hold colons of its own, so the port starts after "]:". For "[::1]:8080"
    // the bracket closes at index 4, the host is "::1" and the port text starts at index 6.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        host = text.substr(1, close - 1);
        rest = std::string_view(text).substr(close + 2);
    } else {
        // The last colon separates the port, and a missing host is refused.
        const auto colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0) return std::nullopt;
        host = text.substr(0, colon);
        rest = std::string_view(text).substr(colon + 1);
    }
    unsigned port = 0;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
    // The whole rest must be digits: from_chars stops at the first other character, so "80x"
    // leaves ptr short of the end and is refused, as are an empty port and 70000. Port 0 passes.
    if (rest.empty() || ec != std::errc() || ptr != rest.data() + rest.size() || port > 65535)
        return std::nullopt;
    return std::make_pair(host, static_cast<std::uint16_t>(port));
}

namespace {

// "http://HOST:PORT/..." → "HOST:PORT" (port 80 when absent).
std::string listenOfUrl(const std::string& url) {
    // rfind with position 0 only tests for the prefix.
    std::string rest = url.rfind("http://", 0) == 0 ? url.substr(7) : url;
    rest = rest.substr(0, rest.find('/'));
    if (rest.find(':') == std::string::npos || (rest.front() == '[' && rest.back() == ']')) rest += ":80";
    return rest;
}

std::optional<double> seconds(const std::string& text) {
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Written as !(value > 0) so that NaN, which from_chars can parse, is refused along with zero
    // and negative numbers.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !(value > 0))
        return std::nullopt;
    return value;
}

std::chrono::milliseconds millis(double s) {
    // Fractions of a millisecond are dropped: 2.5 gives 2500 and 0.0015 gives 1.
    return std::chrono::milliseconds(static_cast<std::int64_t>(s * 1000));
}

}  // namespace

std::string listenUrl(const std::string& host, std::uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, EnvLookup env, std::string& error) {
    // Names of the options that take a value, with their environment variables.
    struct Named {
        const char* flag;
        const char* variable;
    };
    static const Named kValued[] = {
        {"--listen", "CORRE_SCORES_LISTEN"},
        {"--store", "CORRE_SCORES_STORE"},
        {"--separator", "CORRE_SCORES_SEPARATOR"},
        {"--min-version", "CORRE_SCORES_MIN_VERSION"},
        {"--message", "CORRE_SCORES_MESSAGE"},
        {"--rate-limit", "CORRE_SCORES_RATE_LIMIT"},
        {"--read-rate-limit", "CORRE_SCORES_READ_RATE_LIMIT"},
        {"--read-budget", "CORRE_SCORES_READ_BUDGET"},
        {"--read-threads", "CORRE_SCORES_READ_THREADS"},
        {"--public-url", "CORRE_SCORES_PUBLIC_URL"},
        {"--threads", "CORRE_SCORES_THREADS"},
        {"--verify-workers", "CORRE_SCORES_VERIFY_WORKERS"},
        {"--board", "CORRE_SCORES_BOARD"},
        {"--keep-run-logs", "CORRE_SCORES_KEEP_RUN_LOGS"},
        {"--run-log-bytes", "CORRE_SCORES_RUN_LOG_BYTES"},
        {"--run-fetch-limit", "CORRE_SCORES_RUN_FETCH_LIMIT"},
        {"--request-timeout", "CORRE_SCORES_REQUEST_TIMEOUT"},
        {"--idle-timeout", "CORRE_SCORES_IDLE_TIMEOUT"},
        {"--settings", "CORRE_SCORES_SETTINGS"},
    };
    std::map<std::string, std::string> given;
    for (const Named& named : kValued)
        if (auto value = env(named.variable)) given[named.flag] = *value;
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        std::string flag = arg, value;
        const auto eq = arg.find('=');
        if (eq != std::string::npos) flag = arg.substr(0, eq);
        bool known = false;
        for (const Named& named : kValued)
            known = known || flag == named.flag;
        if (!known) {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = flag + " needs a value";
            return std::nullopt;
        }
        given[flag] = value;
    }
    if (options.help || options.version) return options;

    auto value = [&](const char* flag) -> const std::string* {
        const auto it = given.find(flag);
        return it == given.end() ? nullptr : &it->second;
    };
    std::optional<engine::Settings> settings;
    if (const auto* file = value("--settings")) {
        options.settingsFile = *file;
        settings = engine::Settings::load(*file, error);
    } else {
        try {
            settings = engine::Settings::ofBuild();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (!settings) return std::nullopt;

    const std::string listen =
        value("--listen") ? *value("--listen") : listenOfUrl(settings->scoreServiceUrl);
    const auto address = parseListen(listen);
    if (!address) {
        error = "--listen wants HOST:PORT, not " + listen;
        return std::nullopt;
    }
    options.host = address->first;
    options.port = address->second;
    options.store = value("--store") ? *value("--store") : settings->scoresStore;
    options.separator = value("--separator") ? *value("--separator") : settings->gameIdSeparator;
    if (options.separator.size() != 1) {
        error = "the game id separator must be one character";
        return std::nullopt;
    }
    options.minVersion = value("--min-version") ? *value("--min-version") : settings->scoresMinVersion;
    options.message = value("--message") ? *value("--message") : "";
    const std::string rate = value("--rate-limit") ? *value("--rate-limit") : settings->scoresRateLimit;
    const auto limit = parseRateLimit(rate);
    if (!limit) {
        error = "--rate-limit wants RATE or RATE/BURST, not " + rate;
        return std::nullopt;
    }
    options.rateLimit = *limit;
    const std::string readRate =
        value("--read-rate-limit") ? *value("--read-rate-limit") : settings->scoresReadRateLimit;
    const auto readLimit = parseRateLimit(readRate);
    if (!readLimit) {
        error = "--read-rate-limit wants RATE or RATE/BURST, not " + readRate;
        return std::nullopt;
    }
    options.readRateLimit = *readLimit;
    if (const auto* url = value("--public-url")) {
        options.publicUrl = *url;
        if (options.publicUrl.empty() || options.publicUrl.back() != '/') options.publicUrl += '/';
        options.publicUrlGiven = true;
    } else {
        options.publicUrl = listenUrl(options.host, options.port);
    }
    options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (const auto* threads = value("--threads")) {
        int n = 0;
        const auto [ptr, ec] = std::from_chars(threads->data(), threads->data() + threads->size(), n);
        if (ec != std::errc() || ptr != threads->data() + threads->size() || n < 1 || n > 1024) {
            error = "--threads wants a number from 1 to 1024";
            return std::nullopt;
        }
        options.threads = n;
    }
    options.verifyWorkers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
    if (const auto* workers = value("--verify-workers")) {
        int n = 0;
        const auto [ptr, ec] = std::from_chars(workers->data(), workers->data() + workers->size(), n);
        if (ec != std::errc() || ptr != workers->data() + workers->size() || n < 1 || n > 256) {
            error = "--verify-workers wants a number from 1 to 256";
            return std::nullopt;
        }
        options.verifyWorkers = n;
    }
    if (const auto* readThreads = value("--read-threads")) {
        int n = 0;
        const auto [ptr, ec] =
            std::from_chars(readThreads->data(), readThreads->data() + readThreads->size(), n);
        if (ec != std::errc() || ptr != readThreads->data() + readThreads->size() || n < 1 || n > 256) {
            error = "--read-threads wants a number from 1 to 256";
            return std::nullopt;
        }
        options.readThreads = n;
    }
    if (const auto* board = value("--board")) {
        const auto parsed = parseBoard(*board);
        if (!parsed) {
            error = "--board wants verified or all, not " + *board;
            return std::nullopt;
        }
        options.board = *parsed;
    }
    options.game = *settings;
    // The bound of kept run logs: whole numbers, 0 or more (a count of 0 keeps none).
    const struct {
        const char* flag;
        double fallback;
        std::uint64_t* out;
    } counts[] = {{"--keep-run-logs", settings->scoresKeptRunLogs, nullptr},
                  {"--run-log-bytes", settings->scoresKeptRunLogBytes, &options.keepRunLogs.bytes}};
    for (const auto& c : counts) {
        std::uint64_t n = 0;
        if (const auto* text = value(c.flag)) {
            const auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
            if (text->empty() || ec != std::errc() || ptr != text->data() + text->size()) {
                error = std::string(c.flag) + " wants a whole number, 0 or more";
                return std::nullopt;
            }
        } else if (c.fallback >= 0 && c.fallback < 9e18 &&
                   c.fallback == static_cast<double>(static_cast<std::uint64_t>(c.fallback))) {
            n = static_cast<std::uint64_t>(c.fallback);
        } else {
            error = std::string("the setting behind ") + c.flag + " wants a whole number, 0 or more";
            return std::nullopt;
        }
        if (c.out)
            *c.out = n;
        else
            options.keepRunLogs.logs = static_cast<std::size_t>(n);
    }
    const std::string fetch =
        value("--run-fetch-limit") ? *value("--run-fetch-limit") : settings->scoresRunFetchLimit;
    const auto fetchLimit = parseRateLimit(fetch);
    if (!fetchLimit) {
        error = "--run-fetch-limit wants RATE or RATE/BURST, not " + fetch;
        return std::nullopt;
    }
    options.runFetchLimit = *fetchLimit;
    const struct {
        const char* flag;
        double fallback;
        std::chrono::milliseconds* out;
    } limits[] = {{"--request-timeout", settings->scoresRequestTimeoutSeconds, &options.requestTimeout},
                  {"--idle-timeout", settings->scoresIdleTimeoutSeconds, &options.idleTimeout},
                  {"--read-budget", settings->scoresReadBudgetSeconds, &options.readBudget}};
    for (const auto& l : limits) {
        const auto s = value(l.flag) ? seconds(*value(l.flag)) : std::optional<double>(l.fallback);
        if (!s || !(*s > 0)) {
            error = std::string(l.flag) + " wants a number of seconds above 0";
            return std::nullopt;
        }
        *l.out = millis(*s);
    }
    return options;
}

}  // namespace scores
