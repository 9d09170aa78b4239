#pragma once
// The reading of an automation command's members, shared by the op families: a member that may be
// absent, a required string, a whole number within range, a number. Each failure throws
// std::invalid_argument with the message the answer carries ("missing 'frames'", "'dt' must be a
// number"), which the driver turns into {"ok":false,"error":...}.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Json.h"

namespace automation::detail {

using engine::Json;

// Refuses the command with this message.
[[noreturn]] void fail(const std::string& message);
// The name in single quotes, as the messages quote members, ops and paths.
std::string inQuotes(std::string_view name);
// The member `key` of the command; nullptr when it is absent.
const Json* member(const Json& command, const char* key);
std::string requireString(const Json& command, const char* key);
// A whole number that fits a signed 64-bit integer; `key` names it in the message.
std::int64_t integerValue(const Json& v, const char* key);
std::int64_t requireInteger(const Json& command, const char* key);
double numberValue(const Json& v, const char* key);

}  // namespace automation::detail
