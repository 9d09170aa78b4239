#include "engine/Settings.h"

#include "engine/InstallPaths.h"

#include <cmath>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>
#include <variant>

namespace engine {

namespace {

using Member = std::variant<std::string Settings::*, double Settings::*>;

// The file's keys and the members they fill: the one list that parse and toJson share.
const std::pair<const char*, Member> kMembers[] = {
    {"appVersion", &Settings::appVersion},
    {"scoreServiceUrl", &Settings::scoreServiceUrl},
    {"gameIdSeparator", &Settings::gameIdSeparator},
    {"storeUrl", &Settings::storeUrl},
    {"demoHandle", &Settings::demoHandle},
    {"webConnectTimeoutSeconds", &Settings::webConnectTimeoutSeconds},
    {"webLowSpeedSeconds", &Settings::webLowSpeedSeconds},
    {"webMaxAnswerBytes", &Settings::webMaxAnswerBytes},
    {"adApplicationId", &Settings::adApplicationId},
    {"bannerId", &Settings::bannerId},
    {"rewardId", &Settings::rewardId},
    {"intersectialId", &Settings::intersectialId},
    {"adFillRate", &Settings::adFillRate},
    {"adLoadLatencySeconds", &Settings::adLoadLatencySeconds},
    {"adLoadError", &Settings::adLoadError},
    {"adCanShowRate", &Settings::adCanShowRate},
    {"adWatchToEndRate", &Settings::adWatchToEndRate},
    {"rewardedAdSeconds", &Settings::rewardedAdSeconds},
    {"interstitialCloseAfterSeconds", &Settings::interstitialCloseAfterSeconds},
    {"consentTestDevice", &Settings::consentTestDevice},
    {"runLogsKept", &Settings::runLogsKept},
    {"pendingRunLogsKept", &Settings::pendingRunLogsKept},
    {"scoresStore", &Settings::scoresStore},
    {"scoresRateLimit", &Settings::scoresRateLimit},
    {"scoresReadRateLimit", &Settings::scoresReadRateLimit},
    {"scoresReadBudgetSeconds", &Settings::scoresReadBudgetSeconds},
    {"scoresMinVersion", &Settings::scoresMinVersion},
    {"scoresRequestTimeoutSeconds", &Settings::scoresRequestTimeoutSeconds},
    {"scoresIdleTimeoutSeconds", &Settings::scoresIdleTimeoutSeconds},
    {"scoresKeptRunLogs", &Settings::scoresKeptRunLogs},
    {"scoresKeptRunLogBytes", &Settings::scoresKeptRunLogBytes},
    {"scoresRunFetchLimit", &Settings::scoresRunFetchLimit},
};

}  // namespace

std::optional<Settings> Settings::parse(std::string_view text, std::string& error) {
    Json doc;
    try {
        // Depth and size of a settings file are small; the parser's own limits suffice here.
        doc = Json::parse(text.begin(), text.end());
    } catch (const std::exception& e) {
        error = std::string("the settings are not JSON: ") + e.what();
        return std::nullopt;
    }
    if (!doc.is_object()) {
        error = "the settings must be one JSON object";
        return std::nullopt;
    }
    Settings s;
    std::set<std::string> known;
    for (const auto& [key, member] : kMembers) {
        known.insert(key);
        const auto it = doc.find(key);
        if (it == doc.end()) {
            error = std::string("the setting '") + key + "' is missing";
            return std::nullopt;
        }
        if (auto* text_member = std::get_if<std::string Settings::*>(&member)) {
            if (!it->is_string()) {
                error = std::string("the setting '") + key + "' must be a text";
                return std::nullopt;
            }
            s.*(*text_member) = it->get<std::string>();
        } else {
            if (!it->is_number()) {
                error = std::string("the setting '") + key + "' must be a number";
                return std::nullopt;
            }
            s.*std::get<double Settings::*>(member) = it->get<double>();
        }
    }
    for (const auto& item : doc.items()) {
        if (!known.count(item.key())) {
            error = "unknown setting '" + item.key() + "'";
            return std::nullopt;
        }
    }
    if (s.gameIdSeparator.size() != 1) {
        error = "the setting 'gameIdSeparator' must be exactly one character";
        return std::nullopt;
    }
    if (s.scoreServiceUrl.empty() || s.scoreServiceUrl.back() != '/') {
        error = "the setting 'scoreServiceUrl' must end in a slash";
        return std::nullopt;
    }
    // The ad network's policy: its rates are shares from 0 to 1 (a percentage would quietly mean
    // "always"), its times are not negative.
    const std::pair<const char*, double> shares[] = {{"adFillRate", s.adFillRate},
                                                     {"adCanShowRate", s.adCanShowRate},
                                                     {"adWatchToEndRate", s.adWatchToEndRate}};
    for (const auto& [key, value] : shares)
        if (!(value >= 0 && value <= 1)) {
            error = std::string("the setting '") + key + "' must be a share from 0 to 1";
            return std::nullopt;
        }
    const std::pair<const char*, double> times[] = {
        {"adLoadLatencySeconds", s.adLoadLatencySeconds},
        {"rewardedAdSeconds", s.rewardedAdSeconds},
        {"interstitialCloseAfterSeconds", s.interstitialCloseAfterSeconds}};
    for (const auto& [key, value] : times)
        if (!(value >= 0)) {
            error = std::string("the setting '") + key + "' must be a number of seconds, 0 or more";
            return std::nullopt;
        }
    // Counts are whole numbers: a file saying 2.5 runs, or -1, is a mistake and not a rounding.
    // The bound keeps every count exact in the file's numbers and within the programs' sizes.
    constexpr double kMaxCount = 9007199254740992.0;  // 2^53
    const std::pair<const char*, double> counts[] = {{"webMaxAnswerBytes", s.webMaxAnswerBytes},
                                                     {"runLogsKept", s.runLogsKept},
                                                     {"pendingRunLogsKept", s.pendingRunLogsKept}};
    for (const auto& [key, value] : counts)
        if (!(value >= 0 && value <= kMaxCount && std::floor(value) == value)) {
            error = std::string("the setting '") + key + "' must be a whole number, 0 or more";
            return std::nullopt;
        }
    return s;
}

std::optional<Settings> Settings::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the settings file '" + path + "'";
        return std::nullopt;
    }
    // Read with a bound: a settings file is a page of text, and a path such as /dev/zero never ends.
    constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
    std::string text;
    char chunk[4096];
    // gcount() is tested, not the stream, because the last, short read sets the fail bit yet still
    // brings bytes: a 5000-byte file gives 4096, then 904, then 0. The size test lets the text
    // pass the limit by at most one chunk, enough to tell a file of exactly 1 MiB, which is
    // accepted, from a larger one.
    while (text.size() <= kMaxBytes && in.read(chunk, sizeof chunk).gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    // Reaching the end sets the fail bit as well, so bad() is what marks a true read error.
    if (in.bad()) {
        error = "cannot read the settings file '" + path + "'";
        return std::nullopt;
    }
    if (text.size() > kMaxBytes) {
        error = path + ": the settings file is larger than 1 MiB";
        return std::nullopt;
    }
    auto settings = parse(text, error);
    if (!settings) error = path + ": " + error;
    return settings;
}

std::string Settings::defaultFile() {
    return installedOr("settings.json", CORRE_SETTINGS_FILE).string();
}

// Throws with load()'s message, which names the path.
Settings Settings::ofBuild() {
    std::string error;
    auto settings = load(defaultFile(), error);
    if (!settings) throw std::runtime_error(error);
    return *settings;
}

// The result has exactly the keys parse() asks for, each with the type it expects.
Json Settings::toJson() const {
    Json out = Json::object();
    for (const auto& [key, member] : kMembers) {
        const char* name = key;  // a structured binding can't be captured by every compiler we build with
        // The lambda is called with whichever pointer type the entry holds, so a text goes out as
        // a text and a number as a number.
        std::visit([&](auto pointer) { out[name] = this->*pointer; }, member);
    }
    return out;
}

}  // namespace engine
