#pragma once
// The service's text forms, shared by its endpoint files: the content types of its answers, the
// JSON error answer, the checks of what comes from outside (strict UTF-8, control characters,
// canonical integers, game ids, dotted versions), percent-decoding and HTML escaping, and the
// service's local time in the date-time form of the wire.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ScoreService.h"

namespace scores::detail {

inline const char* const kJson = "application/json";
inline const char* const kText = "text/plain; charset=utf-8";

// An answer of `status` whose body is {"error": what}.
Response jsonError(int status, std::string_view what);
// Strict UTF-8: shortest forms only, no surrogates, nothing beyond U+10FFFF.
bool validUtf8(std::string_view s);
// Whether the text holds a C0 control character or DEL.
bool hasControl(std::string_view s);
// Whether the (valid UTF-8) text holds a character of Unicode's format category: bidirectional
// overrides and isolates, zero-width spaces and joiners, byte-order marks, ... They reorder or hide
// text where a name is shown, and the game's own name entry never takes one.
bool hasFormatCharacter(std::string_view s);
// The canonical decimal text of a 32-bit integer: what the game writes, and nothing else.
std::optional<std::int32_t> canonicalInt32(std::string_view text);
// The numbers of a dotted version ("1.10.2"); nothing when a part is not a whole number.
std::optional<std::vector<std::uint64_t>> dotted(std::string_view text);
// Percent-decodes; `plusIsSpace` for query parts. Nothing when a % is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);
std::string htmlEscape(std::string_view text);
// The service's local time in the date-time form of the wire, refreshed once a second.
std::string localNow();

}  // namespace scores::detail
