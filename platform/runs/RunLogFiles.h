#pragma once
// The run logs kept in the data folder: <data dir>/runs/, one file per finished run, named after the
// run's start ("20261224-131500-1234.crun": start time, score; "-2", "-3" ... when that name is
// taken). Only the latest `keep` files stay; older ones are removed as new ones come.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DateTime.h"
#include "engine/Log.h"

namespace platform {

inline constexpr const char* kRunLogFolder = "runs";
inline constexpr const char* kRunLogExtension = ".crun";

class RunLogFiles {
  public:
    RunLogFiles(std::filesystem::path folder, std::size_t keep, engine::Log& log);

    // Writes the log (through a temporary file, then a rename, so that a file in runs/ is always
    // whole) and removes the oldest beyond `keep`. Returns the file written, or nothing (logged).
    std::optional<std::filesystem::path> save(std::string_view bytes, engine::DateTime startedAt,
                                              std::int32_t score);
    // The kept logs, oldest first.
    std::vector<std::filesystem::path> list() const;

  private:
    void prune();
    std::filesystem::path folder_;
    std::size_t keep_;
    engine::Log& log_;
};

}  // namespace platform
