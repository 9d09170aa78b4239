#include "PendingRunLogFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "engine/DateTime.h"
#include "engine/RunLogOutbox.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxLogBytes = 1u << 20;  // what the service takes; a larger file is not sent

// Uppercase digits are refused, so an id has one spelling, and no path separator or '_' can enter
// a file name through it.
bool lowerHex64(std::string_view s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// "yyyy-MM-ddTHH:mm:ss" <-> "yyyyMMddTHHmmss".
std::optional<std::string> compact(const std::string& wire) {
    if (!engine::DateTime::parse(wire)) return std::nullopt;
    std::string out;
    for (char c : wire)
        if (c != '-' && c != ':') out.push_back(c);
    return out;
}
std::optional<std::string> wireOf(std::string_view c) {
    if (c.size() != 15 || c[8] != 'T') return std::nullopt;
    std::string wire = std::string(c.substr(0, 4)) + "-" + std::string(c.substr(4, 2)) + "-" +
                       std::string(c.substr(6, 2)) + "T" + std::string(c.substr(9, 2)) + ":" +
                       std::string(c.substr(11, 2)) + ":" + std::string(c.substr(13, 2));
    // The cuts above accept whatever characters stand there, so this parse decides whether they
    // form a time.
    if (!engine::DateTime::parse(wire)) return std::nullopt;
    return wire;
}

// The run a file name names; nothing when it is not one of ours.
std::optional<engine::PendingRunLog> keyOf(const fs::path& path) {
    if (path.extension() != ".crun") return std::nullopt;
    const std::string stem = path.stem().string();
    // 96 characters: start at 0 to 14, '_' at 15, end at 16 to 30, '_' at 31, id from 32. The size
    // is tested first, which keeps the indexing in range.
    if (stem.size() != 15 + 1 + 15 + 1 + 64 || stem[15] != '_' || stem[31] != '_') return std::nullopt;
    auto start = wireOf(std::string_view(stem).substr(0, 15));
    auto end = wireOf(std::string_view(stem).substr(16, 15));
    const std::string id = stem.substr(32);
    if (!start || !end || !lowerHex64(id)) return std::nullopt;
    return engine::PendingRunLog{id, *start, *end, {}};
}

}  // namespace

PendingRunLogFiles::PendingRunLogFiles(fs::path folder, std::size_t capacity, engine::Log& log)
    : folder_(std::move(folder)), capacity_(capacity), log_(log) {}

std::optional<std::string> PendingRunLogFiles::fileName(const engine::PendingRunLog& log) {
    const auto start = compact(log.startedAt), end = compact(log.endedAt);
    if (!start || !end || !lowerHex64(log.gameId)) return std::nullopt;
    return *start + "_" + *end + "_" + log.gameId + ".crun";
}

std::vector<fs::path> PendingRunLogFiles::files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // A folder that does not exist yet sets ec and gives an empty list instead of throwing. A
    // leftover ".part" file fails keyOf because its extension is not ".crun".
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && keyOf(it->path())) out.push_back(it->path());
    // Names begin with the run's start: their order is the order of the runs.
    std::sort(out.begin(), out.end());
    return out;
}

bool PendingRunLogFiles::keep(const engine::PendingRunLog& log) {
    std::lock_guard lock(mutex_);
    const auto name = fileName(log);
    if (!name || capacity_ == 0 || log.bytes.size() > kMaxLogBytes) return false;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
        log_.error("run logs: cannot create '" + folder_.string() + "': " + ec.message());
        return false;
    }
    const fs::path target = folder_ / *name;
    fs::path temporary = target;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(log.bytes.data(), static_cast<std::streamsize>(log.bytes.size()));
        // Flushing before the test brings a failure of the buffered write, such as a full disk,
        // into the stream's state. The block then closes the file before it is renamed.
        out.flush();
        if (!out) {
            log_.error("run logs: cannot write '" + temporary.string() + "'");
            fs::remove(temporary, ec);
            return false;
        }
    }
    // Renaming replaces an existing target, so keeping the same run again overwrites its file and
    // adds no second one.
    fs::rename(temporary, target, ec);
    if (ec) {
        log_.error("run logs: cannot write '" + target.string() + "': " + ec.message());
        fs::remove(temporary, ec);
        return false;
    }
    std::vector<fs::path> held = files();
    // With 5 files and a capacity of 3, i takes 0 and 1, the two oldest runs. Adding capacity_ to
    // i avoids an unsigned subtraction that would wrap when fewer files are held.
    for (std::size_t i = 0; i + capacity_ < held.size(); ++i) {
        fs::remove(held[i], ec);
        if (ec) log_.error("run logs: cannot remove '" + held[i].string() + "': " + ec.message());
    }
    return true;
}

std::vector<engine::PendingRunLog> PendingRunLogFiles::all() const {
    std::lock_guard lock(mutex_);
    std::vector<engine::PendingRunLog> out;
    for (const fs::path& path : files()) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        if (ec || size > kMaxLogBytes) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        // The dereference needs no test, because files lists only paths that keyOf accepts.
        engine::PendingRunLog log = *keyOf(path);
        log.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        out.push_back(std::move(log));
    }
    return out;
}

void PendingRunLogFiles::remove(const engine::PendingRunLog& log) {
    std::lock_guard lock(mutex_);
    const auto name = fileName(log);
    if (!name) return;
    std::error_code ec;
    // A file that is already gone is no error here, and other failures are not reported.
    fs::remove(folder_ / *name, ec);
}

}  // namespace platform
