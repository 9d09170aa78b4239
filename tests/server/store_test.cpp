// Both stores through the one interface, on the same table of cases: runs stored once, each
// name's best run ranked, windows of the board, what survives closing, and the schema's version.
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScoresTestSupport.h"
#include "SqliteScoreStore.h"

using namespace scores;
using scores_test::run;
using scores_test::StoreKind;
using scores_test::StoreLocation;

namespace {

// Every case builds its own StoreLocation and opens one store in it. Exact counts, such as
// storedRuns() being 3, rely on that location starting empty. The cases go through ScoreStore
// alone, which holds both kinds to the same behaviour.
class StoreTest : public testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_POSTGRES(GetParam());
        location_.emplace(GetParam());
        store_ = location_->open();
    }
    // Board order is kept, so callers can compare the result as a sequence. The default limit is
    // larger than the board of any case that uses it, so nothing is cut off.
    std::vector<std::string> names(std::size_t limit = 100) {
        std::vector<std::string> out;
        for (const BoardRow& row : store_->top(limit))
            out.push_back(row.name);
        return out;
    }
    static std::vector<std::string> namesOf(const std::vector<BoardRow>& rows) {
        std::vector<std::string> out;
        for (const BoardRow& row : rows)
            out.push_back(row.name);
        return out;
    }

    // Declared before store_ and therefore destroyed after it: the store is gone before the place
    // it lives in.
    std::optional<StoreLocation> location_;
    std::unique_ptr<ScoreStore> store_;
};

TEST_P(StoreTest, ARunIsStoredOnceByGameIdStartAndEnd) {
    const std::uint64_t before = store_->revision();
    EXPECT_EQ(store_->insertAndWait(run(10, "@ana")), InsertOutcome::Stored);
    const std::uint64_t after = store_->revision();
    // Only a difference is required, so a store is free to move its revision by any step.
    EXPECT_NE(after, before);
    EXPECT_EQ(store_->insertAndWait(run(10, "@ana")), InsertOutcome::AlreadyStored);
    EXPECT_EQ(store_->storedRuns(), 1);
    // Another start or another end is another run, even with the same game id.
    EXPECT_EQ(store_->insertAndWait(run(10, "@ana", "2026-12-24T10:05:00", "2026-12-24T09:00:00")),
              InsertOutcome::Stored);
    EXPECT_EQ(store_->insertAndWait(run(10, "@ana", "2026-12-24T10:06:00")), InsertOutcome::Stored);
    EXPECT_EQ(store_->storedRuns(), 3);
    // Three stored runs share the name @ana, yet the board has a single row for her.
    ASSERT_EQ(store_->top(10).size(), 1u);
    EXPECT_EQ(store_->top(10)[0].score, 10);
}

TEST_P(StoreTest, TheBoardRanksBestRunsWithTiesToTheRunStoredFirst) {
    struct Sent {
        std::int32_t score;
        const char* name;
        const char* end;
    };
    for (const Sent& s : std::vector<Sent>{{500, "@late", "2026-12-24T12:00:00"},
                                           {500, "@early", "2026-12-24T09:00:00"},
                                           {900, "@top", "2026-12-24T10:00:00"},
                                           {950, "@top", "2026-12-24T11:00:00"},
                                           {950, "@top", "2026-12-24T08:00:00"},  // same best, later stored
                                           {300, "@low", "2026-12-24T10:00:00"},
                                           {-2147483647 - 1, "@min", "2026-12-24T10:00:00"},
                                           {2147483647, "@max", "2026-12-25T10:00:00"},
                                           {500, "@same", "2026-12-24T09:00:00"}})
        ASSERT_EQ(store_->insertAndWait(run(s.score, s.name, s.end)), InsertOutcome::Stored) << s.name;
    // The claimed end times order nothing: equal scores go by store order.
    EXPECT_THAT(names(), testing::ElementsAre("@max", "@top", "@late", "@early", "@same", "@low", "@min"));
    const auto rows = store_->top(100);
    EXPECT_EQ(rows[1].score, 950);
    EXPECT_EQ(rows[6].score, -2147483647 - 1);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].ranking, static_cast<std::int64_t>(i + 1));
    EXPECT_THAT(names(2), testing::ElementsAre("@max", "@top"));
}

TEST_P(StoreTest, AroundGivesTheWindowWithTheNameInTheMiddle) {
    // The score equals the number in the name, so @p9 ranks first and @pN has rank 10 - N.
    for (int i = 1; i <= 9; ++i)
        ASSERT_EQ(store_->insertAndWait(run(i, "@p" + std::to_string(i))), InsertOutcome::Stored);
    // Board: p9 p8 ... p1.
    EXPECT_THAT(namesOf(*store_->around("@p5", 3)), testing::ElementsAre("@p6", "@p5", "@p4"));
    // At either end of the board the window slides instead of shrinking: the top name still gets
    // three rows, with itself first, and @p1 below gets three with itself last.
    EXPECT_THAT(namesOf(*store_->around("@p9", 3)), testing::ElementsAre("@p9", "@p8", "@p7"));
    EXPECT_THAT(namesOf(*store_->around("@p1", 3)), testing::ElementsAre("@p3", "@p2", "@p1"));
    EXPECT_EQ(store_->around("@p5", 3)->at(1).ranking, 5);
    // A window larger than the board gives the whole board, here nine rows.
    EXPECT_EQ(store_->around("@p5", 100)->size(), 9u);
    // An unknown name yields an empty result, not an empty window, so callers must test it before
    // dereferencing.
    EXPECT_FALSE(store_->around("@nobody", 3));
}

TEST_P(StoreTest, NamesAreKeptByteForByte) {
    // Quotes, a backslash, SQL text, the braces and comma that PostgreSQL array literals treat as
    // syntax, non-ASCII letters and a space.
    const std::vector<std::string> odd = {"@a\"b\\c", "@'; DROP TABLE runs; --", "@{x,y}", "@Ñandú名",
                                          "@a b"};
    // Scores fall from 100 as i rises, which puts the board in the same order as odd and lets
    // names() be compared with it directly.
    for (std::size_t i = 0; i < odd.size(); ++i)
        ASSERT_EQ(store_->insertAndWait(run(static_cast<std::int32_t>(100 - i), odd[i])),
                  InsertOutcome::Stored);
    EXPECT_EQ(names(), odd);
    EXPECT_EQ(store_->storedRuns(), static_cast<std::int64_t>(odd.size()));
}

TEST_P(StoreTest, StoredRunsOutliveClosingAndReopening) {
    ASSERT_EQ(store_->insertAndWait(run(7, "@ana")), InsertOutcome::Stored);
    // Queued without waiting: close() commits them before it returns.
    std::atomic<int> stored{0};
    for (int i = 0; i < 50; ++i)
        store_->insert(run(i, "@q" + std::to_string(i)), [&](InsertOutcome o, const std::string&) {
            // The callback holds a reference to a local, so it must have run before the test ends.
            // The counter is atomic so that it stays right whichever thread calls back.
            if (o == InsertOutcome::Stored) ++stored;
        });
    store_->close();
    EXPECT_EQ(stored.load(), 50);
    // A closed store answers with Failed, and the run leaves no trace in the count below.
    EXPECT_EQ(store_->insertAndWait(run(8, "@late")), InsertOutcome::Failed);
    // The new store is opened before the assignment destroys the old object, which is why the
    // explicit close() above matters.
    store_ = location_->open();  // migrations find the schema current
    // One waited run plus 50 queued ones; the refused @late is not among them.
    EXPECT_EQ(store_->storedRuns(), 51);
    EXPECT_EQ(store_->insertAndWait(run(7, "@ana")), InsertOutcome::AlreadyStored);
    // The queued scores run from 0 to 49, so @q49 beats @ana's 7.
    EXPECT_EQ(store_->top(1)[0].name, "@q49");
}

// A run's verdict is kept with it: the board marks the rows whose best run is verified, and the
// board of verified runs ranks each name's best verified run (which need not be its best run).
TEST_P(StoreTest, VerdictsAreKeptAndTheVerifiedBoardRanksBestVerifiedRuns) {
    const scores::Run anaBest = run(900, "@ana", "2026-12-24T11:00:00");
    const scores::Run anaOther = run(500, "@ana", "2026-12-24T10:00:00");
    const scores::Run bo = run(700, "@bo");
    for (const scores::Run& r : {anaBest, anaOther, bo})
        ASSERT_EQ(store_->insertAndWait(r), InsertOutcome::Stored);
    const RunKey anaOtherKey{anaOther.gameId, anaOther.startedAt, anaOther.endedAt};
    const auto fresh = store_->find(anaOtherKey);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->run.score, 500);
    EXPECT_EQ(fresh->run.name, "@ana");
    EXPECT_EQ(fresh->status, "unverified");
    EXPECT_EQ(fresh->reason, "");
    EXPECT_FALSE(store_->find({anaOther.gameId, anaOther.startedAt, "2026-12-24T10:00:01"}));

    const std::uint64_t before = store_->revision();
    store_->setVerification(anaOtherKey, "verified", "");
    store_->setVerification({bo.gameId, bo.startedAt, bo.endedAt}, "rejected", "the replay scores 12");
    EXPECT_NE(store_->revision(), before);
    EXPECT_EQ(store_->find(anaOtherKey)->status, "verified");
    EXPECT_EQ(store_->find({bo.gameId, bo.startedAt, bo.endedAt})->reason, "the replay scores 12");

    const auto rows = store_->top(10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].verified);  // @ana's best, 900, has no verdict
    EXPECT_FALSE(rows[1].verified);  // @bo's run was rejected
    const auto verified = store_->topVerified(10);
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_EQ(verified[0].name, "@ana");
    EXPECT_EQ(verified[0].score, 500);
    EXPECT_EQ(verified[0].ranking, 1);
    EXPECT_TRUE(verified[0].verified);

    store_->setVerification({anaBest.gameId, anaBest.startedAt, anaBest.endedAt}, "verified", "");
    EXPECT_TRUE(store_->top(10)[0].verified);
    ASSERT_EQ(store_->topVerified(10).size(), 1u);
    EXPECT_EQ(store_->topVerified(10)[0].score, 900);
    // Verdicts outlive closing and reopening.
    store_->close();
    store_ = location_->open();
    EXPECT_EQ(store_->find(anaOtherKey)->status, "verified");
}

// A window of the board of verified runs is chosen as one of the whole board, among verified runs
// only: a name's unverified runs (even its better ones) and names without a verified run are not on it.
TEST_P(StoreTest, AroundOnTheVerifiedBoardCountsOnlyVerifiedRuns) {
    auto verifiedRun = [&](const scores::Run& r) {
        ASSERT_EQ(store_->insertAndWait(r), InsertOutcome::Stored);
        store_->setVerification({r.gameId, r.startedAt, r.endedAt}, "verified", "");
    };
    for (int i = 1; i <= 9; ++i)
        verifiedRun(run(i, "@p" + std::to_string(i)));
    // Unverified and rejected runs that would rank first on the whole board.
    ASSERT_EQ(store_->insertAndWait(run(100, "@forged")), InsertOutcome::Stored);
    const scores::Run rejected = run(90, "@caught");
    ASSERT_EQ(store_->insertAndWait(rejected), InsertOutcome::Stored);
    store_->setVerification({rejected.gameId, rejected.startedAt, rejected.endedAt}, "rejected", "x");
    ASSERT_EQ(store_->insertAndWait(run(50, "@p5", "2026-12-24T11:00:00")), InsertOutcome::Stored);

    struct Case {
        const char* name;
        std::size_t limit;
        std::vector<std::string> window;
        std::int64_t firstRanking;
    };
    const Case cases[] = {
        {"@p5", 3, {"@p6", "@p5", "@p4"}, 4},
        {"@p5", 4, {"@p7", "@p6", "@p5", "@p4"}, 3},
        {"@p9", 3, {"@p9", "@p8", "@p7"}, 1},
        {"@p1", 3, {"@p3", "@p2", "@p1"}, 7},
        {"@p2", 1, {"@p2"}, 8},
        {"@p5", 100, {"@p9", "@p8", "@p7", "@p6", "@p5", "@p4", "@p3", "@p2", "@p1"}, 1},
    };
    for (const Case& c : cases) {
        const auto rows = store_->aroundVerified(c.name, c.limit);
        ASSERT_TRUE(rows) << c.name;
        EXPECT_EQ(namesOf(*rows), c.window) << c.name << " " << c.limit;
        EXPECT_EQ(rows->front().ranking, c.firstRanking) << c.name << " " << c.limit;
        for (const BoardRow& row : *rows)
            EXPECT_TRUE(row.verified);
    }
    EXPECT_EQ(store_->aroundVerified("@p5", 3)->at(1).score, 5);  // its verified run, not its 50
    for (const char* absent : {"@forged", "@caught", "@nobody"})
        EXPECT_FALSE(store_->aroundVerified(absent, 3)) << absent;
    EXPECT_EQ(store_->topVerified(1)[0].name, "@p9");
    EXPECT_EQ(store_->top(1)[0].name, "@forged");
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         scores_test::kindName);

TEST(SqliteStoreTest, TheFileIsInWalModeAndAStoreNewerThanTheServiceIsRefused) {
    scores_test::TempDir dir;
    const std::string path = (dir.path() / "s.sqlite").string();
    { SqliteScoreStore store(path); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // WAL mode is recorded in the database file itself, so a plain connection opened afterwards
    // still reports it.
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    // SQLite refuses to close a connection with unfinalized statements, and the column text is
    // valid only until this call, so the comparison comes first.
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "SELECT version FROM schema_version", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), SqliteScoreStore::schemaVersion());
    sqlite3_finalize(stmt);
    // One above the version just checked makes the file look as if a later service had written it.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = version + 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    std::string error;
    EXPECT_FALSE(openScoreStore("sqlite:" + path, error));
    EXPECT_THAT(error, testing::HasSubstr("newer than this service"));
    // The parent folder does not exist, and opening is expected to fail instead of creating it.
    EXPECT_FALSE(openScoreStore("sqlite:" + (dir.path() / "missing" / "s.sqlite").string(), error));
    EXPECT_FALSE(openScoreStore("sqlite:", error));
}

// A store of the schema before the board of verified runs had a table of its own: the migration
// makes each name's best verified run from the verdicts already stored.
TEST(SqliteStoreTest, TheMigrationRanksTheVerdictsAlreadyStored) {
    scores_test::TempDir dir;
    const std::string path = (dir.path() / "s.sqlite").string();
    {
        SqliteScoreStore store(path);
        for (const scores::Run& r :
             {run(900, "@ana", "2026-12-24T11:00:00"), run(500, "@ana"), run(700, "@bo"), run(800, "@cy")})
            ASSERT_EQ(store.insertAndWait(r), InsertOutcome::Stored);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // As a service of before left it: verdicts in the runs, no table of best verified runs.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE runs SET verification = 'verified' WHERE score IN (500, 700); DROP TABLE "
                           "best_verified; UPDATE schema_version SET version = 2",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    SqliteScoreStore store(path);
    const auto rows = store.topVerified(10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "@bo");
    EXPECT_EQ(rows[1].name, "@ana");
    EXPECT_EQ(rows[1].score, 500);
    EXPECT_FALSE(store.aroundVerified("@cy", 3));
}

// A store of schema 3, whose board broke ties by the claimed end time and kept no period boards
// nor a count: the migration ranks ties by store order, fills the current periods' boards from
// the runs stored in them, and keeps the count from there on.
TEST(SqliteStoreTest, TheMigrationToPeriodsRanksTiesByStoreOrderAndFillsTheCurrentPeriods) {
    scores_test::TempDir dir;
    const std::string path = (dir.path() / "s.sqlite").string();
    const scores::Run first = run(500, "@ana", "2026-12-24T12:00:00"),
                      later = run(500, "@ana", "2026-12-24T08:00:00");
    {
        SqliteScoreStore store(path);
        for (const scores::Run& r : {first, later, run(500, "@bo", "2026-12-24T07:00:00"), run(100, "@cy")})
            ASSERT_EQ(store.insertAndWait(r), InsertOutcome::Stored);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // As schema 3 left it: @ana's best is the run that claims the earlier end (stored second),
    // ranked before @bo's by end time; no period boards, no count.
    ASSERT_EQ(sqlite3_exec(
                  db,
                  "UPDATE best SET run_id = 2, game_ended_at = '2026-12-24T08:00:00' WHERE name = '@ana';"
                  "DROP TABLE best_period; DROP TABLE counters; DROP INDEX best_order; DROP INDEX "
                  "best_verified_order; CREATE INDEX best_rank ON best (score DESC, game_ended_at, run_id);"
                  "CREATE INDEX best_verified_rank ON best_verified (score DESC, game_ended_at, run_id);"
                  "UPDATE schema_version SET version = 3",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    SqliteScoreStore store(path);
    EXPECT_EQ(store.storedRuns(), 4);
    for (const Period period : {Period::All, Period::Day, Period::Week, Period::Month}) {
        const auto rows = store.topOf(false, period, 10);
        ASSERT_EQ(rows.size(), 3u) << periodName(period);
        EXPECT_EQ(rows[0].name, "@ana") << periodName(period);  // its first run, stored before @bo's
        EXPECT_EQ(rows[1].name, "@bo") << periodName(period);
        EXPECT_EQ(store.aroundOf(false, period, "@cy", 1)->at(0).ranking, 3) << periodName(period);
    }
    // The best run is the one stored first: a verdict for the later one does not make it @ana's row.
    store.setVerification({later.gameId, later.startedAt, later.endedAt}, "verified", "");
    ASSERT_EQ(store.insertAndWait(run(50, "@dee")), InsertOutcome::Stored);
    EXPECT_EQ(store.storedRuns(), 5);
    EXPECT_FALSE(store.top(10)[0].verified);
    EXPECT_TRUE(store.topVerified(10)[0].verified);
}

TEST(PostgresStoreTest, AnUnreachableServerIsAClearError) {
    std::string error;
    // %2F decodes to a slash, and libpq takes a host that starts with one as a Unix socket folder.
    // The connection fails locally, so this case needs no server and no skip.
    EXPECT_FALSE(openScoreStore("postgresql://nobody@%2Fnonexistent-folder/none", error));
    EXPECT_THAT(error, testing::HasSubstr("postgresql"));
}

}  // namespace
