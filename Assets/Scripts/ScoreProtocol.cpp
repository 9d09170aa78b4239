#include "ScoreProtocol.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/Sha256.h"

namespace scores {

std::int32_t truncateScore(float score) {
    if (std::isnan(score)) return 0;
    // Compared as a double, because the largest 32-bit integer has no exact float. 12.9 gives 12,
    // -12.9 gives -12 and 3e9 gives 2147483647.
    const double t = std::trunc(static_cast<double>(score));
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

// For 1000 and Ana the first stage hashes 1000, the separator and Ana; the second hashes that
// digest, Ana and 1000; the last hashes 1000, the second digest and Ana. Changing one of these
// orders changes the id.
std::string gameId(std::int32_t score, std::string_view name, std::string_view separator) {
    const std::string digits = std::to_string(score);
    const std::string one = engine::sha256Hex(digits + std::string(separator) + std::string(name));
    const std::string two = engine::sha256Hex(one + std::string(name) + digits);
    return engine::sha256Hex(digits + two + std::string(name));
}

std::string jsonString(std::string_view text) {
    // Without the replace handler dump would throw on a name that is not valid UTF-8.
    return engine::Json(std::string(text)).dump(-1, ' ', false, engine::Json::error_handler_t::replace);
}

std::string newScoreBody(std::int32_t score, std::string_view name, std::string_view start,
                         std::string_view end, std::string_view separator) {
    const std::string digits = std::to_string(score);
    std::string body = "{ \"score\" : \"" + digits + "\",  \"name\" : " + jsonString(name);
    body += ",\"game_started_at\" : \"" + std::string(start) + "\"";
    body += ",\"game_ended_at\" : \"" + std::string(end) + "\"";
    body += ",\"game_id\" : \"" + gameId(score, name, separator) + "\"";
    body += ",\"auth\" : \"" + std::string(kAuthPlaceholder) + "\" }";
    return body;
}

std::string newScoreBody(float score, std::string_view name, engine::DateTime start, engine::DateTime end,
                         std::string_view separator) {
    return newScoreBody(truncateScore(score), name, start.format(), end.format(), separator);
}

std::string readValue(const engine::Json& object, std::string_view key) {
    std::string text = "null";
    if (object.is_object()) {
        const auto it = object.find(key);
        if (it != object.end()) {
            // A number reads as the decimal text of its value: 3, 3.0 and 3e0 all read "3".
            const double v = it->is_number_float() ? it->get<double>() : 0.5;
            // Integers, strings and other values that are not floats arrive here as 0.5, fail the
            // whole-number test and go to dump. The bound keeps the cast exact: 1e3 reads 1000,
            // while 2.5 is dumped.
            if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9e15)
                text = std::to_string(static_cast<long long>(v));
            else
                text = it->dump(-1, ' ', false, engine::Json::error_handler_t::replace);
        }
    }
    std::string out;
    out.reserve(text.size());
    // A text member is dumped with its quotes, so the string "12" and the number 12 both read 12.
    for (char c : text)
        if (c != '"') out.push_back(c);
    return out;
}

std::optional<std::int32_t> readInt(const engine::Json& object, std::string_view key) {
    const std::string text = readValue(object, key);
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    if (b < e && text[b] == '+') ++b;
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + b, text.data() + e, value);
    if (ec != std::errc() || ptr != text.data() + e || b == e) return std::nullopt;
    return value;
}

// "true" is looked for first, so an answer with both words asks for an update, and so does one
// with neither, such as an empty text.
bool versionSaysUpdate(std::string_view answer) {
    if (answer.find("true") != std::string_view::npos) return true;
    return answer.find("false") == std::string_view::npos;
}

}  // namespace scores
