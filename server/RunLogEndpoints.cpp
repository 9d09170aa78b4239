// The endpoints of run logs: a run's log is taken (once the run's score is stored, while no
// verdict has been reached) and handed to the verifier, and a run's status answers pending,
// verified, rejected or unverified with its reason.
#include "ScoreProtocol.h"
#include "ScoreService.h"
#include "ServiceText.h"
#include "engine/DateTime.h"
#include "engine/Json.h"

namespace scores {

using namespace detail;
using engine::Json;

namespace {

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
    if (!isGameIdShaped(*id)) {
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

}  // namespace scores
