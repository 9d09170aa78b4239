// The real program keeps the log of each finished run in runs/ of its data folder, and
// --replay-run plays one to the run's result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../server/ScoresTestSupport.h"
#include "../server/ServiceProcess.h"
#include "CorreSession.h"

namespace {

using corre_test::ChildProcess;
using corre_test::CorreSession;
using corre_test::Json;
using corre_test::kCorre;

struct Outcome {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors;
};

Outcome runCorre(const std::vector<std::string>& args) {
    std::vector<std::string> all{kCorre};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess child(all, true);
    Outcome r;
    while (auto line = child.readLine())
        r.lines.push_back(*line);
    r.errors = child.readErrors();
    r.exitCode = child.wait();
    return r;
}

class RunLogE2E : public ::testing::Test {
  protected:
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("corre_runlog_e2e_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::remove_all(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::vector<std::filesystem::path> logs() const {
        std::vector<std::filesystem::path> out;
        if (!std::filesystem::exists(dir / "runs")) return out;
        for (const auto& e : std::filesystem::directory_iterator(dir / "runs"))
            out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

void click(CorreSession& corre, const char* path) {
    corre.ok({{"op", "call"}, {"object", path}, {"component", "Button"}, {"method", "Click"}});
}

// Starts a run and plays it to its first obstacle, where the offer of a second chance opens.
void playToTheOffer(CorreSession& corre) {
    // The menu's "Jugar" asks a new player for a name first.
    corre.ok({{"op", "store"},
              {"action", "set"},
              {"key", "InstaName"},
              {"type", "string"},
              {"value", "@corredor"}});
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "StartGame"}});
    corre.step(2);
    for (int i = 0; i < 200 && !corre.get("WorldManager", "isLifeAddUsed").get<bool>(); ++i)
        corre.step(30);
    corre.step();
}

// Declines the offer from its controls: the run ends.
void declineTheOffer(CorreSession& corre) {
    click(corre, "addDeathPanel/declineButton");
    corre.step();
    click(corre, "adQuestionPanel/yesButton");
}

// The run's score as uploaded, once it has ended.
int uploadedScore(CorreSession& corre) {
    EXPECT_EQ(corre.get("WorldManager", "gameEnded"), true);
    const double result = corre.get("WorldManager", "score").get<double>() -
                          corre.get("WorldManager", "initialOffset").get<double>();
    return static_cast<int>(std::trunc(static_cast<float>(result)));
}

// Plays a run that ends at its first obstacle, the second chance declined from the offer's
// controls; returns the score as uploaded.
int playOneRun(CorreSession& corre) {
    playToTheOffer(corre);
    declineTheOffer(corre);
    corre.step(3);
    return uploadedScore(corre);
}

// The log goes out once the new-score answer is in: steps until the client has sent it.
void stepUntilSent(CorreSession& corre) {
    bool busy = true;
    for (int i = 0; i < 100000 && busy; ++i) {
        corre.step();
        busy = corre.get("ScoreAPI", "requestsInFlight").get<int>() > 0;
    }
    ASSERT_FALSE(busy);
}

TEST_F(RunLogE2E, AFinishedRunIsKeptAndReplaysToItsScore) {
    int score = 0;
    {
        CorreSession corre({"--headless", "--automation", "--seed", "11", "--data-dir", dir.string()});
        score = playOneRun(corre);
        corre.ok({{"op", "quit"}});
    }
    const auto files = logs();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.size() > 16 ? name.substr(15) : "", "-" + std::to_string(score) + ".crun") << name;

    for (int i = 0; i < 2; ++i) {
        const Outcome r = runCorre({"--headless", "--replay-run", files[0].string()});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        ASSERT_EQ(r.lines.size(), 1u);
        const Json result = Json::parse(r.lines[0]);
        EXPECT_EQ(result["score"], score);
        EXPECT_EQ(result["end"], "death");
        EXPECT_GT(result["frames"].get<int>(), 90);
        EXPECT_GT(result["gameTime"].get<double>(), 0);
    }
}

TEST_F(RunLogE2E, ARunLeftUnfinishedOrInMemoryLeavesNoLog) {
    {
        CorreSession corre({"--headless", "--automation", "--data-dir", dir.string()});
        // The menu's "Jugar" asks a new player for a name first.
        corre.ok({{"op", "store"},
                  {"action", "set"},
                  {"key", "InstaName"},
                  {"type", "string"},
                  {"value", "@corredor"}});
        corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "StartGame"}});
        corre.step(200);
        corre.ok({{"op", "quit"}});
    }
    EXPECT_TRUE(logs().empty());
    {
        CorreSession corre({"--headless", "--automation", "--memory-store"});
        playOneRun(corre);
        corre.ok({{"op", "quit"}});
    }
    EXPECT_TRUE(logs().empty());
}

TEST_F(RunLogE2E, FilesThatAreNoRunLogOfThisGameAreRefused) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "text.crun") << "{\"corre_record\":1}\n";
    std::ofstream(dir / "cut.crun") << std::string("CRUN\x01\x78\x9c", 7);
    struct Case {
        std::string file;
        std::string error;
    };
    for (const Case& c : {Case{(dir / "missing.crun").string(), "cannot read the run log"},
                          Case{(dir / "text.crun").string(), "not a run log"},
                          Case{(dir / "cut.crun").string(), "the compressed body is damaged or too large"}}) {
        const Outcome r = runCorre({"--headless", "--replay-run", c.file});
        EXPECT_EQ(r.exitCode, 2) << c.file;
        EXPECT_TRUE(r.lines.empty());
        EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
    }
    const Outcome noHeadless = runCorre({"--replay-run", (dir / "text.crun").string()});
    EXPECT_EQ(noHeadless.exitCode, 2);
    EXPECT_NE(noHeadless.errors.find("--replay-run needs --headless"), std::string::npos);
}

// A headless run sent to a real corre-scores: its new-score request, then its log, which the
// service replays; the run shows as verified on the leaderboard.
TEST_F(RunLogE2E, AHeadlessRunIsVerifiedByTheScoreService) {
    scores_test::TempDir storeDir;
    scores_test::ServiceProcess service(
        {"--store", "sqlite:" + (storeDir.path() / "scores.sqlite").string(), "--verify-workers", "1"});
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
    int score = 0;
    {
        CorreSession corre({"--headless", "--automation", "--seed", "11", "--data-dir", dir.string(),
                            "--score-service", base});
        score = playOneRun(corre);
        stepUntilSent(corre);
        EXPECT_EQ(corre.get("ScoreAPI", "pendingRunLogs"), 0);
        corre.ok({{"op", "quit"}});
    }
    Json row;
    const bool verified = scores_test::topRunVerified(service.port(), row);
    EXPECT_TRUE(verified) << row.dump();
    EXPECT_EQ(row["score"], score);
    EXPECT_TRUE(!std::filesystem::exists(dir / "runs-pending") ||
                std::filesystem::is_empty(dir / "runs-pending"));
}

// Plays a run to the offer, asks for the advertisement with the given outcome and lets each of the
// network's answers come through at the next frame; without a reward the player declines. The run
// ends at the next fatal hit. Returns the score as uploaded.
int playRunThroughTheAd(CorreSession& corre, const Json& outcome, bool rewarded) {
    playToTheOffer(corre);
    corre.ok({{"op", "ads"}, {"queue", Json::array({outcome})}});
    click(corre, "addDeathPanel/watchAdButton");
    // The load, then the show's reward and close: each delivery's answer reaches the game at the
    // next frame, and the frames go on while the ad covers the game.
    for (int i = 0; i < 4; ++i) {
        corre.step();
        corre.ok({{"op", "ads"}, {"deliver", true}});
        corre.step(30);
    }
    if (!rewarded) declineTheOffer(corre);
    for (int i = 0; i < 400 && !corre.get("WorldManager", "gameEnded").get<bool>(); ++i)
        corre.step(30);
    return uploadedScore(corre);
}

// Runs that went through the advertisement (its reward, a failed load that grants as well, an ad
// closed before its reward) keep logs that hold every answer of the network: --replay-run plays each
// to its score and the score service verifies it.
TEST_F(RunLogE2E, RunsThroughTheAdvertisementReplayAndAreVerified) {
    const struct {
        const char* name;
        Json outcome;
        bool rewarded;
    } cases[] = {
        {"rewarded", Json{{"response", "demo"}}, true},
        {"failed load", Json{{"load", "fail"}}, true},
        {"closed early", Json{{"watch", "close_early"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        scores_test::TempDir storeDir;
        scores_test::ServiceProcess service(
            {"--store", "sqlite:" + (storeDir.path() / "scores.sqlite").string(), "--verify-workers", "1"});
        const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
        int score = 0;
        {
            CorreSession corre({"--headless", "--automation", "--seed", "5", "--data-dir", dir.string(),
                                "--score-service", base});
            score = playRunThroughTheAd(corre, c.outcome, c.rewarded);
            stepUntilSent(corre);
            corre.ok({{"op", "quit"}});
        }
        const auto files = logs();
        ASSERT_EQ(files.size(), 1u);
        const Outcome r = runCorre({"--headless", "--replay-run", files[0].string()});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        ASSERT_EQ(r.lines.size(), 1u);
        const Json replayed = Json::parse(r.lines[0]);
        EXPECT_EQ(replayed["score"], score);
        EXPECT_EQ(replayed["end"], "death");

        Json row;
        const bool decided = scores_test::topRunVerified(service.port(), row);
        EXPECT_TRUE(decided) << row.dump();
        EXPECT_EQ(row["score"], score);
    }
}

}  // namespace
