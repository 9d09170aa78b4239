// The real listener on 127.0.0.1: keep-alive, limits on bodies and headers, the rate limit's 429,
// time limits against slow senders and idle connections, many clients at once, and the graceful
// stop in which a request in flight is answered before its connection closes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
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
using scores_test::post;
using testing::HasSubstr;

namespace {

// A store whose inserts wait at a gate until the test opens it: a request held in flight.
class GateStore final : public ScoreStore {
  public:
    explicit GateStore(ScoreStore& inner) : inner_(inner) {}
    void insert(Run run, InsertDone done) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        lock.unlock();
        inner_.insert(std::move(run), std::move(done));
    }
    bool waitForInsert() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return waiting_ > 0; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<BoardRow> top(std::size_t limit) override { return inner_.top(limit); }
    std::optional<std::vector<BoardRow>> around(std::string_view name, std::size_t limit) override {
        return inner_.around(name, limit);
    }
    std::vector<BoardRow> topVerified(std::size_t limit) override { return inner_.topVerified(limit); }
    std::optional<std::vector<BoardRow>> aroundVerified(std::string_view name, std::size_t limit) override {
        return inner_.aroundVerified(name, limit);
    }
    std::optional<StoredVerification> find(const RunKey& key) override { return inner_.find(key); }
    void setVerification(const RunKey& key, std::string_view status, std::string_view reason) override {
        inner_.setVerification(key, status, reason);
    }
    std::int64_t storedRuns() override { return inner_.storedRuns(); }
    std::uint64_t revision() override { return inner_.revision(); }
    void close() override { inner_.close(); }

  private:
    ScoreStore& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Inserts that have arrived so far; it is not lowered when they pass the gate.
    int waiting_ = 0;
    bool open_ = false;
};

// Runs a real listener for a test: startServer() builds the service and the listener and runs the
// latter on runner_, and the test talks to port_ as a client. The store lives in the fixture's
// temporary folder, so dir_ is declared before store_ and removed after it is destroyed.
class ListenerTest : public testing::Test {
  protected:
    ListenerTest() : store_((dir_.path() / "scores.sqlite").string()) {}
    // The thread has to be joined before the members go, since destroying a joinable std::thread
    // ends the program. This also covers a test that left early on a failed ASSERT.
    ~ListenerTest() override { stopServer(); }

    void startServer(ScoreStore& store, RateLimit limit = {0, 0},
                     std::chrono::milliseconds requestTimeout = std::chrono::seconds(20),
                     std::chrono::milliseconds idleTimeout = std::chrono::seconds(20)) {
        // Built before the listener, which is handed a reference to it.
        service_ = std::make_unique<ScoreService>(
            ServiceConfig{scores_test::separator(), "1.0.0", "", "http://127.0.0.1/", limit, nullptr}, store);
        ListenerConfig config;
        config.host = "127.0.0.1";
        // Port 0 lets the system pick a free port; the real one is read back after start().
        config.port = 0;
        config.threads = 4;
        config.requestTimeout = requestTimeout;
        config.idleTimeout = idleTimeout;
        // Log lines can come from the listener's threads while the test reads them, so both sides
        // take logMutex_.
        config.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        };
        listener_ = std::make_unique<Listener>(config, *service_);
        listener_->start();
        port_ = listener_->port();
        runner_ = std::thread([this] { listener_->run(false); });
    }
    void startServer() { startServer(store_); }
    // The order matters: stop() lets run() return, the join waits for that, and only then is the
    // listener destroyed. Calling it without a listener, or a second time, does nothing.
    void stopServer() {
        if (!listener_) return;
        listener_->stop();
        // A test may already have joined the thread itself to see that run() returned.
        if (runner_.joinable()) runner_.join();
        listener_.reset();
    }
    // Returns a copy, so the caller can look through it without holding the lock.
    std::vector<std::string> log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    scores_test::TempDir dir_;
    SqliteScoreStore store_;
    std::unique_ptr<ScoreService> service_;
    std::unique_ptr<Listener> listener_;
    std::thread runner_;
    std::uint16_t port_ = 0;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(ListenerTest, OneConnectionCarriesManyRequests) {
    startServer();
    Connection c(port_);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(get("/healthz")));
    auto health = c.readResponse();
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body, "ok\n");

    ASSERT_TRUE(c.send(post("/new-score", scores_test::body(77, "@keep"))));
    auto stored = c.readResponse();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
    // Two requests in one write (pipelined) are answered in order.
    ASSERT_TRUE(c.send(get("/top-scores") + get("/check-version?version=0.9")));
    auto board = c.readResponse();
    auto version = c.readResponse();
    ASSERT_TRUE(board && version);
    EXPECT_THAT(board->body, HasSubstr("\"username\":\"keep\""));
    EXPECT_THAT(board->headers, HasSubstr("Content-Type: application/json"));
    EXPECT_EQ(version->body, "true");

    ASSERT_TRUE(c.send(get("/healthz", false)));
    auto last = c.readResponse();
    ASSERT_TRUE(last);
    EXPECT_TRUE(c.readUntilClosed().closed);  // Connection: close is honoured

    const auto lines = log();
    // Five requests went over this connection, and their lines stand in the order sent: index 1 is
    // the post and index 3 the version check.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_THAT(lines[1], testing::MatchesRegex("POST /new-score 200 [0-9.]+ ms"));
    EXPECT_THAT(lines[3], testing::MatchesRegex("GET /check-version\\?version=0\\.9 200 [0-9.]+ ms"));
}

TEST_F(ListenerTest, OversizedBodiesAndHeadersAndMalformedRequestsAreRefused) {
    startServer();
    struct Case {
        std::string request;
        int status;
    };
    const std::string big(kMaxNewScoreBody + 1, 'x');
    const std::vector<Case> cases = {
        {post("/new-score", big), 413},
        // The limit holds before the body is read: only the announced length is sent.
        {"POST /new-score HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n", 413},
        {"GET /healthz HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(10000, 'a') + "\r\n\r\n", 431},
        {"NOT HTTP AT ALL\r\n\r\n", 400},
        {"POST /new-score HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", 400},
    };
    // Each case needs its own connection, because a refusal closes the one it came on.
    for (const Case& c : cases) {
        Connection conn(port_);
        ASSERT_TRUE(conn.send(c.request));
        auto response = conn.readResponse();
        ASSERT_TRUE(response) << c.request.substr(0, 60);
        EXPECT_EQ(response->status, c.status) << c.request.substr(0, 60);
        EXPECT_TRUE(conn.readUntilClosed().closed);
    }
    EXPECT_EQ(store_.storedRuns(), 0);
    // Each refusal has its log line, named by its request line when that was read whole, and is
    // counted under its endpoint.
    const auto lines = log();
    ASSERT_EQ(lines.size(), cases.size());
    EXPECT_THAT(lines[0], testing::MatchesRegex("POST /new-score 413 [0-9.]+ ms"));
    EXPECT_THAT(lines[1], testing::MatchesRegex("POST /new-score 413 [0-9.]+ ms"));
    EXPECT_THAT(lines[2], testing::MatchesRegex("GET /healthz 431 [0-9.]+ ms"));
    // The malformed first line yields neither method nor target, so dashes stand in for both.
    EXPECT_THAT(lines[3], testing::MatchesRegex("- - 400 [0-9.]+ ms"));
    EXPECT_THAT(lines[4], testing::MatchesRegex("POST /new-score 400 [0-9.]+ ms"));
    const std::string metrics = service_->handleAndWait({"GET", "/metrics", "", "127.0.0.1"}).body;
    // Two, for the oversized body that was sent and the one that was only announced.
    EXPECT_THAT(metrics, HasSubstr("corre_scores_requests_total{endpoint=\"new-score\",status=\"413\"} 2\n"));
    EXPECT_THAT(metrics, HasSubstr("corre_scores_requests_total{endpoint=\"healthz\",status=\"431\"} 1\n"));
    EXPECT_THAT(metrics, HasSubstr("corre_scores_requests_total{endpoint=\"other\",status=\"400\"} 1\n"));
    EXPECT_THAT(metrics, HasSubstr("corre_scores_requests_total{endpoint=\"new-score\",status=\"400\"} 1\n"));
}

// Each path has its own body limit over a socket: run logs are taken up to theirs (a run of a few
// minutes has a log of tens of kilobytes), larger ones and larger bodies elsewhere are refused,
// whether the length is announced or the body comes in chunks.
TEST_F(ListenerTest, RunLogsAreTakenUpToTheirLimitAndOtherPathsKeepTheirs) {
    startServer();
    // A body in chunks of `piece` bytes.
    auto chunked = [](const std::string& target, const std::string& content, std::size_t piece = 16384) {
        std::string request =
            "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (std::size_t at = 0; at < content.size(); at += piece) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", std::min(piece, content.size() - at));
            request += size + content.substr(at, piece) + "\r\n";
        }
        return request + "0\r\n\r\n";
    };
    struct Case {
        const char* what;
        std::size_t bytes;
        bool inChunks;
        int status;  // 202: the log was taken and waits for its verdict
    };
    const Case cases[] = {
        {"just over a new-score body", kMaxNewScoreBody + 1, false, 202},
        {"a run of minutes", 60'000, false, 202},
        {"a long run", 500'000, false, 202},
        {"the limit itself", kMaxRunLogBody, false, 202},
        {"beyond the limit", kMaxRunLogBody + 1, false, 413},
        {"a run of minutes, in chunks", 60'000, true, 202},
        {"beyond the limit, in one chunk", kMaxRunLogBody + 1, true, 413},
    };
    int n = 0;
    for (const Case& c : cases) {
        const scores::Run run = scores_test::run(1000 + n, "@log" + std::to_string(n));
        ++n;
        ASSERT_EQ(store_.insertAndWait(run), InsertOutcome::Stored);
        const std::string target = "/run-log?game_id=" + run.gameId + "&game_started_at=" + run.startedAt +
                                   "&game_ended_at=" + run.endedAt;
        const std::string log(c.bytes, 'L');
        std::string request =
            c.inChunks ? chunked(target, log, c.status == 413 ? log.size() : 16384) : post(target, log);
        // A refused body is refused before it is read: only the header (and the size of the chunk)
        // is sent, as a client whose connection is closed under it would get no further.
        if (c.status == 413) request.resize(request.find("\r\n\r\n") + 4);
        if (c.status == 413 && c.inChunks) request += "100001\r\n";
        Connection conn(port_);
        ASSERT_TRUE(conn.send(request)) << c.what;
        auto response = conn.readResponse();
        ASSERT_TRUE(response) << c.what;
        EXPECT_EQ(response->status, c.status) << c.what << ": " << response->body;
        if (c.status == 413) {
            EXPECT_THAT(response->body, HasSubstr(std::to_string(kMaxRunLogBody)));
        }
    }
    // Bodies elsewhere keep the new-score limit, in chunks too.
    for (const bool inChunks : {false, true}) {
        const std::string big(kMaxNewScoreBody + 1, 'x');
        Connection conn(port_);
        ASSERT_TRUE(conn.send(inChunks ? chunked("/new-score", big) : post("/new-score", big)));
        auto response = conn.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 413) << (inChunks ? "in chunks" : "announced");
        EXPECT_THAT(response->body, HasSubstr(std::to_string(kMaxNewScoreBody)));
    }
}

TEST_F(ListenerTest, AFloodFromOneAddressGets429WithRetryAfter) {
    startServer(store_, {0.01, 2});  // a token every 100 s: the third request is refused
    Connection c(port_);
    std::vector<int> statuses;
    std::string lastHeaders;
    for (int i = 0; i < 4; ++i) {
        // The score changes with each round, so the four runs differ and the refusals cannot come
        // from a repeated run.
        ASSERT_TRUE(c.send(post("/new-score", scores_test::body(i, "@flood"))));
        auto r = c.readResponse();
        ASSERT_TRUE(r);
        statuses.push_back(r->status);
        lastHeaders = r->headers;
    }
    EXPECT_THAT(statuses, testing::ElementsAre(200, 200, 429, 429));
    // At 0.01 tokens a second a whole token takes 1 / 0.01 = 100 seconds, and the moments this
    // test lasts refill next to nothing.
    EXPECT_THAT(lastHeaders, HasSubstr("Retry-After: 100\r\n"));
    EXPECT_EQ(store_.storedRuns(), 2);
}

TEST_F(ListenerTest, SlowSendersAndIdleConnectionsAreCutOff) {
    // No rate limit, and 300 ms both for finishing a request and for staying idle.
    startServer(store_, {0, 0}, std::chrono::milliseconds(300), std::chrono::milliseconds(300));
    // A request that never finishes its headers.
    Connection slow(port_);
    // The empty line that ends the headers is missing, so the request stays incomplete.
    ASSERT_TRUE(slow.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1\r\n"));
    const auto cut = slow.readUntilClosed();
    EXPECT_TRUE(cut.closed);
    // Cut off without any answer, not even an error status.
    EXPECT_EQ(cut.bytes, "");
    // A kept-alive connection that sends nothing more.
    Connection idle(port_);
    ASSERT_TRUE(idle.send(get("/healthz")));
    // Taking the answer first puts the connection between requests, where the idle limit applies.
    ASSERT_TRUE(idle.readResponse());
    EXPECT_TRUE(idle.readUntilClosed().closed);
    // The service itself goes on.
    Connection fresh(port_);
    ASSERT_TRUE(fresh.send(get("/healthz")));
    auto r = fresh.readResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(ListenerTest, ManyClientsAtOnceAreAllServedAndStored) {
    startServer();
    constexpr int kClients = 8, kEach = 40;
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t)
        clients.emplace_back([&, t] {
            Connection c(port_);
            for (int i = 0; i < kEach; ++i) {
                // The thread's number is in the name and the round is the score, so all 8 * 40 =
                // 320 runs are different. A failed send ends this client early, and the total of
                // ok then falls short.
                if (!c.send(post("/new-score", scores_test::body(i, "@c" + std::to_string(t))))) return;
                auto r = c.readResponse();
                if (r && r->status == 200) ++ok;
            }
        });
    for (auto& c : clients)
        c.join();
    EXPECT_EQ(ok.load(), kClients * kEach);
    EXPECT_EQ(store_.storedRuns(), kClients * kEach);
}

// With no file descriptor left, a connection waits in the backlog: the listener neither spins on
// its failing accepts nor drops the connection, and serves it once descriptors are free again.
TEST_F(ListenerTest, RunningOutOfDescriptorsNeitherSpinsNorLosesTheConnection) {
    startServer();
    // Every loop thread of the listener is running and has served a connection before the
    // descriptors run out (connections go to the loops in turn). A thread that only starts once
    // none are left fails in the sanitizers' own checks, which need a descriptor, not in the
    // listener. The connections stay open, so that no descriptor is freed by their closing later.
    std::vector<std::unique_ptr<Connection>> warm;
    for (int i = 0; i < 4; ++i) {
        warm.push_back(std::make_unique<Connection>(port_));
        ASSERT_TRUE(warm.back()->send(get("/healthz")));
        ASSERT_TRUE(warm.back()->readResponse());
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
        filler.push_back(fd);
    ASSERT_FALSE(filler.empty());
    ::close(filler.back());  // one left for the client's socket, none for the listener's accept
    filler.pop_back();
    Connection c(port_);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(get("/healthz")));

    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::getrusage(RUSAGE_SELF, &after);
    const auto micros = [](const timeval& t) { return std::int64_t{t.tv_sec} * 1'000'000 + t.tv_usec; };
    const std::int64_t cpu =
        micros(after.ru_utime) - micros(before.ru_utime) + micros(after.ru_stime) - micros(before.ru_stime);

    for (int fd : filler)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_LT(cpu, 150'000) << "microseconds of processor time while accepts failed";
    auto answer = c.readResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_THAT(log(), testing::Contains(HasSubstr("accept failed (")));
}

TEST_F(ListenerTest, AStopAnswersTheRequestInFlightAndClosesIdleConnections) {
    // Only this test's inserts are held; the health check below does not touch the gate.
    GateStore gate(store_);
    startServer(gate);
    Connection idle(port_);
    ASSERT_TRUE(idle.send(get("/healthz")));
    ASSERT_TRUE(idle.readResponse());

    Connection busy(port_);
    ASSERT_TRUE(busy.send(post("/new-score", scores_test::body(9, "@inflight"))));
    // Stopping before the insert has reached the gate could catch the request too early to count
    // as in flight.
    ASSERT_TRUE(gate.waitForInsert());
    listener_->stop();

    // The gate is still shut, so the idle connection is closed without waiting for the busy one.
    EXPECT_TRUE(idle.readUntilClosed().closed);
    // No new connections are taken.
    Connection late(port_);
    // Either a refused connection or one closed without being served will do.
    EXPECT_TRUE(!late.connected() || late.readUntilClosed().closed);

    // The insert goes on only now, after the stop, so the answer below shows that the stop waited
    // for it.
    gate.open();
    auto answer = busy.readResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The request did not ask for this; the stop makes its answer the last one on the connection.
    EXPECT_THAT(answer->headers, HasSubstr("Connection: close"));
    EXPECT_TRUE(busy.readUntilClosed().closed);
    runner_.join();  // run() returns once the last connection is done
    EXPECT_EQ(store_.storedRuns(), 1);
}

}  // namespace
