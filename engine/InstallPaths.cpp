/*
 * Finds data files at run time: the path of the running executable leads to an installed directory
 * named after the program, and the caller's build path is the fallback when that directory, or the
 * wanted entry in it, is not found.
 */
#include "engine/InstallPaths.h"

#include <system_error>

namespace engine {

std::optional<std::filesystem::path> runningProgram() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> installedDataDir(const std::filesystem::path& program,
                                                      std::string_view dataFromBin) {
    if (!program.has_filename()) return std::nullopt;
    const auto bin = program.parent_path();
    // With dataFromBin "../share", /usr/bin/app gives /usr/share/app, while /usr/games/app gives
    // /usr/share/games/app.
    const auto data = bin.filename() == "games" ? bin / dataFromBin / "games" : bin / dataFromBin;
    const auto dir = (data / program.filename()).lexically_normal();
    std::error_code ec;
    // With ec passed, a failed lookup counts as not installed instead of throwing.
    if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

std::optional<std::filesystem::path> installedDataDir() {
    const auto program = runningProgram();
    if (!program) return std::nullopt;
    return installedDataDir(*program, CORRE_DATA_FROM_BIN);
}

std::filesystem::path installedOr(std::string_view file, const std::filesystem::path& buildPath) {
    // The empty fallback signals that no installed copy exists; buildPath already names the file,
    // so nothing is appended to it.
    const auto dir = installedDirOr(file, {});
    return dir.empty() ? buildPath : dir / file;
}

std::filesystem::path installedDirOr(std::string_view entry, const std::filesystem::path& buildDir) {
    if (const auto dir = installedDataDir()) {
        std::error_code ec;
        if (std::filesystem::exists(*dir / entry, ec)) return *dir;
    }
    return buildDir;
}

}  // namespace engine
