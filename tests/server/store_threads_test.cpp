// Stores under concurrent use: inserts from many threads share commits and every acknowledged run
// is stored; the same run sent at once from many threads (or, on PostgreSQL, to two service
// instances over one database) is stored exactly once; instances see each other's runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "ScoresTestSupport.h"

using namespace scores;
using scores_test::run;
using scores_test::StoreKind;
using scores_test::StoreLocation;

namespace {

class StoreThreadsTest : public testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_POSTGRES(GetParam());
        location_.emplace(GetParam());
    }
    std::optional<StoreLocation> location_;
};

// Each of `threads` threads inserts its runs with insertAndWait; the outcomes, counted.
std::map<InsertOutcome, int> insertFromThreads(std::vector<ScoreStore*> stores, int threads,
                                               const std::function<Run(int thread, int i)>& make, int each) {
    std::mutex mutex;
    std::map<InsertOutcome, int> counts;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                const InsertOutcome o =
                    stores[static_cast<std::size_t>(t) % stores.size()]->insertAndWait(make(t, i));
                std::lock_guard lock(mutex);
                ++counts[o];
            }
        });
    for (auto& w : workers)
        w.join();
    return counts;
}

TEST_P(StoreThreadsTest, ConcurrentInsertsAreAllStored) {
    auto store = location_->open();
    const auto counts = insertFromThreads(
        {store.get()}, 16,
        [](int t, int i) {
            return run(i, "@t" + std::to_string(t), "2026-12-24T10:" + std::to_string(10 + i % 50) + ":00");
        },
        40);
    EXPECT_EQ(counts.at(InsertOutcome::Stored), 16 * 40);
    EXPECT_EQ(counts.count(InsertOutcome::Failed), 0u);
    EXPECT_EQ(store->storedRuns(), 16 * 40);
    // Each thread's best is its highest score; the board has one row per thread's name.
    const auto rows = store->top(100);
    ASSERT_EQ(rows.size(), 16u);
    for (const BoardRow& row : rows)
        EXPECT_EQ(row.score, 39);
}

TEST_P(StoreThreadsTest, TheSameRunSentAtOnceIsStoredOnce) {
    auto store = location_->open();
    const auto counts = insertFromThreads(
        {store.get()}, 12, [](int, int i) { return run(1000 + i, "@same" + std::to_string(i)); }, 20);
    EXPECT_EQ(counts.at(InsertOutcome::Stored), 20);
    EXPECT_EQ(counts.at(InsertOutcome::AlreadyStored), 11 * 20);
    EXPECT_EQ(store->storedRuns(), 20);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreThreadsTest, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         scores_test::kindName);

class TwoInstancesTest : public testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_POSTGRES(StoreKind::Postgres);
        location_.emplace(StoreKind::Postgres);
        a_ = location_->open();
        b_ = location_->open();
    }
    std::optional<StoreLocation> location_;
    std::unique_ptr<ScoreStore> a_, b_;
};

TEST_F(TwoInstancesTest, AResendReachingBothInstancesAtOnceIsStoredOnce) {
    const auto counts = insertFromThreads(
        {a_.get(), b_.get()}, 8, [](int, int i) { return run(i, "@both" + std::to_string(i % 7)); }, 30);
    EXPECT_EQ(counts.at(InsertOutcome::Stored), 30);
    EXPECT_EQ(counts.at(InsertOutcome::AlreadyStored), 7 * 30);
    EXPECT_EQ(counts.count(InsertOutcome::Failed), 0u);
    EXPECT_EQ(a_->storedRuns(), 30);
    EXPECT_EQ(b_->top(100).size(), 7u);
}

TEST_F(TwoInstancesTest, OneInstanceSeesTheOthersRunsAndItsRevisionMoves) {
    ASSERT_EQ(a_->insertAndWait(run(5, "@first")), InsertOutcome::Stored);
    const std::uint64_t seen = b_->revision();
    ASSERT_EQ(a_->insertAndWait(run(50, "@second")), InsertOutcome::Stored);
    // The notification reaches b's channel shortly after a's commit.
    EXPECT_TRUE(scores_test::eventually([&] { return b_->revision() != seen; }));
    ASSERT_EQ(b_->top(10).size(), 2u);
    EXPECT_EQ(b_->top(10)[0].name, "@second");
    EXPECT_EQ(b_->around("@first", 1)->at(0).ranking, 2);
}

}  // namespace
