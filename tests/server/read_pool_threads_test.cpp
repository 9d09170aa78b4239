// Reads of the store over the real listener: while store reads are stuck, the cheap requests
// (/healthz, the kept default board, /metrics) are answered at once, reads past their time budget
// get 503 with Retry-After, a full read queue refuses at once, and every address has a read limit
// of its own in which a large page weighs more than the kept board; and (PostgreSQL) with every
// reader connection of the store held by a stuck read, /metrics still answers at once, counting
// the runs of another instance too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "Listener.h"
#include "ScoresTestSupport.h"
#include "SqliteScoreStore.h"

using namespace scores;
using scores_test::Connection;
using scores_test::get;
using testing::HasSubstr;

namespace {

// A store whose board reads and run look-ups wait at a gate until the test opens it, or until the
// read deadline of their thread passes (then they throw, as the real stores give up such a read).
class StuckReadStore final : public ScoreStore {
  public:
    explicit StuckReadStore(ScoreStore& inner) : inner_(inner) {}
    void insert(Run run, InsertDone done) override { inner_.insert(std::move(run), std::move(done)); }
    std::vector<BoardRow> top(std::size_t limit) override {
        stall();
        return inner_.top(limit);
    }
    std::optional<std::vector<BoardRow>> around(std::string_view name, std::size_t limit) override {
        stall();
        return inner_.around(name, limit);
    }
    std::vector<BoardRow> topVerified(std::size_t limit) override {
        stall();
        return inner_.topVerified(limit);
    }
    std::optional<std::vector<BoardRow>> aroundVerified(std::string_view name, std::size_t limit) override {
        stall();
        return inner_.aroundVerified(name, limit);
    }
    std::optional<StoredVerification> find(const RunKey& key) override {
        stall();
        return inner_.find(key);
    }
    void setVerification(const RunKey& key, std::string_view status, std::string_view reason) override {
        inner_.setVerification(key, status, reason);
    }
    std::int64_t storedRuns() override { return inner_.storedRuns(); }
    std::uint64_t revision() override { return inner_.revision(); }
    void close() override { inner_.close(); }

    void shut() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until `n` reads are stuck at the gate.
    bool waitForStuck(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return stuck_ >= n; });
    }

  private:
    void stall() {
        std::unique_lock lock(mutex_);
        ++stuck_;
        changed_.notify_all();
        const auto deadline = ReadDeadline::current();
        const auto isOpen = [this] { return open_; };
        const bool opened =
            deadline ? changed_.wait_until(lock, *deadline, isOpen) : (changed_.wait(lock, isOpen), true);
        --stuck_;
        if (!opened) throw std::runtime_error("the read ran past its deadline");
    }

    ScoreStore& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int stuck_ = 0;
    bool open_ = true;
};

class ReadPoolTest : public testing::Test {
  protected:
    ReadPoolTest() : inner_((dir_.path() / "scores.sqlite").string()), store_(inner_) {}
    ~ReadPoolTest() override {
        store_.open();
        if (listener_) {
            listener_->stop();
            runner_.join();
        }
    }

    // The read limit's clock stands still unless a test moves it: no token comes back by itself.
    void start(ReadPoolConfig reads, RateLimit readLimit = {0, 0}) {
        ServiceConfig config{scores_test::separator(), "1.0.0", "", "http://127.0.0.1/", {0, 0}, nullptr};
        config.reads = reads;
        config.readRateLimit = readLimit;
        service_ = std::make_unique<ScoreService>(config, store_, [this] { return now_.load(); });
        ListenerConfig listen;
        listen.host = "127.0.0.1";
        listen.threads = 2;
        listener_ = std::make_unique<Listener>(listen, *service_);
        listener_->start();
        port_ = listener_->port();
        runner_ = std::thread([this] { listener_->run(false); });
    }

    std::optional<Connection::Response> ask(const std::string& target,
                                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        Connection c(port_);
        if (!c.send(get(target))) return std::nullopt;
        return c.readResponse(limit);
    }

    scores_test::TempDir dir_;
    SqliteScoreStore inner_;
    StuckReadStore store_;
    std::atomic<std::chrono::steady_clock::time_point> now_{std::chrono::steady_clock::now()};
    std::unique_ptr<ScoreService> service_;
    std::unique_ptr<Listener> listener_;
    std::thread runner_;
    std::uint16_t port_ = 0;
};

TEST_F(ReadPoolTest, CheapRequestsAreAnsweredWhileStoreReadsAreStuckAndThoseGet503AtTheirBudget) {
    start({2, 64, std::chrono::milliseconds(1500)});
    ASSERT_EQ(inner_.insertAndWait(scores_test::run(50, "@ana")), InsertOutcome::Stored);
    // The default board is kept from the first read on.
    const auto first = ask("/top-scores");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);

    store_.shut();
    // Every kind of store read, side by side; each waits at the gate on a reader thread or in the
    // queue behind them.
    const std::vector<std::string> reads = {
        "/top-scores?limit=1000", "/top-scores?around=ana", "/top-scores?verified=only",
        "/run-status?game_id=" + std::string(64, 'a') +
            "&game_started_at=2026-12-24T10:00:00&game_ended_at=2026-12-24T10:05:00",
        "/"};
    std::vector<std::optional<Connection::Response>> answers(reads.size());
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < reads.size(); ++i)
        clients.emplace_back([&, i] { answers[i] = ask(reads[i]); });
    ASSERT_TRUE(store_.waitForStuck(2));

    // With both reader threads stuck, the cheap requests do not wait.
    for (const char* cheap : {"/healthz", "/top-scores", "/metrics", "/check-version?version=1.0"}) {
        const auto started = std::chrono::steady_clock::now();
        const auto r = ask(cheap, std::chrono::milliseconds(1000));
        ASSERT_TRUE(r) << cheap;
        EXPECT_EQ(r->status, 200) << cheap;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000)) << cheap;
    }
    for (auto& t : clients)
        t.join();
    for (std::size_t i = 0; i < reads.size(); ++i) {
        ASSERT_TRUE(answers[i]) << reads[i];
        EXPECT_EQ(answers[i]->status, 503) << reads[i];
        EXPECT_EQ(scores_test::headerValue(answers[i]->headers, "Retry-After"), "2") << reads[i];
    }

    // Once the store answers again, so do the reads.
    store_.open();
    const auto page = ask("/top-scores?limit=1000");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_THAT(page->body, HasSubstr("\"username\":\"ana\""));
}

TEST_F(ReadPoolTest, AFullReadQueueRefusesAtOnce) {
    // One reader thread and one place in the queue; a budget far beyond the test's waits.
    start({1, 1, std::chrono::seconds(60)});
    store_.shut();
    std::optional<Connection::Response> running;
    std::thread a([&] { running = ask("/top-scores?limit=10"); });
    ASSERT_TRUE(store_.waitForStuck(1));
    // Of two more reads one takes the queue's place and one is refused at once, while the gate is
    // still shut.
    std::optional<Connection::Response> more[2];
    std::atomic<int> answered{0};
    std::thread b([&] {
        more[0] = ask("/top-scores?limit=20");
        ++answered;
    });
    std::thread c([&] {
        more[1] = ask("/top-scores?limit=30");
        ++answered;
    });
    ASSERT_TRUE(scores_test::eventually([&] { return answered.load() >= 1; }));
    store_.open();
    a.join();
    b.join();
    c.join();
    ASSERT_TRUE(running && more[0] && more[1]);
    EXPECT_EQ(running->status, 200);
    std::vector<int> statuses = {more[0]->status, more[1]->status};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{200, 503}));
    const auto& refused = more[0]->status == 503 ? *more[0] : *more[1];
    EXPECT_EQ(scores_test::headerValue(refused.headers, "Retry-After"), "60");
}

TEST_F(ReadPoolTest, EachAddressHasAReadLimitInWhichLargePagesWeighMore) {
    // 12 tokens, none coming back while the clock stands still.
    start({2, 64, std::chrono::seconds(5)}, RateLimit{1, 12});
    ASSERT_EQ(inner_.insertAndWait(scores_test::run(50, "@ana")), InsertOutcome::Stored);
    struct Step {
        std::string target;
        int status;
    };
    const std::vector<Step> steps = {
        {"/top-scores?limit=1000", 200},  // 11 of the 12 tokens
        {"/top-scores?limit=1000", 429},  // 11 more: not there
        {"/top-scores?limit=50", 429},    // 2: not there
        {"/top-scores", 200},             // the default board: the last token
        {"/top-scores", 429},
        {"/healthz", 200},  // not a read of the board: never limited
        {"/metrics", 200},
    };
    for (const Step& step : steps) {
        const auto r = ask(step.target);
        ASSERT_TRUE(r) << step.target;
        EXPECT_EQ(r->status, step.status) << step.target;
        if (step.status == 429) {
            EXPECT_FALSE(scores_test::headerValue(r->headers, "Retry-After").empty()) << step.target;
        }
    }
    // Retry-After says when enough tokens are back: 11 tokens at 1 a second.
    const auto big = ask("/top-scores?limit=1000");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 429);
    EXPECT_EQ(scores_test::headerValue(big->headers, "Retry-After"), "11");
    // Time passes: the tokens come back.
    now_ = now_.load() + std::chrono::seconds(11);
    const auto later = ask("/top-scores?limit=1000");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->status, 200);
}

}  // namespace

namespace {

// A stop while reads are stuck answers them by their budget and ends: a stuck read holds neither
// the listener's threads nor the reader threads past its deadline.
TEST_F(ReadPoolTest, AStopWhileReadsAreStuckEndsWithinTheirBudget) {
    // As many reader threads as reads, so that every read is known to be received (stuck at the
    // gate) before the stop.
    start({4, 64, std::chrono::milliseconds(1000)});
    store_.shut();
    std::vector<std::optional<Connection::Response>> answers(4);
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < answers.size(); ++i)
        clients.emplace_back([&, i] { answers[i] = ask("/top-scores?limit=" + std::to_string(100 + i)); });
    ASSERT_TRUE(store_.waitForStuck(4));

    const auto stopping = std::chrono::steady_clock::now();
    listener_->stop();
    runner_.join();
    listener_.reset();
    service_.reset();  // joins the reader threads
    // The gate never opened: only the deadlines ended the reads. Far below the test's time limit
    // and far above the budget, so that a busy machine does not decide.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(15));
    for (auto& t : clients)
        t.join();
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ASSERT_TRUE(answers[i]) << i;
        EXPECT_EQ(answers[i]->status, 503) << i;
    }
}

// One statement on a connection of the test's own; throws unless it succeeded.
std::string pgValue(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    const auto status = PQresultStatus(r);
    std::string value = status == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : std::string();
    PQclear(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) throw std::runtime_error(PQerrorMessage(c));
    return value;
}

TEST(PostgresReadersTest, MetricsAnswerAtOnceWhileEveryReaderConnectionIsHeldByAStuckRead) {
    if (!scores_test::postgresUrl()) GTEST_SKIP() << "CORRE_SCORES_TEST_POSTGRES is not set";
    const scores_test::StoreLocation location(scores_test::StoreKind::Postgres);
    PGconn* locker = PQconnectdb(location.location().c_str());
    ASSERT_EQ(PQstatus(locker), CONNECTION_OK) << PQerrorMessage(locker);
    StoreOptions options;
    options.readers = 2;
    auto store = location.open(options);
    // The reader connections asked for, beside the store's writer, follower and listener.
    EXPECT_TRUE(scores_test::eventually([&] {
        return pgValue(locker,
                       "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                       "pg_backend_pid()") == "5";
    }));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(store->insertAndWait(scores_test::run(10 + i, "@r" + std::to_string(i))),
                  InsertOutcome::Stored);
    auto other = location.open();
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(other->insertAndWait(scores_test::run(20 + i, "@o" + std::to_string(i))),
                  InsertOutcome::Stored);

    ServiceConfig config{scores_test::separator(), "1.0.0", "", "http://127.0.0.1/", {0, 0}, nullptr};
    config.reads = {2, 64, std::chrono::milliseconds(30000)};
    ScoreService service(config, *store);
    ListenerConfig listen;
    listen.host = "127.0.0.1";
    listen.threads = 2;
    Listener listener(listen, service);
    listener.start();
    std::thread runner([&] { listener.run(false); });

    // The board's table locked: a read of it on each reader connection waits.
    pgValue(locker, "BEGIN");
    pgValue(locker, "LOCK TABLE best IN ACCESS EXCLUSIVE MODE");
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] { store->topOf(false, Period::All, 10); });
    EXPECT_TRUE(scores_test::eventually([&] {
        return pgValue(locker,
                       "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                       "wait_event_type = 'Lock'") == "2";
    }));
    // Every answer comes at once, and the count comes to the runs of both instances.
    EXPECT_TRUE(scores_test::eventually([&] {
        Connection c(listener.port());
        if (!c.send(get("/metrics"))) return false;
        const auto r = c.readResponse(std::chrono::milliseconds(1000));
        EXPECT_TRUE(r && r->status == 200);
        return r && r->body.find("corre_scores_stored_runs 5\n") != std::string::npos;
    }));
    pgValue(locker, "COMMIT");
    for (std::thread& t : readers)
        t.join();
    PQfinish(locker);
    listener.stop();
    runner.join();
}

}  // namespace
