#pragma once
// SqlitePersistence: engine::Store's values kept in one SQLite file.
//
// The file holds one table, saved(key TEXT PRIMARY KEY, int_value INTEGER, text_value TEXT), with
// exactly one of the two values set on each row. Every put or erase is one transaction of its own,
// committed to the file before the call returns, so a write is atomic and a crash of the game (even
// SIGKILL) loses no write that returned.
//
// No write waits for the disk. The connection runs in WAL mode with synchronous=NORMAL: a commit is
// written to the write-ahead log (the system's page cache, which outlives the process) and not
// synced. A thread of the persistence's own, on a connection of its own, makes the commits durable
// against a power cut: within kSyncDelay of a write (at once when the log has grown past
// kCheckpointPages) it checkpoints the log into the file, which syncs both, and starts the log
// afresh, the one step that syncs the log's header. The thread touches only the file; the values
// are the caller's. A power cut can lose the writes of the last kSyncDelay or so, never the file's
// soundness. On a file system without WAL the rollback journal runs with synchronous=FULL, and each
// write then waits for its sync.
// Keys and values only ever reach SQLite as bound parameters of prepared statements.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Log.h"
#include "engine/Store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class SqlitePersistence final : public engine::StorePersistence {
  public:
    enum class OpenStatus {
        Ok,
        // The file is there but can't serve as a saved-state file: not a database, corrupt, a schema
        // that isn't ours, or a file that can't be opened for writing. Moving it aside and starting
        // afresh is safe.
        Unusable,
        // The file may be fine but can't be used now (locked by another process, disk full or
        // failing, folder can't be written, out of memory). Leave it alone.
        Unavailable,
        // A sound saved-state file of ours that can't be written (read-only file or file system).
        // Its values come back in `values`; it is left exactly as it is.
        ReadOnly,
    };
    struct OpenResult {
        std::unique_ptr<SqlitePersistence> persistence;  // set exactly when status is Ok
        OpenStatus status = OpenStatus::Unavailable;
        std::string reason;                                              // why not, when status isn't Ok
        std::map<std::string, engine::StoredValue, std::less<>> values;  // the file's, when ReadOnly
    };

    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{1000};
    // How long after a write its commit may wait to be synced, and the log's size (pages) that makes
    // the sync start at once.
    static constexpr std::chrono::milliseconds kSyncDelay{1000};
    static constexpr int kCheckpointPages = 1000;

    // Opens the file, creating it (mode 0600) and the table when missing. A failure to open is not
    // logged here (the caller decides what it means); it comes back as the status and reason.
    // Symbolic links are never followed: a link at the file's path (or at its -wal, -shm or
    // -journal) makes the file Unusable, as does an empty file beside a write-ahead log that holds
    // something (SQLite would drop the log and the writes it holds).
    // `log` must outlive the persistence: write failures are logged to it as error lines.
    static OpenResult open(const std::filesystem::path& file, engine::Log& log,
                           std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);

    ~SqlitePersistence() override;
    SqlitePersistence(const SqlitePersistence&) = delete;
    SqlitePersistence& operator=(const SqlitePersistence&) = delete;

    std::map<std::string, engine::StoredValue, std::less<>> loadAll() override;
    bool put(std::string_view key, const engine::StoredValue& value) override;
    bool erase(std::string_view key) override;

    const std::filesystem::path& file() const { return file_; }
    // True when the journal is a write-ahead log (false only on file systems where WAL can't work;
    // the writes are then made durable by a rollback journal, with synchronous=FULL).
    bool walMode() const { return wal_; }

  private:
    class Syncer;
    SqlitePersistence(std::filesystem::path file, engine::Log& log, sqlite3* db);
    static int walHook(void* self, sqlite3* db, const char* name, int pages);
    // Runs a bound write statement to completion and resets it; logs and returns false on failure.
    bool runWrite(sqlite3_stmt* statement, std::string_view what, std::string_view key);

    std::filesystem::path file_;
    engine::Log& log_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* put_ = nullptr;
    sqlite3_stmt* erase_ = nullptr;
    bool wal_ = false;
    std::unique_ptr<Syncer> syncer_;  // WAL mode only
};

}  // namespace platform
