// The score client's run-log transport against a web client the test drives: a run's log goes out
// once its new-score request is answered, as octet-stream, naming the run; what becomes of a log
// that could not be sent; and the resend of held logs at the next start.
#include <gtest/gtest.h>

#include <string>

#include "FakeWebClient.h"
#include "GameFixture.h"
#include "ScoreAPI.h"
#include "ScoreProtocol.h"
#include "engine/DateTime.h"
#include "engine/RunLogOutbox.h"
#include "engine/Settings.h"
#include "engine/Store.h"
#include "engine/Web.h"

namespace {

using corre_test::FakeWebClient;
using corre_test::Game;

const std::string kStart = "2026-12-24T10:00:00";
const std::string kEnd = "2026-12-24T10:00:21";

struct Client {
    std::shared_ptr<FakeWebClient> web = std::make_shared<FakeWebClient>();
    std::shared_ptr<engine::MemoryRunLogOutbox> outbox = std::make_shared<engine::MemoryRunLogOutbox>(3);
    Game g{Game::kSeed, web};
    const engine::Settings settings = engine::Settings::ofBuild();
    Client() { g.eng.setService<engine::RunLogOutbox>(outbox); }
    ScoreAPI& api() { return g.only<ScoreAPI>(); }
    std::string gameId(const std::string& name = "ana") const {
        return scores::gameId(123, name, settings.gameIdSeparator);
    }
    std::string runLogAddress(const std::string& id) const {
        return settings.scoreServiceUrl + "run-log?game_id=" + id + "&game_started_at=" + kStart +
               "&game_ended_at=" + kEnd;
    }
    void settle() {
        g.step(1);
        for (auto& r : web->pendingTo("check-version"))
            FakeWebClient::succeed(*r, "false");
        g.step(1);
    }
    void finishRun(const std::string& name = "ana") {
        const auto start = *engine::DateTime::parse(kStart), end = *engine::DateTime::parse(kEnd);
        api().UploadScore(123.7f, name, start, end);
        api().UploadRunLog(std::string("CRUN\x01\x00\xff", 7), 123, name, start, end);
        g.step(1);
    }
};

TEST(RunLogClient, TheLogGoesOutAfterTheNewScoreAnswerAsOctetStreamNamingTheRun) {
    Client c;
    c.settle();
    c.finishRun();
    ASSERT_EQ(c.web->pendingTo("new-score").size(), 1u);
    c.g.step(3);
    EXPECT_EQ(c.web->countTo("run-log"), 0u);  // waits for the run to be stored
    FakeWebClient::succeed(*c.web->pendingTo("new-score")[0], R"({"stored":true})");
    c.g.step(2);
    const auto logs = c.web->pendingTo("run-log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]->method(), engine::WebMethod::Post);
    EXPECT_EQ(logs[0]->url(), c.runLogAddress(c.gameId()));
    EXPECT_EQ(logs[0]->contentType(), "application/octet-stream");
    EXPECT_EQ(logs[0]->body(), std::string("CRUN\x01\x00\xff", 7));
    FakeWebClient::succeed(*logs[0], R"({"status":"pending"})", 202);
    c.g.step(2);
    EXPECT_TRUE(c.outbox->all().empty());
}

// What becomes of a log by its sending's outcome: kept for the next start while the service could
// take it later, dropped when the service refused it for good.
TEST(RunLogClient, ALogIsKeptWhenTheServiceCouldTakeItLaterAndDroppedWhenRefused) {
    struct Case {
        const char* name;
        std::function<void(engine::WebTransfer&)> answer;
        bool kept;
    };
    for (const Case& k : std::vector<Case>{
             {"no connection", [](engine::WebTransfer& t) { FakeWebClient::refuse(t); }, true},
             {"run not stored", [](engine::WebTransfer& t) { FakeWebClient::answerStatus(t, 404); }, true},
             {"busy", [](engine::WebTransfer& t) { FakeWebClient::answerStatus(t, 503); }, true},
             {"too many", [](engine::WebTransfer& t) { FakeWebClient::answerStatus(t, 429); }, true},
             {"bad request", [](engine::WebTransfer& t) { FakeWebClient::answerStatus(t, 400); }, false},
             {"too large", [](engine::WebTransfer& t) { FakeWebClient::answerStatus(t, 413); }, false},
             {"taken", [](engine::WebTransfer& t) { FakeWebClient::succeed(t, "{}", 202); }, false},
         }) {
        Client c;
        c.settle();
        c.finishRun();
        FakeWebClient::refuse(*c.web->pendingTo("new-score")[0]);
        c.g.step(2);
        ASSERT_EQ(c.web->pendingTo("run-log").size(), 1u) << k.name;
        k.answer(*c.web->pendingTo("run-log")[0]);
        c.g.step(2);
        ASSERT_EQ(c.outbox->all().size(), k.kept ? 1u : 0u) << k.name;
        if (k.kept) {
            EXPECT_EQ(c.outbox->all()[0].gameId, c.gameId()) << k.name;
            EXPECT_EQ(c.outbox->all()[0].startedAt, kStart) << k.name;
            EXPECT_EQ(c.outbox->all()[0].endedAt, kEnd) << k.name;
        }
    }
}

// At the next start held logs go out after the score slots' resends; a sent one leaves the outbox,
// one that fails again stays. The outbox is bounded: the oldest goes.
TEST(RunLogClient, HeldLogsGoOutAtTheNextStartAfterTheScoreResends) {
    Client c;
    for (const char* name : {"old", "a", "b", "c"})
        c.outbox->keep({c.gameId(name), kStart, kEnd, name});
    ASSERT_EQ(c.outbox->all().size(), 3u);  // "old" went
    c.g.store().setString("Score0", scores::newScoreBody(123, "a", kStart, kEnd, c.settings.gameIdSeparator));
    c.settle();
    EXPECT_EQ(c.web->countTo("run-log"), 0u);
    FakeWebClient::succeed(*c.web->pendingTo("new-score")[0]);
    c.g.step(2);
    const auto logs = c.web->pendingTo("run-log");
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0]->url(), c.runLogAddress(c.gameId("a")));
    EXPECT_EQ(logs[0]->body(), "a");
    FakeWebClient::succeed(*logs[0], "{}", 202);
    FakeWebClient::refuse(*logs[1]);
    FakeWebClient::answerStatus(*logs[2], 400);
    c.g.step(2);
    ASSERT_EQ(c.outbox->all().size(), 1u);
    EXPECT_EQ(c.outbox->all()[0].bytes, "b");
}

}  // namespace
