#include "Clips.h"
#include "engine/Audio.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace clips {

namespace {
using ClipList = std::vector<const engine::AudioClip*>;

// Clips live for the whole program; a deque keeps their addresses stable as it grows.
std::deque<engine::AudioClip>& storage() {
    static std::deque<engine::AudioClip> clips;
    return clips;
}

ClipList makeList(const std::vector<engine::AudioClip>& clips) {
    // The lists are made on first use, and engines on several threads may first use two at once.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    ClipList out;
    for (const auto& c : clips)
        out.push_back(&storage().emplace_back(c));
    return out;
}
}  // namespace

const ClipList& music() {
    static const ClipList list = makeList({{"music/track_1", 64.f}, {"music/track_2", 68.f}});
    return list;
}

const ClipList& voices(const char* list) {
    static const std::map<std::string, ClipList> lists = {
        {"inicio",
         makeList({{"voices/inicio_1", 0.8f}, {"voices/inicio_2", 0.9f}, {"voices/inicio_3", 0.9f}})},
        {"gritos",
         makeList({{"voices/gritos_1", 0.5f}, {"voices/gritos_2", 0.6f}, {"voices/gritos_3", 0.6f}})},
        {"queja", makeList({{"voices/queja_1", 0.5f}, {"voices/queja_2", 0.5f}, {"voices/queja_3", 0.5f}})},
        {"recompensa",
         makeList(
             {{"voices/recompensa_1", 0.6f}, {"voices/recompensa_2", 0.7f}, {"voices/recompensa_3", 0.5f}})},
        {"muerte", makeList({{"voices/muerte_1", 0.9f}, {"voices/muerte_2", 0.9f}})},
        {"revivir", makeList({{"voices/revivir_1", 0.9f}, {"voices/revivir_2", 0.9f}})},
    };
    static const ClipList none;
    auto it = lists.find(list);
    return it == lists.end() ? none : it->second;
}

}  // namespace clips
