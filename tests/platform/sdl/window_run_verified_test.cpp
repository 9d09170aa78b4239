// A run played through the window's automation with real frame times (each step runs with the real
// time since the one before, as the window's own loop does) is sent to a real corre-scores, which
// replays its log and marks the run verified on the leaderboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "../../e2e/CorreSession.h"
#include "../../server/ScoresTestSupport.h"
#include "../../server/ServiceProcess.h"
#include "SdlTestSupport.h"

namespace {

using corre_test::CorreSession;
using corre_test::Json;

TEST(WindowRunVerified, ARunWithRealFrameTimesIsVerifiedByTheScoreService) {
    sdl_test::useHeadlessDrivers();
    scores_test::TempDir dir;
    scores_test::ServiceProcess service(
        {"--store", "sqlite:" + (dir.path() / "scores.sqlite").string(), "--verify-workers", "1"});
    CorreSession corre({"--automation", "--seed", "11", "--data-dir", (dir.path() / "data").string(),
                        "--score-service", "http://127.0.0.1:" + std::to_string(service.port())});
    auto last = std::chrono::steady_clock::now();
    auto frame = [&] {
        const auto now = std::chrono::steady_clock::now();
        const double dt = std::min(std::chrono::duration<double>(now - last).count(), 1.0 / 3);
        last = now;
        corre.ok({{"op", "step"}, {"frames", 1}, {"dt", dt}});
    };
    // The menu's "Jugar" asks a new player for a name first.
    corre.ok({{"op", "store"},
              {"action", "set"},
              {"key", "InstaName"},
              {"type", "string"},
              {"value", "@corredor"}});
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "StartGame"}});
    frame();
    frame();
    for (int i = 0; i < 100000 && !corre.get("WorldManager", "isLifeAddUsed").get<bool>(); ++i)
        frame();
    frame();
    corre.ok({{"op", "call"},
              {"object", "addDeathPanel/declineButton"},
              {"component", "Button"},
              {"method", "Click"}});
    frame();
    corre.ok({{"op", "call"},
              {"object", "adQuestionPanel/yesButton"},
              {"component", "Button"},
              {"method", "Click"}});
    for (int i = 0; i < 3; ++i)
        frame();
    ASSERT_EQ(corre.get("WorldManager", "gameEnded"), true);
    for (int i = 0; i < 100000 && corre.get("ScoreAPI", "requestsInFlight").get<int>() > 0; ++i)
        frame();
    EXPECT_EQ(corre.get("ScoreAPI", "pendingRunLogs"), 0);

    Json row;
    EXPECT_TRUE(scores_test::topRunVerified(service.port(), row)) << row.dump();
    corre.ok({{"op", "quit"}});
}

}  // namespace
