#include "VoiceManager.h"

#include "Inspection.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Singleton.h"

const engine::Instance<VoiceManager> VoiceManager::instance{};

void VoiceManager::onCreate() {
    if (engine::claimInstance(instance, this)) {
        engine().keepAcrossScenes(object());
    } else {
        engine().destroy(object());
    }
    audioSource = object().getComponent<engine::AudioSource>();
}

void VoiceManager::onFrame() {
    // The audio source is touched here, in the frame update, and not in the thread that made the
    // request. Several requests before the same frame play the line once.
    if (needToPlayRevivir.take()) PlayRevivir();
}

void VoiceManager::play(const ClipList& list) {
    engine::AudioSource* source = audioSource.get();
    if (!source || list.empty()) return;  // an empty list plays nothing
    // The upper bound is exclusive: with 3 clips the index is 0, 1 or 2. An empty list has no
    // valid index, hence the return above.
    source->clip = list[static_cast<std::size_t>(random().range(0, static_cast<int>(list.size())))];
    source->play();
}

void VoiceManager::describe(engine::FieldTable& t) {
    instanceField(t, instance, *this);
    t.computed("inicio", [this] { return namesOf(inicio); });
    t.computed("gritos", [this] { return namesOf(gritos); });
    t.computed("queja", [this] { return namesOf(queja); });
    t.computed("recompensa", [this] { return namesOf(recompensa); });
    t.computed("muerte", [this] { return namesOf(muerte); });
    t.computed("revivir", [this] { return namesOf(revivir); });
    t.readOnly("audioSource", audioSource);
    t.computed("currentClip", [this] {
        engine::AudioSource* source = audioSource.get();
        return source && source->clip ? engine::Json(source->clip->name) : engine::Json(nullptr);
    });
    t.computed("isPlaying", [this] {
        engine::AudioSource* source = audioSource.get();
        return source && source->isPlaying();
    });
    t.computed("needToPlayRevivir", [this] { return needToPlayRevivir.peek(); });
    t.method("PlayInicio", [this] { PlayInicio(); });
    t.method("PlayGrito", [this] { PlayGrito(); });
    t.method("PlayQueja", [this] { PlayQueja(); });
    t.method("PlayRecompensa", [this] { PlayRecompensa(); });
    t.method("PlayMuerte", [this] { PlayMuerte(); });
    t.method("PlayRevivir", [this] { PlayRevivir(); });
    t.method("NeedPlayRevivir", [this] { NeedPlayRevivir(); });
}
