#include "PostgresScoreStore.h"

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace scores {

namespace {

const char* const kChannel = "corre_scores_board";
// Reader connections: as many as reads may run at once (the service's read threads, the verifiers'
// look-ups and verdicts, the metrics).
constexpr int kReaders = 6;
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
    const std::string sql = std::string("SELECT b.name, b.score, r.verification = 'verified' FROM ") +
                            tableOf(verified) +
                            " b JOIN runs r ON r.id = b.run_id ORDER BY b.score DESC, b.game_ended_at, "
                            "b.run_id LIMIT $1 OFFSET $2";
    Result r = run(c, sql.c_str(), {std::to_string(limit), std::to_string(offset)});
    std::vector<BoardRow> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({static_cast<std::int64_t>(offset) + i + 1, static_cast<std::int32_t>(r.integer(i, 1)),
                       r.text(i, 0), r.text(i, 2) == "t"});
    return out;
}

}  // namespace

PostgresScoreStore::PostgresScoreStore(std::string conninfo) : conninfo_(std::move(conninfo)) {
    try {
        writer_ = connect(conninfo_);
        run(writer_, "SET synchronous_commit = on");
        migrate(writer_);
        readerSlots_.resize(kReaders);
        for (Reader& reader : readerSlots_) {
            reader.connection = connect(conninfo_);
            readers_.add(&reader);
            run(reader.connection, "SET synchronous_commit = on");  // verdicts are written on them
        }
        if (pipe(wakePipe_) != 0) throw std::runtime_error("cannot make a pipe");
    } catch (...) {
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
    readers_.close([](Reader* reader) {
        PQfinish(reader->connection);
        reader->connection = nullptr;
    });
    PQfinish(writer_);
    writer_ = nullptr;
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
    const auto lease = leaseReader();
    pg_conn* const reader = lease->connection;
    return selectRows(reader, 0, limit, verified);
}

std::optional<std::vector<BoardRow>> PostgresScoreStore::window(std::string_view name, std::size_t limit,
                                                                bool verified) {
    const auto lease = leaseReader();
    pg_conn* const reader = lease->connection;
    const std::string table = tableOf(verified);
    run(reader, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
        std::optional<std::vector<BoardRow>> out;
        Result find =
            run(reader, ("SELECT score, game_ended_at, run_id FROM " + table + " WHERE name = $1").c_str(),
                {std::string(name)});
        if (find.rows() > 0) {
            Result place =
                run(reader,
                    ("SELECT count(*) FROM " + table +
                     " WHERE score > $1 OR (score = $1 AND (game_ended_at < $2 OR (game_ended_at = $2 "
                     "AND run_id < $3)))")
                        .c_str(),
                    {find.text(0, 0), find.text(0, 1), find.text(0, 2)});
            const auto before = static_cast<std::size_t>(place.integer(0, 0));
            Result count = run(reader, ("SELECT count(*) FROM " + table).c_str());
            const auto total = static_cast<std::size_t>(count.integer(0, 0));
            std::size_t offset = before > limit / 2 ? before - limit / 2 : 0;
            if (offset + limit > total) offset = total > limit ? total - limit : 0;
            out = selectRows(reader, offset, limit, verified);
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
    {
        const auto lease = leaseReader();
        pg_conn* const reader = lease->connection;
        // The verdict and the name's best verified run change together, committed synchronously.
        // The name's row of the board is locked first, so that verdicts for runs of one name (from
        // any instance) take turns and each sees the ones before it.
        run(reader, "BEGIN");
        try {
            Result updated =
                run(reader,
                    "UPDATE runs SET verification = $1, verification_reason = $2 WHERE game_id = $3 "
                    "AND game_started_at = $4 AND game_ended_at = $5 RETURNING name",
                    {std::string(status), std::string(reason), key.gameId, key.startedAt, key.endedAt});
            if (updated.rows() > 0) {
                const std::string name = updated.text(0, 0);
                run(reader, "SELECT 1 FROM best WHERE name = $1 FOR UPDATE", {name});
                run(reader, "DELETE FROM best_verified WHERE name = $1", {name});
                run(reader,
                    "INSERT INTO best_verified (name, score, game_ended_at, run_id) SELECT name, score, "
                    "game_ended_at, id FROM runs WHERE name = $1 AND verification = 'verified' ORDER BY "
                    "score "
                    "DESC, game_ended_at, id LIMIT 1",
                    {name});
            }
            run(reader, "COMMIT");
        } catch (...) {
            PQclear(PQexec(reader, "ROLLBACK"));
            throw;
        }
        try {
            run(reader, (std::string("NOTIFY ") + kChannel).c_str());
        } catch (const std::exception&) {
            // The verdict is stored; other instances see it once their channel recovers.
        }
    }
    ++revision_;
}

std::int64_t PostgresScoreStore::storedRuns() {
    const auto lease = leaseReader();
    pg_conn* const reader = lease->connection;
    return run(reader, "SELECT count(*) FROM runs").integer(0, 0);
}

}  // namespace scores
