#include "SavedState.h"
#include "engine/DateTime.h"
#include "engine/Store.h"

#include <charconv>

namespace saved {

std::optional<engine::DateTime> boxTimeInit(const engine::Store& store) {
    if (!has(store, BoxTimeInit)) return std::nullopt;
    const std::string text = get(store, BoxTimeInit);
    std::int64_t binary = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), binary);
    // Parsing stops at the first non-digit, so "12x" yields 12 without an error; the end check
    // rejects it.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return engine::DateTime::fromBinary(binary);
}

void setBoxTimeInit(engine::Store& store, engine::DateTime moment) {
    set(store, BoxTimeInit, std::to_string(moment.toBinary()));
}

}  // namespace saved
