// A new player's whole way, with the real corre program and the real corre-scores service on
// loopback: the menu asks for a name, the run is played and posted, the game's "Menú" button comes
// back to the menu, and its leaderboard shows the run (with the service's message and, in the
// window, the player's picture downloaded from the service and decoded); the box opens through its
// advertisement, and a launch sixteen minutes after that finds it ready again. Headless and in the window
// (SDL's offscreen driver).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "../platform/LoopbackHttpServer.h"
#include "../server/ServiceProcess.h"
#include "CorreSession.h"

namespace {

using corre_test::CorreSession;
using corre_test::Json;

struct Mode {
    const char* name;
    bool window;
};

class MenuScoresE2E : public testing::TestWithParam<Mode> {};

// Steps until `done` holds; frames are the unit, with a generous bound.
template <class F>
bool stepUntil(CorreSession& corre, F done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        corre.step();
    }
    return done();
}

Json textOf(CorreSession& corre, const Json& reference) {
    return corre.ok({{"op", "object"}, {"path", reference.at("path")}})["object"]["text"];
}

TEST_P(MenuScoresE2E, ANewPlayerIsRankedOpensTheBoxAndFindsItReadyLater) {
    if (GetParam().window) {
#ifndef CORRE_E2E_WINDOW
        GTEST_SKIP() << "corre is built without the window";
#endif
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        // No GL behind the window's surface: the system's GL libraries are not ours to check.
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    }
    // A folder of this process's own: another test program running at the same time (another
    // build tree) must not share the service's store.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) /
        (std::string("corre_menu_scores_") + GetParam().name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A port chosen beforehand, so that the service's picture addresses carry it.
    const std::string listen = "127.0.0.1:" + std::to_string(corre_test::LoopbackHttpServer::freePort());
    // The run is made invincible and ends by a call to Player.Die, which its log does not hold, so it
    // does not verify: the board of every stored run.
    scores_test::ServiceProcess service({"--store", "sqlite:" + (dir / "scores.sqlite").string(), "--message",
                                         "¡Semana de récords!", "--listen", listen, "--board", "all"},
                                        false, true);
    ASSERT_EQ("127.0.0.1:" + std::to_string(service.port()), listen) << service.joined();

    std::vector<std::string> options{
        "--automation",    "--seed",          "5", "--data-dir", (dir / "data").string(),
        "--score-service", "http://" + listen};
    if (!GetParam().window) options.insert(options.begin(), "--headless");
    auto launched = std::make_unique<CorreSession>(options);
    CorreSession& corre = *launched;
    corre.step();
    // "Jugar" without a name opens the name entry; the name typed there is stored and play starts.
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "StartGame"}});
    corre.ok({{"op", "type"}, {"object", "nameGO/objectIF"}, {"text", "@ana_e2e"}, {"end", true}});
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "NameReady"}});
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "StartGame"}});
    ASSERT_TRUE(stepUntil(corre, [&] {
        return !corre.ok({{"op", "find"}, {"component", "Player"}})["objects"].empty();
    }));
    corre.ok({{"op", "set"}, {"component", "Player"}, {"field", "invencible"}, {"value", true}});
    corre.step(120);
    corre.ok({{"op", "call"}, {"component", "Player"}, {"method", "Die"}});
    // The service has stored the run, and the client holds nothing back.
    ASSERT_TRUE(stepUntil(corre, [&] {
        return service.joined().find("POST /new-score 200") != std::string::npos &&
               corre.get("ScoreAPI", "requestsInFlight") == 0;
    })) << service.joined();
    EXPECT_EQ(corre.get("ScoreAPI", "heldScoreSlots"), Json::array());

    // A quarter of an hour goes by before the player comes back to the menu.
    corre.ok({{"op", "clock"}, {"advance_minutes", 16}});
    corre.ok({{"op", "call"}, {"component", "GameMenuManager"}, {"method", "BackToMenu"}});
    ASSERT_TRUE(stepUntil(corre, [&] {
        return !corre.ok({{"op", "find"}, {"component", "MenuManager"}})["objects"].empty();
    }));
    corre.step();
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "ToggleRanking"}});
    Json rows;
    ASSERT_TRUE(stepUntil(corre, [&] {
        rows = corre.ok({{"op", "find"}, {"component", "SlotManager"}})["objects"];
        return rows.size() == 1;
    }));
    const Json row = rows[0]["path"];
    auto field = [&](const char* name) {
        return corre.ok(
            {{"op", "get"}, {"component", "SlotManager"}, {"object", row}, {"field", name}})["value"];
    };
    EXPECT_EQ(textOf(corre, field("user")), "@ana_e2e");
    EXPECT_EQ(textOf(corre, field("rank")), "1");
    const int score = std::stoi(textOf(corre, field("score")).get<std::string>());
    EXPECT_GT(score, 0);
    EXPECT_EQ(field("gold")["active"], true);
    EXPECT_EQ(textOf(corre, corre.get("RankingLoad", "text")), "¡Semana de récords!");
    EXPECT_EQ(corre.get("RankingLoad", "loading")["active"], false);
    if (GetParam().window) {
        // The service draws every player's picture; the row downloads and decodes it.
        EXPECT_TRUE(stepUntil(corre, [&] { return !field("picture").get<std::string>().empty(); }));
        EXPECT_EQ(field("profilePicture")["active"], true);
    }

    // The box is ready; it opens through its advertisement and grants the first power-up of the
    // rotation.
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "ToggleRanking"}});
    corre.step();
    ASSERT_EQ(corre.get("BoxRewardSystem", "isRewardReady"), true);
    corre.ok({{"op", "ads"}, {"deliver", true}});
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "ToggleAdQuestionPanel"}});
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "OpenBox"}});
    corre.ok({{"op", "ads"}, {"deliver", true}});  // the load: shown
    corre.ok({{"op", "ads"}, {"deliver", true}});  // closed
    corre.step(2);
    auto stored = [&](CorreSession& c, const char* key) {
        return c.ok({{"op", "store"}, {"action", "get"}, {"key", key}, {"type", "int"}})["value"];
    };
    EXPECT_EQ(stored(corre, "Vida"), 1);
    EXPECT_EQ(corre.get("BoxRewardSystem", "isRewardReady"), false);
    const Json scheduled = corre.ok({{"op", "notifications"}})["notifications"];
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0]["title"], "¡PUEDES ABRIR UNA CAJA!");
    corre.ok({{"op", "quit"}});
    EXPECT_EQ(corre.process().wait(), 0);

    // Launched again sixteen minutes after the grant (the first launch's clock had gone 16 minutes
    // ahead): the box is ready at once and the power-up still waits.
    launched = std::make_unique<CorreSession>(options);
    CorreSession& later = *launched;
    later.ok({{"op", "clock"}, {"advance_minutes", 32}});
    later.step(2);
    EXPECT_EQ(later.get("BoxRewardSystem", "isRewardReady"), true);
    EXPECT_EQ(stored(later, "Vida"), 1);
    EXPECT_EQ(later.get("MenuManager", "nameLabel").is_object(), true);
    EXPECT_EQ(textOf(later, later.get("MenuManager", "nameLabel")), "@ana_e2e");
    later.ok({{"op", "quit"}});
    EXPECT_EQ(later.process().wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, MenuScoresE2E, testing::Values(Mode{"headless", false}, Mode{"window", true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
