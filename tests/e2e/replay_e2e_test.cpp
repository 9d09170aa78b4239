// Recording a session of the real program and replaying it: replays repeat the recorded run.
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

// The process id keeps test programs running side by side apart: "replay" in process 812 becomes
// corre_replay_812.jsonl. No separator is added, as TempDir() ends with one. The tests remove the
// file themselves.
std::string tempFile(const std::string& name) {
    return ::testing::TempDir() + "corre_" + name + "_" + std::to_string(::getpid()) + ".jsonl";
}

struct Replay {
    int exitCode = -1;
    std::vector<std::string> lines;  // standard output
    std::string errors;              // standard error
};

// Replays a recording to its end. Only the file is passed, with no seed, so the seed has to come
// from the recording.
Replay replay(const std::string& file) {
    ChildProcess child({kCorre, "--headless", "--replay", file}, true);
    Replay result;
    while (auto line = child.readLine())
        result.lines.push_back(*line);
    result.errors = child.readErrors();
    result.exitCode = child.wait();
    return result;
}

// A simple jumper: jumps when the nearest ground obstacle ahead is about to reach the character.
bool obstacleClose(CorreSession& corre, double playerX) {
    // The reach grows with speed, to leave time for the jump: at speed 10 it is 1.5 + 0.2 * 10 =
    // 3.5, so an obstacle 3 units ahead counts and one 4 units ahead does not yet. Obstacles
    // already passed (dx of 0 or less) and those at height 1 or above are ignored.
    const double speed = corre.get("WorldManager", "groundObstacleVelocity").get<double>();
    const Json ahead =
        corre.ok({{"op", "call"}, {"component", "WorldManager"}, {"method", "GetClosestObstacles"}})["value"];
    for (const Json& o : ahead) {
        const double dx = o["position"][0].get<double>() - playerX;
        if (o["tag"] == "Obstacle" && o["position"][1].get<double>() < 1 && dx > 0 && dx < 1.5 + 0.2 * speed)
            return true;
    }
    return false;
}

TEST(ReplayE2E, ReplaysGiveTheRunTheRecordedSessionSaw) {
    const std::string file = tempFile("replay");
    // Declared outside the block because it outlives the session, which must have ended before the
    // file is replayed.
    Json seen;
    {
        CorreSession corre({"--headless", "--record", file, "--seed", "7", "--memory-store"});
        // With a name stored, StartGame goes on to play instead of asking for one.
        corre.ok({{"op", "store"}, {"action", "set"}, {"key", "InstaName"}, {"value", "@e2e_player"}});
        corre.step();
        corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "StartGame"}});
        corre.step();
        // Obstacles must not end this run early: it is to last more than two minutes of game time.
        corre.ok({{"op", "set"}, {"component", "Player"}, {"field", "invencible"}, {"value", true}});
        // Read once and used for the whole run as the point that obstacles approach.
        const double playerX =
            corre.ok({{"op", "find"}, {"component", "Player"}})["objects"][0]["position"][0].get<double>();
        int jumps = 0;
        double gameTime = 0;
        for (int frame = 0; gameTime < 125; ++frame) {
            if (obstacleClose(corre, playerX)) {
                corre.ok({{"op", "press"}, {"button", "Jump"}});
                ++jumps;
            }
            corre.step();
            // Asked for every 60th frame only, which saves a request per step; the run may
            // therefore go up to 59 frames past the first one beyond 125.
            if (frame % 60 == 0) gameTime = corre.get("WorldManager", "gameTime").get<double>();
            ASSERT_LT(frame, 20000) << "the run does not advance";
        }
        // These two bounds make sure the recording holds real input and many obstacles, as an
        // uneventful run would be easy to repeat.
        EXPECT_GT(jumps, 20);
        EXPECT_GT(corre.get("WorldManager", "totalObstaclesGenerated").get<int>(), 40);

        corre.ok({{"op", "call"}, {"component", "Player"}, {"method", "Die"}});
        corre.step(30);
        EXPECT_EQ(corre.get("Player", "isDead"), true);
        const float score = corre.get("WorldManager", "score").get<float>();
        const float offset = corre.get("WorldManager", "initialOffset").get<float>();
        // The score is counted from the initial offset and rounded to the nearest whole number,
        // halves going to the even one by default: 12.5 gives 12 and 13.5 gives 14. The frame
        // number is read after the last step, so it covers the whole run.
        seen = {{"score", static_cast<int>(std::nearbyint(score - offset))},
                {"frames", corre.ok({{"op", "time"}})["frame"]},
                {"end", "death"}};
        corre.ok({{"op", "quit"}});
        // Waiting for the exit comes before the replays, so that they read a finished file.
        EXPECT_EQ(corre.process().wait(), 0);
    }

    const Replay first = replay(file);
    const Replay second = replay(file);
    for (const Replay* r : {&first, &second}) {
        EXPECT_EQ(r->exitCode, 0) << r->errors;
        ASSERT_EQ(r->lines.size(), 1u) << r->errors;
    }
    // The replays must agree with each other as text, but with the session only as JSON, where the
    // order of members does not matter.
    EXPECT_EQ(first.lines[0], second.lines[0]);
    EXPECT_EQ(Json::parse(first.lines[0]), seen);
    std::remove(file.c_str());
}

TEST(ReplayE2E, ARecordingWithoutAGivenSeedKeepsTheOneChosen) {
    const std::string file = tempFile("seedless");
    Json seen;
    {
        CorreSession corre({"--headless", "--record", file, "--memory-store"});
        // Loads the scene directly, so neither the menu nor a stored name is needed.
        corre.ok({{"op", "load"}, {"scene", 1}});
        corre.step(400);
        const float score = corre.get("WorldManager", "score").get<float>();
        const float offset = corre.get("WorldManager", "initialOffset").get<float>();
        seen = {{"score", static_cast<int>(std::nearbyint(score - offset))},
                {"frames", corre.ok({{"op", "time"}})["frame"]},
                {"end", "stopped"}};
        // The session ends by end of input and not by "quit" or a death, which is why the expected
        // end is "stopped".
        corre.process().closeInput();
        EXPECT_EQ(corre.process().wait(), 0);
    }
    std::ifstream in(file);
    std::string header;
    std::getline(in, header);
    const Json start = Json::parse(header);
    EXPECT_EQ(start["corre_record"], 2);
    // The seed chosen by the program must stand in the header, since the replay below is given no
    // other.
    EXPECT_TRUE(start["seed"].is_number_unsigned()) << header;

    const Replay r = replay(file);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.lines.size(), 1u) << r.errors;
    EXPECT_EQ(Json::parse(r.lines[0]), seen);
    std::remove(file.c_str());
}

TEST(ReplayE2E, BadRecordingsEndWithAMessageAndExitCodeTwo) {
    struct Case {
        const char* name;
        std::string text;  // none: the file does not exist
        std::string error;
    };
    const std::string header = "{\"corre_record\":1,\"seed\":3}\n";
    const std::vector<Case> cases = {
        {"missing", "", "cannot read the recording"},
        {"garbage", "this is no recording\n", "line 1: not JSON"},
        {"noheader", "{\"frame\":0,\"command\":{\"op\":\"step\"}}\n", "line 1: not a recording"},
        {"refused", header + "{\"frame\":0,\"command\":{\"op\":\"load\",\"scene\":5}}\n",
         "line 2: the command was refused: there is no scene with index 5"},
        {"frames", header + "{\"frame\":4,\"command\":{\"op\":\"step\"}}\n",
         "line 2: the command was recorded at frame 4, but the replay is at frame 0"},
    };
    for (const Case& c : cases) {
        const std::string file = tempFile(c.name);
        // With an empty text no file is made, which is the "missing" case.
        if (!c.text.empty()) std::ofstream(file) << c.text;
        const Replay r = replay(file);
        EXPECT_EQ(r.exitCode, 2) << c.name;
        // A failed replay must print no result line, so its output cannot be mistaken for a
        // finished run.
        EXPECT_TRUE(r.lines.empty()) << c.name;
        EXPECT_NE(r.errors.find(c.error), std::string::npos) << c.name << ": " << r.errors;
        std::remove(file.c_str());
    }
}

}  // namespace
