#pragma once
// Settings of the build: addresses, identifiers, the game id separator, the version and the
// simulated services' defaults. They live in one JSON file (settings.json at the top of the
// repository, installed beside the game), read once at start; nothing of it is written in code.
//
// Every member is required and must have the file's type; unknown members are refused, so that a
// misspelt setting is an error and not a silent default. Counts (webMaxAnswerBytes, runLogsKept,
// pendingRunLogsKept) must be whole numbers, 0 or more.
#include <optional>
#include <string>
#include <string_view>

#include "engine/Json.h"
#include "engine/Services.h"

namespace engine {

struct Settings {
    std::string appVersion;                    // the version name the store shows; sent by the version check
    std::string scoreServiceUrl;               // score service base address, ending in a slash
    std::string gameIdSeparator;               // one character shared with the score service
    std::string storeUrl;                      // the store page that the version panel opens
    std::string demoHandle;                    // the sample handle that Demo logs the game id of
    double webConnectTimeoutSeconds = 0;       // a web request gives up connecting after this long
    double webLowSpeedSeconds = 0;             // ... and abandons a transfer that makes no progress this long
    double webMaxAnswerBytes = 0;              // answers larger than this are abandoned as failed
    std::string adApplicationId;               // the advertising application identifier
    std::string bannerId;                      // ad unit of both banners
    std::string rewardId;                      // ad unit of the rewarded slots
    std::string intersectialId;                // ad unit of the interstitial slots
    double adFillRate = 0;                     // share of ad loads that fill (0 to 1)
    double adLoadLatencySeconds = 0;           // how long a load takes to complete
    std::string adLoadError;                   // the error text of a load that did not fill
    double adCanShowRate = 0;                  // share of loaded ads that can be shown
    double adWatchToEndRate = 0;               // share of shown rewarded ads watched to the reward
    double rewardedAdSeconds = 0;              // a rewarded ad grants its reward after this long
    double interstitialCloseAfterSeconds = 0;  // an interstitial can be closed after this long
    std::string consentTestDevice;             // the consent module's test device id
    double runLogsKept = 0;                    // run logs kept in the data folder's runs/ (the latest)
    double pendingRunLogsKept = 0;             // run logs kept to be sent again (runs-pending/)
    std::string scoresStore;                   // corre-scores: where runs are kept by default
    std::string scoresRateLimit;               // corre-scores: new-score RATE/BURST per client address
    std::string scoresReadRateLimit;           // corre-scores: read tokens RATE/BURST per client address
    double scoresReadBudgetSeconds = 0;        // corre-scores: a read not answered by then gets 503
    std::string scoresMinVersion;              // corre-scores: older versions are told to update ("" none)
    double scoresRequestTimeoutSeconds = 0;    // corre-scores: a request must arrive whole within this
    double scoresIdleTimeoutSeconds = 0;       // corre-scores: a kept-alive connection may idle this long
    double scoresKeptRunLogs = 0;              // corre-scores: verified runs' logs kept for watching, at most
    double scoresKeptRunLogBytes = 0;          // corre-scores: ... in at most this many bytes
    std::string scoresRunFetchLimit;           // corre-scores: kept-log fetches RATE/BURST per client address

    // Parses the settings file's text; nothing, with `error` set, when it is not valid.
    static std::optional<Settings> parse(std::string_view text, std::string& error);
    // Reads and parses a settings file.
    static std::optional<Settings> load(const std::string& path, std::string& error);
    // The settings file the programs read by default: the one installed with the running program
    // (<data dir>/settings.json, see engine/InstallPaths.h) when there is one, else the build's
    // (CORRE_SETTINGS_FILE).
    static std::string defaultFile();
    // The default settings file read; throws when it cannot be read, since a build without its
    // settings cannot run.
    static Settings ofBuild();
    // All members as one JSON object with the file's keys.
    Json toJson() const;
};

// Without settings set, the defaults of the struct.
template <>
struct ServiceDefault<Settings> {
    static std::shared_ptr<Settings> make() { return std::make_shared<Settings>(); }
};

}  // namespace engine
