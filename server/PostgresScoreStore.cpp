#include "PostgresScoreStore.h"

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace scores {

namespace {

// Used unquoted in both LISTEN and NOTIFY, so it must stay a plain SQL identifier.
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
    // 4: ties go to the run stored first; the boards of the current day, week and month (`board`
    // as in BoardRanks, `period_start` the period's first day); the count of stored runs kept as
    // runs are stored; and the log of the boards' changes, in commit order, that every instance
    // follows to keep its places in memory.
    "DROP INDEX IF EXISTS best_rank;"
    "DROP INDEX IF EXISTS best_verified_rank;"
    "DELETE FROM best;"
    "INSERT INTO best (name, score, game_ended_at, run_id) SELECT DISTINCT ON (name) name, score, "
    "game_ended_at, id FROM runs ORDER BY name, score DESC, id;"
    "DELETE FROM best_verified;"
    "INSERT INTO best_verified (name, score, game_ended_at, run_id) SELECT DISTINCT ON (name) name, score, "
    "game_ended_at, id FROM runs WHERE verification = 'verified' ORDER BY name, score DESC, id;"
    "CREATE INDEX IF NOT EXISTS best_order ON best (score DESC, run_id);"
    "CREATE INDEX IF NOT EXISTS best_verified_order ON best_verified (score DESC, run_id);"
    "CREATE TABLE IF NOT EXISTS best_period ("
    "  board INTEGER NOT NULL,"
    "  period_start TEXT NOT NULL,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  run_id BIGINT NOT NULL,"
    "  PRIMARY KEY (board, period_start, name));"
    "CREATE INDEX IF NOT EXISTS best_period_order ON best_period (board, period_start, score DESC, run_id);"
    "CREATE TABLE IF NOT EXISTS counters (id INTEGER PRIMARY KEY CHECK (id = 1), runs BIGINT NOT NULL,"
    "  changes_pruned BIGINT NOT NULL DEFAULT 0);"
    "DELETE FROM counters;"
    "INSERT INTO counters (id, runs) SELECT 1, count(*) FROM runs;"
    "CREATE TABLE IF NOT EXISTS board_changes ("
    "  seq BIGSERIAL PRIMARY KEY,"
    "  board INTEGER NOT NULL,"
    "  period_start TEXT NOT NULL,"
    "  old_score INTEGER, old_run BIGINT,"
    "  new_score INTEGER, new_run BIGINT);",
    // 5: the logs of verified runs kept for watching (keepRunLog), one per run.
    "CREATE TABLE IF NOT EXISTS run_logs ("
    "  run_id BIGINT PRIMARY KEY REFERENCES runs (id),"
    "  version TEXT NOT NULL,"
    "  etag TEXT NOT NULL,"
    "  bytes BIGINT NOT NULL,"
    "  log BYTEA NOT NULL,"
    "  kept_at TIMESTAMPTZ NOT NULL DEFAULT now());",
    // 6: the writing transaction of each change (followers read the log by snapshot; the changes
    // from before get 0, older than every transaction), a count of the log's prunes and the
    // newest transaction a prune removed, and the count of stored runs in one row per writing
    // session, so that the commits of several instances do not queue on one row.
    "ALTER TABLE board_changes ADD COLUMN IF NOT EXISTS xid xid8 NOT NULL DEFAULT '0';"
    "ALTER TABLE board_changes ALTER COLUMN xid SET DEFAULT pg_current_xact_id();"
    "CREATE INDEX IF NOT EXISTS board_changes_xid ON board_changes (xid);"
    "ALTER TABLE counters ADD COLUMN IF NOT EXISTS prunes BIGINT NOT NULL DEFAULT 0;"
    "ALTER TABLE counters ADD COLUMN IF NOT EXISTS pruned_xid xid8 NOT NULL DEFAULT '0';"
    "CREATE TABLE IF NOT EXISTS run_counts (slot INTEGER PRIMARY KEY, runs BIGINT NOT NULL);"
    "INSERT INTO run_counts (slot, runs) SELECT -1, runs FROM counters WHERE id = 1 ON CONFLICT DO NOTHING;",
};
constexpr int kPeriodsVersion = 4;
// Taken by a verdict's transaction for its name (a hash of it; two names on one hash only wait
// for each other): verdicts of one name change its rows on the verified boards one after the other.
constexpr const char* kNameVerdictLock = "SELECT pg_advisory_xact_lock(7463023, hashtext($1))";
// One session's row of run_counts: its process id modulo 1024 (two live sessions rarely share a
// row, and then only take turns on it).
constexpr const char* kCountRuns =
    "INSERT INTO run_counts (slot, runs) VALUES (pg_backend_pid() % 1024, $1::bigint) ON CONFLICT (slot) "
    "DO UPDATE SET runs = run_counts.runs + excluded.runs";
// Changes kept in the log for followers that fall behind; one further behind reads the boards anew.
constexpr std::int64_t kChangesKept = 200000;

// One result, cleared on scope exit.
class Result {
  public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    // The source is left with null, which PQclear ignores, so the PGresult is freed exactly once.
    Result(Result&& other) noexcept : r_(std::exchange(other.r_, nullptr)) {}
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return r_; }
    int rows() const { return PQntuples(r_); }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), PQgetlength(r_, row, col));
    }
    // Needs a non-NULL integer column: NULL reads as an empty string, on which std::stoll throws.
    std::int64_t integer(int row, int col) const { return std::stoll(PQgetvalue(r_, row, col)); }

  private:
    PGresult* r_;
};

// Takes the message from the result, or from the connection when there is no result. libpq ends
// its messages with a newline, which is trimmed so that callers can append to the text.
std::string errorOf(pg_conn* c, PGresult* r) {
    std::string text = r ? PQresultErrorMessage(r) : PQerrorMessage(c);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return "postgresql: " + text;
}

// Runs a statement with text parameters; throws unless it succeeded.
Result run(pg_conn* c, const char* sql, const std::vector<std::string>& params = {}) {
    // These pointers borrow from `params`, which has to outlive the PQexecParams call.
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    // With no parameter types given, the server infers them from the statement, so a number can be
    // passed as text. The final 0 asks for text results, which Result::integer() relies on.
    Result r(
        PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // commit() searches the message for the bracketed SQLSTATE to decide on a retry, so this
        // format must stay in step with it.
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

// Statements sent one after the other without waiting for each answer (libpq's pipeline mode):
// one round trip for them all, each still a statement of its own, with a snapshot of its own.
// Throws the first failure (the ones after it are not run).
struct Statement {
    const char* sql;
    std::vector<std::string> params;
};
void runPipelined(pg_conn* c, const std::vector<Statement>& statements) {
    if (PQenterPipelineMode(c) != 1) throw std::runtime_error(errorOf(c, nullptr));
    std::string error;
    std::size_t sent = 0;
    for (const Statement& statement : statements) {
        std::vector<const char*> values;
        for (const std::string& p : statement.params)
            values.push_back(p.c_str());
        if (PQsendQueryParams(c, statement.sql, static_cast<int>(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0) != 1) {
            error = errorOf(c, nullptr);
            break;
        }
        ++sent;
    }
    const bool synced = PQpipelineSync(c) == 1;
    if (!synced && error.empty()) error = errorOf(c, nullptr);
    // Each statement's results end with a null; the sync's result ends the pipeline.
    for (std::size_t i = 0; i < sent; ++i)
        while (PGresult* r = PQgetResult(c)) {
            const auto status = PQresultStatus(r);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty()) {
                const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                error = errorOf(c, r) + (state ? std::string(" [") + state + "]" : "");
            }
            PQclear(r);
        }
    if (synced)
        while (PGresult* r = PQgetResult(c)) {
            const bool end = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (end) break;
        }
    if (PQexitPipelineMode(c) != 1 && error.empty()) error = errorOf(c, nullptr);
    if (!error.empty()) throw std::runtime_error(error);
}

// Tells the other instances that the log of changes has grown. Sent after the commit, in a
// transaction of its own: a notification sent inside a writing transaction holds one lock of the
// whole database through that commit, which would make the commits of all instances take turns.
// Its own transaction gets an id (the queue of notifications records it), and it commits without
// waiting for the disk: nothing durable hangs on it. One lost (a broken connection, a crash)
// only delays the others until their next catch-up.
void notify(pg_conn* c) {
    const std::string sql =
        std::string("BEGIN; SET LOCAL synchronous_commit = off; NOTIFY ") + kChannel + "; COMMIT";
    Result r(PQexec(c, sql.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) PQclear(PQexec(c, "ROLLBACK"));
}

// Serialises the keeping of run logs of instances over one database, so that the bound holds.
constexpr const char* kRunLogLock = "SELECT pg_advisory_xact_lock(7463022)";

void ignoreNotice(void*, const char*) {}

pg_conn* connect(const std::string& conninfo) {
    pg_conn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        // The message is copied before PQfinish, because a failed attempt still returns an object
        // that owns the error text and has to be freed.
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
    // PQstatus reports only what libpq has already noticed, without a round trip. A connection
    // that dropped unseen passes here, the next statement fails, and a later call reconnects.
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
            // A name a"b becomes "a\"b" in the literal. Quoting each element also keeps commas,
            // braces, empty strings and the word NULL as plain text.
            if (ch == '"' || ch == '\\') out += '\\';
            out += ch;
        }
        out += '"';
    }
    return out + "}";
}

void migrate(pg_conn* c, const std::function<void(int from)>& afterSteps) {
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
        afterSteps(version);
        run(c, "DELETE FROM schema_version");
        run(c, "INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(latest)});
        run(c, "COMMIT");
    } catch (...) {
        PQclear(PQexec(c, "ROLLBACK"));
        throw;
    }
}

// The runs of a batch get their ids in the order they arrived, which is the board's order on
// equal scores.
const char* const kInsertRuns =
    "INSERT INTO runs (game_id, name, score, game_started_at, game_ended_at, received_at)"
    " SELECT game_id, name, score, game_started_at, game_ended_at, to_timestamp($6::bigint) FROM"
    "  (SELECT * FROM unnest($1::text[], $2::text[], $3::int[], $4::text[], $5::text[]) WITH ORDINALITY"
    "    AS t (game_id, name, score, game_started_at, game_ended_at, n)"
    "   ORDER BY n) AS input"
    " ON CONFLICT DO NOTHING"
    " RETURNING id, game_id, name, score, game_started_at, game_ended_at";

// First the rows of the batch's names are locked, in the order of the names (so that writers of
// several instances never wait on each other in a circle): a name without a row gets its best new
// run as its row, logged as new, and a name with one has that row locked as it stands (ON CONFLICT
// locks the row it meets even where its WHERE leaves it alone). A writer of another instance that
// holds one of the rows has committed before the lock is granted, so the statements after see
// the row as it moved.
const char* const kLockBest =
    "WITH cand AS (SELECT DISTINCT ON (name) name, score, ended, id FROM unnest($1::text[], $2::int[],"
    "   $3::text[], $4::bigint[]) AS t (name, score, ended, id) ORDER BY name, score DESC, id),"
    " ins AS (INSERT INTO best (name, score, game_ended_at, run_id) SELECT name, score, ended, id FROM cand"
    "   ORDER BY name ON CONFLICT (name) DO UPDATE SET score = best.score WHERE false"
    "   RETURNING score, run_id)"
    " INSERT INTO board_changes (board, period_start, new_score, new_run)"
    " SELECT $5::int, $6::text, score, run_id FROM ins";
const char* const kLockPeriodBest =
    "WITH cand AS (SELECT DISTINCT ON (name) name, score, ended, id FROM unnest($1::text[], $2::int[],"
    "   $3::text[], $4::bigint[]) AS t (name, score, ended, id) ORDER BY name, score DESC, id),"
    " ins AS (INSERT INTO best_period (board, period_start, name, score, run_id)"
    "   SELECT $5::int, $6::text, name, score, id FROM cand ORDER BY name"
    "   ON CONFLICT (board, period_start, name) DO UPDATE SET score = best_period.score WHERE false"
    "   RETURNING score, run_id)"
    " INSERT INTO board_changes (board, period_start, new_score, new_run)"
    " SELECT $5::int, $6::text, score, run_id FROM ins";
// Then each name's best new run becomes its row where it beats the row there (on an equal score the
// row stays: it was stored first), and each moved row goes into the log with where it was.
const char* const kKeepBest =
    "WITH cand AS (SELECT DISTINCT ON (name) name, score, ended, id FROM unnest($1::text[], $2::int[],"
    "   $3::text[], $4::bigint[]) AS t (name, score, ended, id) ORDER BY name, score DESC, id),"
    " old AS (SELECT b.name, b.score, b.run_id FROM best b JOIN cand c ON c.name = b.name),"
    " up AS (INSERT INTO best (name, score, game_ended_at, run_id) SELECT name, score, ended, id FROM cand"
    "   ON CONFLICT (name) DO UPDATE SET score = excluded.score, game_ended_at = excluded.game_ended_at,"
    "   run_id = excluded.run_id WHERE excluded.score > best.score RETURNING name, score, run_id)"
    " INSERT INTO board_changes (board, period_start, old_score, old_run, new_score, new_run)"
    " SELECT $5::int, $6::text, o.score, o.run_id, u.score, u.run_id FROM up u LEFT JOIN old o ON o.name = "
    "u.name";
const char* const kKeepPeriodBest =
    "WITH cand AS (SELECT DISTINCT ON (name) name, score, ended, id FROM unnest($1::text[], $2::int[],"
    "   $3::text[], $4::bigint[]) AS t (name, score, ended, id) ORDER BY name, score DESC, id),"
    " old AS (SELECT b.name, b.score, b.run_id FROM best_period b JOIN cand c ON c.name = b.name"
    "   WHERE b.board = $5::int AND b.period_start = $6::text),"
    " up AS (INSERT INTO best_period (board, period_start, name, score, run_id)"
    "   SELECT $5::int, $6::text, name, score, id FROM cand"
    "   ON CONFLICT (board, period_start, name) DO UPDATE SET score = excluded.score,"
    "   run_id = excluded.run_id WHERE excluded.score > best_period.score RETURNING name, score, run_id)"
    " INSERT INTO board_changes (board, period_start, old_score, old_run, new_score, new_run)"
    " SELECT $5::int, $6::text, o.score, o.run_id, u.score, u.run_id FROM up u LEFT JOIN old o ON o.name = "
    "u.name";

// The table and the condition of a board's rows (`b` is the table; $1 and $2 are the board and
// the first day of its period, which the boards of all time do not need).
const char* tableOf(std::size_t board) {
    return BoardRanks::tableOf(board);
}
const char* conditionOf(std::size_t board) {
    return BoardRanks::periodOf(board) != Period::All ? "b.board = $1::int AND b.period_start = $2::text"
                                                      : "$1::int IS NOT NULL AND $2::text IS NOT NULL";
}

constexpr const auto& kPeriods = BoardRanks::kPeriods;

std::optional<RankKey> keyAt(const Result& r, int row, int scoreCol, int runCol) {
    if (PQgetisnull(r.get(), row, scoreCol)) return std::nullopt;
    return RankKey{static_cast<std::int32_t>(r.integer(row, scoreCol)), r.integer(row, runCol)};
}

// Up to `limit` rows of a board from the row of key `first` on (from the top without one).
std::vector<BoardRow> selectRows(pg_conn* c, std::size_t board, const std::string& start,
                                 std::optional<RankKey> first, std::size_t limit, std::int64_t firstRanking) {
    const std::string select =
        std::string("SELECT b.name, b.score, r.verification = 'verified', b.run_id FROM ") + tableOf(board) +
        " b JOIN runs r ON r.id = b.run_id WHERE " + conditionOf(board);
    std::vector<BoardRow> out;
    auto read = [&](const std::string& sql, std::vector<std::string> params) {
        Result r = run(c, sql.c_str(), params);
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({firstRanking + static_cast<std::int64_t>(out.size()),
                           static_cast<std::int32_t>(r.integer(i, 1)), r.text(i, 0), r.text(i, 2) == "t",
                           r.integer(i, 3)});
    };
    const std::string boardText = std::to_string(board);
    if (!first) {
        read(select + " ORDER BY b.score DESC, b.run_id LIMIT $3", {boardText, start, std::to_string(limit)});
        return out;
    }
    // From the first row on: the rest of its score's rows, then the lower scores. Each part is one
    // range of the board's index.
    read(select + " AND b.score = $3 AND b.run_id >= $4 ORDER BY b.run_id LIMIT $5",
         {boardText, start, std::to_string(first->score), std::to_string(first->runId),
          std::to_string(limit)});
    if (out.size() < limit)
        read(select + " AND b.score < $3 ORDER BY b.score DESC, b.run_id LIMIT $4",
             {boardText, start, std::to_string(first->score), std::to_string(limit - out.size())});
    return out;
}

// The keys (score, run id) of a query's rows, read as COPY text.
std::vector<RankKey> copyKeys(pg_conn* c, const std::string& query) {
    Result started(PQexec(c, ("COPY (" + query + ") TO STDOUT").c_str()));
    if (PQresultStatus(started.get()) != PGRES_COPY_OUT) throw std::runtime_error(errorOf(c, started.get()));
    std::vector<RankKey> keys;
    char* line = nullptr;
    int n = 0;
    while ((n = PQgetCopyData(c, &line, 0)) > 0) {
        char* end = nullptr;
        const long long score = std::strtoll(line, &end, 10);
        const long long id = std::strtoll(end + 1, nullptr, 10);
        keys.push_back({static_cast<std::int32_t>(score), static_cast<std::int64_t>(id)});
        PQfreemem(line);
    }
    Result finished(PQgetResult(c));
    if (n == -2 || PQresultStatus(finished.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error(errorOf(c, finished.get()));
    while (PGresult* rest = PQgetResult(c))
        PQclear(rest);
    return keys;
}

}  // namespace

PostgresScoreStore::PostgresScoreStore(std::string conninfo, StoreOptions options)
    : conninfo_(std::move(conninfo)), options_(std::move(options)) {
    try {
        writer_ = connect(conninfo_);
        run(writer_, "SET synchronous_commit = on");
        migrate(writer_, [this](int from) {
            if (from < kPeriodsVersion) fillPeriods();
        });
        readerSlots_.resize(static_cast<std::size_t>(std::max(1, options_.readers)));
        for (Reader& reader : readerSlots_) {
            reader.connection = connect(conninfo_);
            readers_.add(&reader);
            run(reader.connection, "SET synchronous_commit = on");  // verdicts are written on them
        }
        follower_ = connect(conninfo_);
        rebuild();
        if (pipe(wakePipe_) != 0) throw std::runtime_error("cannot make a pipe");
    } catch (...) {
        PQfinish(follower_);
        readers_.close([](Reader* reader) { PQfinish(reader->connection); });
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
    {
        std::lock_guard follow(followMutex_);
        PQfinish(follower_);
        follower_ = nullptr;
    }
    readers_.close([](Reader* reader) {
        PQfinish(reader->connection);
        reader->connection = nullptr;
    });
    PQfinish(writer_);
    writer_ = nullptr;
}

void PostgresScoreStore::fillPeriods() {
    // A database of before the boards by period: the current periods' boards from the runs
    // stored in them.
    const std::int64_t now = utcNowOf(options_);
    run(writer_, "DELETE FROM best_period");
    for (bool verified : {false, true})
        for (Period p : {Period::Day, Period::Week, Period::Month}) {
            const std::string start = periodStart(p, now);
            run(writer_,
                verified
                    ? "INSERT INTO best_period (board, period_start, name, score, run_id) SELECT DISTINCT ON "
                      "(name) $1::int, $2::text, name, score, id FROM runs WHERE received_at >= "
                      "$3::timestamptz AND verification = 'verified' ORDER BY name, score DESC, id"
                    : "INSERT INTO best_period (board, period_start, name, score, run_id) SELECT DISTINCT ON "
                      "(name) $1::int, $2::text, name, score, id FROM runs WHERE received_at >= "
                      "$3::timestamptz ORDER BY name, score DESC, id",
                {std::to_string(BoardRanks::boardOf(verified, p)), start, start + "T00:00:00Z"});
        }
}

// Following the log by snapshot. Writers of several instances commit side by side, so sequence
// numbers are not in commit order: a change with a lower number may commit after one with a higher.
// Each change row carries its transaction's id (xid); the follower reads the log in one snapshot
// (one statement, or at opening one REPEATABLE READ transaction: it sees exactly the transactions
// committed when it was taken) and keeps
//   horizon_  the snapshot's xmin at the last catch-up: every transaction below it had ended then;
//   applied_  the transactions at or above horizon_ whose changes it has applied.
// A catch-up takes a new snapshot S, applies in seq order the change rows with xid >= horizon_
// visible in S whose xid is not in applied_, adds those xids to applied_, then moves horizon_ to
// the xmin of S and forgets the applied xids below it.
//
// No change is missed: a transaction T below the new horizon had ended when S was taken, so if it
// committed, S sees it; either T is at or above the old horizon and this catch-up read it, or it
// is below, had ended at the previous snapshot and was applied then (by induction; the boards read
// by rebuild stand for every transaction their snapshot sees). A transaction at or above the new
// horizon that S does not see is neither applied nor forgotten: a later catch-up meets it.
// No change is applied twice: a transaction's rows are seen all together or not at all, it is
// applied only if not in applied_, and it leaves applied_ only once it is below the horizon, after
// which no read asks for it again (horizons only grow).
// One name's changes keep their order: its row on a board is locked by every transaction that
// changes it (the writers' ON CONFLICT, the verdicts' name lock), so the later transaction writes
// its change row only after the earlier one committed. Any snapshot that sees the later one sees
// the earlier one too; they are applied in one catch-up in seq order, the earlier's number being
// lower, or the earlier in a catch-up before. Changes of different names commute (keys hold the
// run id), so their order does not matter.
// A prune removes only committed rows. It counts itself and records the newest xid it removed; a
// follower that sees a new prune with that xid at or above its horizon may have lost a change it
// had not applied, and reads the boards anew.

void PostgresScoreStore::rebuild() {
    // Called with followMutex_ held, or before any other thread runs.
    const std::int64_t now = utcNowOf(options_);
    ensure(follower_);
    run(follower_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
        const Followed at = followedNow();
        for (std::size_t board = 0; board < BoardRanks::kBoards; ++board) {
            const std::string start = periodStart(BoardRanks::periodOf(board), now);
            // The board and the day are numbers and a date that this code made, not outside input.
            std::string query = std::string("SELECT b.score, b.run_id FROM ") + tableOf(board) + " b";
            if (BoardRanks::periodOf(board) != Period::All)
                query +=
                    " WHERE b.board = " + std::to_string(board) + " AND b.period_start = '" + start + "'";
            ranks_.load(board, start, copyKeys(follower_, query));
        }
        // The transactions this snapshot sees at or above its horizon are in the boards just read.
        std::unordered_set<std::uint64_t> applied;
        Result seen = run(follower_, "SELECT DISTINCT xid::text FROM board_changes WHERE xid >= $1::xid8",
                          {std::to_string(at.xmin)});
        for (int i = 0; i < seen.rows(); ++i)
            applied.insert(std::stoull(seen.text(i, 0)));
        run(follower_, "COMMIT");
        horizon_ = at.xmin;
        applied_ = std::move(applied);
        prunesSeen_ = at.prunes;
        storedRuns_ = at.runs;
    } catch (...) {
        PQclear(PQexec(follower_, "ROLLBACK"));
        throw;
    }
}

PostgresScoreStore::Followed PostgresScoreStore::followedNow() {
    // In the follower's snapshot: its xmin, the prunes so far and the stored runs.
    Result r = run(follower_,
                   "SELECT pg_snapshot_xmin(pg_current_snapshot())::text, c.prunes, c.pruned_xid::text,"
                   " (SELECT coalesce(sum(runs), 0) FROM run_counts) FROM counters c WHERE id = 1");
    if (r.rows() == 0) throw std::runtime_error("postgresql: the counters row is missing");
    return {std::stoull(r.text(0, 0)), r.integer(0, 1), std::stoull(r.text(0, 2)), r.integer(0, 3)};
}

void PostgresScoreStore::catchUp() {
    std::lock_guard lock(followMutex_);
    if (!follower_) return;
    ensure(follower_);
    // One statement, so one snapshot for all of it (pg_current_snapshot() is that snapshot) and
    // one round trip: where the snapshot stands, then the changes at or above the horizon (by the
    // index on xid: as small as what is new; the log's seq order would walk all of it), one per
    // row, none in a row of nulls.
    Result r =
        run(follower_,
            "WITH s AS (SELECT pg_snapshot_xmin(pg_current_snapshot())::text AS xmin, c.prunes,"
            "  c.pruned_xid::text AS pruned, (SELECT coalesce(sum(runs), 0) FROM run_counts) AS runs"
            "  FROM counters c WHERE id = 1)"
            " SELECT s.xmin, s.prunes, s.pruned, s.runs, ch.xid::text, ch.seq, ch.board, ch.period_start,"
            " ch.old_score, ch.old_run, ch.new_score, ch.new_run FROM s LEFT JOIN board_changes ch ON"
            " ch.xid >= $1::xid8",
            {std::to_string(horizon_)});
    if (r.rows() == 0) throw std::runtime_error("postgresql: the counters row is missing");
    const Followed at{std::stoull(r.text(0, 0)), r.integer(0, 1), std::stoull(r.text(0, 2)), r.integer(0, 3)};
    if (at.prunes != prunesSeen_ && at.prunedXid >= horizon_) {
        // A prune may have taken changes not applied here: the boards anew.
        rebuild();
        ++revision_;
        return;
    }
    std::vector<std::pair<std::int64_t, int>> order;
    order.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        if (!PQgetisnull(r.get(), i, 4)) order.push_back({r.integer(i, 5), i});
    std::sort(order.begin(), order.end());
    std::vector<std::uint64_t> fresh;
    bool any = false;
    for (const auto& [seq, i] : order) {
        const std::uint64_t xid = std::stoull(r.text(i, 4));
        if (applied_.count(xid)) continue;
        if (fresh.empty() || fresh.back() != xid) fresh.push_back(xid);
        const auto board = static_cast<std::size_t>(r.integer(i, 6));
        if (board < BoardRanks::kBoards)
            ranks_.apply(board, r.text(i, 7), keyAt(r, i, 8, 9), keyAt(r, i, 10, 11));
        any = true;
    }
    applied_.insert(fresh.begin(), fresh.end());
    horizon_ = std::max(horizon_, at.xmin);
    std::erase_if(applied_, [this](std::uint64_t xid) { return xid < horizon_; });
    prunesSeen_ = at.prunes;
    storedRuns_ = at.runs;
    if (any) ++revision_;
}

void PostgresScoreStore::catchUpQuietly() {
    try {
        catchUp();
    } catch (const std::exception&) {
        // The database is out of reach for now; the listener tries again within half a second.
    }
}

ConnectionPool<PostgresScoreStore::Reader>::Lease PostgresScoreStore::leaseReader() {
    auto reader = readers_.lease();
    if (PQstatus(reader->connection) != CONNECTION_OK) {
        ensure(reader->connection);
        reader->timeoutMs = 0;  // a new session: the server's defaults again
        run(reader->connection, "SET synchronous_commit = on");
    }
    // A read cancelled at its deadline may have left its transaction behind if its rollback was
    // cancelled too.
    if (PQtransactionStatus(reader->connection) != PQTRANS_IDLE)
        PQclear(PQexec(reader->connection, "ROLLBACK"));
    long long timeoutMs = 0;
    if (const auto deadline = ReadDeadline::current()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        timeoutMs = std::max<long long>(1, left.count());
    }
    if (timeoutMs != reader->timeoutMs) {
        run(reader->connection, ("SET statement_timeout = " + std::to_string(timeoutMs)).c_str());
        reader->timeoutMs = timeoutMs;
    }
    return reader;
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
        // The log of changes is read on every notification, and at least twice a second should
        // one go missing; while disconnected, the channel is tried again after a second.
        const int ready = poll(fds, 2, listening_ ? 500 : 1000);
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
        catchUpQuietly();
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
    const std::int64_t now = utcNowOf(options_);
    std::array<std::string, 4> starts;
    for (Period p : kPeriods)
        starts[static_cast<std::size_t>(p)] = periodStart(p, now);
    const std::vector<std::string> params = {
        textArray(runs, &Run::gameId),    textArray(runs, &Run::name),    scores,
        textArray(runs, &Run::startedAt), textArray(runs, &Run::endedAt), std::to_string(now)};
    std::vector<InsertOutcome> outcomes;
    bool tell = false;  // whether the other instances have a change to follow
    for (int attempt = 1;; ++attempt) {
        try {
            ensure(writer_);
            run(writer_, "BEGIN");
            try {
                for (Period p : {Period::Day, Period::Week, Period::Month}) {
                    const auto i = static_cast<std::size_t>(p);
                    if (cleaned_[i] == starts[i]) continue;
                    // A period just begun: the rows of the ones before it are of no board any more.
                    run(writer_,
                        "DELETE FROM best_period WHERE board IN ($1::int, $2::int) AND period_start <> $3",
                        {std::to_string(BoardRanks::boardOf(false, p)),
                         std::to_string(BoardRanks::boardOf(true, p)), starts[i]});
                }
                Result r = run(writer_, kInsertRuns, params);
                std::map<std::tuple<std::string, std::string, std::string>, int> stored;
                std::vector<Run> added;
                std::string ids = "{";
                for (int i = 0; i < r.rows(); ++i) {
                    ++stored[{r.text(i, 1), r.text(i, 4), r.text(i, 5)}];
                    added.push_back({static_cast<std::int32_t>(r.integer(i, 3)), r.text(i, 2), r.text(i, 4),
                                     r.text(i, 5), r.text(i, 1)});
                    ids += (i ? "," : "") + r.text(i, 0);
                }
                ids += "}";
                if (!added.empty()) {
                    std::string addedScores = "{";
                    for (std::size_t i = 0; i < added.size(); ++i)
                        addedScores += (i ? "," : "") + std::to_string(added[i].score);
                    addedScores += "}";
                    const std::string names = textArray(added, &Run::name),
                                      ended = textArray(added, &Run::endedAt);
                    if (++commits_ % 256 == 0) prune();
                    // The boards' statements and the commit go in one round trip.
                    std::vector<Statement> statements;
                    for (Period p : kPeriods) {
                        const std::vector<std::string> boardParams = {
                            names,
                            addedScores,
                            ended,
                            ids,
                            std::to_string(BoardRanks::boardOf(false, p)),
                            starts[static_cast<std::size_t>(p)]};
                        statements.push_back({p == Period::All ? kLockBest : kLockPeriodBest, boardParams});
                        statements.push_back({p == Period::All ? kKeepBest : kKeepPeriodBest, boardParams});
                    }
                    statements.push_back({kCountRuns, {std::to_string(added.size())}});
                    statements.push_back({"COMMIT", {}});
                    runPipelined(writer_, statements);
                    storedRuns_ += static_cast<std::int64_t>(added.size());
                    tell = true;
                } else {
                    run(writer_, "COMMIT");
                }
                outcomes.clear();
                for (const Run& one : runs) {
                    auto it = stored.find({one.gameId, one.startedAt, one.endedAt});
                    if (it != stored.end() && it->second > 0) {
                        --it->second;
                        outcomes.push_back(InsertOutcome::Stored);
                    } else {
                        outcomes.push_back(InsertOutcome::AlreadyStored);
                    }
                }
                if (!added.empty()) ++revision_;
            } catch (...) {
                PQclear(PQexec(writer_, "ROLLBACK"));
                throw;
            }
            break;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            const bool retry =
                what.find("[40P01]") != std::string::npos || what.find("[40001]") != std::string::npos;
            if (!retry || attempt >= 5) throw;
        }
    }
    for (Period p : {Period::Day, Period::Week, Period::Month})
        cleaned_[static_cast<std::size_t>(p)] = starts[static_cast<std::size_t>(p)];
    // This instance's places follow its own commit before the runs count as stored; the others are
    // told after that, so that this instance's own listener does not take the follower first.
    catchUpQuietly();
    if (tell) notify(writer_);
    return outcomes;
}

void PostgresScoreStore::prune() {
    // In the writer's transaction: the log keeps its last kChangesKept changes. The prune is
    // counted, with the newest transaction whose changes it removed, for followers to tell whether
    // it took changes they had not applied (catchUp).
    const std::int64_t last = run(writer_, "SELECT coalesce(max(seq), 0) FROM board_changes").integer(0, 0);
    if (last <= kChangesKept) return;
    const std::string below = std::to_string(last - kChangesKept);
    run(writer_,
        "WITH gone AS (DELETE FROM board_changes WHERE seq < $1::bigint RETURNING xid),"
        " newest AS (SELECT xid FROM gone ORDER BY xid DESC LIMIT 1)"
        " UPDATE counters SET changes_pruned = greatest(changes_pruned, $1::bigint), prunes = prunes + 1,"
        " pruned_xid = greatest(pruned_xid, (SELECT xid FROM newest)) WHERE id = 1 AND EXISTS (SELECT 1 FROM "
        "newest)",
        {below});
}

std::vector<BoardRow> PostgresScoreStore::top(std::size_t limit) {
    return topOf(false, Period::All, limit);
}

std::vector<BoardRow> PostgresScoreStore::topVerified(std::size_t limit) {
    return topOf(true, Period::All, limit);
}

std::optional<std::vector<BoardRow>> PostgresScoreStore::around(std::string_view name, std::size_t limit) {
    return aroundOf(false, Period::All, name, limit);
}

std::optional<std::vector<BoardRow>> PostgresScoreStore::aroundVerified(std::string_view name,
                                                                        std::size_t limit) {
    return aroundOf(true, Period::All, name, limit);
}

std::vector<BoardRow> PostgresScoreStore::topOf(bool verified, Period period, std::size_t limit) {
    const std::string start = periodStart(period, utcNowOf(options_));
    const auto lease = leaseReader();
    pg_conn* const reader = lease->connection;
    return selectRows(reader, BoardRanks::boardOf(verified, period), start, std::nullopt, limit, 1);
}

std::optional<std::vector<BoardRow>> PostgresScoreStore::aroundOf(bool verified, Period period,
                                                                  std::string_view name, std::size_t limit) {
    const std::string start = periodStart(period, utcNowOf(options_));
    const std::size_t board = BoardRanks::boardOf(verified, period);
    const auto lease = leaseReader();
    pg_conn* const reader = lease->connection;
    run(reader, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
        std::optional<std::vector<BoardRow>> out;
        Result find = run(reader,
                          (std::string("SELECT b.score, b.run_id FROM ") + tableOf(board) + " b WHERE " +
                           conditionOf(board) + " AND b.name = $3")
                              .c_str(),
                          {std::to_string(board), start, std::string(name)});
        if (find.rows() > 0) {
            const RankKey key{static_cast<std::int32_t>(find.integer(0, 0)), find.integer(0, 1)};
            // The place comes from the index; the rows from the table, from the window's first key on.
            const BoardRanks::Window w = ranks_.window(board, start, key, limit);
            out = w.first ? selectRows(reader, board, start, w.first, limit,
                                       static_cast<std::int64_t>(w.offset) + 1)
                          : selectRows(reader, board, start, std::nullopt, limit, 1);
        }
        run(reader, "COMMIT");
        return out;
    } catch (...) {
        PQclear(PQexec(reader, "ROLLBACK"));
        throw;
    }
}

std::optional<StoredVerification> PostgresScoreStore::find(const RunKey& key) {
    const auto lease = leaseReader();
    pg_conn* const reader = lease->connection;
    Result r = run(reader,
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
    const std::int64_t now = utcNowOf(options_);
    {
        const auto lease = leaseReader();
        pg_conn* const reader = lease->connection;
        // The verdict and the name's best verified runs change together, committed synchronously.
        bool changed = false;
        run(reader, "BEGIN");
        try {
            Result updated =
                run(reader,
                    "UPDATE runs SET verification = $1, verification_reason = $2 WHERE game_id = $3 "
                    "AND game_started_at = $4 AND game_ended_at = $5 RETURNING name, "
                    "to_char(received_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')",
                    {std::string(status), std::string(reason), key.gameId, key.startedAt, key.endedAt});
            if (updated.rows() > 0) {
                const std::string name = updated.text(0, 0), received = updated.text(0, 1);
                // Verdicts of this name on other instances that changed its rows have committed
                // once the lock is granted: the statements below see its rows and runs as they are.
                run(reader, kNameVerdictLock, {name});
                changed = true;
                for (Period p : kPeriods) {
                    const std::string start = periodStart(p, now);
                    // A run of a period gone by is on none of the current boards of that period.
                    if (p != Period::All && periodStartOfStamp(p, received) != start) continue;
                    const std::size_t board = BoardRanks::boardOf(true, p);
                    const std::string table = tableOf(board), condition = conditionOf(board);
                    const std::string boardText = std::to_string(board);
                    Result old = run(reader,
                                     ("SELECT b.score, b.run_id FROM " + table + " b WHERE " + condition +
                                      " AND b.name = $3")
                                         .c_str(),
                                     {boardText, start, name});
                    // The keys as the log takes them: score and run id, both empty for none.
                    const std::string beforeScore = old.rows() > 0 ? old.text(0, 0) : "",
                                      beforeRun = old.rows() > 0 ? old.text(0, 1) : "";
                    Result best =
                        run(reader,
                            "SELECT score, id, game_ended_at FROM runs WHERE name = $1 AND verification = "
                            "'verified' AND received_at >= $2::timestamptz ORDER BY score DESC, id LIMIT 1",
                            {name, p == Period::All ? std::string("-infinity") : start + "T00:00:00Z"});
                    const bool after = best.rows() > 0;
                    const std::string afterScore = after ? best.text(0, 0) : "",
                                      afterRun = after ? best.text(0, 1) : "";
                    if (beforeScore == afterScore && beforeRun == afterRun) continue;
                    run(reader,
                        ("DELETE FROM " + table + " b WHERE " + condition + " AND b.name = $3").c_str(),
                        {boardText, start, name});
                    if (after) {
                        if (p == Period::All)
                            run(reader,
                                "INSERT INTO best_verified (name, score, game_ended_at, run_id) VALUES ($1, "
                                "$2::int, $3, $4::bigint)",
                                {name, best.text(0, 0), best.text(0, 2), best.text(0, 1)});
                        else
                            run(reader,
                                "INSERT INTO best_period (board, period_start, name, score, run_id) VALUES "
                                "($1::int, $2, $3, $4::int, $5::bigint)",
                                {boardText, start, name, best.text(0, 0), best.text(0, 1)});
                    }
                    run(reader,
                        "INSERT INTO board_changes (board, period_start, old_score, old_run, new_score, "
                        "new_run) "
                        "VALUES ($1::int, $2, NULLIF($3, '')::int, NULLIF($4, '')::bigint, NULLIF($5, "
                        "'')::int, "
                        "NULLIF($6, '')::bigint)",
                        {boardText, start, beforeScore, beforeRun, afterScore, afterRun});
                }
            }
            run(reader, "COMMIT");
        } catch (...) {
            PQclear(PQexec(reader, "ROLLBACK"));
            throw;
        }
        catchUpQuietly();
        if (changed) notify(reader);
    }
    ++revision_;
}

bool PostgresScoreStore::keepRunLog(const RunKey& key, std::string_view version, std::string_view bytes,
                                    const RunLogBound& bound) {
    bool kept = false;
    // A log larger than the whole budget would only push the others out before going itself.
    if (bytes.size() > bound.bytes || bound.logs == 0) return false;
    {
        const auto lease = leaseReader();
        pg_conn* const reader = lease->connection;
        // The new log and the removals that make room for it commit together.
        run(reader, "BEGIN");
        try {
            run(reader, kRunLogLock);
            runWithBytes(reader,
                         "INSERT INTO run_logs (run_id, version, etag, bytes, log) SELECT id, $4::text, "
                         "$5::text, $6::bigint, $7::bytea "
                         "FROM runs WHERE game_id = $1 AND game_started_at = $2 AND game_ended_at = $3 AND "
                         "verification = 'verified' ON CONFLICT (run_id) DO NOTHING",
                         {key.gameId, key.startedAt, key.endedAt, std::string(version), runLogEtag(bytes),
                          std::to_string(bytes.size())},
                         bytes);
            Result totals = run(reader, "SELECT count(*), coalesce(sum(bytes), 0) FROM run_logs");
            std::int64_t count = totals.integer(0, 0), total = totals.integer(0, 1);
            if (count > static_cast<std::int64_t>(bound.logs) ||
                total > static_cast<std::int64_t>(bound.bytes)) {
                Result order =
                    run(reader, detail::keptRunLogsLowestFirst(), {std::to_string(kKeptBoardRows)});
                std::string drop = "{";
                for (int i = 0; i < order.rows() && (count > static_cast<std::int64_t>(bound.logs) ||
                                                     total > static_cast<std::int64_t>(bound.bytes));
                     ++i) {
                    drop += (drop.size() > 1 ? "," : "") + order.text(i, 0);
                    --count;
                    total -= order.integer(i, 1);
                }
                drop += "}";
                run(reader, "DELETE FROM run_logs WHERE run_id = ANY($1::bigint[])", {drop});
            }
            kept = run(reader,
                       "SELECT 1 FROM run_logs k JOIN runs r ON r.id = k.run_id WHERE r.game_id = $1 AND "
                       "r.game_started_at = $2 AND r.game_ended_at = $3",
                       {key.gameId, key.startedAt, key.endedAt})
                       .rows() > 0;
            run(reader, "COMMIT");
        } catch (...) {
            PQclear(PQexec(reader, "ROLLBACK"));
            throw;
        }
        try {
            run(reader, (std::string("NOTIFY ") + kChannel).c_str());
        } catch (const std::exception&) {
            // The log is kept; other instances show its address once their channel recovers.
        }
    }
    ++revision_;
    return kept;
}

std::optional<KeptRunLog> PostgresScoreStore::keptRunLog(const RunKey& key) {
    const auto lease = leaseReader();
    pg_conn* const reader = lease->connection;
    // Binary results: the log's bytes as they are (a text column's binary form is its text).
    const std::vector<std::string> params = {key.gameId, key.startedAt, key.endedAt};
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    Result r(
        PQexecParams(reader,
                     "SELECT k.log, k.version, k.etag FROM run_logs k JOIN runs r ON r.id = k.run_id WHERE "
                     "r.game_id = $1 AND r.game_started_at = $2 AND r.game_ended_at = $3",
                     3, nullptr, values.data(), nullptr, nullptr, 1));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) throw std::runtime_error(errorOf(reader, r.get()));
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
    const auto lease = leaseReader();
    pg_conn* const reader = lease->connection;
    Result r =
        run(reader,
            "SELECT k.run_id, r.game_id, r.game_started_at, r.game_ended_at, k.version FROM run_logs k "
            "JOIN runs r ON r.id = k.run_id WHERE k.run_id = ANY($1::bigint[])",
            {ids});
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({r.integer(i, 0), {{r.text(i, 1), r.text(i, 2), r.text(i, 3)}, r.text(i, 4)}});
    return out;
}

std::pair<std::int64_t, std::int64_t> PostgresScoreStore::keptRunLogTotals() {
    const auto lease = leaseReader();
    pg_conn* const reader = lease->connection;
    Result r = run(reader, "SELECT count(*), coalesce(sum(bytes), 0) FROM run_logs");
    return {r.integer(0, 0), r.integer(0, 1)};
}

std::int64_t PostgresScoreStore::storedRuns() {
    // Kept by the follower (every instance's runs) and by this instance's own commits: never a
    // wait for a connection.
    return storedRuns_.load();
}

void PostgresScoreStore::seed(const std::string& conninfo, const std::vector<SeedRun>& runs) {
    {
        PostgresScoreStore schema(conninfo);  // creates or migrates the schema
        if (schema.storedRuns() != 0) throw std::runtime_error("the store is not empty");
    }
    pg_conn* c = connect(conninfo);
    // Rows in COPY's text form, sent a megabyte at a time.
    auto copy = [c](const std::string& into, const std::function<bool(std::string&)>& next) {
        Result started(PQexec(c, ("COPY " + into + " FROM STDIN").c_str()));
        if (PQresultStatus(started.get()) != PGRES_COPY_IN)
            throw std::runtime_error(errorOf(c, started.get()));
        std::string chunk;
        bool more = true;
        while (more) {
            more = next(chunk);
            if (chunk.size() >= (1u << 20) || !more) {
                if (PQputCopyData(c, chunk.data(), static_cast<int>(chunk.size())) != 1)
                    throw std::runtime_error(errorOf(c, nullptr));
                chunk.clear();
            }
        }
        if (PQputCopyEnd(c, nullptr) != 1) throw std::runtime_error(errorOf(c, nullptr));
        Result finished(PQgetResult(c));
        if (PQresultStatus(finished.get()) != PGRES_COMMAND_OK)
            throw std::runtime_error(errorOf(c, finished.get()));
        while (PGresult* rest = PQgetResult(c))
            PQclear(rest);
    };
    try {
        run(c, "SET synchronous_commit = off");
        run(c, "SET maintenance_work_mem = '1GB'");
        run(c, "BEGIN");
        // The indexes that rows reach out of order are made again at the end, in one sort each.
        run(c, "DROP INDEX best_order, best_verified_order, runs_verified");
        std::vector<std::uint32_t> runOf(runs.size());
        std::size_t i = 0;
        copy("runs (id, game_id, name, score, game_started_at, game_ended_at, received_at, verification)",
             [&](std::string& out) {
                 if (i == runs.size()) return false;
                 runOf[runs[i].player] = static_cast<std::uint32_t>(i);
                 out += std::to_string(i + 1) + '\t';
                 out.append(runs[i].gameId.data(), 64);
                 out += '\t' + seedName(runs[i].player) + '\t' + std::to_string(runs[i].score) +
                        "\t2026-12-01T10:00:00\t2026-12-01T10:05:00\t2000-01-01 00:00:00+00\tverified\n";
                 return ++i < runs.size();
             });
        // Each player's one run is its best, and verified: the same row on both boards.
        for (const char* table : {"best", "best_verified"}) {
            std::uint32_t player = 0;
            copy(std::string(table) + " (name, score, game_ended_at, run_id)", [&](std::string& out) {
                if (player == runOf.size()) return false;
                const std::uint32_t at = runOf[player];
                out += seedName(player) + '\t' + std::to_string(runs[at].score) + "\t2026-12-01T10:05:00\t" +
                       std::to_string(at + 1) + '\n';
                return ++player < runOf.size();
            });
        }
        run(c, "CREATE INDEX runs_verified ON runs (name, score DESC) WHERE verification = 'verified'");
        run(c, "CREATE INDEX best_order ON best (score DESC, run_id)");
        run(c, "CREATE INDEX best_verified_order ON best_verified (score DESC, run_id)");
        run(c, "SELECT setval('runs_id_seq', $1::bigint)",
            {std::to_string(std::max<std::size_t>(1, runs.size()))});
        run(c, kCountRuns, {std::to_string(runs.size())});
        run(c, "COMMIT");
        run(c, "ANALYZE runs");
        run(c, "ANALYZE best");
        run(c, "ANALYZE best_verified");
    } catch (...) {
        PQclear(PQexec(c, "ROLLBACK"));
        PQfinish(c);
        throw;
    }
    PQfinish(c);
}

}  // namespace scores
