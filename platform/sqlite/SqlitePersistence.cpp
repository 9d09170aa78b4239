#include "platform/sqlite/SqlitePersistence.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

namespace platform {
namespace {

// 'Corr': marks the file as a corre saved state (PRAGMA application_id).
constexpr std::int32_t kApplicationId = 0x436f7272;
constexpr int kSchemaVersion = 1;

constexpr const char* kCreateSchema =
    "CREATE TABLE saved("
    " key TEXT PRIMARY KEY NOT NULL,"
    " int_value INTEGER,"
    " text_value TEXT,"
    " CHECK ((int_value IS NULL) <> (text_value IS NULL))"
    ") WITHOUT ROWID;";
constexpr const char* kPut =
    "INSERT INTO saved(key, int_value, text_value) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(key) DO UPDATE SET int_value = excluded.int_value, text_value = excluded.text_value";
constexpr const char* kErase = "DELETE FROM saved WHERE key = ?1";
constexpr const char* kLoad = "SELECT key, int_value, text_value FROM saved";

using Status = SqlitePersistence::OpenStatus;

// What a failing result code says about the file: can it be replaced, or should it be left alone?
Status classify(int code, bool fileExisted) {
    switch (code & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_PERM:
        case SQLITE_READONLY:  // the file (not the folder, that was checked) can't be written
            return Status::Unusable;
        case SQLITE_CANTOPEN:
            return fileExisted ? Status::Unusable : Status::Unavailable;
        default:  // BUSY, LOCKED, IOERR, FULL, NOMEM, ...: the file may be fine
            return Status::Unavailable;
    }
}

// Keys are outside input: keep log lines short and free of control characters.
std::string printable(std::string_view text) {
    constexpr std::size_t kMax = 80;
    std::string out;
    for (char c : text.substr(0, kMax))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (text.size() > kMax) out += "...";
    return out;
}

// sqlite3_bind_text binds NULL for a null pointer, which an empty string_view may carry.
const char* nonNull(std::string_view text) {
    return text.data() != nullptr ? text.data() : "";
}

struct Failure {
    Status status;
    std::string reason;
};

class Opener {
  public:
    Opener(sqlite3* db, bool fileExisted) : db_(db), fileExisted_(fileExisted) {}

    Failure fail(int code, std::string_view what) const {
        return {classify(code, fileExisted_), std::string(what) + ": " + sqlite3_errmsg(db_)};
    }

    // Runs one statement (no parameters) and hands each row to onRow; returns the failing code or SQLITE_OK.
    template <typename OnRow>
    int query(const char* sql, OnRow&& onRow) const {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        if (rc != SQLITE_OK) return rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            onRow(statement);
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    int exec(const char* sql) const { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

  private:
    sqlite3* db_;
    bool fileExisted_;
};

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (text == nullptr) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// A write that changes nothing (the file's user_version, written back as it is) but starts the
// write-ahead log afresh when all of it has been copied into the file, or starts it on a fresh
// open: the one step whose sync the log's header needs, made here rather than in a game's write.
void startLog(sqlite3* db) {
    sqlite3_stmt* read = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_step(read) == SQLITE_ROW)
        version = sqlite3_column_int(read, 0);
    sqlite3_finalize(read);
    if (version < 0) return;
    const std::string write = "PRAGMA user_version=" + std::to_string(version);
    sqlite3_exec(db, write.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace

// Makes the commits of the game's connection durable, off the game's thread (top of the header).
class SqlitePersistence::Syncer {
  public:
    // Takes `db`, a connection of its own to the same file.
    explicit Syncer(sqlite3* db) : db_(db), thread_([this] { run(); }) {}
    ~Syncer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
        // Closed first: the game's connection, closing last, checkpoints the log and removes it.
        sqlite3_close_v2(db_);
    }
    Syncer(const Syncer&) = delete;
    Syncer& operator=(const Syncer&) = delete;

    // On the game's thread, after each commit, with the log's size in pages.
    void committed(int logPages) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (!dirty_) {
                dirty_ = true;
                firstDirty_ = Clock::now();
                wake = true;
            }
            if (logPages >= kCheckpointPages && !urgent_) {
                urgent_ = true;
                wake = true;
            }
        }
        if (wake) wake_.notify_one();
    }

  private:
    using Clock = std::chrono::steady_clock;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || dirty_; });
            // Writes come in bursts (a run's end): one sync a little later covers the whole burst.
            wake_.wait_until(lock, firstDirty_ + kSyncDelay, [&] { return stop_ || urgent_; });
            if (stop_) return;  // the game's connection syncs everything as it closes
            dirty_ = urgent_ = false;
            lock.unlock();
            const bool synced = sync();
            lock.lock();
            if (!synced && !dirty_) {  // the file is busy elsewhere: again a little later
                dirty_ = true;
                firstDirty_ = Clock::now();
            }
        }
    }

    // Copies the log into the file (syncing the log first and the file after) and, when all of it
    // was copied, starts the log afresh (startLog), so that the sync of the new log's header is
    // done here, not in the game's next write. False when some of the log could not be copied now.
    bool sync() {
        int logFrames = 0, copied = 0;
        if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied) !=
            SQLITE_OK)
            return false;
        if (copied < logFrames) return false;
        if (logFrames > 0) startLog(db_);
        return true;
    }

    sqlite3* db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool dirty_ = false;   // commits since the last sync began
    bool urgent_ = false;  // the log is long: sync now
    Clock::time_point firstDirty_{};
    std::thread thread_;  // last: it starts once the rest is set
};

int SqlitePersistence::walHook(void* self, sqlite3*, const char*, int pages) {
    auto* persistence = static_cast<SqlitePersistence*>(self);
    if (persistence->syncer_) persistence->syncer_->committed(pages);
    return SQLITE_OK;
}

SqlitePersistence::OpenResult SqlitePersistence::open(const std::filesystem::path& file, engine::Log& log,
                                                      std::chrono::milliseconds busyTimeout) {
    std::error_code ec;
    const bool fileExisted = std::filesystem::exists(std::filesystem::symlink_status(file, ec));

    // The game writes only inside its folder: a link there could point anywhere (or nowhere yet).
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::filesystem::path path = file.string() + suffix;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
            return {nullptr, Status::Unusable, path.string() + " is a symbolic link (not followed)", {}};
    }
    // An empty file beside a write-ahead log: SQLite would take the file for a new database and
    // throw the log away with every write it holds. Keep the pair for recovery by hand instead.
    if (fileExisted) {
        struct stat main {};
        struct stat wal {};
        const std::string walPath = file.string() + "-wal";
        if (::lstat(file.c_str(), &main) == 0 && S_ISREG(main.st_mode) && main.st_size == 0 &&
            ::lstat(walPath.c_str(), &wal) == 0 && wal.st_size > 0) {
            return {nullptr,
                    Status::Unusable,
                    "the file is empty beside a write-ahead log of " + std::to_string(wal.st_size) + " bytes",
                    {}};
        }
    }

    if (!fileExisted) {
        // Made here so that it is private (0600); SQLite gives its -wal and -shm files the same mode.
        // An empty file is an empty database.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }

    sqlite3* db = nullptr;
    const int openRc = sqlite3_open_v2(
        file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (db == nullptr) return {nullptr, Status::Unavailable, "out of memory opening the saved state", {}};
    // From here on `self` owns the connection (and closes it on every early return).
    std::unique_ptr<SqlitePersistence> self(new SqlitePersistence(file, log, db));
    auto failed = [&](Failure failure) {
        // A file we are giving up on is left as it was: no checkpoint into it on close.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return OpenResult{nullptr, failure.status, std::move(failure.reason), {}};
    };
    Opener op(db, fileExisted);
    if (openRc != SQLITE_OK) return failed(op.fail(openRc, "cannot open"));

    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
    // The file is outside input too: no SQL functions with side effects from its schema, no
    // writes that could corrupt it on purpose.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);

    // 1. Is it a sound database at all? (Reads every page; the saved state is small.)
    std::string check;
    int rows = 0;
    int rc = op.query("PRAGMA quick_check", [&](sqlite3_stmt* s) {
        if (++rows <= 3) check += (check.empty() ? "" : "; ") + columnText(s, 0);
    });
    if (rc != SQLITE_OK) return failed(op.fail(rc, "cannot read"));
    if (rows != 1 || check != "ok") return failed({Status::Unusable, "integrity check failed: " + check});
    const bool readOnly = sqlite3_db_readonly(db, "main") == 1;

    // 2. Is it ours?
    std::int64_t applicationId = 0;
    rc = op.query("PRAGMA application_id",
                  [&](sqlite3_stmt* s) { applicationId = sqlite3_column_int64(s, 0); });
    if (rc != SQLITE_OK) return failed(op.fail(rc, "cannot read"));
    if (applicationId != 0 && applicationId != kApplicationId) {
        return failed({Status::Unusable, "not a corre saved-state file (application_id " +
                                             std::to_string(applicationId) + ")"});
    }
    bool hasTable = false;
    int otherObjects = 0;
    rc =
        op.query("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'", [&](sqlite3_stmt* s) {
            if (columnText(s, 0) == "table" && columnText(s, 1) == "saved") {
                hasTable = true;
            } else {
                ++otherObjects;
            }
        });
    if (rc != SQLITE_OK) return failed(op.fail(rc, "cannot read the schema"));
    if (!hasTable && otherObjects > 0) {
        return failed({Status::Unusable, "holds other tables, not a saved-state file"});
    }
    // Ours, but it can't be written: its values serve this launch, the file stays as it is.
    if (readOnly) {
        OpenResult result{nullptr, Status::ReadOnly, "the file is read-only", {}};
        if (hasTable) {
            sqlite3_stmt* load = nullptr;
            rc = sqlite3_prepare_v2(db, kLoad, -1, &load, nullptr);
            sqlite3_finalize(load);
            if (rc != SQLITE_OK)
                return failed({Status::Unusable, "unusable table: " + std::string(sqlite3_errmsg(db))});
            result.values = self->loadAll();
        }
        failed({Status::ReadOnly, {}});  // nothing is to be written into it on close either
        return result;
    }

    // 3. Durability: a write-ahead log (synced by the syncer, below) or a rollback journal.
    std::string journal;
    rc = op.query("PRAGMA journal_mode=WAL", [&](sqlite3_stmt* s) { journal = columnText(s, 0); });
    if (rc != SQLITE_OK) return failed(op.fail(rc, "cannot set the journal mode"));
    self->wal_ = journal == "wal";
    if (!self->wal_) {
        log.info(
            "saved state: the file system does not support a write-ahead log; using a rollback journal (" +
            journal + ")");
    }
    // With a write-ahead log, commits are not synced here (the syncer does it, see the header); a
    // rollback journal syncs each commit.
    rc = op.exec(self->wal_ ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
    if (rc != SQLITE_OK) return failed(op.fail(rc, "cannot set synchronous mode"));

    // 4. A fresh file gets the table.
    if (!hasTable) {
        const std::string create = std::string("BEGIN IMMEDIATE;") + kCreateSchema +
                                   "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                   ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";COMMIT;";
        rc = op.exec(create.c_str());
        if (rc != SQLITE_OK) {
            Failure failure = op.fail(rc, "cannot create the table");
            op.exec("ROLLBACK");
            return failed(std::move(failure));
        }
    }

    // 5. The statements every write uses; preparing them also checks that an existing table has the
    // columns and the key constraint we need.
    rc = sqlite3_prepare_v3(db, kPut, -1, SQLITE_PREPARE_PERSISTENT, &self->put_, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v3(db, kErase, -1, SQLITE_PREPARE_PERSISTENT, &self->erase_, nullptr);
    if (rc != SQLITE_OK) {
        Failure failure = op.fail(rc, "unusable table");
        if ((rc & 0xff) == SQLITE_ERROR) failure.status = Status::Unusable;  // a schema that isn't ours
        return failed(std::move(failure));
    }
    // 6. The syncer's own connection. Without one the writes stay durable against a crash of the
    // game, and are synced when the store closes.
    if (self->wal_) {
        sqlite3* syncDb = nullptr;
        if (sqlite3_open_v2(file.c_str(), &syncDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) ==
            SQLITE_OK) {
            sqlite3_extended_result_codes(syncDb, 1);
            sqlite3_db_config(syncDb, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
            sqlite3_db_config(syncDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
            sqlite3_exec(syncDb, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
            self->syncer_ = std::make_unique<Syncer>(syncDb);
        } else {
            log.error("saved state: cannot open a second connection to " + file.string() + " (" +
                      sqlite3_errmsg(syncDb) + "); writes are synced when the game closes");
            sqlite3_close_v2(syncDb);
        }
        // The game's connection never checkpoints while it runs: the hook replaces the automatic
        // checkpoint, which would sync on the game's thread.
        sqlite3_wal_hook(db, &SqlitePersistence::walHook, self.get());
        // An empty log (the last launch closed normally) is started now, while the game starts.
        startLog(db);
    }
    return {std::move(self), Status::Ok, {}, {}};
}

SqlitePersistence::SqlitePersistence(std::filesystem::path file, engine::Log& log, sqlite3* db)
    : file_(std::move(file)), log_(log), db_(db) {}

SqlitePersistence::~SqlitePersistence() {
    syncer_.reset();
    sqlite3_finalize(put_);
    sqlite3_finalize(erase_);
    sqlite3_close_v2(db_);
}

std::map<std::string, engine::StoredValue, std::less<>> SqlitePersistence::loadAll() {
    std::map<std::string, engine::StoredValue, std::less<>> values;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db_, kLoad, -1, &statement, nullptr);
    int skipped = 0;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            std::string key = columnText(statement, 0);
            if (sqlite3_column_type(statement, 1) == SQLITE_INTEGER) {
                const std::int64_t v = sqlite3_column_int64(statement, 1);
                if (v >= std::numeric_limits<std::int32_t>::min() &&
                    v <= std::numeric_limits<std::int32_t>::max()) {
                    values.insert_or_assign(std::move(key),
                                            engine::StoredValue{static_cast<std::int32_t>(v)});
                    continue;
                }
            } else if (sqlite3_column_type(statement, 2) == SQLITE_TEXT) {
                values.insert_or_assign(std::move(key), engine::StoredValue{columnText(statement, 2)});
                continue;
            }
            ++skipped;
        }
    }
    if (rc != SQLITE_DONE) {
        log_.error("saved state: cannot read " + file_.string() + ": " + sqlite3_errmsg(db_));
    }
    sqlite3_finalize(statement);
    if (skipped > 0) {
        log_.error("saved state: skipped " + std::to_string(skipped) + " row(s) of " + file_.string() +
                   " holding neither a 32-bit integer nor a text");
    }
    return values;
}

bool SqlitePersistence::put(std::string_view key, const engine::StoredValue& value) {
    sqlite3_bind_text64(put_, 1, nonNull(key), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        sqlite3_bind_int(put_, 2, *i);
        sqlite3_bind_null(put_, 3);
    } else {
        const auto& text = std::get<std::string>(value);
        sqlite3_bind_null(put_, 2);
        sqlite3_bind_text64(put_, 3, nonNull(text), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    return runWrite(put_, "write", key);
}

bool SqlitePersistence::erase(std::string_view key) {
    sqlite3_bind_text64(erase_, 1, nonNull(key), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    return runWrite(erase_, "delete", key);
}

bool SqlitePersistence::runWrite(sqlite3_stmt* statement, std::string_view what, std::string_view key) {
    // Autocommit: the statement is its own transaction, committed to the file (with a rollback
    // journal, also synced) before sqlite3_step returns SQLITE_DONE.
    const int rc = sqlite3_step(statement);
    const bool ok = rc == SQLITE_DONE;
    if (!ok) {
        log_.error("saved state: could not " + std::string(what) + " key '" + printable(key) + "' in " +
                   file_.string() + ": " + sqlite3_errmsg(db_));
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);  // the bound texts were borrowed (SQLITE_STATIC)
    return ok;
}

}  // namespace platform
