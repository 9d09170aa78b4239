#include "SqliteScoreStore.h"

#include <sqlite3.h>

#include <stdexcept>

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
    // 4: the logs of verified runs kept for watching (keepRunLog), one per run.
    "CREATE TABLE IF NOT EXISTS run_logs ("
    "  run_id INTEGER PRIMARY KEY REFERENCES runs (id),"
    "  version TEXT NOT NULL,"
    "  etag TEXT NOT NULL,"
    "  bytes INTEGER NOT NULL,"
    "  log BLOB NOT NULL,"
    "  kept_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')));",
};

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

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

sqlite3* openFile(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(db, 10000);
    return db;
}

void migrate(sqlite3* db) {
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
        exec(db, "DELETE FROM schema_version");
        Statement set(db, "INSERT INTO schema_version (version) VALUES (?)");
        set.integer(1, latest).step();
        exec(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// The table of each name's best run that a board ranks: every run's, or verified runs'.
const char* tableOf(bool verified) {
    return verified ? "best_verified" : "best";
}

}  // namespace

int SqliteScoreStore::schemaVersion() {
    return static_cast<int>(std::size(kMigrations));
}

SqliteScoreStore::SqliteScoreStore(const std::string& path) {
    try {
        writer_ = openFile(path);
        exec(writer_, "PRAGMA journal_mode=WAL");
        exec(writer_, "PRAGMA synchronous=FULL");
        migrate(writer_);
        reader_ = openFile(path);
        verdictWriter_ = openFile(path);
    } catch (...) {
        sqlite3_close(verdictWriter_);
        sqlite3_close(reader_);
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
    std::lock_guard lock(readMutex_);
    sqlite3_close(reader_);
    reader_ = nullptr;
    sqlite3_close(writer_);
    writer_ = nullptr;
}

void SqliteScoreStore::insert(Run run, InsertDone done) {
    group_->submit(std::move(run), std::move(done));
}

std::vector<InsertOutcome> SqliteScoreStore::commit(const std::vector<Run>& runs) {
    std::vector<InsertOutcome> outcomes;
    outcomes.reserve(runs.size());
    exec(writer_, "BEGIN IMMEDIATE");
    bool stored = false;
    try {
        Statement insertRun(writer_,
                            "INSERT INTO runs (game_id, name, score, game_started_at, game_ended_at) "
                            "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        Statement keepBest(
            writer_,
            "INSERT INTO best (name, score, game_ended_at, run_id) VALUES (?, ?, ?, ?) "
            "ON CONFLICT (name) DO UPDATE SET score = excluded.score, "
            "game_ended_at = excluded.game_ended_at, run_id = excluded.run_id "
            "WHERE excluded.score > best.score OR (excluded.score = best.score AND "
            "(excluded.game_ended_at < best.game_ended_at OR "
            "(excluded.game_ended_at = best.game_ended_at AND excluded.run_id < best.run_id)))");
        for (const Run& run : runs) {
            insertRun.text(1, run.gameId)
                .text(2, run.name)
                .integer(3, run.score)
                .text(4, run.startedAt)
                .text(5, run.endedAt);
            insertRun.step();
            insertRun.reset();
            if (sqlite3_changes(writer_) == 0) {
                outcomes.push_back(InsertOutcome::AlreadyStored);
                continue;
            }
            keepBest.text(1, run.name)
                .integer(2, run.score)
                .text(3, run.endedAt)
                .integer(4, sqlite3_last_insert_rowid(writer_));
            keepBest.step();
            keepBest.reset();
            outcomes.push_back(InsertOutcome::Stored);
            stored = true;
        }
        exec(writer_, "COMMIT");
    } catch (...) {
        sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (stored) ++revision_;
    return outcomes;
}

std::vector<BoardRow> SqliteScoreStore::rows(std::size_t offset, std::size_t limit, bool verified) {
    const std::string sql =
        std::string("SELECT b.name, b.score, r.verification = 'verified', b.run_id FROM ") +
        tableOf(verified) +
        " b JOIN runs r ON r.id = b.run_id ORDER BY b.score DESC, b.game_ended_at, "
        "b.run_id LIMIT ? OFFSET ?";
    Statement select(reader_, sql.c_str());
    select.integer(1, static_cast<std::int64_t>(limit)).integer(2, static_cast<std::int64_t>(offset));
    std::vector<BoardRow> out;
    while (select.step())
        out.push_back({static_cast<std::int64_t>(offset + out.size() + 1),
                       static_cast<std::int32_t>(select.columnInt(1)), select.columnText(0),
                       select.columnInt(2) != 0, select.columnInt(3)});
    return out;
}

std::vector<BoardRow> SqliteScoreStore::top(std::size_t limit) {
    return board(limit, false);
}

std::vector<BoardRow> SqliteScoreStore::topVerified(std::size_t limit) {
    return board(limit, true);
}

std::optional<std::vector<BoardRow>> SqliteScoreStore::around(std::string_view name, std::size_t limit) {
    return window(name, limit, false);
}

std::optional<std::vector<BoardRow>> SqliteScoreStore::aroundVerified(std::string_view name,
                                                                      std::size_t limit) {
    return window(name, limit, true);
}

std::vector<BoardRow> SqliteScoreStore::board(std::size_t limit, bool verified) {
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    return rows(0, limit, verified);
}

std::optional<std::vector<BoardRow>> SqliteScoreStore::window(std::string_view name, std::size_t limit,
                                                              bool verified) {
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    const std::string table = tableOf(verified);
    // One read transaction, so that the place and the rows come from the same moment.
    exec(reader_, "BEGIN");
    try {
        std::optional<std::vector<BoardRow>> out;
        Statement find(reader_,
                       ("SELECT score, game_ended_at, run_id FROM " + table + " WHERE name = ?").c_str());
        find.text(1, name);
        if (find.step()) {
            Statement place(reader_, ("SELECT count(*) FROM " + table +
                                      " WHERE score > ?1 OR (score = ?1 AND (game_ended_at < ?2 OR "
                                      "(game_ended_at = ?2 AND run_id < ?3)))")
                                         .c_str());
            place.integer(1, find.columnInt(0)).text(2, find.columnText(1)).integer(3, find.columnInt(2));
            place.step();
            const auto before = static_cast<std::size_t>(place.columnInt(0));
            Statement count(reader_, ("SELECT count(*) FROM " + table).c_str());
            count.step();
            const auto total = static_cast<std::size_t>(count.columnInt(0));
            std::size_t offset = before > limit / 2 ? before - limit / 2 : 0;
            if (offset + limit > total) offset = total > limit ? total - limit : 0;
            out = rows(offset, limit, verified);
        }
        exec(reader_, "COMMIT");
        return out;
    } catch (...) {
        sqlite3_exec(reader_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<StoredVerification> SqliteScoreStore::find(const RunKey& key) {
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    Statement select(reader_,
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
    {
        std::lock_guard lock(verdictMutex_);
        if (!verdictWriter_) throw std::runtime_error("the store is closed");
        // The verdict and the name's best verified run change together.
        exec(verdictWriter_, "BEGIN IMMEDIATE");
        try {
            Statement update(
                verdictWriter_,
                "UPDATE runs SET verification = ?, verification_reason = ? WHERE game_id = ? AND "
                "game_started_at = ? AND game_ended_at = ? RETURNING name");
            update.text(1, status)
                .text(2, reason)
                .text(3, key.gameId)
                .text(4, key.startedAt)
                .text(5, key.endedAt);
            if (update.step()) {
                const std::string name = update.columnText(0);
                while (update.step()) {
                }
                Statement drop(verdictWriter_, "DELETE FROM best_verified WHERE name = ?");
                drop.text(1, name).step();
                Statement keep(verdictWriter_,
                               "INSERT INTO best_verified (name, score, game_ended_at, run_id) SELECT name, "
                               "score, game_ended_at, id FROM runs WHERE name = ? AND verification = "
                               "'verified' ORDER BY score DESC, game_ended_at, id LIMIT 1");
                keep.text(1, name).step();
            }
            exec(verdictWriter_, "COMMIT");
        } catch (...) {
            sqlite3_exec(verdictWriter_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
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
                Statement order(verdictWriter_, detail::kKeptRunLogsLowestFirst);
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
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    Statement select(reader_,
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
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    Statement select(
        reader_,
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
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    Statement totals(reader_, "SELECT count(*), coalesce(sum(bytes), 0) FROM run_logs");
    totals.step();
    return {totals.columnInt(0), totals.columnInt(1)};
}

std::int64_t SqliteScoreStore::storedRuns() {
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    Statement count(reader_, "SELECT count(*) FROM runs");
    count.step();
    return count.columnInt(0);
}

}  // namespace scores
