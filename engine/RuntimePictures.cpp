/*
 * Files decoded pictures in a map under generated names; each method holds the one mutex for its
 * whole body, so threads can add, find and remove at once.
 */
#include "engine/RuntimePictures.h"

namespace engine {

std::string RuntimePictures::add(DecodedPicture picture) {
    std::lock_guard lock(mutex_);
    std::string name = std::string(kPrefix) + std::to_string(++next_);
    pictures_[name] = std::make_shared<const DecodedPicture>(std::move(picture));
    return name;
}

void RuntimePictures::remove(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (auto it = pictures_.find(name); it != pictures_.end()) pictures_.erase(it);
}

// A later remove() leaves the caller's pixels alive: the returned pointer shares them.
std::shared_ptr<const DecodedPicture> RuntimePictures::find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = pictures_.find(name);
    return it == pictures_.end() ? nullptr : it->second;
}

std::size_t RuntimePictures::size() const {
    std::lock_guard lock(mutex_);
    return pictures_.size();
}

}  // namespace engine
