// Fuzz target: the settings file as the programs read it at start.
#include <cstdlib>
#include <string>

#include "engine/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto settings =
        engine::Settings::parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
    // Exactly one of the two: settings, or a reason.
    if (settings.has_value() == !error.empty()) std::abort();
    if (settings) {
        std::string again;
        if (!engine::Settings::parse(settings->toJson().dump(), again)) std::abort();
    }
    return 0;
}
