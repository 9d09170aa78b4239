#include "platform/sqlite/SavedState.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "engine/DateTime.h"
#include "engine/Store.h"
#include "platform/sqlite/SqlitePersistence.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string errnoText(int error) {
    return std::strerror(error);
}

// fsync a folder so that a file created, renamed or removed in it survives a power cut.
void syncFolder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Creates every missing folder of `dir` with mode 0700. On failure, `why` says which part failed.
bool makeFolders(const fs::path& dir, std::string& why) {
    fs::path current;
    for (const fs::path& part : dir) {
        if (part.empty()) continue;  // a trailing separator
        const fs::path parent = current;
        current /= part;
        if (current == current.root_path()) continue;
        struct stat st {};
        if (::stat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                why = current.string() + " is not a folder";
                return false;
            }
            continue;
        }
        if (errno != ENOENT) {
            why = current.string() + ": " + errnoText(errno);
            return false;
        }
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot create " + current.string() + ": " + errnoText(errno);
            return false;
        }
        syncFolder(parent.empty() ? fs::path(".") : parent);
    }
    return true;
}

// Creating a file is what SQLite will need (for the store and its write-ahead log); try it.
bool folderWritable(const fs::path& dir, std::string& why) {
    std::string probe = (dir / ".saved-state-probe-XXXXXX").string();
    std::vector<char> name(probe.begin(), probe.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        why = "cannot write in " + dir.string() + ": " + errnoText(errno);
        return false;
    }
    ::close(fd);
    ::unlink(name.data());
    return true;
}

bool pathExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

fs::path withSuffix(const fs::path& file, std::string_view suffix) {
    fs::path out = file;
    out += suffix;
    return out;
}

// Renames `file` to <file>.corrupt-<yyyyMMdd-HHmmss>[-N], with its write-ahead log or rollback
// journal alongside (so the pair can still be opened to recover values by hand). Returns the new
// name, or nothing (with `why`) when it couldn't be moved.
std::optional<fs::path> moveAside(const fs::path& file, std::string& why) {
    const std::string stamp = engine::Clock{}.now().format("yyyyMMdd-HHmmss");
    const fs::path base = withSuffix(file, ".corrupt-" + stamp);
    fs::path target;
    for (int n = 1; n <= 1000; ++n) {
        fs::path candidate = base;
        if (n > 1) candidate += '-' + std::to_string(n);
        if (!pathExists(candidate) && !pathExists(withSuffix(candidate, "-wal")) &&
            !pathExists(withSuffix(candidate, "-journal"))) {
            target = std::move(candidate);
            break;
        }
    }
    if (target.empty()) {
        why = "too many moved-aside files named " + base.string() + "-N";
        return std::nullopt;
    }
    // The file may be missing when only a companion is unusable (a link in place of its log).
    if (pathExists(file) && ::rename(file.c_str(), target.c_str()) != 0) {
        why = "cannot move " + file.string() + " to " + target.string() + ": " + errnoText(errno);
        return std::nullopt;
    }
    for (const char* sidecar : {"-wal", "-journal"}) {
        const fs::path from = withSuffix(file, sidecar);
        if (pathExists(from) && ::rename(from.c_str(), withSuffix(target, sidecar).c_str()) != 0) {
            ::unlink(from.c_str());  // never let an old log meet the fresh file
        }
    }
    ::unlink(withSuffix(file, "-shm").c_str());  // derived from the log; SQLite rebuilds it
    syncFolder(file.parent_path());
    return target;
}

OpenedStore inMemory(engine::Log& log) {
    log.info("saved state: kept in memory only; nothing will be saved after this launch");
    return {std::make_unique<engine::Store>(), {}, false};
}

}  // namespace

fs::path defaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && fs::path(xdg).is_absolute()) {
        return fs::path(xdg) / "corre";
    }
    fs::path home;
    if (const char* env = std::getenv("HOME"); env != nullptr && fs::path(env).is_absolute()) {
        home = env;
    } else {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && fs::path(found->pw_dir).is_absolute()) {
            home = found->pw_dir;
        }
    }
    if (home.empty()) return {};
    return home / ".local" / "share" / "corre";
}

OpenedStore openSavedState(const std::optional<fs::path>& dataDirOverride, engine::Log& log) {
    fs::path dir = dataDirOverride ? *dataDirOverride : defaultDataDir();
    if (dir.empty()) {
        log.error(dataDirOverride ? "saved state: the data folder given is empty"
                                  : "saved state: no data folder: neither XDG_DATA_HOME nor HOME names an "
                                    "absolute folder (use --data-dir DIR)");
        return inMemory(log);
    }
    std::error_code ec;
    if (fs::path absolute = fs::absolute(dir, ec); !ec) dir = absolute.lexically_normal();

    std::string why;
    if (!makeFolders(dir, why) || !folderWritable(dir, why)) {
        log.error("saved state: cannot use the data folder " + dir.string() + ": " + why);
        return inMemory(log);
    }

    const fs::path file = dir / kSavedStateFileName;
    auto opened = SqlitePersistence::open(file, log);
    if (opened.status == SqlitePersistence::OpenStatus::Unusable) {
        const std::string problem = opened.reason;
        const auto moved = moveAside(file, why);
        if (!moved) {
            log.error("saved state: " + file.string() + " is unusable (" + problem + ") and " + why);
            return inMemory(log);
        }
        log.error("saved state: " + file.string() + " was unusable (" + problem + "); moved it to " +
                  moved->string() + " and started a fresh saved state");
        opened = SqlitePersistence::open(file, log);
    }
    if (opened.status == SqlitePersistence::OpenStatus::ReadOnly) {
        log.error("saved state: " + file.string() +
                  " can't be written: its values are used for this launch, but nothing will be saved");
        auto store = std::make_unique<engine::Store>();
        for (const auto& [key, value] : opened.values) {
            if (const auto* i = std::get_if<std::int32_t>(&value)) store->setInt(key, *i);
            if (const auto* t = std::get_if<std::string>(&value)) store->setString(key, *t);
        }
        return {std::move(store), file, false};
    }
    if (opened.status != SqlitePersistence::OpenStatus::Ok) {
        log.error("saved state: cannot open " + file.string() + ": " + opened.reason);
        return inMemory(log);
    }
    syncFolder(dir);  // the file (if just made) is now reachable after a power cut too
    log.info("saved state: " + file.string());
    auto store = std::make_unique<engine::Store>(std::move(opened.persistence));
    return {std::move(store), file, true};
}

}  // namespace platform
