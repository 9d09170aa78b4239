// The logs of verified runs that both stores keep for watching: only verified runs' logs, byte for
// byte with their version and tag, found by run for the board's rows, within a bound of logs and
// of bytes that removes the lowest priority first, and kept across closing and a schema migration.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "ScoresTestSupport.h"
#include "SqliteScoreStore.h"

using namespace scores;
using scores_test::run;
using scores_test::StoreKind;
using scores_test::StoreLocation;

namespace {

RunKey keyOf(const scores::Run& r) {
    return {r.gameId, r.startedAt, r.endedAt};
}

// A log's bytes as the verifier has them: any byte may occur, NUL included.
std::string logBytes(std::size_t size, char seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(seed + static_cast<char>(i * 7));
    out[0] = '\0';
    return out;
}

class KeptRunLogsTest : public testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_POSTGRES(GetParam());
        location_.emplace(GetParam());
        store_ = location_->open();
    }
    void storeVerified(const scores::Run& r) {
        ASSERT_EQ(store_->insertAndWait(r), InsertOutcome::Stored);
        store_->setVerification(keyOf(r), "verified", "");
    }
    bool kept(const scores::Run& r) { return store_->keptRunLog(keyOf(r)).has_value(); }

    std::optional<StoreLocation> location_;
    std::unique_ptr<ScoreStore> store_;
};

TEST_P(KeptRunLogsTest, OnlyVerifiedRunsLogsAreKeptAndServedByteForByte) {
    const scores::Run ana = run(900, "@ana");
    const scores::Run bo = run(700, "@bo");
    const scores::Run cy = run(600, "@cy");
    storeVerified(ana);
    ASSERT_EQ(store_->insertAndWait(bo), InsertOutcome::Stored);
    ASSERT_EQ(store_->insertAndWait(cy), InsertOutcome::Stored);
    store_->setVerification(keyOf(cy), "rejected", "the replay scores 5");
    const RunLogBound bound;
    const std::string bytes = logBytes(3000, 'a');

    // Nothing unverified is kept, nor a run that is not stored.
    EXPECT_FALSE(store_->keepRunLog(keyOf(bo), "0.3.0", bytes, bound));
    EXPECT_FALSE(store_->keepRunLog(keyOf(cy), "0.3.0", bytes, bound));
    EXPECT_FALSE(store_->keepRunLog(keyOf(run(1, "@nadie")), "0.3.0", bytes, bound));
    EXPECT_EQ(store_->keptRunLogTotals(), std::make_pair(std::int64_t{0}, std::int64_t{0}));

    const std::uint64_t before = store_->revision();
    EXPECT_TRUE(store_->keepRunLog(keyOf(ana), "0.3.0", bytes, bound));
    EXPECT_NE(store_->revision(), before);  // the kept board answer must show the address
    // Kept again (a second verifier, another instance): still one, unchanged.
    EXPECT_TRUE(store_->keepRunLog(keyOf(ana), "0.3.1", logBytes(10, 'z'), bound));
    EXPECT_EQ(store_->keptRunLogTotals(), std::make_pair(std::int64_t{1}, std::int64_t{3000}));

    auto check = [&] {
        const auto log = store_->keptRunLog(keyOf(ana));
        ASSERT_TRUE(log);
        EXPECT_EQ(log->bytes, bytes);
        EXPECT_EQ(log->version, "0.3.0");
        EXPECT_EQ(log->etag, runLogEtag(bytes));
        EXPECT_FALSE(store_->keptRunLog(keyOf(bo)));
        EXPECT_FALSE(store_->keptRunLog({ana.gameId, ana.startedAt, "2026-12-24T10:05:01"}));
        // The board's rows name their runs; the one with a kept log finds it.
        const auto rows = store_->top(10);
        ASSERT_EQ(rows.size(), 3u);
        std::vector<std::int64_t> ids;
        for (const BoardRow& row : rows)
            ids.push_back(row.runId);
        const auto refs = store_->keptRunLogsOf(ids);
        ASSERT_EQ(refs.size(), 1u);
        EXPECT_EQ(refs[0].first, rows[0].runId);
        EXPECT_EQ(refs[0].second.key.gameId, ana.gameId);
        EXPECT_EQ(refs[0].second.key.startedAt, ana.startedAt);
        EXPECT_EQ(refs[0].second.key.endedAt, ana.endedAt);
        EXPECT_EQ(refs[0].second.version, "0.3.0");
        EXPECT_EQ(store_->topVerified(10).at(0).runId, rows[0].runId);
    };
    check();
    store_->close();
    store_ = location_->open();
    check();
}

// With the bound reached the log of lowest priority goes: a run that gives a row of the board
// outranks a name's other runs whatever their scores, and among equals the lower score goes first.
// The new log itself goes when it has the lowest priority.
TEST_P(KeptRunLogsTest, TheBoundRemovesTheLowestPriorityFirst) {
    const scores::Run hiBest = run(2000, "@hi", "2026-12-24T10:05:00");
    const scores::Run hiOther = run(1000, "@hi", "2026-12-24T11:05:00");
    const scores::Run hiThird = run(1500, "@hi", "2026-12-24T12:05:00");
    const scores::Run lo = run(10, "@lo");
    const scores::Run mid = run(500, "@mid");
    const scores::Run top = run(3000, "@top");
    for (const scores::Run& r : {hiBest, hiOther, hiThird, lo, mid, top})
        storeVerified(r);
    const RunLogBound three{3, 1u << 20};
    const std::string bytes = logBytes(100, 'k');
    struct Step {
        const scores::Run* keep;
        bool keptAfter;
        std::vector<const scores::Run*> held;  // every kept log after the step
    };
    const Step steps[] = {
        {&hiBest, true, {&hiBest}},
        {&lo, true, {&hiBest, &lo}},
        {&hiOther, true, {&hiBest, &lo, &hiOther}},
        // A board row (score 500) comes in: the name's other run goes, though its score is higher.
        {&mid, true, {&hiBest, &lo, &mid}},
        // Another run that gives no row: the lowest of all, so it is the one that goes.
        {&hiThird, false, {&hiBest, &lo, &mid}},
        // A better board row: the lowest board row goes.
        {&top, true, {&hiBest, &mid, &top}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keep->name + " " + std::to_string(step.keep->score));
        EXPECT_EQ(store_->keepRunLog(keyOf(*step.keep), "0.3.0", bytes, three), step.keptAfter);
        for (const scores::Run* r : {&hiBest, &hiOther, &hiThird, &lo, &mid, &top}) {
            const bool held = std::find(step.held.begin(), step.held.end(), r) != step.held.end();
            EXPECT_EQ(kept(*r), held) << r->name << " " << r->score;
        }
        EXPECT_EQ(store_->keptRunLogTotals().first, static_cast<std::int64_t>(step.held.size()));
    }
}

TEST_P(KeptRunLogsTest, TheByteBudgetBoundsTheKeptBytes) {
    const scores::Run a = run(300, "@a"), b = run(200, "@b"), c = run(100, "@c"), d = run(400, "@d");
    for (const scores::Run& r : {a, b, c, d})
        storeVerified(r);
    const RunLogBound budget{100, 250};
    EXPECT_TRUE(store_->keepRunLog(keyOf(a), "0.3.0", logBytes(100, 'a'), budget));
    EXPECT_TRUE(store_->keepRunLog(keyOf(b), "0.3.0", logBytes(100, 'b'), budget));
    EXPECT_FALSE(store_->keepRunLog(keyOf(c), "0.3.0", logBytes(100, 'c'), budget));  // the lowest
    EXPECT_TRUE(store_->keepRunLog(keyOf(d), "0.3.0", logBytes(100, 'd'), budget));
    EXPECT_TRUE(kept(a));
    EXPECT_FALSE(kept(b));
    EXPECT_TRUE(kept(d));
    EXPECT_EQ(store_->keptRunLogTotals(), std::make_pair(std::int64_t{2}, std::int64_t{200}));
    // A log larger than the whole budget is never kept, and takes nothing with it.
    const scores::Run e = run(5000, "@e");
    storeVerified(e);
    EXPECT_FALSE(store_->keepRunLog(keyOf(e), "0.3.0", logBytes(300, 'e'), budget));
    EXPECT_TRUE(kept(a));
    EXPECT_TRUE(kept(d));
}

INSTANTIATE_TEST_SUITE_P(Stores, KeptRunLogsTest, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         scores_test::kindName);

// A store of the schema before kept logs: the migration adds their table and keeps every run.
TEST(SqliteKeptRunLogsTest, AStoreOfThePreviousSchemaIsMigrated) {
    scores_test::TempDir dir;
    const std::string path = (dir.path() / "s.sqlite").string();
    const scores::Run ana = run(900, "@ana");
    {
        SqliteScoreStore store(path);
        ASSERT_EQ(store.insertAndWait(ana), InsertOutcome::Stored);
        store.setVerification(keyOf(ana), "verified", "");
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE run_logs; UPDATE schema_version SET version = 3", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    SqliteScoreStore store(path);
    EXPECT_EQ(store.storedRuns(), 1);
    EXPECT_EQ(store.topVerified(10).at(0).name, "@ana");
    EXPECT_FALSE(store.keptRunLog(keyOf(ana)));
    EXPECT_TRUE(store.keepRunLog(keyOf(ana), "0.3.0", logBytes(50, 'q'), RunLogBound{}));
    EXPECT_EQ(store.keptRunLog(keyOf(ana))->bytes, logBytes(50, 'q'));
}

}  // namespace
