#include "RunAddress.h"

#include "ScoreProtocol.h"
#include "engine/DateTime.h"

namespace scores {

namespace {

constexpr std::size_t kGameIdDigits = 64;
constexpr std::size_t kCompactDate = 15;  // yyyyMMddTHHmmss

// "yyyy-MM-ddTHH:mm:ss" → "yyyyMMddTHHmmss"
std::string compact(std::string_view date) {
    std::string out;
    out.reserve(kCompactDate);
    for (char c : date)
        if (c != '-' && c != ':') out += c;
    return out;
}

// "yyyyMMddTHHmmss" → "yyyy-MM-ddTHH:mm:ss", when it is a real date-time.
std::optional<std::string> expanded(std::string_view text) {
    if (text.size() != kCompactDate || text[8] != 'T') return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 8 && (text[i] < '0' || text[i] > '9')) return std::nullopt;
    std::string out;
    out.append(text.substr(0, 4)).append("-").append(text.substr(4, 2)).append("-").append(text.substr(6, 2));
    out.append("T").append(text.substr(9, 2)).append(":").append(text.substr(11, 2)).append(":");
    out.append(text.substr(13, 2));
    if (!engine::DateTime::parse(out)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> runLogAddress(std::string_view runUrl, std::string_view base) {
    const std::string marker = "/" + std::string(kRunsPath);
    const std::size_t at = runUrl.rfind(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view key = runUrl.substr(at + marker.size());
    if (!parseRunAddressKey(key)) return std::nullopt;
    return std::string(base) + std::string(kRunsPath) + std::string(key);
}

std::string runAddressKey(std::string_view gameId, std::string_view startedAt, std::string_view endedAt) {
    return std::string(gameId) + "-" + compact(startedAt) + "-" + compact(endedAt);
}

std::optional<RunAddressKey> parseRunAddressKey(std::string_view key) {
    if (key.size() != kGameIdDigits + 2 + 2 * kCompactDate || key[kGameIdDigits] != '-' ||
        key[kGameIdDigits + 1 + kCompactDate] != '-')
        return std::nullopt;
    RunAddressKey out;
    out.gameId = std::string(key.substr(0, kGameIdDigits));
    if (!isGameIdShaped(out.gameId)) return std::nullopt;
    auto start = expanded(key.substr(kGameIdDigits + 1, kCompactDate));
    auto end = expanded(key.substr(kGameIdDigits + 2 + kCompactDate));
    if (!start || !end) return std::nullopt;
    out.startedAt = std::move(*start);
    out.endedAt = std::move(*end);
    return out;
}

}  // namespace scores
