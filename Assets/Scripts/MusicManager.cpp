#include "MusicManager.h"

#include <algorithm>

#include "Inspection.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Singleton.h"

const engine::Instance<MusicManager> MusicManager::instance{};

void MusicManager::onCreate() {
    if (!engine::claimInstance(instance, this)) {
        engine().destroy(object());
        return;
    }
    engine().keepAcrossScenes(object());
    musicSource = object().getComponent<engine::AudioSource>();
    engine::AudioSource* source = musicSource.get();
    if (!source || musicList.empty()) return;  // nothing to play
    source->clip = musicList[0];
    source->play();
}

void MusicManager::onFrame() {
    engine::AudioSource* source = musicSource.get();
    if (!source || musicList.empty() || source->isPlaying()) return;
    const auto it = std::find(musicList.begin(), musicList.end(), source->clip);
    // A clip that is not in the list gives -1, so the next index is 0. With three clips, index 2
    // gives 3 % 3 = 0, back to the start.
    const long index = it == musicList.end() ? -1 : static_cast<long>(it - musicList.begin());
    source->clip = musicList[static_cast<std::size_t>(index + 1) % musicList.size()];
    source->play();
}

void MusicManager::describe(engine::FieldTable& t) {
    instanceField(t, instance, *this);
    t.computed("musicList", [this] { return namesOf(musicList); });
    t.readOnly("musicSource", musicSource);
    t.computed("currentClip", [this] {
        engine::AudioSource* source = musicSource.get();
        return source && source->clip ? engine::Json(source->clip->name) : engine::Json(nullptr);
    });
}
