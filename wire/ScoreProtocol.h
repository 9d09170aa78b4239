#pragma once
// The score service's wire format, as pure functions shared by the score client and the service:
// the new-score body byte for byte, the game id chain, the reading rule of leaderboard values and
// the version verdict.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/DateTime.h"
#include "engine/Json.h"

namespace scores {

inline constexpr std::string_view kNewScorePath = "new-score";
inline constexpr std::string_view kTopScoresPath = "top-scores";
inline constexpr std::string_view kCheckVersionPath = "check-version";
inline constexpr std::string_view kAuthPlaceholder = "pendiente no implementanda en el backend";

// The score as sent: truncated toward zero. Values beyond the 32-bit range (and NaN, as 0) are
// clamped, since converting them is undefined.
std::int32_t truncateScore(float score);

// Stage-by-stage SHA-256 chain over the score's decimal digits and the name (not JSON-escaped),
// with the separator shared with the service; 64 lowercase hexadecimal characters.
std::string gameId(std::int32_t score, std::string_view name, std::string_view separator);
// Whether `id` has the shape of a game id: 64 lowercase hexadecimal characters.
bool isGameIdShaped(std::string_view id);

// The new-score body: { "score" : "...",  "name" : "...","game_started_at" : ...,"auth" : "..." }
// in the fixed order and layout; only the name is escaped, as a JSON string.
std::string newScoreBody(float score, std::string_view name, engine::DateTime start, engine::DateTime end,
                         std::string_view separator);
std::string newScoreBody(std::int32_t score, std::string_view name, std::string_view start,
                         std::string_view end, std::string_view separator);

// A name as a JSON string value, quotes included (invalid UTF-8 bytes become U+FFFD).
std::string jsonString(std::string_view text);

// The reading rule of leaderboard values: the value's JSON text with every double quote removed
// (an absent member reads as "null").
std::string readValue(const engine::Json& object, std::string_view key);
// A value read by the rule and parsed as a decimal 32-bit integer (optional sign, surrounding
// blanks allowed); nothing when it is not a whole number in range.
std::optional<std::int32_t> readInt(const engine::Json& object, std::string_view key);

// Parses an untrusted answer: nothing, with `error` set, when it is larger than maxBytes, nested
// deeper than maxDepth, holds a number beyond the range of a double, is not valid JSON (invalid
// UTF-8 included) or is not a JSON object at the top level. Never throws.
std::optional<engine::Json> parseAnswerObject(std::string_view text, std::size_t maxBytes, int maxDepth,
                                              std::string& error);

// The version verdict of a successful check: update unless the answer holds "false" and not "true".
bool versionSaysUpdate(std::string_view answer);

}  // namespace scores
