#pragma once
// Where the game's saved state lives, and opening it.
//
// The saved state is one SQLite file, <data dir>/saved-state.sqlite3 (see docs/saved-state.md).
// The data folder is the game's --data-dir option when given, otherwise defaultDataDir().
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/Log.h"
#include "engine/Store.h"

namespace platform {

inline constexpr const char* kSavedStateFileName = "saved-state.sqlite3";

// $XDG_DATA_HOME/corre when XDG_DATA_HOME is set and absolute, otherwise $HOME/.local/share/corre
// (HOME unset, empty or relative falls back to the home folder of the user's passwd entry). An
// empty path when no home folder can be found at all.
std::filesystem::path defaultDataDir();

struct OpenedStore {
    std::unique_ptr<engine::Store> store;  // never null
    std::filesystem::path file;            // the store's file; empty when kept in memory only
                                           // (set for a read-only file whose values were read)
    bool persistent = false;               // false: kept in memory for this launch only
};

// Resolves the data folder (dataDirOverride, else defaultDataDir()), creates it with mode 0700
// when missing and opens the saved state in it. Never throws and never fails:
//  - a store file that is corrupt or can't be opened is moved aside to
//    saved-state.sqlite3.corrupt-<yyyyMMdd-HHmmss>[-N] (an error line names it) and a fresh one
//    is made;
//  - a symbolic link at the file's path is never followed: it is moved aside like a foreign file;
//    so is an empty file beside a write-ahead log that holds something, together with the log;
//  - a sound file that can't be written (read-only) is left as it is: its values fill an in-memory
//    store for this launch and an error line says that nothing will be saved (file is set,
//    persistent is false);
//  - a folder that can't be created or written, or a file that is in use elsewhere or can't be
//    read now, gives an error line and an in-memory store for this launch.
// One info line tells where the saved state lives. `log` must outlive the store.
OpenedStore openSavedState(const std::optional<std::filesystem::path>& dataDirOverride, engine::Log& log);

}  // namespace platform
