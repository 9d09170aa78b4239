// The real program fed hostile input, as a new user might: numbers beyond a double, deep nesting,
// queued chances outside a draw's range, scores beyond a 32-bit integer, endless and cut-short
// recordings. Every line is answered and the program goes on; a bad recording ends with a message.
#include <gtest/gtest.h>
#include <unistd.h>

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

// The process id separates test processes running at once, and the name separates the files within
// one of them.
std::string tempFile(const std::string& name) {
    return ::testing::TempDir() + "corre_hostile_" + name + "_" + std::to_string(::getpid()) + ".jsonl";
}

void startRun(CorreSession& corre) {
    corre.ok({{"op", "load"}, {"scene", 1}});
    corre.step();
    // Steps one frame at a time and stops as soon as the run begins. The bound of 200 turns a run
    // that never starts into a failed check instead of an endless loop.
    for (int i = 0; i < 200 && corre.get("WorldManager", "startGame") != true; ++i)
        corre.step();
    ASSERT_EQ(corre.get("WorldManager", "startGame"), true);
}

TEST(HostileInputE2E, NumbersBeyondADoubleAndDeepNestingAreAnswered) {
    CorreSession corre({"--headless", "--automation", "--memory-store", "--seed", "1"});
    // 130000 levels of nesting, far more than a parser that recurses per level could be expected
    // to take on its stack.
    const std::string deep = std::string(130000, '[') + std::string(130000, ']');
    // The lines go out as raw text, since a Json value could not carry a number such as 1e400: a
    // double ends near 1.8e308. The last line differs, as 1e300 fits a double and is still refused
    // for this field.
    for (const std::string& line :
         {std::string("1e400"), std::string("-1e309"), std::string(400, '9'),
          std::string(R"({"op":"step","dt":1e400})"),
          R"({"op":"call","component":"WorldManager","method":"DestroyObstacle","args":)" + deep + "}",
          std::string(R"({"op":"set","component":"WorldManager","field":"spawnRate","value":1e300})")}) {
        const Json answer = corre.send(line);
        // Failure messages show only the first 80 characters, because the nested line is over
        // 260000 long.
        EXPECT_EQ(answer["ok"], false) << line.substr(0, 80);
        EXPECT_TRUE(answer["error"].is_string()) << line.substr(0, 80);
    }
    // Frame 2 after two steps shows that the refused step command advanced nothing.
    EXPECT_EQ(corre.step(2)["frame"], 2);
}

// A queued value beyond the template list or a voice list is brought into range: the last entry.
TEST(HostileInputE2E, QueuedChancesOutsideADrawsRangeNeverLeaveIt) {
    CorreSession corre({"--headless", "--automation", "--memory-store", "--seed", "3"});
    EXPECT_EQ(corre.ok({{"op", "random"}, {"values", {100000}}})["queued"], 1);
    corre.ok({{"op", "call"}, {"component", "VoiceManager"}, {"method", "PlayQueja"}});
    EXPECT_EQ(corre.get("VoiceManager", "currentClip"), "voices/queja_3");
    // The other end of the range: a value far below zero must select the first clip.
    EXPECT_EQ(corre.ok({{"op", "random"}, {"values", {-100000}}})["queued"], 1);
    corre.ok({{"op", "call"}, {"component", "VoiceManager"}, {"method", "PlayQueja"}});
    EXPECT_EQ(corre.get("VoiceManager", "currentClip"), "voices/queja_1");

    startRun(corre);
    // Mixes ordinary values with ones far outside either end, so the extremes reach draws made
    // while obstacles are being generated.
    const Json many = Json::array({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, -9, 1e9, -1e9, 4, 4, 4, 4, 4});
    for (int i = 0; i < 10; ++i) {
        corre.ok({{"op", "random"}, {"values", many}});
        corre.step(20);
    }
    // Without this check the test would also pass if no obstacle had ever been drawn.
    EXPECT_GT(corre.get("WorldManager", "totalObstaclesGenerated").get<int>(), 0);
}

// A run's score beyond the 32-bit range is stored as the largest 32-bit integer, not wrapped.
TEST(HostileInputE2E, AHugeScoreStoresTheLargestHighScore) {
    CorreSession corre({"--headless", "--automation", "--memory-store", "--seed", "5"});
    startRun(corre);
    // The value fits the score field but not a 32-bit integer; the run must be under way first, so
    // that dying ends it and stores the score.
    corre.ok({{"op", "set"}, {"component", "WorldManager"}, {"field", "score"}, {"value", 1e30}});
    corre.ok({{"op", "call"}, {"component", "Player"}, {"method", "Die"}});
    corre.step(3);
    EXPECT_EQ(corre.get("WorldManager", "gameEnded"), true);
    // 2147483647 is 2^31 - 1; a wrapped conversion could give a negative or arbitrary number
    // instead.
    EXPECT_EQ(corre.ok({{"op", "store"}, {"action", "get"}, {"key", "HighScore"}})["value"], 2147483647);
}

struct Replay {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors;
};

// Reads both streams to their end before waiting. Waiting first could hang, because a child
// blocked on a full pipe never exits.
Replay replay(const std::string& file) {
    ChildProcess child({kCorre, "--headless", "--replay", file}, true);
    Replay result;
    while (auto line = child.readLine())
        result.lines.push_back(*line);
    result.errors = child.readErrors();
    result.exitCode = child.wait();
    return result;
}

TEST(HostileInputE2E, EndlessTruncatedAndOverflowingRecordingsAreRefused) {
    const std::string header = "{\"corre_record\":2,\"seed\":3}\n";
    const std::string step = "{\"frame\":0,\"command\":{\"op\":\"step\",\"frames\":5}}\n";
    struct Case {
        const char* name;
        std::string text;  // empty: read /dev/zero
        std::string error;
    };
    // Each case breaks one thing. /dev/zero never yields a line break, so only the length bound
    // can stop the read; the truncated one lacks just its end line; the deep one nests 7000 arrays
    // against a limit of 256.
    const std::vector<Case> cases = {
        {"zero", "", "line 1: longer than 16 MiB: not a recording"},
        {"truncated", header + step, "the recording is truncated: it ends at line 2 without its end line"},
        {"overflow",
         header + "{\"frame\":0,\"command\":{\"op\":\"step\",\"dt\":1e400}}\n{\"end\":{\"commands\":1}}\n",
         "line 2: not JSON: number overflow"},
        {"deep",
         header + "{\"frame\":0,\"command\":{\"op\":\"call\",\"args\":" + std::string(7000, '[') +
             std::string(7000, ']') + "}}\n{\"end\":{\"commands\":1}}\n",
         "line 2: nested deeper than 256 levels"},
    };
    for (const Case& c : cases) {
        std::string file = "/dev/zero";
        if (!c.text.empty()) {
            file = tempFile(c.name);
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before the replay opens it.
            std::ofstream(file) << c.text;
        }
        const Replay r = replay(file);
        EXPECT_EQ(r.exitCode, 2) << c.name;
        EXPECT_TRUE(r.lines.empty()) << c.name;
        // Searches for the message within standard error, so other output there does not matter.
        EXPECT_NE(r.errors.find(c.error), std::string::npos) << c.name << ": " << r.errors;
        // Removes only files written here, never /dev/zero.
        if (!c.text.empty()) std::remove(file.c_str());
    }
    // The same recording with its end line plays.
    const std::string file = tempFile("complete");
    // The end line's count of 1 matches the single step command, whose 5 frames are what the
    // result must report.
    std::ofstream(file) << header << step << "{\"end\":{\"commands\":1}}\n";
    const Replay r = replay(file);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.lines.size(), 1u) << r.errors;
    EXPECT_EQ(Json::parse(r.lines[0])["frames"], 5);
    std::remove(file.c_str());
}

// The settings file is read with a bound too: an endless or huge one is refused at start.
TEST(HostileInputE2E, AnEndlessOrHugeSettingsFileIsRefused) {
    const std::string huge = tempFile("settings");
    // 10 MiB of text in otherwise well-formed JSON, so size is the only ground for refusing it.
    std::ofstream(huge) << "{\"appVersion\":\"" << std::string(std::size_t{10} << 20, 'v') << "\"}";
    for (const std::string& file : {std::string("/dev/zero"), huge}) {
        ChildProcess child({kCorre, "--settings", file, "--print-settings"}, true);
        // No line on standard output means that no settings were printed before the refusal.
        EXPECT_FALSE(child.readLine().has_value()) << file;
        EXPECT_NE(child.readErrors().find(file + ": the settings file is larger than 1 MiB"),
                  std::string::npos)
            << file;
        EXPECT_EQ(child.wait(), 2) << file;
    }
    std::remove(huge.c_str());
}

}  // namespace
