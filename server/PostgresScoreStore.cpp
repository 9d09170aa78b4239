#include "PostgresScoreStore.h"

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace scores {

namespace {

const char* const kChannel = "corre_scores_board";
// Serialises schema migrations of instances that start together.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7463021)";

const char* const kMigrations[] = {
    // 1: every run once, and each name's best run for the leaderboard.
    "CREATE TABLE runs ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  game_id TEXT NOT NULL,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  game_started_at TEXT NOT NULL,"
    "  game_ended_at TEXT NOT NULL,"
    "  received_at TIMESTAMPTZ NOT NULL DEFAULT now(),"
    "  UNIQUE (game_id, game_started_at, game_ended_at));"
    "CREATE TABLE best ("
    "  name TEXT PRIMARY KEY,"
    "  score INTEGER NOT NULL,"
    "  game_ended_at TEXT NOT NULL,"
    "  run_id BIGINT NOT NULL);"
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
    "  run_id BIGINT NOT NULL);"
    "CREATE INDEX best_verified_rank ON best_verified (score DESC, game_ended_at, run_id);"
    "INSERT INTO best_verified (name, score, game_ended_at, run_id) SELECT DISTINCT ON (name) name, score, "
    "game_ended_at, id FROM runs WHERE verification = 'verified' ORDER BY name, score DESC, game_ended_at, "
    "id;",
    // 4: the logs of verified runs kept for watching (keepRunLog), one per run.
    "CREATE TABLE IF NOT EXISTS run_logs ("
    "  run_id BIGINT PRIMARY KEY REFERENCES runs (id),"
    "  version TEXT NOT NULL,"
    "  etag TEXT NOT NULL,"
    "  bytes BIGINT NOT NULL,"
    "  log BYTEA NOT NULL,"
    "  kept_at TIMESTAMPTZ NOT NULL DEFAULT now());",
};

// One result, cleared on scope exit.
class Result {
  public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& other) noexcept : r_(std::exchange(other.r_, nullptr)) {}
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return r_; }
    int rows() const { return PQntuples(r_); }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), PQgetlength(r_, row, col));
    }
    std::int64_t integer(int row, int col) const { return std::stoll(PQgetvalue(r_, row, col)); }

  private:
    PGresult* r_;
};

std::string errorOf(pg_conn* c, PGresult* r) {
    std::string text = r ? PQresultErrorMessage(r) : PQerrorMessage(c);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return "postgresql: " + text;
}

// Runs a statement with text parameters; throws unless it succeeded.
Result run(pg_conn* c, const char* sql, const std::vector<std::string>& params = {}) {
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    Result r(
        PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        throw std::runtime_error(errorOf(c, r.get()) + (state ? std::string(" [") + state + "]" : ""));
    }
    return r;
}

// run() with one more parameter sent as binary (a log's bytes, which may hold any byte) after the
// text ones, and the result in `binaryResult` format when asked.
Result runWithBytes(pg_conn* c, const char* sql, const std::vector<std::string>& params,
                    std::string_view bytes, bool binaryResult = false) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const std::string& p : params) {
        values.push_back(p.c_str());
        lengths.push_back(0);
        formats.push_back(0);
    }
    values.push_back(bytes.data());
    lengths.push_back(static_cast<int>(bytes.size()));
    formats.push_back(1);
    Result r(PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(),
                          formats.data(), binaryResult ? 1 : 0));
    const auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(errorOf(c, r.get()));
    return r;
}

// Serialises the keeping of run logs of instances over one database, so that the bound holds.
constexpr const char* kRunLogLock = "SELECT pg_advisory_xact_lock(7463022)";

void ignoreNotice(void*, const char*) {}

pg_conn* connect(const std::string& conninfo) {
    pg_conn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string message = errorOf(c, nullptr);
        PQfinish(c);
        throw std::runtime_error(message);
    }
    // Notices ("already exists, skipping" of the migrations) are not errors: not printed.
    PQsetNoticeProcessor(c, ignoreNotice, nullptr);
    return c;
}

// Makes sure a connection is usable before a statement, reconnecting after a broken one.
void ensure(pg_conn* c) {
    if (PQstatus(c) != CONNECTION_OK) {
        PQreset(c);
        if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(errorOf(c, nullptr));
    }
}

// A PostgreSQL array literal of texts: every element quoted, quotes and backslashes escaped.
std::string textArray(const std::vector<Run>& runs, const std::string Run::*member) {
    std::string out = "{";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i) out += ',';
        out += '"';
        for (char ch : runs[i].*member) {
            if (ch == '"' || ch == '\\') out += '\\';
            out += ch;
        }
        out += '"';
    }
    return out + "}";
}

void migrate(pg_conn* c) {
    run(c, "BEGIN");
    try {
        run(c, kMigrationLock);
        run(c, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        int version = 0;
        {
            Result r = run(c, "SELECT version FROM schema_version");
            if (r.rows() > 0) version = static_cast<int>(r.integer(0, 0));
        }
        const int latest = static_cast<int>(std::size(kMigrations));
        if (version > latest)
            throw std::runtime_error("the store has schema version " + std::to_string(version) +
                                     ", newer than this service's " + std::to_string(latest));
        for (int v = version; v < latest; ++v) {
            // A step is fixed text of several statements, so it goes as one simple query.
            Result step(PQexec(c, kMigrations[v]));
            if (PQresultStatus(step.get()) != PGRES_COMMAND_OK)
                throw std::runtime_error(errorOf(c, step.get()));
        }
        run(c, "DELETE FROM schema_version");
        run(c, "INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(latest)});
        run(c, "COMMIT");
    } catch (...) {
        PQclear(PQexec(c, "ROLLBACK"));
        throw;
    }
}

const char* const kInsertBatch =
    "WITH input AS ("
    "  SELECT * FROM unnest($1::text[], $2::text[], $3::int[], $4::text[], $5::text[])"
    "    AS t (game_id, name, score, game_started_at, game_ended_at)"
    "  ORDER BY game_id, game_started_at, game_ended_at),"
    " ins AS ("
    "  INSERT INTO runs (game_id, name, score, game_started_at, game_ended_at)"
    "  SELECT game_id, name, score, game_started_at, game_ended_at FROM input"
    "  ON CONFLICT DO NOTHING"
    "  RETURNING id, game_id, name, score, game_started_at, game_ended_at),"
    " up AS ("
    "  INSERT INTO best (name, score, game_ended_at, run_id)"
    "  SELECT DISTINCT ON (name) name, score, game_ended_at, id FROM ins"
    "  ORDER BY name, score DESC, game_ended_at, id"
    "  ON CONFLICT (name) DO UPDATE SET score = excluded.score, game_ended_at = excluded.game_ended_at,"
    "    run_id = excluded.run_id"
    "  WHERE excluded.score > best.score OR (excluded.score = best.score AND"
    "    (excluded.game_ended_at < best.game_ended_at OR"
    "     (excluded.game_ended_at = best.game_ended_at AND excluded.run_id < best.run_id))))"
    " SELECT game_id, game_started_at, game_ended_at FROM ins";

// The table of each name's best run that a board ranks: every run's, or verified runs'.
const char* tableOf(bool verified) {
    return verified ? "best_verified" : "best";
}

std::vector<BoardRow> selectRows(pg_conn* c, std::size_t offset, std::size_t limit, bool verified) {
    const std::string sql =
        std::string("SELECT b.name, b.score, r.verification = 'verified', b.run_id FROM ") +
        tableOf(verified) +
        " b JOIN runs r ON r.id = b.run_id ORDER BY b.score DESC, b.game_ended_at, "
        "b.run_id LIMIT $1 OFFSET $2";
    Result r = run(c, sql.c_str(), {std::to_string(limit), std::to_string(offset)});
    std::vector<BoardRow> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({static_cast<std::int64_t>(offset) + i + 1, static_cast<std::int32_t>(r.integer(i, 1)),
                       r.text(i, 0), r.text(i, 2) == "t", r.integer(i, 3)});
    return out;
}

}  // namespace

PostgresScoreStore::PostgresScoreStore(std::string conninfo) : conninfo_(std::move(conninfo)) {
    try {
        writer_ = connect(conninfo_);
        run(writer_, "SET synchronous_commit = on");
        migrate(writer_);
        reader_ = connect(conninfo_);
        run(reader_, "SET synchronous_commit = on");  // verdicts are written on it
        if (pipe(wakePipe_) != 0) throw std::runtime_error("cannot make a pipe");
    } catch (...) {
        PQfinish(reader_);
        PQfinish(writer_);
        throw;
    }
    listener_ = std::thread([this] { listen(); });
    group_ =
        std::make_unique<GroupCommit>([this](const std::vector<Run>& runs) { return commit(runs); }, 2048);
}

PostgresScoreStore::~PostgresScoreStore() {
    close();
}

void PostgresScoreStore::close() {
    if (group_) group_->close();
    if (listener_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const auto n = write(wakePipe_[1], &stop, 1);
        listener_.join();
    }
    for (int& fd : wakePipe_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    std::lock_guard lock(readMutex_);
    PQfinish(reader_);
    reader_ = nullptr;
    PQfinish(writer_);
    writer_ = nullptr;
}

std::uint64_t PostgresScoreStore::revision() {
    // Without the notification channel another instance's insert would go unseen: never reuse.
    if (!listening_.load()) return ++revision_;
    return revision_.load();
}

void PostgresScoreStore::listen() {
    pg_conn* c = nullptr;
    while (true) {
        if (!c || PQstatus(c) != CONNECTION_OK) {
            listening_ = false;
            PQfinish(c);
            c = PQconnectdb(conninfo_.c_str());
            if (PQstatus(c) == CONNECTION_OK) {
                PGresult* r = PQexec(c, (std::string("LISTEN ") + kChannel).c_str());
                if (PQresultStatus(r) == PGRES_COMMAND_OK) listening_ = true;
                PQclear(r);
                ++revision_;  // whatever happened while not listening
            }
        }
        pollfd fds[2] = {{wakePipe_[0], POLLIN, 0},
                         {PQstatus(c) == CONNECTION_OK ? PQsocket(c) : -1, POLLIN, 0}};
        // While disconnected, try again after a second.
        const int ready = poll(fds, 2, listening_ ? -1 : 1000);
        if (ready > 0 && (fds[0].revents & POLLIN)) break;
        if (ready > 0 && fds[1].revents) {
            if (!PQconsumeInput(c)) continue;  // broken: reconnect above
            bool any = false;
            while (PGnotify* n = PQnotifies(c)) {
                any = true;
                PQfreemem(n);
            }
            if (any) ++revision_;
        }
    }
    listening_ = false;
    PQfinish(c);
}

void PostgresScoreStore::insert(Run run, InsertDone done) {
    group_->submit(std::move(run), std::move(done));
}

std::vector<InsertOutcome> PostgresScoreStore::commit(const std::vector<Run>& runs) {
    std::string scores = "{";
    for (std::size_t i = 0; i < runs.size(); ++i)
        scores += (i ? "," : "") + std::to_string(runs[i].score);
    scores += "}";
    const std::vector<std::string> params = {textArray(runs, &Run::gameId), textArray(runs, &Run::name),
                                             scores, textArray(runs, &Run::startedAt),
                                             textArray(runs, &Run::endedAt)};
    // Two instances upserting the same names can deadlock on rare occasions; PostgreSQL then
    // rolls one of them back, and that batch is tried again.
    for (int attempt = 1;; ++attempt) {
        try {
            ensure(writer_);
            Result r = run(writer_, kInsertBatch, params);  // one statement: its own transaction
            std::map<std::tuple<std::string, std::string, std::string>, int> stored;
            for (int i = 0; i < r.rows(); ++i)
                ++stored[{r.text(i, 0), r.text(i, 1), r.text(i, 2)}];
            std::vector<InsertOutcome> outcomes;
            for (const Run& one : runs) {
                auto it = stored.find({one.gameId, one.startedAt, one.endedAt});
                if (it != stored.end() && it->second > 0) {
                    --it->second;
                    outcomes.push_back(InsertOutcome::Stored);
                } else {
                    outcomes.push_back(InsertOutcome::AlreadyStored);
                }
            }
            if (r.rows() > 0) {
                ++revision_;
                try {
                    run(writer_, (std::string("NOTIFY ") + kChannel).c_str());
                } catch (const std::exception&) {
                    // The runs are stored; other instances see them once their channel recovers.
                }
            }
            return outcomes;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            const bool retry =
                what.find("[40P01]") != std::string::npos || what.find("[40001]") != std::string::npos;
            if (!retry || attempt >= 5) throw;
        }
    }
}

std::vector<BoardRow> PostgresScoreStore::top(std::size_t limit) {
    return board(limit, false);
}

std::vector<BoardRow> PostgresScoreStore::topVerified(std::size_t limit) {
    return board(limit, true);
}

std::optional<std::vector<BoardRow>> PostgresScoreStore::around(std::string_view name, std::size_t limit) {
    return window(name, limit, false);
}

std::optional<std::vector<BoardRow>> PostgresScoreStore::aroundVerified(std::string_view name,
                                                                        std::size_t limit) {
    return window(name, limit, true);
}

std::vector<BoardRow> PostgresScoreStore::board(std::size_t limit, bool verified) {
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    ensure(reader_);
    return selectRows(reader_, 0, limit, verified);
}

std::optional<std::vector<BoardRow>> PostgresScoreStore::window(std::string_view name, std::size_t limit,
                                                                bool verified) {
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    ensure(reader_);
    const std::string table = tableOf(verified);
    run(reader_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
        std::optional<std::vector<BoardRow>> out;
        Result find =
            run(reader_, ("SELECT score, game_ended_at, run_id FROM " + table + " WHERE name = $1").c_str(),
                {std::string(name)});
        if (find.rows() > 0) {
            Result place =
                run(reader_,
                    ("SELECT count(*) FROM " + table +
                     " WHERE score > $1 OR (score = $1 AND (game_ended_at < $2 OR (game_ended_at = $2 "
                     "AND run_id < $3)))")
                        .c_str(),
                    {find.text(0, 0), find.text(0, 1), find.text(0, 2)});
            const auto before = static_cast<std::size_t>(place.integer(0, 0));
            Result count = run(reader_, ("SELECT count(*) FROM " + table).c_str());
            const auto total = static_cast<std::size_t>(count.integer(0, 0));
            std::size_t offset = before > limit / 2 ? before - limit / 2 : 0;
            if (offset + limit > total) offset = total > limit ? total - limit : 0;
            out = selectRows(reader_, offset, limit, verified);
        }
        run(reader_, "COMMIT");
        return out;
    } catch (...) {
        PQclear(PQexec(reader_, "ROLLBACK"));
        throw;
    }
}

std::optional<StoredVerification> PostgresScoreStore::find(const RunKey& key) {
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    ensure(reader_);
    Result r = run(reader_,
                   "SELECT name, score, verification, verification_reason FROM runs WHERE game_id = $1 AND "
                   "game_started_at = $2 AND game_ended_at = $3",
                   {key.gameId, key.startedAt, key.endedAt});
    if (r.rows() == 0) return std::nullopt;
    StoredVerification out;
    out.run = {static_cast<std::int32_t>(r.integer(0, 1)), r.text(0, 0), key.startedAt, key.endedAt,
               key.gameId};
    out.status = r.text(0, 2);
    out.reason = r.text(0, 3);
    return out;
}

void PostgresScoreStore::setVerification(const RunKey& key, std::string_view status,
                                         std::string_view reason) {
    {
        std::lock_guard lock(readMutex_);
        if (!reader_) throw std::runtime_error("the store is closed");
        ensure(reader_);
        // The verdict and the name's best verified run change together, committed synchronously.
        // The name's row of the board is locked first, so that verdicts for runs of one name (from
        // any instance) take turns and each sees the ones before it.
        run(reader_, "BEGIN");
        try {
            Result updated =
                run(reader_,
                    "UPDATE runs SET verification = $1, verification_reason = $2 WHERE game_id = $3 "
                    "AND game_started_at = $4 AND game_ended_at = $5 RETURNING name",
                    {std::string(status), std::string(reason), key.gameId, key.startedAt, key.endedAt});
            if (updated.rows() > 0) {
                const std::string name = updated.text(0, 0);
                run(reader_, "SELECT 1 FROM best WHERE name = $1 FOR UPDATE", {name});
                run(reader_, "DELETE FROM best_verified WHERE name = $1", {name});
                run(reader_,
                    "INSERT INTO best_verified (name, score, game_ended_at, run_id) SELECT name, score, "
                    "game_ended_at, id FROM runs WHERE name = $1 AND verification = 'verified' ORDER BY "
                    "score "
                    "DESC, game_ended_at, id LIMIT 1",
                    {name});
            }
            run(reader_, "COMMIT");
        } catch (...) {
            PQclear(PQexec(reader_, "ROLLBACK"));
            throw;
        }
        try {
            run(reader_, (std::string("NOTIFY ") + kChannel).c_str());
        } catch (const std::exception&) {
            // The verdict is stored; other instances see it once their channel recovers.
        }
    }
    ++revision_;
}

bool PostgresScoreStore::keepRunLog(const RunKey& key, std::string_view version, std::string_view bytes,
                                    const RunLogBound& bound) {
    bool kept = false;
    // A log larger than the whole budget would only push the others out before going itself.
    if (bytes.size() > bound.bytes || bound.logs == 0) return false;
    {
        std::lock_guard lock(readMutex_);
        if (!reader_) throw std::runtime_error("the store is closed");
        ensure(reader_);
        // The new log and the removals that make room for it commit together.
        run(reader_, "BEGIN");
        try {
            run(reader_, kRunLogLock);
            runWithBytes(reader_,
                         "INSERT INTO run_logs (run_id, version, etag, bytes, log) SELECT id, $4::text, "
                         "$5::text, $6::bigint, $7::bytea "
                         "FROM runs WHERE game_id = $1 AND game_started_at = $2 AND game_ended_at = $3 AND "
                         "verification = 'verified' ON CONFLICT (run_id) DO NOTHING",
                         {key.gameId, key.startedAt, key.endedAt, std::string(version), runLogEtag(bytes),
                          std::to_string(bytes.size())},
                         bytes);
            Result totals = run(reader_, "SELECT count(*), coalesce(sum(bytes), 0) FROM run_logs");
            std::int64_t count = totals.integer(0, 0), total = totals.integer(0, 1);
            if (count > static_cast<std::int64_t>(bound.logs) ||
                total > static_cast<std::int64_t>(bound.bytes)) {
                Result order =
                    run(reader_, detail::kKeptRunLogsLowestFirst, {std::to_string(kKeptBoardRows)});
                std::string drop = "{";
                for (int i = 0; i < order.rows() && (count > static_cast<std::int64_t>(bound.logs) ||
                                                     total > static_cast<std::int64_t>(bound.bytes));
                     ++i) {
                    drop += (drop.size() > 1 ? "," : "") + order.text(i, 0);
                    --count;
                    total -= order.integer(i, 1);
                }
                drop += "}";
                run(reader_, "DELETE FROM run_logs WHERE run_id = ANY($1::bigint[])", {drop});
            }
            kept = run(reader_,
                       "SELECT 1 FROM run_logs k JOIN runs r ON r.id = k.run_id WHERE r.game_id = $1 AND "
                       "r.game_started_at = $2 AND r.game_ended_at = $3",
                       {key.gameId, key.startedAt, key.endedAt})
                       .rows() > 0;
            run(reader_, "COMMIT");
        } catch (...) {
            PQclear(PQexec(reader_, "ROLLBACK"));
            throw;
        }
        try {
            run(reader_, (std::string("NOTIFY ") + kChannel).c_str());
        } catch (const std::exception&) {
            // The log is kept; other instances show its address once their channel recovers.
        }
    }
    ++revision_;
    return kept;
}

std::optional<KeptRunLog> PostgresScoreStore::keptRunLog(const RunKey& key) {
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    ensure(reader_);
    // Binary results: the log's bytes as they are (a text column's binary form is its text).
    const std::vector<std::string> params = {key.gameId, key.startedAt, key.endedAt};
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    Result r(
        PQexecParams(reader_,
                     "SELECT k.log, k.version, k.etag FROM run_logs k JOIN runs r ON r.id = k.run_id WHERE "
                     "r.game_id = $1 AND r.game_started_at = $2 AND r.game_ended_at = $3",
                     3, nullptr, values.data(), nullptr, nullptr, 1));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) throw std::runtime_error(errorOf(reader_, r.get()));
    if (r.rows() == 0) return std::nullopt;
    return KeptRunLog{r.text(0, 0), r.text(0, 1), r.text(0, 2)};
}

std::vector<std::pair<std::int64_t, KeptRunLogRef>> PostgresScoreStore::keptRunLogsOf(
    const std::vector<std::int64_t>& runIds) {
    std::vector<std::pair<std::int64_t, KeptRunLogRef>> out;
    if (runIds.empty()) return out;
    std::string ids = "{";
    for (std::size_t i = 0; i < runIds.size(); ++i)
        ids += (i ? "," : "") + std::to_string(runIds[i]);
    ids += "}";
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    ensure(reader_);
    Result r =
        run(reader_,
            "SELECT k.run_id, r.game_id, r.game_started_at, r.game_ended_at, k.version FROM run_logs k "
            "JOIN runs r ON r.id = k.run_id WHERE k.run_id = ANY($1::bigint[])",
            {ids});
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({r.integer(i, 0), {{r.text(i, 1), r.text(i, 2), r.text(i, 3)}, r.text(i, 4)}});
    return out;
}

std::pair<std::int64_t, std::int64_t> PostgresScoreStore::keptRunLogTotals() {
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    ensure(reader_);
    Result r = run(reader_, "SELECT count(*), coalesce(sum(bytes), 0) FROM run_logs");
    return {r.integer(0, 0), r.integer(0, 1)};
}

std::int64_t PostgresScoreStore::storedRuns() {
    std::lock_guard lock(readMutex_);
    if (!reader_) throw std::runtime_error("the store is closed");
    ensure(reader_);
    return run(reader_, "SELECT count(*) FROM runs").integer(0, 0);
}

}  // namespace scores
