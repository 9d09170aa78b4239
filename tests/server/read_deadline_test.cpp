// A store read that runs past the read deadline of its thread is given up (so that it frees its
// connection once its request has been answered), and the connection serves the next read whole.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "ScoresTestSupport.h"
#include "SqliteScoreStore.h"

using namespace scores;

namespace {

TEST(ReadDeadlineTest, SqliteGivesUpReadsPastTheDeadlineAndServesTheNextOnes) {
    scores_test::TempDir dir;
    SqliteScoreStore store((dir.path() / "scores.sqlite").string());
    // 1,500 names, sent together so that they share a few commits.
    constexpr int kRuns = 1500;
    std::mutex mutex;
    std::condition_variable done;
    int stored = 0;
    for (int i = 0; i < kRuns; ++i)
        store.insert(scores_test::run(i, "@p" + std::to_string(i)),
                     [&](InsertOutcome outcome, const std::string&) {
                         std::lock_guard lock(mutex);
                         stored += outcome == InsertOutcome::Stored;
                         done.notify_all();
                     });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return stored == kRuns; }));
    }

    struct Read {
        const char* what;
        std::function<void()> read;
    };
    const std::vector<Read> reads = {
        {"top", [&] { store.top(1000); }},
        {"around", [&] { store.around("@p700", 1000); }},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Read& r : reads) {
            const ReadDeadline past(std::chrono::steady_clock::now() - std::chrono::seconds(1));
            EXPECT_THROW(r.read(), std::exception) << r.what;
        }
        // Without a deadline every connection reads whole again (none was left inside a
        // transaction), also for reads that need one.
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(store.top(1000).size(), 1000u);
            const auto window = store.around("@p700", 1000);
            ASSERT_TRUE(window);
            EXPECT_EQ(window->size(), 1000u);
            EXPECT_EQ(store.storedRuns(), kRuns);
        }
    }
    // A deadline still ahead changes nothing.
    const ReadDeadline ahead(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(store.top(1000).size(), 1000u);
}

}  // namespace
