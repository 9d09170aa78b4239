// The endpoints of scores: a new score (its body checked member by member before it reaches the
// store), the board (the kept default answer, a length, the rows around a name, the verified-only
// board), the version check and the players' pictures.
#include <charconv>

#include "Avatar.h"
#include "ScoreProtocol.h"
#include "ScoreService.h"
#include "ServiceText.h"
#include "engine/DateTime.h"
#include "engine/Json.h"

namespace scores {

using namespace detail;
using engine::Json;

namespace {

const char* const kNewScoreMembers[] = {"score",         "name",    "game_started_at",
                                        "game_ended_at", "game_id", "auth"};

std::optional<std::size_t> parseLimit(const std::string& text) {
    std::size_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < 1 ||
        value > kMaxBoardRows)
        return std::nullopt;
    return value;
}

}  // namespace

BodyCheck checkNewScoreBody(std::string_view body, std::string_view separator) {
    BodyCheck check;
    if (body.size() > kMaxNewScoreBody) {
        check.status = 413;
        check.error = "the body is larger than " + std::to_string(kMaxNewScoreBody) + " bytes";
        return check;
    }
    Json doc;
    try {
        doc = Json::parse(body.begin(), body.end());
    } catch (const std::exception&) {
        check.error = "the body is not valid JSON";
        return check;
    }
    if (!doc.is_object()) {
        check.error = "the body is not a JSON object";
        return check;
    }
    for (const auto& [key, value] : doc.items()) {
        bool known = false;
        for (const char* member : kNewScoreMembers)
            known = known || key == member;
        if (!known) {
            check.error = "unexpected member \"" + key + "\"";
            return check;
        }
    }
    for (const char* member : kNewScoreMembers) {
        const auto it = doc.find(member);
        if (it == doc.end()) {
            check.error = std::string("missing member \"") + member + "\"";
            return check;
        }
        if (!it->is_string()) {
            check.error = std::string("\"") + member + "\" is not a string";
            return check;
        }
    }
    Run run;
    const auto& scoreText = doc["score"].get_ref<const std::string&>();
    const auto score = canonicalInt32(scoreText);
    if (!score) {
        check.error = "\"score\" is not the decimal text of a 32-bit integer";
        return check;
    }
    run.score = *score;
    run.name = doc["name"].get<std::string>();
    if (run.name.empty()) {
        check.error = "\"name\" is empty";
        return check;
    }
    if (run.name.size() > kMaxNameBytes) {
        check.error = "\"name\" is longer than " + std::to_string(kMaxNameBytes) + " bytes";
        return check;
    }
    if (!validUtf8(run.name)) {
        check.error = "\"name\" is not valid UTF-8";
        return check;
    }
    if (hasControl(run.name)) {
        check.error = "\"name\" contains a control character";
        return check;
    }
    if (hasFormatCharacter(run.name)) {
        check.error = "\"name\" contains an invisible formatting character";
        return check;
    }
    for (const char* member : {"game_started_at", "game_ended_at"}) {
        const auto& text = doc[member].get_ref<const std::string&>();
        if (!engine::DateTime::parse(text)) {
            check.error = std::string("\"") + member + "\" is not a date in the form yyyy-MM-ddTHH:mm:ss";
            return check;
        }
    }
    run.startedAt = doc["game_started_at"].get<std::string>();
    run.endedAt = doc["game_ended_at"].get<std::string>();
    run.gameId = doc["game_id"].get<std::string>();
    if (!isGameIdShaped(run.gameId) || run.gameId != gameId(run.score, run.name, separator)) {
        check.error = "\"game_id\" does not match the score and the name";
        return check;
    }
    check.status = 200;
    check.run = std::move(run);
    return check;
}

std::optional<Board> parseBoard(std::string_view text) {
    if (text == "verified") return Board::Verified;
    if (text == "all") return Board::All;
    return std::nullopt;
}

std::optional<bool> versionIsOlder(std::string_view version, std::string_view minimum) {
    const auto a = dotted(version), b = dotted(minimum);
    if (!a || !b) return std::nullopt;
    const std::size_t n = std::max(a->size(), b->size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t x = i < a->size() ? (*a)[i] : 0, y = i < b->size() ? (*b)[i] : 0;
        if (x != y) return x < y;
    }
    return false;
}

void ScoreService::newScore(const Request& request, Done done) {
    if (const auto wait = limiter_.take(request.client, clock_())) {
        Response r = jsonError(429, "too many scores from this address; try again later");
        r.headers.emplace_back("Retry-After", std::to_string(*wait));
        return done(std::move(r));
    }
    BodyCheck check = checkNewScoreBody(request.body, config_.separator);
    if (!check.run) return done(jsonError(check.status, check.error));
    store_.insert(std::move(*check.run),
                  [this, done = std::move(done)](InsertOutcome outcome, const std::string& error) {
                      if (outcome == InsertOutcome::Failed) {
                          if (config_.errorLog) config_.errorLog("store: " + error);
                          done(jsonError(503, "the run could not be stored"));
                          return;
                      }
                      // A resend is answered like its first sending.
                      done({200, kJson, R"({"stored":true})", {}});
                  });
}

std::string ScoreService::boardJson(const std::vector<BoardRow>& rows) const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    const auto logs = keptLogsOf(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BoardRow& row = rows[i];
        const std::string shown = displayName(row.name);
        list.push_back({{"ranking", row.ranking},
                        {"score", row.score},
                        {"username", shown},
                        {"image_url", config_.publicUrl + "avatars/" + percentEncode(shown) + ".png"},
                        {"verified", row.verified}});
        // A row whose run's log is kept says where to fetch it and which game version plays it.
        if (logs[i]) {
            list.back()["run_url"] = runUrl(logs[i]->key);
            list.back()["run_version"] = logs[i]->version;
        }
    }
    // Everything but end_session, which is appended when answering.
    std::string text = R"({"leaderboard_msg":)" + Json(config_.message).dump() + R"(,"top_scores":)" +
                       list.dump() + R"(,"end_session":")";
    return text;
}

std::vector<BoardRow> ScoreService::boardTop(std::size_t limit, Period period) {
    return store_.topOf(config_.board == Board::Verified, period, limit);
}

std::optional<std::vector<BoardRow>> ScoreService::boardAround(std::string_view name, std::size_t limit,
                                                               Period period) {
    return store_.aroundOf(config_.board == Board::Verified, period, name, limit);
}

std::shared_ptr<const std::string> ScoreService::keptBoard() {
    const std::uint64_t revision = store_.revision();
    std::lock_guard lock(cacheMutex_);
    if (cacheBody_ && cacheRevision_ == revision) return cacheBody_;
    return nullptr;
}

std::shared_ptr<const std::string> ScoreService::defaultBoard() {
    const std::uint64_t revision = store_.revision();
    {
        std::lock_guard lock(cacheMutex_);
        if (cacheBody_ && cacheRevision_ == revision) return cacheBody_;
    }
    // A verdict moves the revision too: a run verified a moment ago is on the next answer.
    auto body = std::make_shared<const std::string>(boardJson(boardTop(kBoardRows)));
    std::lock_guard lock(cacheMutex_);
    cacheBody_ = body;
    cacheRevision_ = revision;
    return body;
}

Response ScoreService::topScores(const Target& target) {
    const std::string* limitText = target.param("limit");
    const std::string* around = target.param("around");
    const std::string* verified = target.param("verified");
    const std::string* periodText = target.param("period");
    Period period = Period::All;
    if (periodText) {
        const auto parsed = parsePeriod(*periodText);
        if (!parsed) return jsonError(400, "period takes the value day, week, month or all");
        period = *parsed;
    }
    if (verified && *verified != "only") return jsonError(400, "verified takes only the value only");
    if (verified && around) return jsonError(400, "around and verified=only do not go together");
    std::size_t limit = kBoardRows;
    if (limitText) {
        const auto parsed = parseLimit(*limitText);
        if (!parsed)
            return jsonError(400, "limit must be a whole number from 1 to " + std::to_string(kMaxBoardRows));
        limit = *parsed;
    }
    std::string body;
    if (verified) {
        body = boardJson(store_.topOf(true, period, limit));
    } else if (around) {
        auto rows = boardAround(*around, limit, period);
        if (!rows && (around->empty() || around->front() != '@'))
            rows = boardAround("@" + *around, limit, period);
        if (!rows)
            return jsonError(404, config_.board == Board::Verified ? "no verified run of that name"
                                                                   : "no run of that name");
        body = boardJson(*rows);
    } else if (limit == kBoardRows && period == Period::All) {
        const auto kept = defaultBoard();
        body.reserve(kept->size() + 32);
        body = *kept;
    } else {
        body = boardJson(boardTop(limit, period));
    }
    return boardAnswer(std::move(body));
}

Response ScoreService::boardAnswer(std::shared_ptr<const std::string> kept) {
    Response r{200, kJson, localNow() + "\"}", {}};
    r.bodyStart = std::move(kept);
    return r;
}

Response ScoreService::boardAnswer(std::string body) {
    body += localNow();
    body += "\"}";
    return {200, kJson, std::move(body), {}};
}

Response ScoreService::checkVersion(const Target& target) const {
    const std::string* version = target.param("version");
    if (!version) return {400, kText, "missing version\n", {}};
    if (config_.minVersion.empty()) return {200, kText, "false", {}};
    const auto older = versionIsOlder(*version, config_.minVersion);
    if (!older) return {400, kText, "the version is not a dotted number\n", {}};
    return {200, kText, *older ? "true" : "false", {}};
}

Response ScoreService::avatar(std::string_view encodedName) const {
    // The name comes from the address: decoded and checked, used only as the picture's seed.
    constexpr std::string_view kSuffix = ".png";
    if (encodedName.size() <= kSuffix.size() ||
        encodedName.substr(encodedName.size() - kSuffix.size()) != kSuffix)
        return jsonError(404, "no such picture");
    const auto name = percentDecode(encodedName.substr(0, encodedName.size() - kSuffix.size()), false);
    if (!name || name->empty() || name->size() > kMaxNameBytes || !validUtf8(*name) || hasControl(*name))
        return jsonError(400, "not a player name");
    return {200, "image/png", avatarPng(*name), {{"Cache-Control", "public, max-age=86400"}}};
}

}  // namespace scores
