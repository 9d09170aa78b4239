#pragma once
// The saved-state keys of the game: one table, used by every reader and writer, so that no key name
// is spelled twice. Each key has one type and the value a read gives while it has never been written.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/DateTime.h"
#include "engine/Store.h"

namespace saved {

struct IntKey {
    std::string_view name;
    std::int32_t absent;
};
struct StringKey {
    std::string_view name;
    std::string_view absent;
};

// Index (0..3) of the power-up the reward box grants next.
inline constexpr IntKey NextReward{"NextReward", 0};
// Power-ups waiting for the next run: 1 = waiting.
inline constexpr IntKey Vida{"Vida", 0};
inline constexpr IntKey Bebe{"Bebe", 0};
inline constexpr IntKey Azul{"Azul", 0};
inline constexpr IntKey Escudo{"Escudo", 0};
// Coming runs in the two bonus skins.
inline constexpr IntKey K27Plays{"K27Plays", 0};
inline constexpr IntKey MarlowPlays{"MarlowPlays", 0};
// Sound switches: 1 on, 0 off.
inline constexpr IntKey Audio{"Audio", 1};
inline constexpr IntKey Music{"Music", 1};
// Finished runs on this installation.
inline constexpr IntKey Partidas{"Partidas", 0};
// Best score as shown on the game-over panel (rounded half to even) and as kept by the run
// controller (truncated toward zero).
inline constexpr IntKey PersonalRecord{"PersonalRecord", 0};
inline constexpr IntKey HighScore{"HighScore", 0};

// Moment the reward box counts down from: decimal text of a DateTime's 64-bit form.
inline constexpr StringKey BoxTimeInit{"BoxTimeInit", ""};
// The player's handle, "@" and the validated name.
inline constexpr StringKey InstaName{"InstaName", ""};
// The message of the last leaderboard answer.
inline constexpr StringKey RankingText{"RankingText", ""};

// Power-up keys in the order the run controller takes them (power-up index order).
inline constexpr std::array<IntKey, 4> PowerUps{Vida, Bebe, Azul, Escudo};

// Pending score slots "Score0" .. "Score99".
inline constexpr int ScoreSlotCount = 100;
inline std::string scoreSlot(int index) {
    return "Score" + std::to_string(index);
}

inline std::int32_t get(const engine::Store& store, IntKey key) {
    return store.getInt(key.name, key.absent);
}
inline std::int32_t get(const engine::Store& store, IntKey key, std::int32_t absent) {
    return store.getInt(key.name, absent);
}
inline std::string get(const engine::Store& store, StringKey key) {
    return store.getString(key.name, key.absent);
}
inline std::string get(const engine::Store& store, StringKey key, std::string_view absent) {
    return store.getString(key.name, absent);
}
inline void set(engine::Store& store, IntKey key, std::int32_t value) {
    store.setInt(key.name, value);
}
inline void set(engine::Store& store, StringKey key, std::string_view value) {
    store.setString(key.name, value);
}
inline bool has(const engine::Store& store, IntKey key) {
    return store.has(key.name);
}
inline bool has(const engine::Store& store, StringKey key) {
    return store.has(key.name);
}

// "BoxTimeInit" as a moment; nothing when it is absent or not the text of a 64-bit integer (such a
// value counts as absent, so the reward box starts afresh instead of failing).
std::optional<engine::DateTime> boxTimeInit(const engine::Store& store);
void setBoxTimeInit(engine::Store& store, engine::DateTime moment);

}  // namespace saved
