// The score client against a web client the test drives: the start-up (version check, resends of
// held slots), the first sending of a run and its slot, the leaderboard request with its pauses
// between failures, untrusted answers, and the run controller's hand-over at the end of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

#include "FakeWebClient.h"
#include "GameFixture.h"
#include "ScoreAPI.h"
#include "ScoreProtocol.h"
#include "engine/DateTime.h"
#include "engine/Settings.h"
#include "engine/Store.h"

namespace {

using corre_test::CaseName;
using corre_test::FakeWebClient;
using corre_test::Game;
using engine::WebMethod;

// Joins a game to a web client whose answers the test decides. A request goes out, the test
// completes it through web, and the score client acts on the outcome in a later frame, which is
// why the tests step the game after each answer. Members are initialised in declaration order, so
// web must stay above g, whose constructor takes it.
struct Client {
    std::shared_ptr<FakeWebClient> web = std::make_shared<FakeWebClient>();
    Game g{Game::kSeed, web};
    const engine::Settings settings = engine::Settings::ofBuild();

    ScoreAPI& api() { return g.only<ScoreAPI>(); }
    std::string address(const std::string& path) const { return settings.scoreServiceUrl + path; }
    // Takes the captured log lines out of the log. Tests call it once and drop the result, so that
    // the next call holds just what was logged in between.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (auto& l : g.eng.log().takeCaptured())
            out.push_back(l.text);
        return out;
    }
    // Reads from the same capture as lines(), so a call to either one uses up the lines for both.
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (auto& l : g.eng.log().takeCaptured())
            if (l.level == engine::LogLevel::Error) out.push_back(l.text);
        return out;
    }
    // Probes the keys Score0 to Score99, the 100 slots a failed sending can use. A set lets tests
    // compare the result without caring about order.
    std::set<int> heldSlots() {
        std::set<int> held;
        for (int i = 0; i < 100; ++i)
            if (g.store().has("Score" + std::to_string(i))) held.insert(i);
        return held;
    }
    // Lets the first frame pass and answers the version check as current, so that only the
    // requests a test makes are left.
    void settle() {
        // The version request goes out in this frame, so it has to pass before there is anything
        // to answer.
        g.step(1);
        // The answer "false" raises no update event. Resends of held slots are left unanswered
        // here, so slots filled before settle() are still held after it.
        for (auto& r : web->pendingTo("check-version"))
            FakeWebClient::succeed(*r, "false");
        // Lets the client take in the answer before the test makes its own requests.
        g.step(1);
    }
};

// Builds a body that differs for each i, in score and in name, so a test can tell which slot a
// body came from: 57 gives score 57 and "@jugador57".
std::string bodyNumber(int i) {
    return scores::newScoreBody(i, "@jugador" + std::to_string(i), "2026-01-02T03:04:05",
                                "2026-01-02T03:09:05", "#");
}

// The store starts without held slots, so the version check is the one request expected, and
// further frames must not repeat it.
TEST(ScoreClientStart, ChecksTheVersionOnceWithTheBuildsVersion) {
    Client c;
    c.g.step(3);
    ASSERT_EQ(c.web->requests.size(), 1u);
    const auto& r = *c.web->requests[0];
    EXPECT_EQ(r.method(), WebMethod::Get);
    EXPECT_EQ(r.url(), c.address("check-version?version=" + c.settings.appVersion));
    EXPECT_EQ(c.api().url, c.settings.scoreServiceUrl);
    EXPECT_EQ(c.api().newScoreLink, "new-score");
    EXPECT_EQ(c.api().getLeadersLink, "top-scores");
    EXPECT_EQ(c.api().consultAppVersion, "check-version");
}

// One outcome of the version request. With delivered false the connection is refused and status
// and answer go unused; with a status from 400 up the answer goes unused.
struct VersionCase {
    const char* name;
    bool delivered;
    long status;
    const char* answer;
    int raises;
    const char* line;  // the log line, or empty for none
};
class ScoreClientVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ScoreClientVersion, RaisesOnUpdateAndOnlyLogsAFailure) {
    const VersionCase& p = GetParam();
    Client c;
    // Subscribed before the first frame so that no raise can be missed. Declared after c, it is
    // also destroyed before the event it watches.
    corre_test::RaiseCounter raised(c.api().OnApplicationVersionCheck);
    c.g.step(1);
    auto& r = *c.web->pendingTo("check-version").at(0);
    if (!p.delivered)
        FakeWebClient::refuse(r);
    else if (p.status >= 400)
        FakeWebClient::answerStatus(r, p.status);
    else
        FakeWebClient::succeed(r, p.answer, p.status);
    // Drops what the start-up logged, so the check below sees the lines caused by this answer
    // alone.
    c.lines();
    c.g.step(2);
    EXPECT_EQ(raised.count(), p.raises);
    const auto lines = c.lines();
    // An empty string starts with its terminating zero, so this test is false for the cases that
    // expect no line.
    if (*p.line)
        EXPECT_EQ(lines, std::vector<std::string>{p.line});
    else
        EXPECT_TRUE(lines.empty());
}

// Among the delivered answers below 400, just the exact text "false" keeps the event quiet: "false
// true", "False" and an empty 204 each raise it once. A refused connection or a 500 raises nothing
// and leaves one error line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreClientVersion,
    ::testing::Values(
        VersionCase{"true", true, 200, "true", 1, ""}, VersionCase{"false", true, 200, "false", 0, ""},
        VersionCase{"both", true, 200, "false true", 1, ""}, VersionCase{"empty", true, 204, "", 1, ""},
        VersionCase{"capitalFalse", true, 200, "False", 1, ""},
        VersionCase{"refused", false, 0, "", 0,
                    "Error getting scores: Failed to connect to 127.0.0.1 port 4000: Connection "
                    "refused   ConnectionError"},
        VersionCase{"serverError", true, 500, "", 0, "Error getting scores: HTTP/1.1 500   ProtocolError"}),
    CaseName());

// Slot numbers held before the start, those whose resend succeeds, and those that must remain. The
// test pairs the k-th request with held[k], so held has to be in ascending order.
struct ResendCase {
    const char* name;
    std::vector<int> held;
    std::vector<int> delivered;  // the resends that succeed; the others fail
    std::vector<int> heldAfter;
};
class ScoreClientResend : public ::testing::TestWithParam<ResendCase> {};

TEST_P(ScoreClientResend, ResendsEveryHeldSlotAndEachSuccessFreesOnlyItsOwn) {
    const ResendCase& p = GetParam();
    Client c;
    // The slots are filled before the first frame because the resends go out in it.
    for (int i : p.held)
        c.g.store().setString("Score" + std::to_string(i), bodyNumber(i));
    c.g.step(1);
    const auto posts = c.web->pendingTo("new-score");
    ASSERT_EQ(posts.size(), p.held.size());
    for (std::size_t k = 0; k < posts.size(); ++k) {
        // In slot order, each body unchanged.
        EXPECT_EQ(posts[k]->method(), WebMethod::Post);
        EXPECT_EQ(posts[k]->url(), c.address("new-score"));
        EXPECT_EQ(posts[k]->contentType(), "application/json");
        EXPECT_EQ(posts[k]->body(), bodyNumber(p.held[k]));
    }
    // Failures alternate by position: an odd k gets status 429, an even k a refused connection. In
    // "threeMiddleFails" slot 1 therefore fails with 429; in "allFail" slot 3 is refused and slot
    // 4 gets 429. Both kinds must leave the slot as it was.
    for (std::size_t k = 0; k < posts.size(); ++k) {
        const bool ok = std::find(p.delivered.begin(), p.delivered.end(), p.held[k]) != p.delivered.end();
        if (ok)
            FakeWebClient::succeed(*posts[k]);
        else if (k % 2)
            FakeWebClient::answerStatus(*posts[k], 429);
        else
            FakeWebClient::refuse(*posts[k]);
    }
    c.g.step(2);
    EXPECT_EQ(c.heldSlots(), std::set<int>(p.heldAfter.begin(), p.heldAfter.end()));
    for (int i : p.heldAfter)
        EXPECT_EQ(c.g.store().getString("Score" + std::to_string(i)), bodyNumber(i));
    EXPECT_EQ(c.web->countTo("new-score"), p.held.size());  // no second round in this start
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreClientResend,
    ::testing::Values(ResendCase{"threeAllDelivered", {0, 1, 2}, {0, 1, 2}, {}},
                      ResendCase{"threeMiddleFails", {0, 1, 2}, {0, 2}, {1}},
                      ResendCase{"noneHeld", {}, {}, {}},
                      // A slot after a free one goes out as well (no body waits for the gap to fill).
                      ResendCase{"afterAFreeSlot", {1}, {1}, {}},
                      ResendCase{"scattered", {0, 2, 57, 99}, {2, 99}, {0, 57}},
                      ResendCase{"allFail", {3, 4}, {}, {3, 4}}),
    CaseName());

// Slots taken before the run is sent, and the slot its body must land in once the sending fails.
struct KeepCase {
    const char* name;
    std::vector<int> held;
    int expectedSlot;  // -1: no space
};
class ScoreClientKeep : public ::testing::TestWithParam<KeepCase> {};

// Fills the given slots, lets one new sending fail and checks where its body went. With slots 0
// and 2 held it must go to 1; with all 100 held it goes nowhere and a log line says so.
TEST_P(ScoreClientKeep, AFailedSendingTakesTheFirstFreeSlot) {
    const KeepCase& p = GetParam();
    Client c;
    for (int i : p.held)
        c.g.store().setString("Score" + std::to_string(i), bodyNumber(i));
    // The held slots' resends stay pending throughout this test, so none of those slots is freed
    // while the new run looks for a place.
    c.settle();
    c.lines();
    const auto start = engine::DateTime::fromFields(2026, 5, 1, 10, 0, 0);
    const auto end = engine::DateTime::fromFields(2026, 5, 1, 10, 2, 30);
    c.api().UploadScore(321.75f, "@corre", start, end);
    // UploadScore sends at once, without a frame in between, so the newest request is this run's
    // even though older resends to the same address are pending. The body check below confirms it.
    const auto mine = c.web->requests.back();
    ASSERT_EQ(mine->url(), c.address("new-score"));
    const std::string body = scores::newScoreBody(321.75f, "@corre", start, end, c.settings.gameIdSeparator);
    EXPECT_EQ(mine->body(), body);
    FakeWebClient::refuse(*mine);
    c.g.step(2);
    std::set<int> expected(p.held.begin(), p.held.end());
    if (p.expectedSlot >= 0) {
        expected.insert(p.expectedSlot);
        EXPECT_EQ(c.g.store().getString("Score" + std::to_string(p.expectedSlot)), body);
        EXPECT_TRUE(c.lines().empty());
    } else {
        EXPECT_EQ(c.lines(), std::vector<std::string>{"No space for more scores"});
    }
    EXPECT_EQ(c.heldSlots(), expected);
    for (int i : p.held)  // nothing held is overwritten
        EXPECT_EQ(c.g.store().getString("Score" + std::to_string(i)), bodyNumber(i));
}

// Numbers from from up to but not including to, leaving out skip. The default -1 leaves nothing
// out of ranges that start at 0 or above. range(0, 100, 63) gives 99 numbers, so 63 is the one
// free slot.
std::vector<int> range(int from, int to, int skip = -1) {
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        if (i != skip) v.push_back(i);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScoreClientKeep,
                         ::testing::Values(KeepCase{"noneHeld", {}, 0}, KeepCase{"gapAtOne", {0, 2}, 1},
                                           KeepCase{"gapAtZero", {1, 2}, 0},
                                           KeepCase{"lastFree", range(0, 99), 99},
                                           KeepCase{"onlyGapLate", range(0, 100, 63), 63},
                                           KeepCase{"allHeld", range(0, 100), -1}),
                         CaseName());

// Success is decided by the status alone: the body "ignored" is no JSON, and 302 and 399 count as
// delivered. Each status gets a new client, so a slot filled by one cannot show up in the next.
TEST(ScoreClientSend, ADeliveredRunKeepsNothingAndAnyStatusBelow400Counts) {
    for (long status : {200L, 201L, 302L, 399L}) {
        Client c;
        c.settle();
        c.api().UploadScore(10.f, "@a", engine::DateTime::fromFields(2026, 1, 1, 0, 0, 0),
                            engine::DateTime::fromFields(2026, 1, 1, 0, 1, 0));
        FakeWebClient::succeed(*c.web->requests.back(), "ignored", status);
        c.g.step(2);
        EXPECT_TRUE(c.heldSlots().empty()) << status;
    }
}

// The lower edge is 400 itself. Since each client starts with no held slots, the failed body must
// land in slot 0, for a refusal such as 400 as well as for a passing state such as 503.
TEST(ScoreClientSend, StatusesFrom400AreFailures) {
    for (long status : {400L, 404L, 413L, 429L, 500L, 503L}) {
        Client c;
        c.settle();
        c.api().UploadScore(10.f, "@a", engine::DateTime::fromFields(2026, 1, 1, 0, 0, 0),
                            engine::DateTime::fromFields(2026, 1, 1, 0, 1, 0));
        FakeWebClient::answerStatus(*c.web->requests.back(), status);
        c.g.step(2);
        EXPECT_EQ(c.heldSlots(), std::set<int>{0}) << status;
    }
}

// The sending starts in the game scene and fails after the start scene has loaded. The code that
// waits for the answer must survive that change, or the run would be lost instead of landing in
// slot 0.
TEST(ScoreClientSend, ASendingOutlivesTheSceneItStartedIn) {
    Client c;
    c.settle();
    c.g.enterGame();
    c.api().UploadScore(10.f, "@a", engine::DateTime::fromFields(2026, 1, 1, 0, 0, 0),
                        engine::DateTime::fromFields(2026, 1, 1, 0, 1, 0));
    c.g.eng.loadScene(scenes::kStartScene);
    c.g.step(3);
    FakeWebClient::refuse(*c.web->requests.back());
    c.g.step(2);
    EXPECT_EQ(c.heldSlots(), std::set<int>{0});
}

TEST(ScoreClientLeaderboard, TwoAsksInOneFrameSendOneRequest) {
    Client c;
    c.settle();
    corre_test::RaiseCounter none(c.api().OnApplicationVersionCheck);
    int loaded = 0;
    c.api()
        .OnJsonLodaded
        .subscribe(&loaded,
                   [&](const engine::Json& j) {
                       ++loaded;
                       EXPECT_EQ(j.at("leaderboard_msg"), "Hola");
                   })
        .release();
    c.api().GetTopScores();
    c.api().GetTopScores();
    EXPECT_TRUE(c.api().isBlockingExtraPetition());
    ASSERT_EQ(c.web->pendingTo("top-scores").size(), 1u);
    EXPECT_EQ(c.web->pendingTo("top-scores")[0]->url(), c.address("top-scores"));
    EXPECT_EQ(c.web->pendingTo("top-scores")[0]->method(), WebMethod::Get);
    const std::string answer = R"({"leaderboard_msg":"Hola","top_scores":[]})";
    c.web->succeedAll("top-scores", answer);
    c.lines();
    c.g.step(1);
    EXPECT_EQ(loaded, 1);
    EXPECT_FALSE(c.api().isBlockingExtraPetition());
    EXPECT_EQ(c.lines(), std::vector<std::string>{answer});  // the answer, logged as it came
    // A later opening asks again.
    c.api().GetTopScores();
    EXPECT_EQ(c.web->countTo("top-scores"), 2u);
}

// Steps frames of dt until a new leaderboard request goes out; returns the real time that took.
double secondsUntilNextAsk(Client& c, double dt, double timeScale = 1) {
    // The scale stays set after the return. With 0 the game time stands still while waited still
    // grows by dt, so a pause measured in game time would never end here.
    c.g.time().setTimeScale(static_cast<float>(timeScale));
    const std::size_t before = c.web->countTo("top-scores");
    double waited = 0;
    // The frame limit turns a request that never comes into the exception below instead of an
    // endless loop. At 1/64 s per frame it allows 1562.5 s.
    for (int i = 0; i < 100000 && c.web->countTo("top-scores") == before; ++i) {
        c.g.eng.frame(dt);
        waited += dt;
    }
    if (c.web->countTo("top-scores") == before) throw std::logic_error("no new leaderboard request");
    return waited;
}

TEST(ScoreClientLeaderboard, AFailedRequestIsRepeatedAfterAGrowingPauseUntilOneSucceeds) {
    Client c;
    c.settle();
    int loaded = 0;
    c.api().OnJsonLodaded.subscribe(&loaded, [&](const engine::Json&) { ++loaded; }).release();
    c.api().GetTopScores();
    const double dt = 1.0 / 64;
    double base = ScoreAPI::kFirstRetryPause;
    for (int attempt = 0; attempt < 12; ++attempt) {
        c.web->refuseAll("top-scores");
        // The failure is seen in the next frame, and the pause begins there.
        const double waited = secondsUntilNextAsk(c, dt, attempt % 3 == 2 ? 0 : 1);
        EXPECT_GE(waited, base / 2) << attempt;
        EXPECT_LE(waited, base + 2 * dt) << attempt;
        EXPECT_EQ(c.web->pendingTo("top-scores").size(), 1u);  // one at a time
        base = std::min(base * 2, ScoreAPI::kMaxRetryPause);
    }
    EXPECT_EQ(c.api().nextRetryPause(), ScoreAPI::kMaxRetryPause);
    EXPECT_EQ(loaded, 0);
    c.web->succeedAll("top-scores", R"({"top_scores":[]})");
    c.g.step(1);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(c.api().nextRetryPause(), ScoreAPI::kFirstRetryPause);
    c.g.step(64 * 40);
    EXPECT_EQ(c.web->pendingTo("top-scores").size(), 0u);  // nothing more after the success
    EXPECT_EQ(loaded, 1);
}

// Asks by hand while a retry pause is running, then changes scene. If the manual ask started a
// second loop beside the first, two requests would end up pending at once.
TEST(ScoreClientLeaderboard, RetriesGoOnAcrossScenesAndAskingDuringAPauseMakesNoSecondLoop) {
    Client c;
    c.settle();
    c.api().GetTopScores();
    c.web->refuseAll("top-scores");
    // The failure is noticed in this frame, which puts the client into its pause.
    c.g.step(1);
    // During the pause the panel may ask again at once...
    c.api().GetTopScores();
    EXPECT_EQ(c.web->pendingTo("top-scores").size(), 1u);
    c.web->refuseAll("top-scores");
    c.g.enterGame();
    c.g.step(64 * 3);
    // ... and still only one request is in flight at any time, scene change or not.
    EXPECT_EQ(c.web->pendingTo("top-scores").size(), 1u);
    const std::size_t asked = c.web->countTo("top-scores");
    // The first ask, the one made during the pause and at least one automatic repeat after the
    // second refusal.
    EXPECT_GE(asked, 3u);
    c.web->succeedAll("top-scores", "{}");
    c.g.step(64 * 60);
    EXPECT_EQ(c.web->countTo("top-scores"), asked);
}

TEST(ScoreClientLeaderboard, AnAnswerToAnAskDuringAPauseEndsTheRetries) {
    Client c;
    c.settle();
    int loaded = 0;
    c.api().OnJsonLodaded.subscribe(&loaded, [&](const engine::Json&) { ++loaded; }).release();
    c.api().GetTopScores();
    c.web->refuseAll("top-scores");
    c.g.step(1);
    // The panel asks again during the pause, and that request is answered.
    c.api().GetTopScores();
    c.web->succeedAll("top-scores", "{}");
    c.g.step(1);
    EXPECT_EQ(loaded, 1);
    // The pause runs out with nothing left to retry: no further request, no second event.
    c.g.step(64 * 60);
    EXPECT_EQ(c.web->countTo("top-scores"), 2u);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(c.api().nextRetryPause(), ScoreAPI::kFirstRetryPause);
}

// An answer that arrives with a success status but cannot be used as a leaderboard.
struct RejectCase {
    const char* name;
    std::string answer;
};
class ScoreClientRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ScoreClientRejects, AnUnreadableAnswerIsOneErrorLineAndNoEvent) {
    Client c;
    c.settle();
    int loaded = 0;
    c.api().OnJsonLodaded.subscribe(&loaded, [&](const engine::Json&) { ++loaded; }).release();
    c.api().GetTopScores();
    c.web->succeedAll("top-scores", GetParam().answer);
    c.lines();
    c.g.step(1);
    EXPECT_EQ(loaded, 0);
    EXPECT_FALSE(c.api().isBlockingExtraPetition());
    const auto errors = c.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("The leaderboard answer was rejected: ", 0), 0u) << errors[0];
    // Not retried: the service answered. A later opening asks again.
    c.g.step(64 * 60);
    EXPECT_EQ(c.web->countTo("top-scores"), 1u);
    c.api().GetTopScores();
    EXPECT_EQ(c.web->countTo("top-scores"), 2u);
}

// Nested empty arrays: deep(3) gives "[[[]]]".
std::string deep(int n) {
    return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']');
}

// "array" and "text" are well-formed JSON but not objects. The deep nesting sits inside an object,
// so its depth is what gets it rejected. 1e999 is beyond the range of a double, the bytes ff and
// fe never occur in UTF-8, and the oversized text holds 5242880 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreClientRejects,
    ::testing::Values(RejectCase{"array", R"([{"ranking":1}])"}, RejectCase{"empty", ""},
                      RejectCase{"text", "true"}, RejectCase{"broken", R"({"top_scores":)"},
                      RejectCase{"deepNesting", "{\"a\":" + deep(100000) + "}"},
                      RejectCase{"numberOverflow", R"({"top_scores":[{"score":1e999}]})"},
                      RejectCase{"invalidUtf8", "{\"leaderboard_msg\":\"\xff\xfe\"}"},
                      // Larger than the build's answer limit (a fake client has none).
                      RejectCase{"oversized", "{\"m\":\"" + std::string(5u << 20, 'x') + "\"}"}),
    CaseName());

TEST(ScoreClientLeaderboard, AFailingHandlerEndsOnlyThatRequest) {
    Client c;
    c.settle();
    c.api()
        .OnJsonLodaded.subscribe(&c, [](const engine::Json&) { throw std::runtime_error("vista rota"); })
        .release();
    c.api().GetTopScores();
    c.web->succeedAll("top-scores", "{}");
    c.lines();
    c.g.step(1);
    EXPECT_FALSE(c.api().isBlockingExtraPetition());
    EXPECT_EQ(c.errors(), std::vector<std::string>{"a timed sequence failed: vista rota"});
    c.api().GetTopScores();
    EXPECT_EQ(c.web->countTo("top-scores"), 2u);
}

// The first client outlives scene changes, so loading the start scene again creates a second one
// that must give way. Score0 is still held at that point; a copy that ran the start-up would send
// it a second time.
TEST(ScoreClientLife, ALaterStartSceneBringsACopyThatDoesNothing) {
    Client c;
    c.g.store().setString("Score0", bodyNumber(0));
    c.settle();
    ScoreAPI* first = &c.api();
    const std::size_t asked = c.web->requests.size();
    c.g.enterGame();
    c.g.eng.loadScene(scenes::kStartScene);
    c.g.step(3);
    EXPECT_EQ(c.g.eng.findAll<ScoreAPI>().size(), 1u);
    EXPECT_EQ(&c.api(), first);
    EXPECT_EQ(ScoreAPI::instance.get(), first);
    EXPECT_EQ(c.web->requests.size(), asked);  // no version check, no resends
}

// Destroying the client's object must cancel both requests in flight. The late answers are chosen
// to show any leftover handler: a refused upload would otherwise fill slot 0.
TEST(ScoreClientLife, DestroyedMidRequestReleasesItsRequests) {
    Client c;
    c.settle();
    c.api().GetTopScores();
    c.api().UploadScore(5.f, "@a", engine::DateTime::fromFields(2026, 1, 1, 0, 0, 0),
                        engine::DateTime::fromFields(2026, 1, 1, 0, 1, 0));
    const auto held = c.web->pending();
    ASSERT_EQ(held.size(), 2u);
    c.g.eng.destroy(c.api().object());
    c.g.step(1);
    for (const auto& r : held)
        EXPECT_TRUE(r->abandoned());
    EXPECT_EQ(c.web->cancels, 2u);
    // A completion that arrives afterwards finds nobody and changes nothing.
    FakeWebClient::refuse(*held[1]);
    FakeWebClient::succeed(*held[0], "{}");
    c.g.step(2);
    EXPECT_TRUE(c.heldSlots().empty());
    EXPECT_TRUE(c.errors().empty());
}

// The name in the store when the run ends and the name that must be sent with it.
struct EndOfRunCase {
    const char* name;
    const char* storedName;  // nullptr: none stored
    const char* sentName;
};
class RunEndUpload : public ::testing::TestWithParam<EndOfRunCase> {};

TEST_P(RunEndUpload, TheFinishedRunGoesToTheScoreClient) {
    const EndOfRunCase& p = GetParam();
    Client c;
    if (p.storedName) c.g.store().setString("InstaName", p.storedName);
    // The clock is set before the run begins, because the run takes its start time from it. The
    // frames stepped later do not move it, so the start stays 18:30:00.
    c.g.eng.clock().set(engine::DateTime::fromFields(2026, 7, 14, 18, 30, 0));
    c.settle();
    c.g.startRun();
    c.g.noSpawns();
    c.g.step(10);
    WorldManager& w = c.g.world();
    const engine::DateTime started = w.startGameTime;
    // The score sent is the distance beyond the offset with its fraction cut off: 10123.9 - 10000
    // = 123.9, sent as 123.
    w.initialOffset = 10000;
    w.score = 10123.9f;
    c.g.eng.clock().set(engine::DateTime::fromFields(2026, 7, 14, 18, 33, 20));
    c.g.player().Die();
    c.g.step(1);
    ASSERT_TRUE(w.gameEnded);
    const auto posts = c.web->pendingTo("new-score");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]->body(), scores::newScoreBody(123, p.sentName, started.format(), "2026-07-14T18:33:20",
                                                     c.settings.gameIdSeparator));
    EXPECT_EQ(started.format(), "2026-07-14T18:30:00");
    // The service is down: the body waits in a slot, also after the way back to the menu.
    FakeWebClient::refuse(*posts[0]);
    c.g.eng.loadScene(scenes::kStartScene);
    c.g.step(2);
    EXPECT_EQ(c.g.store().getString("Score0"), posts[0]->body());
}

// With no name stored the run is still sent, under the fallback "NotFoundName".
INSTANTIATE_TEST_SUITE_P(Cases, RunEndUpload,
                         ::testing::Values(EndOfRunCase{"storedName", "@pepa_corre", "@pepa_corre"},
                                           EndOfRunCase{"noName", nullptr, "NotFoundName"}),
                         CaseName());

TEST(Demo, LogsTheGameIdOfItsSample) {
    Client c;
    engine::Settings settings = c.settings;
    // The id is a digest over text that includes the separator, so it is fixed here to keep the
    // expected value independent of the build's setting.
    settings.gameIdSeparator = "#";
    c.g.eng.setSettings(settings);
    c.settle();
    c.lines();
    auto& o = c.g.eng.createObject("demo");
    auto& demo = o.addComponent<Demo>();
    // Set before the next frame, in which the component computes and logs its id.
    demo.sampleHandle = "@corre_demo";
    c.g.step(1);
    // Computed with sha256sum in the shell (see score_protocol_test).
    EXPECT_EQ(c.lines(), std::vector<std::string>{
                             "Game ID: 2b7ef7397e0ca6821ba9721950f5aafe201eaab8791cc8e8c1e1884d407d7fc2"});
    EXPECT_EQ(Demo::GenerateSha256Hash("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace

namespace {

// Calls the two methods through the table that describe() fills, with arguments as a JSON array in
// the order score, handle. Score 1000 with "@corre_demo" gives the same id that the Demo test
// expects.
TEST(ScoreClientInspection, TheGameIdAndDigestCanBeAskedFor) {
    corre_test::Game g;
    engine::Settings settings = engine::Settings::ofBuild();
    settings.gameIdSeparator = "#";
    g.eng.setSettings(settings);
    engine::FieldTable t;
    g.only<ScoreAPI>().describe(t);
    const auto* id = t.findMethod("GenerateGameID");
    const auto* digest = t.findMethod("GenerateSha256Hash");
    ASSERT_TRUE(id && digest);
    // Both computed with sha256sum in the shell (see score_protocol_test).
    EXPECT_EQ(id->call(engine::Json::array({1000, "@corre_demo"})),
              "2b7ef7397e0ca6821ba9721950f5aafe201eaab8791cc8e8c1e1884d407d7fc2");
    EXPECT_EQ(digest->call(engine::Json::array({"abc"})),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // In order: no arguments, a score given as text, a missing handle, 2^32, which does not fit a
    // 32-bit integer, and a fractional score. Each must throw rather than be converted, since a
    // silently changed score would give a valid-looking but different id.
    for (const char* bad :
         {R"([])", R"(["1000","@a"])", R"([1000])", R"([4294967296,"@a"])", R"([1.5,"@a"])"})
        EXPECT_THROW(id->call(engine::Json::parse(bad)), std::invalid_argument) << bad;
}

}  // namespace
