// The places of both stores' boards against a plain model of them: higher score first, then the
// run stored first; windows at the ends and through ties; the places read anew at start; verdicts
// that arrive later; the boards of the UTC day, week (from Monday) and month under a clock the test
// sets; and (PostgreSQL) two instances on one database.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "RankIndex.h"
#include "ScoresTestSupport.h"
#include "StoreSeed.h"

using namespace scores;
using scores_test::run;
using scores_test::StoreKind;
using scores_test::StoreLocation;

namespace {

// 2026-12-27, a Sunday, 23:59:59 UTC, and the moments after it.
constexpr std::int64_t kSundayLast = 1798415999;
constexpr std::int64_t kMondayFirst = kSundayLast + 1;
constexpr std::int64_t kNewYear = kMondayFirst + 4 * 86400;  // 2027-01-01, a Friday, 00:00:00

// What a board should be: each name's best (score, order of storing), ranked.
class Model {
  public:
    void stored(const std::string& name, std::int32_t score) {
        const std::int64_t order = next_++;
        const auto it = best_.find(name);
        if (it == best_.end() || score > it->second.first) best_[name] = {score, order};
    }
    std::vector<std::string> ranked() const {
        std::vector<std::pair<std::pair<std::int32_t, std::int64_t>, std::string>> rows;
        for (const auto& [name, key] : best_)
            rows.push_back({{-key.first, key.second}, name});
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (const auto& row : rows)
            out.push_back(row.second);
        return out;
    }
    std::map<std::string, std::pair<std::int32_t, std::int64_t>> best_;

  private:
    std::int64_t next_ = 0;
};

std::vector<std::string> namesOf(const std::vector<BoardRow>& rows) {
    std::vector<std::string> out;
    for (const BoardRow& row : rows)
        out.push_back(row.name);
    return out;
}

class StoreRanksTest : public testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_POSTGRES(GetParam());
        location_.emplace(GetParam());
        store_ = open();
    }
    std::unique_ptr<ScoreStore> open() {
        StoreOptions options;
        options.utcNow = [this] { return now_.load(); };
        return location_->open(options);
    }
    // Stores the runs in this order (queued together, so they share commits) and waits for all.
    void storeInOrder(const std::vector<scores::Run>& runs) {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t left = runs.size(), failed = 0;
        for (const scores::Run& r : runs)
            store_->insert(r, [&](InsertOutcome outcome, const std::string&) {
                std::lock_guard lock(mutex);
                if (outcome != InsertOutcome::Stored) ++failed;
                if (--left == 0) done.notify_all();
            });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return left == 0; });
        ASSERT_EQ(failed, 0u);
    }
    // Every window a client can ask for of `name`, against the model's board.
    void expectWindows(ScoreStore& store, bool verified, Period period, const std::vector<std::string>& board,
                       const std::vector<std::string>& names) {
        ASSERT_EQ(namesOf(store.topOf(verified, period, 1000)), board);
        for (const std::string& name : names) {
            const auto place =
                static_cast<std::size_t>(std::find(board.begin(), board.end(), name) - board.begin());
            ASSERT_LT(place, board.size()) << name;
            for (const std::size_t limit : {1u, 2u, 5u, 100u, 1000u}) {
                std::size_t offset = place > limit / 2 ? place - limit / 2 : 0;
                if (offset + limit > board.size()) offset = board.size() > limit ? board.size() - limit : 0;
                const std::vector<std::string> expected(
                    board.begin() + static_cast<std::ptrdiff_t>(offset),
                    board.begin() + static_cast<std::ptrdiff_t>(std::min(board.size(), offset + limit)));
                const auto rows = store.aroundOf(verified, period, name, limit);
                ASSERT_TRUE(rows) << name;
                EXPECT_EQ(namesOf(*rows), expected) << name << " limit " << limit;
                for (std::size_t i = 0; i < rows->size(); ++i)
                    EXPECT_EQ((*rows)[i].ranking, static_cast<std::int64_t>(offset + i + 1)) << name;
            }
        }
    }

    std::atomic<std::int64_t> now_{kSundayLast - 3600};  // the clock only goes forward
    std::optional<StoreLocation> location_;
    std::unique_ptr<ScoreStore> store_;
};

// Six hundred players on thirteen scores: long runs of ties, with later better runs moving some
// names and equal or worse ones moving none; the same places after closing and opening again.
TEST_P(StoreRanksTest, PlacesGoByScoreThenStoreOrderAndAreTheSameAfterReopening) {
    Model model;
    std::vector<scores::Run> runs;
    for (int i = 0; i < 600; ++i) {
        const auto score = static_cast<std::int32_t>((i * 7) % 13);
        runs.push_back(run(score, "@n" + std::to_string(i)));
        model.stored(runs.back().name, score);
    }
    for (int i = 0; i < 600; i += 37) {
        const std::string name = "@n" + std::to_string(i);
        const std::int32_t best = model.best_[name].first;
        // Better (moves), equal (stays: stored later) and worse (stays), each a new run.
        for (const std::int32_t score : {best + 3, best + 3, best})
            runs.push_back(run(score, name, "2026-12-24T10:0" + std::to_string(runs.size() % 10) + ":00",
                               "2026-12-24T09:" + std::to_string(10 + runs.size() % 50) + ":00"));
        for (std::size_t k = runs.size() - 3; k < runs.size(); ++k)
            model.stored(runs[k].name, runs[k].score);
    }
    storeInOrder(runs);
    const std::vector<std::string> board = model.ranked();
    ASSERT_EQ(board.size(), 600u);
    // The first and last, the first and last of a run of ties, names that moved, and others.
    std::vector<std::string> probes = {board.front(), board.back(), "@n0", "@n37", "@n74", "@n300", "@n599"};
    for (std::size_t i = 1; i < board.size(); ++i)
        if (model.best_[board[i]].first != model.best_[board[i - 1]].first) {
            probes.push_back(board[i - 1]);
            probes.push_back(board[i]);
        }
    expectWindows(*store_, false, Period::All, board, probes);
    expectWindows(*store_, false, Period::Day, board, probes);  // all stored today
    EXPECT_FALSE(store_->aroundOf(false, Period::All, "@nobody", 5));

    store_->close();
    store_ = open();
    expectWindows(*store_, false, Period::All, board, probes);
    expectWindows(*store_, false, Period::Month, board, probes);
    EXPECT_EQ(store_->storedRuns(), static_cast<std::int64_t>(runs.size()));
}

// A verdict that comes after the run moves the name onto the verified board at its place, also
// after reopening; verified runs of a name rank by its best verified one.
TEST_P(StoreRanksTest, AVerdictArrivingLaterPlacesTheRowOnTheVerifiedBoard) {
    std::vector<scores::Run> runs;
    for (int i = 0; i < 300; ++i)
        runs.push_back(run(i % 20, "@v" + std::to_string(i)));
    storeInOrder(runs);
    EXPECT_TRUE(store_->topVerified(10).empty());
    Model verified;
    auto verify = [&](const scores::Run& r) {
        store_->setVerification({r.gameId, r.startedAt, r.endedAt}, "verified", "");
        verified.stored(r.name, r.score);  // the run ids follow the order of storing, not of verdicts
    };
    // Verdicts in another order than the runs': the model orders by store order, so feed it the
    // runs in store order with only the verified ones.
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < runs.size(); i += 3)
        chosen.push_back(i);
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
        store_->setVerification({runs[*it].gameId, runs[*it].startedAt, runs[*it].endedAt}, "verified", "");
    for (std::size_t i : chosen)
        verified.stored(runs[i].name, runs[i].score);
    EXPECT_FALSE(store_->aroundOf(true, Period::All, "@v1", 3));  // no verdict: not on the board
    const std::vector<std::string> probes = {"@v0", "@v3", "@v297", "@v150"};
    expectWindows(*store_, true, Period::All, verified.ranked(), probes);
    expectWindows(*store_, true, Period::Week, verified.ranked(), probes);

    // A later, better run of @v3: on the board of every run at once, on the verified one with its verdict.
    const scores::Run better = run(100, "@v3", "2026-12-24T11:00:00");
    storeInOrder({better});
    EXPECT_EQ(store_->topOf(false, Period::All, 1)[0].name, "@v3");
    EXPECT_EQ(store_->aroundOf(true, Period::All, "@v3", 1)->at(0).score, runs[3].score);
    verify(better);
    EXPECT_EQ(store_->aroundOf(true, Period::All, "@v3", 1)->at(0).ranking, 1);
    expectWindows(*store_, true, Period::All, verified.ranked(), probes);
    store_->close();
    store_ = open();
    expectWindows(*store_, true, Period::All, verified.ranked(), probes);
    expectWindows(*store_, true, Period::Day, verified.ranked(), probes);
}

// Runs belong to the period in which the store received them (UTC): the boards of the day, the
// week from Monday and the month begin anew at their boundaries, whatever times the runs claim.
TEST_P(StoreRanksTest, PeriodBoardsBeginAtTheUtcDayMondayAndMonth) {
    const scores::Run sunday = run(100, "@sun", "2027-03-01T10:00:00"),
                      monday = run(50, "@mon", "2020-01-01T00:00:00");
    const scores::Run newYear = run(10, "@jan"), sundayAgain = run(20, "@sun", "2027-01-01T05:00:00");
    now_ = kSundayLast;
    storeInOrder({sunday});
    now_ = kMondayFirst;
    storeInOrder({monday});
    struct Case {
        Period period;
        std::vector<std::string> board;
    };
    auto check = [&](const char* when, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            EXPECT_EQ(namesOf(store_->topOf(false, c.period, 100)), c.board)
                << when << " " << periodName(c.period);
            for (std::size_t i = 0; i < c.board.size(); ++i) {
                const auto rows = store_->aroundOf(false, c.period, c.board[i], 1);
                ASSERT_TRUE(rows) << when << " " << c.board[i];
                EXPECT_EQ(rows->at(0).ranking, static_cast<std::int64_t>(i + 1)) << when << " " << c.board[i];
            }
        }
    };
    check("Monday", {{Period::Day, {"@mon"}},
                     {Period::Week, {"@mon"}},
                     {Period::Month, {"@sun", "@mon"}},
                     {Period::All, {"@sun", "@mon"}}});
    EXPECT_FALSE(store_->aroundOf(false, Period::Day, "@sun", 3));

    now_ = kNewYear;
    check(
        "New Year before a run",
        {{Period::Day, {}}, {Period::Week, {"@mon"}}, {Period::Month, {}}, {Period::All, {"@sun", "@mon"}}});
    storeInOrder({newYear, sundayAgain});
    check("New Year", {{Period::Day, {"@sun", "@jan"}},
                       {Period::Week, {"@mon", "@sun", "@jan"}},
                       {Period::Month, {"@sun", "@jan"}},
                       {Period::All, {"@sun", "@mon", "@jan"}}});
    EXPECT_EQ(store_->topOf(false, Period::Day, 1)[0].score, 20);  // the day's best, not the all-time 100

    // A verdict arriving today for Monday's run counts on the boards of this week and of all time.
    store_->setVerification({monday.gameId, monday.startedAt, monday.endedAt}, "verified", "");
    store_->setVerification({newYear.gameId, newYear.startedAt, newYear.endedAt}, "verified", "");
    struct Verified {
        Period period;
        std::vector<std::string> board;
    };
    auto checkVerified = [&](const char* when) {
        for (const Verified& v :
             {Verified{Period::Day, {"@jan"}}, Verified{Period::Week, {"@mon", "@jan"}},
              Verified{Period::Month, {"@jan"}}, Verified{Period::All, {"@mon", "@jan"}}}) {
            EXPECT_EQ(namesOf(store_->topOf(true, v.period, 100)), v.board)
                << when << " " << periodName(v.period);
            EXPECT_EQ(store_->aroundOf(true, v.period, "@jan", 5)->back().ranking,
                      static_cast<std::int64_t>(v.board.size()))
                << when;
        }
    };
    checkVerified("after the verdicts");
    store_->close();
    store_ = open();
    checkVerified("after reopening");
    check("after reopening", {{Period::Day, {"@sun", "@jan"}}, {Period::Week, {"@mon", "@sun", "@jan"}}});

    // The next Monday: a new week and day, the same month.
    now_ = kMondayFirst + 7 * 86400;
    check("next Monday", {{Period::Day, {}}, {Period::Week, {}}, {Period::Month, {"@sun", "@jan"}}});
    storeInOrder({run(5, "@next")});
    check("next Monday",
          {{Period::Day, {"@next"}}, {Period::Week, {"@next"}}, {Period::Month, {"@sun", "@jan", "@next"}}});
}

// The seeding tool's players are real rows: stored once each with valid game ids, verified, on
// both boards of all time in score order, and on no board of a current period.
TEST_P(StoreRanksTest, SeededPlayersAreVerifiedRowsOfTheBoardsOfAllTime) {
    store_->close();
    constexpr std::uint32_t kPlayers = 3000;
    ASSERT_EQ(seedScoreStore(location_->location(), kPlayers, scores_test::separator(), 2), "");
    EXPECT_NE(seedScoreStore(location_->location(), 10, scores_test::separator(), 1), "");  // not empty now
    store_ = open();
    EXPECT_EQ(store_->storedRuns(), kPlayers);
    const auto runs = seedRuns(kPlayers, scores_test::separator(), 1);
    std::vector<std::pair<std::int32_t, std::int64_t>> order;  // (score, run id)
    for (std::size_t i = 0; i < runs.size(); ++i)
        order.push_back({-runs[i].score, static_cast<std::int64_t>(i + 1)});
    std::sort(order.begin(), order.end());
    for (const bool verified : {false, true}) {
        const auto rows = store_->topOf(verified, Period::All, 1000);
        ASSERT_EQ(rows.size(), 1000u);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const SeedRun& r = runs[static_cast<std::size_t>(order[i].second - 1)];
            EXPECT_EQ(rows[i].name, seedName(r.player)) << i;
            EXPECT_EQ(rows[i].score, r.score) << i;
            EXPECT_TRUE(rows[i].verified) << i;
        }
        const SeedRun& last = runs[static_cast<std::size_t>(order.back().second - 1)];
        const auto bottom = store_->aroundOf(verified, Period::All, seedName(last.player), 3);
        ASSERT_TRUE(bottom);
        EXPECT_EQ(bottom->back().ranking, kPlayers);
        EXPECT_EQ(bottom->back().name, seedName(last.player));
        EXPECT_TRUE(store_->topOf(verified, Period::Day, 10).empty());
    }
    const SeedRun& any = runs[1234];
    const auto found =
        store_->find({std::string(any.gameId.data(), 64), "2026-12-01T10:00:00", "2026-12-01T10:05:00"});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, "verified");
    EXPECT_EQ(found->run.gameId, scores::gameId(any.score, seedName(any.player), scores_test::separator()));
    // The store goes on taking runs after the seeded ones.
    ASSERT_EQ(store_->insertAndWait(run(2000000000, "@after")), InsertOutcome::Stored);
    EXPECT_EQ(store_->topOf(false, Period::All, 1)[0].name, "@after");
    EXPECT_EQ(store_->storedRuns(), kPlayers + 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreRanksTest, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         scores_test::kindName);

// Two service instances on one database: what one stores or verifies, the other's places show
// within a second (the test waits longer before it fails, to stay clear of a loaded machine).
TEST(PostgresRanksTest, TwoInstancesAgreeOnPlacesAfterEachOthersWrites) {
    if (!scores_test::postgresUrl()) GTEST_SKIP() << "CORRE_SCORES_TEST_POSTGRES is not set";
    const StoreLocation location(StoreKind::Postgres);
    auto first = location.open(), second = location.open();
    std::vector<scores::Run> runs;
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(first->insertAndWait(run(i, "@a" + std::to_string(i))), InsertOutcome::Stored);
    const auto placeOn = [](ScoreStore& store, const std::string& name, bool verified) -> std::int64_t {
        const auto rows = store.aroundOf(verified, Period::All, name, 1);
        return rows ? rows->at(0).ranking : 0;
    };
    EXPECT_TRUE(scores_test::eventually([&] { return placeOn(*second, "@a0", false) == 50; }));
    ASSERT_EQ(second->insertAndWait(run(1000, "@b")), InsertOutcome::Stored);
    EXPECT_EQ(placeOn(*second, "@a0", false), 51);
    EXPECT_TRUE(scores_test::eventually([&] { return placeOn(*first, "@a0", false) == 51; }));
    const scores::Run b = run(1000, "@b");
    first->setVerification({b.gameId, b.startedAt, b.endedAt}, "verified", "");
    const scores::Run a10 = run(10, "@a10");
    first->setVerification({a10.gameId, a10.startedAt, a10.endedAt}, "verified", "");
    EXPECT_TRUE(scores_test::eventually([&] { return placeOn(*second, "@a10", true) == 2; }));
    // A third instance started now reads the same places from the database.
    auto third = location.open();
    EXPECT_EQ(placeOn(*third, "@a10", true), 2);
    EXPECT_EQ(placeOn(*third, "@a0", false), 51);
    EXPECT_EQ(third->storedRuns(), 51);
}

// Two instances writing at once from many threads: names interleaved, most of them written by
// both instances, with resends of the same run reaching both and verdicts given on both. Once the
// writing is over, each instance's places (every window of every name on all eight boards) equal
// those of a third instance that reads the boards from the tables.
TEST(PostgresRanksTest, TwoInstancesWritingAtOnceKeepTheSamePlacesAsTheTables) {
    if (!scores_test::postgresUrl()) GTEST_SKIP() << "CORRE_SCORES_TEST_POSTGRES is not set";
    const StoreLocation location(StoreKind::Postgres);
    auto first = location.open(), second = location.open();
    constexpr int kThreads = 12, kRunsEach = 40, kNames = 30;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            ScoreStore& store = t % 2 == 0 ? *first : *second;
            for (int i = 0; i < kRunsEach; ++i) {
                // Threads of both instances walk the names in steps of their own, so that the same
                // names are written side by side; every fifth run is one another thread sends too.
                const bool resent = i % 5 == 0;
                const std::string name =
                    "@p" + std::to_string(resent ? i % kNames : (t * 7 + i * (t % 5 + 1)) % kNames);
                const int tag = resent ? i : t * 1000 + i;
                const std::int32_t score = (tag * 37 + t) % 23;
                char end[32];
                std::snprintf(end, sizeof end, "2026-12-24T%02d:%02d:%02d", 11 + tag / 3600, tag / 60 % 60,
                              tag % 60);
                const scores::Run r = run(resent ? 11 : score, name, end);
                const InsertOutcome outcome = store.insertAndWait(r);
                if (outcome != InsertOutcome::Stored && outcome != InsertOutcome::AlreadyStored) ++failures;
                if (i % 3 == 0) store.setVerification({r.gameId, r.startedAt, r.endedAt}, "verified", "");
            }
        });
    for (std::thread& w : writers)
        w.join();
    ASSERT_EQ(failures.load(), 0);
    auto third = location.open();
    EXPECT_EQ(third->storedRuns(), kThreads * (kRunsEach - kRunsEach / 5) + kRunsEach / 5);
    // The windows of a store for every name on every board, as names and places.
    const auto windowsOf = [](ScoreStore& store) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (bool verified : {false, true})
            for (Period p : BoardRanks::kPeriods)
                for (const BoardRow& row : store.topOf(verified, p, 1000))
                    for (std::size_t limit : {1u, 3u, 8u}) {
                        const auto rows = store.aroundOf(verified, p, row.name, limit);
                        if (!rows) {
                            out.push_back({row.name, -1});
                            continue;
                        }
                        for (const BoardRow& near : *rows)
                            out.push_back({near.name, near.ranking});
                    }
        return out;
    };
    const auto expected = windowsOf(*third);
    // The fresh instance's places are those of the tables' order.
    for (bool verified : {false, true})
        for (Period p : BoardRanks::kPeriods) {
            const auto board = third->topOf(verified, p, 1000);
            if (!verified && p == Period::All) {
                EXPECT_EQ(board.size(), static_cast<std::size_t>(kNames));
            }
            for (std::size_t i = 0; i < board.size(); ++i) {
                const auto rows = third->aroundOf(verified, p, board[i].name, 1);
                ASSERT_TRUE(rows);
                EXPECT_EQ(rows->at(0).ranking, static_cast<std::int64_t>(i + 1)) << board[i].name;
            }
        }
    EXPECT_TRUE(scores_test::eventually([&] { return windowsOf(*first) == expected; }));
    EXPECT_TRUE(scores_test::eventually([&] { return windowsOf(*second) == expected; }));
    EXPECT_TRUE(scores_test::eventually([&] { return first->storedRuns() == third->storedRuns(); }));
    EXPECT_TRUE(scores_test::eventually([&] { return second->storedRuns() == third->storedRuns(); }));
}

// A database of the schema before the log carried transaction ids (schema 5, its count of runs in
// the counters row): the migration keeps the places and the count, and two instances then follow
// each other's writes.
TEST(PostgresRanksTest, ADatabaseOfTheSchemaBeforeTransactionIdsKeepsItsPlacesAndCount) {
    if (!scores_test::postgresUrl()) GTEST_SKIP() << "CORRE_SCORES_TEST_POSTGRES is not set";
    const StoreLocation location(StoreKind::Postgres);
    {
        auto store = location.open();
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(store->insertAndWait(run(10 * i, "@m" + std::to_string(i))), InsertOutcome::Stored);
    }
    PGconn* c = PQconnectdb(location.location().c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r =
        PQexec(c,
               "ALTER TABLE board_changes DROP COLUMN xid; ALTER TABLE counters DROP COLUMN prunes, DROP "
               "COLUMN pruned_xid; DROP TABLE run_counts; UPDATE counters SET runs = 5; UPDATE "
               "schema_version SET version = 5");
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);

    auto first = location.open(), second = location.open();
    EXPECT_EQ(first->storedRuns(), 5);
    const auto placeOn = [](ScoreStore& store, const std::string& name) -> std::int64_t {
        const auto rows = store.aroundOf(false, Period::All, name, 1);
        return rows ? rows->at(0).ranking : 0;
    };
    EXPECT_EQ(placeOn(*first, "@m0"), 5);
    ASSERT_EQ(second->insertAndWait(run(25, "@m0")), InsertOutcome::Stored);
    EXPECT_TRUE(scores_test::eventually([&] { return placeOn(*first, "@m0") == 3; }));
    EXPECT_TRUE(scores_test::eventually([&] { return first->storedRuns() == 6; }));
    EXPECT_EQ(second->storedRuns(), 6);
}

}  // namespace
