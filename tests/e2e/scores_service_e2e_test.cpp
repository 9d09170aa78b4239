// The real game and the real score service as two processes on loopback: a run finished while the
// service is down waits in a slot and reaches the service at the next start (stored once even when
// it was kept twice), a run finished with the service up is on the board at once, and the game's
// leaderboard request reads that board; with all 100 slots held a failed run is not kept; a service
// that accepts and never answers holds no frame of the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "../platform/LoopbackHttpServer.h"
#include "../server/ScoresTestSupport.h"
#include "../server/ServiceProcess.h"
#include "CorreSession.h"

namespace {

using corre_test::CorreSession;
using corre_test::Json;
using corre_test::LoopbackHttpServer;
using scores_test::Connection;
using scores_test::ServiceProcess;
using scores_test::TempDir;

void playAndDie(CorreSession& corre, const std::string& name) {
    corre.ok({{"op", "store"}, {"action", "set"}, {"key", "InstaName"}, {"type", "string"}, {"value", name}});
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "StartGame"}});
    corre.step(100);
    corre.ok({{"op", "call"}, {"component", "Player"}, {"method", "Die"}});
    corre.step(2);
    ASSERT_EQ(corre.get("WorldManager", "gameEnded"), true);
}

// Steps until none of the score client's requests is in flight. The answers arrive in the
// background, so the number of frames this takes varies; the bound is only against a hang.
bool settle(CorreSession& corre) {
    for (int i = 0; i < 200000; ++i) {
        if (corre.get("ScoreAPI", "requestsInFlight").get<int>() == 0) return true;
        corre.step();
    }
    return false;
}

std::string slot(CorreSession& corre, int i) {
    return corre.ok({{"op", "store"},
                     {"action", "get"},
                     {"key", "Score" + std::to_string(i)},
                     {"type", "string"}})["value"];
}

std::string fetch(std::uint16_t port, const std::string& target) {
    Connection c(port);
    EXPECT_TRUE(c.connected());
    c.send(scores_test::get(target, false));
    const auto r = c.readResponse();
    EXPECT_TRUE(r.has_value()) << target;
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << target;
    return r->body;
}

// The number after `name ` on its own line of a metrics text.
double metric(const std::string& text, const std::string& name) {
    const auto at = text.find("\n" + name + " ");
    if (at == std::string::npos) return -1;
    return std::strtod(text.c_str() + at + name.size() + 2, nullptr);
}

TEST(GameAndService, AKeptRunReachesTheServiceAtTheNextStartOnceAndTheGameReadsTheBoard) {
    TempDir data, storeDir;
    const int port = LoopbackHttpServer::freePort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::vector<std::string> options{"--headless", "--automation",       "--seed",          "11",
                                           "--data-dir", data.path().string(), "--score-service", base};

    // The service is down: the run waits in the first slot.
    std::string kept;
    {
        CorreSession corre(options);
        playAndDie(corre, "@vuelta");
        ASSERT_TRUE(settle(corre));
        ASSERT_EQ(corre.get("ScoreAPI", "heldScoreSlots"), Json::array({0}));
        kept = slot(corre, 0);
        corre.ok({{"op", "quit"}});
        EXPECT_EQ(corre.process().wait(), 0);
    }

    // The runs end by a call to Player.Die, which their logs do not hold, so they never verify: the
    // board of every stored run.
    ServiceProcess service(
        {"--listen", "127.0.0.1:" + std::to_string(port), "--store",
         "sqlite:" + (storeDir.path() / "scores.sqlite").string(), "--rate-limit", "0", "--board", "all"},
        false, true);
    ASSERT_EQ(service.port(), port);

    CorreSession corre(options);
    // The same body held twice, the second after free slots (as when an answer was lost after the
    // service had stored it): both go out at this start, the service keeps the run once.
    corre.ok({{"op", "store"}, {"action", "set"}, {"key", "Score7"}, {"type", "string"}, {"value", kept}});
    corre.step();
    ASSERT_TRUE(settle(corre));
    EXPECT_EQ(corre.get("ScoreAPI", "heldScoreSlots"), Json::array());
    EXPECT_EQ(metric(fetch(service.port(), "/metrics"), "corre_scores_stored_runs"), 1);

    // A run finished while the service is up is on the board at once.
    playAndDie(corre, "@directo");
    ASSERT_TRUE(settle(corre));
    EXPECT_EQ(corre.get("ScoreAPI", "heldScoreSlots"), Json::array());
    const Json board = Json::parse(fetch(service.port(), "/top-scores"));
    std::vector<std::string> names;
    for (const Json& row : board["top_scores"])
        names.push_back(row["username"]);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"directo", "vuelta"}));
    for (const Json& row : board["top_scores"]) {
        if (row["username"] == "vuelta") {
            EXPECT_EQ(std::to_string(row["score"].get<int>()), Json::parse(kept)["score"]);
        }
    }

    // The game's own leaderboard request reads the same board: its answer is logged as one line.
    corre.ok({{"op", "log"}});  // only the lines from here on
    corre.ok({{"op", "call"}, {"component", "ScoreAPI"}, {"method", "GetTopScores"}});
    corre.step();
    ASSERT_TRUE(settle(corre));
    std::optional<Json> read;
    const Json logged = corre.ok({{"op", "log"}});
    for (const Json& line : logged["lines"]) {
        const std::string text = line["text"];
        if (text.rfind("{", 0) == 0 && Json::accept(text)) read = Json::parse(text);
    }
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ((*read)["top_scores"], board["top_scores"]);
    EXPECT_EQ(corre.get("ScoreAPI", "blockExtraPetition"), false);

    corre.ok({{"op", "quit"}});
    EXPECT_EQ(corre.process().wait(), 0);
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(), 0);
    // Every request of the game was answered below 400 and shows in the service's log.
    std::size_t posts = 0;
    for (const std::string& line : service.lines()) {
        if (line.rfind("POST /new-score ", 0) == 0) {
            ++posts;
            EXPECT_NE(line.find(" 200 "), std::string::npos) << line;
        }
    }
    EXPECT_EQ(posts, 3u);
}

TEST(GameAndService, WithEverySlotHeldAFailedRunIsNotKept) {
    const int port = LoopbackHttpServer::freePort();  // nothing listens there
    CorreSession corre({"--headless", "--automation", "--seed", "11", "--memory-store", "--score-service",
                        "http://127.0.0.1:" + std::to_string(port) + "/"});
    for (int i = 0; i < 100; ++i)
        corre.ok({{"op", "store"},
                  {"action", "set"},
                  {"key", "Score" + std::to_string(i)},
                  {"type", "string"},
                  {"value", "held " + std::to_string(i)}});
    playAndDie(corre, "@lleno");
    ASSERT_TRUE(settle(corre));
    bool noSpace = false;
    const Json logged = corre.ok({{"op", "log"}});
    for (const Json& line : logged["lines"])
        noSpace = noSpace || line["text"] == "No space for more scores";
    EXPECT_TRUE(noSpace);
    // Every slot still holds what it held; the failed resends of this start left them all.
    for (int i : {0, 1, 50, 99})
        EXPECT_EQ(slot(corre, i), "held " + std::to_string(i));
    EXPECT_EQ(corre.get("ScoreAPI", "heldScoreSlots").size(), 100u);
}

TEST(GameAndService, AServiceThatNeverAnswersHoldsNoFrame) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    LoopbackHttpServer server;
    server.set(LoopbackHttpServer::Mode::Hold);  // reads each request and never answers
    // The window's session (frames drawn and counted by --stats), on the network through the option.
    CorreSession corre(
        {"--automation", "--seed", "11", "--memory-store", "--stats", "--score-service", server.base()},
        true);
    playAndDie(corre, "@espera");
    corre.ok({{"op", "call"}, {"component", "ScoreAPI"}, {"method", "GetTopScores"}});
    corre.step(120);
    // The version check, the run's sending and the leaderboard request are all still held; the
    // run's log waits for the sending's answer before it goes out.
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_EQ(corre.get("ScoreAPI", "requestsInFlight"), 4);
    corre.ok({{"op", "quit"}});
    const std::string stats = corre.process().readErrors();  // to its end, then the exit
    ASSERT_EQ(corre.process().wait(), 0);
    const auto at = stats.find("frame time");
    ASSERT_NE(at, std::string::npos) << stats;
    const auto max = stats.find("max ", at);
    ASSERT_NE(max, std::string::npos) << stats;
    // A frame that waited for this service would wait for the web client's limits (tens of
    // seconds); the longest frame stays far below one second.
    EXPECT_LT(std::strtod(stats.c_str() + max + 4, nullptr), 1000.0) << stats;
}

}  // namespace
