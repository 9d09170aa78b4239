// Fuzz target of the run-log reader: any bytes either fail to read with a reason, or read into a
// log that writes back into bytes reading to the same log. Built as a libFuzzer entry point:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -DCORRE_FUZZ_LIBFUZZER ... runlog_fuzz.cpp
//   ./runlog_fuzz tests/fuzz/corpus/runlog
//
// Without CORRE_FUZZ_LIBFUZZER it has a main of its own that feeds it every file of the folders
// it is given: ctest replays the seed corpus in tests/fuzz/corpus/runlog/ that way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "RunLog.h"

namespace {

// The frame limit the service gives a run of an hour.
constexpr std::size_t kMaxFrames = 4'200'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto log = runs::decode(bytes, kMaxFrames, error);
    if (!log) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    const std::string again = runs::encode(*log);
    std::string error2;
    const auto back = runs::decode(again, kMaxFrames, error2);
    // What it read, written again, reads back to the same log (the same bytes once more).
    if (!back || runs::encode(*back) != again || back->frames.size() != log->frames.size()) std::abort();
    return 0;
}

#ifndef CORRE_FUZZ_LIBFUZZER
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    std::size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++inputs;
        }
    }
    std::printf("%zu inputs read\n", inputs);
    return inputs > 0 ? 0 : 1;  // an empty corpus is a fault of the test, not a pass
}
#endif
