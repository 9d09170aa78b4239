// Fuzz target: the bytes of a saved-state file, opened by the store as at start: the checks of an
// existing file, reading every value and, when it opens, a write, an overwrite and a delete.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/Log.h"
#include "platform/sqlite/SqlitePersistence.h"

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        std::string name = (std::filesystem::temp_directory_path() / "corre-fuzz-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        return std::filesystem::path(name);
    }();
    return dir;
}

void removeAll(const std::filesystem::path& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((file.string() + suffix).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = folder() / "saved-state.sqlite3";
    removeAll(file);
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
        if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
        std::fclose(out);
    }
    ::chmod(file.c_str(), 0600);
    {
        engine::Log log;
        log.setEcho(false);
        auto opened = platform::SqlitePersistence::open(file, log, std::chrono::milliseconds(0));
        if (opened.persistence) {
            auto& p = *opened.persistence;
            p.loadAll();
            p.put("Partidas", engine::StoredValue{std::int32_t{3}});
            p.put("InstaName", engine::StoredValue{std::string("@fuzz")});
            p.erase("Partidas");
            p.loadAll();
        }
    }
    removeAll(file);
    return 0;
}
