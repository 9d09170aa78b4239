// The real program driven through its automation interface: into the game, a jump, the end of a
// run, bad lines, quitting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CorreSession.h"

namespace {

using corre_test::CorreSession;
using corre_test::Json;

double playerHeight(CorreSession& corre) {
    const Json players = corre.ok({{"op", "find"}, {"component", "Player"}})["objects"];
    EXPECT_EQ(players.size(), 1u);
    return players.empty() ? 0.0 : players[0]["position"][1].get<double>();
}

TEST(AutomationE2E, PlaysARunFromTheStartScreenToItsEnd) {
    CorreSession corre({"--headless", "--automation", "--seed", "7", "--memory-store"});

    const Json play = corre.ok({{"op", "object"}, {"path", "startScreen/playButton"}})["object"];
    EXPECT_EQ(play["interactable"], true);
    // A player with a name plays at once; the menu's first frame starts loading the game scene.
    corre.ok({{"op", "store"}, {"action", "set"}, {"key", "InstaName"}, {"value", "@e2e_player"}});
    corre.step();
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "StartGame"}});
    EXPECT_EQ(corre.ok({{"op", "find"}, {"component", "WorldManager"}})["objects"], Json::array());
    corre.step();  // the game scene replaces the menu at the end of this frame
    ASSERT_EQ(corre.ok({{"op", "find"}, {"component", "WorldManager"}})["objects"].size(), 1u);

    // The run starts 1.5 s after the run controller's first frame.
    corre.step(87);
    EXPECT_EQ(corre.get("WorldManager", "startGame"), false);
    EXPECT_EQ(corre.get("WorldManager", "gameTime"), 0.0);
    corre.step(6);
    EXPECT_EQ(corre.get("WorldManager", "startGame"), true);
    EXPECT_GT(corre.get("WorldManager", "gameTime").get<double>(), 0.0);

    // Standing, the character stays on the ground; a press of Jump lifts it.
    corre.step(10);
    EXPECT_EQ(corre.get("Player", "grounded"), true);
    EXPECT_LT(playerHeight(corre), 0.1);
    corre.ok({{"op", "press"}, {"button", "Jump"}});
    corre.step(15);
    EXPECT_EQ(corre.get("Player", "grounded"), false);
    EXPECT_GT(playerHeight(corre), 1.0);

    // Bad lines are answered, and the session goes on.
    for (const char* line :
         {"jump!", "[]", R"({"op":"fly"})", R"({"op":"get","component":"WorldManager","field":"nope"})",
          R"({"op":"get","component":"Ghost","field":"x"})", R"({"op":"press","key":"Tab"})",
          R"({"op":"step","frames":-3})",
          R"({"op":"set","component":"WorldManager","field":"gameObtacles","value":[]})"}) {
        const Json answer = corre.send(std::string(line));
        EXPECT_EQ(answer["ok"], false) << line;
        EXPECT_TRUE(answer["error"].is_string()) << line;
    }

    // Dying ends the run in the next frame, and the score stops.
    EXPECT_EQ(corre.get("WorldManager", "gameEnded"), false);
    corre.ok({{"op", "call"}, {"component", "Player"}, {"method", "Die"}});
    corre.step();
    EXPECT_EQ(corre.get("Player", "isDead"), true);
    EXPECT_EQ(corre.get("WorldManager", "gameEnded"), true);
    const Json score = corre.get("WorldManager", "score");
    corre.step(30);
    EXPECT_EQ(corre.get("WorldManager", "score"), score);

    EXPECT_EQ(corre.ok({{"op", "time"}})["frame"], 1 + 1 + 87 + 6 + 10 + 15 + 1 + 30);
    EXPECT_EQ(corre.send(std::string(R"({"op":"quit"})")), (Json{{"ok", true}}));
    EXPECT_FALSE(corre.process().readLine().has_value());
    EXPECT_EQ(corre.process().wait(), 0);
}

TEST(AutomationE2E, EndOfInputEndsTheProgram) {
    CorreSession corre({"--headless", "--automation", "--memory-store"});
    corre.ok({{"op", "load"}, {"scene", 1}});
    corre.step(3);
    corre.process().closeInput();
    EXPECT_FALSE(corre.process().readLine().has_value());
    EXPECT_EQ(corre.process().wait(), 0);
}

// Delivers the consent module's completions and lets the game take each in a frame, until the
// module holds nothing more; answers the last consent answer.
Json settleConsent(CorreSession& corre) {
    Json answer = corre.ok({{"op", "consent"}});
    for (int i = 0; i < 10 && answer["pending"].get<int>() > 0; ++i) {
        corre.ok({{"op", "consent"}, {"deliver", true}});
        corre.step();
        answer = corre.ok({{"op", "consent"}});
    }
    return answer;
}

TEST(AutomationE2E, TheConsentFormIsRequiredOnlyOnTheTestDeviceAndItsAnswerIsKept) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("corre-e2e-consent-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const std::string data = dir.string();
    struct Launch {
        const char* name;
        bool testDevice;
        int shows;   // forms shown in this launch
        int status;  // the module's status at the end
    };
    // A session's own device first (the module answers "not required" as always), then the test
    // device twice: the form on its first start, the kept answer on the next.
    const Launch launches[] = {
        {"own device", false, 0, 1}, {"test device", true, 1, 3}, {"again", true, 0, 3}};
    for (const Launch& l : launches) {
        CorreSession corre({"--headless", "--automation", "--seed", "7", "--data-dir", data});
        if (l.testDevice) {
            EXPECT_EQ(corre.ok({{"op", "consent"}, {"testDevice", true}})["testDevice"], true) << l.name;
        }
        corre.step();
        const Json end = settleConsent(corre);
        EXPECT_EQ(end["formShows"], l.shows) << l.name;
        EXPECT_EQ(end["status"], l.status) << l.name;
        EXPECT_FALSE(end.contains("testDevice")) << l.name;
        corre.ok({{"op", "quit"}});
        EXPECT_EQ(corre.process().wait(), 0) << l.name;
    }
    std::ifstream kept(dir / "consent-answer");
    std::string word;
    kept >> word;
    EXPECT_EQ(word, "accepted");
    EXPECT_EQ(CorreSession({"--headless", "--automation", "--memory-store"})
                  .send(Json{{"op", "consent"}, {"testDevice", "yes"}})["error"],
              "'testDevice' must be true or false");
    std::filesystem::remove_all(dir);
}

}  // namespace
