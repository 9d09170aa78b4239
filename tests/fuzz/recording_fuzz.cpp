// Fuzz target: a recording as --replay reads and plays it: parsed, its starting state applied to a
// fresh engine with the real scenes, its commands played back.
#include <sstream>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "platform/automation/Recording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(corre_fuzz::bytes(data, size)));
    automation::Recording recording;
    try {
        recording = automation::parseRecording(in);
    } catch (const std::runtime_error&) {
        return 0;
    }
    auto eng = corre_fuzz::makeEngine(recording.start.seed);
    automation::applyStart(*eng, recording.start);
    eng->start(scenes::kStartScene);
    automation::Driver driver(*eng);
    corre_fuzz::limitFrames(driver, *eng);
    try {
        automation::playBack(driver, *eng, recording);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
