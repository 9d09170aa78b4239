// The listener's stop across threads: the accept that the last connection re-armed and the closing
// of the acceptor must not meet on two threads (that crashed the service at SIGTERM now and then),
// and a store that keeps an answered insert's callback past the listener's end must not take the
// connection down with it after the threads are gone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Listener.h"
#include "ScoresTestSupport.h"
#include "SqliteScoreStore.h"

using namespace scores;

namespace {

ListenerConfig loopback(int threads) {
    ListenerConfig config;
    config.host = "127.0.0.1";
    config.port = 0;
    config.threads = threads;
    config.log = [](const std::string&) {};
    return config;
}

// Named members, so the test does not depend on every member of the service's settings.
ServiceConfig serviceConfig() {
    ServiceConfig config;
    config.separator = scores_test::separator();
    config.minVersion = "1.0.0";
    config.publicUrl = "http://127.0.0.1/";
    return config;
}

TEST(ListenerStopTest, StopsCleanlyRightAfterAnsweringEveryTime) {
    scores_test::TempDir dir;
    SqliteScoreStore store((dir.path() / "scores.sqlite").string());
    ScoreService service(serviceConfig(), store);
    // Many short rounds give the two every chance to overlap.
    for (int round = 0; round < 150; ++round) {
        Listener listener(loopback(4), service);
        listener.start();
        std::thread runner([&] { listener.run(false); });
        // The round is checked after the join, so a failure is reported instead of aborting.
        std::string answer;
        {
            scores_test::Connection client(listener.port());
            if (client.connected() && client.send(scores_test::get("/healthz", false)))
                answer = client.readUntilClosed().bytes;
        }
        listener.stop();
        runner.join();
        ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "round " << round << ": '" << answer << "'";
    }
}

// A store that hands each insert's callback to the test, which answers it from its own thread
// (as a store thread would) and decides when the callback is destroyed.
class HeldCallbackStore final : public ScoreStore {
  public:
    void insert(Run, InsertDone done) override {
        std::lock_guard lock(mutex_);
        held_ = std::move(done);
        changed_.notify_all();
    }
    InsertDone take() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return held_ != nullptr; });
        return std::move(held_);
    }
    std::vector<BoardRow> top(std::size_t) override { return {}; }
    std::optional<std::vector<BoardRow>> around(std::string_view, std::size_t) override { return {}; }
    std::vector<BoardRow> topVerified(std::size_t) override { return {}; }
    std::optional<std::vector<BoardRow>> aroundVerified(std::string_view, std::size_t) override { return {}; }
    std::optional<StoredVerification> find(const RunKey&) override { return {}; }
    void setVerification(const RunKey&, std::string_view, std::string_view) override {}
    std::int64_t storedRuns() override { return 0; }
    std::uint64_t revision() override { return 0; }
    void close() override {}

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    InsertDone held_;
};

TEST(ListenerStopTest, ACallbackKeptByTheStoreAfterTheListenerEndedHoldsNoConnection) {
    HeldCallbackStore store;
    ScoreService service(serviceConfig(), store);
    ScoreStore::InsertDone done;
    std::optional<scores_test::Connection::Response> stored, health;
    {
        // One thread: once the second connection is answered, handle() of the first has returned,
        // so the answer to the insert comes late, from the test's thread.
        Listener listener(loopback(1), service);
        listener.start();
        std::thread runner([&] { listener.run(false); });
        {
            scores_test::Connection inserting(listener.port());
            scores_test::Connection other(listener.port());
            if (inserting.send(scores_test::post("/new-score", scores_test::body(5, "@kept"))))
                done = store.take();
            if (other.send(scores_test::get("/healthz", false))) health = other.readResponse();
            if (done) done(InsertOutcome::Stored, "");
            stored = inserting.readResponse();
        }
        listener.stop();
        runner.join();
    }
    // The listener and its threads are gone; the store lets go of the callback only now.
    done = nullptr;
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
    EXPECT_EQ(stored->body, R"({"stored":true})");
}

}  // namespace
