#pragma once
// Where an installed program finds the files installed with it.
//
// A program installed as <prefix>/<bin dir>/<name> keeps its data in <prefix>/<data dir>/<name>/
// (the score service: /usr/sbin/corre-scores and /usr/share/corre-scores/); a game installed in
// <prefix>/games keeps it in <prefix>/<data dir>/games/<name>/, as Debian places games (the game:
// /usr/games/corre and /usr/share/games/corre/). The running program is found through
// /proc/self/exe, so an installed tree can be moved or unpacked anywhere and still finds its own
// files. A program run from the build tree has no such folder; its callers then use the build's
// own paths.
#include <filesystem>
#include <optional>
#include <string_view>

namespace engine {

// The running program's file, symlinks resolved; nothing when it cannot be told.
std::optional<std::filesystem::path> runningProgram();

// The data folder of an installed program at `program` (see above): nothing unless that folder
// exists. `dataFromBin` is the data dir seen from the bin dir (and from games), "../share" in the
// usual layout.
std::optional<std::filesystem::path> installedDataDir(const std::filesystem::path& program,
                                                      std::string_view dataFromBin);

// The data folder of the running program, with the layout this build installs.
std::optional<std::filesystem::path> installedDataDir();

// `file` inside the running program's data folder when it is there, else `buildPath`.
std::filesystem::path installedOr(std::string_view file, const std::filesystem::path& buildPath);
// The running program's data folder when it holds `entry`, else `buildDir`.
std::filesystem::path installedDirOr(std::string_view entry, const std::filesystem::path& buildDir);

}  // namespace engine
