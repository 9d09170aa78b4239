#pragma once
// The address under which the score service serves a verified run's kept log, and its key. The key
// names the run as the service stores it (game id, start, end), so that it stays the same for the
// life of the log and says nothing about how the store numbers its rows:
//
//     <game id, 64 hex digits>-<start yyyyMMddTHHmmss>-<end yyyyMMddTHHmmss>
//
// A leaderboard row with a kept log carries the whole address as "run_url" and the game version
// that recorded the log as "run_version"; the game opens "corre://runs/<key>" links from the web
// page by fetching runs/<key> from its own configured score service.
#include <optional>
#include <string>
#include <string_view>

namespace scores {

// The path of kept logs below the service's base address.
inline constexpr std::string_view kRunsPath = "runs/";
// The scheme of the links that open a run in the game.
inline constexpr std::string_view kWatchScheme = "corre://";

struct RunAddressKey {
    std::string gameId;     // 64 lowercase hexadecimal digits
    std::string startedAt;  // "yyyy-MM-ddTHH:mm:ss"
    std::string endedAt;
};

// The key of a run; the dates must be in the wire's date-time form.
std::string runAddressKey(std::string_view gameId, std::string_view startedAt, std::string_view endedAt);
// The run a key names; nothing when the text is not such a key (its dates real dates).
std::optional<RunAddressKey> parseRunAddressKey(std::string_view key);

}  // namespace scores
