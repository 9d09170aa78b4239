#pragma once
// Saved state: a persistent store of named 32-bit integers and strings.
//
// Reads are served from memory (some keys are read every frame); every write goes to memory and,
// when the store has a persistence backend, through to it before the call returns. A key holds one
// type at a time: reading an integer key as a string (or the reverse) gives the absent value.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/Services.h"

namespace engine {

using StoredValue = std::variant<std::int32_t, std::string>;

// Where a store keeps its values between launches. Implementations must make each put and erase
// durable when they return.
class StorePersistence {
  public:
    virtual ~StorePersistence() = default;
    virtual std::map<std::string, StoredValue, std::less<>> loadAll() = 0;
    // Returns false (and logs why) when the write could not be made durable.
    virtual bool put(std::string_view key, const StoredValue& value) = 0;
    virtual bool erase(std::string_view key) = 0;
};

class Store {
  public:
    // With no persistence the store lives in memory only (tests, or a data folder that can't be written).
    explicit Store(std::unique_ptr<StorePersistence> persistence = nullptr);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    std::int32_t getInt(std::string_view key, std::int32_t absent = 0) const;
    std::string getString(std::string_view key, std::string_view absent = "") const;
    bool has(std::string_view key) const;
    void setInt(std::string_view key, std::int32_t value);
    void setString(std::string_view key, std::string_view value);
    void remove(std::string_view key);

    bool persistent() const { return persistence_ != nullptr; }
    // For inspection: the raw value of a key, if any.
    std::optional<StoredValue> raw(std::string_view key) const;

  private:
    std::unique_ptr<StorePersistence> persistence_;
    std::map<std::string, StoredValue, std::less<>> values_;
};

// Without a saved state set, an empty one in memory.
template <>
struct ServiceDefault<Store> {
    static std::shared_ptr<Store> make() { return std::make_shared<Store>(); }
};

}  // namespace engine
