// The corre-scores program itself: its options, a stop on SIGTERM that answers and commits what
// was received, and two instances over one PostgreSQL database serving one leaderboard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "ScoresTestSupport.h"
#include "ServiceProcess.h"
#include "SqliteScoreStore.h"
#include "engine/Json.h"

using scores_test::ask;
using scores_test::Connection;
using scores_test::get;
using scores_test::post;
using scores_test::ServiceProcess;
using testing::HasSubstr;

namespace {

TEST(ProcessTest, HelpVersionAndBadOptions) {
    {
        ServiceProcess help({"--help"}, false);
        EXPECT_EQ(help.wait(), 0);
        EXPECT_THAT(help.joined(), HasSubstr("--rate-limit R[/B]"));
        EXPECT_THAT(help.joined(), HasSubstr("CORRE_SCORES_STORE"));
        EXPECT_THAT(help.joined(), HasSubstr("--board verified|all"));
        EXPECT_THAT(help.joined(), HasSubstr("--read-budget S"));
    }
    {
        ServiceProcess version({"--version"}, false);
        EXPECT_EQ(version.wait(), 0);
        EXPECT_THAT(version.joined(), testing::StartsWith("corre-scores "));
    }
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--bogus"},
                                               {"--rate-limit", "fast"},
                                               {"--listen", "nowhere"},
                                               {"--separator", "ab"},
                                               {"--board", "best"},
                                               {"--read-rate-limit", "fast"},
                                               {"--read-threads", "0"},
                                               {"--read-budget", "0"},
                                               {"--store"}}) {
        ServiceProcess p(bad, false);
        EXPECT_EQ(p.wait(), 2) << bad[0];
        EXPECT_THAT(p.joined(), HasSubstr("usage: corre-scores"));
    }
    scores_test::TempDir dir;
    ServiceProcess unopenable({"--store", "sqlite:" + (dir.path() / "no" / "such" / "dir.sqlite").string()},
                              false);
    EXPECT_EQ(unopenable.wait(), 1);
    EXPECT_THAT(unopenable.joined(), HasSubstr("cannot open the store"));
}

TEST(ProcessTest, SigtermClosesIdleConnectionsAndKeepsEveryAcknowledgedRun) {
    scores_test::TempDir dir;
    const std::string file = (dir.path() / "scores.sqlite").string();
    ServiceProcess service({"--store", "sqlite:" + file, "--threads", "2"});
    for (int i = 0; i < 20; ++i) {
        // Score and name both change with i, so the 20 bodies are 20 different runs and none
        // counts as a resend.
        auto r = ask(service.port(), post("/new-score", scores_test::body(i, "@term" + std::to_string(i))));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200);
    }
    // The answer is read before the signal is sent, so at that moment this connection is open with
    // no request under way. The service must close it by itself, or the wait for its exit would
    // hang on a client that says nothing.
    Connection idle(service.port());
    ASSERT_TRUE(idle.send(get("/healthz")));
    ASSERT_TRUE(idle.readResponse());

    service.signal(SIGTERM);
    EXPECT_TRUE(idle.readUntilClosed().closed);
    EXPECT_EQ(service.wait(), 0);
    EXPECT_THAT(service.joined(), HasSubstr("GET /healthz 200"));
    EXPECT_EQ(service.lines().back(), "corre-scores stopped");
    // The file is opened afresh after the process has ended, so the count comes from what reached
    // the disk and not from the service's own figures.
    EXPECT_EQ(scores::SqliteScoreStore(file).storedRuns(), 20);
}

TEST(ProcessTest, EveryAcknowledgedRunSurvivesTheServiceBeingKilled) {
    scores_test::TempDir dir;
    const std::string file = (dir.path() / "scores.sqlite").string();
    // A rate of 0 turns the limit off. The 150 requests come from one address and must not be
    // refused for their number.
    ServiceProcess service({"--store", "sqlite:" + file, "--rate-limit", "0"});
    // Clients at once, so that their runs share commits.
    std::atomic<int> acknowledged{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t)
        clients.emplace_back([&, t] {
            // Each client reads an answer before it sends its next run, so up to six requests are
            // under way together. Six names with 25 scores each make 150 different runs.
            Connection c(service.port());
            for (int i = 0; i < 25; ++i) {
                if (!c.send(post("/new-score", scores_test::body(i, "@kill" + std::to_string(t))))) return;
                auto r = c.readResponse();
                if (r && r->status == 200) ++acknowledged;
            }
        });
    for (auto& c : clients)
        c.join();
    // The signal comes after the clients are joined, so their answers have been read by then.
    // SIGKILL cannot be caught, which leaves the service no chance to write anything more.
    service.signal(SIGKILL);
    EXPECT_EQ(service.wait(), 128 + SIGKILL);
    // This count is checked first because the stored number below proves something only if all 150
    // runs were really acknowledged.
    EXPECT_EQ(acknowledged.load(), 150);
    EXPECT_EQ(scores::SqliteScoreStore(file).storedRuns(), 150);
}

TEST(ProcessTest, SettingsComeFromTheEnvironmentAndTheFlags) {
    scores_test::TempDir dir;
    ::setenv("CORRE_SCORES_MESSAGE", "desde el entorno", 1);
    ::setenv("CORRE_SCORES_MIN_VERSION", "3.0", 1);
    // The child takes its environment when it is started, so the variables are set before this
    // line and removed after it, which keeps them from the tests that follow. The minimum version
    // is given both ways to show which one wins.
    ServiceProcess service(
        {"--store", "sqlite:" + (dir.path() / "s.sqlite").string(), "--min-version", "2.0"});
    ::unsetenv("CORRE_SCORES_MESSAGE");
    ::unsetenv("CORRE_SCORES_MIN_VERSION");
    auto board = ask(service.port(), get("/top-scores"));
    ASSERT_TRUE(board);
    EXPECT_EQ(engine::Json::parse(board->body)["leaderboard_msg"], "desde el entorno");
    // 2.5 lies between the two minimums, so the answer tells them apart: against 3.0 it would be
    // "true".
    auto version = ask(service.port(), get("/check-version?version=2.5"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->body, "false");  // the flag's 2.0, not the environment's 3.0
}

// By default the board lists verified runs only: a run stored without a verified log is not on it.
// --board all (or CORRE_SCORES_BOARD=all) lists every stored run.
TEST(ProcessTest, TheBoardListsVerifiedRunsUnlessAllAreAskedFor) {
    scores_test::TempDir dir;
    const std::string store = "sqlite:" + (dir.path() / "s.sqlite").string();
    auto rows = [](std::uint16_t port, const std::string& target) {
        auto r = ask(port, get(target));
        EXPECT_TRUE(r && r->status == 200) << target;
        return r ? engine::Json::parse(r->body)["top_scores"].size() : 0;
    };
    {
        ServiceProcess byDefault({"--store", store});
        ASSERT_EQ(ask(byDefault.port(), post("/new-score", scores_test::body(42, "@sinlog")))->status, 200);
        EXPECT_EQ(rows(byDefault.port(), "/top-scores"), 0u);
        EXPECT_EQ(ask(byDefault.port(), get("/top-scores?around=sinlog"))->status, 404);
        EXPECT_THAT(ask(byDefault.port(), get("/"))->body, testing::Not(HasSubstr("sinlog")));
    }
    {
        ServiceProcess all({"--store", store, "--board", "all"});
        EXPECT_EQ(rows(all.port(), "/top-scores"), 1u);
        EXPECT_EQ(rows(all.port(), "/top-scores?around=sinlog"), 1u);
        EXPECT_THAT(ask(all.port(), get("/"))->body, HasSubstr("sinlog"));
    }
    ::setenv("CORRE_SCORES_BOARD", "all", 1);
    ServiceProcess fromEnvironment({"--store", store});
    ::unsetenv("CORRE_SCORES_BOARD");
    EXPECT_EQ(rows(fromEnvironment.port(), "/top-scores"), 1u);
}

TEST(ProcessTest, PictureAddressesCarryThePortTheSystemPicked) {
    scores_test::TempDir dir;
    // Listening on 127.0.0.1:0 and without --public-url: the base comes from the bound port.
    ServiceProcess service({"--store", "sqlite:" + (dir.path() / "s.sqlite").string(), "--board", "all"});
    ASSERT_NE(service.port(), 0);
    ASSERT_EQ(ask(service.port(), post("/new-score", scores_test::body(42, "@puerto")))->status, 200);
    auto board = ask(service.port(), get("/top-scores"));
    ASSERT_TRUE(board);
    const auto rows = engine::Json::parse(board->body)["top_scores"];
    ASSERT_EQ(rows.size(), 1u);
    const std::string url = rows[0]["image_url"];
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port()) + "/";
    ASSERT_EQ(url.substr(0, base.size()), base) << url;
    auto picture = ask(service.port(), get(url.substr(base.size() - 1)));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // A base given with --public-url stays as given, whatever port is bound (same store, so the
    // row is there).
    service.signal(SIGTERM);
    ASSERT_EQ(service.wait(), 0);
    ServiceProcess named({"--store", "sqlite:" + (dir.path() / "s.sqlite").string(), "--public-url",
                          "http://scores.test:4000", "--board", "all"});
    auto namedBoard = ask(named.port(), get("/top-scores"));
    ASSERT_TRUE(namedBoard);
    EXPECT_EQ(engine::Json::parse(namedBoard->body)["top_scores"][0]["image_url"],
              "http://scores.test:4000/avatars/puerto.png");
}

TEST(ProcessTest, TwoInstancesOverOnePostgresDatabaseServeOneLeaderboard) {
    if (!scores_test::postgresUrl()) GTEST_SKIP() << "CORRE_SCORES_TEST_POSTGRES is not set";
    scores_test::StoreLocation location(scores_test::StoreKind::Postgres);
    ServiceProcess a({"--store", location.location(), "--rate-limit", "0", "--board", "all"});
    ServiceProcess b({"--store", location.location(), "--rate-limit", "0", "--board", "all"});

    auto names = [](std::uint16_t port) {
        std::vector<std::string> out;
        auto r = ask(port, get("/top-scores"));
        if (!r) return out;
        const auto doc = engine::Json::parse(r->body);
        for (const auto& row : doc["top_scores"])
            out.push_back(row["username"]);
        return out;
    };
    ASSERT_EQ(ask(a.port(), post("/new-score", scores_test::body(100, "@en_a")))->status, 200);
    ASSERT_EQ(ask(b.port(), post("/new-score", scores_test::body(200, "@en_b")))->status, 200);
    const std::vector<std::string> both = {"en_b", "en_a"};
    EXPECT_TRUE(scores_test::eventually([&] { return names(a.port()) == both && names(b.port()) == both; }));

    // The same body to both at once, from several clients: stored once.
    const std::string resend = scores_test::body(300, "@resend");
    std::vector<std::thread> senders;
    std::atomic<int> ok{0};
    for (int i = 0; i < 6; ++i)
        senders.emplace_back([&, i] {
            auto r = ask(i % 2 ? a.port() : b.port(), post("/new-score", resend));
            if (r && r->status == 200) ++ok;
        });
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(ok.load(), 6);
    auto metrics = ask(a.port(), get("/metrics"));
    ASSERT_TRUE(metrics);
    EXPECT_THAT(metrics->body, HasSubstr("corre_scores_stored_runs 3\n"));
    const std::vector<std::string> three = {"resend", "en_b", "en_a"};
    EXPECT_TRUE(
        scores_test::eventually([&] { return names(a.port()) == three && names(b.port()) == three; }));
}

}  // namespace
