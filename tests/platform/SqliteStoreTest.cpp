// The saved state on disk: engine::Store over SqlitePersistence, crash safety, bad files and
// folders, and where the data folder is.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Log.h"
#include "engine/Store.h"
#include "platform/sqlite/SavedState.h"
#include "platform/sqlite/SqlitePersistence.h"

namespace fs = std::filesystem;
using platform::OpenedStore;
using platform::openSavedState;
using platform::SqlitePersistence;

namespace {

// A unique folder under the system temp folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        static std::atomic<int> counter{0};
        // The process id, a counter shared by the whole process and a random number together keep
        // folders apart when test programs run in parallel or when an earlier run was killed
        // before it could clean up.
        path_ = fs::temp_directory_path() /
                ("corre-sqlite-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                 std::to_string(std::random_device{}()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload does not throw for a file system error. An exception leaving a
        // destructor would end the whole test program, so a folder that cannot be removed is left
        // behind quietly.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other owner still uses
    // it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Sets (or unsets) an environment variable for the life of the guard.
class EnvGuard {
  public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change because setenv may invalidate the pointer
        // getenv gave. A variable that was not set leaves old_ without a value, which the
        // destructor takes as "unset it again"; one that was set but empty is restored as empty.
        if (const char* old = std::getenv(name)) old_ = old;
        // nullptr and "" are different requests: the first removes the variable, the second leaves
        // it present with no text.
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvGuard() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    // A copied guard would restore the variable twice, the second time perhaps over a newer
    // setting.
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// A log that prints nothing and keeps its lines in memory, so that a test can ask what was
// reported. Lines build up until clear(), so a count of errors covers everything since then.
class QuietLog : public engine::Log {
  public:
    QuietLog() {
        setEcho(false);
        setCapture(true);
    }
    // Takes the captured lines and returns those of one level.
    std::vector<std::string> take(engine::LogLevel level) {
        // Lines of every level go into kept_ before the filtering, so a call to errors() does not
        // lose the lines a later infos() needs. It also means that a repeated errors() gives the
        // earlier errors again: a count that stays at 1 shows that nothing new was logged in
        // between.
        for (auto& line : takeCaptured())
            kept_.push_back(std::move(line));
        std::vector<std::string> out;
        for (const auto& line : kept_) {
            if (line.level == level) out.push_back(line.text);
        }
        return out;
    }
    std::vector<std::string> errors() { return take(engine::LogLevel::Error); }
    std::vector<std::string> infos() { return take(engine::LogLevel::Info); }
    void clear() {
        // Lines still held by the base class must be dropped as well as the kept ones, or the next
        // take() would bring them back.
        takeCaptured();
        kept_.clear();
    }

  private:
    std::vector<engine::LogLine> kept_;
};

// Gives an empty string both for an empty file and for one that cannot be opened; where the
// difference matters, check that the file exists first.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content. The stream closes on return, so the bytes have been handed to the
// system before the caller opens the file by other means.
void writeFile(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Finds the files that were set aside under a .corrupt- name. Companion -wal and -journal files
// are left out, so a database moved together with its log counts once. The order is that of the
// directory and thus unspecified; callers use the first element only after checking that there is
// exactly one.
std::vector<fs::path> movedAside(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // rfind with start position 0 can match only at the beginning of the name, which makes it
        // a prefix test.
        if (name.rfind(std::string(platform::kSavedStateFileName) + ".corrupt-", 0) == 0 &&
            name.find("-wal") == std::string::npos && name.find("-journal") == std::string::npos) {
            out.push_back(entry.path());
        }
    }
    return out;
}

bool contains(const std::vector<std::string>& lines, std::string_view part) {
    for (const auto& line : lines) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

// Gives each test its own folder and log. Calling open() again on the same folder plays the part
// of a later launch, but the earlier store has to go out of scope first if the test is about what
// reached the disk; hence the inner blocks in the tests below.
class SqliteStore : public ::testing::Test {
  protected:
    OpenedStore open() { return openSavedState(dir_.path(), log_); }
    fs::path file() const { return dir_.path() / platform::kSavedStateFileName; }

    TempDir dir_;
    QuietLog log_;
};

// ---- Store operations over SQLite -------------------------------------------------------------

TEST_F(SqliteStore, OpensAPersistentStoreAndSaysWhere) {
    auto opened = open();
    ASSERT_TRUE(opened.persistent);
    ASSERT_NE(opened.store, nullptr);
    EXPECT_TRUE(opened.store->persistent());
    EXPECT_EQ(opened.file, file());
    EXPECT_TRUE(fs::is_regular_file(file()));
    EXPECT_TRUE(log_.errors().empty());
    EXPECT_TRUE(contains(log_.infos(), file().string()));
}

TEST_F(SqliteStore, AbsentValues) {
    auto opened = open();
    engine::Store& s = *opened.store;
    EXPECT_FALSE(s.has("nothing"));
    // Without a fallback an absent key reads as 0 or as empty text, the same as a stored 0 or "".
    // Only has() and raw() can tell the two apart.
    EXPECT_EQ(s.getInt("nothing"), 0);
    EXPECT_EQ(s.getInt("nothing", 42), 42);
    EXPECT_EQ(s.getString("nothing"), "");
    EXPECT_EQ(s.getString("nothing", "fallback"), "fallback");
    EXPECT_FALSE(s.raw("nothing").has_value());
}

TEST_F(SqliteStore, IntsAndStringsRoundTrip) {
    auto opened = open();
    engine::Store& s = *opened.store;
    s.setInt("score", 17);
    s.setString("name", "Ada");
    EXPECT_TRUE(s.has("score"));
    EXPECT_TRUE(s.has("name"));
    EXPECT_EQ(s.getInt("score"), 17);
    // The fallback differs from the stored value, so a getter that returned the fallback for a
    // present key would be caught.
    EXPECT_EQ(s.getInt("score", 5), 17);
    EXPECT_EQ(s.getString("name"), "Ada");
    EXPECT_EQ(s.getString("name", "x"), "Ada");
    s.setInt("score", -3);
    EXPECT_EQ(s.getInt("score"), -3);
    EXPECT_TRUE(log_.errors().empty());
}

// No conversion takes place between the types: 9 does not read as "9", and a text does not read as
// a number. has() looks at the key alone and stays true for both.
TEST_F(SqliteStore, TypeMismatchGivesTheAbsentValue) {
    auto opened = open();
    engine::Store& s = *opened.store;
    s.setInt("number", 9);
    s.setString("text", "nine");
    EXPECT_EQ(s.getString("number"), "");
    EXPECT_EQ(s.getString("number", "dflt"), "dflt");
    EXPECT_EQ(s.getInt("text"), 0);
    EXPECT_EQ(s.getInt("text", 7), 7);
    EXPECT_TRUE(s.has("number"));
    EXPECT_TRUE(s.has("text"));
}

TEST_F(SqliteStore, RemoveDeletes) {
    {
        auto opened = open();
        engine::Store& s = *opened.store;
        s.setInt("a", 1);
        s.setString("b", "two");
        s.remove("a");
        // Removing a key that does not exist counts as success; the check for an empty error log
        // at the end covers this call too.
        s.remove("never-there");
        EXPECT_FALSE(s.has("a"));
        EXPECT_EQ(s.getInt("a", -1), -1);
        EXPECT_TRUE(s.has("b"));
    }
    // The first store is closed by now, so these answers come from the file and not from values
    // held in memory.
    auto reopened = open();
    EXPECT_FALSE(reopened.store->has("a"));
    EXPECT_EQ(reopened.store->getString("b"), "two");
    EXPECT_TRUE(log_.errors().empty());
}

TEST_F(SqliteStore, PersistsAcrossReopening) {
    // The quote and the SQL behind it would break or change a statement built by joining strings.
    // It serves as key and as value, so both have to be bound as parameters.
    const std::string injection = "'); DROP TABLE saved; --";
    // The length is given because a plain C string would stop at the NUL: 3 + 1 + 6 = 10
    // characters, where only "nul" would be left otherwise.
    const std::string withNul("nul\0inside", 10);
    {
        auto opened = open();
        engine::Store& s = *opened.store;
        s.setInt("max", std::numeric_limits<std::int32_t>::max());
        s.setInt("min", std::numeric_limits<std::int32_t>::min());
        s.setInt("zero", 0);
        s.setString("empty", "");
        s.setString("unicode", "caf\xc3\xa9 \xe2\x98\x83");
        s.setString(injection, injection);
        s.setString(withNul, withNul);
        s.setString("", "empty key");
        // The next four writes change the type of an existing key, once in each direction. The
        // later write has to replace the earlier value completely, so that the old type reads as
        // absent after reopening.
        s.setString("changes type", "text first");
        s.setInt("changes type", 5);
        s.setInt("to text", 5);
        s.setString("to text", "now text");
    }
    auto opened = open();
    engine::Store& s = *opened.store;
    EXPECT_EQ(s.getInt("max"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(s.getInt("min"), std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(s.has("zero"));
    EXPECT_EQ(s.getInt("zero", 3), 0);
    // An empty string is a value, not an absence.
    ASSERT_TRUE(s.has("empty"));
    EXPECT_EQ(s.getString("empty", "dflt"), "");
    // The stored empty text is still a text, so reading it as a number gives the fallback.
    EXPECT_EQ(s.getInt("empty", 3), 3);
    EXPECT_EQ(s.getString("unicode"), "caf\xc3\xa9 \xe2\x98\x83");
    EXPECT_EQ(s.getString(injection), injection);
    EXPECT_EQ(s.getString(withNul), withNul);
    EXPECT_EQ(s.getString(""), "empty key");
    EXPECT_EQ(s.getInt("changes type"), 5);
    EXPECT_EQ(s.getString("changes type", "none"), "none");
    EXPECT_EQ(s.getString("to text"), "now text");
    EXPECT_EQ(s.getInt("to text", -1), -1);
    EXPECT_TRUE(log_.errors().empty());
}

TEST_F(SqliteStore, FileUsesWalAndOneRowPerKey) {
    {
        auto opened = open();
        opened.store->setInt("k", 1);
        opened.store->setString("k", "v");
        // While open, the write-ahead log is in use.
        EXPECT_TRUE(fs::exists(fs::path(file().string() + "-wal")));
    }
    // The store is closed here and the file is read with SQLite directly, which checks the layout
    // on disk without going through the code under test.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // A count of 1 shows that the second write replaced the row instead of adding one. max() skips
    // NULL and gives NULL when nothing else is there, so the NULL in column 1 means that the old
    // number was cleared when the key became a text.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*), max(int_value), max(text_value) FROM saved", -1, &st,
                                 nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    EXPECT_EQ(sqlite3_column_type(st, 1), SQLITE_NULL);
    // The text belongs to the statement and is valid only until the next step or finalize, so it
    // is compared before the statement goes.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), "v");
    sqlite3_finalize(st);
    // WAL mode is recorded in the database file itself, so this new connection reports it without
    // having set it.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(SqliteStore, FailingWriteLogsAndReturnsFalse) {
    // Uses the persistence layer directly because the results of put() and erase() are what is
    // tested here. The 50 ms wait keeps the two blocked calls short.
    auto opened = SqlitePersistence::open(file(), log_, std::chrono::milliseconds(50));
    ASSERT_EQ(opened.status, SqlitePersistence::OpenStatus::Ok) << opened.reason;
    SqlitePersistence& p = *opened.persistence;
    ASSERT_TRUE(p.walMode());
    EXPECT_TRUE(p.put("kept", engine::StoredValue{1}));

    // Another connection holds the write lock: our writes can't go through.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    // In WAL mode this takes the one write lock and leaves readers alone, so only the writes of
    // the store are held up.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(p.put("lost", engine::StoredValue{2}));
    EXPECT_FALSE(p.erase("kept"));
    const auto errors = log_.errors();
    // One line for each failed call, each naming its key in quotes.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(contains(errors, "'lost'"));
    EXPECT_TRUE(contains(errors, "'kept'"));
    // The lock has to be released before the writes below, which would otherwise fail in the same
    // way.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // The statements are usable again afterwards.
    EXPECT_TRUE(p.put("after", engine::StoredValue{std::string("ok")}));
    auto values = p.loadAll();
    // "kept" is still there because its erase failed, and "after" was added; "lost" must not turn
    // up later from a write that was reported as failed.
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(values.count("lost"), 0u);
    EXPECT_EQ(std::get<std::int32_t>(values.at("kept")), 1);
    EXPECT_EQ(std::get<std::string>(values.at("after")), "ok");
}

// ---- Syncing off the writer's thread ------------------------------------------------------------

// SQLite's default file system, wrapped so that every sync of one of its files is counted by the
// thread that asked for it. Installed as the default for the life of the object.
class SyncCounter {
  public:
    SyncCounter() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "corre-sync-counter";
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &SyncCounter::open;
        self_ = this;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~SyncCounter() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
        self_ = nullptr;
    }
    SyncCounter(const SyncCounter&) = delete;
    SyncCounter& operator=(const SyncCounter&) = delete;

    // Counting starts afresh, with the calling thread as the one watched.
    void watchThisThread() {
        std::lock_guard lock(mutex_);
        watched_ = std::this_thread::get_id();
        onWatched_ = elsewhere_ = 0;
    }
    int onWatched() const {
        std::lock_guard lock(mutex_);
        return onWatched_;
    }
    int elsewhere() const {
        std::lock_guard lock(mutex_);
        return elsewhere_;
    }

  private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        sqlite3_io_methods methods;
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        auto* self = static_cast<SyncCounter*>(vfs->pAppData);
        auto* f = reinterpret_cast<File*>(file);
        f->real = reinterpret_cast<sqlite3_file*>(f + 1);
        f->base.pMethods = nullptr;
        const int rc = self->real_->xOpen(self->real_, name, f->real, flags, outFlags);
        if (f->real->pMethods == nullptr) return rc;
        // Every method goes to the real file; the sync is counted first.
        f->methods = *f->real->pMethods;
        f->methods.xClose = [](sqlite3_file* x) { return real(x)->pMethods->xClose(real(x)); };
        f->methods.xRead = [](sqlite3_file* x, void* b, int n, sqlite3_int64 o) {
            return real(x)->pMethods->xRead(real(x), b, n, o);
        };
        f->methods.xWrite = [](sqlite3_file* x, const void* b, int n, sqlite3_int64 o) {
            return real(x)->pMethods->xWrite(real(x), b, n, o);
        };
        f->methods.xTruncate = [](sqlite3_file* x, sqlite3_int64 n) {
            return real(x)->pMethods->xTruncate(real(x), n);
        };
        f->methods.xSync = [](sqlite3_file* x, int syncFlags) {
            self_->counted();
            return real(x)->pMethods->xSync(real(x), syncFlags);
        };
        f->methods.xFileSize = [](sqlite3_file* x, sqlite3_int64* n) {
            return real(x)->pMethods->xFileSize(real(x), n);
        };
        f->methods.xLock = [](sqlite3_file* x, int l) { return real(x)->pMethods->xLock(real(x), l); };
        f->methods.xUnlock = [](sqlite3_file* x, int l) { return real(x)->pMethods->xUnlock(real(x), l); };
        f->methods.xCheckReservedLock = [](sqlite3_file* x, int* r) {
            return real(x)->pMethods->xCheckReservedLock(real(x), r);
        };
        f->methods.xFileControl = [](sqlite3_file* x, int op, void* a) {
            return real(x)->pMethods->xFileControl(real(x), op, a);
        };
        f->methods.xSectorSize = [](sqlite3_file* x) { return real(x)->pMethods->xSectorSize(real(x)); };
        f->methods.xDeviceCharacteristics = [](sqlite3_file* x) {
            return real(x)->pMethods->xDeviceCharacteristics(real(x));
        };
        if (f->methods.iVersion >= 2) {
            f->methods.xShmMap = [](sqlite3_file* x, int i, int size, int extend, void volatile** p) {
                return real(x)->pMethods->xShmMap(real(x), i, size, extend, p);
            };
            f->methods.xShmLock = [](sqlite3_file* x, int o, int n, int fl) {
                return real(x)->pMethods->xShmLock(real(x), o, n, fl);
            };
            f->methods.xShmBarrier = [](sqlite3_file* x) { real(x)->pMethods->xShmBarrier(real(x)); };
            f->methods.xShmUnmap = [](sqlite3_file* x, int d) {
                return real(x)->pMethods->xShmUnmap(real(x), d);
            };
        }
        if (f->methods.iVersion >= 3) {
            f->methods.xFetch = [](sqlite3_file* x, sqlite3_int64 o, int n, void** p) {
                return real(x)->pMethods->xFetch(real(x), o, n, p);
            };
            f->methods.xUnfetch = [](sqlite3_file* x, sqlite3_int64 o, void* p) {
                return real(x)->pMethods->xUnfetch(real(x), o, p);
            };
        }
        f->base.pMethods = &f->methods;
        return rc;
    }

    void counted() {
        std::lock_guard lock(mutex_);
        if (std::this_thread::get_id() == watched_) {
            ++onWatched_;
        } else {
            ++elsewhere_;
        }
    }

    static inline SyncCounter* self_ = nullptr;
    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    mutable std::mutex mutex_;
    std::thread::id watched_;
    int onWatched_ = 0;
    int elsewhere_ = 0;
};

// The value of `key` in the database file alone, without its write-ahead log: what a power cut
// would leave of it once the log's tail is lost. Nothing when the file can't be read whole now.
std::optional<std::int32_t> intInTheFileAlone(const fs::path& file, const fs::path& scratch,
                                              const std::string& key) {
    const fs::path copy = scratch / "file-alone.sqlite3";
    std::error_code ec;
    fs::remove(copy, ec);
    fs::copy_file(file, copy, ec);
    if (ec) return std::nullopt;
    sqlite3* db = nullptr;
    std::optional<std::int32_t> value;
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT int_value FROM saved WHERE key = ?1", -1, &st, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_int(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

// No write waits for the disk: the writing thread never syncs a file, however many writes it makes
// (bursts past the log's checkpoint size included); the persistence's own thread syncs, so that
// within a little while each write is in the database file itself, and the log does not grow
// without bound.
TEST_F(SqliteStore, WritesNeverSyncOnTheWritersThreadAndReachTheFileSoonAfter) {
    SyncCounter syncs;
    // A file of an earlier launch that closed normally (its log folded back and gone), as the game
    // finds it at most starts.
    {
        auto earlier = open();
        ASSERT_TRUE(earlier.persistent);
        earlier.store->setInt("earlier", 1);
    }
    ASSERT_FALSE(fs::exists(file().string() + "-wal"));
    auto opened = open();
    ASSERT_TRUE(opened.persistent);
    syncs.watchThisThread();
    const fs::path wal = file().string() + "-wal";
    const std::uintmax_t logBound = 3u * SqlitePersistence::kCheckpointPages * (4096 + 24);
    // Bursts of one write, a few, a run's end, and more than a checkpoint's worth.
    const int bursts[] = {1, 12, 300, 2 * SqlitePersistence::kCheckpointPages, 5};
    int round = 0;
    std::uintmax_t largestLog = 0;
    for (int writes : bursts) {
        SCOPED_TRACE("burst of " + std::to_string(writes));
        const std::string last = "burst-" + std::to_string(round++);
        for (int i = 0; i < writes; ++i) {
            opened.store->setString("k" + std::to_string(i % 200), "value " + std::to_string(i));
            std::error_code ec;
            largestLog = std::max(largestLog, fs::file_size(wal, ec));
        }
        opened.store->setInt(last, writes);
        bool inFile = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!inFile && std::chrono::steady_clock::now() < deadline) {
            inFile = intInTheFileAlone(file(), dir_.path(), last) == writes;
            if (!inFile) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(inFile) << "the write did not reach the database file";
    }
    // A write that commits in the moment between the persistence's checkpoint and its start of a
    // fresh log starts the log itself and pays that one header sync (docs/saved-state.md): at most
    // one per checkpoint, each of which syncs on the persistence's thread. A write that waited for
    // the disk every time would count in the thousands here.
    EXPECT_GT(syncs.elsewhere(), 0);
    EXPECT_LE(syncs.onWatched(), syncs.elsewhere()) << "writes waited for syncs";
    EXPECT_LT(largestLog, logBound);
    EXPECT_TRUE(log_.errors().empty());
}

// ---- Crash safety -------------------------------------------------------------------------------

// A child writes keys as fast as it can and tells the parent each index once its write returned;
// the parent kills it with SIGKILL mid-burst. Every acknowledged write must be in the file.
TEST_F(SqliteStore, NoAcknowledgedWriteIsLostWhenKilled) {
    std::mt19937 random(std::random_device{}());
    std::int32_t acknowledgedTotal = 0;
    constexpr int kRounds = 3;
    // -1 stands for "nothing acknowledged", so index + 1 is the number of acknowledged writes: a
    // last index of 41 means 42 writes.
    std::vector<std::int32_t> acknowledged(kRounds, -1);
    for (int round = 0; round < kRounds; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Should an assertion below return early, the child must not go on writing.
        struct KillOnExit {
            pid_t pid;
            ~KillOnExit() {
                // The test for pid > 0 matters twice. In the child fork() gave 0, and kill(0, ...)
                // would signal the whole process group. In the parent the pid is set to 0 once the
                // child has been waited for, since the system may then give that number to another
                // process.
                if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
            }
        } guard{child};
        if (child == 0) {
            ::close(pipeFds[0]);
            // The child gets a log of its own, so an error found in it can only come from the
            // child's own work.
            QuietLog childLog;
            auto opened = openSavedState(dir_.path(), childLog);
            // _exit leaves without running destructors or flushing buffers copied from the parent,
            // so the child neither removes the shared folder nor prints test output twice. Each
            // exit code stands for one step that failed.
            if (!opened.persistent || !childLog.errors().empty()) ::_exit(2);
            for (std::int32_t i = 0; i < 1'000'000; ++i) {
                // The round is part of the key, so rounds do not overwrite one another: in round 1
                // index 6 becomes "r1-6" with the number 6, and index 7 becomes "r1-7" with the
                // text "value 7".
                const std::string key = "r" + std::to_string(round) + "-" + std::to_string(i);
                if (i % 2 == 0) {
                    opened.store->setInt(key, i);
                } else {
                    opened.store->setString(key, "value " + std::to_string(i));
                }
                // Written after the key itself, so an index found here later implies that the
                // write of its key came first.
                opened.store->setInt("last-" + std::to_string(round), i);
                if (!childLog.errors().empty()) ::_exit(3);  // a write that failed is not acknowledged
                // The acknowledgement comes last, after both writes have returned and the log has
                // been checked. So small a pipe write is not split, so the parent reads whole
                // numbers.
                if (::write(pipeFds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) ::_exit(4);
            }
            ::_exit(5);
        }
        ::close(pipeFds[1]);
        // A random count moves the kill to a different point each time; the minimum of 20 makes
        // sure that there is something to check.
        const int killAfter = std::uniform_int_distribution<int>(20, 200)(random);
        std::int32_t index = -1;
        for (int n = 0; n < killAfter; ++n) {
            std::int32_t got = 0;
            ASSERT_EQ(::read(pipeFds[0], &got, sizeof got), static_cast<ssize_t>(sizeof got))
                << "the child stopped early";
            // Indexes have to arrive from 0 upwards without a gap, because the check after the
            // kill walks through every index up to the last one.
            ASSERT_EQ(got, index + 1);
            index = got;
        }
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        // Acknowledgements already in the pipe count too: those writes had returned.
        std::int32_t got = 0;
        // The kernel keeps the bytes of a killed writer. The loop ends at end of file, which comes
        // only because the parent has closed its own copy of the write end; with that still open,
        // the last read would wait forever.
        while (::read(pipeFds[0], &got, sizeof got) == static_cast<ssize_t>(sizeof got))
            index = got;
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child has been waited for, so the guard must not signal this pid any more.
        guard.pid = 0;
        // Rules out a child that had already ended by itself, in which case the round would not
        // have tested a kill during writing.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        acknowledged[round] = index;
        acknowledgedTotal += index + 1;

        // Reopen after each kill: a sound file, nothing moved aside, every acknowledged write there.
        log_.clear();
        auto opened = open();
        ASSERT_TRUE(opened.persistent);
        EXPECT_TRUE(log_.errors().empty()) << log_.errors().front();
        EXPECT_TRUE(movedAside(dir_.path()).empty());
        // Earlier rounds are checked again, since a later kill and the recovery after it must not
        // lose older keys either.
        for (int r = 0; r <= round; ++r) {
            // At least, not equal: the child may have been killed after a write returned but
            // before it was acknowledged. With 41 acknowledged, 42 in the file is correct.
            EXPECT_GE(opened.store->getInt("last-" + std::to_string(r), -1), acknowledged[r]);
            for (std::int32_t i = 0; i <= acknowledged[r]; ++i) {
                const std::string key = "r" + std::to_string(r) + "-" + std::to_string(i);
                ASSERT_TRUE(opened.store->has(key)) << key;
                if (i % 2 == 0) {
                    EXPECT_EQ(opened.store->getInt(key, -1), i);
                } else {
                    EXPECT_EQ(opened.store->getString(key), "value " + std::to_string(i));
                }
            }
        }
    }
    EXPECT_GT(acknowledgedTotal, 0);
}

// ---- Bad files and folders ----------------------------------------------------------------------

TEST_F(SqliteStore, GarbageFileIsMovedAsideAndAFreshStoreWorks) {
    std::string garbage;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 8192; ++i)
        garbage += static_cast<char>(random() & 0xff);
    writeFile(file(), garbage);

    {
        auto opened = open();
        ASSERT_TRUE(opened.persistent);
        const auto moved = movedAside(dir_.path());
        ASSERT_EQ(moved.size(), 1u);
        // The old file has to be kept byte for byte, so that its owner can still try to recover
        // something from it.
        EXPECT_EQ(readFile(moved[0]), garbage);
        const auto errors = log_.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(contains(errors, moved[0].string()));
        // Named <file>.corrupt-yyyyMMdd-HHmmss.
        const std::string stamp = moved[0].filename().string().substr(
            std::string(platform::kSavedStateFileName).size() + std::string(".corrupt-").size());
        // Eight digits for the date, a hyphen and six for the time make 15, which puts the hyphen
        // at index 8. A counter at the end would make it longer, but the first file moved aside
        // needs none.
        ASSERT_EQ(stamp.size(), 15u) << stamp;
        EXPECT_EQ(stamp[8], '-');

        EXPECT_FALSE(opened.store->has("anything"));
        opened.store->setInt("fresh", 1);
    }
    log_.clear();
    auto reopened = open();
    EXPECT_EQ(reopened.store->getInt("fresh"), 1);
    EXPECT_TRUE(log_.errors().empty());
}

TEST_F(SqliteStore, SecondCorruptFileGetsACounter) {
    writeFile(file(), "not a database, twice over, padded to be long enough for a header.........");
    // The returned store is a temporary and is closed at the end of this statement. That leaves a
    // fresh, valid database at the path, which the next line overwrites with a second bad file.
    open();
    writeFile(file(), "again not a database, padded to be long enough for a header too..........");
    auto opened = open();
    ASSERT_TRUE(opened.persistent);
    // Both kept, under different names (the second gets -2 when within the same second).
    EXPECT_EQ(movedAside(dir_.path()).size(), 2u);
    // The log is not cleared between the two openings, so there is one error for each.
    EXPECT_EQ(log_.errors().size(), 2u);
}

TEST_F(SqliteStore, DamagedDatabaseIsMovedAside) {
    {
        auto opened = open();
        // 300 values of 200 characters are 60,000 bytes, enough to spread over many pages and to
        // pass the size check below.
        for (int i = 0; i < 300; ++i)
            opened.store->setString("key" + std::to_string(i), std::string(200, 'x'));
    }
    ASSERT_FALSE(fs::exists(fs::path(file().string() + "-wal")));  // checkpointed on close
    // Keep the header, scribble over the pages after the first.
    std::string bytes = readFile(file());
    ASSERT_GT(bytes.size(), 16384u);
    // With SQLite's default page size of 4096 the first page, with the header and the table
    // definitions, stays intact, so a look at the header alone would not find the damage. Every
    // seventh byte is overwritten with the low byte of i * 31: 0 at 4096, 217 at 4103.
    for (std::size_t i = 4096; i < bytes.size(); i += 7)
        bytes[i] = static_cast<char>(i * 31);
    writeFile(file(), bytes);

    auto opened = open();
    ASSERT_TRUE(opened.persistent);
    EXPECT_EQ(movedAside(dir_.path()).size(), 1u);
    EXPECT_EQ(log_.errors().size(), 1u);
    // The fresh store starts empty; nothing is carried over from the damaged file.
    EXPECT_FALSE(opened.store->has("key1"));
    opened.store->setInt("works", 1);
    EXPECT_EQ(opened.store->getInt("works"), 1);
}

TEST_F(SqliteStore, ForeignDatabaseIsMovedAside) {
    sqlite3* db = nullptr;
    // A sound SQLite database that belongs to something else. It must not gain a table of ours, so
    // it is moved aside like a damaged one, and the log has to give the reason.
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "CREATE TABLE other(x); INSERT INTO other VALUES(1);", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);

    auto opened = open();
    ASSERT_TRUE(opened.persistent);
    EXPECT_EQ(movedAside(dir_.path()).size(), 1u);
    EXPECT_TRUE(contains(log_.errors(), "other tables"));
}

TEST_F(SqliteStore, UnusableTableIsMovedAside) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    // The table has the expected name but lacks the columns int_value and text_value, so finding a
    // table called "saved" is not enough to accept the file.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE saved(k TEXT, v TEXT);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    auto opened = open();
    ASSERT_TRUE(opened.persistent);
    EXPECT_EQ(movedAside(dir_.path()).size(), 1u);
    EXPECT_EQ(log_.errors().size(), 1u);
    opened.store->setInt("works", 1);
    EXPECT_EQ(opened.store->getInt("works"), 1);
}

TEST_F(SqliteStore, FolderInTheWayOfTheFileIsMovedAside) {
    // This makes a folder of the file's own name with another folder in it. It is not empty, so a
    // simple delete would fail; it has to be renamed as a whole.
    fs::create_directories(file() / "inside");
    auto opened = open();
    ASSERT_TRUE(opened.persistent);
    EXPECT_EQ(movedAside(dir_.path()).size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(file()));
}

TEST_F(SqliteStore, EmptyFileIsAFreshStore) {
    writeFile(file(), "");
    auto opened = open();
    ASSERT_TRUE(opened.persistent);
    // An empty file without a log beside it holds nothing that could be lost, so it is used in
    // place and no error is logged.
    EXPECT_TRUE(log_.errors().empty());
    EXPECT_TRUE(movedAside(dir_.path()).empty());
    opened.store->setInt("k", 1);
}

TEST_F(SqliteStore, FileInUseElsewhereIsLeftAlone) {
    {
        auto opened = open();
        opened.store->setInt("kept", 4);
    }
    // Another process mid-write (a hot lock on the file): wait a little, then give up without
    // touching the file.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    // BEGIN EXCLUSIVE alone would still let others read in WAL mode. The exclusive locking mode
    // keeps readers out as well, so opening fails already at its first look into the file.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT * FROM saved;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    log_.clear();
    auto blocked = open();
    EXPECT_FALSE(blocked.persistent);
    EXPECT_FALSE(log_.errors().empty());
    // A locked file must not be taken for a damaged one: moving it would pull it away from the
    // process that is writing to it.
    EXPECT_TRUE(movedAside(dir_.path()).empty());
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    // In exclusive locking mode the COMMIT does not give up the file locks; closing the connection
    // does, and the next open() depends on that.
    sqlite3_close(other);

    log_.clear();
    auto opened = open();
    ASSERT_TRUE(opened.persistent);
    EXPECT_EQ(opened.store->getInt("kept"), 4);
}

// Makes a file read-only for this process until destroyed: mode 0400, and for root (whom modes do
// not stop) the immutable attribute as well. ok() is false where neither can be had.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(fs::path file) : file_(std::move(file)) {
        ::chmod(file_.c_str(), 0400);
        if (::geteuid() != 0) {
            // Asks the system instead of relying on the chmod, since some file systems ignore
            // modes.
            ok_ = ::access(file_.c_str(), W_OK) != 0;
            return;
        }
        // Setting this attribute needs both a privilege and a file system that supports it, so it
        // can fail even for root; ok() then stays false and the test is skipped.
        immutable_ = setImmutable(true);
        ok_ = immutable_;
    }
    ~ReadOnlyFile() {
        // The attribute has to go first: an immutable file refuses a change of mode and cannot be
        // deleted, so the temporary folder could not be removed either.
        if (immutable_) setImmutable(false);
        ::chmod(file_.c_str(), 0600);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    bool ok() const { return ok_; }

  private:
    bool setImmutable(bool on) {
        // Opening for reading is enough to change the attributes, and opening for writing would
        // fail once the file is immutable.
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            // Only the one bit is changed in the flags just read, so other attributes of the file
            // are kept.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    fs::path file_;
    bool ok_ = false;
    // True only if this object set the attribute, so the destructor undoes just that.
    bool immutable_ = false;
};

// A read-only saved state is neither moved aside nor replaced: its values serve the launch, the
// log says nothing will be saved, and the file is the same afterwards.
TEST_F(SqliteStore, ReadOnlyFileIsReadAndLeftAsItIs) {
    {
        auto opened = open();
        opened.store->setInt("HighScore", 4200);
        opened.store->setString("InstaName", "@ana");
    }
    // Read after the store has closed, when the writes have moved from the log into the main file,
    // and before the file becomes read-only.
    const std::string before = readFile(file());
    ReadOnlyFile readOnly(file());
    if (!readOnly.ok()) GTEST_SKIP() << "this file system cannot make a file read-only for this user";
    log_.clear();
    {
        auto opened = open();
        EXPECT_FALSE(opened.persistent);
        EXPECT_FALSE(opened.store->persistent());
        // The path is still reported although nothing will be saved, because the values came from
        // this file. The in-memory store for an unusable folder reports an empty path instead.
        EXPECT_EQ(opened.file, file());
        EXPECT_EQ(opened.store->getInt("HighScore"), 4200);
        EXPECT_EQ(opened.store->getString("InstaName"), "@ana");
        const auto errors = log_.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(contains(errors, "nothing will be saved")) << errors[0];
        // Writes serve the launch only.
        opened.store->setInt("HighScore", 9000);
        EXPECT_EQ(opened.store->getInt("HighScore"), 9000);
        // Still the one error from opening: a write to a store that is not persistent is not
        // reported each time.
        EXPECT_EQ(log_.errors().size(), 1u);
    }
    EXPECT_TRUE(movedAside(dir_.path()).empty());
    EXPECT_EQ(readFile(file()), before);
}

// A link at the store's path is not followed, whatever it points at: it is moved aside (the link,
// not its target) and a fresh file takes its place.
TEST_F(SqliteStore, SymlinkAtTheStorePathIsNeverFollowed) {
    TempDir elsewhere;
    const fs::path sound = elsewhere.path() / "sound.sqlite3";
    {
        QuietLog log;
        auto other = openSavedState(elsewhere.path(), log);
        other.store->setInt("kept", 7);
        fs::rename(elsewhere.path() / platform::kSavedStateFileName, sound);
    }
    const fs::path empty = elsewhere.path() / "empty";
    writeFile(empty, "");
    struct Case {
        const char* name;
        fs::path target;
        std::string suffix;     // which of the file and its companions is the link
        bool withFile = false;  // a saved state of its own beside a linked companion
    };
    const std::vector<Case> cases = {
        {"dangling", elsewhere.path() / "nothing-here", ""},
        {"to an empty file", empty, ""},
        {"to a sound saved state", sound, ""},
        {"as the write-ahead log", elsewhere.path() / "log", "-wal", true},
        {"as the log of no file", elsewhere.path() / "log", "-wal", false},
    };
    for (const Case& c : cases) {
        // Every case starts in a new folder, so files moved aside in one case do not count in the
        // next.
        TempDir dir;
        const fs::path here = dir.path() / platform::kSavedStateFileName;
        if (c.withFile) {
            QuietLog log;
            // The store is a temporary and closes at the end of the statement. Its log is then
            // gone from the path where the link is created next; create_symlink fails if something
            // is already there.
            openSavedState(dir.path(), log).store->setInt("mine", 1);
        }
        fs::create_symlink(c.target, here.string() + c.suffix);
        // exists() follows links and a missing target is noted as empty text, so the comparison at
        // the end works for targets that exist and for those that do not.
        const std::string targetBefore = fs::exists(c.target) ? readFile(c.target) : "";
        QuietLog log;
        auto opened = openSavedState(dir.path(), log);
        ASSERT_TRUE(opened.persistent) << c.name;
        // symlink_status describes the link itself, whereas status would describe its target and
        // could not report a link.
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(here))) << c.name;
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(here.string() + "-wal"))) << c.name;
        EXPECT_TRUE(contains(log.errors(), "symbolic link")) << c.name;
        // A link in place of the file is moved aside itself: 1. A linked log beside a real file
        // takes that file with it: 1. A linked log with no file leaves only a -wal name, which
        // movedAside() does not count: 0.
        EXPECT_EQ(movedAside(dir.path()).size(), c.suffix.empty() || c.withFile ? 1u : 0u) << c.name;
        // This key was stored only through the other folder, so finding it here would mean that
        // the link was followed.
        EXPECT_FALSE(opened.store->has("kept")) << c.name;
        opened.store->setInt("fresh", 1);
        EXPECT_TRUE(fs::is_regular_file(here)) << c.name;
        // Nothing was written where the link pointed.
        EXPECT_EQ(fs::exists(c.target) ? readFile(c.target) : "", targetBefore) << c.name;
        // SQLite puts its log beside the file it opens, so a log beside the target would show that
        // the target had been opened for writing.
        EXPECT_FALSE(fs::exists(fs::path(c.target.string() + "-wal"))) << c.name;
    }
}

// SQLite takes an empty file for a new database and drops a write-ahead log beside it with every
// write the log holds; the pair is moved aside together instead, bytes unchanged.
TEST_F(SqliteStore, EmptyFileBesideAWriteAheadLogIsMovedAsideWithIt) {
    const fs::path wal = file().string() + "-wal";
    std::string walBytes;
    {
        auto opened = open();
        // Writes that stay in the log: a second connection holds a read snapshot so that no
        // checkpoint can carry them into the file before the copy is taken.
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &reader), SQLITE_OK);
        // BEGIN alone takes no snapshot; the first read does. The SELECT is therefore needed to
        // hold the log in place until COMMIT.
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT * FROM saved;", nullptr, nullptr, nullptr), SQLITE_OK);
        opened.store->setInt("Partidas", 12);
        opened.store->setString("InstaName", "@ana");
        // Copied while the store is still open, because closing it moves the writes into the file
        // and removes the log.
        walBytes = readFile(wal);
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
    }
    ASSERT_FALSE(walBytes.empty());
    // Rebuilds the state to be tested from the closed store: a main file of no length beside a log
    // that still holds both writes.
    writeFile(file(), "");
    writeFile(wal, walBytes);
    log_.clear();

    auto opened = open();
    ASSERT_TRUE(opened.persistent);
    const auto moved = movedAside(dir_.path());
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(readFile(moved[0]), "");
    // The log is renamed to match the moved file, so the two still belong together by SQLite's
    // naming.
    EXPECT_EQ(readFile(moved[0].string() + "-wal"), walBytes);
    const auto errors = log_.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(contains(errors, "empty beside a write-ahead log")) << errors[0];
    EXPECT_FALSE(opened.store->has("Partidas"));
    opened.store->setInt("fresh", 1);
    EXPECT_EQ(opened.store->getInt("fresh"), 1);
}

TEST(SqliteStoreFolder, UnwritableFolderGivesAnInMemoryStore) {
    TempDir tmp;
    writeFile(tmp.path() / "afile", "a regular file where a folder should be");
    // The first path cannot be created because its parent is a regular file; the second exists but
    // is not a folder. Neither depends on permissions, so the test holds for root too.
    for (const fs::path& dir : {tmp.path() / "afile" / "sub", tmp.path() / "afile"}) {
        QuietLog log;
        auto opened = openSavedState(dir, log);
        EXPECT_FALSE(opened.persistent) << dir;
        ASSERT_NE(opened.store, nullptr);
        EXPECT_FALSE(opened.store->persistent());
        EXPECT_TRUE(opened.file.empty());
        const auto errors = log.errors();
        ASSERT_EQ(errors.size(), 1u);
        // The path of the regular file is the beginning of both paths tried, so one check serves
        // both cases.
        EXPECT_TRUE(contains(errors, (tmp.path() / "afile").string()));
        EXPECT_TRUE(contains(log.infos(), "memory"));
        // It still works as a store for this launch.
        opened.store->setInt("k", 3);
        opened.store->setString("s", "t");
        EXPECT_EQ(opened.store->getInt("k"), 3);
        EXPECT_EQ(opened.store->getString("s"), "t");
    }
    EXPECT_EQ(readFile(tmp.path() / "afile"), "a regular file where a folder should be");
}

TEST(SqliteStoreFolder, CreatesMissingFoldersPrivate) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "a" / "b" / "corre";
    QuietLog log;
    auto opened = openSavedState(dir, log);
    ASSERT_TRUE(opened.persistent);
    EXPECT_EQ(opened.file, dir / platform::kSavedStateFileName);
    // Every level that had to be created is checked, not just the last. With a common umask of 022
    // a plain mkdir would give 0755, so the private mode has to be asked for.
    for (const fs::path& p : {tmp.path() / "a", tmp.path() / "a" / "b", dir}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    // The file and its write-ahead log are private too.
    opened.store->setInt("k", 1);
    // The write just before makes sure that the log exists; the mask 0777 drops the file type
    // bits, which st_mode also holds.
    for (const fs::path& p : {opened.file, fs::path(opened.file.string() + "-wal")}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
}

// ---- Where the data folder is -------------------------------------------------------------------

TEST(DefaultDataDir, XdgDataHomeWhenAbsolute) {
    // HOME is set as well, so the result shows that XDG_DATA_HOME takes precedence.
    EnvGuard home("HOME", "/home/someone");
    EnvGuard xdg("XDG_DATA_HOME", "/custom/data");
    EXPECT_EQ(platform::defaultDataDir(), fs::path("/custom/data/corre"));
}

TEST(DefaultDataDir, HomeWhenXdgUnsetEmptyOrRelative) {
    EnvGuard home("HOME", "/home/someone");
    const fs::path expected("/home/someone/.local/share/corre");
    {
        // Each guard ends with its block, so every case starts from the original environment and
        // not from the previous case.
        EnvGuard xdg("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(platform::defaultDataDir(), expected);
    }
    {
        EnvGuard xdg("XDG_DATA_HOME", "");
        EXPECT_EQ(platform::defaultDataDir(), expected);
    }
    {
        // A relative path would make the data folder depend on the directory the program was
        // started from, so it is treated as if it were not set.
        EnvGuard xdg("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(platform::defaultDataDir(), expected);
    }
}

TEST(DefaultDataDir, OpenWithoutOverrideUsesIt) {
    TempDir tmp;
    // Points the default location into the temporary folder, so the test does not touch the real
    // saved state of the user. The guard is declared after the folder and so restores the variable
    // before the folder is removed.
    EnvGuard xdg("XDG_DATA_HOME", tmp.path().c_str());
    QuietLog log;
    auto opened = openSavedState(std::nullopt, log);
    ASSERT_TRUE(opened.persistent);
    EXPECT_EQ(opened.file, tmp.path() / "corre" / platform::kSavedStateFileName);
    EXPECT_TRUE(fs::is_regular_file(opened.file));
}

TEST(DefaultDataDir, EnvironmentIsRestored) {
    const char* before = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the guard below changes the environment and may leave the pointer in
    // before invalid.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    { EnvGuard xdg("XDG_DATA_HOME", "/elsewhere"); }
    const char* after = std::getenv("XDG_DATA_HOME");
    // Whether the variable is set at all is compared first, so the test works on machines with and
    // without it; the values are compared only when both are there.
    EXPECT_EQ(saved.has_value(), after != nullptr);
    if (saved && after) {
        EXPECT_EQ(*saved, after);
    }
}

}  // namespace
