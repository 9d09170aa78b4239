// The kept logs of verified runs, for watching: GET (and HEAD) of runs/<key> answers the log's bytes
// exactly as the game replays them. A kept log never changes, so it carries a strong ETag and may be
// cached for good; a request that names the tag it holds is answered 304. Fetches have a per-address
// rate limit of their own, generous enough for many players behind one address.
#include <unordered_map>

#include "RunAddress.h"
#include "ScoreService.h"
#include "ServiceText.h"

namespace scores {

using namespace detail;

namespace {

constexpr std::string_view kRunsPrefix = "/runs/";
const char* const kImmutable = "public, max-age=31536000, immutable";

Response text(int status, std::string body) {
    return {status, kText, std::move(body), {}};
}

// Whether an If-None-Match value ("*", or a list of tags, weak ones too) names `etag`.
bool matches(std::string_view header, std::string_view etag) {
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        std::string_view tag = header.substr(0, comma);
        while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t'))
            tag.remove_prefix(1);
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t'))
            tag.remove_suffix(1);
        if (tag == "*") return true;
        if (tag.rfind("W/", 0) == 0) tag.remove_prefix(2);
        if (tag == etag) return true;
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::string ScoreService::runUrl(const RunKey& key) const {
    return config_.publicUrl + std::string(kRunsPath) + runAddressKey(key.gameId, key.startedAt, key.endedAt);
}

std::vector<std::optional<KeptRunLogRef>> ScoreService::keptLogsOf(const std::vector<BoardRow>& rows) const {
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const BoardRow& row : rows)
        ids.push_back(row.runId);
    std::unordered_map<std::int64_t, KeptRunLogRef> kept;
    for (auto& [id, ref] : store_.keptRunLogsOf(ids))
        kept.emplace(id, std::move(ref));
    std::vector<std::optional<KeptRunLogRef>> out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (const auto it = kept.find(rows[i].runId); rows[i].runId != 0 && it != kept.end())
            out[i] = it->second;
    return out;
}

Response ScoreService::runWatch(const Request& request) {
    if (const auto wait = runFetchLimiter_.take(request.client, clock_())) {
        Response r = text(429, "too many run logs fetched from this address; try again later\n");
        r.headers.emplace_back("Retry-After", std::to_string(*wait));
        return r;
    }
    std::string_view raw = request.target;
    raw = raw.substr(0, raw.find('?'));
    const auto key = parseRunAddressKey(raw.substr(kRunsPrefix.size()));
    if (!key)
        return text(400,
                    "not the key of a run: it is <game id>-<start yyyyMMddTHHmmss>-<end yyyyMMddTHHmmss>\n");
    const auto kept = store_.keptRunLog({key->gameId, key->startedAt, key->endedAt});
    if (!kept) return text(404, "no run log is kept under that key\n");
    std::vector<std::pair<std::string, std::string>> headers = {
        {"ETag", kept->etag}, {"Cache-Control", kImmutable}, {"X-Corre-Version", kept->version}};
    if (!request.ifNoneMatch.empty() && matches(request.ifNoneMatch, kept->etag))
        return {304, "", "", std::move(headers)};
    return {200, "application/octet-stream", kept->bytes, std::move(headers)};
}

}  // namespace scores
