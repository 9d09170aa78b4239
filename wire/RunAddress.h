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
// corre://run/<key> names a run as corre://runs/<key> does (the form written by hand).
inline constexpr std::string_view kRunLinkPath = "run/";

struct RunAddressKey {
    std::string gameId;     // 64 lowercase hexadecimal digits
    std::string startedAt;  // "yyyy-MM-ddTHH:mm:ss"
    std::string endedAt;
};

// What the player reads when a run cannot be watched (on screen, and in the log with the detail).
namespace watch_text {
inline constexpr const char* kOtherVersion = "Esta partida es de otra versión del juego";
inline constexpr const char* kDamaged = "La partida está dañada o incompleta";
inline constexpr const char* kUnreadable = "No se pudo leer la partida";
inline constexpr const char* kNotARun = "Esa dirección no es la de una partida";
inline constexpr const char* kGone = "Esa partida ya no está en el servicio";
inline constexpr const char* kNoNetwork = "No se pudo descargar la partida";
}  // namespace watch_text

// The address to fetch a board row's kept log from: the key of its "run_url", below `base` (the
// configured score service, ending in a slash), so that a board answer never sends the game to
// another host. Nothing when the address holds no run key.
std::optional<std::string> runLogAddress(std::string_view runUrl, std::string_view base);

// The key of a run; the dates must be in the wire's date-time form.
std::string runAddressKey(std::string_view gameId, std::string_view startedAt, std::string_view endedAt);
// The run a key names; nothing when the text is not such a key (its dates real dates).
std::optional<RunAddressKey> parseRunAddressKey(std::string_view key);

}  // namespace scores
