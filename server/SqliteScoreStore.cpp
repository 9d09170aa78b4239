#include "SqliteScoreStore.h"

#include <sqlite3.h>

#include <array>
#include <functional>
#include <stdexcept>

#include "StoreSeed.h"

namespace scores {

namespace {

// Schema versions in order; each step runs once, in one transaction with its version bump.
const char* const kMigrations[] = {
    // 1: every run once, and each name's best run for the leaderboard.
    "CREATE TABLE runs ("
    "  id INTEGER PRIMARY KEY,"
    "  game_id TEXT NOT NULL,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  game_started_at TEXT NOT NULL,"
    "  game_ended_at TEXT NOT NULL,"
    "  received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')),"
    "  UNIQUE (game_id, game_started_at, game_ended_at));"
    "CREATE TABLE best ("
    "  name TEXT PRIMARY KEY,"
    "  score INTEGER NOT NULL,"
    "  game_ended_at TEXT NOT NULL,"
    "  run_id INTEGER NOT NULL);"
    "CREATE INDEX best_rank ON best (score DESC, game_ended_at, run_id);",
    // 2: each run's verification from its run log.
    "ALTER TABLE runs ADD COLUMN verification TEXT NOT NULL DEFAULT 'unverified';"
    "ALTER TABLE runs ADD COLUMN verification_reason TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX runs_verified ON runs (name, score DESC) WHERE verification = 'verified';",
    // 3: each name's best verified run, kept as its verdicts arrive, for the board of verified runs.
    "CREATE TABLE best_verified ("
    "  name TEXT PRIMARY KEY,"
    "  score INTEGER NOT NULL,"
    "  game_ended_at TEXT NOT NULL,"
    "  run_id INTEGER NOT NULL);"
    "CREATE INDEX best_verified_rank ON best_verified (score DESC, game_ended_at, run_id);"
    "INSERT INTO best_verified (name, score, game_ended_at, run_id) SELECT name, score, game_ended_at, id "
    "FROM (SELECT name, score, game_ended_at, id, row_number() OVER (PARTITION BY name ORDER BY score DESC, "
    "game_ended_at, id) AS n FROM runs WHERE verification = 'verified') WHERE n = 1;",
    // 4: ties go to the run stored first; the boards of the current day, week and month (`board`
    // as in BoardRanks, `period_start` the period's first day); the count of stored runs kept as
    // runs are stored, so that it is read, not counted.
    "DROP INDEX IF EXISTS best_rank;"
    "DROP INDEX IF EXISTS best_verified_rank;"
    "DELETE FROM best;"
    "INSERT INTO best (name, score, game_ended_at, run_id) SELECT name, score, game_ended_at, id FROM "
    "(SELECT "
    "name, score, game_ended_at, id, row_number() OVER (PARTITION BY name ORDER BY score DESC, id) AS n FROM "
    "runs) WHERE n = 1;"
    "DELETE FROM best_verified;"
    "INSERT INTO best_verified (name, score, game_ended_at, run_id) SELECT name, score, game_ended_at, id "
    "FROM (SELECT name, score, game_ended_at, id, row_number() OVER (PARTITION BY name ORDER BY score DESC, "
    "id) AS n FROM runs WHERE verification = 'verified') WHERE n = 1;"
    "CREATE INDEX IF NOT EXISTS best_order ON best (score DESC, run_id);"
    "CREATE INDEX IF NOT EXISTS best_verified_order ON best_verified (score DESC, run_id);"
    "CREATE TABLE IF NOT EXISTS best_period ("
    "  board INTEGER NOT NULL,"
    "  period_start TEXT NOT NULL,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  run_id INTEGER NOT NULL,"
    "  PRIMARY KEY (board, period_start, name));"
    "CREATE INDEX IF NOT EXISTS best_period_order ON best_period (board, period_start, score DESC, run_id);"
    "CREATE TABLE IF NOT EXISTS counters (id INTEGER PRIMARY KEY CHECK (id = 1), runs INTEGER NOT NULL);"
    "DELETE FROM counters;"
    "INSERT INTO counters (id, runs) SELECT 1, count(*) FROM runs;",
    // 5: the logs of verified runs kept for watching (keepRunLog), one per run.
    "CREATE TABLE IF NOT EXISTS run_logs ("
    "  run_id INTEGER PRIMARY KEY REFERENCES runs (id),"
    "  version TEXT NOT NULL,"
    "  etag TEXT NOT NULL,"
    "  bytes INTEGER NOT NULL,"
    "  log BLOB NOT NULL,"
    "  kept_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')));",
};
// The first schema version with the boards by period.
constexpr int kPeriodsVersion = 4;

// A null handle means SQLite could not even allocate the connection, so there is no error text to
// ask it for.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Runs every statement in sql, which lets one migration string hold several. SQLite allocates the
// message, so it is copied and freed before the throw.
void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error(std::string("sqlite: ") + text);
    }
}

// A prepared statement, finalised on scope exit.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "sqlite prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& text(int i, std::string_view v) {
        sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& blob(int i, std::string_view v) {
        sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(int i, std::int64_t v) {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    // One step: true while a row is there.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail(db_, "sqlite step");
        return false;
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t columnInt(int i) { return sqlite3_column_int64(stmt_, i); }
    std::string columnBlob(int i) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
    }
    std::string columnText(int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// NOMUTEX leaves out SQLite's own locking per connection, so callers must keep each connection to
// one thread at a time. A failed open can still hand back a handle, which has to be closed after
// its message is copied.
sqlite3* openFile(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path + ": " + message);
    }
    // Waits up to 10 seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db, 10000);
    return db;
}

// Brings the schema to the latest version; `afterSteps` runs in the same transaction with the
// version the store had.
void migrate(sqlite3* db, const std::function<void(int from)>& afterSteps) {
    exec(db, "BEGIN IMMEDIATE");
    try {
        exec(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        int version = 0;
        {
            Statement get(db, "SELECT version FROM schema_version");
            if (get.step()) version = static_cast<int>(get.columnInt(0));
        }
        const int latest = static_cast<int>(std::size(kMigrations));
        if (version > latest)
            throw std::runtime_error("the store has schema version " + std::to_string(version) +
                                     ", newer than this service's " + std::to_string(latest));
        for (int v = version; v < latest; ++v)
            exec(db, kMigrations[v]);
        afterSteps(version);
        exec(db, "DELETE FROM schema_version");
        Statement set(db, "INSERT INTO schema_version (version) VALUES (?)");
        set.integer(1, latest).step();
        exec(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Gives up a statement of a reader connection once the read deadline of its thread has passed.
int stopPastDeadline(void*) {
    return ReadDeadline::passed() ? 1 : 0;
}

// The table and the condition of a board's rows (`b` is the table; ?1 and ?2 are the board and
// the first day of its period).
const char* tableOf(std::size_t board) {
    return BoardRanks::tableOf(board);
}
const char* conditionOf(std::size_t board) {
    return BoardRanks::periodOf(board) != Period::All ? "b.board = ?1 AND b.period_start = ?2"
                                                      : "?1 = ?1 AND ?2 = ?2";
}

constexpr const auto& kPeriods = BoardRanks::kPeriods;

// The seeded runs' times: stored long before any current period, so only the boards of all time
// hold them.
constexpr const char* kSeedStart = "2026-12-01T10:00:00";
constexpr const char* kSeedEnd = "2026-12-01T10:05:00";
constexpr const char* kSeedReceived = "2000-01-01T00:00:00Z";

}  // namespace

int SqliteScoreStore::schemaVersion() {
    return static_cast<int>(std::size(kMigrations));
}

SqliteScoreStore::SqliteScoreStore(const std::string& path, StoreOptions options)
    : options_(std::move(options)) {
    try {
        writer_ = openFile(path);
        exec(writer_, "PRAGMA journal_mode=WAL");
        exec(writer_, "PRAGMA synchronous=FULL");
        // Group commits touch the same index pages again and again: a page cache that holds them
        // (64 MiB) saves reading them back from the file between batches.
        exec(writer_, "PRAGMA cache_size=-65536");
        // A batch of new runs dirties about one page of the key index per run (game ids are
        // random), and by default the log is copied back into the file every 1,000 pages: nearly
        // every batch. Copied back every 16,384 pages (64 MiB), a page written by many batches is
        // copied once. Durability is the log's: every commit still waits for its flush.
        exec(writer_, "PRAGMA wal_autocheckpoint=16384");
        migrate(writer_, [this](int from) {
            if (from < kPeriodsVersion) fillPeriods();
        });
        for (int i = 0; i < std::max(1, options_.readers); ++i) {
            sqlite3* reader = openFile(path);
            readers_.add(reader);
            sqlite3_progress_handler(reader, 1000, stopPastDeadline, nullptr);
        }
        verdictWriter_ = openFile(path);
        loadRanks();
        Statement count(writer_, "SELECT runs FROM counters WHERE id = 1");
        storedRuns_ = count.step() ? count.columnInt(0) : 0;
    } catch (...) {
        sqlite3_close(verdictWriter_);
        readers_.close(sqlite3_close);
        sqlite3_close(writer_);
        throw;
    }
    group_ =
        std::make_unique<GroupCommit>([this](const std::vector<Run>& runs) { return commit(runs); }, 4096);
}

SqliteScoreStore::~SqliteScoreStore() {
    close();
}

void SqliteScoreStore::close() {
    if (group_) group_->close();
    {
        std::lock_guard verdictLock(verdictMutex_);
        sqlite3_close(verdictWriter_);
        verdictWriter_ = nullptr;
    }
    readers_.close(sqlite3_close);
    sqlite3_close(writer_);
    writer_ = nullptr;
}

void SqliteScoreStore::fillPeriods() {
    // A store of before the boards by period: the current periods' boards from the runs stored in
    // them (whose receiving times are UTC stamps of this same form).
    const std::int64_t now = utcNowOf(options_);
    exec(writer_, "DELETE FROM best_period");
    for (bool verified : {false, true})
        for (Period p : {Period::Day, Period::Week, Period::Month}) {
            const std::string start = periodStart(p, now);
            Statement fill(writer_,
                           verified
                               ? "INSERT INTO best_period (board, period_start, name, score, run_id) SELECT "
                                 "?1, ?2, name, score, id FROM (SELECT name, score, id, row_number() OVER "
                                 "(PARTITION BY name ORDER BY score DESC, id) AS n FROM runs WHERE "
                                 "received_at >= ?3 AND verification = 'verified') WHERE n = 1"
                               : "INSERT INTO best_period (board, period_start, name, score, run_id) SELECT "
                                 "?1, ?2, name, score, id FROM (SELECT name, score, id, row_number() OVER "
                                 "(PARTITION BY name ORDER BY score DESC, id) AS n FROM runs WHERE "
                                 "received_at >= ?3) WHERE n = 1");
            fill.integer(1, static_cast<std::int64_t>(BoardRanks::boardOf(verified, p)))
                .text(2, start)
                .text(3, start + "T00:00:00Z")
                .step();
        }
}

void SqliteScoreStore::loadRanks() {
    const std::int64_t now = utcNowOf(options_);
    const auto reader = readers_.lease();
    for (std::size_t board = 0; board < BoardRanks::kBoards; ++board) {
        const std::string start = periodStart(BoardRanks::periodOf(board), now);
        Statement select(reader, (std::string("SELECT b.score, b.run_id FROM ") + tableOf(board) +
                                  " b WHERE " + conditionOf(board))
                                     .c_str());
        select.integer(1, static_cast<std::int64_t>(board)).text(2, start);
        std::vector<RankKey> keys;
        while (select.step())
            keys.push_back({static_cast<std::int32_t>(select.columnInt(0)), select.columnInt(1)});
        ranks_.load(board, start, std::move(keys));
    }
}

void SqliteScoreStore::insert(Run run, InsertDone done) {
    group_->submit(std::move(run), std::move(done));
}

std::vector<InsertOutcome> SqliteScoreStore::commit(const std::vector<Run>& runs) {
    const std::int64_t now = utcNowOf(options_);
    const std::string stamp = utcStamp(now);
    std::array<std::string, 4> starts;
    for (Period p : kPeriods)
        starts[static_cast<std::size_t>(p)] = periodStart(p, now);
    struct Change {
        std::size_t board;
        std::optional<RankKey> before;
        RankKey after;
    };
    std::vector<Change> changes;
    std::vector<InsertOutcome> outcomes;
    outcomes.reserve(runs.size());
    std::int64_t stored = 0;
    exec(writer_, "BEGIN IMMEDIATE");
    try {
        // A period just begun: the rows of the ones before it are of no board any more.
        for (Period p : {Period::Day, Period::Week, Period::Month}) {
            const auto i = static_cast<std::size_t>(p);
            if (cleaned_[i] == starts[i]) continue;
            Statement drop(writer_, "DELETE FROM best_period WHERE board IN (?1, ?2) AND period_start <> ?3");
            drop.integer(1, static_cast<std::int64_t>(BoardRanks::boardOf(false, p)))
                .integer(2, static_cast<std::int64_t>(BoardRanks::boardOf(true, p)))
                .text(3, starts[i])
                .step();
        }
        Statement insertRun(
            writer_,
            "INSERT INTO runs (game_id, name, score, game_started_at, game_ended_at, received_at) "
            "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        Statement findBest(writer_, "SELECT score, run_id FROM best WHERE name = ?3");
        Statement keepBest(writer_,
                           "INSERT INTO best (name, score, game_ended_at, run_id) VALUES (?1, ?2, ?3, ?4) "
                           "ON CONFLICT (name) DO UPDATE SET score = excluded.score, "
                           "game_ended_at = excluded.game_ended_at, run_id = excluded.run_id");
        Statement findPeriod(
            writer_,
            "SELECT score, run_id FROM best_period WHERE board = ?1 AND period_start = ?2 AND "
            "name = ?3");
        Statement keepPeriod(
            writer_,
            "INSERT INTO best_period (board, period_start, name, score, run_id) VALUES (?5, ?6, "
            "?1, ?2, ?4) ON CONFLICT (board, period_start, name) DO UPDATE SET "
            "score = excluded.score, run_id = excluded.run_id");
        for (const Run& run : runs) {
            insertRun.text(1, run.gameId)
                .text(2, run.name)
                .integer(3, run.score)
                .text(4, run.startedAt)
                .text(5, run.endedAt)
                .text(6, stamp);
            insertRun.step();
            insertRun.reset();
            if (sqlite3_changes(writer_) == 0) {
                outcomes.push_back(InsertOutcome::AlreadyStored);
                continue;
            }
            const RankKey key{run.score, sqlite3_last_insert_rowid(writer_)};
            // The run becomes the name's row on each board where it beats the row there; on an
            // equal score the row stays, since it was stored first.
            for (Period p : kPeriods) {
                const auto i = static_cast<std::size_t>(p);
                const std::size_t board = BoardRanks::boardOf(false, p);
                Statement& find = p == Period::All ? findBest : findPeriod;
                find.integer(1, static_cast<std::int64_t>(board)).text(2, starts[i]).text(3, run.name);
                std::optional<RankKey> before;
                if (find.step())
                    before = RankKey{static_cast<std::int32_t>(find.columnInt(0)), find.columnInt(1)};
                find.reset();
                if (before && key.score <= before->score) continue;
                Statement& keep = p == Period::All ? keepBest : keepPeriod;
                keep.text(1, run.name).integer(2, run.score).integer(4, key.runId);
                if (p == Period::All)
                    keep.text(3, run.endedAt);
                else
                    keep.integer(5, static_cast<std::int64_t>(board)).text(6, starts[i]);
                keep.step();
                keep.reset();
                changes.push_back({board, before, key});
            }
            outcomes.push_back(InsertOutcome::Stored);
            ++stored;
        }
        Statement count(writer_, "UPDATE counters SET runs = runs + ? WHERE id = 1");
        count.integer(1, stored).step();
        exec(writer_, "COMMIT");
    } catch (...) {
        sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    for (Period p : {Period::Day, Period::Week, Period::Month})
        cleaned_[static_cast<std::size_t>(p)] = starts[static_cast<std::size_t>(p)];
    for (const Change& c : changes)
        ranks_.apply(c.board, starts[static_cast<std::size_t>(BoardRanks::periodOf(c.board))], c.before,
                     c.after);
    storedRuns_ += stored;
    if (stored > 0) ++revision_;
    return outcomes;
}

std::vector<BoardRow> SqliteScoreStore::rowsFrom(sqlite3* reader, std::size_t board, const std::string& start,
                                                 std::optional<RankKey> first, std::size_t limit,
                                                 std::int64_t firstRanking) {
    const std::string select =
        std::string("SELECT b.name, b.score, r.verification = 'verified', b.run_id FROM ") + tableOf(board) +
        " b JOIN runs r ON r.id = b.run_id WHERE " + conditionOf(board);
    std::vector<BoardRow> out;
    auto read = [&](const std::string& sql) {
        Statement rows(reader, sql.c_str());
        rows.integer(1, static_cast<std::int64_t>(board)).text(2, start);
        if (first) rows.integer(3, first->score).integer(4, first->runId);
        rows.integer(5, static_cast<std::int64_t>(limit - out.size()));
        while (rows.step())
            out.push_back({firstRanking + static_cast<std::int64_t>(out.size()),
                           static_cast<std::int32_t>(rows.columnInt(1)), rows.columnText(0),
                           rows.columnInt(2) != 0, rows.columnInt(3)});
    };
    if (!first) {
        read(select + " ORDER BY b.score DESC, b.run_id LIMIT ?5");
        return out;
    }
    // From the first row on: the rest of its score's rows, then the lower scores. Each part is one
    // range of the board's index.
    read(select + " AND b.score = ?3 AND b.run_id >= ?4 ORDER BY b.run_id LIMIT ?5");
    if (out.size() < limit)
        read(select + " AND b.score < ?3 AND ?4 = ?4 ORDER BY b.score DESC, b.run_id LIMIT ?5");
    return out;
}

std::vector<BoardRow> SqliteScoreStore::top(std::size_t limit) {
    return topOf(false, Period::All, limit);
}

std::vector<BoardRow> SqliteScoreStore::topVerified(std::size_t limit) {
    return topOf(true, Period::All, limit);
}

std::optional<std::vector<BoardRow>> SqliteScoreStore::around(std::string_view name, std::size_t limit) {
    return aroundOf(false, Period::All, name, limit);
}

std::optional<std::vector<BoardRow>> SqliteScoreStore::aroundVerified(std::string_view name,
                                                                      std::size_t limit) {
    return aroundOf(true, Period::All, name, limit);
}

std::vector<BoardRow> SqliteScoreStore::topOf(bool verified, Period period, std::size_t limit) {
    const std::string start = periodStart(period, utcNowOf(options_));
    const auto reader = readers_.lease();
    return rowsFrom(reader, BoardRanks::boardOf(verified, period), start, std::nullopt, limit, 1);
}

std::optional<std::vector<BoardRow>> SqliteScoreStore::aroundOf(bool verified, Period period,
                                                                std::string_view name, std::size_t limit) {
    const std::string start = periodStart(period, utcNowOf(options_));
    const std::size_t board = BoardRanks::boardOf(verified, period);
    const auto reader = readers_.lease();
    // One read transaction, so that the name's row and the rows around it come from one moment.
    exec(reader, "BEGIN");
    try {
        std::optional<std::vector<BoardRow>> out;
        Statement find(reader, (std::string("SELECT b.score, b.run_id FROM ") + tableOf(board) + " b WHERE " +
                                conditionOf(board) + " AND b.name = ?3")
                                   .c_str());
        find.integer(1, static_cast<std::int64_t>(board)).text(2, start).text(3, name);
        if (find.step()) {
            const RankKey key{static_cast<std::int32_t>(find.columnInt(0)), find.columnInt(1)};
            // The place comes from the index; the rows from the table, from the window's first key on.
            const BoardRanks::Window w = ranks_.window(board, start, key, limit);
            out = w.first ? rowsFrom(reader, board, start, w.first, limit,
                                     static_cast<std::int64_t>(w.offset) + 1)
                          : rowsFrom(reader, board, start, std::nullopt, limit, 1);
        }
        exec(reader, "COMMIT");
        return out;
    } catch (...) {
        // A read given up at its deadline still ends its transaction: the rollback has no deadline.
        const ReadDeadline none(ReadDeadline::TimePoint::max());
        sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<StoredVerification> SqliteScoreStore::find(const RunKey& key) {
    const auto reader = readers_.lease();
    Statement select(reader,
                     "SELECT name, score, verification, verification_reason FROM runs WHERE game_id = ? AND "
                     "game_started_at = ? AND game_ended_at = ?");
    select.text(1, key.gameId).text(2, key.startedAt).text(3, key.endedAt);
    if (!select.step()) return std::nullopt;
    StoredVerification out;
    out.run = {static_cast<std::int32_t>(select.columnInt(1)), select.columnText(0), key.startedAt,
               key.endedAt, key.gameId};
    out.status = select.columnText(2);
    out.reason = select.columnText(3);
    return out;
}

void SqliteScoreStore::setVerification(const RunKey& key, std::string_view status, std::string_view reason) {
    const std::int64_t now = utcNowOf(options_);
    struct Change {
        std::size_t board;
        std::string start;
        std::optional<RankKey> before, after;
    };
    std::vector<Change> changes;
    {
        std::lock_guard lock(verdictMutex_);
        if (!verdictWriter_) throw std::runtime_error("the store is closed");
        // The verdict and the name's best verified runs change together.
        exec(verdictWriter_, "BEGIN IMMEDIATE");
        try {
            Statement update(
                verdictWriter_,
                "UPDATE runs SET verification = ?, verification_reason = ? WHERE game_id = ? AND "
                "game_started_at = ? AND game_ended_at = ? RETURNING name, received_at");
            update.text(1, status)
                .text(2, reason)
                .text(3, key.gameId)
                .text(4, key.startedAt)
                .text(5, key.endedAt);
            if (update.step()) {
                const std::string name = update.columnText(0);
                const std::string received = update.columnText(1);
                while (update.step()) {
                }
                for (Period p : kPeriods) {
                    const std::string start = periodStart(p, now);
                    // A run of a period gone by is on none of the current boards of that period.
                    if (p != Period::All && periodStartOfStamp(p, received) != start) continue;
                    const std::size_t board = BoardRanks::boardOf(true, p);
                    const std::string table = tableOf(board), condition = conditionOf(board);
                    Statement old(verdictWriter_, ("SELECT b.score, b.run_id FROM " + table + " b WHERE " +
                                                   condition + " AND b.name = ?3")
                                                      .c_str());
                    old.integer(1, static_cast<std::int64_t>(board)).text(2, start).text(3, name);
                    std::optional<RankKey> before, after;
                    if (old.step())
                        before = RankKey{static_cast<std::int32_t>(old.columnInt(0)), old.columnInt(1)};
                    Statement best(
                        verdictWriter_,
                        "SELECT score, id, game_ended_at FROM runs WHERE name = ?1 AND verification = "
                        "'verified' AND received_at >= ?2 ORDER BY score DESC, id LIMIT 1");
                    best.text(1, name).text(2, p == Period::All ? std::string() : start + "T00:00:00Z");
                    std::string ended;
                    if (best.step()) {
                        after = RankKey{static_cast<std::int32_t>(best.columnInt(0)), best.columnInt(1)};
                        ended = best.columnText(2);
                    }
                    if (before == after) continue;
                    Statement drop(verdictWriter_, (std::string("DELETE FROM ") + table + " AS b WHERE " +
                                                    condition + " AND b.name = ?3")
                                                       .c_str());
                    drop.integer(1, static_cast<std::int64_t>(board)).text(2, start).text(3, name).step();
                    if (after) {
                        Statement keep(
                            verdictWriter_,
                            p == Period::All
                                ? "INSERT INTO best_verified (name, score, game_ended_at, run_id) "
                                  "VALUES (?1, ?2, ?3, ?4)"
                                : "INSERT INTO best_period (board, period_start, name, score, run_id) "
                                  "VALUES (?5, ?6, ?1, ?2, ?4)");
                        keep.text(1, name).integer(2, after->score).integer(4, after->runId);
                        if (p == Period::All)
                            keep.text(3, ended);
                        else
                            keep.integer(5, static_cast<std::int64_t>(board)).text(6, start);
                        keep.step();
                    }
                    changes.push_back({board, start, before, after});
                }
            }
            exec(verdictWriter_, "COMMIT");
        } catch (...) {
            sqlite3_exec(verdictWriter_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    for (const Change& c : changes)
        ranks_.apply(c.board, c.start, c.before, c.after);
    ++revision_;  // the board's marks may have changed
}

bool SqliteScoreStore::keepRunLog(const RunKey& key, std::string_view version, std::string_view bytes,
                                  const RunLogBound& bound) {
    bool kept = false;
    // A log larger than the whole budget would only push the others out before going itself.
    if (bytes.size() > bound.bytes || bound.logs == 0) return false;
    {
        std::lock_guard lock(verdictMutex_);
        if (!verdictWriter_) throw std::runtime_error("the store is closed");
        // The new log and the removals that make room for it commit together.
        exec(verdictWriter_, "BEGIN IMMEDIATE");
        try {
            Statement insert(verdictWriter_,
                             "INSERT INTO run_logs (run_id, version, etag, bytes, log) SELECT id, ?, ?, ?, ? "
                             "FROM runs WHERE game_id = ? AND game_started_at = ? AND game_ended_at = ? AND "
                             "verification = 'verified' ON CONFLICT (run_id) DO NOTHING RETURNING run_id");
            insert.text(1, version)
                .text(2, runLogEtag(bytes))
                .integer(3, static_cast<std::int64_t>(bytes.size()))
                .blob(4, bytes)
                .text(5, key.gameId)
                .text(6, key.startedAt)
                .text(7, key.endedAt);
            while (insert.step()) {
            }
            Statement totals(verdictWriter_, "SELECT count(*), coalesce(sum(bytes), 0) FROM run_logs");
            totals.step();
            std::int64_t count = totals.columnInt(0), total = totals.columnInt(1);
            totals.reset();
            if (count > static_cast<std::int64_t>(bound.logs) ||
                total > static_cast<std::int64_t>(bound.bytes)) {
                Statement order(verdictWriter_, detail::keptRunLogsLowestFirst());
                order.integer(1, static_cast<std::int64_t>(kKeptBoardRows));
                std::vector<std::int64_t> drop;
                while ((count > static_cast<std::int64_t>(bound.logs) ||
                        total > static_cast<std::int64_t>(bound.bytes)) &&
                       order.step()) {
                    drop.push_back(order.columnInt(0));
                    --count;
                    total -= order.columnInt(1);
                }
                order.reset();
                Statement remove(verdictWriter_, "DELETE FROM run_logs WHERE run_id = ?");
                for (std::int64_t id : drop) {
                    remove.integer(1, id).step();
                    remove.reset();
                }
            }
            Statement still(verdictWriter_,
                            "SELECT 1 FROM run_logs k JOIN runs r ON r.id = k.run_id WHERE r.game_id = ? AND "
                            "r.game_started_at = ? AND r.game_ended_at = ?");
            still.text(1, key.gameId).text(2, key.startedAt).text(3, key.endedAt);
            kept = still.step();
            still.reset();
            exec(verdictWriter_, "COMMIT");
        } catch (...) {
            sqlite3_exec(verdictWriter_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    ++revision_;  // rows may carry a log's address now, or no longer
    return kept;
}

std::optional<KeptRunLog> SqliteScoreStore::keptRunLog(const RunKey& key) {
    const auto reader = readers_.lease();
    Statement select(reader,
                     "SELECT k.log, k.version, k.etag FROM run_logs k JOIN runs r ON r.id = k.run_id WHERE "
                     "r.game_id = ? AND r.game_started_at = ? AND r.game_ended_at = ?");
    select.text(1, key.gameId).text(2, key.startedAt).text(3, key.endedAt);
    if (!select.step()) return std::nullopt;
    return KeptRunLog{select.columnBlob(0), select.columnText(1), select.columnText(2)};
}

std::vector<std::pair<std::int64_t, KeptRunLogRef>> SqliteScoreStore::keptRunLogsOf(
    const std::vector<std::int64_t>& runIds) {
    std::vector<std::pair<std::int64_t, KeptRunLogRef>> out;
    if (runIds.empty()) return out;
    std::string ids = "[";
    for (std::size_t i = 0; i < runIds.size(); ++i)
        ids += (i ? "," : "") + std::to_string(runIds[i]);
    ids += "]";
    const auto reader = readers_.lease();
    Statement select(
        reader,
        "SELECT k.run_id, r.game_id, r.game_started_at, r.game_ended_at, k.version FROM run_logs "
        "k JOIN runs r ON r.id = k.run_id WHERE k.run_id IN (SELECT value FROM json_each(?))");
    select.text(1, ids);
    while (select.step())
        out.push_back(
            {select.columnInt(0),
             {{select.columnText(1), select.columnText(2), select.columnText(3)}, select.columnText(4)}});
    return out;
}

std::pair<std::int64_t, std::int64_t> SqliteScoreStore::keptRunLogTotals() {
    const auto reader = readers_.lease();
    Statement totals(reader, "SELECT count(*), coalesce(sum(bytes), 0) FROM run_logs");
    totals.step();
    return {totals.columnInt(0), totals.columnInt(1)};
}

std::int64_t SqliteScoreStore::storedRuns() {
    // Read at opening and kept by the commits (this store is the file's only writer): never a
    // wait for a reader connection.
    return storedRuns_.load();
}

void SqliteScoreStore::seed(const std::string& path, const std::vector<SeedRun>& runs) {
    {
        SqliteScoreStore schema(path);  // creates or migrates the schema
        if (schema.storedRuns() != 0) throw std::runtime_error("the store is not empty");
    }
    sqlite3* db = openFile(path);
    try {
        // A store being filled by a tool, not serving: no flush to disk until the end.
        exec(db, "PRAGMA synchronous=OFF");
        exec(db, "PRAGMA cache_size=-1000000");
        exec(db, "BEGIN IMMEDIATE");
        // The indexes that rows reach out of order are made again at the end, in one sort each.
        exec(db, "DROP INDEX best_order; DROP INDEX best_verified_order; DROP INDEX runs_verified");
        Statement insertRun(
            db,
            "INSERT INTO runs (id, game_id, name, score, game_started_at, game_ended_at, received_at, "
            "verification) VALUES (?, ?, ?, ?, ?, ?, ?, 'verified')");
        std::vector<std::uint32_t> runOf(runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            runOf[runs[i].player] = static_cast<std::uint32_t>(i);
            insertRun.integer(1, static_cast<std::int64_t>(i) + 1)
                .text(2, std::string_view(runs[i].gameId.data(), 64))
                .text(3, seedName(runs[i].player))
                .integer(4, runs[i].score)
                .text(5, kSeedStart)
                .text(6, kSeedEnd)
                .text(7, kSeedReceived);
            insertRun.step();
            insertRun.reset();
        }
        // Each player's one run is its best, and verified: the same row on both boards.
        Statement best(db, "INSERT INTO best (name, score, game_ended_at, run_id) VALUES (?, ?, ?, ?)");
        Statement bestVerified(
            db, "INSERT INTO best_verified (name, score, game_ended_at, run_id) VALUES (?, ?, ?, ?)");
        for (std::uint32_t player = 0; player < runOf.size(); ++player) {
            const SeedRun& r = runs[runOf[player]];
            const std::string name = seedName(player);
            for (Statement* s : {&best, &bestVerified}) {
                s->text(1, name)
                    .integer(2, r.score)
                    .text(3, kSeedEnd)
                    .integer(4, static_cast<std::int64_t>(runOf[player]) + 1);
                s->step();
                s->reset();
            }
        }
        exec(db,
             "CREATE INDEX runs_verified ON runs (name, score DESC) WHERE verification = 'verified';"
             "CREATE INDEX best_order ON best (score DESC, run_id);"
             "CREATE INDEX best_verified_order ON best_verified (score DESC, run_id);");
        Statement count(db, "UPDATE counters SET runs = ? WHERE id = 1");
        count.integer(1, static_cast<std::int64_t>(runs.size())).step();
        exec(db, "COMMIT");
        exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

}  // namespace scores
