// The "ads" op of the real program: the second chance played through the simulated network held
// in manual mode, the op's errors, and recordings that keep the ads commands for their replays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CorreSession.h"

namespace {

using corre_test::ChildProcess;
using corre_test::CorreSession;
using corre_test::Json;
using corre_test::kCorre;

// Only reads the simulated network; it delivers nothing, so tests can call it between any two
// steps.
Json state(CorreSession& corre) {
    return corre.ok({{"op", "ads"}, {"state", true}});
}
bool active(CorreSession& corre, const char* field) {
    return corre.get("GameMenuManager", field)["active"].get<bool>();
}

// Opens the offer of a run of the game scene (as the first fatal hit would) with the screen's own
// ad calls delivered.
void atTheOffer(CorreSession& corre) {
    // The two frames let the scene start and make its ad requests; the delivery then empties the
    // pending list, so later counts cover only what the test itself causes.
    corre.ok({{"op", "load"}, {"scene", 1}});
    corre.step(2);
    corre.ok({{"op", "ads"}, {"deliver", true}});
    corre.ok({{"op", "call"}, {"component", "WorldManager"}, {"method", "AddPopUpResurrect"}});
    corre.step();
    // A failed ASSERT leaves only this helper, not the test that called it, and it needs a
    // function returning void.
    ASSERT_TRUE(active(corre, "addDeathPanel"));
}

TEST(AdsE2E, ASecondChanceThroughTheHeldNetwork) {
    CorreSession corre({"--headless", "--automation", "--memory-store", "--seed", "3"});
    const Json first = state(corre);
    EXPECT_EQ(first["initialisations"], 1);
    EXPECT_EQ(first["banners"]["_bannerView"], nullptr);
    atTheOffer(corre);
    Json s = state(corre);
    EXPECT_EQ(s["banners"]["_bannerView"], (Json{{"state", "loaded"}, {"position", "bottom"}}));
    EXPECT_EQ(s["pending"], 0);

    EXPECT_EQ(corre.ok({{"op", "ads"}, {"queue", Json::array({{{"response", "demo"}}})}})["queued"], 1);
    corre.ok({{"op", "call"}, {"component", "GameMenuManager"}, {"method", "LoadRewardedAdd"}});
    corre.step();
    EXPECT_TRUE(active(corre, "loading"));
    EXPECT_EQ(state(corre)["slots"]["rewardedAd"], "loading");
    EXPECT_EQ(corre.ok({{"op", "ads"}, {"deliver", true}})["delivered"], 1);
    corre.step();  // the frame takes the load's answer: the ad is kept and shown
    s = state(corre);
    EXPECT_EQ(s["slots"]["rewardedAd"], "shown");
    EXPECT_EQ(s["pending"], 2);  // the reward and the close
    EXPECT_FALSE(active(corre, "loading"));
    EXPECT_TRUE(active(corre, "addDeathPanel"));
    EXPECT_EQ(corre.ok({{"op", "ads"}, {"deliver", true}})["delivered"], 2);
    corre.step();
    EXPECT_FALSE(active(corre, "addDeathPanel"));
    EXPECT_EQ(corre.ok({{"op", "time"}})["timeScale"], 1);
    const Json log = corre.ok({{"op", "log"}})["lines"];
    bool loadedLine = false;
    for (const Json& l : log)
        loadedLine |= l["text"] == "Rewarded ad loaded with response : demo";
    EXPECT_TRUE(loadedLine) << log.dump();
    corre.ok({{"op", "quit"}});
    EXPECT_EQ(corre.process().wait(), 0);
}

TEST(AdsE2E, BadCommandsAreRefusedWithAReason) {
    CorreSession corre({"--headless", "--automation", "--memory-store"});
    // Entries of a queue are counted from 0. In the case with two entries the first is a valid
    // empty object, so the message must name entry 1.
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"op", "ads"}}, "give 'mode', 'queue', 'deliver' or 'state'"},
        {{{"op", "ads"}, {"mode", "fast"}}, "'mode' must be \"manual\" or \"auto\""},
        {{{"op", "ads"}, {"queue", "x"}}, "'queue' must be an array of outcomes"},
        {{{"op", "ads"}, {"queue", Json::array({{{"load", "maybe"}}})}},
         "queue entry 0: 'load' must be \"ok\" or \"fail\""},
        {{{"op", "ads"}, {"queue", Json::array({Json::object(), {{"colour", "red"}}})}},
         "queue entry 1: unknown member 'colour'"},
        {{{"op", "ads"}, {"queue", Json::array({{{"rewardTwice", "yes"}}})}},
         "queue entry 0: 'rewardTwice' must be a boolean"},
        {{{"op", "ads"}, {"deliver", 1}}, "'deliver' must be true"},
        {{{"op", "ads"}, {"state", true}, {"verbose", true}}, "unknown member 'verbose' of 'ads'"},
    };
    // Uses send(), because ok() would report each expected refusal as a test failure. That valid
    // first entry must not have been kept either, which the zero count after the loop confirms.
    for (const auto& [command, error] : cases) {
        const Json answer = corre.send(command);
        EXPECT_EQ(answer["ok"], false) << command.dump();
        EXPECT_EQ(answer["error"], error) << command.dump();
    }
    // A refused queue changes nothing.
    EXPECT_EQ(corre.ok({{"op", "ads"}, {"queue", Json::array()}})["queued"], 0);
    EXPECT_EQ(corre.ok({{"op", "ads"}, {"mode", "auto"}})["mode"], "auto");
}

TEST(AdsE2E, RecordingsKeepTheAdsCommandsAndReplaysFollowThem) {
    // The process id keeps test processes that run at the same time from sharing a file.
    const std::string file = ::testing::TempDir() + "corre_ads_" + std::to_string(::getpid()) + ".jsonl";
    Json seen;
    {
        // The inner block ends this session, and wait() confirms the program has exited, before
        // the recording is read.
        CorreSession corre({"--headless", "--record", file, "--seed", "11", "--memory-store"});
        atTheOffer(corre);
        // This time the load fails, and the checks below still expect the offer to close and the
        // player to be resurrected.
        corre.ok({{"op", "ads"}, {"queue", Json::array({{{"load", "fail"}, {"error", "sin relleno"}}})}});
        corre.ok({{"op", "call"}, {"component", "GameMenuManager"}, {"method", "LoadRewardedAdd"}});
        state(corre);  // only looks: not recorded
        corre.ok({{"op", "ads"}, {"deliver", true}});
        corre.step(120);
        EXPECT_FALSE(active(corre, "addDeathPanel"));
        EXPECT_EQ(corre.get("Player", "invencible"), true);  // resurrected
        corre.ok({{"op", "call"}, {"component", "Player"}, {"method", "Die"}});
        corre.step(5);
        const float score = corre.get("WorldManager", "score").get<float>();
        const float offset = corre.get("WorldManager", "initialOffset").get<float>();
        // Built in the shape of the replay's result line, while the program can still answer. The
        // score is the distance from the initial offset, rounded: a score of 57.6 with an offset
        // of 10 gives 48.
        seen = {{"score", static_cast<int>(std::nearbyint(score - offset))},
                {"frames", corre.ok({{"op", "time"}})["frame"]},
                {"end", "death"}};
        corre.ok({{"op", "quit"}});
        EXPECT_EQ(corre.process().wait(), 0);
    }
    std::ifstream in(file);
    std::string line;
    int adsCommands = 0;
    while (std::getline(in, line)) {
        const Json j = Json::parse(line);
        // Lines without a command, such as a header or an end line, are passed over.
        if (j.contains("command") && j["command"]["op"] == "ads") {
            ++adsCommands;
            EXPECT_FALSE(j["command"].contains("state")) << line;
        }
    }
    // One delivery comes from atTheOffer(), the other follows the queue command; the state query
    // in between must not appear.
    EXPECT_EQ(adsCommands, 3);  // two deliveries and the queue

    // A replay takes its commands from the file, so the process is started directly instead of
    // through CorreSession.
    ChildProcess child({kCorre, "--headless", "--replay", file}, true);
    std::vector<std::string> out;
    while (auto l = child.readLine())
        out.push_back(*l);
    const std::string errors = child.readErrors();
    EXPECT_EQ(child.wait(), 0) << errors;
    ASSERT_EQ(out.size(), 1u) << errors;
    // Compares whole objects, so a missing or additional member fails as well as a different
    // score, frame count or ending.
    EXPECT_EQ(Json::parse(out[0]), seen);
    std::remove(file.c_str());
}

// A recorded session holds the ads as its replay does, and one that turns to automatic delivery
// gets each delivery in the frame it comes due: the session and its replays end alike, however the
// network's thread is scheduled.
TEST(AdsE2E, ASessionWithAutomaticDeliveryReplaysTheSame) {
    const std::string file = ::testing::TempDir() + "corre_ads_auto_" + std::to_string(::getpid()) + ".jsonl";
    Json seen;
    {
        CorreSession corre({"--headless", "--record", file, "--seed", "5", "--memory-store"});
        corre.ok({{"op", "load"}, {"scene", 1}});
        corre.step(60);  // a second: the screen's banner and preload would have come automatically
        // Held: the initialisation, the menu's banner, the game screen's banner and its preload.
        EXPECT_EQ(state(corre)["pending"], 4);
        corre.ok({{"op", "ads"}, {"deliver", true}});
        corre.step(100);
        corre.ok({{"op", "ads"}, {"mode", "auto"}});
        corre.ok({{"op", "call"}, {"component", "WorldManager"}, {"method", "AddPopUpResurrect"}});
        corre.step();
        corre.ok({{"op", "call"}, {"component", "GameMenuManager"}, {"method", "LoadRewardedAdd"}});
        // The load's latency and the rewarded ad's length pass, and some frames of the run after.
        std::ifstream in(CORRE_SETTINGS_FILE);
        const Json settings = Json::parse(in);
        const double seconds =
            settings["adLoadLatencySeconds"].get<double>() + settings["rewardedAdSeconds"].get<double>();
        corre.step(static_cast<int>(std::ceil(seconds * 60)));
        corre.step(30);
        EXPECT_EQ(corre.get("Player", "invencible"), true);  // resurrected
        corre.ok({{"op", "call"}, {"component", "Player"}, {"method", "Die"}});
        corre.step(5);
        const float score = corre.get("WorldManager", "score").get<float>();
        const float offset = corre.get("WorldManager", "initialOffset").get<float>();
        seen = {{"score", static_cast<int>(std::nearbyint(score - offset))},
                {"frames", corre.ok({{"op", "time"}})["frame"]},
                {"end", "death"}};
        corre.ok({{"op", "quit"}});
        EXPECT_EQ(corre.process().wait(), 0);
    }
    for (int replay = 0; replay < 3; ++replay) {
        ChildProcess child({kCorre, "--headless", "--replay", file}, true);
        std::vector<std::string> out;
        while (auto l = child.readLine())
            out.push_back(*l);
        const std::string errors = child.readErrors();
        EXPECT_EQ(child.wait(), 0) << errors;
        ASSERT_EQ(out.size(), 1u) << errors;
        EXPECT_EQ(Json::parse(out[0]), seen) << "replay " << replay;
    }
    std::remove(file.c_str());
}

}  // namespace
