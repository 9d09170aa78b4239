#include "ScoreService.h"

#include <charconv>
#include <condition_variable>
#include <ctime>
#include <future>

#include "Avatar.h"
#include "ScoreProtocol.h"
#include "engine/DateTime.h"
#include "engine/Json.h"

namespace scores {

namespace {

using engine::Json;

const char* const kJson = "application/json";
const char* const kText = "text/plain; charset=utf-8";
const char* const kNewScoreMembers[] = {"score",         "name",    "game_started_at",
                                        "game_ended_at", "game_id", "auth"};

Response jsonError(int status, std::string_view what) {
    return {status, kJson, Json{{"error", std::string(what)}}.dump(), {}};
}

// Strict UTF-8: shortest forms only, no surrogates, nothing beyond U+10FFFF.
bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

bool hasControl(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// The canonical decimal text of a 32-bit integer: what the game writes, and nothing else.
std::optional<std::int32_t> canonicalInt32(std::string_view text) {
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    if (std::to_string(value) != text) return std::nullopt;  // "+1", "007", "-0"
    return value;
}

bool lowerHex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::vector<std::uint64_t>> dotted(std::string_view text) {
    std::vector<std::uint64_t> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = text.find('.', at);
        const std::string_view part = text.substr(at, dot == std::string_view::npos ? dot : dot - at);
        std::uint64_t value = 0;
        const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    return parts;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (plusIsSpace && text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// The service's local time in the date-time form of the wire, refreshed once a second.
std::string localNow() {
    thread_local std::time_t lastSecond = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != lastSecond) {
        std::tm tm{};
        localtime_r(&now, &tm);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
        text = buffer;
        lastSecond = now;
    }
    return text;
}

// The endpoint of a request; pictures are recognised on the raw target, whose rest is the encoded
// name.
Endpoint endpointOf(const std::string& path, const std::string& raw) {
    if (path == "/new-score") return Endpoint::NewScore;
    if (path == "/top-scores") return Endpoint::TopScores;
    if (path == "/check-version") return Endpoint::CheckVersion;
    if (path == "/healthz") return Endpoint::Healthz;
    if (path == "/metrics") return Endpoint::Metrics;
    if (path == "/") return Endpoint::Page;
    if (path == "/run-log") return Endpoint::RunLog;
    if (path == "/run-status") return Endpoint::RunStatus;
    if (raw.rfind("/avatars/", 0) == 0) return Endpoint::Avatars;
    return Endpoint::Other;
}

std::optional<std::size_t> parseLimit(const std::string& text) {
    std::size_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < 1 ||
        value > kMaxBoardRows)
        return std::nullopt;
    return value;
}

// The run that a run-log or run-status request names; nothing, with `error` set, when the query
// does not name one validly.
std::optional<RunKey> runKeyOf(const Target& target, std::string& error) {
    const std::string* id = target.param("game_id");
    const std::string* start = target.param("game_started_at");
    const std::string* end = target.param("game_ended_at");
    if (!id || !start || !end) {
        error = "game_id, game_started_at and game_ended_at are needed";
        return std::nullopt;
    }
    if (!lowerHex64(*id)) {
        error = "game_id is not 64 lowercase hexadecimal digits";
        return std::nullopt;
    }
    if (!engine::DateTime::parse(*start) || !engine::DateTime::parse(*end)) {
        error = "the dates are not in the form yyyy-MM-ddTHH:mm:ss";
        return std::nullopt;
    }
    return RunKey{*id, *start, *end};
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
    if (!lowerHex64(run.gameId) || run.gameId != gameId(run.score, run.name, separator)) {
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

const std::string* Target::param(std::string_view key) const {
    for (const auto& [k, v] : query)
        if (k == key) return &v;
    return nullptr;
}

Target parseTarget(std::string_view target) {
    Target out;
    const std::size_t q = target.find('?');
    const auto path = percentDecode(target.substr(0, q), false);
    if (!path) {
        out.valid = false;
        out.path = std::string(target.substr(0, q));
    } else {
        out.path = *path;
    }
    if (q == std::string_view::npos) return out;
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        const auto key = percentDecode(pair.substr(0, eq), true);
        const auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                        : percentDecode(pair.substr(eq + 1), true);
        if (!key || !value)
            out.valid = false;
        else if (!key->empty())
            out.query.emplace_back(*key, *value);
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
            u == '_' || u == '.' || u == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        }
    }
    return out;
}

std::string displayName(std::string_view name) {
    if (!name.empty() && name.front() == '@') name.remove_prefix(1);
    return std::string(name);
}

ScoreService::ScoreService(ServiceConfig config, ScoreStore& store, Clock clock)
    : config_(std::move(config)),
      store_(store),
      clock_(std::move(clock)),
      limiter_(config_.rateLimit),
      runLogLimiter_(config_.rateLimit) {
    VerifierConfig verifier;
    verifier.workers = config_.verifyWorkers;
    verifier.maxQueued = config_.verifyQueue;
    verifier.limits.maxLogBytes = kMaxRunLogBody;
    verifier.limits.budgetSeconds = config_.verifyBudgetSeconds;
    verifier.game = config_.game ? *config_.game : engine::Settings::ofBuild();
    verifier.errorLog = config_.errorLog;
    verifier_ = std::make_unique<RunVerifier>(std::move(verifier), store_, metrics_);
}

ScoreService::~ScoreService() {
    verifier_->stop();
}

void ScoreService::handle(const Request& request, Done done) {
    const auto started = std::chrono::steady_clock::now();
    const Target target = parseTarget(request.target);
    const Endpoint endpoint = endpointOf(target.path, request.target);
    Done finish = [this, endpoint, started, done = std::move(done)](Response response) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        metrics_.record(endpoint, response.status, seconds);
        done(std::move(response));
    };
    auto only = [&](const char* method) {
        if (request.method == method) return true;
        Response r = jsonError(405, "method not allowed");
        r.headers.emplace_back("Allow", method);
        finish(std::move(r));
        return false;
    };
    if (!target.valid) return finish(jsonError(400, "the address is not validly percent-encoded"));
    try {
        if (endpoint == Endpoint::NewScore) {
            if (only("POST")) newScore(request, std::move(finish));
        } else if (endpoint == Endpoint::TopScores) {
            if (only("GET")) finish(topScores(target));
        } else if (endpoint == Endpoint::CheckVersion) {
            if (only("GET")) finish(checkVersion(target));
        } else if (endpoint == Endpoint::Healthz) {
            if (only("GET")) finish({200, kText, "ok\n", {}});
        } else if (endpoint == Endpoint::Metrics) {
            if (only("GET")) finish(metricsText());
        } else if (endpoint == Endpoint::RunLog) {
            if (only("POST")) finish(runLog(request, target));
        } else if (endpoint == Endpoint::RunStatus) {
            if (only("GET")) finish(runStatus(target));
        } else if (endpoint == Endpoint::Page) {
            if (only("GET")) finish(page());
        } else if (endpoint == Endpoint::Avatars) {
            if (only("GET"))
                finish(avatar(std::string_view(request.target).substr(9, request.target.find('?') - 9)));
        } else {
            finish(jsonError(404, "no such endpoint"));
        }
    } catch (const std::exception& e) {
        // A store that fails on a read: the request fails, the service goes on.
        if (config_.errorLog) config_.errorLog(std::string("store: ") + e.what());
        finish(jsonError(503, "the store is unavailable"));
    }
}

void ScoreService::countRefused(const std::string& rawTarget, int status) {
    const Endpoint endpoint =
        rawTarget.empty() ? Endpoint::Other : endpointOf(parseTarget(rawTarget).path, rawTarget);
    metrics_.record(endpoint, status, 0);
}

Response ScoreService::handleAndWait(const Request& request) {
    std::promise<Response> promise;
    auto future = promise.get_future();
    handle(request, [&promise](Response r) { promise.set_value(std::move(r)); });
    return future.get();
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
    for (const BoardRow& row : rows) {
        const std::string shown = displayName(row.name);
        list.push_back({{"ranking", row.ranking},
                        {"score", row.score},
                        {"username", shown},
                        {"image_url", config_.publicUrl + "avatars/" + percentEncode(shown) + ".png"},
                        {"verified", row.verified}});
    }
    // Everything but end_session, which is appended when answering.
    std::string text = R"({"leaderboard_msg":)" + Json(config_.message).dump() + R"(,"top_scores":)" +
                       list.dump() + R"(,"end_session":")";
    return text;
}

std::vector<BoardRow> ScoreService::boardTop(std::size_t limit) {
    return config_.board == Board::Verified ? store_.topVerified(limit) : store_.top(limit);
}

std::optional<std::vector<BoardRow>> ScoreService::boardAround(std::string_view name, std::size_t limit) {
    return config_.board == Board::Verified ? store_.aroundVerified(name, limit) : store_.around(name, limit);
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
        body = boardJson(store_.topVerified(limit));
    } else if (around) {
        auto rows = boardAround(*around, limit);
        if (!rows && (around->empty() || around->front() != '@')) rows = boardAround("@" + *around, limit);
        if (!rows)
            return jsonError(404, config_.board == Board::Verified ? "no verified run of that name"
                                                                   : "no run of that name");
        body = boardJson(*rows);
    } else if (limit == kBoardRows) {
        const auto kept = defaultBoard();
        body.reserve(kept->size() + 32);
        body = *kept;
    } else {
        body = boardJson(boardTop(limit));
    }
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

Response ScoreService::metricsText() {
    return {200,
            "text/plain; version=0.0.4; charset=utf-8",
            metrics_.text(store_.storedRuns(), static_cast<std::int64_t>(verifier_->pendingCount())),
            {}};
}

Response ScoreService::runLog(const Request& request, const Target& target) {
    if (const auto wait = runLogLimiter_.take(request.client, clock_())) {
        Response r = jsonError(429, "too many run logs from this address; try again later");
        r.headers.emplace_back("Retry-After", std::to_string(*wait));
        return r;
    }
    std::string error;
    const auto key = runKeyOf(target, error);
    if (!key) return jsonError(400, error);
    if (request.body.size() > kMaxRunLogBody)
        return jsonError(413, "the run log is larger than " + std::to_string(kMaxRunLogBody) + " bytes");
    if (request.body.empty()) return jsonError(400, "the run log is empty");
    const auto stored = store_.find(*key);
    if (!stored) return jsonError(404, "no run is stored under that game id, start and end");
    // A verdict once reached stays: a log sent again (or another log) for the run changes nothing.
    if (stored->status == "verified" || stored->status == "rejected")
        return {202, kJson, Json{{"status", stored->status}}.dump(), {}};
    if (!verifier_->submit(stored->run, request.body)) {
        Response r = jsonError(503, "too many run logs are waiting; try again later");
        r.headers.emplace_back("Retry-After", "5");
        return r;
    }
    return {202, kJson, R"({"status":"pending"})", {}};
}

Response ScoreService::runStatus(const Target& target) {
    std::string error;
    const auto key = runKeyOf(target, error);
    if (!key) return jsonError(400, error);
    if (verifier_->pending(*key)) return {200, kJson, R"({"status":"pending","reason":""})", {}};
    const auto stored = store_.find(*key);
    if (!stored) return jsonError(404, "no run is stored under that game id, start and end");
    nlohmann::ordered_json answer;
    answer["status"] = stored->status;
    answer["reason"] =
        stored->status == "unverified" && stored->reason.empty() ? "no run log has come" : stored->reason;
    return {200, kJson, answer.dump(), {}};
}

Response ScoreService::page() {
    const auto rows = boardTop(kBoardRows);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Mejores puntuaciones</title>\n<style>\n"
        "body{font-family:sans-serif;margin:0;background:#f4f1ea;color:#222}\n"
        "main{max-width:40rem;margin:0 auto;padding:1rem}\n"
        "h1{font-size:1.6rem;margin:.5rem 0}\n"
        "p.msg{font-size:1.1rem;margin:.5rem 0 1rem}\n"
        "ol{list-style:none;padding:0;margin:0}\n"
        "li{display:flex;align-items:center;gap:.75rem;background:#fff;border-radius:.5rem;"
        "padding:.5rem .75rem;margin:.4rem 0;border-left:6px solid transparent;box-shadow:0 1px 2px "
        "rgba(0,0,0,.15)}\n"
        ".pos{flex:none;min-width:2.2rem;font-weight:bold;font-size:1.2rem;text-align:right}\n"
        "li img{width:48px;height:48px;border-radius:.4rem;flex:none}\n"
        ".name{flex:1;overflow-wrap:anywhere}\n"
        ".score{flex:none;font-weight:bold;font-variant-numeric:tabular-nums}\n"
        ".ok{flex:none;color:#1a7f37;font-weight:bold}\n"
        "li.r1{border-left:6px solid #d4af37}li.r2{border-left:6px solid #a8a9ad}li.r3{border-left:6px solid "
        "#cd7f32}\n"
        "</style>\n</head>\n<body>\n<main>\n<h1>Mejores puntuaciones</h1>\n";
    if (!config_.message.empty()) html += "<p class=\"msg\">" + htmlEscape(config_.message) + "</p>\n";
    if (rows.empty()) {
        html += "<p class=\"empty\">Todavía no hay puntuaciones. ¡Juega la primera partida!</p>\n";
    } else {
        html += "<ol>\n";
        for (const BoardRow& row : rows) {
            const std::string shown = displayName(row.name);
            const std::string rank = std::to_string(row.ranking);
            html +=
                "<li class=\"r" + rank + "\"><span class=\"pos\">" + rank + ".</span><img src=\"avatars/" +
                htmlEscape(percentEncode(shown)) + ".png\" alt=\"Imagen de @" + htmlEscape(shown) +
                "\" width=\"48\" height=\"48\"><span class=\"name\">@" + htmlEscape(shown) + "</span>" +
                (row.verified ? "<span class=\"ok\" title=\"Partida verificada\">✔ verificada</span>" : "") +
                "<span class=\"score\">" + std::to_string(row.score) + " puntos</span></li>\n";
        }
        html += "</ol>\n";
    }
    html += "</main>\n</body>\n</html>\n";
    return {200, "text/html; charset=utf-8", std::move(html), {}};
}

}  // namespace scores
