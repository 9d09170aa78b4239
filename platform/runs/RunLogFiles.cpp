#include "RunLogFiles.h"
#include "engine/DateTime.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <tuple>

namespace platform {

namespace fs = std::filesystem;

RunLogFiles::RunLogFiles(fs::path folder, std::size_t keep, engine::Log& log)
    : folder_(std::move(folder)), keep_(keep), log_(log) {}

std::vector<fs::path> RunLogFiles::list() const {
    struct Entry {
        std::string start;  // the name's start time
        fs::file_time_type written;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != kRunLogExtension) continue;
        // A separate error code keeps an unreadable write time from ending the loop, which tests
        // ec. Such a file gets the smallest time and sorts first within its second.
        std::error_code timeError;
        entries.push_back({it->path().filename().string().substr(0, 15),
                           fs::last_write_time(it->path(), timeError), it->path()});
    }
    // Names begin with the start time, so their order is the order of the runs; runs that started in
    // the same second go by when they were written.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Whole names would compare scores as text, putting "-1234" before "-98" whatever the
        // order of writing. The path comes last, to settle equal times.
        return std::tie(a.start, a.written, a.path) < std::tie(b.start, b.written, b.path);
    });
    std::vector<fs::path> out;
    for (Entry& e : entries)
        out.push_back(std::move(e.path));
    return out;
}

std::optional<fs::path> RunLogFiles::save(std::string_view bytes, engine::DateTime startedAt,
                                          std::int32_t score) {
    if (keep_ == 0) return std::nullopt;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
        log_.error("run logs: cannot create '" + folder_.string() + "': " + ec.message());
        return std::nullopt;
    }
    const std::string stem = startedAt.format("yyyyMMdd-HHmmss") + "-" + std::to_string(score);
    fs::path target = folder_ / (stem + kRunLogExtension);
    // The plain name is tried first, then "-2", "-3" and so on, so the rename below does not
    // replace an earlier run with the same second and score.
    for (int n = 2; fs::exists(target, ec); ++n)
        target = folder_ / (stem + "-" + std::to_string(n) + kRunLogExtension);
    fs::path temporary = target;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            log_.error("run logs: cannot write '" + temporary.string() + "'");
            fs::remove(temporary, ec);
            return std::nullopt;
        }
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        log_.error("run logs: cannot write '" + target.string() + "': " + ec.message());
        fs::remove(temporary, ec);
        return std::nullopt;
    }
    prune();
    return target;
}

void RunLogFiles::prune() {
    std::vector<fs::path> files = list();
    if (files.size() <= keep_) return;
    std::error_code ec;
    // With 12 files and keep_ at 10, i takes 0 and 1. A file that cannot be removed is logged and
    // the loop goes on, so the next save tries it again.
    for (std::size_t i = 0; i + keep_ < files.size(); ++i) {
        fs::remove(files[i], ec);
        if (ec) log_.error("run logs: cannot remove '" + files[i].string() + "': " + ec.message());
    }
}

}  // namespace platform
