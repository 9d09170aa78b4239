// The kept-log routes of the corre-scores program over a loopback socket, without a game: keys that
// are not a run's, runs without a kept log, the per-address limit of log fetches, rows without an
// address, and the options of the bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RunAddress.h"
#include "ScoresTestSupport.h"
#include "ServiceProcess.h"

using scores_test::ask;
using scores_test::Connection;
using scores_test::get;
using scores_test::headerValue;
using scores_test::post;
using scores_test::ServiceProcess;
using testing::HasSubstr;

namespace {

const std::string kGameId(64, 'a');

TEST(RunWatchProcessTest, KeysThatNameNoKeptRunAnswerClearly) {
    scores_test::TempDir dir;
    ServiceProcess service({"--store", "sqlite:" + (dir.path() / "s.sqlite").string(), "--board", "all"});
    // A stored run without a log: its row carries no address, and its key finds nothing.
    const auto stored = ask(service.port(), post("/new-score", scores_test::body(321, "@sinlog")));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 200);
    const auto board = ask(service.port(), get("/top-scores"));
    ASSERT_TRUE(board);
    const auto row = nlohmann::json::parse(board->body)["top_scores"].at(0);
    EXPECT_EQ(row["username"], "sinlog");
    EXPECT_FALSE(row.contains("run_url")) << row.dump();
    EXPECT_FALSE(row.contains("run_version")) << row.dump();
    const auto page = ask(service.port(), get("/"));
    ASSERT_TRUE(page);
    EXPECT_THAT(page->body, HasSubstr("@sinlog"));
    EXPECT_THAT(page->body, testing::Not(HasSubstr("corre://")));

    const std::string storedKey =
        scores::runAddressKey(scores::gameId(321, "@sinlog", scores_test::separator()), "2026-12-24T10:00:00",
                              "2026-12-24T10:05:00");
    struct Case {
        std::string target;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {"/runs/" + storedKey, 404, "no run log is kept under that key"},
        {"/runs/" + kGameId + "-20261224T100000-20261224T100500", 404, "no run log is kept"},
        {"/runs/" + kGameId + "-20261224T100000-20261224T100500?x=1", 404, "no run log is kept"},
        {"/runs/", 400, "not the key of a run"},
        {"/runs/42", 400, "not the key of a run"},
        {"/runs/" + kGameId + "-20260230T100000-20261224T100500", 400,
         "not the key of a run"},  // 30 February
        {"/runs/" + std::string(64, 'A') + "-20261224T100000-20261224T100500", 400, "not the key of a run"},
        {"/runs/" + kGameId + "-20261224T100000-20261224T100500x", 400, "not the key of a run"},
        {"/runs/" + kGameId + "-2026-12-24T10:00:00-20261224T100500", 400, "not the key of a run"},
        {"/runs/..%2F..%2Fetc%2Fpasswd", 400, "not the key of a run"},
    };
    for (const Case& c : cases) {
        const auto r = ask(service.port(), get(c.target));
        ASSERT_TRUE(r) << c.target;
        EXPECT_EQ(r->status, c.status) << c.target;
        EXPECT_THAT(r->body, HasSubstr(c.text)) << c.target;
        EXPECT_THAT(headerValue(r->headers, "Content-Type"), HasSubstr("text/plain")) << c.target;
    }
    // Other methods than GET and HEAD are refused.
    const auto posted = ask(service.port(), post("/runs/" + storedKey, "x"));
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405);
    EXPECT_EQ(headerValue(posted->headers, "Allow"), "GET, HEAD");
}

TEST(RunWatchProcessTest, LogFetchesHaveAPerAddressLimitOfTheirOwn) {
    scores_test::TempDir dir;
    ServiceProcess service({"--store", "sqlite:" + (dir.path() / "s.sqlite").string(), "--run-fetch-limit",
                            "0.01/3", "--rate-limit", "0.01/1"});
    const std::string target = "/runs/" + kGameId + "-20261224T100000-20261224T100500";
    for (int i = 0; i < 3; ++i) {
        const auto r = ask(service.port(), get(target));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << i;
    }
    const auto limited = ask(service.port(), get(target));
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->status, 429);
    EXPECT_GE(std::stoi(headerValue(limited->headers, "Retry-After")), 1);
    // The limit is the fetches' own: the board and a new score are not held back by it, nor do they
    // spend it.
    const auto board = ask(service.port(), get("/top-scores"));
    ASSERT_TRUE(board);
    EXPECT_EQ(board->status, 200);
    const auto stored = ask(service.port(), post("/new-score", scores_test::body(5, "@otra")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
}

TEST(RunWatchProcessTest, TheBoundOfKeptLogsIsAnOption) {
    {
        ServiceProcess help({"--help"}, false);
        EXPECT_EQ(help.wait(), 0);
        for (const char* text : {"--keep-run-logs N", "--run-log-bytes B", "--run-fetch-limit R[/B]",
                                 "CORRE_SCORES_KEEP_RUN_LOGS"})
            EXPECT_THAT(help.joined(), HasSubstr(text));
    }
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--keep-run-logs", "-1"},
                                               {"--keep-run-logs", "many"},
                                               {"--run-log-bytes", "1.5"},
                                               {"--run-fetch-limit", "fast"}}) {
        ServiceProcess p(bad, false);
        EXPECT_EQ(p.wait(), 2) << bad[0] << " " << bad[1];
        EXPECT_THAT(p.joined(), HasSubstr(bad[0] + " wants"));
    }
}

}  // namespace
