// Fuzz target: a run log as the score service's verifier reads it (runs::decode with the frame limit
// of a run of an hour): any bytes either fail to read with a reason, or read into a log that writes
// back into bytes reading to the same log. The bytes are read twice: as a whole file, and as the body
// of one (packed here), since changed bytes of a packed body seldom unpack and would leave the
// reading of the fields to chance.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "RunLog.h"
#include "engine/Deflate.h"

namespace {

// The frame limit the service gives a run of an hour.
constexpr std::size_t kMaxFrames = 4'200'000;

void readLog(std::string_view bytes) {
    std::string error;
    const auto log = runs::decode(bytes, kMaxFrames, error);
    if (!log) {
        if (error.empty()) std::abort();  // a refusal always says why
        return;
    }
    if (log->frames.size() > kMaxFrames) std::abort();
    const std::string again = runs::encode(*log);
    std::string error2;
    const auto back = runs::decode(again, kMaxFrames, error2);
    // What it read, written again, reads back to the same log (the same bytes once more).
    if (!back || runs::encode(*back) != again || back->frames.size() != log->frames.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    readLog(bytes);
    if (size <= runs::kMaxBodyBytes) {
        std::string file = "CRUN";
        file.push_back(static_cast<char>(runs::kFormat));
        readLog(file + engine::deflateBytes(bytes));
    }
    return 0;
}
