#pragma once
// VoiceManager: a persistent singleton that plays short voice lines, one clip picked at random from
// the list of the occasion. One voice plays at a time; a new line replaces the one playing.
#include <vector>

#include "engine/Audio.h"
#include "engine/Component.h"
#include "engine/RequestFlag.h"
#include "engine/Singleton.h"

class VoiceManager : public engine::Component {
    CORRE_COMPONENT(VoiceManager)
  public:
    using ClipList = std::vector<const engine::AudioClip*>;
    static const engine::Instance<VoiceManager> instance;
    ClipList inicio;
    ClipList gritos;
    ClipList queja;
    ClipList recompensa;
    ClipList muerte;
    ClipList revivir;

    void PlayInicio() { play(inicio); }
    void PlayGrito() { play(gritos); }
    void PlayQueja() { play(queja); }
    void PlayRecompensa() { play(recompensa); }
    void PlayMuerte() { play(muerte); }
    void PlayRevivir() { play(revivir); }
    // A request flag: the revival line plays at the next per-frame update.
    void NeedPlayRevivir() { needToPlayRevivir.set(); }

    void onCreate() override;
    void onFrame() override;
    void describe(engine::FieldTable& t) override;

  private:
    void play(const ClipList& list);
    engine::Ref<engine::AudioSource> audioSource;
    engine::RequestFlag needToPlayRevivir;
};
