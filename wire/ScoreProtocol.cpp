#include "ScoreProtocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/Sha256.h"

namespace scores {

std::int32_t truncateScore(float score) {
    if (std::isnan(score)) return 0;
    const double t = std::trunc(static_cast<double>(score));
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

std::string gameId(std::int32_t score, std::string_view name, std::string_view separator) {
    const std::string digits = std::to_string(score);
    const std::string one = engine::sha256Hex(digits + std::string(separator) + std::string(name));
    const std::string two = engine::sha256Hex(one + std::string(name) + digits);
    return engine::sha256Hex(digits + two + std::string(name));
}

bool isGameIdShaped(std::string_view id) {
    if (id.size() != 64) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string jsonString(std::string_view text) {
    return engine::Json(std::string(text)).dump(-1, ' ', false, engine::Json::error_handler_t::replace);
}

std::string newScoreBody(std::int32_t score, std::string_view givenName, std::string_view start,
                         std::string_view end, std::string_view separator) {
    const std::string digits = std::to_string(score);
    // The name as the body carries it (bytes that are not UTF-8 become U+FFFD); the game id is taken
    // over the same text, so that the service's check of the game id agrees with ours.
    const std::string written = jsonString(givenName);
    const std::string name = engine::Json::parse(written).get<std::string>();
    std::string body = "{ \"score\" : \"" + digits + "\",  \"name\" : " + written;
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
            if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9e15)
                return std::to_string(static_cast<long long>(v));
            // Whole numbers and plain printable ASCII strings read as themselves, as their JSON text
            // would without its quotes; the rest goes through the JSON text (escapes, bad UTF-8).
            if (it->is_number_integer())
                return it->is_number_unsigned() ? std::to_string(it->get<std::uint64_t>())
                                                : std::to_string(it->get<std::int64_t>());
            if (it->is_string()) {
                const std::string& plain = it->get_ref<const std::string&>();
                if (std::all_of(plain.begin(), plain.end(),
                                [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }))
                    return plain;
            }
            text = it->dump(-1, ' ', false, engine::Json::error_handler_t::replace);
        }
    }
    std::string out;
    out.reserve(text.size());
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
    // One sign at most: a '+' is skipped, so what follows it must be a digit.
    if (b < e && text[b] == '+' && (b + 1 == e || text[b + 1] != '-')) ++b;
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + b, text.data() + e, value);
    if (ec != std::errc() || ptr != text.data() + e || b == e) return std::nullopt;
    return value;
}

namespace {
// A first pass over the text that builds nothing: it refuses deep nesting (the parsed value would be
// walked recursively later) and a top level that is not an object, before the real parse.
class AnswerScan : public engine::Json::json_sax_t {
  public:
    explicit AnswerScan(int maxDepth) : maxDepth_(maxDepth) {}
    std::string problem;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    // A number beyond the range of a double is refused by the reader itself (out_of_range 406).
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        return fail(e.what());
    }

  private:
    bool value() {
        if (depth_ == 0 && !sawTop_) {
            sawTop_ = true;
            return fail("the top level is not a JSON object");
        }
        return true;
    }
    bool open(bool object) {
        if (depth_ == 0 && !sawTop_) {
            sawTop_ = true;
            if (!object) return fail("the top level is not a JSON object");
        }
        if (++depth_ > maxDepth_) return fail("nested deeper than " + std::to_string(maxDepth_) + " levels");
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    bool fail(std::string why) {
        if (problem.empty()) problem = std::move(why);
        return false;
    }
    int maxDepth_;
    int depth_ = 0;
    bool sawTop_ = false;
};
}  // namespace

std::optional<engine::Json> parseAnswerObject(std::string_view text, std::size_t maxBytes, int maxDepth,
                                              std::string& error) {
    if (text.size() > maxBytes) {
        error = "the answer is larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    try {
        AnswerScan scan(maxDepth);
        if (!engine::Json::sax_parse(text, &scan)) {
            error = scan.problem.empty() ? std::string("the answer is not valid JSON") : scan.problem;
            return std::nullopt;
        }
        engine::Json value = engine::Json::parse(text);
        if (!value.is_object()) {
            error = "the top level is not a JSON object";
            return std::nullopt;
        }
        return value;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "the answer could not be read";
    }
    return std::nullopt;
}

bool versionSaysUpdate(std::string_view answer) {
    if (answer.find("true") != std::string_view::npos) return true;
    return answer.find("false") == std::string_view::npos;
}

}  // namespace scores
