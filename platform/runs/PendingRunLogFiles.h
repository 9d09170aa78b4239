#pragma once
// The run-log outbox in the data folder: <data dir>/runs-pending/, one file per log that could not
// be sent yet, named after its run ("20261224T131500_20261224T131830_<game id>.crun": start, end,
// game id), so that the file alone says which run it belongs to. At most `capacity` files stay;
// the oldest run goes first. Files are written through a temporary name and renamed, so a file in
// the folder is always whole; names that are not of this form are left alone and never sent.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/RunLogOutbox.h"

namespace platform {

inline constexpr const char* kPendingRunLogFolder = "runs-pending";

class PendingRunLogFiles final : public engine::RunLogOutbox {
  public:
    PendingRunLogFiles(std::filesystem::path folder, std::size_t capacity, engine::Log& log);

    bool keep(const engine::PendingRunLog& log) override;
    std::vector<engine::PendingRunLog> all() const override;
    void remove(const engine::PendingRunLog& log) override;

    // The file name of a run's log; nothing for a run whose key is not of the wire's form.
    static std::optional<std::string> fileName(const engine::PendingRunLog& log);

  private:
    std::vector<std::filesystem::path> files() const;  // oldest first

    std::filesystem::path folder_;
    std::size_t capacity_;
    engine::Log& log_;
    mutable std::mutex mutex_;
};

}  // namespace platform
