// Fuzz target: automation lines into the whole driver on the real game. The input is split at line
// breaks; each line is answered in turn (so a sequence can reach the game scene and a run), and
// every answer must be one JSON object on one line.
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMaxLines = 64;
    auto eng = corre_fuzz::makeEngine();
    eng->start(scenes::kStartScene);
    automation::Driver driver(*eng);
    corre_fuzz::limitFrames(driver, *eng);
    std::string_view rest = corre_fuzz::bytes(data, size);
    for (std::size_t n = 0; n < kMaxLines && !rest.empty() && !driver.quitRequested(); ++n) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string answer = driver.handleLine(line);
        if (answer.find('\n') != std::string::npos || !automation::Json::accept(answer)) std::abort();
    }
    return 0;
}
