// The boards by period and the order of ties as clients meet them: over a loopback socket to the
// real listener, on both stores, with the store's clock set by the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Listener.h"
#include "ScoreService.h"
#include "ScoresTestSupport.h"

using namespace scores;
using scores_test::Connection;
using scores_test::get;
using scores_test::post;

namespace {

constexpr std::int64_t kSundayNoon = 1798372800;  // 2026-12-27, a Sunday, 12:00 UTC

class BoardOverSocket : public testing::TestWithParam<scores_test::StoreKind> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_POSTGRES(GetParam());
        location_.emplace(GetParam());
        StoreOptions options;
        options.utcNow = [this] { return now_.load(); };
        store_ = location_->open(options);
        service_ = std::make_unique<ScoreService>(
            ServiceConfig{scores_test::separator(), "1.0.0", "", "http://127.0.0.1/", {0, 0}, nullptr},
            *store_);
        ListenerConfig config;
        config.host = "127.0.0.1";
        config.threads = 2;
        listener_ = std::make_unique<Listener>(config, *service_);
        listener_->start();
        port_ = listener_->port();
        runner_ = std::thread([this] { listener_->run(false); });
    }
    void TearDown() override {
        if (listener_) {
            listener_->stop();
            runner_.join();
        }
        if (service_) service_->stopVerifying();
    }
    Connection::Response send(const std::string& bytes) {
        Connection c(port_);
        EXPECT_TRUE(c.send(bytes));
        auto r = c.readResponse();
        EXPECT_TRUE(r);
        return r ? *r : Connection::Response{};
    }
    void postRun(std::int32_t score, const std::string& name, const std::string& start,
                 const std::string& end) {
        const auto r =
            send(post("/new-score", scores::newScoreBody(score, name, start, end, scores_test::separator())));
        ASSERT_EQ(r.status, 200) << r.body;
    }
    // "name score ranking" of each row of the answer to `target`.
    std::vector<std::string> rows(const std::string& target) {
        const auto r = send(get(target));
        EXPECT_EQ(r.status, 200) << target << ": " << r.body;
        std::vector<std::string> out;
        if (r.status != 200) return out;
        const auto doc = nlohmann::json::parse(r.body);
        for (const auto& row : doc["top_scores"])
            out.push_back(row["username"].get<std::string>() + " " + std::to_string(row["score"].get<int>()) +
                          " " + std::to_string(row["ranking"].get<int>()));
        return out;
    }

    std::atomic<std::int64_t> now_{kSundayNoon};
    std::optional<scores_test::StoreLocation> location_;
    std::unique_ptr<ScoreStore> store_;
    std::unique_ptr<ScoreService> service_;
    std::unique_ptr<Listener> listener_;
    std::thread runner_;
    std::uint16_t port_ = 0;
};

// Equal scores rank in the order the service stored them, whatever start and end the devices
// claim (the times are local and chosen by the client); the same on the windows around a name.
TEST_P(BoardOverSocket, EqualScoresRankByStoreOrderNotByClaimedTimes) {
    postRun(700, "@first", "2026-12-27T23:00:00", "2026-12-27T23:59:59");
    postRun(700, "@second", "2000-01-01T00:00:00", "2000-01-01T00:00:01");  // claims the earliest times
    postRun(700, "@third", "2026-12-27T10:00:00", "2026-12-27T09:00:00");   // ends before it starts
    postRun(900, "@top", "2026-12-27T10:00:00", "2026-12-27T10:05:00");
    postRun(700, "@first", "1999-01-01T00:00:00", "1999-01-01T00:00:01");  // equal to its best: no move
    const std::vector<std::string> board = {"top 900 1", "first 700 2", "second 700 3", "third 700 4"};
    EXPECT_EQ(rows("/top-scores"), board);
    EXPECT_EQ(rows("/top-scores?limit=2"), std::vector<std::string>(board.begin(), board.begin() + 2));
    EXPECT_EQ(rows("/top-scores?around=second&limit=1"), std::vector<std::string>{"second 700 3"});
    EXPECT_EQ(rows("/top-scores?around=%40third&limit=2"),
              (std::vector<std::string>{"second 700 3", "third 700 4"}));
    EXPECT_EQ(rows("/top-scores?around=first&limit=3&period=day"),
              (std::vector<std::string>{"top 900 1", "first 700 2", "second 700 3"}));
}

// Each period's board holds the runs the service stored in it, with limit and around on each,
// and a period that is not one of the four is refused.
TEST_P(BoardOverSocket, PeriodBoardsHoldTheRunsStoredInTheirPeriod) {
    postRun(300, "@sunday", "2026-12-28T09:00:00", "2026-12-28T09:05:00");  // a device ahead of UTC
    now_ = kSundayNoon + 12 * 3600;                                         // Monday 00:00 UTC
    postRun(200, "@monday", "2026-12-27T18:00:00", "2026-12-27T18:05:00");  // a device behind UTC
    postRun(100, "@late", "2026-12-28T00:00:00", "2026-12-28T00:05:00");
    struct Case {
        std::string target;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"/top-scores", {"sunday 300 1", "monday 200 2", "late 100 3"}},
        {"/top-scores?period=all", {"sunday 300 1", "monday 200 2", "late 100 3"}},
        {"/top-scores?period=day", {"monday 200 1", "late 100 2"}},
        {"/top-scores?period=week", {"monday 200 1", "late 100 2"}},
        {"/top-scores?period=month", {"sunday 300 1", "monday 200 2", "late 100 3"}},
        {"/top-scores?period=day&limit=1", {"monday 200 1"}},
        {"/top-scores?period=day&around=late&limit=1", {"late 100 2"}},
        {"/top-scores?period=month&around=late&limit=2", {"monday 200 2", "late 100 3"}},
        {"/top-scores?period=week&verified=only", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows(c.target), c.rows) << c.target;
    EXPECT_EQ(send(get("/top-scores?period=day&around=sunday")).status, 404);
    for (const char* bad : {"/top-scores?period=year", "/top-scores?period=", "/top-scores?period=DAY",
                            "/top-scores?period=week&verified=yes", "/?period=hour"})
        EXPECT_EQ(send(get(bad)).status, 400) << bad;
    // The page offers the four boards and shows the one asked for.
    const auto page = send(get("/?period=day"));
    ASSERT_EQ(page.status, 200);
    for (const char* link : {"?period=all", "?period=day", "?period=week", "?period=month"})
        EXPECT_THAT(page.body, testing::HasSubstr(link));
    EXPECT_THAT(page.body, testing::HasSubstr("@monday"));
    EXPECT_THAT(page.body, testing::Not(testing::HasSubstr("@sunday")));
}

INSTANTIATE_TEST_SUITE_P(Stores, BoardOverSocket,
                         testing::Values(scores_test::StoreKind::Sqlite, scores_test::StoreKind::Postgres),
                         scores_test::kindName);

}  // namespace
