// The score client over the real web client and a loopback service: a run finished while the
// service is down waits in a slot, the next start sends it again once the service is back and frees
// the slot; the leaderboard and the version check read real answers.
#include <gtest/gtest.h>

#include <chrono>

#include "GameFixture.h"
#include "LoopbackHttpServer.h"
#include "ScoreAPI.h"
#include "ScoreProtocol.h"
#include "engine/Store.h"
#include "platform/curl/CurlWebClient.h"

namespace {

using corre_test::Game;
using corre_test::LoopbackHttpServer;

std::shared_ptr<platform::CurlWebClient> curlClient() {
    return std::make_shared<platform::CurlWebClient>(platform::CurlWebClient::Limits{5, 30, 1 << 20});
}

// A game whose score client talks to `base`.
std::unique_ptr<Game> gameAt(const std::string& base) {
    auto g = std::make_unique<Game>(Game::kSeed, curlClient());
    // The start scene is built already; its first frame, where the client starts working, is not.
    g->only<ScoreAPI>().url = base;
    return g;
}

// Steps frames until the condition holds (a generous limit; frames, not time, are the unit here).
template <class F>
bool stepUntil(Game& g, F condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition() && std::chrono::steady_clock::now() < until)
        g.step(1);
    return condition();
}

TEST(ScoreClientLoopback, ARunKeptWhileTheServiceIsDownIsSentAtTheNextStart) {
    const int downPort = LoopbackHttpServer::freePort();
    std::string body;
    {
        auto g = gameAt("http://127.0.0.1:" + std::to_string(downPort) + "/");
        g->store().setString("InstaName", "@loopback");
        g->startRun();
        g->world().score = g->world().initialOffset + 250.5f;
        g->player().Die();
        ASSERT_TRUE(stepUntil(*g, [&] { return g->store().has("Score0"); }));
        body = g->store().getString("Score0");
    }
    EXPECT_NE(body.find("\"score\" : \"250\",  \"name\" : \"@loopback\""), std::string::npos) << body;

    LoopbackHttpServer server;
    server.route([](const LoopbackHttpServer::Request& r) {
        if (r.head.rfind("GET /check-version", 0) == 0) return corre_test::HttpReply{200, "false"};
        return corre_test::HttpReply{200, "{}"};
    });
    auto g = gameAt(server.base());
    g->store().setString("Score0", body);
    g->step(1);
    ASSERT_TRUE(stepUntil(*g, [&] { return !g->store().has("Score0"); }));
    const auto requests = server.requests();
    std::size_t posts = 0;
    for (const auto& r : requests) {
        if (r.head.rfind("POST /new-score HTTP/1.1", 0) != 0) continue;
        ++posts;
        EXPECT_EQ(r.body, body);  // unchanged, byte for byte
    }
    EXPECT_EQ(posts, 1u);
}

TEST(ScoreClientLoopback, TheLeaderboardAndTheVersionCheckReadRealAnswers) {
    LoopbackHttpServer server;
    const std::string board = R"({"leaderboard_msg":"¡Hola!","top_scores":[{"ranking":"1","score":900,)"
                              R"("username":"ana","image_url":""}],"end_session":"2026-01-01T00:00:00"})";
    server.route([&](const LoopbackHttpServer::Request& r) {
        if (r.head.rfind("GET /check-version?version=", 0) == 0) return corre_test::HttpReply{200, "true"};
        return corre_test::HttpReply{200, board};
    });
    auto g = gameAt(server.base());
    ScoreAPI& api = g->only<ScoreAPI>();
    corre_test::RaiseCounter update(api.OnApplicationVersionCheck);
    std::optional<engine::Json> got;
    api.OnJsonLodaded.subscribe(&got, [&](const engine::Json& j) { got = j; }).release();
    g->step(1);
    api.GetTopScores();
    ASSERT_TRUE(stepUntil(*g, [&] { return got.has_value() && update.count() == 1; }));
    EXPECT_EQ(got->at("leaderboard_msg"), "¡Hola!");
    EXPECT_EQ(scores::readInt(got->at("top_scores").at(0), "ranking"), 1);
    EXPECT_EQ(scores::readInt(got->at("top_scores").at(0), "score"), 900);
}

}  // namespace
