/*
 * Answers reads from an ordered map that the constructor fills from the backend, if there is one.
 * Writes and removals reach the backend first and the map second, so a backend call that throws
 * leaves the map as it was.
 */
#include "engine/Store.h"

namespace engine {

Store::Store(std::unique_ptr<StorePersistence> persistence) : persistence_(std::move(persistence)) {
    if (persistence_) values_ = persistence_->loadAll();
}

Store::~Store() = default;

std::int32_t Store::getInt(std::string_view key, std::int32_t absent) const {
    auto it = values_.find(key);
    if (it == values_.end()) return absent;
    // Null when the key holds a string: the caller then gets the absent value, not a conversion.
    if (const auto* v = std::get_if<std::int32_t>(&it->second)) return *v;
    return absent;
}

std::string Store::getString(std::string_view key, std::string_view absent) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::string(absent);
    if (const auto* v = std::get_if<std::string>(&it->second)) return *v;
    return std::string(absent);
}

bool Store::has(std::string_view key) const {
    return values_.find(key) != values_.end();
}

void Store::setInt(std::string_view key, std::int32_t value) {
    StoredValue v{value};
    if (persistence_) persistence_->put(key, v);
    // Replaces the old value whatever its type, so an integer set over a string makes the key an
    // integer.
    values_.insert_or_assign(std::string(key), std::move(v));
}

void Store::setString(std::string_view key, std::string_view value) {
    StoredValue v{std::string(value)};
    if (persistence_) persistence_->put(key, v);
    values_.insert_or_assign(std::string(key), std::move(v));
}

void Store::remove(std::string_view key) {
    auto it = values_.find(key);
    // An unknown key never reaches the backend.
    if (it == values_.end()) return;
    if (persistence_) persistence_->erase(key);
    values_.erase(it);
}

std::optional<StoredValue> Store::raw(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace engine
