#include "ScoreAPI.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "Inspection.h"
#include "SavedState.h"
#include "ScoreProtocol.h"
#include "engine/DateTime.h"
#include "engine/Engine.h"
#include "engine/RunLogOutbox.h"
#include "engine/Settings.h"
#include "engine/Sha256.h"
#include "engine/Singleton.h"
#include "engine/Store.h"
#include "engine/Web.h"

const engine::Instance<ScoreAPI> ScoreAPI::instance{};

namespace {
constexpr std::string_view kJsonContentType = "application/json";
constexpr std::string_view kOctetStreamContentType = "application/octet-stream";
}  // namespace

void ScoreAPI::onCreate() {
    // A second ScoreAPI destroys its own object and leaves before it reads settings or seeds the
    // jitter, so the first one keeps the slot.
    if (!engine::claimInstance(instance, this)) {
        engine().destroy(object());
        return;
    }
    engine().keepAcrossScenes(object());
    // An address set by the scene wins. The link names are appended with nothing between, so it
    // has to carry its own trailing slash.
    if (url.empty()) url = engine().settings().scoreServiceUrl;
    // Seeded from the device's clock: installations retry out of step with each other, and a
    // session on a fixed clock (tests, replays) retries the same way every time.
    jitter.seed(static_cast<std::uint64_t>(clock().now().toBinary()));
}

void ScoreAPI::onFirstFrame() {
    startSequence(CheckVersion());
    // Every held slot goes out again, also those after a free one: a body is never left behind
    // waiting for the slots below it to fill.
    for (int i = 0; i < saved::ScoreSlotCount; ++i) {
        const std::string key = saved::scoreSlot(i);
        if (store().has(key)) UploadScore(i, store().getString(key));
    }
    startSequence(ResendRunLogs());
}

void ScoreAPI::GetTopScores() {
    startSequence(GetScores());
}

void ScoreAPI::UploadScore(float score, std::string name, engine::DateTime start, engine::DateTime end) {
    startSequence(SendToServer(score, std::move(name), start, end));
}

void ScoreAPI::UploadScore(std::int32_t pos, std::string data) {
    startSequence(SendToServerData(pos, std::move(data)));
}

engine::Sequence ScoreAPI::GetScores() {
    if (blockExtraPetition) co_return;
    blockExtraPetition = true;
    engine::WebRequest request = engine().service<engine::WebClient>().get(url + getLeadersLink);
    co_await request;
    if (!request.succeeded()) {
        blockExtraPetition = false;
        retryDue = true;
        if (!retryWaiting) startSequence(RetryScores());
        co_return;
    }
    // The service answered: a retry still waiting for its pause has nothing left to do.
    retryDue = false;
    retryPause = kFirstRetryPause;
    log().info(request.text());
    std::string error;
    std::optional<engine::Json> answer = scores::parseAnswerObject(
        request.text(), static_cast<std::size_t>(engine().settings().webMaxAnswerBytes), kMaxAnswerDepth,
        error);
    request.release();
    blockExtraPetition = false;
    if (!answer) {
        log().error("The leaderboard answer was rejected: " + error);
        co_return;
    }
    OnJsonLodaded.raise(*answer);
}

engine::Sequence ScoreAPI::RetryScores() {
    retryWaiting = true;
    const double pause = std::uniform_real_distribution<double>(retryPause / 2, retryPause)(jitter);
    retryPause = std::min(retryPause * 2, kMaxRetryPause);
    // Real time: a pause panel that stops game time does not stop the retries.
    const double due = static_cast<double>(time().unscaledTime()) + pause;
    co_await engine::until([this, due] { return static_cast<double>(time().unscaledTime()) >= due; });
    retryWaiting = false;
    if (retryDue) GetTopScores();
}

engine::Sequence ScoreAPI::SendToServer(float score, std::string name, engine::DateTime start,
                                        engine::DateTime end) {
    const std::string body =
        scores::newScoreBody(score, name, start, end, engine().settings().gameIdSeparator);
    ++newScoresInFlight;
    engine::WebRequest request =
        engine().service<engine::WebClient>().post(url + newScoreLink, body, std::string(kJsonContentType));
    co_await request;
    --newScoresInFlight;
    if (request.succeeded()) co_return;
    keepInFreeSlot(body);
}

void ScoreAPI::keepInFreeSlot(const std::string& body) {
    // With slots 0, 1 and 3 held the body goes to slot 2; with all of them held it is dropped
    // after the log line.
    int n = 0;
    while (n < saved::ScoreSlotCount && store().has(saved::scoreSlot(n)))
        ++n;
    if (n >= saved::ScoreSlotCount) {
        log().info("No space for more scores");
        return;
    }
    store().setString(saved::scoreSlot(n), body);
}

engine::Sequence ScoreAPI::SendToServerData(std::int32_t pos, std::string data) {
    ++newScoresInFlight;
    engine::WebRequest request =
        engine().service<engine::WebClient>().post(url + newScoreLink, data, std::string(kJsonContentType));
    co_await request;
    --newScoresInFlight;
    if (request.succeeded()) store().remove(saved::scoreSlot(pos));
}

void ScoreAPI::UploadRunLog(std::string bytes, std::int32_t score, const std::string& name,
                            engine::DateTime start, engine::DateTime end) {
    // The game id over the name as the new-score body carries it, so that it names the stored run.
    const std::string sent = engine::Json::parse(scores::jsonString(name)).get<std::string>();
    engine::PendingRunLog pending{GenerateGameID(score, sent), start.format(), end.format(),
                                  std::move(bytes)};
    // Kept before it is sent, so that a session that ends before the answer loses nothing: the log
    // leaves the outbox once the service has taken or refused it.
    if (!engine().service<engine::RunLogOutbox>().keep(pending)) log().info("No space for the run log");
    startSequence(SendRunLog(std::move(pending)));
}

engine::Sequence ScoreAPI::ResendRunLogs() {
    // After the score slots' resends: the service takes a log only for a run it has stored.
    co_await engine::until([this] { return newScoresInFlight == 0; });
    for (engine::PendingRunLog& log : engine().service<engine::RunLogOutbox>().all())
        startSequence(SendRunLog(std::move(log)));
}

engine::Sequence ScoreAPI::SendRunLog(engine::PendingRunLog pending) {
    co_await engine::until([this] { return newScoresInFlight == 0; });
    engine::WebRequest request = engine().service<engine::WebClient>().post(
        url + runLogLink + "?game_id=" + pending.gameId + "&game_started_at=" + pending.startedAt +
            "&game_ended_at=" + pending.endedAt,
        pending.bytes, std::string(kOctetStreamContentType));
    co_await request;
    const long status = request.status();
    // Kept for the next start: no answer, a run the service has not stored (yet), a busy service.
    const bool later =
        !request.succeeded() && (request.result() == engine::WebResult::ConnectionError || status == 404 ||
                                 status == 408 || status == 429 || status >= 500);
    if (request.succeeded() || !later) {
        if (!request.succeeded()) log().info("The run log was refused: " + request.error());
        engine().service<engine::RunLogOutbox>().remove(pending);
    }
}

engine::Sequence ScoreAPI::CheckVersion() {
    engine::WebRequest request = engine().service<engine::WebClient>().get(
        url + consultAppVersion + "?version=" + engine().settings().appVersion);
    co_await request;
    if (!request.succeeded()) {
        log().info("Error getting scores: " + request.error() + "   " +
                   std::string(engine::webResultName(request.result())));
        co_return;
    }
    if (scores::versionSaysUpdate(request.text())) OnApplicationVersionCheck.raise();
}

// Hashes the name as given, while newScoreBody first replaces bytes that are not UTF-8, so the two
// ids can differ for a name with such bytes.
std::string ScoreAPI::GenerateGameID(std::int32_t score, const std::string& name) const {
    return scores::gameId(score, name, engine().settings().gameIdSeparator);
}

std::string ScoreAPI::GenerateSha256Hash(const std::string& input) {
    return engine::sha256Hex(input);
}

void ScoreAPI::describe(engine::FieldTable& t) {
    instanceField(t, instance, *this);
    t.field("url", url);
    t.field("newScoreLink", newScoreLink);
    t.field("getLeadersLink", getLeadersLink);
    t.field("consultAppVersion", consultAppVersion);
    t.field("runLogLink", runLogLink);
    eventField(t, "OnJsonLodaded", OnJsonLodaded);
    eventField(t, "OnApplicationVersionCheck", OnApplicationVersionCheck);
    t.readOnly("blockExtraPetition", blockExtraPetition);
    t.readOnly("retryPause", retryPause);
    // Requests and retry pauses still going (the client's timed sequences).
    t.computed("requestsInFlight", [this] { return engine::Json(runningSequences()); });
    t.computed("heldScoreSlots", [this] {
        engine::Json held = engine::Json::array();
        for (int i = 0; i < saved::ScoreSlotCount; ++i)
            if (store().has(saved::scoreSlot(i))) held.push_back(i);
        return held;
    });
    t.computed("pendingRunLogs",
               [this] { return engine::Json(engine().service<engine::RunLogOutbox>().all().size()); });
    t.method("GetTopScores", [this] { GetTopScores(); });
    t.methodJson("GenerateGameID", [this](const engine::Json& args) {
        if (!args.is_array() || args.size() != 2 || !args[0].is_number_integer() || !args[1].is_string())
            throw std::invalid_argument("GenerateGameID takes a whole score and a name");
        const auto score = args[0].get<std::int64_t>();
        if (score < INT32_MIN || score > INT32_MAX)
            throw std::invalid_argument("the score is not a 32-bit integer");
        return engine::Json(GenerateGameID(static_cast<std::int32_t>(score), args[1].get<std::string>()));
    });
    t.methodJson("GenerateSha256Hash", [](const engine::Json& args) {
        if (!args.is_array() || args.size() != 1 || !args[0].is_string())
            throw std::invalid_argument("GenerateSha256Hash takes one text");
        return engine::Json(GenerateSha256Hash(args[0].get<std::string>()));
    });
}

void Demo::describe(engine::FieldTable& t) {
    t.field("sampleHandle", sampleHandle);
}

void Demo::onFirstFrame() {
    if (sampleHandle.empty()) sampleHandle = engine().settings().demoHandle;
    log().info("Game ID: " + GenerateGameId(1000, sampleHandle));
}

std::string Demo::GenerateGameId(std::int32_t score, const std::string& name) const {
    return scores::gameId(score, name, engine().settings().gameIdSeparator);
}

std::string Demo::GenerateSha256Hash(const std::string& input) {
    return engine::sha256Hex(input);
}
